#include "bench/memory_window.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/engine_loop_pass.h"
#include "kestrel/engine/memory/memory_loops.h"
#include "kestrel/engine/report/benchmark_reader.h"
#include "kestrel/engine/report/report.h"
#include "kestrel/engine/run/commands.h"
#include "kestrel/engine/run/run_state.h"
#include "kestrel/engine/run/settings.h"
#include "platform/processors.h"
#include "platform/ui_thread.h"
#include "platform/workers.h"
#include "shared/analyser_client.h"
#include "shared/ui/program_start.h"
#include "shared/ui/scroller.h"

namespace memory_window {

PrivateFolders::PrivateFolders() {
    char dir[] = "/tmp/bench_memory_window.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (mkdir(path.c_str(), 0700) != 0) {
            std::perror("mkdir");
            std::exit(1);
        }
        setenv(name, path.c_str(), 1);
    }
    root = dir;
}

PrivateFolders::~PrivateFolders() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void HandleEvents(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int g_xserver_pid = 0;
Snapshot g_marks[9];

Snapshot Take() {
    Snapshot s;
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    s.involuntary = use.ru_nivcsw;
    s.voluntary = use.ru_nvcsw;
    std::ifstream sched("/proc/thread-self/sched");
    for (std::string line; std::getline(sched, line);) {
        if (line.rfind("se.nr_migrations", 0) == 0) s.migrations = std::atol(line.c_str() + line.find(':') + 1);
    }
    if (g_xserver_pid > 0) {
        // Nanoseconds on a processor, summed over the server's threads (its clock ticks, 10 ms
        // each, would round a test's share to nothing).
        std::error_code ignored;
        for (const auto& task : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(g_xserver_pid) + "/task", ignored)) {
            std::ifstream in(task.path() / "schedstat");
            long long ns = 0;
            if (in >> ns) s.xserver_ns += ns;
        }
    }
    return s;
}

int FindXServer() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) return 0;
    std::string name = display;
    name = name.substr(0, name.find('.'));
    if (name.empty() || name[0] != ':') return 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        for (size_t from = 0; from < all.size();) {
            const size_t end = all.find('\0', from);
            args.push_back(all.substr(from, end - from));
            if (end == std::string::npos) break;
            from = end + 1;
        }
        if (args.empty()) continue;
        const std::string program = std::filesystem::path(args[0]).filename().string();
        if (program != "Xvfb" && program != "Xorg" && program != "X" && program != "Xwayland") continue;
        if (std::find(args.begin() + 1, args.end(), name) != args.end()) return std::atoi(pid.c_str());
    }
    return 0;
}

namespace {
std::vector<MemoryBuffer> g_held;  // the test's buffers, for touch and replay
int g_held_test = 0;
}  // namespace

void NoteHeld(int test, const std::vector<MemoryBuffer>& held) {
    g_held = held;
    g_held_test = test;
}

// One untimed run of the test's own loop over its buffers.
static void ReplayPass() { bench::EngineLoopPass(g_held_test, g_held); }

static int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

StirringHost::StirringHost(bool nap, int warm_us, bool touch, bool sleep, bool replay)
    : nap_(nap), sleep_(sleep), warm_ns_(int64_t(warm_us) * 1000), touch_(touch), replay_(replay),
      other_(1 << 20, 1) {}

void StirringHost::PumpPending() {
    if (nap_) {
        if (sleep_) usleep(100);
        if (warm_ns_ > 0) {
            const int64_t until = NowNs() + warm_ns_;
            while (NowNs() < until) {
            }
        }
        if (touch_) {
            unsigned char sum = 0;
            for (const MemoryBuffer& b : g_held) {
                const volatile unsigned char* p = static_cast<const unsigned char*>(b.data);
                for (int64_t i = 0; i < b.bytes; i += 64) sum = static_cast<unsigned char>(sum + p[i]);
            }
            asm volatile("" : : "r"(sum));
        }
        if (replay_) ReplayPass();
        return;
    }
    for (size_t i = 0; i < other_.size(); i += 64) other_[i] = char(other_[i] + 1);
    asm volatile("" : : "r"(other_.data()) : "memory");
}

Threads TakeThreads() {
    Threads all = TakeThreadWakes();
    for (auto& [tid, thread] : all) {
        std::string& name = thread.first;
        if (tid == int(getpid())) name = "user-interface thread (the test's)";
        else if (name == program_invocation_short_name || std::string(program_invocation_short_name).rfind(name, 0) == 0)
            name = "thread spawner and workers";
    }
    return all;
}
Threads g_threads[9];

void Wakes::Add(const Threads (&marks)[9]) {
    for (int t = 0; t < 8; ++t) {
        for (const auto& [tid, thread] : marks[t + 1]) {
            const auto before = marks[t].find(tid);
            const long from = before != marks[t].end() ? before->second.second : 0;  // born meanwhile
            per_test[thread.first][size_t(t)] += thread.second - from;
            std::vector<int>& known = ids[thread.first];
            if (std::find(known.begin(), known.end(), tid) == known.end()) known.push_back(tid);
        }
    }
}

void Wakes::Print(const char* side, int rounds, int tests) const {
    std::printf("%s: voluntary switches (wakes) per test and round, by thread name (threads of that name)\n", side);
    for (const auto& [name, counts] : per_test) {
        std::printf("  %-36s %3zu ", name.c_str(), ids.at(name).size());
        long sum = 0;
        for (int t = 0; t < tests; ++t) {
            std::printf(" %7.1f", double(counts[size_t(t)]) / rounds);
            sum += counts[size_t(t)];
        }
        std::printf("   all %8.1f\n", double(sum) / rounds);
    }
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        const QWidget* top = static_cast<QWidget*>(watched)->window();
        if (top == main) {
            paints[std::string("main window: ") + watched->metaObject()->className()]++;
        } else {
            paints[dynamic_cast<const Scroller*>(top) != nullptr ? "progress window"
                   : !top->isVisible() ? "hidden (the report pane's scroll bars drawn in bands)"
                                       : top->metaObject()->className()]++;
        }
    }
    return false;
}

ThreadOutput ReadOwnThread() {
    ThreadOutput out;
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    out.voluntary = use.ru_nvcsw;
    std::ifstream io("/proc/thread-self/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("wchar:", 0) == 0) out.written = std::atoll(line.c_str() + 6);
    }
    return out;
}

ThreadOutput g_span_from[8], g_span_to[8];
int g_span_test = 0;
int g_span_pumps = 0;

void MarkFirstPass(int test, const std::vector<MemoryBuffer>&) {
    g_marks[test - 1] = Take();
    g_threads[test - 1] = TakeThreads();
    g_span_test = test;
    g_span_pumps = 0;
    g_span_from[test - 1] = ReadOwnThread();
}

void SpanHost::PumpPending() {
    inner_.PumpPending();
    const int length = prefs.valuelongtest != 0 ? 200 : 100;  // the passes of a test
    if (g_span_test >= 1 && g_span_test <= 8 && ++g_span_pumps == length) {
        g_span_to[g_span_test - 1] = ReadOwnThread();
    }
}

WindowProgram::WindowProgram(char** argv)
    : app((ChooseX11WhenDisplayed(), SendPicturesThroughTheConnection(), qt_argc), argv) {}

bool WindowProgram::Start(int level) {
    setlocale(LC_NUMERIC, "C");
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "bench_memory_window needs an X display (platform %s)\n",
                     qPrintable(QGuiApplication::platformName()));
        return false;
    }
    kp::MarkUiThread();
    app.setQuitOnLastWindowClosed(false);
    InstallBenchmarkReader();
    kp::SetCurrentThreadPriority(-1);  // as the program's user-interface thread
    perflink.program_directory = KESTREL_BIN_DIR;  // the counter library beside the program
    w = std::make_unique<MainWindow>();
    w->Init("");
    while (!w->StartupDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!QTest::qWaitForWindowExposed(w.get())) {
        std::fprintf(stderr, "the main window was never shown\n");
        return false;
    }
    paints.main = w.get();
    app.installEventFilter(&paints);
    prefs.memory_load_value = level;
    w->Action(CMD_MEMORY_TEST)->trigger();  // the memory part alone
    return true;
}

bool WindowProgram::NewTest(double rates[8]) {
    report.isnew = 0;  // the last run counts as saved: no question before the next
    w->Action(CMD_NEW_TEST)->trigger();  // the whole run happens inside
    const bool ok = run.test_interrupted == 0 && Rates(0, rates);
    g_marks[8] = Take();  // the end of the memory part, near enough
    g_threads[8] = TakeThreads();
    return ok;
}

bool HeadlessMemTest(double rates[8], EngineHost* host) {
    const int first = report.num;
    EngineHost* const before = &Host();
    SetEngineHost(host);
    run.testend = 0;
    const bool ok = DoMemTest() == 0 && Rates(first, rates);
    g_marks[8] = Take();
    g_threads[8] = TakeThreads();
    SetEngineHost(before);
    return ok;
}

void ReadSched(pid_t pid, pid_t tid, long* involuntary, long* voluntary, long* migrations) {
    std::ifstream sched("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/sched");
    for (std::string line; std::getline(sched, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const long v = std::atol(line.c_str() + colon + 1);
        if (line.rfind("se.nr_migrations", 0) == 0) *migrations = v;
        if (line.rfind("nr_voluntary_switches", 0) == 0) *voluntary = v;
        if (line.rfind("nr_involuntary_switches", 0) == 0) *involuntary = v;
    }
}

}  // namespace memory_window
