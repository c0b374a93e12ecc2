// The memory test's eight rates as the report's result lines give them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kestrel/engine/report/report.h"

// The eight "test N.) ... MB/s" rates of the report's lines from `first` on; false unless all
// eight are there.
inline bool Rates(int first, double rates[8]) {
    int found = 0;
    for (size_t i = size_t(std::max(first, 0)); i < report.szGreeting.size(); ++i) {
        const std::string& line = report.szGreeting[i];
        int test = 0;
        if (std::sscanf(line.c_str(), "test %d.) ", &test) != 1 || test < 1 || test > 8) continue;
        const size_t colon = line.rfind(":  ");
        if (colon == std::string::npos) continue;
        rates[test - 1] = std::atof(line.c_str() + colon + 3);
        ++found;
    }
    return found == 8;
}
