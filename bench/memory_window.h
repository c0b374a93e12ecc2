// What the memory window bench's tools share (bench_memory_window.cpp lists the tools): private
// folders for the settings, the report's eight rates, the looks at threads and at the X server,
// the program's set-up around its main window, DoMemTest headless and the hosts of the headless
// sides.
#pragma once

#include <sys/types.h>

#include <QApplication>
#include <QObject>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/report_rates.h"
#include "bench/thread_wakes.h"
#include "kestrel/engine/memory/memory_part.h"
#include "kestrel/engine/run/host.h"
#include "kestrel/shell/main_window.h"

namespace memory_window {

// The tools, each in a file of its own; main() in bench_memory_window.cpp chooses one.
int Pairing(char** argv, int rounds, int level, int xserver_pid, const std::string& extra);  // memory_window_pairing.cpp
int Fresh(const char* self, int rounds, int level, const std::string& extra);  // memory_window_fresh.cpp
int OneRun(char** argv, const std::string& side, int level);                  // memory_window_fresh.cpp
int User(char** argv, int rounds, int level);                                 // memory_window_user.cpp
int Processor(char** argv, int rounds, int level);                            // memory_window_processor.cpp
int Disk(char** argv, int rounds);                                            // memory_window_disk.cpp

// Private folders for the settings, the sockets and the temporary files, removed at the end.
struct PrivateFolders {
    std::string root;
    PrivateFolders();
    ~PrivateFolders();
};

// Handles the application's events for ms milliseconds.
void HandleEvents(int ms);


// Per test, what happened from its first timed pass to the next test's: the user-interface
// thread's context switches and migrations, the X server's processor time (the server of the
// display found by its command line, or the process id given).
struct Snapshot {
    long involuntary = 0;
    long voluntary = 0;
    long migrations = 0;
    long long xserver_ns = 0;
};
extern int g_xserver_pid;
extern Snapshot g_marks[9];
Snapshot Take();

// The X server of this display: the process whose command line is an X server's with the
// display's name as an argument; 0 when none is found.
int FindXServer();

// The test's buffers as the first-pass observer saw them, for the headless sides that touch or
// replay them after each sleep.
void NoteHeld(int test, const std::vector<MemoryBuffer>& held);

// The quiet host, but each pump writes 1 MB of memory of its own (stirred) or sleeps 100 us
// (napping); a napping host may then warm the processor up again before the next pass: a spin
// of warm_us on the monotonic clock (warm), a read of every cache line of the test's buffers
// (touch), or the test's own loop once more over them, untimed (replay).
class StirringHost : public EngineHost {
public:
    explicit StirringHost(bool nap, int warm_us = 0, bool touch = false, bool sleep = true, bool replay = false);
    void PumpPending() override;

private:
    bool nap_;
    bool sleep_;
    int64_t warm_ns_;
    bool touch_;
    bool replay_;
    std::vector<char> other_;
};

// Every thread's wakes so far; the user-interface thread, which runs the memory test, and the
// spawner with its workers are named so.
using Threads = ThreadWakes;
Threads TakeThreads();
extern Threads g_threads[9];

// Wakes per thread name and test, summed over rounds, and how many threads carried the name.
struct Wakes {
    std::map<std::string, std::array<long, 8>> per_test;
    std::map<std::string, std::vector<int>> ids;
    void Add(const Threads (&marks)[9]);
    void Print(const char* side, int rounds, int tests) const;
};

// Paint events per window (the main window and what lies in it, the progress window, others).
struct PaintCounter : QObject {
    std::map<std::string, long> paints;
    QWidget* main = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The user-interface thread's voluntary switches and the bytes it has written so far (its
// wchar: on the window sides, what xcb sends to the display).
struct ThreadOutput {
    long voluntary = 0;
    long long written = 0;
};
ThreadOutput ReadOwnThread();

// Per test, from just before its first timed pass to the end of the pump after its last: the
// user-interface thread's output at both ends (SpanHost takes the second).
extern ThreadOutput g_span_from[8], g_span_to[8];
extern int g_span_test;   // the test under way, 1 to 8
extern int g_span_pumps;  // the pumps of that test so far

// The first-pass observer that takes g_marks and g_threads of each test, then g_span_from.
void MarkFirstPass(int test, const std::vector<MemoryBuffer>& held);

// A host that hands every call to another and, after the pump that follows a test's last pass,
// takes g_span_to.
class SpanHost : public EngineHost {
public:
    explicit SpanHost(EngineHost& inner) : inner_(inner) {}
    void ReportAppended(bool testRunning) override { inner_.ReportAppended(testRunning); }
    void ReportCleared() override { inner_.ReportCleared(); }
    void SetReportTitle(const std::string& title) override { inner_.SetReportTitle(title); }
    void EnableCommand(int id, bool enabled) override { inner_.EnableCommand(id, enabled); }
    void SetProgress(double fraction) override { inner_.SetProgress(fraction); }
    void SetProgressCaption(const std::string& caption) override { inner_.SetProgressCaption(caption); }
    void OpenProgress(const std::string& caption) override { inner_.OpenProgress(caption); }
    void CloseProgress() override { inner_.CloseProgress(); }
    void ShowProgressDrawn() override { inner_.ShowProgressDrawn(); }
    void ProgressNextTest() override { inner_.ProgressNextTest(); }
    void PumpPending() override;
    void RepaintDuringRead() override { inner_.RepaintDuringRead(); }
    ScreenFacts Screen() override { return inner_.Screen(); }
    void SetStatusText(const std::string& text) override { inner_.SetStatusText(text); }
    MainWindowFacts MainWindow() override { return inner_.MainWindow(); }
    void Sleep(int ms) override { inner_.Sleep(ms); }
    void PostCommand(int id) override { inner_.PostCommand(id); }
    void RunGlance() override { inner_.RunGlance(); }
    void Beep() override { inner_.Beep(); }
    void SetDriveMenuItem(int command, const std::string& text, bool checked) override {
        inner_.SetDriveMenuItem(command, text, checked);
    }

private:
    EngineHost& inner_;
};

// The program's set-up around its main window: the thread spawner, the application on X, the
// benchmark reader, the user-interface thread below normal priority, the counter library beside
// the program, and the memory part alone chosen.
struct WindowProgram {
    int qt_argc = 1;
    QApplication app;
    std::unique_ptr<MainWindow> w;
    PaintCounter paints;
    explicit WindowProgram(char** argv);
    bool Start(int level);
    // One memory-only New Tests run: its eight rates, false when it gave none.
    bool NewTest(double rates[8]);
};

// DoMemTest with the given host (nullptr: the quiet host): its eight rates, false when it gave
// none.
bool HeadlessMemTest(double rates[8], EngineHost* host);

// A thread's switches and migrations so far.
void ReadSched(pid_t pid, pid_t tid, long* involuntary, long* voluntary, long* migrations);

}  // namespace memory_window
