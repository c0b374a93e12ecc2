// The programs kestrel starts (the viewer, the desktop's mail composer, the video test program
// and the analyser) begin as kestrel itself was started: with the environment it was started
// with, not with the settings it made for its own windows, and at the priority it was started
// at, not at the lowered one of its user-interface thread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "tests/support/isolation.h"

namespace fs = std::filesystem;

namespace {

// The children's stand-ins, by the name kestrel starts them under.
const char* const kChildren[] = {"glance", "xdg-email", "lumen", "loadmeter"};

// What a child noted at its start: its nice value and its QT_XCB_NO_MITSHM ("-" when unset).
struct Seen {
    int nice = 100;
    std::string no_mitshm;
};

// Stand-ins that note what they were started with in <folder>/<name>.seen (written whole, then
// renamed), then do what the suite's tests expect of them: the video test program and the
// analyser go on as the suite's stand-ins of them.
void MakeStandIns(const std::string& folder) {
    const std::string fakes = kp::ProgramDirectory() + "/fakes";
    for (const char* name : kChildren) {
        const std::string seen = folder + "/" + name + ".seen";
        // The fields after the name in the process's stat line: the state is the first, the nice
        // value the 17th.
        std::string script = "#!/bin/sh\n"
                             "nice=$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f17)\n"
                             "printf '%s %s\\n' \"$nice\" \"${QT_XCB_NO_MITSHM--}\" > '" + seen + ".part'\n"
                             "mv '" + seen + ".part' '" + seen + "'\n";
        if (std::string(name) == "lumen" || std::string(name) == "loadmeter") {
            script += "exec '" + fakes + "/" + name + "' \"$@\"\n";
        }
        kt::WriteFile(folder + "/" + name, script);
        chmod((folder + "/" + name).c_str(), 0755);
    }
}

// Starts the program that starts as kestrel and starts the children, and waits for it and, when
// it started them all, for every child's note; what each child noted, by name. A program that
// failed is not waited on further: the notes there are are read as they stand.
std::map<std::string, Seen> StartTheChildren(const std::string& folder) {
    auto program = kp::ChildProcess::Spawn(CHILD_STARTS_PATH, {"child_starts", folder});
    EXPECT_TRUE(program.has_value());
    if (!program) return {};
    EXPECT_TRUE(program->WaitFor(120000)) << "the program did not end";
    const bool started_all = program->exit_code() == 0;
    EXPECT_EQ(program->exit_code(), 0) << "the program failed (1: no display; 2-4: the first way that started no child)";
    std::map<std::string, Seen> seen;
    for (const char* name : kChildren) {
        const std::string file = folder + "/" + name + ".seen";
        // The viewer runs on alone: its note may come after the program's end.
        for (int i = 0; started_all && i < 6000 && !fs::exists(file); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::istringstream in(kt::ReadFile(file));
        Seen s;
        if (in >> s.nice >> s.no_mitshm) seen[name] = s;
    }
    return seen;
}

class ChildStart : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KESTREL_TEST_MSGBOX_LOG", (kt::TempDir() + "/boxes.log").c_str(), 1);
        setenv("FAKE_LUMEN_MODE", "answer", 1);
        setenv("FAKE_LOADMETER_MODE", "answer", 1);
        path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    }
    void TearDown() override {
        setenv("PATH", path_.c_str(), 1);
        unsetenv("QT_XCB_NO_MITSHM");
        EXPECT_EQ(kt::ReadFile(kt::TempDir() + "/boxes.log"), "");
    }
    // A folder of stand-ins, first on PATH.
    std::string Folder(const std::string& stem) {
        const std::string folder = kt::FreshDir(stem);
        MakeStandIns(folder);
        setenv("PATH", (folder + ":" + path_).c_str(), 1);
        return folder;
    }
    std::string path_;
};

// kestrel sends its windows' pictures through the display connection (QT_XCB_NO_MITSHM=1): the
// children it starts draw as they would when started by the user, unless the user had set the
// variable before starting kestrel; then they keep the user's value.
TEST_F(ChildStart, EachChildGetsTheEnvironmentTheProgramWasStartedWith) {
    const struct {
        const char* users;     // the user's value before the start (nullptr: not set)
        const char* expected;  // what each child sees ("-": not set)
    } rows[] = {{nullptr, "-"}, {"1", "1"}, {"0", "0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.users != nullptr ? row.users : "not set");
        const std::string folder = Folder("children");
        if (row.users != nullptr) setenv("QT_XCB_NO_MITSHM", row.users, 1);
        else unsetenv("QT_XCB_NO_MITSHM");
        const std::map<std::string, Seen> seen = StartTheChildren(folder);
        for (const char* name : kChildren) {
            SCOPED_TRACE(name);
            ASSERT_EQ(seen.count(name), 1u) << "not started";
            EXPECT_EQ(seen.at(name).no_mitshm, row.expected);
        }
    }
}

// kestrel's user-interface thread runs below normal priority; a child takes the nice value of
// the thread that starts it. Each child begins at the nice value the program was started with
// (lowering a thread's priority is always allowed, raising it back may not be: the children's
// value is the program's start value whatever the rights the test runs with).
TEST_F(ChildStart, EachChildBeginsAtThePriorityTheProgramWasStartedWith) {
    const std::string folder = Folder("children");
    const std::map<std::string, Seen> seen = StartTheChildren(folder);
    std::istringstream program(kt::ReadFile(folder + "/child_starts.seen"));
    int start = 100;
    int lowered = 100;
    ASSERT_TRUE(program >> start >> lowered);
    if (lowered == start) GTEST_SKIP() << "started at nice " << start << ", too low to be lowered";
    for (const char* name : kChildren) {
        SCOPED_TRACE(name);
        ASSERT_EQ(seen.count(name), 1u) << "not started";
        EXPECT_EQ(seen.at(name).nice, start);
    }
}

}  // namespace
