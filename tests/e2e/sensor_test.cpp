/*
 * Plays a fake board to the real monitor over a serial path, covering the search for the tag, the
 * drawing of records and quitting amid a stream. For the drawing, the same records go to the
 * program and to Replay, and the two plots must agree pixel for pixel. The tag has to stop before
 * the records are sent, or the two inputs would differ.
 */
#include "sensor.h"

#include <string>

#include "desktop.h"
#include "monitor/main.h"
#include "replay.h"
#include "support.h"

namespace {

const std::string kBinary = std::string(TREVANIX_BUILD_DIR) + "/trevanix";

// The same seed gives the same records. The unsigned product wraps by definition, and samples stay
// within 300 to 999: seed 7 first gives v >> 16 = 52332, which leaves 532 after % 700, so the
// first record is "832,60,1".
std::string Records(int n, int seed) {
    std::string s;
    unsigned v = static_cast<unsigned>(seed);
    for (int i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        const int sample = 300 + static_cast<int>(v >> 16) % 700;
        s += std::to_string(sample) + "," + std::to_string(60 + i % 30) + "," +
             std::to_string(i % 37 == 0 ? 1 : 0) + "\n";
    }
    return s;
}

}  // namespace

class Sensor : public ::testing::Test {
  protected:
    Xvfb x;
};

TEST_F(Sensor, FoundOnTheThirdNameAndDrawnAsTheLibraryDrawsIt) {
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 200);
    // Two empty names come before the path, so com1 and com2 lead nowhere and the board is com3.
    Program p({kBinary}, MonitorEnv("::" + sensor.path), TREVANIX_BUILD_DIR);
    ASSERT_TRUE(p.WaitFor("found at", 20)) << p.Output();
    sensor.Stop();
    EXPECT_EQ(p.Output(),
              "Profundidad bit=32  byte=4\nTest Port com1\nTest Port com2\nTest Port com3\n"
              "TRVXV3 found at com3\n");
    usleep(500 * 1000);

    const std::string records = Records(1000, 7);
    sensor.Send(records);
    Frame f = GrabWhenStill();
    ASSERT_TRUE(Replay(records));
    EXPECT_EQ(PlotDifferences(f), Points{});
    // Two blank plots would also be equal, so a real trace is required.
    EXPECT_GT(PixelsOf(kBlue, 0, 0, 799, 449).size(), 500u);
    Xdo("key Escape");
    EXPECT_EQ(p.Wait(10), 0);
}

TEST_F(Sensor, AStreamWithoutTheTagIsLeftWithinItsBound) {
    FakeSensor sensor;
    sensor.Repeat("512,72,0\n", 0);
    const double start = Now();
    Program p({kBinary}, MonitorEnv(sensor.path), TREVANIX_BUILD_DIR);
    // The wait is longer than the 15 s bound, so a slow search is reported by the time check
    // below.
    ASSERT_TRUE(p.WaitFor("No TRVXV3\n", 30)) << p.Output();
    EXPECT_LT(Now() - start, 15.0);
    EXPECT_EQ(p.Output().find("found at"), std::string::npos);
    Xdo("key Escape");
    EXPECT_EQ(p.Wait(10), 0);
}

TEST_F(Sensor, EscapeEndsTheProgramWhileTheSensorStreams) {
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n512,72,0\n498,72,1\n", 0);
    Program p({kBinary}, MonitorEnv(sensor.path), TREVANIX_BUILD_DIR);
    ASSERT_TRUE(p.WaitFor("found at com1", 20)) << p.Output();
    // The stream is never stopped here, so Escape has to get through while records keep coming.
    usleep(1000 * 1000);
    const double t0 = Now();
    Xdo("key Escape");
    EXPECT_EQ(p.Wait(10), 0);
    EXPECT_LT(Now() - t0, 1.5);
}
