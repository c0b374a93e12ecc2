// The progress window's geometry, label and painting, on its surface (offscreen).
#include <gtest/gtest.h>

#include <functional>

#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <vector>

#include "shared/ui/scroller.h"
#include "tests/support/qt_test_main.h"

namespace {

TEST(ScrollerLayout, GeometryOfAFixedClient) {
    // 280 x 60: m = 10, H/6 = 10.
    ScrollerGeometry g = ScrollerLayout(QRect(0, 0, 280, 60), 0.0);
    EXPECT_EQ(g.bar, QRect(QPoint(10, 10), QPoint(269, 49)));
    EXPECT_EQ(g.filled.right(), 9);  // at 0: nothing beyond the margin
    EXPECT_EQ(g.penWidth, (60 - 15) - 10);
    g = ScrollerLayout(QRect(0, 0, 280, 60), 0.5);
    EXPECT_EQ(g.filled.right(), int((280 - 10) * 0.5 + 10) - 10);
    g = ScrollerLayout(QRect(0, 0, 280, 60), 1.0);
    EXPECT_EQ(g.filled.right(), 270);
    EXPECT_EQ(ScrollerLayout(QRect(0, 0, 100, 20), 0.0).penWidth, 0);  // never negative
}

TEST(ScrollerPercent, LongTestsRoundHalfUpShortTestsDoNot) {
    EXPECT_EQ(ScrollerPercent(0.995, false), 99);
    EXPECT_EQ(ScrollerPercent(0.995, true), 100);
    EXPECT_EQ(ScrollerPercent(5.0 / 9.0, true), 56);
    EXPECT_EQ(ScrollerPercent(5.0 / 9.0, false), 55);
    EXPECT_EQ(ScrollerPercent(0.0, false), 0);
    EXPECT_EQ(ScrollerPercent(1.0, true), 100);
}

class ScrollerTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.resize(w.WindowRectFor(QRect(0, 0, 280, 60)).size());  // a client area of 280 x 60
        w.show();
    }
    void TearDown() override { Scroller::SetFrameClock({}); }
    QRgb At(int x, int y) const { return w.surface().pixel(x, y); }
    // The label box's middle, left of the text.
    QPoint LabelCorner() const { return {140 - 6, 30}; }
    Scroller w{QStringLiteral("Testing Memory"), false};
};

TEST_F(ScrollerTest, StartsGreyWithAWhiteBar) {
    EXPECT_EQ(w.windowTitle(), "Testing Memory");
    EXPECT_EQ(At(2, 2), qRgb(192, 192, 192));
    EXPECT_EQ(At(20, 15), qRgb(255, 255, 255));
}

// The bar starts again at the next-test command, with its caption, and at a restart (a loaded
// file's parse after its read), under the caption it has.
TEST_F(ScrollerTest, TheFilledPartGrowsOnlyUntilTheBarStartsAgain) {
    const struct {
        const char* what;
        std::function<void(Scroller&)> start_again;
        const char* caption;
    } rows[] = {
        {"next test", [](Scroller& s) { s.ScrollProc(10); }, "Starting Next Test ..."},
        {"restart", [](Scroller& s) { s.Restart(); }, "Testing Memory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        w.setWindowTitle(QStringLiteral("Testing Memory"));
        w.SetPercent(0.4);
        EXPECT_EQ(At(100, 15), qRgb(0, 0, 0));
        EXPECT_EQ(At(200, 15), qRgb(255, 255, 255));
        w.SetPercent(0.2);  // a paint never clears the filled part
        EXPECT_EQ(At(100, 15), qRgb(0, 0, 0));
        row.start_again(w);
        EXPECT_EQ(w.windowTitle(), row.caption);
        EXPECT_EQ(w.percent(), 0.0);
        EXPECT_EQ(At(100, 15), qRgb(255, 255, 255));
        EXPECT_EQ(At(2, 2), qRgb(192, 192, 192));
    }
}

TEST_F(ScrollerTest, LabelColoursSwitchAtFiftyThreePercent) {
    w.SetPercent(0.2);
    const QPoint c = LabelCorner();
    EXPECT_EQ(At(c.x(), c.y()), qRgb(255, 255, 255));  // white box, black text
    w.SetPercent(0.9);
    EXPECT_EQ(At(c.x(), c.y()), qRgb(0, 0, 0));  // black box, white text
    const QImage before = w.surface().copy();
    w.SetPercent(0.53);  // exactly: the label is not drawn, the box is left as it was
    const int filledTo = ScrollerLayout(QRect(0, 0, 280, 60), 0.53).filled.right();
    for (int y = 20; y < 40; ++y) {
        for (int x = filledTo + 1; x < 180; ++x) ASSERT_EQ(At(x, y), before.pixel(x, y)) << x << "," << y;
    }
}

TEST_F(ScrollerTest, TheLabelShowsOnlyTheNumberOfItsLastPaint) {
    Scroller fresh{QStringLiteral("Testing Memory"), false};
    fresh.resize(w.size());
    fresh.show();
    for (double later : {0.24, 0.88}) {
        w.SetPercent(later - 0.07);
        w.SetPercent(later);
        fresh.SetPercent(later);
        EXPECT_EQ(w.surface(), fresh.surface()) << later;
    }
}

TEST_F(ScrollerTest, ARegionOutsideTheClientAreaReachesTheCaption) {
    const QRect client = w.ClientRect();  // 280 x 60 below the caption, inside the frame line
    ASSERT_EQ(client.size(), QSize(280, 60));
    const struct {
        QRegion region;
        bool reaches;
    } cases[] = {
        {QRegion(client), false},                                                    // the whole picture
        {QRegion(client.adjusted(10, 10, -250, -10)) + client.adjusted(200, 5, -5, -5), false},  // parts
        {QRegion(client.adjusted(0, -1, 0, 0)), true},                               // a row of the caption
        {QRegion(QRect(0, client.top(), 1, 1)), true},                               // the frame line's left
        {QRegion(QRect(client.left(), client.bottom() + 1, 1, 1)), true},            // its bottom
        {QRegion(QRect(client.right() + 1, client.top(), 1, 1)), true},              // its right
        {QRegion(w.rect()), true},                                                   // the whole window
        {QRegion(), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(w.ReachesCaption(cases[i].region), cases[i].reaches) << i;
}

// What the display shows of the window keeps its caption and frame line while only the bar is
// painted, after a new title and after a resize.
TEST_F(ScrollerTest, TheCaptionAndFrameStayOnTheScreenAsTheBarMoves) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRgb caption = w.palette().color(QPalette::Active, QPalette::Highlight).rgb() & RGB_MASK;
    const QRgb line = w.palette().color(QPalette::Shadow).rgb() & RGB_MASK;
    ASSERT_NE(caption, line);
    const auto expectFramed = [&](const char* after) {
        QCoreApplication::sendPostedEvents();
        const QImage shown = w.screen()->grabWindow(w.winId()).toImage();
        ASSERT_EQ(shown.size(), w.size()) << after;
        const int right = shown.width() - 1, bottom = shown.height() - 1;
        // Right of the title's text, which is short.
        EXPECT_EQ(shown.pixel(right - 2, 1) & RGB_MASK, caption) << after;
        for (const QPoint at : {QPoint(0, bottom / 2), QPoint(right, bottom / 2), QPoint(right / 2, bottom)})
            EXPECT_EQ(shown.pixel(at) & RGB_MASK, line) << after << " at " << at.x() << "," << at.y();
    };
    expectFramed("the first show");
    w.SetPercent(0.4);
    expectFramed("a paint of the bar");
    w.setWindowTitle(QStringLiteral("T"));
    w.SetPercent(0.6);
    expectFramed("a new title");
    w.resize(w.size() + QSize(40, 10));
    w.SetPercent(0.7);
    expectFramed("a resize");
}

// The regions the window was asked to paint.
class PaintLog : public QObject {
public:
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A paint of what the window already shows would make the next one wait for the display (the
// thread leaves the processor between the memory test's passes): only what changed is painted,
// and a fraction that changes nothing is not drawn on the surface either.
TEST_F(ScrollerTest, APaintShowsOnlyWhatChanged) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.SetPercent(0.2);
    PaintLog log;
    w.installEventFilter(&log);
    const QRect client(0, 0, 280, 60);
    const int filled = ScrollerLayout(client, 0.2).filled.right();
    ASSERT_EQ(ScrollerLayout(client, 0.201).filled.right(), filled);
    const qint64 drawn = w.surface().cacheKey();
    w.SetPercent(0.201);  // neither the filled part nor the label moves
    EXPECT_TRUE(log.regions.empty());
    EXPECT_EQ(w.surface().cacheKey(), drawn) << "the surface was drawn on again";
    const ScrollerGeometry g = ScrollerLayout(client, 0.205);  // one column more, the same label
    ASSERT_EQ(g.filled.right(), filled + 1);
    w.SetPercent(0.205);
    ASSERT_EQ(log.regions.size(), 1u);
    const QPoint at = w.ClientRect().topLeft();  // the picture lies below the caption
    EXPECT_EQ(log.regions[0], QRegion(QRect(QPoint(filled + 1, g.filled.top()), g.filled.bottomRight()).translated(at)));
    w.SetPercent(0.3);  // a new label: painted with the part filled
    ASSERT_EQ(log.regions.size(), 2u);
    EXPECT_FALSE(log.regions[1].contains(at + QPoint(2, 2)));  // the grey margin stays as shown
    Scroller fresh{QStringLiteral("Testing Memory"), false};
    fresh.resize(w.size());
    fresh.show();
    fresh.SetPercent(0.3);
    EXPECT_EQ(w.surface(), fresh.surface());
    w.removeEventFilter(&log);
}

// During a run the bar can change every 50 microseconds (the memory test's passes): the window
// draws and shows a picture at most once a frame; the fraction given last within a frame is drawn
// and shown when the frame is over, or at once when asked.
TEST_F(ScrollerTest, InFramesAPictureGoesOutAtMostOnceAFrame) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    qint64 now = 0;  // the frames' clock stands still unless a row moves it
    Scroller::SetFrameClock([&] { return now; });
    const QPoint at = w.ClientRect().topLeft();
    const QRect client(0, 0, 280, 60);
    const auto filled = [&](double from, double to) {  // the columns filled between two fractions
        const QRect a = ScrollerLayout(client, from).filled, b = ScrollerLayout(client, to).filled;
        return QRegion(QRect(QPoint(a.right() + 1, b.top()), b.bottomRight()).translated(at));
    };
    const struct {
        const char* what;
        std::function<void()> show;  // what brings the waiting fraction out
    } rows[] = {
        {"its frame's end",
         [&] {
             now += 100;  // a frame is at most 100 ms
             ASSERT_TRUE(QTest::qWaitFor([&] { return !w.HasPending(); }));
         }},
        {"asked to show it", [&] { w.ShowPending(); }},
    };
    double percent = 0.1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        now += 1000;
        w.SetPercentInFrames(percent);  // a frame after the last picture: shown at once
        ASSERT_FALSE(w.HasPending());
        QCoreApplication::processEvents();
        PaintLog log;
        w.installEventFilter(&log);
        const qint64 drawn = w.surface().cacheKey();
        for (double p : {percent + 0.003, percent + 0.006, percent + 0.008}) w.SetPercentInFrames(p);  // one label
        EXPECT_TRUE(log.regions.empty());
        EXPECT_EQ(w.surface().cacheKey(), drawn) << "drawn within the frame";
        EXPECT_TRUE(w.HasPending());
        row.show();
        ASSERT_EQ(log.regions.size(), 1u);
        EXPECT_EQ(log.regions[0], filled(percent, percent + 0.008));
        Scroller fresh{QStringLiteral("Testing Memory"), false};
        fresh.resize(w.size());
        fresh.SetPercent(percent + 0.008);
        EXPECT_EQ(w.surface(), fresh.surface());
        now += 100;  // a frame later the next change goes out at once
        w.SetPercentInFrames(percent + 0.02);
        EXPECT_EQ(log.regions.size(), 2u);
        w.removeEventFilter(&log);
        percent += 0.2;
    }
}

}  // namespace

int main(int argc, char** argv) { return kt::RunQtTests(argc, argv); }
