/*
 * Runs the built monitor as a separate process and judges it from outside, by its exit status, its
 * exact output and the pixels of its window. Two tests make start-up fail; the others share a
 * fixture that gives each its own virtual display. Those wait for the last line of the port search
 * before they send keys, clicks or sensor bytes, because earlier input could arrive before the
 * loop that handles it.
 */
#include <csignal>
#include <cstdlib>
#include <string>

#include "desktop.h"
#include "monitor/main.h"
#include "replay.h"
#include "sensor.h"
#include "support.h"

namespace {

const std::string kBinary = std::string(TREVANIX_BUILD_DIR) + "/trevanix";

// Eleven names are expected, myport[0] to myport[10], because with an empty port list the search
// goes through them all without success.
std::string NoSensorTranscript() {
    std::string s = "Profundidad bit=32  byte=4\n";
    for (int i = 0; i <= 10; ++i) s += std::string("Test Port ") + myport[i] + "\n";
    return s + "PULSE no found \nNo TRVXV3\n";
}

}  // namespace

// The depth line shows that video had started, and the absence of port lines that the font is
// loaded before the search.
TEST(Program, MissingFontEndsWithStatusTwo) {
    Program p({kBinary}, {{"SDL_VIDEODRIVER", "dummy"}}, ::testing::TempDir());
    EXPECT_EQ(p.Wait(10), 2);
    EXPECT_EQ(p.Output(), "Profundidad bit=32  byte=4\nError cargando Font\n");
}

// Run where the font is, so that only the video driver can fail; the empty output shows that the
// program ends before the depth line.
TEST(Program, VideoThatCannotStartEndsWithStatusOne) {
    Program p({kBinary}, {{"SDL_VIDEODRIVER", "no-such-driver"}}, TREVANIX_BUILD_DIR);
    EXPECT_EQ(p.Wait(10), 1);
    EXPECT_EQ(p.Output(), "");
}

class Desktop : public ::testing::Test {
  protected:
    Xvfb x;
    void SetUp() override { ASSERT_FALSE(x.display.empty()); }

    // Waits for the search to end and the loop to run.
    void WaitForLoop(Program& p, const std::string& last) {
        ASSERT_TRUE(p.WaitFor(last, 20)) << p.Output();
        usleep(300 * 1000);
    }
};

// A plain start, with no audio driver chosen on a machine without sound: standard output and
// error together hold the transcript and nothing else.
TEST_F(Desktop, NoPortsTranscriptThenEscapeEndsWithZero) {
    const double start = Now();
    Program p({kBinary}, MonitorEnv(""), TREVANIX_BUILD_DIR);
    WaitForLoop(p, "No TRVXV3\n");
    EXPECT_LT(Now() - start, 5.0) << "no port means no waiting";
    EXPECT_EQ(p.Output(), NoSensorTranscript());
    Frame f = Grab();
    EXPECT_EQ(f.At(5, 470), kStartUp);
    EXPECT_EQ(f.At(400, 200), kWhite);

    const double t0 = Now();
    Xdo("key Escape");
    EXPECT_EQ(p.Wait(10), 0);
    EXPECT_LT(Now() - t0, 1.5) << "Escape, then the half-second wait of shutdown";
}

TEST_F(Desktop, CloseButtonEndsWithZero) {
    Program p({kBinary}, MonitorEnv(""), TREVANIX_BUILD_DIR);
    WaitForLoop(p, "No TRVXV3\n");
    ASSERT_TRUE(CloseWindows());
    EXPECT_EQ(p.Wait(10), 0);
}

TEST_F(Desktop, ExitButtonEndsWithZeroButNotFromItsCorner) {
    Program p({kBinary}, MonitorEnv(""), TREVANIX_BUILD_DIR);
    WaitForLoop(p, "No TRVXV3\n");
    // This point is one pixel up and left of the one that must work. The pause gives a wrong quit
    // time to happen before Running is checked.
    Xdo("mousemove 672 554 click 1");
    usleep(500 * 1000);
    EXPECT_TRUE(p.Running());
    Xdo("mousemove 673 555 click 1");
    EXPECT_EQ(p.Wait(10), 0);
}

TEST_F(Desktop, EveryButtonAndTheWheelStepTheOffset) {
    OpenScreen();  // for the glyphs, drawn by the same font engine
    Program p({kBinary}, MonitorEnv(""), TREVANIX_BUILD_DIR);
    WaitForLoop(p, "No TRVXV3\n");
    // The steps add up from the starting 100: 110, 120, 110, 100, no change at y 504, then 110.
    // The pointer's height decides the direction, not the button: wheel-up at y 510 lowers the
    // value.
    struct Step {
        const char* xdo;
        const char* shown;
    } steps[] = {
        {"mousemove 20 498 click 1", "110"}, {"mousemove 20 498 click 3", "120"},
        {"mousemove 20 510 click 4", "110"}, {"mousemove 20 510 click 5", "100"},
        {"mousemove 20 504 click 1", "100"}, {"mousemove 20 498 click 2", "110"},
    };
    for (const Step& s : steps) {
        Xdo(s.xdo);
        const Frame f = GrabWhenStill();
        EXPECT_EQ(f.PixelsOf({25, 25, 25}, 29, 493, 89, 515), Glyphs(s.shown, font, 30, 494))
            << s.xdo;
    }
    Xdo("key Escape");
    EXPECT_EQ(p.Wait(10), 0);
}

TEST_F(Desktop, HeldArrowKeysPrintTheirLinesForEveryEvent) {
    Program p({kBinary}, MonitorEnv(""), TREVANIX_BUILD_DIR);
    WaitForLoop(p, "No TRVXV3\n");
    Xdo("mousemove 400 300");
    usleep(200 * 1000);
    Xdo("keydown Up keydown Right");
    usleep(200 * 1000);
    // Moving the pointer makes one more event while both keys are still down.
    Xdo("mousemove 410 310");
    EXPECT_TRUE(p.WaitFor("ARRIBA Keys Pressed.\nDERECHA Keys Pressed.\nDOS teclas Pressed.\n", 5))
        << p.Output();
    Xdo("keyup Up keyup Right key Escape");
    EXPECT_EQ(p.Wait(10), 0);
}

TEST_F(Desktop, F2AfterF1GivesAWhitePlotAndThePanel) {
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 200);
    Program p({kBinary}, MonitorEnv(sensor.path), TREVANIX_BUILD_DIR);
    WaitForLoop(p, "TRVXV3 found at com1\n");
    sensor.Stop();
    std::string records;
    // % and * rank equally and go left to right, so samples climb from 300 to 692 in steps of 8,
    // and record 50 starts at 300 again.
    for (int i = 0; i < 150; ++i) records += std::to_string(300 + i % 50 * 8) + ",70,0\n";
    sensor.Send(records);
    // Without a trace drawn first, the white plot checked below would prove nothing.
    EXPECT_GT(GrabWhenStill().PixelsOf(kBlue, 0, 0, 799, 449).size(), 100u);

    Xdo("key F1");
    usleep(500 * 1000);
    Xdo("key F2");
    const Frame f = GrabWhenStill();
    EXPECT_EQ(f.PixelsOf(kWhite, 0, 0, 799, 449).size(), 800u * 450);
    EXPECT_EQ(f.At(673, 555), (Rgb{100, 100, 100})) << "the exit button is drawn again";
    Xdo("key Escape");
    EXPECT_EQ(p.Wait(10), 0);
}
