/*
 * Runs the built trevanix-sim program as a child process and checks the bytes it sends, its pace
 * and its exit status. RunSim carries most of this: it takes the device path from the first line
 * the program prints, opens it, and hands back what it read for the tests to compare or to feed to
 * the monitor's parser. The Pulse tests skip the process and call the record generator directly.
 * The last two tests start the program themselves, because they are about how it ends.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "monitor/main.h"
#include "pulse.h"
#include "support.h"

namespace {

const std::string kSim = std::string(TREVANIX_BUILD_DIR) + "/trevanix-sim";

// Runs the simulator, reads from its device until it ends or seconds pass; returns the bytes.
std::string RunSim(const std::vector<std::string>& args, double seconds, double* took = nullptr) {
    std::vector<std::string> argv = {kSim};
    argv.insert(argv.end(), args.begin(), args.end());
    Program sim(argv, {}, "/");
    // The path is complete once its line feed has arrived; cutting the output earlier could open a
    // truncated name.
    EXPECT_TRUE(sim.WaitFor("\n", 5));
    const std::string out = sim.Output();
    const std::string path = out.substr(0, out.find('\n'));
    // O_NOCTTY keeps the simulator's terminal from becoming the controlling terminal of the test
    // process.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << path;
    std::string got;
    const double start = Now();
    double last = start;
    while (Now() - start < seconds) {
        pollfd p = {fd, POLLIN, 0};
        // The process is checked just when poll finds nothing for 100 ms, so bytes still queued
        // after it exits are read before the loop ends.
        if (poll(&p, 1, 100) == 1) {
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            last = Now();
        } else if (!sim.Running()) {
            break;
        }
    }
    // Measured up to the last bytes received, so the idle wait before the end does not count.
    if (took) *took = last - start;
    // Closing comes before Wait: if the time ran out first, losing its reader is what makes the
    // simulator end.
    close(fd);
    EXPECT_EQ(sim.Wait(10), 0);
    return got;
}

}  // namespace

class Simulator : public MonitorTest {};

TEST_F(Simulator, RecordsParseInTheMonitorsOwnParser) {
    const std::string bytes = RunSim({"--seed", "3", "--count", "600", "--rate", "max"}, 20);
    int records = 0, tags = 0;
    for (const std::string& l : Lines(bytes)) {
        if (l == "TRVXV3") {
            ++tags;
            continue;
        }
        int s, r, b;
        char end;
        // The trailing %c matches when anything follows the third number, so "512,72,1" gives 3
        // and "512,72,1x" gives 4.
        ASSERT_EQ(sscanf(l.c_str(), "%d,%d,%d%c", &s, &r, &b, &end), 3) << l;
        EXPECT_GE(s, 0);
        EXPECT_LE(s, 1023);
        ++records;
    }
    EXPECT_EQ(records, 600);
    EXPECT_GE(tags, 1);
    for (char b : bytes)
        if (Ensamblar(b)) analizar();
    // The sweep has 401 columns: every record moved it a step, and no tag line did.
    EXPECT_EQ(xx, 2 * (600 % 401)) << "every record is drawn, every tag line is not";
}

TEST_F(Simulator, SeedRepeatsTheOutputByteForByte) {
    const std::vector<std::string> args = {"--seed", "9",   "--count",  "300",
                                           "--rate", "max", "--no-tag", "--garbage"};
    const std::string a = RunSim(args, 20);
    EXPECT_EQ(RunSim(args, 20), a);
    std::vector<std::string> other = args;
    // Index 1 is the value after "--seed"; the other options stay equal, so the seed alone must
    // change the bytes.
    other[1] = "10";
    EXPECT_NE(RunSim(other, 20), a);
}

TEST_F(Simulator, ReplaysARecordingAtItsRecordedTimes) {
    const std::string file = ::testing::TempDir() + "trevanix-sim-" + std::to_string(getpid());
    {
        // The inner block closes the stream, which writes the text out before the simulator reads
        // the file.
        std::ofstream out(file);
        // The stamps start at 5 s to show that the differences set the pace, not the absolute
        // times. The values -3 and 2147483647 must come through unchanged though they lie outside
        // 0..1023.
        out << "time_s,sample,rate,beat\n5.000,512,72,1\n5.300,-3,0,0\n5.600,1023,2147483647,0\n";
    }
    double took = 0;
    EXPECT_EQ(RunSim({"--replay", file, "--no-tag"}, 10, &took),
              "512,72,1\n-3,0,0\n1023,2147483647,0\n");
    EXPECT_GT(took, 0.5) << "the last record 0.6 s after the first";
    remove(file.c_str());
}

TEST_F(Simulator, PacesLikeALineAtTheGivenBaudRate) {
    double took = 0;
    const std::string bytes =
        RunSim({"--count", "200", "--rate", "max", "--baud", "9600", "--no-tag"}, 20, &took);
    // A byte takes ten bits on the line: start, eight data, stop. 200 records of about 9 bytes are
    // 1800 bytes, or 18000 bits at 9600 a second.
    const double expected = bytes.size() * 10.0 / 9600;  // about 1.9 s
    EXPECT_GT(took, expected * 0.6);
    EXPECT_LT(took, expected * 2 + 1);
}

TEST(Pulse, BeatsComeAtTheRateAndTheRateFieldAgrees) {
    for (double bpm : {50.0, 72.0, 140.0}) {
        PulseOptions o;
        o.bpm = bpm;
        o.seed = 4;
        Pulse pulse(o);
        const int seconds = 120;
        std::vector<int> beats;
        int lastRate = 0, lo = 1023, hi = 0;
        // One call to Next stands for 10 ms, so i is a time in hundredths of a second.
        for (int i = 0; i < seconds * 100; ++i) {
            int s, r, b;
            ASSERT_EQ(sscanf(pulse.Next().c_str(), "%d,%d,%d", &s, &r, &b), 3);
            if (b == 1) beats.push_back(i);
            if (b == 1) lastRate = r;
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        const double perMinute = beats.size() * 60.0 / seconds;
        EXPECT_NEAR(perMinute, bpm, bpm * 0.06) << bpm;
        EXPECT_NEAR(lastRate, bpm, bpm * 0.08) << bpm;
        // The rate is the average of the last ten intervals, as the board computes it.
        const size_t n = beats.size();
        // Beats n - 1 and n - 11 are ten intervals apart. At 72 beats a minute that is about 8.33
        // s, and 600 / 8.33 gives 72 again.
        const double tenIntervals = (beats[n - 1] - beats[n - 11]) / 100.0;
        EXPECT_NEAR(lastRate, 600.0 / tenIntervals, 2.5) << bpm;
        EXPECT_GT(hi - lo, 150) << "a visible pulse";
        EXPECT_GT(lo, 100);
        EXPECT_LT(hi, 950);
    }
}

TEST(Pulse, GarbageHoldsWhatTheMonitorMustSurvive) {
    PulseOptions o;
    o.garbage = true;
    o.seed = 1;
    Pulse pulse(o);
    std::string all;
    for (int i = 0; i < 20000; ++i) all += pulse.Next();
    EXPECT_NE(all.find('\0'), std::string::npos);
    size_t longest = 0;
    // Measures the text between line feeds over the joined output; a tail without a line feed is
    // not counted.
    for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
        longest = std::max(longest, nl - at);
    EXPECT_GE(longest, 10u * 1024);
    // Twenty nines are too large even for an unsigned 64-bit integer.
    EXPECT_NE(all.find("99999999999999999999"), std::string::npos);
    EXPECT_NE(all.find("+-3"), std::string::npos);
}

TEST(SimulatorOptions, BadOptionsAndDevicesFailClearly) {
    // Status 2 stands for a command line that is wrong in itself, 1 for a file or device that
    // can't be used.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--rate", "fast"}, 2, "bad --rate"},
        {{"--bpm", "0"}, 2, "bad --bpm"},
        {{"--baud", "-5"}, 2, "bad --baud"},
        {{"--frobnicate"}, 2, "unknown option"},
        {{"extra"}, 2, "unexpected argument"},
        {{"--device", "/no/such/tty"}, 1, "cannot open /no/such/tty"},
        {{"--device", "/dev/null"}, 1, "cannot open /dev/null"},
        {{"--replay", "/no/such.csv"}, 1, "can't read /no/such.csv: No such file"},
        {{"--replay", "/dev/null"}, 1, "/dev/null:1: no header time_s,sample,rate,beat"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kSim};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Program sim(argv, {}, "/");
        EXPECT_EQ(sim.Wait(5), c.status) << c.says;
        EXPECT_NE(sim.Output().find(c.says), std::string::npos) << sim.Output();
    }
}

TEST(SimulatorOptions, EndsOnSigtermAndWhenTheReaderGoesAway) {
    for (int sig : {SIGTERM, SIGINT}) {
        Program sim({kSim}, {}, "/");
        ASSERT_TRUE(sim.WaitFor("\n", 5));
        usleep(200 * 1000);
        sim.Signal(sig);
        EXPECT_EQ(sim.Wait(5), 0);
    }
    // No --count is given, so closing the device is what has to stop this run.
    Program sim({kSim}, {}, "/");
    ASSERT_TRUE(sim.WaitFor("\n", 5));
    const std::string out = sim.Output();
    int fd = open(out.substr(0, out.find('\n')).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    usleep(500 * 1000);
    close(fd);
    EXPECT_EQ(sim.Wait(10), 0);
}
