// Recording a session with the real program, playing it back in a second one, and the
// command line as a user meets it.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "sensor.h"
#include "support.h"
#include "ui/objetos.h"

namespace {

const std::string kBinary = std::string(TREVANIX_BUILD_DIR) + "/trevanix";

// The process id keeps test processes that run at the same time from sharing a file: for pid 4711,
// "session.csv" becomes "trevanix-4711-session.csv" in the temporary folder.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "trevanix-" + std::to_string(getpid()) + "-" + name;
}

// Lines the sensor sends, and what the monitor parses of them: only the lines that have three
// fields are records.
struct Stream {
    std::string bytes;
    std::vector<std::string> records;
};

// Builds n good records and follows every second one, from i = 2 up to 8 in each ten, with a line
// that strains the parser. One of those four lines still parses, so each full ten lines yield
// eleven records: Mixed(300) expects 330 and Mixed(600) expects 660.
Stream Mixed(int n) {
    Stream s;
    for (int i = 0; i < n; ++i) {
        // The product is taken before the remainder, so samples run from 300 to 899. For i = 17,
        // 629 % 600 = 29 gives "329,77,0"; i = 0 gives "300,60,1", the first beat.
        const std::string r = std::to_string(300 + i * 37 % 600) + "," +
                              std::to_string(60 + i % 20) + "," + (i % 23 == 0 ? "1" : "0");
        s.bytes += r + "\n";
        s.records.push_back(r);
        switch (i % 10) {
            case 2:
                s.bytes += "TRVXV3\n";
                break;
            case 4:
                s.bytes += "512,72\n";
                break;
            case 6:
                s.bytes += "garbage\x01\xff\n";
                break;
            case 8:
                s.bytes += "99999999999,+7,-0,junk\n";
                // The odd line still counts as a record: the first field is held at the largest
                // 32-bit int, +7 and -0 lose their signs, and the fourth field is dropped.
                s.records.push_back("2147483647,7,0");
                break;
            default:
                break;
        }
    }
    return s;
}

// The records of a recording, without their times; checks the header and that the times are
// stamped with three decimals and never go back.
std::vector<std::string> Recorded(const std::string& path) {
    std::istringstream in(FileText(path));
    std::string line;
    std::getline(in, line);
    // The checks here are EXPECTs because gtest's ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_EQ(line, "time_s,sample,rate,beat");
    std::vector<std::string> records;
    double last = 0;
    while (std::getline(in, line)) {
        double t = 0;
        std::string values;
        const bool stamped = StampedRecord(line, t, values);
        EXPECT_TRUE(stamped) << line;
        // A line that doesn't parse leaves no usable time or values, so it is reported and
        // skipped, and the caller's comparison comes out a record short as well.
        if (!stamped) continue;
        EXPECT_GE(t, last) << line;
        last = t;
        records.push_back(values);
    }
    return records;
}

}  // namespace

class Session : public ::testing::Test {
  protected:
    Xvfb x;
    std::string file = TempPath("session.csv");
    void SetUp() override {
        ASSERT_FALSE(x.display.empty());
        // The monitor refuses to record into a file that exists, so a leftover from an earlier run
        // has to go first.
        unlink(file.c_str());
    }
    void TearDown() override { unlink(file.c_str()); }

    // Starts the monitor recording into file on a sensor and sends it the stream.
    void RecordStream(Program& p, FakeSensor& sensor, const Stream& s) {
        // The caller must already have the sensor repeating its tag, or this waits the full 20
        // seconds. A failed ASSERT returns from this helper alone; the calling test goes on.
        ASSERT_TRUE(p.WaitFor("TRVXV3 found at com1\n", 20)) << p.Output();
        // The tag stops before the records start, so that what arrives afterwards is just the
        // stream.
        sensor.Stop();
        usleep(300 * 1000);
        sensor.Send(s.bytes);
    }
};

TEST_F(Session, TheRecordingHoldsExactlyTheRecordsDrawnWhateverEndsTheRun) {
    const struct {
        const char* way;
        int signal;  // 0: Escape
    } ways[] = {{"Escape", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    const Stream s = Mixed(300);
    for (const auto& w : ways) {
        // The three runs share one path, and the file left by the run before would make the next
        // one refuse to start.
        unlink(file.c_str());
        FakeSensor sensor;
        sensor.Repeat("TRVXV3\n", 200);
        Program p({kBinary, "--record", file}, MonitorEnv(sensor.path), TREVANIX_BUILD_DIR);
        RecordStream(p, sensor, s);
        // Only the wait matters here, and the frame is dropped: ending the run while records are
        // still being drawn would make the comparison depend on timing.
        GrabWhenStill();
        if (w.signal == 0)
            Xdo("key Escape");
        else
            p.Signal(w.signal);
        // Status 0 after SIGTERM and SIGINT means the program handled the signal and left
        // normally, since a process killed by it has no exit status of its own.
        EXPECT_EQ(p.Wait(10), 0) << w.way;
        EXPECT_EQ(Recorded(file), s.records) << w.way;
    }
}

TEST_F(Session, AReplayDrawsThePlotOfTheSessionItRecorded) {
    const Stream s = Mixed(600);
    // Declared outside the block so that the picture outlives the first program and its sensor,
    // both gone before the replay starts.
    Frame live;
    {
        FakeSensor sensor;
        sensor.Repeat("TRVXV3\n", 200);
        Program p({kBinary, "--record", file}, MonitorEnv(sensor.path), TREVANIX_BUILD_DIR);
        RecordStream(p, sensor, s);
        live = GrabWhenStill();
        Xdo("key Escape");
        ASSERT_EQ(p.Wait(10), 0);
    }
    // Under a name in UTF-8, too long for the device box.
    const std::string named = TempPath("Sitzung J\xC3\xBCrgen \xE5\xBF\x83\xE7\x8E\x87.csv");
    ASSERT_EQ(rename(file.c_str(), named.c_str()), 0);
    Program replay({kBinary, "--replay", named, "--speed", "20"}, MonitorEnv(""),
                   TREVANIX_BUILD_DIR);
    // A screen that has not begun to change is still too, so the replay gets time to open its
    // window and start drawing.
    usleep(1500 * 1000);
    const Frame played = GrabWhenStill(600);
    EXPECT_EQ(replay.Output(), "Profundidad bit=32  byte=4\n") << "no port is searched";
    ASSERT_EQ(played.w, live.w);
    size_t differ = 0;
    // The comparison stops at row 450 because the device box further down rightly differs: it
    // shows the file's name instead of the port's.
    for (int y = 0; y <= 450; ++y)
        for (int x = 0; x < 800; ++x) differ += played.At(x, y) != live.At(x, y);
    EXPECT_EQ(differ, 0u);
    // Two empty plots would also be equal, so the trace itself must be there.
    EXPECT_GT(played.PixelsOf(kBlue, 0, 0, 799, 449).size(), 500u);
    // The device box as the library draws the name: in UTF-8, cut to stay inside the box.
    OpenScreen();
    // The box spans 374 + 205 = 579 by 554 + 24 = 578, the corner of the area searched for text
    // pixels below.
    TextoE box(374, 554, 205, 24, "");
    box.ValueUTF8(named.substr(named.rfind('/') + 1).c_str());
    EXPECT_EQ(box.utf8.substr(0, 9), "trevanix-");
    // These three bytes are the UTF-8 ellipsis, proof that the name really was too long and was
    // cut.
    EXPECT_EQ(box.utf8.substr(box.utf8.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(played.PixelsOf({25, 25, 25}, 374, 554, 579, 578),
              Glyphs(box.utf8.c_str(), font, 376, 556, true))
        << "the device box shows the file's name";
    unlink(named.c_str());
    EXPECT_TRUE(replay.Running()) << "the window stays open once the recording is over";
    Xdo("key Escape");
    EXPECT_EQ(replay.Wait(10), 0);
}

TEST_F(Session, AnExistingOrUncreatableFileIsRefusedBeforeAWindowOpens) {
    { std::ofstream(file) << "precious\n"; }
    // Root may write anywhere but in a folder like /sys.
    const std::string locked = geteuid() == 0 ? "/sys/trevanix.csv" : "/trevanix.csv";
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {file, "trevanix: can't record into " + file + ": File exists\n"},
        {"/no/such/folder/s.csv",
         "trevanix: can't record into /no/such/folder/s.csv: No such file or directory\n"},
        {locked, "trevanix: can't record into " + locked + ": Permission denied\n"},
    };
    for (const auto& c : cases) {
        Program p({kBinary, "--record", c.path}, MonitorEnv(""), TREVANIX_BUILD_DIR);
        EXPECT_EQ(p.Wait(10), 73) << c.path;
        // The whole output is compared, so the "Profundidad" line that a started monitor prints
        // would fail the test.
        EXPECT_EQ(p.Output(), c.said);
    }
    // Refusing must not truncate the file either.
    EXPECT_EQ(FileText(file), "precious\n");
}

TEST_F(Session, ABadRecordingIsRefusedBeforeAWindowOpens) {
    { std::ofstream(file) << "time_s,sample,rate,beat\n0.000,512,72,0\n0.010,512;72;0\n"; }
    Program bad({kBinary, "--replay", file}, MonitorEnv(""), TREVANIX_BUILD_DIR);
    EXPECT_EQ(bad.Wait(10), 65);
    EXPECT_EQ(bad.Output(), "trevanix: " + file + ":3: not a record of time_s,sample,rate,beat\n");
    Program missing({kBinary, "--replay", "/no/such.csv"}, MonitorEnv(""), TREVANIX_BUILD_DIR);
    EXPECT_EQ(missing.Wait(10), 66);
    EXPECT_EQ(missing.Output(), "trevanix: can't read /no/such.csv: No such file or directory\n");
}

TEST_F(Session, TheCommandLineAsAUserMeetsIt) {
    const std::string usage = "Try 'trevanix --help' for more information.\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string said;  // the whole output, or its start when it ends in "..."
    } cases[] = {
        {{"--help"}, 0, "usage: trevanix [--record FILE] [--port DEVICE]\n..."},
        {{"--version"}, 0, "trevanix " TREVANIX_VERSION "\n"},
        {{"--colour"}, 64, "trevanix: unknown option '--colour'\n" + usage},
        {{"--record"}, 64, "trevanix: option '--record' needs an argument\n" + usage},
        {{"--replay", "a.csv", "--port", "/dev/ttyS0"},
         64,
         "trevanix: option '--replay' can't be combined with '--record' or '--port'\n" + usage},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kBinary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Program p(argv, MonitorEnv(""), TREVANIX_BUILD_DIR);
        EXPECT_EQ(p.Wait(10), c.status) << c.args[0];
        const std::string out = p.Output();
        // The size check keeps the unsigned subtraction from wrapping round. An entry ending in
        // "..." is compared without those three characters, against as many from the start of the
        // output.
        if (c.said.size() > 3 && c.said.compare(c.said.size() - 3, 3, "...") == 0)
            EXPECT_EQ(out.substr(0, c.said.size() - 3), c.said.substr(0, c.said.size() - 3));
        else
            EXPECT_EQ(out, c.said);
    }
}

TEST_F(Session, PortNamesTheOnlyDeviceTried) {
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 100);
    // The environment names other devices; --port wins, and it is com1's alone.
    Program found({kBinary, "--port", sensor.path}, MonitorEnv("/dev/null:" + sensor.path),
                  TREVANIX_BUILD_DIR);
    ASSERT_TRUE(found.WaitFor("TRVXV3 found at com1\n", 20)) << found.Output();
    Xdo("key Escape");
    EXPECT_EQ(found.Wait(10), 0);

    OpenScreen();
    // The environment offers a sensor that is still sending its tag, so a fallback from --port to
    // the environment would find it and fail the test.
    Program absent({kBinary, "--port", "/dev/no-such-sensor"}, MonitorEnv(sensor.path),
                   TREVANIX_BUILD_DIR);
    ASSERT_TRUE(absent.WaitFor("No TRVXV3\n", 20)) << absent.Output();
    EXPECT_EQ(absent.Output().find("found at"), std::string::npos);
    EXPECT_NE(absent.Output().find("trevanix: /dev/no-such-sensor (com1) does not exist"),
              std::string::npos)
        << absent.Output();
    const Frame f = GrabWhenStill();
    EXPECT_EQ(f.PixelsOf({25, 25, 25}, 375, 555, 578, 577), Glyphs("No device", font, 376, 556));
    Xdo("key Escape");
    EXPECT_EQ(absent.Wait(10), 0);
}
