// The real firmware on the simulated board (trevanix-board), its UART read as it comes out.
// The board feeds A0 from the same pulse model, seed and all, as the one run here.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pulse.h"
#include "support.h"

namespace {

struct Record {
    double t;  // seconds of the board's time at its end
    int sample, rate, beat;
};

struct Output {
    std::vector<Record> records;
    int tags = 0;
    int tagsInsideRecords = 0;  // tag bytes found anywhere but on a line of their own
    std::vector<int> recordsBetweenTags;
};

// Runs the board for seconds, as fast as it goes, and reads its line.
Output Board(const std::string& args, double seconds) {
    const std::string command = std::string(TREVANIX_BUILD_DIR) +
                                "/trevanix-board --fast --stdout --seconds " +
                                std::to_string(seconds) + " " + args;
    Output out;
    int status = -1;
    const std::string text = Shell(command, &status);
    EXPECT_EQ(status, 0) << command;
    std::istringstream lines(text);
    int since = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line == "TRVXV3") {
            ++out.tags;
            if (since >= 0) out.recordsBetweenTags.push_back(since);
            since = 0;
            continue;
        }
        Record r;
        char end = 0;
        if (line.find("TRV") != std::string::npos ||
            sscanf(line.c_str(), "%d,%d,%d%c", &r.sample, &r.rate, &r.beat, &end) != 3) {
            ++out.tagsInsideRecords;
            continue;
        }
        r.t = (out.records.size() + 1) * 0.01;
        out.records.push_back(r);
        if (since >= 0) ++since;
    }
    return out;
}

}  // namespace

TEST(Board, SendsARecordEvery10msAndTheTagOnceASecondBetweenRecords) {
    for (int level : {0, 311, 600, 1023}) {
        const Output o = Board("--flat " + std::to_string(level), 5);
        EXPECT_EQ(o.tagsInsideRecords, 0) << level;
        EXPECT_NEAR(double(o.records.size()), 500, 1) << "100 records a second";
        EXPECT_NEAR(o.tags, 5, 1);
        for (int n : o.recordsBetweenTags) EXPECT_EQ(n, 100);
        for (const Record& r : o.records) {
            EXPECT_NEAR(r.sample, level, 2) << "the mean of the readings";
            EXPECT_EQ(r.rate, 0) << "a flat line has no rate";
            EXPECT_EQ(r.beat, 0) << "and no beat";
        }
    }
}

TEST(Board, FindsTheBeatsAndTheRateOfThePulse) {
    for (double bpm : {72.0, 180.0}) {
        const int seed = 11;
        const Output o =
            Board("--bpm " + std::to_string(bpm) + " --seed " + std::to_string(seed), 20);
        // The same readings, here: the steepest point of every pulse, and the true rate.
        PulseOptions p;
        p.rate = 500;
        p.bpm = bpm;
        p.seed = seed;
        p.body.systoleFollowsRate = true;
        Pulse pulse(p);
        std::vector<double> sent;
        std::vector<int> trueRate;
        for (int i = 0; i < 20 * 500; ++i) {
            const PulseSample s = pulse.NextSample();
            if (s.beat && i >= 3 * 500 && i < 19 * 500) sent.push_back((i + 1) * 0.002);
            if (i % 5 == 4) trueRate.push_back(s.rate);
        }
        // After the 2.2 s in which the detector learns the upstroke.
        std::vector<double> found;
        for (size_t k = 0; k < o.records.size(); ++k) {
            const Record& r = o.records[k];
            if (r.beat && r.t >= 3.06 && r.t < 19.2) found.push_back(r.t);
            if (r.t > 10 && k < trueRate.size() && r.beat) {
                EXPECT_NEAR(r.rate, trueRate[k], 2) << bpm << "/min at " << r.t << " s";
            }
        }
        EXPECT_NEAR(double(found.size()), double(sent.size()), 1) << bpm << "/min";
        int far = 0;
        for (double s : sent) {
            bool near = false;
            for (double f : found) near = near || (f >= s - 0.06 && f <= s + 0.2);
            far += !near;
        }
        EXPECT_EQ(far, 0) << bpm << "/min: pulses without a beat near them";
    }
}

// Recorded pulses fed to the real firmware: the sweep's harder cases, scored on the records
// the board sends, 10 ms apart. A flag is right from 60 ms before to 200 ms after a true
// beat's steepest upstroke, one a beat; the rate is held against 60000 / the mean of the last
// ten true intervals.
TEST(Board, FindsTheBeatsOfARecordedPulseFedToIt) {
    struct Case {
        const char* what;
        double bpm, swing, noise, notch;
        bool breathing;
    } cases[] = {
        {"72/min, swing 100, noise 3, breathing", 72, 100, 3, 0.42, true},
        {"200/min, swing 200, noise 3", 200, 200, 3, 0.42, false},
        {"60/min, swing 200, a strong notch", 60, 200, 3, 0.8, false},
    };
    for (const Case& c : cases) {
        PulseOptions p;
        p.rate = 500;
        p.bpm = c.bpm;
        p.amplitude = c.swing;
        p.baseline = 512 - c.swing / 2;
        p.noise = c.noise;
        p.wander = false;
        p.seed = 5;
        p.body.systoleFollowsRate = true;
        p.body.notch = c.notch;
        p.body.heightVary = 0.1;
        if (c.breathing) {
            p.body.breathCounts = c.swing / 2;
            p.body.breathHeight = 0.1;
        }
        Pulse pulse(p);
        const std::string file =
            ::testing::TempDir() + "trevanix-signal-" + std::to_string(getpid()) + ".txt";
        std::vector<double> truth;  // seconds
        {
            std::ofstream out(file);
            for (int i = 0; i < 32 * 500; ++i) {
                const PulseSample s = pulse.NextSample();
                if (s.beat) truth.push_back((i + 1) * 0.002);
                out << s.value << "\n";
            }
        }
        const Output o = Board("--signal " + file, 40);
        unlink(file.c_str());
        EXPECT_NEAR(double(o.records.size()), 3200, 1) << c.what << ": the board stops at its end";
        std::vector<double> flags;
        for (const Record& r : o.records)
            if (r.beat) flags.push_back(r.t);
        // Every beat from 8 s on has one flag near it, and every flag of that stretch a beat.
        long beats = 0, found = 0, doubled = 0, stray = 0;
        std::vector<double> offsets;
        for (double t : truth) {
            if (t < 8 || t > 31.5) continue;
            ++beats;
            int near = 0;
            for (double f : flags)
                if (f >= t - 0.06 && f <= t + 0.2) {
                    if (near++ == 0) offsets.push_back(f - t);
                }
            found += near > 0;
            doubled += near > 1;
        }
        for (double f : flags) {
            if (f < 8.2 || f > 31.44) continue;
            bool near = false;
            for (double t : truth) near = near || (f >= t - 0.06 && f <= t + 0.2);
            stray += !near;
        }
        EXPECT_GE(double(found) / beats, 0.99) << c.what;
        EXPECT_EQ(stray, 0) << c.what << ": a flag that is no beat";
        EXPECT_EQ(doubled, 0) << c.what << ": two flags on a beat";
        double mean = 0, square = 0;
        for (double x : offsets) mean += x;
        mean /= offsets.size();
        for (double x : offsets) square += (x - mean) * (x - mean);
        EXPECT_LE(std::sqrt(square / (offsets.size() - 1)) * 1000, 5) << c.what << ": timing";
        long readings = 0, rateRight = 0;
        for (const Record& r : o.records) {
            if (r.t < 8) continue;
            size_t b = 0;
            while (b < truth.size() && truth[b] <= r.t) ++b;
            if (b < 11) continue;
            const double ms = (truth[b - 1] - truth[b - 11]) * 1000 / 10;
            ++readings;
            rateRight += std::abs(r.rate - 60000 / ms) <= 3;
        }
        EXPECT_GE(double(rateRight) / readings, 0.98) << c.what << ": the rate";
    }
}

// A file that is no signal is refused with one line and status 2.
TEST(Board, ABadSignalFileIsRefused) {
    const std::string dir = ::testing::TempDir();
    const struct {
        std::string text;
        std::string said;
    } cases[] = {
        {"512\n600\n1024\n", ":3: not a reading from 0 to 1023"},
        {"512\n-3\n", ":2: not a reading from 0 to 1023"},
        {"512\n\n513\n", ":2: not a reading from 0 to 1023"},
        {"5 12\n", ":1: not a reading from 0 to 1023"},
        {"", ": no readings"},
    };
    for (const auto& c : cases) {
        const std::string file = dir + "trevanix-bad-signal-" + std::to_string(getpid());
        { std::ofstream(file) << c.text; }
        int status = -1;
        const std::string said =
            Shell(std::string(TREVANIX_BUILD_DIR) + "/trevanix-board --fast --stdout --signal " +
                      file + " 2>&1",
                  &status);
        EXPECT_EQ(status, 2) << c.text;
        EXPECT_EQ(said, "trevanix-board: " + file + c.said + "\n") << c.text;
        unlink(file.c_str());
    }
    const std::string command =
        std::string(TREVANIX_BUILD_DIR) + "/trevanix-board --signal /no/such/file 2> /dev/null";
    EXPECT_EQ(WEXITSTATUS(system(command.c_str())), 2);
}

TEST(Board, TheFingerTakenOffGivesRateZeroWithinThreeSeconds) {
    const Output o = Board("--bpm 72 --seed 5 --finger-off 10", 14);
    double zeroAt = -1;
    for (const Record& r : o.records) {
        if (r.t < 10) continue;
        if (r.t > 10.1) {
            EXPECT_EQ(r.beat, 0) << "no beat on a flat line, at " << r.t << " s";
        }
        if (r.rate == 0 && zeroAt < 0) zeroAt = r.t;
    }
    ASSERT_GT(zeroAt, 0);
    EXPECT_LE(zeroAt, 13.0);
    EXPECT_GT(o.records[999].rate, 60) << "the rate before";
}
