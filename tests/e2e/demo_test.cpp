#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop.h"

// The pid of parent's child running name, or -1. A pty's name is no witness that its program
// has ended: the tests beside this one open pseudo-terminals, and the kernel hands the freed
// number to the next.
static pid_t ChildNamed(pid_t parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (line.substr(open + 1, close - open - 1) != name.substr(0, 15)) continue;
        if (std::stoi(line.substr(close + 4)) == parent) return std::stoi(line);
    }
    return -1;
}

// The README's run command after set-up: the simulator, then the monitor on it.
TEST(Demo, MonitorFindsTheSimulatorAndTheTraceRuns) {
    Xvfb x;
    Program demo({std::string(TREVANIX_SOURCE_DIR) + "/scripts/demo.sh"},
                 {{"TREVANIX_BUILD", TREVANIX_BUILD_DIR}}, "/");
    ASSERT_TRUE(demo.WaitFor("TRVXV3 found at com1\n", 20)) << demo.Output();
    const std::string out = demo.Output();
    const size_t at = out.find("Simulated sensor on ") + 20;
    const std::string device = out.substr(at, out.find('\n', at) - at);
    EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << out;
    const pid_t sim = ChildNamed(demo.pid(), "trevanix-sim");
    ASSERT_GT(sim, 0) << "the demo runs the simulator";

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
    EXPECT_TRUE(kill(sim, 0) != 0 && errno == ESRCH) << "the simulator has stopped";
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
