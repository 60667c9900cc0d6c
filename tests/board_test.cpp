// The real firmware on the simulated board (trevanix-board), its UART read as it comes out.
// The board feeds A0 from the same pulse model, seed and all, as the one run here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pulse.h"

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
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << command;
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
        Pulse pulse(p);
        std::vector<double> sent;
        std::vector<int> trueRate;
        for (int i = 0; i < 20 * 500; ++i) {
            const PulseSample s = pulse.NextSample();
            if (s.beat) sent.push_back((i + 1) * 0.002);
            if (i % 5 == 4) trueRate.push_back(s.rate);
        }
        std::vector<double> found;
        for (size_t k = 0; k < o.records.size(); ++k) {
            const Record& r = o.records[k];
            if (r.beat) found.push_back(r.t);
            if (r.t > 10 && k < trueRate.size() && r.beat) {
                EXPECT_NEAR(r.rate, trueRate[k], 2) << bpm << "/min at " << r.t << " s";
            }
        }
        EXPECT_NEAR(double(found.size()), double(sent.size()), 1) << bpm << "/min";
        int far = 0;
        for (double s : sent) {
            bool near = false;
            for (double f : found) near = near || std::abs(f - s) <= 0.06;
            far += !near;
        }
        EXPECT_LE(far, 1) << bpm << "/min: pulses without a beat within 60 ms";
    }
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
