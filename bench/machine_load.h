// The machine's load averages, as the benchmarks print them beside their rounds.
#pragma once

#include <fstream>
#include <string>

// The 1-, 5- and 15-minute load averages, as /proc/loadavg gives them.
inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}
