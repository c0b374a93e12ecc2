// The machine's load averages, as the benchmarks print them beside their rounds, and what a set
// of rounds taken at that load may be judged on.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// The 1-, 5- and 15-minute load averages, as /proc/loadavg gives them.
inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The one-minute load averages seen over a set of rounds (at each round's start and after the
// last).
struct LoadSpan {
    double low = 1e9;
    double high = 0;
    // Adds the first figure of a LoadAverage() text.
    void Add(const std::string& load_average) {
        const double one = std::atof(load_average.c_str());
        low = std::min(low, one);
        high = std::max(high, one);
    }
    bool Quiet() const { return high < 1.0; }
};

// The memory goal, side / headless within 5 % for each of tests 1-8 over 30 rounds or more, is
// asked only of a set taken at load below 1: under load a pass timed by the wall clock measures
// the share of the processor the test got as well as the memory, and a thread that sleeps
// between passes gets another share than one that never sleeps. Prints the load of the set and,
// for a quiet set of enough rounds, which tests the medians put within the goal.
inline void PrintMemoryGoal(const char* side, const double median_ratio[8], const LoadSpan& load, int rounds) {
    std::printf("%s: load (one-minute average) %.2f-%.2f over the set; the goal (%s / headless within 5 %% "
                "for each test, 30 rounds or more) is asked only at load below 1", side, load.low, load.high, side);
    if (!load.Quiet()) {
        std::printf(": this set was taken under load, where a figure also measures the share of the processor "
                    "each side got; no equality is asked of it\n");
        return;
    }
    if (rounds < 30) {
        std::printf(": %d rounds are too few to judge\n", rounds);
        return;
    }
    std::printf(": within it");
    for (int t = 0; t < 8; ++t) {
        if (median_ratio[t] >= 0.95 && median_ratio[t] <= 1.05) std::printf(" %d", t + 1);
    }
    std::printf("; outside it");
    for (int t = 0; t < 8; ++t) {
        if (median_ratio[t] < 0.95 || median_ratio[t] > 1.05) std::printf(" %d (%.3f)", t + 1, median_ratio[t]);
    }
    std::printf("\n");
}
