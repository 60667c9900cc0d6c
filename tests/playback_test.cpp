/*
 * Checks the replay of recorded sensor data, from refusing a bad file to giving out bytes at the
 * right time. PlaybackParse takes a stream and PlaybackOpen a path; both return 0, with a message
 * if the end was cut short, or a nonzero status with the reason. PlaybackStart then sets the speed
 * and starts the clock, and PlaybackRead hands out the bytes that are due. The loaded recording
 * and its clock are state shared behind these functions, so a test loads and starts before it
 * reads.
 */
#include "recording/playback.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// The stream is handed over to PlaybackParse, and "s.csv" names it in the messages. `said` may be
// left out where the status alone matters.
int Parse(const std::string& text, std::string* said = nullptr) {
    std::string message;
    const int status = PlaybackParse(std::make_unique<std::istringstream>(text), "s.csv", message);
    if (said != nullptr) *said = message;
    return status;
}

// Everything that is due now, as bytes.
std::string Due() {
    // Stops at the first result other than 1, so it does not wait for records that fall due later.
    std::string s;
    char b;
    while (PlaybackRead(&b) == 1) s += b;
    return s;
}

}  // namespace

TEST(Playback, RecordsComeOutAsTheSensorsLines) {
    ASSERT_EQ(Parse("time_s,sample,rate,beat\n0.000,512,72,1\n0.001,-7,2147483647,0\r\n"), 0);
    EXPECT_EQ(PlaybackRecords(), 2u);
    PlaybackStart(1);
    // Five milliseconds cover the one between the two records.
    usleep(5 * 1000);
    EXPECT_EQ(Due(), "512,72,1\n-7,2147483647,0\n");
    EXPECT_EQ(Due(), "") << "the recording is over";
}

TEST(Playback, EachRecordWaitsForItsTimeAtTheChosenSpeed) {
    // Times count from the first record, so 10.400 waits 0.4 s and not 10.4 s.
    ASSERT_EQ(Parse("time_s,sample,rate,beat\n10.000,1,1,0\n10.400,2,2,0\n"), 0);
    PlaybackStart(1);
    EXPECT_EQ(Due(), "1,1,0\n") << "the first record is due at once";
    usleep(200 * 1000);
    EXPECT_EQ(Due(), "") << "at speed 1 the second waits 400 ms";
    // Starting again rewinds to the first record and restarts the clock. The 200 ms sleeps lie
    // between the waits of 100 ms and 400 ms, which leaves some room for a slow machine.
    PlaybackStart(4);
    EXPECT_EQ(Due(), "1,1,0\n");
    usleep(200 * 1000);
    EXPECT_EQ(Due(), "2,2,0\n") << "at speed 4 it waits 100 ms";
}

TEST(Playback, AHeaderAloneIsAnEmptyRecording) {
    ASSERT_EQ(Parse("time_s,sample,rate,beat\n"), 0);
    EXPECT_EQ(PlaybackRecords(), 0u);
    PlaybackStart(1);
    EXPECT_EQ(Due(), "");
}

TEST(Playback, ALineThatIsNoRecordIsRefusedWithItsNumber) {
    static const std::string kLong =
        "time_s,sample,rate,beat\n1.000,5,6," + std::string(100000, '7') + "\n";
    // Reading that stopped at the zero byte would see a good record here.
    static const char kZeroInside[] = "time_s,sample,rate,beat\n0.000,1,2,3\n0.010,1,2,3\0,4\n";
    // `line` is the number expected in the message. An empty line is an error when a record
    // follows it, and a bad line is reported rather than a cut-short end further down. 2147483648
    // and -2147483649 are each one step outside the range of a 32-bit int.
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"", 1},
        {"sample,rate,beat\n", 1},
        {"time_s,sample,rate,beat\n1.000,5,6\n", 2},
        {"time_s,sample,rate,beat\n1.000,5,6,7\n\n2.000,5,6,7\n", 3},
        {"time_s,sample,rate,beat\n1.000,5,6,7\n\r\n\n2.000,5,6", 3},
        {"time_s,sample,rate,beat\n1.000,5,6,7 cut\n2.000,5,6", 2},
        {"\xEF\xBB\xBF\xEF\xBB\xBFtime_s,sample,rate,beat\n", 1},
        {"time_s,sample,rate,be", 1},
        {kLong.c_str(), 2},
        {"time_s,sample,rate,beat\n1.000,5,6,7,8\n", 2},
        {"time_s,sample,rate,beat\n1.000,5,6,x\n", 2},
        {"time_s,sample,rate,beat\n-1.000,5,6,7\n", 2},
        {"time_s,sample,rate,beat\n1.,5,6,7\n", 2},
        {"time_s,sample,rate,beat\n.5,5,6,7\n", 2},
        {"time_s,sample,rate,beat\n1.5,2147483648,6,7\n", 2},
        {"time_s,sample,rate,beat\n1.5,-2147483649,6,7\n", 2},
        {"time_s,sample,rate,beat\n1.5, 5,6,7\n", 2},
        {"time_s,sample,rate,beat\n1.5,5,6,7 \n", 2},
        {"time_s,sample,rate,beat\n9999999999999.0,5,6,7\n", 2},
        {kZeroInside, 3},
    };
    for (const auto& c : cases) {
        std::string said;
        std::string text = c.text;
        // Copying from a char pointer stops at the zero byte, so this one case, known by its
        // 0.010, is filled again at its full length; the - 1 leaves out the terminator.
        if (text.find("0.010") != std::string::npos) text.assign(c.text, sizeof kZeroInside - 1);
        EXPECT_EQ(Parse(text, &said), 65) << c.text;
        EXPECT_NE(said.find("s.csv:" + std::to_string(c.line) + ":"), std::string::npos)
            << c.text << " -> " << said;
    }
}

// A line longer than 256 bytes stops the reading at once, whether or not a line feed ever
// comes: a file without any is refused as soon as its first 257 bytes are in.
TEST(Playback, ALineTooLongIsRefusedWithoutReadingOn) {
    const std::string header = "time_s,sample,rate,beat\n";
    // 10 characters plus 246 make 256: short enough to be parsed, but the number is far too big
    // for a record.
    const std::string longest = "1.000,5,6," + std::string(246, '7');
    ASSERT_EQ(longest.size(), 256u);
    // A record at its longest, which its CR makes too long.
    const std::string padded = "1.000,5,6," + std::string(245, '0') + "7";
    ASSERT_EQ(padded.size(), 256u);
    // Leading zeros leave the value 7, and the line feed does not count towards the 256.
    EXPECT_EQ(Parse(header + padded + "\n"), 0);
    const struct {
        std::string text;
        std::string said;
    } cases[] = {
        {header + longest + "\n", "s.csv:2: not a record of time_s,sample,rate,beat"},
        {header + longest + "7\n1.000,5,6,7\n", "s.csv:2: line too long"},
        {header + padded + "\r\n", "s.csv:2: line too long"},
        {header + "0.000,1,2,3\n" + std::string(8 << 20, 'x'), "s.csv:3: line too long"},
        {std::string(300, '\0'), "s.csv:1: line too long"},
    };
    for (const auto& c : cases) {
        std::string said;
        EXPECT_EQ(Parse(c.text, &said), 65) << c.said;
        EXPECT_EQ(said, c.said);
    }
    std::string said;
    // /dev/zero has neither a line feed nor an end, so this call returns only because the limit
    // stops the reading.
    EXPECT_EQ(PlaybackOpen("/dev/zero", said), 65);
    EXPECT_EQ(said, "/dev/zero:1: line too long");
}

// A replay reads its file twice and can't wait on a device: a pipe and a terminal are refused
// before anything is read.
TEST(Playback, APipeOrATerminalIsRefusedAtOnce) {
    const std::string fifo = ::testing::TempDir() + "fifo-" + std::to_string(getpid());
    // Nothing opens the fifo for writing, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {fifo, "can't replay " + fifo + ": a pipe is read only once; save the recording to a file"},
        {ttyname(slave),
         "can't replay " + std::string(ttyname(slave)) +
             ": a terminal or serial port, not a recording; for a sensor use --port"},
    };
    for (const auto& c : cases) {
        std::string said;
        EXPECT_EQ(PlaybackOpen(c.path, said), 66) << c.path;
        EXPECT_EQ(said, c.said);
    }
    // Both ends stay open through the loop, as the terminal's path is only good while the pair is.
    close(master);
    close(slave);
    unlink(fifo.c_str());
}

// What a full disk, a crash or a spreadsheet leaves is still a recording.
TEST(Playback, ACutShortEndAMarkOrEmptyLinesAreAccepted) {
    // `said` can be filled although the status is 0: it is then a warning. A last record without a
    // line feed counts once its fourth field has a value; otherwise it is dropped.
    const struct {
        const char* text;
        const char* played;
        const char* said;
    } cases[] = {
        {"time_s,sample,rate,beat\n0.000,1,2,0\n1.669,549,57,", "1,2,0\n",
         "s.csv:3: cut short; the records before it are played"},
        {"time_s,sample,rate,beat\n0.000,1,2,0\n1.6", "1,2,0\n",
         "s.csv:3: cut short; the records before it are played"},
        {"time_s,sample,rate,beat\n0.000,1,2,0\n0.001,3,4,1", "1,2,0\n3,4,1\n", ""},
        {"\xEF\xBB\xBFtime_s,sample,rate,beat\r\n0.000,1,2,0\r\n\r\n\r\n", "1,2,0\n", ""},
        {"time_s,sample,rate,beat\n0.000,1,2,0\n\n\n", "1,2,0\n", ""},
        {"time_s,sample,rate,beat\n", "", ""},
    };
    for (const auto& c : cases) {
        std::string said;
        ASSERT_EQ(Parse(c.text, &said), 0) << c.text << " -> " << said;
        EXPECT_EQ(said, c.said) << c.text;
        // At this speed the gaps shrink to almost nothing, so 1 ms is enough for the records to
        // fall due.
        PlaybackStart(1e9);
        usleep(1000);
        EXPECT_EQ(Due(), c.played) << c.text;
    }
}

TEST(Playback, ACutShortRecordingIsPlayedAfterALineThatSaysSo) {
    const std::string path = ::testing::TempDir() + "cut-" + std::to_string(getpid()) + ".csv";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("time_s,sample,rate,beat\n0.000,1,2,0\n0.000,3,4,0\n0.0", f);
    // Closing writes out the buffered text before PlaybackOpen reads the file.
    fclose(f);
    std::string said;
    EXPECT_EQ(PlaybackOpen(path, said), 0);
    EXPECT_EQ(said, path + ":4: cut short; the records before it are played");
    EXPECT_EQ(PlaybackRecords(), 2u);
    PlaybackStart(1);
    EXPECT_EQ(Due(), "1,2,0\n3,4,0\n");
    unlink(path.c_str());
}

TEST(Playback, AFileThatCannotBeReadIsRefused) {
    std::string said;
    EXPECT_EQ(PlaybackOpen("/no/such/recording.csv", said), 66);
    EXPECT_EQ(said, "can't read /no/such/recording.csv: No such file or directory");
    // The root directory exists but can't be read as a file, so the reason after the path differs.
    EXPECT_EQ(PlaybackOpen("/", said), 66);
    EXPECT_EQ(said, "can't read /: Is a directory");
}
