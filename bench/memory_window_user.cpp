// The real program as a user has it, beside headless:
//
//   bench_memory_window --user [rounds [level]]
//       the same pairing with the real program as a user has it: each round starts the program
//       `kestrel` (the binary beside this benchmark, in a fresh process, with stored settings of
//       its own: a machine description, the memory level), chooses Options > Run Memory Test and
//       File > New Test by the keyboard as a user would (xdotool; a window manager must run on
//       the display), waits until the program's thread has gone idle with the results window
//       open (nothing looks at the display while the tests run), copies the report with Edit >
//       Copy All and ends the program; beside it two fresh headless processes (--one headless).
//       Prints min/median/max of the program's rates and of each / the first headless per test,
//       and per round the program's user-interface thread's switches and migrations and the X
//       server's time from New Test to the results window. When the kernel's tracer can be used
//       (root), also per round and test, from just before the test's first timed pass to its
//       result line, the program's user-interface thread's voluntary switches and the kilobytes
//       it sent to the display, with their min/median/max (program_trace.h says how they are
//       read from outside the program); last, the load over the set and what
//       the memory goal (program / headless within 5 %) says of it: it is asked only at load below 1.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/memory_window.h"
#include "bench/program_trace.h"
#include "bench/spread.h"
#include "kestrel/engine/report/report.h"
#include "kestrel/engine/run/result_store.h"
#include "kestrel/engine/run/settings.h"
#include "shared/ui/program_start.h"

namespace memory_window {

namespace {

// The real program, started as a user starts it, for one memory-only run.
struct UserRun {
    double rates[8] = {};
    // Its user-interface thread from New Test to the results window, and the X server's time.
    long involuntary = 0, voluntary = 0, migrations = 0;
    double xserver_ms = 0;
    // Per test, from just before its first timed pass to its result line (when traced); and the
    // bytes sent to the display from New Test to the results window.
    std::vector<PassSpan> spans;
    long long sent = 0;
};

// The state letter of the process's first thread (its user-interface thread): R while it runs or
// waits for a processor, S while it sleeps, Z once the program has ended and is not yet reaped;
// 0 once it is gone.
char ThreadState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t name_end = line.rfind(')');  // the name may hold spaces and brackets
    return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : 0;
}

// The processor time of that thread, in ns; -1 once the program has ended. `state`, when given,
// receives the thread's state letter of the same look.
long long ThreadRunNs(pid_t pid, char* state = nullptr) {
    const char now = ThreadState(pid);
    if (state != nullptr) *state = now;
    if (now == 0 || now == 'Z' || now == 'X') return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    return (in >> ns) ? ns : -1;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        pclose(p);
    }
    return out;
}

// The program's visible windows whose title matches `name` (xdotool's pattern), or "".
std::string WindowsOf(pid_t pid, const std::string& name) {
    return Output("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '" + name +
                  "' 2>/dev/null");
}

bool WaitFor(const std::function<bool()>& ready, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > limit_ms) return false;
        usleep(100 * 1000);
    }
    return true;
}

bool RunUser(const std::string& program, QClipboard* clipboard, ProgramTrace* trace, UserRun* out) {
    pid_t pid = 0;
    const char* args[] = {program.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    bool ok = false;
    std::string main;
    // The report of this run, not the one the clipboard held before.
    const std::string before = clipboard->text().toStdString();
    // The main window, the splash gone.
    if (!WaitFor([&] {
            main = WindowsOf(pid, "^KESTREL version");
            return !main.empty() && WindowsOf(pid, ".").find('\n') == main.size() - 1;
        }, 60000)) {
        std::fprintf(stderr, "the main window did not come alone\n");
    } else {
        main = main.substr(0, main.find('\n'));
        const std::string keys = "xdotool windowactivate --sync " + main + " ";
        // Options > Run Memory Test, then File > New Test, as a user types them, each key once
        // what it goes to is on the screen: on a busy machine an M typed before the menu has
        // opened goes to the main window, and New Test then runs every part.
        const auto windows = [&] {
            const std::string list =
                Output("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --class . 2>/dev/null");
            return std::count(list.begin(), list.end(), '\n');
        };
        std::system((keys + "key alt+o").c_str());
        if (!WaitFor([&] { return windows() == 2; }, 30000)) {
            std::fprintf(stderr, "the Options menu did not open\n");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        std::system("xdotool key m");
        WaitFor([&] { return windows() == 1; }, 30000);
        usleep(300 * 1000);
        long inv0 = 0, vol0 = 0, mig0 = 0;
        ReadSched(pid, pid, &inv0, &vol0, &mig0);
        const long long x0 = Take().xserver_ns;
        if (trace != nullptr) trace->Begin(pid);
        // xdotool stays, asleep, for 2 s after the key, and this process waits for it: the
        // shell's and xdotool's ends and this process's own return fell into test 1 (traced: they
        // preempted the program's thread there in 3 of 8 rounds), where headless has nothing
        // beside it. At the memory levels that end sooner they now come after the part.
        const long long begun = ThreadRunNs(pid);
        std::system((keys + "key ctrl+n sleep 2").c_str());
        // The run ends with the progress window closed and the results window open. Nothing looks
        // at the display while the tests run: a search walks every window of the display, some
        // thousand round trips between xdotool and the X server, and woken beside the program's
        // thread they take its processor between passes (one such walk fell into the first
        // memory test of every round). The program's thread is watched instead, through its
        // processor time: busy once the run has begun, and only while it is idle (asleep, and
        // under 5 % of a processor since the last look) does a search look for the results
        // window. On a loaded machine a thread that waits for a processor also gets little time:
        // that is not idle.
        QElapsedTimer waited;
        waited.start();
        bool ended = false;
        WaitFor([&] {
            const long long now = ThreadRunNs(pid);
            return now < 0 || now - begun > 30'000'000;
        }, 60000);
        for (long long last = ThreadRunNs(pid); !ended && last >= 0 && waited.elapsed() < 600000;) {
            usleep(100 * 1000);
            char state = 0;
            const long long now = ThreadRunNs(pid, &state);
            const bool idle = now >= 0 && now - last < 5'000'000 && state != 'R';
            last = now;
            if (idle) ended = !WindowsOf(pid, "^Results$").empty();
        }
        if (trace != nullptr) out->spans = trace->End(&out->sent);
        if (!ended) std::fprintf(stderr, "the run did not end\n");
        if (ended) {
            out->xserver_ms = double(Take().xserver_ns - x0) / 1e6;
            ReadSched(pid, pid, &out->involuntary, &out->voluntary, &out->migrations);
            out->involuntary -= inv0;
            out->voluntary -= vol0;
            out->migrations -= mig0;
            // Edit > Copy All in the main window; the report's lines come back through the
            // clipboard.
            ok = WaitFor([&] {
                std::system((keys + "key --delay 150 alt+e c").c_str());
                // The clipboard's change of owner reaches this process as an event.
                QElapsedTimer settle;
                settle.start();
                while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                const std::string text = clipboard->text().toStdString();
                if (text == before || text.find("Total Memory Score") == std::string::npos) return false;
                report.szGreeting.clear();
                size_t from = 0;
                for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
                    std::string line = text.substr(from, at - from);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    report.szGreeting.push_back(line);
                }
                return Rates(0, out->rates);
            }, 30000);
            if (!ok) std::fprintf(stderr, "no report through the clipboard\n");
        }
    }
    // TERM ends the program without questions.
    kill(pid, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return ok;
}

// The settings a user of the program has after the first start: a machine description (so the
// Configuration pages do not open) and the preferences, with the memory level chosen.
bool StoreUserSettings(int level) {
    SetDefaults();
    prefs.memory_load_value = level;
    return CreateRegEntry() == 0 && CreateRegEntry2() == 0;
}

}  // namespace

int User(char** argv, int rounds, int level) {
    const PrivateFolders folders;
    if (!StoreUserSettings(level)) {
        std::fprintf(stderr, "the program's settings could not be stored\n");
        return 2;
    }
    int qt_argc = 1;
    QApplication app((ChooseX11WhenDisplayed(), qt_argc), argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "bench_memory_window --user needs an X display with a window manager\n");
        return 2;
    }
    const std::string program = std::string(KESTREL_BIN_DIR) + "/kestrel";
    const char* names[3] = {"kestrel", "headless", "headless2"};
    std::array<std::vector<double>, 8> rates[3], ratio[3];  // ratio: side / headless
    std::printf("bench_memory_window --user: %d rounds at level %d; each round the program %s started fresh, "
                "Options > Run Memory Test and File > New Test typed, and two fresh headless processes "
                "(DoMemTest at the same nice value), the order rotating; %ld processors\n",
                rounds, level, program.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    ProgramTrace tracer;
    std::string why;
    ProgramTrace* const trace = tracer.Open(program, &why) ? &tracer : nullptr;
    if (trace != nullptr) {
        std::printf("per round also, for kestrel, per test from just before its first timed pass to its result "
                    "line: its user-interface thread's voluntary switches (switches) and the kilobytes it sent to "
                    "the display (KB sent), read by the kernel's tracer\n");
    } else {
        std::printf("kestrel's switches and bytes sent inside each test are not read: %s\n", why.c_str());
    }
    std::printf("%-5s %-16s %-9s %s\n", "round", "loadavg", "side", "tests 1..8 MB/s");
    long involuntary = 0, voluntary = 0, migrations = 0;
    std::array<std::vector<double>, 8> span_switches, span_kb;
    double sent_mb = 0;
    double xserver_ms = 0;
    g_xserver_pid = FindXServer();
    LoadSpan load_span;
    for (int r = 0; r < rounds; ++r) {
        const std::string load = LoadAverage();
        load_span.Add(load);
        double got[3][8] = {};
        std::vector<PassSpan> spans;
        for (int k = 0; k < 3; ++k) {
            const int side = (k + r) % 3;
            bool ok = false;
            if (side == 0) {
                UserRun run_of_user;
                ok = RunUser(program, QGuiApplication::clipboard(), trace, &run_of_user);
                spans = run_of_user.spans;
                sent_mb += double(run_of_user.sent) / 1e6;
                std::copy(run_of_user.rates, run_of_user.rates + 8, got[0]);
                involuntary += run_of_user.involuntary;
                voluntary += run_of_user.voluntary;
                migrations += run_of_user.migrations;
                xserver_ms += run_of_user.xserver_ms;
            } else {
                const std::string command = std::string(argv[0]) + " --one headless " + std::to_string(level);
                FILE* child = popen(command.c_str(), "r");
                if (child != nullptr) {
                    char line[1024];
                    while (std::fgets(line, sizeof line, child) != nullptr) {
                        double* v = got[side];
                        if (std::sscanf(line, "rates %lf %lf %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3, v + 4,
                                        v + 5, v + 6, v + 7) == 8) ok = true;
                    }
                    ok = pclose(child) == 0 && ok;
                }
            }
            if (!ok) {
                std::fprintf(stderr, "round %d: the %s run gave no eight rates\n", r + 1, names[side]);
                return 1;
            }
        }
        for (int side = 0; side < 3; ++side) {
            std::printf("%-5d %-16s %-9s", r + 1, load.c_str(), names[side]);
            for (int t = 0; t < 8; ++t) {
                std::printf(" %9.0f", got[side][t]);
                rates[side][size_t(t)].push_back(got[side][t]);
                ratio[side][size_t(t)].push_back(got[side][t] / got[1][t]);
            }
            std::printf("\n");
        }
        if (trace != nullptr) {
            if (spans.size() != 8) {
                std::printf("%-5d %-16s %-9s %zu tests marked, not 8\n", r + 1, load.c_str(), "traced", spans.size());
            } else {
                std::printf("%-5d %-16s %-9s", r + 1, load.c_str(), "switches");
                for (int t = 0; t < 8; ++t) {
                    std::printf(" %9ld", spans[size_t(t)].voluntary);
                    span_switches[size_t(t)].push_back(double(spans[size_t(t)].voluntary));
                }
                std::printf("\n%-5d %-16s %-9s", r + 1, load.c_str(), "KB sent");
                for (int t = 0; t < 8; ++t) {
                    std::printf(" %9.1f", double(spans[size_t(t)].bytes) / 1024.0);
                    span_kb[size_t(t)].push_back(double(spans[size_t(t)].bytes) / 1024.0);
                }
                std::printf("\n");
            }
        }
        std::fflush(stdout);
    }
    const std::string after = LoadAverage();
    load_span.Add(after);
    std::printf("after: loadavg %s\n", after.c_str());
    for (int side : {0, 2}) {
        std::printf("%s: test, MB/s min med max of %s, median of headless, %s / headless min med max\n", names[side],
                    names[side], names[side]);
        for (int t = 0; t < 8; ++t) {
            const Spread a = Of(ratio[side][size_t(t)]);
            const Spread m = Of(rates[side][size_t(t)]);
            std::printf("  %d %9.0f %9.0f %9.0f %9.0f   %5.3f %5.3f %5.3f\n", t + 1, m.min, m.median, m.max,
                        Of(rates[1][size_t(t)]).median, a.min, a.median, a.max);
        }
    }
    std::printf("kestrel, from New Test to the results window, per round: its user-interface thread %.1f "
                "involuntary and %.1f voluntary switches, %.1f migrations; the X server (pid %d) %.1f ms\n",
                double(involuntary) / rounds, double(voluntary) / rounds, double(migrations) / rounds, g_xserver_pid,
                xserver_ms / rounds);
    if (trace != nullptr && !span_switches[0].empty()) {
        std::printf("kestrel, from New Test to the results window, per round: %.2f MB sent to the display\n",
                    sent_mb / rounds);
        std::printf("kestrel, per test from just before its first timed pass to its result line (%zu rounds "
                    "marked): voluntary switches min med max, KB sent to the display min med max\n",
                    span_switches[0].size());
        for (int t = 0; t < 8; ++t) {
            const Spread s = Of(span_switches[size_t(t)]);
            const Spread b = Of(span_kb[size_t(t)]);
            std::printf("  %d   %5.0f %5.0f %5.0f   %9.1f %9.1f %9.1f\n", t + 1, s.min, s.median, s.max, b.min,
                        b.median, b.max);
        }
    }
    double program_ratio[8] = {};
    for (int t = 0; t < 8; ++t) program_ratio[t] = Of(ratio[0][size_t(t)]).median;
    PrintMemoryGoal(names[0], program_ratio, load_span, rounds);
    return 0;
}

}  // namespace memory_window
