#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "desktop.h"

// The README's run command after set-up: the simulator, then the monitor on it.
TEST(Demo, MonitorFindsTheSimulatorAndTheTraceRuns) {
    Xvfb x;
    Program demo({std::string(TREVANIX_SOURCE_DIR) + "/scripts/demo.sh"},
                 {{"TREVANIX_BUILD", TREVANIX_BUILD_DIR}}, "/");
    ASSERT_TRUE(demo.WaitFor("TRVXV3 found at com1\n", 20)) << demo.Output();
    const std::string out = demo.Output();
    const size_t at = out.find("Simulated sensor on ") + 20;
    const std::string device = out.substr(at, out.find('\n', at) - at);

    bool red = false, greenAfterRed = false;
    size_t blue = 0;
    for (double end = Now() + 15; Now() < end && !(greenAfterRed && blue > 200);) {
        const Frame f = Grab();
        blue = f.PixelsOf(kBlue, 0, 0, 799, 449).size();
        const Rgb beat = f.At(556, 510);
        red = red || beat == kRed;
        greenAfterRed = greenAfterRed || (red && beat == kGreen);
        usleep(30 * 1000);
    }
    EXPECT_GT(blue, 200u) << "the plot gains the blue trace";
    EXPECT_TRUE(red);
    EXPECT_TRUE(greenAfterRed) << "the beat indicator goes red and back to green";

    ASSERT_TRUE(CloseWindows());
    EXPECT_EQ(demo.Wait(15), 0);
    struct stat st;
    EXPECT_NE(stat(device.c_str(), &st), 0) << "the simulator has stopped and its device gone";
}

TEST(Demo, WithoutADisplayItSaysSoAndEnds) {
    Program demo({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                  std::string(TREVANIX_SOURCE_DIR) + "/scripts/demo.sh"},
                 {{"TREVANIX_BUILD", TREVANIX_BUILD_DIR}}, "/");
    EXPECT_EQ(demo.Wait(10), 1);
    EXPECT_EQ(demo.Output(),
              "demo: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
              "set)\n");
}
