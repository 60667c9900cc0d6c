/*
 * Checks the recorder that writes samples to a CSV file, by reading the file back as text after
 * each step. RecordOpen, RecordSample, RecordTick and RecordClose share one recording per process,
 * so the fixture closes it after a test and starts each one with no file at the path. Disk errors
 * are produced by lowering the process's file-size limit for a short scope, and the flush at exit
 * is checked in a forked child.
 */
#include "recording/recorder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "support.h"

namespace {

// A file-size limit, as a full disk gives its errors, with SIGXFSZ ignored as the monitor
// ignores it; both as they were afterwards.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The whole old limit is kept and only the soft value lowered, because a process may raise
        // its soft limit up to the hard one again without privileges.
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        // A write past the limit raises SIGXFSZ, which by default ends the process; when it is
        // ignored, the write fails with "File too large" instead.
        handler_ = signal(SIGXFSZ, SIG_IGN);
        ok = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, handler_);
    }
    bool ok = false;  // the limit is in force

  private:
    rlimit old_;
    void (*handler_)(int);
};

class Recorder : public ::testing::Test {
  protected:
    std::string path = ::testing::TempDir() + "trevanix-rec-" + std::to_string(getpid()) + ".csv";
    void SetUp() override { unlink(path.c_str()); }
    void TearDown() override {
        // Closing comes first so that nothing of a recording left open by a failed test carries
        // over into the next one.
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
    // The pause must show in the stamps; the check below asks for 0.019 s and so leaves 1 ms for
    // rounding.
    usleep(20 * 1000);
    // A negative sample and the largest 32-bit rate must be written as they are.
    RecordSample(-3, 2147483647, 0);
    RecordClose();
    EXPECT_FALSE(Recording());
    const std::string text = FileText(path);
    std::istringstream lines(text);
    std::string header, first, second, rest, values1, values2;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    // Only the header and two records may exist, so a fourth line is a failure.
    EXPECT_FALSE(std::getline(lines, rest)) << text;
    EXPECT_EQ(header, "time_s,sample,rate,beat");
    double t1 = -1, t2 = -1;
    ASSERT_TRUE(StampedRecord(first, t1, values1)) << first;
    ASSERT_TRUE(StampedRecord(second, t2, values2)) << second;
    EXPECT_EQ(values1, "512,72,1");
    EXPECT_EQ(values2, "-3,2147483647,0");
    EXPECT_LT(t1, 0.5);
    EXPECT_GE(t2 - t1, 0.019);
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
    // No second has passed yet, so this tick leaves the record in the buffer; the header is in the
    // file already, as opening writes it.
    RecordTick();
    EXPECT_EQ(FileText(path), "time_s,sample,rate,beat\n")
        << "buffered, not written a line at a time";
    // Just over a second, after which the next tick has to write the buffer out.
    usleep(1100 * 1000);
    RecordTick();
    EXPECT_NE(FileText(path).find(",500,60,0\n"), std::string::npos);
}

// A full disk, as a file size limit gives it: one line on standard error, then no more.
TEST_F(Recorder, AWriteErrorStopsTheRecordingWithOneLine) {
    std::string error;
    ASSERT_TRUE(RecordOpen(path, error));
    std::string said;
    {
        // The inner scope lifts the limit again before the checks read the file and the framework
        // writes its own output.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok);
        ::testing::internal::CaptureStderr();
        // Each record takes at least 7 bytes even without its time, so 5000 of them need over
        // 35000 and the 4096-byte limit is reached on the way. Later samples and the close must
        // add no further message.
        for (int i = 0; i < 5000; ++i) RecordSample(i, 70, 0);
        RecordClose();
        said = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(Recording());
    // The file is cut back to its last whole line: the header and records 0 to n - 1.
    const std::string text = FileText(path);
    EXPECT_LE(text.size(), 4096u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    std::string line, values;
    std::getline(lines, line);
    EXPECT_EQ(line, "time_s,sample,rate,beat");
    // Samples were numbered from 0, so line n must hold n; the final count is then compared with
    // the number in the message.
    int n = 0;
    double seconds;
    for (; std::getline(lines, line); ++n) {
        ASSERT_TRUE(StampedRecord(line, seconds, values)) << line;
        EXPECT_EQ(values, std::to_string(n) + ",70,0");
    }
    EXPECT_GT(n, 50);
    EXPECT_EQ(said, "trevanix: recording to " + path + " stopped: File too large; " +
                        std::to_string(n) + " records kept\n");
}

// A start that fails leaves no recording behind; a file that already holds records stays.
TEST_F(Recorder, DiscardRemovesOnlyAFileWithoutRecords) {
    std::string error;
    ASSERT_TRUE(RecordOpen(path, error)) << error;
    RecordDiscard();
    EXPECT_FALSE(Recording());
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the header alone is removed";

    // Opening the same path works only because the discard removed the file, since an existing one
    // is refused.
    ASSERT_TRUE(RecordOpen(path, error)) << error;
    RecordSample(500, 60, 0);
    RecordDiscard();
    EXPECT_FALSE(Recording());
    EXPECT_NE(FileText(path).find(",500,60,0\n"), std::string::npos) << "a record is kept";
}

TEST_F(Recorder, AFileThatCannotTakeItsHeaderIsRemoved) {
    std::string error;
    bool opened = true;
    {
        // The header is 24 bytes with its newline, so a limit of 10 cuts it short.
        FileSizeLimit limit(10);
        ASSERT_TRUE(limit.ok);
        ::testing::internal::CaptureStderr();
        opened = RecordOpen(path, error);
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, "the header could not be written");
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// Xlib ends the process with exit(1) when the X server goes away: what is buffered is still
// written.
TEST_F(Recorder, ExitWritesWhatIsBuffered) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        // Status 2 keeps a failed open apart from the exit(1) under test.
        if (!RecordOpen(path, error)) _exit(2);
        RecordSample(321, 65, 1);
        // exit and not _exit: only exit runs the process's normal end work, which has to write the
        // buffered record.
        exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(FileText(path).find(",321,65,1\n"), std::string::npos);
}
