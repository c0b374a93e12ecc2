// On an X display the programs' windows send their pictures through the display connection:
// with pictures in memory shared with the server, Qt waits for the server before it paints over
// a place again, which puts the memory test's thread to sleep between its timed passes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <string>

#include "shared/ui/program_start.h"

namespace {

// Whether the process maps memory it shares with another process as the display server's
// pictures are shared: a memory file or a System V segment, writable and shared.
bool MapsSharedPictureMemory() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(" rw-s ") == std::string::npos) continue;
        if (line.find("/memfd:") != std::string::npos || line.find("/SYSV") != std::string::npos) return true;
    }
    return false;
}

// A child that shows a window and paints it twice over the same place, then exits with 1 when
// it maps shared picture memory, 0 when not, 2 when no window could be shown.
int ShowAndPaint(bool through_the_connection) {
    ChooseX11WhenDisplayed();
    if (through_the_connection) SendPicturesThroughTheConnection();
    int argc = 1;
    char name[] = "pictures";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget window;
    window.resize(200, 100);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 2;
    for (int i = 0; i < 2; ++i) {
        window.repaint(0, 0, 50, 50);
        QCoreApplication::processEvents();
    }
    return MapsSharedPictureMemory() ? 1 : 0;
}

int ExitOfChild(bool through_the_connection) {
    const pid_t pid = fork();
    if (pid == 0) _exit(ShowAndPaint(through_the_connection));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Pictures, GoThroughTheDisplayConnectionNotSharedMemory) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    unsetenv("QT_XCB_NO_MITSHM");
    unsetenv("QT_QPA_PLATFORM");
    const int shared = ExitOfChild(false);
    ASSERT_NE(shared, 2) << "no window could be shown";
    if (shared == 0) GTEST_SKIP() << "this display takes no shared pictures at all";
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(ExitOfChild(true), 0);
}

}  // namespace
