#include <csignal>
#include <string>

#include "desktop.h"
#include "sensor.h"
#include "support.h"

namespace {

const std::string kBuild = TREVANIX_BUILD_DIR;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

}  // namespace

class Fault : public ::testing::Test {
  protected:
    Xvfb x;
};

// Random bytes, zero bytes, 10 KB lines, numbers beyond int, signs and spaces, mixed with the
// records at the full line rate: the monitor stays up and draws only its own colours.
TEST_F(Fault, GarbageAtTheFullLineRate) {
    Program sim({kBuild + "/trevanix-sim", "--garbage", "--rate", "max", "--seed", "5"}, {}, "/");
    ASSERT_TRUE(sim.WaitFor("\n", 5));
    const std::string out = sim.Output();
    Program mon({kBuild + "/trevanix"}, MonitorEnv(out.substr(0, out.find('\n'))), kBuild);
    ASSERT_TRUE(mon.WaitFor("found at com1", 30)) << mon.Output();
    for (int second = 0; second < 30; ++second) {
        sleep(1);
        ASSERT_TRUE(mon.Running()) << mon.Output();
    }
    const Frame f = Grab();
    ASSERT_EQ(f.w, 800);
    size_t blue = 0, other = 0;
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 800; ++x) {
            const Rgb c = f.At(x, y);
            blue += c == kBlue;
            if (c != kWhite && c != kBlue && c != kRed && ++other <= 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << c;
        }
    EXPECT_EQ(other, 0u);
    EXPECT_GT(blue, 100u) << "the records among the garbage are drawn";
    for (int x = 0; x < 800; ++x) {
        const Rgb c = f.At(x, 450);
        EXPECT_TRUE(c == kWhite || c == kStartUp) << "row 450, column " << x << ": " << c;
    }
    Xdo("key Escape");
    EXPECT_EQ(mon.Wait(15), 0);
    sim.Signal(SIGTERM);
}

// The board is pulled out: every poll reports one read error, the window keeps answering.
TEST_F(Fault, DeviceGoneMidRun) {
    OpenScreen();  // for the glyphs
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 200);
    Program mon({kBuild + "/trevanix"}, MonitorEnv(sensor.path), kBuild);
    ASSERT_TRUE(mon.WaitFor("found at com1", 30)) << mon.Output();
    sensor.Stop();
    sensor.Send("512,72,1\n520,72,0\n");
    usleep(500 * 1000);
    close(sensor.master);
    sensor.master = -1;

    ASSERT_TRUE(mon.WaitFor("Error leyendo Bytes 0 \n", 5)) << mon.Output();
    const size_t before = Count(mon.Output(), "Error leyendo Bytes 0 \n");
    sleep(3);
    const size_t errors = Count(mon.Output(), "Error leyendo Bytes 0 \n") - before;
    // A poll every sixth tick of at least 15 ms: at most 11 a second, and not a busy loop.
    EXPECT_GE(errors, 10u);
    EXPECT_LE(errors, 40u);

    Xdo("mousemove 300 566 click 1");
    const int w = TextWidth("noPAUSE", font);
    EXPECT_EQ(GrabWhenStill().PixelsOf({25, 25, 25}, 253, 557, 347, 575),
              Glyphs("noPAUSE", font, 300 - w / 2, 556))
        << "the panel still answers";
    Xdo("key Escape");
    EXPECT_EQ(mon.Wait(10), 0);
}
