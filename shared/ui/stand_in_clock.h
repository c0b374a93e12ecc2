// A millisecond clock that a test can stand another in for: a steady clock counted from the
// clock's making, unless a stood-in one is set (an empty one puts the steady clock back).
#pragma once

#include <QElapsedTimer>
#include <functional>

class StandInClock {
public:
    StandInClock() { steady_.start(); }
    void Set(std::function<qint64()> ms) { stand_in_ = std::move(ms); }
    qint64 Now() const { return stand_in_ ? stand_in_() : steady_.elapsed(); }

private:
    std::function<qint64()> stand_in_;
    QElapsedTimer steady_;
};
