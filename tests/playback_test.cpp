#include "playback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace {

int Parse(const std::string& text, std::string* said = nullptr) {
    std::istringstream in(text);
    std::string error;
    const int status = PlaybackParse(in, "s.csv", error);
    if (said != nullptr) *said = error;
    return status;
}

// Everything that is due now, as bytes.
std::string Due() {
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
    usleep(5 * 1000);
    EXPECT_EQ(Due(), "512,72,1\n-7,2147483647,0\n");
    EXPECT_EQ(Due(), "") << "the recording is over";
}

TEST(Playback, EachRecordWaitsForItsTimeAtTheChosenSpeed) {
    ASSERT_EQ(Parse("time_s,sample,rate,beat\n10.000,1,1,0\n10.400,2,2,0\n"), 0);
    PlaybackStart(1);
    EXPECT_EQ(Due(), "1,1,0\n") << "the first record is due at once";
    usleep(200 * 1000);
    EXPECT_EQ(Due(), "") << "at speed 1 the second waits 400 ms";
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
    static const char kZeroInside[] = "time_s,sample,rate,beat\n0.000,1,2,3\n0.010,1,2,3\0,4\n";
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"", 1},
        {"sample,rate,beat\n", 1},
        {"time_s,sample,rate,beat\n1.000,5,6\n", 2},
        {"time_s,sample,rate,beat\n1.000,5,6,7\n\n", 3},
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
        if (text.find("0.010") != std::string::npos) text.assign(c.text, sizeof kZeroInside - 1);
        EXPECT_EQ(Parse(text, &said), 65) << c.text;
        EXPECT_NE(said.find("s.csv:" + std::to_string(c.line) + ":"), std::string::npos)
            << c.text << " -> " << said;
    }
}

TEST(Playback, AFileThatCannotBeReadIsRefused) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PlaybackLoad("/no/such/recording.csv"), 66);
    EXPECT_EQ(PlaybackLoad("/"), 66);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "trevanix: can't read /no/such/recording.csv: No such file or directory\n"
              "trevanix: can't read /: Is a directory\n");
}
