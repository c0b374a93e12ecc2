// The report lines, the bottom-text buffer and loading a benchmark file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "kestrel/engine/run/commands.h"
#include "kestrel/engine/report/report.h"
#include "kestrel/engine/run/result_store.h"
#include "kestrel/engine/run/run_state.h"
#include "kestrel/engine/run/settings.h"
#include "platform/msgbox.h"
#include "platform/ui_thread.h"
#include "platform/registry.h"
#include "tests/support/isolation.h"
#include "tests/support/recording_host.h"

namespace {

using Lines = std::vector<std::string>;

struct Captured {
    std::string text;
    static Captured* current;
};
Captured* Captured::current = nullptr;
void CaptureReader(std::string* text) { Captured::current->text = *text; }

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        kp::MarkUiThread();
        report = ReportText{};
        run.testrunning = 0;
        Captured::current = &captured;
        SetReportReader(&CaptureReader);
    }
    void TearDown() override {
        SetReportReader(nullptr);
        CloseReportFile();
    }
    kt::RecordingHost host;
    kp::BoxRecorder boxes;
    Captured captured;
};

TEST_F(ReportTest, AppendingKeepsOrderCountAndRepaints) {
    passtring("one");
    output_string("two");
    EXPECT_EQ(report.szGreeting, (Lines{"one", "two"}));
    EXPECT_EQ(report.num, 2);
    EXPECT_EQ(host.appended, 2);
    EXPECT_EQ(host.appended_while_running, 0);
    run.testrunning = 1;
    passtring("three");
    run.testrunning = 0;
    EXPECT_EQ(host.appended_while_running, 1);
}

TEST_F(ReportTest, ClearingResetsCountHeaderAndPosition) {
    passtring("a");
    passtring("b");
    report.headernum = 5;
    report.y = 300;
    ClearReportLines();
    EXPECT_TRUE(report.szGreeting.empty());
    EXPECT_EQ(report.num, 0);
    EXPECT_EQ(report.headernum, 0);
    EXPECT_EQ(report.y, 0);
    EXPECT_EQ(host.cleared, 1);
}

TEST_F(ReportTest, BottomTextGrowsInPlace) {
    output_bottomtext_buffer("Iteration 1");
    output_bottomtext_buffer("Iteration 2");
    strcat_bottomtext_buffer(": 12.5", 1);
    strcat_bottomtext_buffer("ignored", 2);
    strcat_bottomtext_buffer("ignored", -1);
    EXPECT_EQ(report.text_cpu_line, (Lines{"Iteration 1", "Iteration 2: 12.5"}));
    EXPECT_EQ(report.num_text_lines, 2);
    EXPECT_EQ(host.appended, 0);  // the bottom text repaints nothing
    ClearBottomText();
    EXPECT_EQ(report.num_text_lines, 0);
    EXPECT_TRUE(report.text_cpu_line.empty());
}

TEST_F(ReportTest, LinesFromWorkersAreQueuedInOrder) {
    passtring("before");
    std::thread t([] {
        for (int i = 0; i < 50; ++i) passtring("worker " + std::to_string(i));
    });
    t.join();
    EXPECT_EQ(report.num, 1);  // nothing touched from the worker
    kp::RunDeferredUiActions();
    ASSERT_EQ(report.num, 51);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(report.szGreeting[size_t(i + 1)], "worker " + std::to_string(i));
}

TEST_F(ReportTest, OpenLineFileLoadsLinesAndHandsTheWholeTextToTheReader) {
    const std::string text = "Kestrel version 1.21\r\nScore: 5\r\n\r\nno line feed";
    report.FileName = kt::WriteFile(kt::TempDir() + "/run.bmf", text);
    passtring("old line");
    report.isnew = 1;
    ASSERT_EQ(OpenLineFile(), 0);
    EXPECT_EQ(report.szGreeting, (Lines{"Kestrel version 1.21", "Score: 5", "", "no line feed"}));
    EXPECT_EQ(report.num, 4);
    EXPECT_EQ(report.isnew, 0);
    EXPECT_EQ(report.headernum, 0);
    EXPECT_EQ(captured.text, text);
    EXPECT_EQ(report.CurrentFile, report.FileName);
    EXPECT_EQ(host.title, report.FileName);
    ASSERT_GE(report.theFile, 0);
    EXPECT_EQ(fcntl(report.theFile, F_GETFL) & O_ACCMODE, O_RDONLY);  // shown, never written
    EXPECT_FALSE(host.commands.at(CMD_SAVE));
    EXPECT_TRUE(host.commands.at(CMD_SAVE_AS));
    EXPECT_TRUE(host.commands.at(CMD_PRINT));
    EXPECT_TRUE(host.commands.at(CMD_MAIL));
    EXPECT_TRUE(host.commands.at(CMD_CLOSE));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(ReportTest, OpenLineFileOfAnEmptyFile) {
    report.FileName = kt::WriteFile(kt::TempDir() + "/empty.bmf", "");
    captured.text = "untouched";
    ASSERT_EQ(OpenLineFile(), 0);
    EXPECT_EQ(report.num, 0);
    EXPECT_EQ(captured.text, "");
}

TEST_F(ReportTest, OpenLineFileOfAMissingFileKeepsThePreviousLines) {
    passtring("kept");
    report.FileName = kt::TempDir() + "/does-not-exist.bmf";
    EXPECT_EQ(OpenLineFile(), 1);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Could not open the file.");
    EXPECT_EQ(boxes.boxes()[0].caption, "File Exception");
    EXPECT_EQ(boxes.boxes()[0].icon, kp::Icon::Exclamation);
    EXPECT_EQ(report.szGreeting, Lines{"kept"});
    EXPECT_EQ(report.CurrentFile, "Kestrel - System Level Benchmark");
}

TEST_F(ReportTest, OpenLineFileRefusesADirectory) {
    report.FileName = kt::FreshDir("adir");
    EXPECT_EQ(OpenLineFile(), 1);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Could not open the file.");
}

TEST_F(ReportTest, OpenLineFileShowsAReadOnlyFileAndOpensForReadingOnly) {
    report.FileName = kt::WriteFile(kt::TempDir() + "/ro.bmf", "Memory Score: 3\n");
    chmod(report.FileName.c_str(), 0444);
    EXPECT_EQ(OpenLineFile(), 0);
    EXPECT_EQ(report.szGreeting, Lines{"Memory Score: 3"});
    ASSERT_GE(report.theFile, 0);
    EXPECT_EQ(fcntl(report.theFile, F_GETFL) & O_ACCMODE, O_RDONLY);
}

TEST_F(ReportTest, OpenLineFileReloadsThePreferencesAndTakesTheirMemoryLevel) {
    prefs.memory_load_value = 4;
    results.last_memory_load_value = 0;
    report.FileName = kt::WriteFile(kt::TempDir() + "/lvl.bmf", "x\n");
    // Nothing stored: the level the program has.
    ASSERT_EQ(OpenLineFile(), 0);
    EXPECT_EQ(results.last_memory_load_value, 4);
    // Stored: the stored one.
    auto key = kp::reg::Key::Create(kp::reg::Root::CurrentUser, kMainKey);
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(key->SetDword("Memory Load", 6));
    ASSERT_EQ(OpenLineFile(), 0);
    EXPECT_EQ(prefs.memory_load_value, 6);
    EXPECT_EQ(results.last_memory_load_value, 6);
    prefs = Preferences{};
}

// The restarts of the progress bar that the reader found when it began.
int restarts_at_the_reader = -1;
kt::RecordingHost* reading_host = nullptr;
void RestartsReader(std::string*) { restarts_at_the_reader = reading_host->progress_restarts; }

// A long file's load moves the progress bar as it goes: at each pause between the steps of the
// read and of the making of the lines, the bar has grown since the pause before, and during the
// read it stands where the read stands. The reader's steps then start from an empty bar.
TEST_F(ReportTest, TheProgressBarMovesWithTheReadAndTheLinesOfALongFile) {
    std::string text;
    for (int i = 0; text.size() < (size_t(20) << 20); ++i) text += "Line " + std::to_string(i) + " of a long report\r\n";
    report.FileName = kt::WriteFile(kt::TempDir() + "/long.bmf", text);
    struct Pause {
        off_t read;    // how far the read stood
        int lines;     // the lines made by then
        size_t calls;  // the progress calls by then
        double shown;  // the last fraction shown
    };
    std::vector<Pause> pauses;
    host.on_read_step = [&] {
        const off_t read = lseek(report.theFile, 0, SEEK_CUR);
        pauses.push_back({read, report.num, host.progress.size(), host.progress.empty() ? -1.0 : host.progress.back()});
    };
    reading_host = &host;
    restarts_at_the_reader = -1;
    SetReportReader(&RestartsReader);
    ASSERT_EQ(OpenLineFile(), 0);

    const auto in_the_read = [](const Pause& p) { return p.lines == 0; };
    ASSERT_GE(std::count_if(pauses.begin(), pauses.end(), in_the_read), 2) << "the read paused too seldom";
    ASSERT_GE(std::count_if(pauses.begin(), pauses.end(), [&](const Pause& p) { return !in_the_read(p); }), 2)
        << "the making of the lines paused too seldom";
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.front(), 0.0);  // the window opened before the read
    double before = 0.0;
    size_t calls_before = 1;
    for (size_t i = 0; i < pauses.size(); ++i) {
        const Pause& p = pauses[i];
        SCOPED_TRACE(testing::Message() << "pause " << i << ": " << p.read << " bytes read, " << p.lines << " lines");
        EXPECT_GT(p.calls, calls_before) << "the bar was not moved before the pause";
        EXPECT_GT(p.shown, before);
        EXPECT_LE(p.shown, 1.0);
        if (in_the_read(p)) EXPECT_DOUBLE_EQ(p.shown, 0.5 * double(p.read) / double(text.size()));
        else EXPECT_GT(p.shown, 0.5);
        before = p.shown;
        calls_before = p.calls;
    }
    EXPECT_EQ(restarts_at_the_reader, 1);
}

}  // namespace
