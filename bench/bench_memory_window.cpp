// The memory test inside the program's window, and the program as a user starts it, against the
// same test headless. Five tools, each in a file of its own, sharing memory_window.cpp:
//
//   bench_memory_window [rounds [level [xserver-pid [settled,stirred,napping]]]]
//       the one-process pairing: the window's memory part and DoMemTest headless, side by side
//       in each round, in this process (memory_window_pairing.cpp);
//   bench_memory_window --fresh [rounds [level [sides]]]
//       each side a fresh process of this benchmark (--one side level) in each round, with the
//       headless sides that sleep, spin or warm up after each pass (memory_window_fresh.cpp);
//   bench_memory_window --user [rounds [level]]
//       the program `kestrel` itself, started and driven as a user does, beside fresh headless
//       processes: the measure of what a user's run gets (memory_window_user.cpp);
//   bench_memory_window --processor [rounds [level]]
//       two processor tests' driver loops with the window up, against headless
//       (memory_window_processor.cpp);
//   bench_memory_window --disk [rounds]
//       disk-only New Tests in the window: every thread's wakes per result line
//       (memory_window_disk.cpp).
//
// Each file's head says what its tool prints.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "bench/memory_window.h"

int main(int argc, char** argv) {
    using namespace memory_window;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--one" && argc > 3) return OneRun(argv, argv[2], std::clamp(std::atoi(argv[3]), 0, 6));
    if (mode == "--fresh") {
        return Fresh(argv[0], argc > 2 ? std::max(1, std::atoi(argv[2])) : 30,
                     argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 6) : 0,
                     argc > 4 ? argv[4] : "");
    }
    if (mode == "--disk") return Disk(argv, argc > 2 ? std::max(1, std::atoi(argv[2])) : 4);
    if (mode == "--user") {
        return User(argv, argc > 2 ? std::max(1, std::atoi(argv[2])) : 30, argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 6) : 0);
    }
    const bool processor = mode == "--processor";
    const int a = processor ? 2 : 1;  // the first of the remaining arguments
    const int rounds = argc > a ? std::max(1, std::atoi(argv[a])) : 16;
    const int level = argc > a + 1 ? std::clamp(std::atoi(argv[a + 1]), 0, 6) : 0;
    if (processor) return Processor(argv, rounds, level);
    return Pairing(argv, rounds, level, argc > 3 ? std::atoi(argv[3]) : 0, argc > 4 ? argv[4] : "");
}
