// The memory test inside the program's window against the same test headless, in one process,
// side by side in each round:
//   - window: a memory-only New Tests run of the main window on the display (progress window,
//     status line, report pane and the events between passes, as the program has them);
//   - headless: DoMemTest with the host that does nothing, on the same thread at the same
//     priority (no window work between passes);
//   - headless2: the same again, against the first: the machine's own spread.
// The sides run in an order that rotates from round to round, so load falls alike on all.
// Sides for finding what makes a difference, each named in the fourth argument:
//   - settled: the window run with one X round trip after each pump, so the X server has done
//     what was drawn between passes before the next pass starts;
//   - stirred: headless, each pump writing 1 MB of other memory (the caches a pass starts with
//     are not the ones the pass before left);
//   - napping: headless, each pump sleeping 100 us (the thread leaves the processor between
//     passes, as the window run's thread does while it waits for the X server).
// Set up as the program is: the thread spawner, the user-interface thread below normal
// priority, the benchmark reader and the counter library beside the program; the settings are
// the defaults, in private folders of their own.
//
//   bench_memory_window [rounds [level [xserver-pid [settled,stirred,napping]]]]
//       (an xserver-pid of 0 finds the display's server itself)
//       (default 16 rounds at level 0; needs an X display)
//
// Each round prints the load average and the eight rates of every side, and for the window sides,
// per test from just before its first timed pass to the end of the pump after its last, the
// user-interface thread's voluntary switches (switches) and the kilobytes it wrote, all of it to
// the display (KB sent; its wchar), read at the first pass by the first-pass observer and after
// the last pump by a host that hands every call on to the side's own; at the end, per side and
// test, the median rate, min/median/max of the ratio side / headless of the same round, and per
// round the user-interface thread's involuntary and voluntary switches and migrations and the X
// server's processor time, from each test's first timed pass to the next test's; then every
// thread of the process by name with its voluntary switches (its wakes) per test and round, and
// the paints each window received per round; last, the one-minute load over the set and what the
// memory goal (window / headless within 5 %) says of it: it is asked only at load below 1.
#include <QGuiApplication>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/memory_window.h"
#include "bench/spread.h"
#include "kestrel/engine/memory/memory_part.h"
#include "kestrel/engine/run/host.h"
#include "kestrel/shell/graph_windows.h"
#include "kestrel/shell/qt_host.h"
#include "platform/processors.h"
#include "platform/workers.h"

namespace memory_window {

namespace {

// The program's host, with the X server's work for what was drawn between passes finished
// before the next pass (one round trip after the pump).
class SettledHost : public QtHost {
public:
    using QtHost::QtHost;
    void PumpPending() override {
        QtHost::PumpPending();
        QGuiApplication::sync();
    }
};

}  // namespace

int Pairing(char** argv, int rounds, int level, int xserver_pid, const std::string& extra) {
    g_xserver_pid = xserver_pid > 0 ? xserver_pid : FindXServer();
    const bool with_settled = extra.find("settled") != std::string::npos;
    const bool with_stirred = extra.find("stirred") != std::string::npos;
    const bool with_napping = extra.find("napping") != std::string::npos;
    SetFirstPassObserver(&MarkFirstPass);
    const PrivateFolders folders;
    kp::StartThreadSpawner();
    WindowProgram program(argv);
    if (!program.Start(level)) return 2;
    EngineHost* const window_host = &Host();

    // The sides of a round, in turn.
    struct Side {
        const char* name = "";
        bool window = false;   // a New Tests run of the window (else DoMemTest with the quiet host)
        bool stirred = false;  // headless with a host that stirs the caches after each pass
        bool settled = false;  // the window's host waits for the X server after each pump
        std::vector<double> rates[8];
        std::vector<double> ratio[8];  // against the headless side of the same round
        long switches[8] = {}, voluntary[8] = {}, migrations[8] = {};
        long long xserver[8] = {};
        std::vector<double> span_switches[8], span_kb[8];  // first to last pass, per round
        Wakes wakes;
        std::map<std::string, long> paints;
    };
    const auto make_side = [](const char* name, bool window, bool stirred, bool settled) {
        Side s;
        s.name = name;
        s.window = window;
        s.stirred = stirred;
        s.settled = settled;
        return s;
    };
    std::vector<Side> sides;
    sides.push_back(make_side("window", true, false, false));
    if (with_settled) sides.push_back(make_side("settled", true, false, true));
    if (with_stirred) sides.push_back(make_side("stirred", false, true, false));
    if (with_napping) sides.push_back(make_side("napping", false, true, false));
    sides.push_back(make_side("headless2", false, false, false));  // the machine's own spread
    sides.push_back(make_side("headless", false, false, false));

    std::printf("bench_memory_window: memory test, %d rounds at level %d; each round: window (memory-only "
                "New Tests)%s, and headless twice (DoMemTest, quiet host), the order rotating from round to "
                "round; UI thread nice %d, pid %d\n",
                rounds, level, with_settled ? ", settled (the same with an X round trip after each pump)" : "",
                kp::CurrentThreadNice(), int(getpid()));
    std::printf("%-5s %-16s %-8s %s\n", "round", "loadavg", "side", "tests 1..8 MB/s");
    LoadSpan load_span;
    for (int r = 0; r < rounds; ++r) {
        const std::string load = LoadAverage();
        load_span.Add(load);
        std::vector<std::array<double, 8>> got(sides.size());
        for (size_t j = 0; j < sides.size(); ++j) {
            const size_t k = (j + size_t(r)) % sides.size();
            Side& side = sides[k];
            double* v = got[k].data();
            bool ok = false;
            program.paints.paints.clear();
            for (int t = 0; t < 8; ++t) g_span_from[t] = g_span_to[t] = {};
            if (side.window) {
                std::unique_ptr<SettledHost> settled;
                if (side.settled) settled = std::make_unique<SettledHost>(*program.w);
                {
                    SpanHost span(Host());
                    SetEngineHost(&span);
                    ok = program.NewTest(v);
                }
                settled.reset();
                SetEngineHost(window_host);
                for (const auto& [window, n] : program.paints.paints) side.paints[window] += n;
                HandleEvents(300);
                CloseGraphWindows();
                HandleEvents(200);
            } else {
                StirringHost stirring(std::strcmp(side.name, "napping") == 0);
                EngineHost quiet;
                SpanHost span(side.stirred ? static_cast<EngineHost&>(stirring) : quiet);
                ok = HeadlessMemTest(v, &span);
            }
            if (!ok) {
                std::fprintf(stderr, "round %d: the %s run gave no eight rates\n", r + 1, side.name);
                return 1;
            }
            side.wakes.Add(g_threads);
            for (int t = 0; t < 8; ++t) {
                side.switches[t] += g_marks[t + 1].involuntary - g_marks[t].involuntary;
                side.voluntary[t] += g_marks[t + 1].voluntary - g_marks[t].voluntary;
                side.migrations[t] += g_marks[t + 1].migrations - g_marks[t].migrations;
                side.xserver[t] += g_marks[t + 1].xserver_ns - g_marks[t].xserver_ns;
                side.rates[t].push_back(v[t]);
                side.span_switches[t].push_back(double(g_span_to[t].voluntary - g_span_from[t].voluntary));
                side.span_kb[t].push_back(double(g_span_to[t].written - g_span_from[t].written) / 1024.0);
            }
            std::printf("%-5d %-16s %-8s", r + 1, load.c_str(), side.name);
            for (int t = 0; t < 8; ++t) std::printf(" %9.0f", v[t]);
            std::printf("\n");
            if (side.window) {
                std::printf("%-5d %-16s %-8s", r + 1, load.c_str(), "switches");
                for (int t = 0; t < 8; ++t) std::printf(" %9.0f", side.span_switches[t].back());
                std::printf("\n%-5d %-16s %-8s", r + 1, load.c_str(), "KB sent");
                for (int t = 0; t < 8; ++t) std::printf(" %9.1f", side.span_kb[t].back());
                std::printf("\n");
            }
        }
        std::fflush(stdout);
        const double* headless = got.back().data();
        for (size_t k = 0; k < sides.size(); ++k) {
            for (int t = 0; t < 8; ++t) sides[k].ratio[t].push_back(got[k][size_t(t)] / headless[t]);
        }
    }
    const std::string after = LoadAverage();
    load_span.Add(after);
    std::printf("after: loadavg %s\n", after.c_str());
    for (const Side& side : sides) {
        std::printf("%s: test, median MB/s, %s / headless min med max; per round: the user-interface "
                    "thread's involuntary and voluntary switches and migrations, X server ms\n", side.name, side.name);
        for (int t = 0; t < 8; ++t) {
            const Spread s = Of(side.ratio[t]);
            std::printf("  %d %9.0f   %5.3f %5.3f %5.3f   %6.1f %6.1f %6.1f   %6.1f\n", t + 1, Of(side.rates[t]).median,
                        s.min, s.median, s.max, double(side.switches[t]) / rounds, double(side.voluntary[t]) / rounds,
                        double(side.migrations[t]) / rounds, double(side.xserver[t]) / 1e6 / rounds);
        }
    }
    std::printf("per test, from just before its first timed pass to the end of the pump after its last: the "
                "user-interface thread's voluntary switches min med max, KB it wrote (sent to the display) min med "
                "max\n");
    for (const Side& side : sides) {
        std::printf("  %s\n", side.name);
        for (int t = 0; t < 8; ++t) {
            const Spread s = Of(side.span_switches[t]);
            const Spread b = Of(side.span_kb[t]);
            std::printf("  %d   %5.0f %5.0f %5.0f   %9.1f %9.1f %9.1f\n", t + 1, s.min, s.median, s.max, b.min,
                        b.median, b.max);
        }
    }
    double window_ratio[8] = {};
    for (int t = 0; t < 8; ++t) window_ratio[t] = Of(sides.front().ratio[t]).median;
    PrintMemoryGoal(sides.front().name, window_ratio, load_span, rounds);
    for (const Side& side : sides) {
        side.wakes.Print(side.name, rounds, 8);
        if (!side.window) continue;
        std::printf("%s: paints per round (the memory part, from the New Tests command to its end):", side.name);
        for (const auto& [window, n] : side.paints) std::printf("  %s %.1f", window.c_str(), double(n) / rounds);
        std::printf("\n");
    }
    return 0;
}

}  // namespace memory_window
