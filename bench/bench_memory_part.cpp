// The memory test as the report times it, DoMemTest headless, beside the same work done plainly:
// in one process, on the test's own buffers, timed the same way. For each of the eight tests,
// while DoMemTest holds that test's buffers:
//   - test: the rate DoMemTest writes into the report (its passes, its clock, its binding to one
//     processor, its calls between passes with the host that does nothing);
//   - loop: the test's own loop function (memory_loops.cpp) called directly by the bench;
//   - plain: the same loop written plainly (memory_twins.cpp, kept at its element width).
// The bench's sides run the test's number of passes over the same buffers, each pass timed as the
// test times it (the upper vector state cleared, the high-resolution counter read before and after
// the pass, the milliseconds summed), bound to one processor for the test as the test binds itself,
// and give a rate by the test's own formula.
//
//   bench_memory_part [-i | -u] [-r rounds] [MB ...]     (default 15 rounds at 1 and 64 MB)
//
// By default the bench's sides run as blocks of all their passes, just before the test's first
// pass or just after its last (the pump after it), the three sides in an order that turns from
// round to round so that each side takes each place (first, second, third) as often: the first
// block over a test's buffers follows the test before, and on a machine whose second-level cache
// just holds test 2's two arrays that block runs a few % slower, whichever side it is. With -i
// they run interleaved pass by pass instead: after each of the test's passes one pass of loop and
// one of plain, so every pass of each side follows a pass of the same work. With -u the blocks
// run unbound, on any processor the system gives them, as a plain program's loop runs (the test
// still binds itself). Each round prints the load average and the three rates per test; at the
// end, per size and test, the median rates and min/median/max of test / plain, loop / plain and
// test / loop over the rounds; for blocks, the rate of whichever side ran first, second and third
// over the round's median; and the load over the set.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine_loop_pass.h"
#include "bench/machine_load.h"
#include "bench/report_rates.h"
#include "bench/memory_twins.h"
#include "bench/spread.h"
#include "kestrel/engine/memory/memory_loops.h"
#include "kestrel/engine/memory/memory_part.h"
#include "kestrel/engine/report/report.h"
#include "kestrel/engine/run/host.h"
#include "kestrel/engine/run/result_store.h"
#include "kestrel/engine/run/run_state.h"
#include "kestrel/engine/run/settings.h"
#include "platform/clock.h"
#include "platform/processors.h"
#include "shared/helpers.h"

namespace {

// The free physical memory, so the test takes the size of its level.
int64_t AvailableBytes() {
    std::ifstream in("/proc/meminfo");
    for (std::string name; in >> name;) {
        long long kb = 0;
        in >> kb;
        if (name == "MemAvailable:") return int64_t(kb) * 1024;
        in.ignore(1 << 10, '\n');
    }
    return 0;
}

// One pass timed as the test times its passes: milliseconds.
template <class Loop>
double TimedPass(const Loop& loop) {
    kp::ClearUpperVectorState();
    int64_t freq = 0, time1 = 0, time2 = 0;
    kp::QueryCounterFrequency(&freq);
    kp::QueryCounter(&time1);
    loop();
    kp::QueryCounter(&time2);
    return double(time2 - time1) / (double(freq) * 1e-6 * 1000.0);
}

enum Peer { kLoop = 0, kPlain = 1 };

// One pass of a bench side over the buffers DoMemTest holds for `test` (index arrays, then the
// destination and the source of the element size, as the first-pass observer lists them).
void PeerPass(Peer peer, int test, const std::vector<MemoryBuffer>& held) {
    if (peer == kLoop) {
        bench::EngineLoopPass(test, held);
        return;
    }
    const bench::HeldBuffers b(held);
    switch (test) {
        case 1: twin::Copy8(b.ds, b.n8); break;
        case 2: twin::Move8(b.dd, b.ds, b.n8); break;
        case 3: twin::Copy1(b.cs, b.n1); break;
        case 4: twin::Move1(b.cd, b.cs, b.n1); break;
        case 5: twin::Copy8Patterned(b.dd, b.i1, b.n8); break;
        case 6: twin::Move8Patterned(b.dd, b.ds, b.i1, b.i2, b.n8); break;
        case 7: twin::Copy1Patterned(b.cd, b.i1, b.n1); break;
        default: twin::Move1Patterned(b.cd, b.cs, b.i1, b.i2, b.n1); break;
    }
}

// The bench's sides of the test under way.
struct Sides {
    bool interleaved = false;
    bool unbound = false;  // blocks on any processor
    std::vector<Peer> before, after;  // blocks: the bench's sides before and after the test's passes
    int length = 100;
    int test = 0;
    int pumps = 0;
    std::vector<MemoryBuffer> held;
    double ms[8][2] = {};      // per test and side, the summed pass times
    int64_t bytes[8] = {};     // per test, the bytes a pass covers
};
Sides g_sides;

void RunPeerPass(Peer peer) {
    const int t = g_sides.test;
    g_sides.ms[t - 1][peer] += TimedPass([peer, t] { PeerPass(peer, t, g_sides.held); });
}

// Every processor this process may use, for the duration.
class AnyProcessor {
public:
    AnyProcessor() {
        CPU_ZERO(&before_);
        held_ = pthread_getaffinity_np(pthread_self(), sizeof before_, &before_) == 0;
        cpu_set_t all;
        CPU_ZERO(&all);
        for (int cpu : kp::AllowedCpus()) CPU_SET(cpu, &all);
        pthread_setaffinity_np(pthread_self(), sizeof all, &all);
    }
    ~AnyProcessor() {
        if (held_) pthread_setaffinity_np(pthread_self(), sizeof before_, &before_);
    }

private:
    cpu_set_t before_;
    bool held_ = false;
};

void RunPeerBlocks(const std::vector<Peer>& peers) {
    if (peers.empty()) return;
    std::unique_ptr<kp::StayOnThisCpu> stay;  // as the test binds itself for its passes
    std::unique_ptr<AnyProcessor> any;
    if (g_sides.unbound) {
        any = std::make_unique<AnyProcessor>();
    } else {
        stay = std::make_unique<kp::StayOnThisCpu>();
    }
    for (Peer peer : peers) {
        for (int pass = 0; pass < g_sides.length; ++pass) RunPeerPass(peer);
    }
}

void AtFirstPass(int test, const std::vector<MemoryBuffer>& held) {
    g_sides.test = test;
    g_sides.pumps = 0;
    g_sides.held = held;
    g_sides.bytes[test - 1] = held.size() == 4 ? held[2].bytes : 0;
    if (held.size() != 4) return;
    if (!g_sides.interleaved) RunPeerBlocks(g_sides.before);
}

// The host that does nothing, but for the bench's sides after the test's passes.
class PeerHost : public EngineHost {
public:
    void PumpPending() override {
        if (g_sides.held.size() != 4) return;
        ++g_sides.pumps;
        if (g_sides.interleaved) {
            RunPeerPass(kLoop);
            RunPeerPass(kPlain);
        } else if (g_sides.pumps == g_sides.length) {
            RunPeerBlocks(g_sides.after);
        }
    }
};

int LevelOf(int mb) {
    int level = 0;
    while (level < 6 && (1 << level) < mb) ++level;
    return level;
}

void Figures(const char* name, const std::vector<double>& v) {
    const Spread s = Of(v);
    std::printf("   %s %5.3f %5.3f %5.3f", name, s.min, s.median, s.max);
}

int RunSize(int mb, int rounds, bool interleaved, bool unbound, LoadSpan* load_span) {
    const int level = LevelOf(mb);
    prefs.memory_load_value = level;
    g_sides.interleaved = interleaved;
    g_sides.unbound = unbound;
    g_sides.length = prefs.valuelongtest != 0 ? 200 : 100;
    std::vector<double> rate[8][3], ratio[8][3];  // sides: test, loop, plain; ratios: t/p, l/p, t/l
    std::vector<double> place[8][3];  // blocks: the rate of the side in each place over the round's median
    std::printf("%d MB (level %d), %d rounds, %s\n", 1 << level, level, rounds,
                interleaved ? "the bench's sides interleaved pass by pass with the test's"
                : unbound   ? "the three sides as blocks in an order turning from round to round, the bench's "
                              "on any processor"
                            : "the three sides as blocks in an order turning from round to round, the bench's "
                              "bound to one processor as the test is");
    std::printf("%-5s %-16s %-6s %s\n", "round", "loadavg", "side", "tests 1..8 MB/s");
    PeerHost host;
    for (int r = 0; r < rounds; ++r) {
        const std::string load = LoadAverage();
        load_span->Add(load);
        // Orders of test (-1), loop and plain: each side in each place twice in six rounds.
        static const int kOrders[6][3] = {{-1, kLoop, kPlain}, {kPlain, -1, kLoop}, {kLoop, kPlain, -1},
                                          {-1, kPlain, kLoop}, {kLoop, -1, kPlain}, {kPlain, kLoop, -1}};
        g_sides.before.clear();
        g_sides.after.clear();
        bool seen_test = false;
        const int* const order = kOrders[r % 6];
        for (int side : kOrders[r % 6]) {
            if (side < 0) seen_test = true;
            else (seen_test ? g_sides.after : g_sides.before).push_back(Peer(side));
        }
        std::memset(g_sides.ms, 0, sizeof g_sides.ms);
        const int first = int(report.szGreeting.size());
        SetEngineHost(&host);
        run.testend = 0;
        double test_rate[8] = {};
        const bool ok = DoMemTest() == 0 && Rates(first, test_rate);
        SetEngineHost(nullptr);
        g_sides.held.clear();
        if (!ok) {
            std::fprintf(stderr, "round %d: DoMemTest gave no eight rates\n", r + 1);
            return 1;
        }
        const double resolution_ms = 1000.0 / double(kp::kCounterFrequency);
        double got[3][8] = {};
        for (int t = 0; t < 8; ++t) {
            got[0][t] = test_rate[t];
            for (int peer : {kLoop, kPlain}) {
                got[1 + peer][t] = MemoryRate(g_sides.length, g_sides.bytes[t], g_sides.ms[t][peer], resolution_ms);
            }
            for (int s = 0; s < 3; ++s) rate[t][s].push_back(got[s][t]);
            ratio[t][0].push_back(got[0][t] / got[2][t]);
            ratio[t][1].push_back(got[1][t] / got[2][t]);
            ratio[t][2].push_back(got[0][t] / got[1][t]);
            const double middle = std::max(std::min(got[0][t], got[1][t]),
                                           std::min(std::max(got[0][t], got[1][t]), got[2][t]));
            for (int k = 0; k < 3; ++k) place[t][k].push_back(got[order[k] < 0 ? 0 : 1 + order[k]][t] / middle);
        }
        const char* names[3] = {"test", "loop", "plain"};
        for (int s = 0; s < 3; ++s) {
            std::printf("%-5d %-16s %-6s", r + 1, load.c_str(), names[s]);
            for (int t = 0; t < 8; ++t) std::printf(" %9.0f", got[s][t]);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    std::printf("test, median MB/s of test, loop and plain; min/median/max of test / plain, loop / plain, "
                "test / loop\n");
    for (int t = 0; t < 8; ++t) {
        std::printf("  %d %9.0f %9.0f %9.0f", t + 1, Of(rate[t][0]).median, Of(rate[t][1]).median,
                    Of(rate[t][2]).median);
        Figures("t/p", ratio[t][0]);
        Figures("l/p", ratio[t][1]);
        Figures("t/l", ratio[t][2]);
        std::printf("\n");
    }
    if (!interleaved) {
        std::printf("test, whichever side ran in the first, second and third place: its rate over the round's "
                    "median rate, min/median/max (the first block is the first over the buffers after the test "
                    "before)\n");
        for (int t = 0; t < 8; ++t) {
            std::printf("  %d", t + 1);
            Figures("1st", place[t][0]);
            Figures("2nd", place[t][1]);
            Figures("3rd", place[t][2]);
            std::printf("\n");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    bool interleaved = false;
    bool unbound = false;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "-i") == 0) {
            interleaved = true;
        } else if (std::strcmp(argv[i], "-u") == 0) {
            unbound = true;
        } else if (std::atoi(argv[i]) > 0) {
            sizes.push_back(std::atoi(argv[i]));
        } else {
            std::fprintf(stderr, "usage: bench_memory_part [-i | -u] [-r rounds] [MB ...]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {1, 64};
    SetDefaults();
    SetFreeMemoryReader(&AvailableBytes);
    SetFirstPassObserver(&AtFirstPass);
    std::printf("bench_memory_part: DoMemTest headless as the report times it (test) beside the test's own "
                "loop called directly (loop) and the loop written plainly (plain), on the test's buffers, each "
                "pass timed as the test times it; pid %d\n", int(getpid()));
    LoadSpan load_span;
    for (int mb : sizes) {
        if (RunSize(mb, rounds, interleaved && !unbound, unbound, &load_span) != 0) return 1;
    }
    const std::string after = LoadAverage();
    load_span.Add(after);
    std::printf("after: loadavg %s; load (one-minute average) %.2f-%.2f over the set%s\n", after.c_str(),
                load_span.low, load_span.high,
                load_span.Quiet() ? ""
                                  : " (under load a figure also measures the share of the processor each side got)");
    return 0;
}
