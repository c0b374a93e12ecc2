#include "shared/ui/scroller.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "shared/ui/stand_in_clock.h"

namespace {

StandInClock& FrameClock() {
    static StandInClock clock;
    return clock;
}

}  // namespace

void Scroller::SetFrameClock(std::function<qint64()> ms) { FrameClock().Set(std::move(ms)); }

ScrollerGeometry ScrollerLayout(const QRect& client, double globalpercent) {
    const int L = client.left(), T = client.top();
    const int R = client.left() + client.width(), B = client.top() + client.height();
    const int H = B - T;
    const double m = (R - L) / 28.0;
    const int mi = int(m);
    ScrollerGeometry g;
    g.bar = QRect(QPoint(L + mi, T + H / 6), QPoint(int(R - m) - 1, B - H / 6 - 1));
    int right = L + int((R - m) * globalpercent + m) - mi + 1;
    right = std::max(right, mi);
    g.filled = QRect(QPoint(g.bar.left(), g.bar.top()), QPoint(right - 1, g.bar.bottom()));
    g.penWidth = std::max(0, (B - 15) - (T + 10));
    return g;
}

int ScrollerPercent(double globalpercent, bool longTest) {
    return int(globalpercent * 100.0 + (longTest ? 0.5 : 0.1));
}

Scroller::Scroller(const QString& caption, bool longTest, QWidget* parent)
    : CaptionWindow(parent), longTest_(longTest) {
    setWindowTitle(caption);
    setAttribute(Qt::WA_OpaquePaintEvent);
    pending_timer_.setSingleShot(true);
    QObject::connect(&pending_timer_, &QTimer::timeout, this, [this] { FrameTimerEnded(); });
    Reset();
}

// The memory test's passes can be 50 microseconds apart, and a pass's buffers fill the processor's
// own cache: drawing between two passes pushes part of them out, and a picture sent to the display
// wakes the window system, which the kernel may run on the thread's own processor. No screen
// shows more than a picture a frame: so during a run a new fraction is drawn and shown at once
// when the last picture is a frame old, and otherwise when it is, as it stands then.
qint64 Scroller::FrameMs() const {
    const qreal hz = screen() != nullptr && screen()->refreshRate() >= 1.0 ? screen()->refreshRate() : 60.0;
    return std::clamp<qint64>(qRound64(1000.0 / hz), 1, 100);
}

qint64 Scroller::SinceShown() const {
    if (!shown_at_) return FrameMs();
    const qint64 since = FrameClock().Now() - *shown_at_;
    return since < 0 ? FrameMs() : since;  // a clock set back: a frame has passed
}

bool Scroller::FrameDue() const { return SinceShown() >= FrameMs(); }

void Scroller::SetPercent(double globalpercent) {
    globalpercent_ = globalpercent;
    Paint();
}

void Scroller::SetPercentInFrames(double globalpercent) {
    globalpercent_ = globalpercent;
    if (FrameDue()) {
        Paint();
        return;
    }
    waiting_ = true;
    if (!pending_timer_.isActive()) StartFrameTimer();
}

void Scroller::StartFrameTimer() {
    pending_timer_.start(int(std::max<qint64>(FrameMs() - SinceShown(), 0)));
}

void Scroller::FrameTimerEnded() {
    // The frame is counted on the frames' clock; the timer only says when to look again.
    if (FrameDue()) ShowPending();
    else StartFrameTimer();
}

void Scroller::ShowPending() {
    if (waiting_) Paint();
}

void Scroller::StartFrame() {
    ShowPending();
    shown_at_ = FrameClock().Now();
}

void Scroller::Reset() {
    const QSize client = ClientRect().size().expandedTo(QSize(1, 1));
    surface_ = QImage(client, QImage::Format_RGB32);
    surface_.fill(QColor(192, 192, 192));
    QPainter p(&surface_);
    p.fillRect(ScrollerLayout(surface_.rect(), 0.0).bar, Qt::white);
    p.end();
    frame_ = true;
    shown_whole_ = false;  // all of it is new
    shown_fill_right_ = -1;
    shown_label_.clear();
    shown_label_rect_ = QRect();
    DrawLabel(QStringLiteral("0 %"), Qt::white, Qt::black, false);
}

QRect Scroller::DrawLabel(const QString& text, const QColor& box, const QColor& ink, bool fillBox) {
    QPainter p(&surface_);
    const QFontMetrics fm(font());
    const int c = int(text.size()), a = fm.averageCharWidth();
    const int e = fm.leading(), h = fm.height() + e;
    const int R = surface_.width(), B = surface_.height();
    const QRect labelBox(QPoint(R / 2 - (c + a / 2 + 1), B / 2 - (h / 2 - e) + 3),
                         QPoint(R / 2 + 4 * c + a / 2 - 1, B / 2 + h / 2 - e - 1));
    const QPoint at(labelBox.left() + 2, labelBox.top() - 3 + fm.ascent());
    // The box also covers the text itself, so no earlier number shows through where a wider font
    // reaches past it.
    const QRect covered = labelBox.united(fm.boundingRect(text).translated(at).adjusted(-1, -1, 1, 1));
    if (fillBox) p.fillRect(covered, box);
    p.setClipRect(surface_.rect());
    p.setPen(ink);
    p.drawText(at, text);
    return covered;
}

void Scroller::Paint() {
    waiting_ = false;
    pending_timer_.stop();
    if (surface_.size() != ClientRect().size().expandedTo(QSize(1, 1))) Reset();  // resized while hidden
    const ScrollerGeometry g = ScrollerLayout(surface_.rect(), globalpercent_);
    const int percent = truncate_ ? int(globalpercent_ * 100.0) : ScrollerPercent(globalpercent_, longTest_);
    const QString label = QStringLiteral("%1 %").arg(percent);
    const QString shown = (globalpercent_ > 0.53 ? QStringLiteral("b") : QStringLiteral("w")) + label;
    // The surface already holds this picture: neither the filled part nor the label moved. Most
    // of the memory test's passes end here, and drawing it all again would put two painters'
    // work and their memory between every two passes.
    if (shown_whole_ && g.filled.right() <= shown_fill_right_ &&
        (globalpercent_ == 0.53 ? shown_label_.isEmpty() : shown == shown_label_)) {
        return;
    }
    {
        QPainter p(&surface_);
        if (frame_) {
            // The frame's pen lies inside the bar area; its width covers the whole bar.
            const int w = g.penWidth;
            p.setPen(QPen(Qt::white, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            if (w > 0) {
                const QRectF inner = QRectF(g.bar).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0);
                if (inner.width() > 0 && inner.height() > 0) p.drawRect(inner);
                else p.fillRect(g.bar, Qt::white);
            }
            frame_ = false;
        }
        p.fillRect(g.filled, Qt::black);
    }
    // Only what changed is shown: a repaint of what the window already shows would make the
    // next paint wait for the display to have taken the last one.
    QRegion changed;
    if (!shown_whole_) changed = surface_.rect();
    if (g.filled.right() > shown_fill_right_) {
        changed += QRect(QPoint(std::max(g.filled.left(), shown_fill_right_ + 1), g.filled.top()),
                         g.filled.bottomRight());
    }
    if (globalpercent_ != 0.53) {
        const QRect covered = globalpercent_ > 0.53 ? DrawLabel(label, Qt::black, Qt::white, true)
                                                    : DrawLabel(label, Qt::white, Qt::black, true);
        if (shown != shown_label_) changed += QRegion(covered) + shown_label_rect_;  // a wider label before
        shown_label_ = shown;
        shown_label_rect_ = covered;
    } else if (!shown_label_.isEmpty()) {
        // No label this time: the filled part may have covered the one shown.
        changed += shown_label_rect_ & g.filled;
        shown_label_.clear();
    }
    shown_whole_ = true;
    shown_fill_right_ = std::max(shown_fill_right_, g.filled.right());
    if (changed.isEmpty()) return;
    shown_at_ = FrameClock().Now();
    repaint(changed.translated(ClientRect().topLeft()));
}

void Scroller::ScrollProc(int command) {
    if (command == 10) {
        globalpercent_ = 0.0;
        Reset();
        setWindowTitle(QStringLiteral("Starting Next Test ..."));
    }
    Paint();
}

void Scroller::Restart() {
    globalpercent_ = 0.0;
    Reset();
    Paint();
}

void Scroller::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(ClientRect().topLeft(), surface_);
    // Between the memory test's passes only the bar changes: the caption's text is not laid out
    // and drawn again for a paint it cannot reach.
    if (ReachesCaption(event->region())) PaintCaption(p);
}

void Scroller::resizeEvent(QResizeEvent*) {
    Reset();
    Paint();
}
