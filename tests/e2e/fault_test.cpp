#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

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

// What the system does to a running monitor that records: limits, a standard output nobody
// reads, a closed terminal, an X server that goes away. The recording ends on a whole line
// and holds every record that arrived before.
namespace {

std::string TempFile(const std::string& name) {
    return ::testing::TempDir() + "trevanix-" + std::to_string(getpid()) + "-" + name;
}

// n records as the sensor sends them, "i,72,0".
std::string Records(int from, int n) {
    std::string s;
    for (int i = from; i < from + n; ++i) s += std::to_string(i % 1000) + ",72,0\n";
    return s;
}

// The records of a recording, without their times; the file must end on a whole line.
std::vector<std::string> RecordedValues(const std::string& path) {
    const std::string text = FileText(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << path << " ends in a cut line";
    std::vector<std::string> values;
    size_t at = text.find('\n');
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end - at - 1);
        double seconds;
        std::string v;
        EXPECT_TRUE(StampedRecord(line, seconds, v)) << line;
        values.push_back(v);
        at = end;
    }
    return values;
}

// Waits until the recording holds n records; false after seconds.
bool WaitForRecords(const std::string& path, size_t n, double seconds) {
    for (const double end = Now() + seconds; Now() < end; usleep(100 * 1000))
        if (Lines(FileText(path)).size() >= n + 1) return true;
    return false;
}

}  // namespace

class Ending : public ::testing::Test {
  protected:
    std::string file = TempFile("ending.csv");
    void SetUp() override { unlink(file.c_str()); }
    void TearDown() override { unlink(file.c_str()); }
};

// A 20,000-byte file-size limit at the full line rate: the recording stops with its one line,
// the monitor goes on and ends with 0 on Escape.
TEST_F(Ending, AFileSizeLimitStopsOnlyTheRecording) {
    Xvfb x;
    Program sim({kBuild + "/trevanix-sim", "--rate", "max", "--seed", "3"}, {}, "/");
    ASSERT_TRUE(sim.WaitFor("\n", 5));
    const std::string out = sim.Output();
    Program mon({"/usr/bin/prlimit", "--fsize=20000", "--", kBuild + "/trevanix", "--record", file},
                MonitorEnv(out.substr(0, out.find('\n'))), kBuild);
    ASSERT_TRUE(mon.WaitFor("records kept\n", 30)) << mon.Output();
    sleep(1);
    ASSERT_TRUE(mon.Running()) << mon.Output();
    const std::string said = mon.Output();
    const size_t kept = RecordedValues(file).size();
    EXPECT_NE(said.find("trevanix: recording to " + file + " stopped: File too large; " +
                        std::to_string(kept) + " records kept\n"),
              std::string::npos)
        << said;
    EXPECT_LE(FileText(file).size(), 20000u);
    EXPECT_GT(kept, 500u);
    Xdo("key Escape");
    EXPECT_EQ(mon.Wait(10), 0);
    sim.Signal(SIGTERM);
}

// Its standard output piped into a reader that has gone, then the board unplugged: the error
// lines fail quietly, the monitor goes on, and the recording holds every record.
TEST_F(Ending, AStandardOutputNobodyReadsIsNoEnd) {
    Xvfb x;
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 200);
    // The reader takes the transcript's first 60 bytes, to the middle of "found at com1".
    const std::string head = TempFile("head.txt");
    Program mon(
        {"/bin/bash", "-c", "\"$0\" --record \"$1\" | head -c 60 > \"$2\"; exit ${PIPESTATUS[0]}",
         kBuild + "/trevanix", file, head},
        MonitorEnv(sensor.path), kBuild);
    for (const double end = Now() + 30; Now() < end && FileText(head).size() < 60;)
        usleep(100 * 1000);
    ASSERT_NE(FileText(head).find("TRVXV3 found at c"), std::string::npos)
        << FileText(head) << mon.Output();
    unlink(head.c_str());
    sensor.Stop();
    sensor.Send(Records(0, 200));
    ASSERT_TRUE(WaitForRecords(file, 200, 10)) << FileText(file);
    close(sensor.master);
    sensor.master = -1;
    sleep(2);
    ASSERT_TRUE(mon.Running()) << mon.Output();
    Xdo("key Escape");
    EXPECT_EQ(mon.Wait(10), 0) << mon.Output();
    EXPECT_EQ(RecordedValues(file), Lines(Records(0, 200)));
}

// A closed terminal ends the monitor as SIGTERM does; an X server that goes away ends it with
// 1. Either way the recording holds every record that arrived before.
TEST_F(Ending, AHangUpOrALostXServerStillWritesTheRecording) {
    const struct {
        const char* way;
        int status;
    } ways[] = {{"SIGHUP", 0}, {"X server killed", 1}};
    for (const auto& w : ways) {
        unlink(file.c_str());
        Xvfb x;
        ASSERT_FALSE(x.display.empty());
        FakeSensor sensor;
        sensor.Repeat("TRVXV3\n", 200);
        Program mon({kBuild + "/trevanix", "--record", file}, MonitorEnv(sensor.path), kBuild);
        ASSERT_TRUE(mon.WaitFor("TRVXV3 found at com1\n", 20)) << mon.Output();
        sensor.Stop();
        usleep(300 * 1000);
        sensor.Send(Records(0, 150));
        usleep(300 * 1000);
        if (w.status == 0)
            mon.Signal(SIGHUP);
        else
            kill(x.pid(), SIGKILL);
        EXPECT_EQ(mon.Wait(10), w.status) << w.way << "\n" << mon.Output();
        EXPECT_EQ(RecordedValues(file), Lines(Records(0, 150))) << w.way;
    }
}

// A start that fails, here for want of the font, leaves no recording to refuse the retry.
TEST_F(Ending, AFailedStartLeavesNoRecording) {
    Xvfb x;
    const std::string empty = TempFile("no-font");
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    Program mon({kBuild + "/trevanix", "--record", file}, MonitorEnv(""), empty);
    EXPECT_EQ(mon.Wait(10), 2) << mon.Output();
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "the recording was left behind";
    rmdir(empty.c_str());
}
