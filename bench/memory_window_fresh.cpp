// Fresh processes for each side of a round, so that every run is a process's first:
//
//   bench_memory_window --fresh [rounds [level [sides]]]
//       each round starts three fresh processes of this benchmark in turn (the order rotating
//       from round to round): one whose first New Tests run in the window is the memory part,
//       and two that run DoMemTest once with no window at all; prints min/median/max of each /
//       the first headless (the second headless gives the machine's own spread). `sides` is a
//       comma-separated list of more headless sides, each sleeping 100 us after each pass:
//       napping (no more), napwarmN (then a spin of N us on the monotonic clock before the next
//       pass), naptouch (then a read of every cache line of the test's buffers), napreplay (then
//       the test's own loop once more, untimed, over its buffers); warmN is the
//       spin alone, with no sleep; pin and nappingpin are headless and napping bound to the
//       processor the thread starts on; nowindow leaves the window side out (no display needed).
//       Prints the test thread's switches and migrations per headless side too, and the load
//       over the set with what the memory goal says of the window side (asked only at load below 1).
//
//   bench_memory_window --one side level
//       one such process (what --fresh and --user start): side is window, headless or one of
//       the headless sides above; prints "rates" and the eight rates on one line, and for the
//       headless sides "sched" and the test thread's involuntary and voluntary switches and
//       migrations over the run.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/machine_load.h"
#include "bench/memory_window.h"
#include "bench/spread.h"
#include "kestrel/engine/memory/memory_part.h"
#include "kestrel/engine/run/result_store.h"
#include "kestrel/engine/run/settings.h"
#include "platform/processors.h"
#include "platform/ui_thread.h"
#include "platform/workers.h"
#include "shared/analyser_client.h"

namespace memory_window {

// A child of --fresh: one run, its eight rates on one line, then the test thread's involuntary
// and voluntary switches and migrations over the run.
int OneRun(char** argv, const std::string& side, int level) {
    const PrivateFolders folders;
    kp::StartThreadSpawner();
    double rates[8] = {};
    bool ok = false;
    if (side == "window") {
        WindowProgram program(argv);
        if (!program.Start(level)) return 2;
        ok = program.NewTest(rates);
    } else {
        kp::MarkUiThread();
        kp::SetCurrentThreadPriority(-1);
        SetDefaults();
        perflink.program_directory = KESTREL_BIN_DIR;
        prefs.memory_load_value = level;
        // napping, napwarmN (napping, then N us of spin), naptouch (napping, then the buffers
        // read), warmN (the spin alone, no sleep)
        const bool nap = side.rfind("nap", 0) == 0;
        const bool spin_only = side.rfind("warm", 0) == 0;
        int warm_us = 0;
        if (side.rfind("napwarm", 0) == 0) warm_us = std::max(1, std::atoi(side.c_str() + 7));
        if (spin_only) warm_us = std::max(1, std::atoi(side.c_str() + 4));
        const bool touch = side == "naptouch";
        const bool replay = side == "napreplay";  // napping, then the pass's loop once untimed
        if (touch || replay) SetFirstPassObserver(&NoteHeld);
        // pin, nappingpin: bound to the processor the thread is on for the whole run
        if (side == "pin" || side == "nappingpin") {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            sched_setaffinity(0, sizeof one, &one);
        }
        StirringHost napping(true, warm_us, touch, !spin_only, replay);
        long inv0 = 0, vol0 = 0, mig0 = 0, inv1 = 0, vol1 = 0, mig1 = 0;
        ReadSched(getpid(), getpid(), &inv0, &vol0, &mig0);
        ok = HeadlessMemTest(rates, nap || spin_only ? &napping : nullptr);
        ReadSched(getpid(), getpid(), &inv1, &vol1, &mig1);
        if (ok) {
            std::printf("rates");
            for (double r : rates) std::printf(" %.3f", r);
            std::printf("\nsched %ld %ld %ld\n", inv1 - inv0, vol1 - vol0, mig1 - mig0);
            return 0;
        }
    }
    if (!ok) return 1;
    std::printf("rates");
    for (double r : rates) std::printf(" %.3f", r);
    std::printf("\n");
    return 0;
}

int Fresh(const char* self, int rounds, int level, const std::string& extra) {
    // Shown name, and what the child runs. The window side is left out with "nowindow".
    std::vector<std::pair<std::string, std::string>> sides;
    if (extra.find("nowindow") == std::string::npos) sides.push_back({"window", "window"});
    sides.push_back({"headless", "headless"});
    sides.push_back({"headless2", "headless"});
    const size_t base = sides.size() - 2;  // the first headless
    for (size_t from = 0; from < extra.size();) {
        size_t to = extra.find(',', from);
        if (to == std::string::npos) to = extra.size();
        const std::string word = extra.substr(from, to - from);
        if (word.rfind("nap", 0) == 0 || word.rfind("warm", 0) == 0 || word == "pin") sides.push_back({word, word});
        from = to + 1;
    }
    const bool with_napping = sides.size() > base + 2;
    const size_t n = sides.size();
    std::vector<std::array<std::vector<double>, 8>> rates(n), ratio(n);  // ratio: side / headless
    std::vector<std::array<std::vector<double>, 3>> sched(n);  // headless sides: involuntary, voluntary, migrations
    std::printf("bench_memory_window --fresh: %d rounds at level %d; each round a fresh process's first "
                "memory-only New Tests in the window and two fresh headless processes (DoMemTest)%s, the "
                "order rotating\n", rounds, level,
                with_napping ? ", and headless sleeping 100 us after each pass (napping; napwarmN: then N us of spin on "
                               "the clock; naptouch: then every cache line of the test's buffers read)" : "");
    std::printf("%-5s %-16s %-9s %s\n", "round", "loadavg", "side", "tests 1..8 MB/s");
    LoadSpan load_span;
    for (int r = 0; r < rounds; ++r) {
        const std::string load = LoadAverage();
        load_span.Add(load);
        std::vector<std::array<double, 8>> got(n);
        for (size_t k = 0; k < n; ++k) {
            const size_t side = (k + size_t(r)) % n;
            const std::string command =
                std::string(self) + " --one " + sides[side].second + " " + std::to_string(level);
            FILE* child = popen(command.c_str(), "r");
            bool ok = false;
            if (child != nullptr) {
                char line[1024];
                while (std::fgets(line, sizeof line, child) != nullptr) {
                    double* v = got[side].data();
                    if (std::sscanf(line, "rates %lf %lf %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3, v + 4,
                                    v + 5, v + 6, v + 7) == 8) ok = true;
                    long q[3] = {};
                    if (std::sscanf(line, "sched %ld %ld %ld", q, q + 1, q + 2) == 3) {
                        for (int i = 0; i < 3; ++i) sched[side][size_t(i)].push_back(double(q[i]));
                    }
                }
                ok = pclose(child) == 0 && ok;
            }
            if (!ok) {
                std::fprintf(stderr, "round %d: the %s process gave no eight rates\n", r + 1, sides[side].first.c_str());
                return 1;
            }
        }
        for (size_t side = 0; side < n; ++side) {
            std::printf("%-5d %-16s %-12s", r + 1, load.c_str(), sides[side].first.c_str());
            for (int t = 0; t < 8; ++t) {
                std::printf(" %9.0f", got[side][t]);
                rates[side][t].push_back(got[side][t]);
                ratio[side][t].push_back(got[side][t] / got[base][t]);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    const std::string after = LoadAverage();
    load_span.Add(after);
    std::printf("after: loadavg %s\n", after.c_str());
    std::printf("the test thread over a headless run: involuntary switches, voluntary switches, migrations, "
                "min/median/max\n");
    for (size_t side = 0; side < n; ++side) {
        if (sched[side][0].empty()) continue;
        std::printf("  %-12s", sides[side].first.c_str());
        for (int i = 0; i < 3; ++i) {
            const Spread q = Of(sched[side][size_t(i)]);
            std::printf("   %4.0f %4.0f %4.0f", q.min, q.median, q.max);
        }
        std::printf("\n");
    }
    for (size_t side = 0; side < n; ++side) {
        if (side == base) continue;
        const char* name = sides[side].first.c_str();
        std::printf("%s: test, median MB/s of %s and of headless, %s / headless min med max\n", name, name, name);
        for (int t = 0; t < 8; ++t) {
            const Spread a = Of(ratio[side][t]);
            std::printf("  %d %9.0f %9.0f   %5.3f %5.3f %5.3f\n", t + 1, Of(rates[side][t]).median,
                        Of(rates[base][t]).median, a.min, a.median, a.max);
        }
    }
    if (sides.front().first == "window") {
        double window_ratio[8] = {};
        for (int t = 0; t < 8; ++t) window_ratio[t] = Of(ratio[0][t]).median;
        PrintMemoryGoal("window", window_ratio, load_span, rounds);
    }
    return 0;
}

}  // namespace memory_window
