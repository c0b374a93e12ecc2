// A program that starts as kestrel starts (the settings for its own windows, the user-interface
// thread below normal priority) and then starts one child through each of kestrel's ways of
// starting one: the viewer (File, Launch Glance), the desktop's mail composer (the mail gateway),
// the video test program and the analyser. The children are the stand-ins in the folder named on
// the command line (the suite's program folder here, and first on PATH).
// It notes its own nice value at the start and its user-interface thread's after lowering it, in
// <folder>/child_starts.seen. Exit code 0 when each way started its child; else the number of
// the first that did not.
#include <QApplication>
#include <fstream>
#include <memory>
#include <string>

#include "kestrel/engine/report/benchmark_reader.h"
#include "kestrel/engine/run/commands.h"
#include "kestrel/engine/run/video_part.h"
#include "kestrel/shell/kestrel_start.h"
#include "kestrel/shell/main_window.h"
#include "platform/processors.h"
#include "platform/workers.h"
#include "shared/analyser_client.h"
#include "shared/mail/transport.h"

int main(int argc, char** argv) {
    if (argc != 2) return 100;
    const std::string folder = argv[1];
    const int start_nice = kp::CurrentThreadNice();
    // As kestrel's start does.
    kp::StartThreadSpawner();
    const std::unique_ptr<QApplication> app = StartAsKestrel(argv);
    InstallBenchmarkReader();
    kp::SetCurrentThreadPriority(-1);
    std::ofstream(folder + "/child_starts.seen") << start_nice << " " << kp::CurrentThreadNice() << "\n";

    perflink.program_directory = folder;
    videolink.program_directory = folder;
    MainWindow window;

    // The viewer: it runs on alone (its stand-in notes its start).
    window.Command(CMD_LAUNCH_GLANCE);
    // The mail composer, waited for.
    mail::Message message;
    message.to = "someone@example.invalid";
    message.subject = "Results";
    message.body = "text\r\n";
    if (mail::DoMapiMail(message, mail::MailHost{}) != 0) return 2;
    // The video test program, to its end.
    if (StartProcess() != 1) return 3;
    // The analyser, started and stopped.
    StartPerfProcess();
    if (!PerfLinkOpen()) return 4;
    DoDiskEndCheck();
    return 0;
}
