// A board unplugged and plugged back in under the same path, with the real program.
#include <unistd.h>

#include <memory>
#include <string>

#include "desktop.h"
#include "replay.h"
#include "sensor.h"
#include "support.h"

namespace {

const std::string kBuild = TREVANIX_BUILD_DIR;

std::string Records(int n, int from) {
    std::string s;
    for (int i = from; i < from + n; ++i)
        s += std::to_string(300 + i * 53 % 650) + "," + std::to_string(60 + i % 25) + "," +
             (i % 31 == 0 ? "1" : "0") + "\n";
    return s;
}

}  // namespace

class Replug : public ::testing::Test {
  protected:
    Xvfb x;
    std::string link = ::testing::TempDir() + "trevanix-board-" + std::to_string(getpid());
    std::unique_ptr<FakeSensor> board = std::make_unique<FakeSensor>();

    void SetUp() override {
        ASSERT_FALSE(x.display.empty());
        OpenScreen();  // for the glyphs
        unlink(link.c_str());
        ASSERT_EQ(symlink(board->path.c_str(), link.c_str()), 0);
    }
    void TearDown() override { unlink(link.c_str()); }

    void Unplug(Program& mon) {
        close(board->master);
        board->master = -1;
        ASSERT_TRUE(mon.WaitFor("Error leyendo Bytes", 5)) << mon.Output();
    }
    Points DeviceBoxText(const Frame& f) { return f.PixelsOf({25, 25, 25}, 375, 555, 578, 577); }
    // A new pseudo-terminal behind the same path.
    void Plug() {
        board = std::make_unique<FakeSensor>();
        unlink(link.c_str());
        ASSERT_EQ(symlink(board->path.c_str(), link.c_str()), 0);
    }
};

TEST_F(Replug, TheTraceGoesOnAsIfTheBoardHadNeverLeft) {
    board->Repeat("TRVXV3\n", 200);
    Program mon({kBuild + "/trevanix"}, MonitorEnv(link), kBuild);
    ASSERT_TRUE(mon.WaitFor("TRVXV3 found at com1\n", 20)) << mon.Output();
    board->Stop();
    usleep(300 * 1000);
    const std::string before = Records(250, 0), after = Records(350, 250);
    board->Send(before + "417,6");  // the board goes in the middle of a record
    GrabWhenStill();

    Unplug(mon);
    Frame f;
    for (double end = Now() + 3; Now() < end; usleep(50 * 1000)) {
        f = Grab();
        if (DeviceBoxText(f) == Glyphs("com1 lost", font, 376, 556)) break;
    }
    EXPECT_EQ(DeviceBoxText(f), Glyphs("com1 lost", font, 376, 556));

    // First a device that never sends the tag takes the path: nothing of it is drawn, and the
    // box goes on saying the sensor is lost.
    Plug();
    board->Repeat("1,2,1\n", 10);
    usleep(4500 * 1000);
    board->Stop();
    f = GrabWhenStill();
    EXPECT_EQ(DeviceBoxText(f), Glyphs("com1 lost", font, 376, 556));

    // Then the sensor: its name is back as soon as its tag has come.
    Plug();
    const double plugged = Now();
    board->Repeat("TRVXV3\n", 200);
    for (double end = Now() + 5; Now() < end; usleep(50 * 1000)) {
        f = Grab();
        if (DeviceBoxText(f) == Glyphs("com1", font, 376, 556)) break;
    }
    board->Stop();
    EXPECT_LT(Now() - plugged, 1.5);
    EXPECT_EQ(DeviceBoxText(f), Glyphs("com1", font, 376, 556));
    usleep(300 * 1000);
    const std::string out = mon.Output();
    board->Send(after);
    const Frame done = GrabWhenStill();
    EXPECT_EQ(mon.Output(), out) << "no more read errors once the board is back";
    ASSERT_TRUE(Replay(before + after));
    EXPECT_EQ(PlotDifferences(done), Points{});
    Xdo("key Escape");
    EXPECT_EQ(mon.Wait(10), 0);
}

TEST_F(Replug, EscapeWhileTheBoardIsAwayEndsWithZero) {
    board->Repeat("TRVXV3\n", 200);
    Program mon({kBuild + "/trevanix"}, MonitorEnv(link), kBuild);
    ASSERT_TRUE(mon.WaitFor("TRVXV3 found at com1\n", 20)) << mon.Output();
    board->Stop();
    Unplug(mon);
    usleep(1200 * 1000);  // past a try to open it again
    const double t0 = Now();
    Xdo("key Escape");
    EXPECT_EQ(mon.Wait(10), 0);
    EXPECT_LT(Now() - t0, 1.5);
}
