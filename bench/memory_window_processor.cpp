// The processor part with the window up, against the same headless:
//
//   bench_memory_window --processor [rounds [level]]
//       two processor tests' iterations (Filters, Modulations) repeated by the processor part's
//       driver loop for its time at one worker and at one per processor, with the window up,
//       the progress window open and the window's pump between iterations, then the same with
//       the quiet host; prints the rates and the scaling efficiency rate(n) / (n x rate(1)),
//       window against headless, min/median/max over the rounds, and the other threads' wakes.

// Before Qt's headers, whose keywords would take a name of the kernels' own.
#include "kestrel/engine/processor/kernels_integer.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/memory_window.h"
#include "bench/spread.h"
#include "kestrel/engine/processor/kernels_fourier.h"
#include "kestrel/engine/processor/workers.h"
#include "kestrel/engine/run/host.h"
#include "kestrel/engine/run/result_store.h"
#include "kestrel/engine/run/run_state.h"
#include "kestrel/engine/run/settings.h"
#include "platform/processors.h"
#include "platform/workers.h"

namespace memory_window {

namespace {

// The processor part's driver loop over one test's iteration with n workers (one per processor,
// 1..n) for `seconds` of summed iteration time: the work counted per second, or -1.
double DriverRate(int test, int n, int level) {
    run.numprocessors = n;
    DriverLoop loop;
    if (test == 0) {  // Filters, as its driver runs it
        const int32_t size = 8192 << level;
        loop.iteration = [n, size] { return DoFourierTransformIteration(n, size); };
        loop.count_per_iteration = n * 3.0 * 100.0;
        loop.ui_priority_during = run.tpriority;
        loop.ui_priority_after = -1;
    } else {  // Modulations
        modulations::thesize = 10 << level;
        loop.iteration = [n] { return DoSpeedTestIteration(n); };
        loop.count_per_iteration = n * 10.0;
        loop.pump_before_each = true;
    }
    DriverTotals totals;
    if (RunDriverLoop(loop, &totals) != 0 || totals.seconds <= 0.0) return -1.0;
    return totals.count / totals.seconds;
}

}  // namespace

int Processor(char** argv, int rounds, int level) {
    const PrivateFolders folders;
    kp::StartThreadSpawner();
    WindowProgram program(argv);
    if (!program.Start(level)) return 2;
    EngineHost* const window_host = &Host();
    const int processors = kp::GetNumProcessors();
    measuring_times.driver_seconds = 0.5;
    results.processor_affinity_start = 1;
    const char* names[2] = {"Filters", "Modulations"};
    // [test][side: window, headless, headless2][0: rate at 1, 1: rate at n, 2: efficiency]
    const char* sides[3] = {"window", "headless", "headless2"};
    std::vector<double> got[2][3][3];
    std::vector<double> ratio[2][2];  // per round: efficiency of window / headless, headless2 / headless
    Wakes wakes[3];
    std::map<std::string, long> paints;
    std::printf("bench_memory_window --processor: %d rounds at level %d, 1 and %d workers, %.1f s of iteration "
                "time each; window (progress window open, the window's pump) and headless (quiet host) twice, "
                "the order rotating\n", rounds, level, processors, measuring_times.driver_seconds);
    std::printf("%-5s %-16s %-12s %-8s %12s %12s %6s\n", "round", "loadavg", "test", "side", "rate(1)", "rate(n)",
                "eff");
    for (int r = 0; r < rounds; ++r) {
        const std::string load = LoadAverage();
        for (int test = 0; test < 2; ++test) {
            double efficiency_of[3] = {};
            for (int k = 0; k < 3; ++k) {
                const int side = (k + r) % 3;
                const bool window = side == 0;
                SetEngineHost(window ? window_host : nullptr);
                if (window) {
                    Host().OpenProgress(names[test]);
                    HandleEvents(100);
                    program.paints.paints.clear();
                }
                run.testrunning = 1;
                run.testend = 0;
                Threads marks[9];
                marks[0] = TakeThreads();
                Host().SetStatusText(std::string("Test; 1 worker"));
                const double one = DriverRate(test, 1, level);
                marks[1] = TakeThreads();
                Host().SetProgress(0.5);
                Host().SetStatusText(std::string("Test; all workers"));
                const double all = DriverRate(test, processors, level);
                marks[2] = TakeThreads();
                for (int m = 3; m < 9; ++m) marks[m] = marks[2];
                run.testrunning = 0;
                if (window) {
                    Host().CloseProgress();
                    Host().SetStatusText("");
                    for (const auto& [w, n] : program.paints.paints) paints[w] += n;
                    program.paints.paints.clear();
                    HandleEvents(100);
                }
                SetEngineHost(window_host);
                if (one <= 0.0 || all <= 0.0) {
                    std::fprintf(stderr, "round %d: %s gave no rate\n", r + 1, names[test]);
                    return 1;
                }
                wakes[side].Add(marks);
                const double efficiency = all / (processors * one);
                efficiency_of[side] = efficiency;
                std::vector<double>* v = got[test][side];
                v[0].push_back(one);
                v[1].push_back(all);
                v[2].push_back(efficiency);
                std::printf("%-5d %-16s %-12s %-8s %12.4g %12.4g %6.3f\n", r + 1, load.c_str(), names[test],
                            sides[side], one, all, efficiency);
            }
            ratio[test][0].push_back(efficiency_of[0] / efficiency_of[1]);
            ratio[test][1].push_back(efficiency_of[2] / efficiency_of[1]);
        }
        std::fflush(stdout);
    }
    std::printf("after: loadavg %s\n", LoadAverage().c_str());
    std::printf("test, side, rate(1), rate(%d), efficiency: min/median/max; then the medians' ratios to headless, "
                "and the efficiency's ratio to headless in each round (min/median/max)\n", processors);
    for (int test = 0; test < 2; ++test) {
        for (int side = 0; side < 3; ++side) {
            std::printf("  %-12s %-9s", names[test], sides[side]);
            for (int q = 0; q < 3; ++q) {
                const Spread s = Of(got[test][side][q]);
                std::printf(q == 2 ? "   %5.3f %5.3f %5.3f" : "   %10.4g %10.4g %10.4g", s.min, s.median, s.max);
            }
            std::printf("\n");
        }
        for (int side : {0, 2}) {
            const Spread e = Of(ratio[test][side == 0 ? 0 : 1]);
            std::printf("  %-12s %s / headless: rate(1) %5.3f  rate(%d) %5.3f  efficiency %5.3f;  per round %5.3f %5.3f "
                        "%5.3f\n", names[test], sides[side], Of(got[test][side][0]).median / Of(got[test][1][0]).median,
                        processors, Of(got[test][side][1]).median / Of(got[test][1][1]).median,
                        Of(got[test][side][2]).median / Of(got[test][1][2]).median, e.min, e.median, e.max);
        }
    }
    // Columns: 1 worker, all workers (per test and round, both tests together).
    wakes[0].Print("window", 2 * rounds, 2);
    wakes[1].Print("headless", 2 * rounds, 2);
    wakes[2].Print("headless2", 2 * rounds, 2);
    std::printf("window: paints per round:");
    for (const auto& [w, n] : paints) std::printf("  %s %.1f", w.c_str(), double(n) / rounds);
    std::printf("\n");
    return 0;
}

}  // namespace memory_window
