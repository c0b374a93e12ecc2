// The disk part in the window:
//
//   bench_memory_window --disk [rounds]
//       disk-only New Tests in the window: every thread's wakes over the part, per result line.
#include <cstdio>
#include <map>
#include <string>

#include "bench/machine_load.h"
#include "bench/memory_window.h"
#include "kestrel/engine/report/report.h"
#include "kestrel/engine/run/commands.h"
#include "kestrel/engine/run/run_state.h"
#include "kestrel/shell/graph_windows.h"
#include "platform/workers.h"

namespace memory_window {

// Disk-only New Tests in the window: every thread's wakes over the whole part, per test of it.
int Disk(char** argv, int rounds) {
    const PrivateFolders folders;
    kp::StartThreadSpawner();
    WindowProgram program(argv);
    if (!program.Start(0)) return 2;
    program.w->Action(CMD_DISK_TEST)->trigger();  // the disk part alone
    Threads marks[9];
    Wakes wakes;
    std::map<std::string, long> paints;
    int tests = 0;
    std::printf("bench_memory_window --disk: %d rounds of a disk-only New Tests in the window\n", rounds);
    for (int r = 0; r < rounds; ++r) {
        const std::string load = LoadAverage();
        report.isnew = 0;
        program.paints.paints.clear();
        marks[0] = TakeThreads();
        program.w->Action(CMD_NEW_TEST)->trigger();
        marks[1] = TakeThreads();
        for (int m = 2; m < 9; ++m) marks[m] = marks[1];
        for (const auto& [w, n] : program.paints.paints) paints[w] += n;
        int timed = 0;  // the disk tests' result lines ("... performance is: ...") of this run
        for (const std::string& line : report.szGreeting) timed += line.find("performance is:") != std::string::npos;
        if (run.test_interrupted != 0 || timed == 0) {
            std::fprintf(stderr, "round %d: the disk run gave no results\n", r + 1);
            return 1;
        }
        tests += timed;
        wakes.Add(marks);
        std::printf("round %d, loadavg %s: %d results\n", r + 1, load.c_str(), timed);
        std::fflush(stdout);
        HandleEvents(300);
        CloseGraphWindows();
        HandleEvents(200);
    }
    std::printf("after: loadavg %s; per result line, summed over the part (the part's own work included)\n",
                LoadAverage().c_str());
    wakes.Print("window", tests, 1);
    std::printf("window: paints per round:");
    for (const auto& [w, n] : paints) std::printf("  %s %.1f", w.c_str(), double(n) / rounds);
    std::printf("\n");
    return 0;
}

}  // namespace memory_window
