#include "recorder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support.h"

namespace {

class Recorder : public ::testing::Test {
  protected:
    std::string path = ::testing::TempDir() + "trevanix-rec-" + std::to_string(getpid()) + ".csv";
    void SetUp() override { unlink(path.c_str()); }
    void TearDown() override {
        RecordClose();
        unlink(path.c_str());
    }
};

}  // namespace

TEST_F(Recorder, WritesTheHeaderAndOneStampedLinePerRecord) {
    std::string error;
    ASSERT_TRUE(RecordOpen(path, error)) << error;
    EXPECT_TRUE(Recording());
    RecordSample(512, 72, 1);
    usleep(20 * 1000);
    RecordSample(-3, 2147483647, 0);
    RecordClose();
    EXPECT_FALSE(Recording());
    const std::string text = FileText(path);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m,
                                 std::regex("time_s,sample,rate,beat\n(\\d+\\.\\d{3}),512,72,1\n"
                                            "(\\d+\\.\\d{3}),-3,2147483647,0\n")))
        << text;
    EXPECT_LT(std::stod(m[1]), 0.5);
    EXPECT_GE(std::stod(m[2]) - std::stod(m[1]), 0.019);
    RecordSample(1, 2, 3);  // nothing open: nothing written
    EXPECT_EQ(FileText(path), text);
}

TEST_F(Recorder, AnExistingFileIsNeverTouched) {
    { std::ofstream(path) << "precious\n"; }
    std::string error;
    EXPECT_FALSE(RecordOpen(path, error));
    EXPECT_EQ(error, "File exists");
    EXPECT_EQ(FileText(path), "precious\n");
    EXPECT_FALSE(RecordOpen(::testing::TempDir() + "no-such-folder/s.csv", error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST_F(Recorder, WhatIsBufferedReachesTheFileWithinASecond) {
    std::string error;
    ASSERT_TRUE(RecordOpen(path, error));
    RecordSample(500, 60, 0);
    RecordTick();
    EXPECT_EQ(FileText(path), "time_s,sample,rate,beat\n")
        << "buffered, not written a line at a time";
    usleep(1100 * 1000);
    RecordTick();
    EXPECT_NE(FileText(path).find(",500,60,0\n"), std::string::npos);
}

// A full disk, as a file size limit gives it: one line on standard error, then no more.
TEST_F(Recorder, AWriteErrorStopsTheRecordingWithOneLine) {
    std::string error;
    ASSERT_TRUE(RecordOpen(path, error));
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5000; ++i) RecordSample(i, 70, 0);
    RecordClose();
    const std::string said = ::testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(said, "trevanix: recording to " + path + " stopped: File too large\n");
    EXPECT_FALSE(Recording());
    EXPECT_LE(FileText(path).size(), 4096u);
}
