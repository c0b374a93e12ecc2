// Prints to a pipe in tests: a report whose document is more than a pipe holds, and the wait
// until the job has filled the pipe.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kt {

// count numbered lines of 60 pseudo-random hexadecimal digits from seed: they hardly compress,
// so the document of 3000 of them is more than a pipe holds (64 KiB) and more than 128 KiB.
inline std::vector<std::string> IncompressibleLines(int count, unsigned seed) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string l = "L" + std::to_string(i) + " ";
        for (int k = 0; k < 60; ++k) {
            seed = seed * 1103515245u + 12345u;
            l += "0123456789abcdef"[(seed >> 16) & 15];
        }
        lines.push_back(l);
    }
    return lines;
}

// Waits until the pipe whose read end is fd holds all it can (its writer then waits for the
// reader), looking again after a pause of a millisecond: true then. False once `stop` (when
// given) says so first, or after bound_ms: a fault then fails the test instead of hanging it.
inline bool WaitUntilPipeFull(int fd, const std::function<bool()>& stop = {}, int bound_ms = 60000) {
    const int room = fcntl(fd, F_GETPIPE_SZ);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    for (;;) {
        int held = 0;
        if (room <= 0 || ioctl(fd, FIONREAD, &held) != 0) return false;
        if (held >= room) return true;
        if ((stop && stop()) || std::chrono::steady_clock::now() >= deadline) return false;
        poll(nullptr, 0, 1);
    }
}

}  // namespace kt
