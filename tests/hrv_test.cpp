// The analysis held against beat series known in advance.
#include <cairo.h>
#include <edflib.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop.h"
#include "hrv/ahead.h"
#include "hrv/beats.h"
#include "hrv/measures.h"
#include "hrv/shape.h"
#include "hrv_truth.h"
#include "pulse.h"
#include "recording/recording.h"

namespace {

// How the records reach the file: the monitor polls the line and stamps what it drew with
// the poll's time; a stall holds the polls back, a gap loses records, a jump moves time_s.
struct Line {
    double poll = 0.09;
    std::vector<std::pair<double, double>> stalls;  // at, seconds
    double gapAt = -1, gapSeconds = 0;
    double jumpAt = -1, jump = 0;
};

// A recording as the monitor makes one from the board: a record every period of the board's
// clock, stamped with the time of the poll that drew it, and a little late. What the board
// sent during the search comes as a backlog, all in the first poll.
struct Session {
    std::vector<double> truth;  // the heart's intervals, ms
    std::string csv;
};

Session Record(PulseOptions o, double seconds, const Line& line = {}, bool header = true) {
    Session s;
    o.onInterval = [&s](double ms) { s.truth.push_back(ms); };
    Pulse pulse(o);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> late(0, 0.004);
    std::ostringstream out;
    if (header) out << "time_s,sample,rate,beat\n";
    for (;;) {
        const double t = pulse.time();
        if (t > seconds) break;
        const PulseSample p = pulse.NextSample();
        if (t >= line.gapAt && t < line.gapAt + line.gapSeconds) continue;
        double poll = std::ceil(std::max(t, 1.5) / line.poll) * line.poll;
        for (const auto& [at, length] : line.stalls)
            if (poll >= at && poll < at + length) poll = at + length;
        double stamp = poll + late(rng) + 3.0;
        if (line.jumpAt >= 0 && t >= line.jumpAt) stamp += line.jump;
        char text[64];
        snprintf(text, sizeof text, "%.3f,%d,%d,%d\n", stamp, p.value, p.rate, p.beat ? 1 : 0);
        out << text;
    }
    s.csv = out.str();
    return s;
}

// What trevanix-hrv finds in a recording.
struct Analysis {
    std::vector<Interval> intervals;
    TimingSummary found;
    Timing timing;
    Measures m;
    bool Warned(const std::string& code) const {
        for (const char* w : m.warnings)
            if (code == w) return true;
        return false;
    }
};

Analysis Analyse(const std::string& csv, bool correct = true) {
    std::istringstream in(csv);
    RecordingReader reader(in);
    BeatSeries series(0, 1e300);
    BeatTimer timer([&series](const Beat& b) { series.Add(b); });
    Sample s;
    while (reader.Next(s) == RecordingReader::RECORD) timer.Add(s);
    timer.Finish();
    Analysis a;
    a.found = timer.summary();
    a.timing = series.Done(a.found);
    a.intervals = std::move(series.intervals);
    MarkArtefacts(a.intervals, correct);
    a.m = Measure(a.intervals, a.timing);
    return a;
}

std::string Verdict(const Analysis& a, const Truth& t) {
    char text[400];
    snprintf(text, sizeof text,
             "kept %zu of %zu (%.1f %%), lost %zu, misfits %zu of %zu flags, duration %.1f s, "
             "timing %.2f ms; RMSSD %.2f (true %.2f), SDNN %.2f (%.2f), SD1 %.2f (%.2f)",
             a.m.intervals, a.m.intervals + a.m.artefacts, a.m.kept_pct, a.m.lost, a.found.misfits,
             a.found.flags, a.m.duration_s, a.m.timing_ms, a.m.rmssd_ms, t.rmssd, a.m.sdnn_ms,
             t.sdnn, a.m.sd1_ms, t.sd1);
    std::string out = text;
    for (const char* w : a.m.warnings) out += std::string(" ") + w;
    return out;
}

// What is left of a pulse under the next one's foot: see the pulse model's test.
const double kTail = 0.35;

PulseOptions AtRest() {
    PulseOptions o;
    o.seed = 11;
    o.bpm = 75;
    o.rhythm = {true, 0.25, 15, 0.1, 10, 3};
    o.clockPpm = 4000;
    return o;
}

}  // namespace

// The kept intervals' errors against the truth's, which the kept ones are lined up with at
// one of the first few places: the least of score over those places.
double LinedUp(const Analysis& a, const std::vector<double>& truth,
               const std::function<double(const std::vector<double>&)>& score) {
    std::vector<double> kept;
    for (size_t i = 0; i < a.intervals.size(); ++i)
        if (a.intervals[i].kept()) kept.push_back(Length(a.intervals, i));
    double best = 1e300;
    std::vector<double> errors(kept.size());
    for (size_t shift = 0; shift < 4 && shift + kept.size() <= truth.size(); ++shift) {
        for (size_t i = 0; i < kept.size(); ++i) errors[i] = kept[i] - truth[i + shift];
        best = std::min(best, score(errors));
    }
    return best;
}

// The standard deviation of a beat's timing error: the intervals' errors hold two beats' each.
double TrueTimingError(const Analysis& a, const std::vector<double>& truth) {
    return LinedUp(a, truth, [](const std::vector<double>& errors) {
        double sum = 0, squares = 0;
        for (double e : errors) sum += e, squares += e * e;
        const double n = static_cast<double>(errors.size());
        return std::sqrt((squares - sum * sum / n) / (n - 1) / 2);
    });
}

// The true beats' onsets, in seconds of the model's time: its first is at 0.3 s.
std::vector<double> Onsets(const std::vector<double>& truth) {
    std::vector<double> onsets = {0.3};
    for (double ms : truth) onsets.push_back(onsets.back() + ms / 1000);
    return onsets;
}

TEST(Hrv, FiveMinutesAtRestMatchTheTruth) {
    const Session s = Record(AtRest(), 300);
    const Analysis a = Analyse(s.csv);
    const Measures& m = a.m;
    const Truth t(s.truth);
    EXPECT_EQ(m.artefacts, 0u) << Verdict(a, t);
    EXPECT_TRUE(m.warnings.empty()) << Verdict(a, t);
    EXPECT_NEAR(m.mean_rr_ms, t.mean, 1.0);
    ExpectWithin(m.sdnn_ms, t.sdnn, 0.05, "SDNN");
    ExpectWithin(m.rmssd_ms, t.rmssd, 0.05, "RMSSD");
    ExpectWithin(m.sd1_ms, t.sd1, 0.05, "SD1");
    ExpectWithin(m.sd2_ms, t.sd2, 0.05, "SD2");
    ExpectWithin(m.duration_s, 300 - 1.5, 0.01, "duration");
    // Sinusoids of depth A carry A² / 2; white jitter spreads evenly up to the Nyquist
    // frequency of the mean rate.
    const double nyquist = 1000 / (2 * t.mean), j2 = 3.0 * 3.0;
    const double lf = 10.0 * 10 / 2 + j2 * 0.11 / nyquist, hf = 15.0 * 15 / 2 + j2 * 0.25 / nyquist;
    ASSERT_TRUE(m.frequency);
    ExpectWithin(m.lf_ms2, lf, 0.25, "LF");
    ExpectWithin(m.hf_ms2, hf, 0.25, "HF");
    ExpectWithin(m.lf_hf, lf / hf, 0.25, "LF/HF");
}

// Beats timed by the whole pulse: a calm heart's small variability is measured as it is, and
// where a weak pulse's timing error would raise RMSSD, the verdict says so.
// Each pulse's fall runs on under the next one's foot, by what the interval left of it, and
// breathing moves the baseline: the beat is timed by its upstroke all the same.
TEST(Hrv, BeatsAreTimedByThePulsesShape) {
    const struct {
        double amplitude, breathMs, jitterMs;
        double within;  // RMSSD and SD1 against the truth; 0: weak-signal must be given
    } cases[] = {
        {260, 5, 1, 0.03},   // a strong pulse, a true RMSSD near 5 ms
        {50, 10, 20, 0.05},  // a weak one at about 30 ms
        {50, 5, 1, 0},       // a weak one at about 5 ms
    };
    for (const auto& c : cases) {
        PulseOptions o = AtRest();
        o.amplitude = c.amplitude;
        o.rhythm = {true, 0.25, c.breathMs, 0.1, 3, c.jitterMs};
        o.body.tail = kTail;
        const Session s = Record(o, 200);
        const Analysis a = Analyse(s.csv);
        const Truth t(s.truth);
        const std::string verdict = Verdict(a, t);
        EXPECT_EQ(a.m.artefacts, 0u) << verdict;
        EXPECT_NEAR(a.m.mean_rr_ms, t.mean, 0.5) << verdict;
        const double error = TrueTimingError(a, s.truth);
        EXPECT_LE(a.m.timing_ms, 1.5 * error) << verdict << "; true error " << error;
        EXPECT_GE(a.m.timing_ms, error / 1.5) << verdict << "; true error " << error;
        if (c.within == 0) {
            EXPECT_TRUE(a.Warned("weak-signal")) << verdict;
            continue;
        }
        const double within = a.Warned("weak-signal") ? 0.08 : c.within;
        ExpectWithin(a.m.rmssd_ms, t.rmssd, within, verdict.c_str());
        ExpectWithin(a.m.sd1_ms, t.sd1, within, verdict.c_str());
        if (c.amplitude > 100) {
            EXPECT_TRUE(a.m.warnings.empty()) << verdict;
        }
    }
}

// The pulse changes with the rate, slowly: the shape made anew follows it without moving the
// beats' times, so that no interval takes a step.
TEST(Hrv, AShapeMadeAnewMovesNoBeat) {
    PulseOptions o = AtRest();
    o.amplitude = 260;
    o.noise = 1;
    o.body.systoleFollowsRate = true;
    o.rhythm = {true, 0.25, 2, 0.004, 120, 0.5};
    const Session s = Record(o, 300);
    const Analysis a = Analyse(s.csv);
    ASSERT_EQ(a.m.artefacts, 0u) << Verdict(a, Truth(s.truth));
    const double worst = LinedUp(a, s.truth, [](const std::vector<double>& errors) {
        double far = 0;
        for (double e : errors) far = std::max(far, std::abs(e));
        return far;
    });
    EXPECT_LT(worst, 1.5) << "ms, the worst interval";
}

// A pulse is a rise from a foot to a peak with a fall about it. A broad one (the median of a
// real recording's pulses: a tall diastolic wave on a wide peak, at 100 a minute) falls only
// after the shape's end, but into its foot; a step in the baseline falls nowhere.
TEST(Hrv, ABroadPulseIsAPulseAndAStepIsNone) {
    const float broad[PulseShape::kPoints] = {
        0.48, 0.40, 0.31, 0.24, 0.17, 0.11, 0.06, 0.02, 0.00, 0.00, 0.03, 0.07, 0.13,
        0.21, 0.30, 0.40, 0.51, 0.61, 0.70, 0.79, 0.86, 0.92, 0.96, 0.99, 1.00, 1.00,
        1.00, 0.99, 0.98, 0.97, 0.97, 0.96, 0.95, 0.93, 0.93, 0.90, 0.90, 0.89};
    float step[PulseShape::kPoints];
    for (int k = 0; k < PulseShape::kPoints; ++k) step[k] = k < 8 ? 0 : broad[k];
    for (const auto& [points, pulse] :
         {std::pair<const float*, bool>{broad, true}, {step, false}}) {
        std::vector<float> aligned;
        for (int copy = 0; copy < 3; ++copy)
            aligned.insert(aligned.end(), points, points + PulseShape::kPoints);
        PulseShape shape;
        EXPECT_EQ(shape.Build(aligned), pulse) << (pulse ? "the broad pulse" : "the step");
        EXPECT_EQ(shape.ready(), pulse);
    }
}

// Slow deep breathing swings the intervals far, but smoothly: all of it is the heart's.
TEST(Hrv, DeepBreathingIsKept) {
    const struct { double bpm, breathHz, breathMs; } cases[] = {{60, 0.1, 160}, {160, 0.1, 60}};
    for (const auto& c : cases) {
        PulseOptions o = AtRest();
        o.bpm = c.bpm;
        o.rhythm = {true, c.breathHz, c.breathMs, 0.03, 5, 3};
        const Session s = Record(o, 300);
        const Analysis a = Analyse(s.csv);
        const Truth t(s.truth);
        const std::string verdict = Verdict(a, t);
        EXPECT_GE(a.m.kept_pct, 99) << verdict;
        EXPECT_TRUE(a.m.warnings.empty()) << verdict;
        ExpectWithin(a.m.sdnn_ms, t.sdnn, 0.05, verdict.c_str());
        ExpectWithin(a.m.rmssd_ms, t.rmssd, 0.05, verdict.c_str());
    }
}

// Early beats, missed ones and knocks, found by their neighbourhood: the normal intervals are
// kept, and when many are spoilt the verdict says so.
TEST(Hrv, ArtefactsAreFoundAndLeftOut) {
    const struct {
        double seconds;
        std::vector<double> ectopic, miss, knock;
        bool many;
    } cases[] = {
        {200, {40.3, 120.6}, {70.2}, {100.55, 150.3}, false},
        {200, {20, 30, 40, 50, 60, 70, 80, 90, 100, 110}, {35, 75}, {45, 85, 125}, true},
        // ten in five minutes; the second knock falls on an upstroke
        {300, {30, 95, 160, 240}, {60, 130, 200}, {45.4, 110.7, 270.2}, false},
    };
    for (const auto& c : cases) {
        PulseOptions o = AtRest();
        o.ectopicAt = c.ectopic;
        o.missAt = c.miss;
        o.knockAt = c.knock;
        const Session s = Record(o, c.seconds);
        const Analysis a = Analyse(s.csv);
        // The heart's normal intervals: all but the early beats' and the pauses after them.
        std::vector<double> normal, around;
        for (size_t i = 0; i < s.truth.size(); ++i) {
            around.assign(s.truth.begin() + static_cast<long>(i >= 5 ? i - 5 : 0),
                          s.truth.begin() + static_cast<long>(std::min(s.truth.size(), i + 6)));
            std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 2),
                             around.end());
            if (std::abs(s.truth[i] - around[around.size() / 2]) < 0.15 * around[around.size() / 2])
                normal.push_back(s.truth[i]);
        }
        const Truth t(normal);
        const std::string verdict = Verdict(a, t);
        EXPECT_EQ(normal.size() + 2 * c.ectopic.size(), s.truth.size());
        // A missed beat's long interval is left out, so its two true ones are lost; so are the
        // two of a beat whose upstroke a knock struck.
        size_t spoilt = 0;
        for (double onset : Onsets(s.truth))
            for (double k : c.knock) spoilt += k >= onset && k < onset + 0.1;
        const double expected = static_cast<double>(normal.size() - 2 * (c.miss.size() + spoilt));
        EXPECT_EQ(a.Warned("many-artefacts"), c.many) << verdict;
        if (c.many) continue;
        EXPECT_NEAR(static_cast<double>(a.m.intervals), expected, 2) << verdict;
        EXPECT_NEAR(a.m.mean_rr_ms, t.mean, 1.0) << verdict;
        ExpectWithin(a.m.rmssd_ms, t.rmssd, 0.05, verdict.c_str());
        ExpectWithin(a.m.sdnn_ms, t.sdnn, 0.05, verdict.c_str());
    }
}

// A knock on the sensor beside an upstroke, on its foot or its peak, leaves the beat's own
// samples to time it by: no interval is lost to it.
TEST(Hrv, AKnockBesideAnUpstrokeSpoilsNoBeat) {
    PulseOptions o = AtRest();
    const Session clean = Record(o, 200);
    const std::vector<double> onsets = Onsets(clean.truth);
    for (size_t beat = 20; beat + 20 < onsets.size(); beat += 20)
        o.knockAt.push_back(onsets[beat] + (beat % 40 == 0 ? -0.1 : 0.16));
    const Session knocked = Record(o, 200);
    ASSERT_EQ(knocked.truth, clean.truth);
    const Analysis a = Analyse(clean.csv), k = Analyse(knocked.csv);
    const std::string verdict = Verdict(k, Truth(knocked.truth));
    EXPECT_EQ(k.m.intervals, a.m.intervals) << verdict;
    EXPECT_EQ(k.found.misfits, o.knockAt.size()) << verdict << ": only the knocks' flags";
    ExpectWithin(k.m.rmssd_ms, a.m.rmssd_ms, 0.01, verdict.c_str());
}

// Noise flagged at random is no heart: with none of a pulse in it, no shape is found; a
// recording with a finger off for a while keeps what fits and says that much was left out.
TEST(Hrv, NoiseIsNoHeart) {
    const Session s = Record(AtRest(), 200);
    std::mt19937 rng(5);
    std::normal_distribution<double> level(500, 80);
    std::istringstream lines(s.csv);
    std::string noise, half, line;
    for (std::getline(lines, line); noise.empty(); noise = half = line + "\n") {
    }
    while (std::getline(lines, line)) {
        const double t = atof(line.c_str());
        char text[64];
        snprintf(text, sizeof text, "%.3f,%ld,70,%d\n", t, std::lround(level(rng)),
                 rng() % 80 == 0 ? 1 : 0);
        noise += text;
        half += t > 80 && t < 120 ? text : line + "\n";
    }
    const Analysis none = Analyse(noise);
    EXPECT_FALSE(none.found.shape) << Verdict(none, Truth(s.truth));
    const Analysis some = Analyse(half);
    const std::string verdict = Verdict(some, Truth(s.truth));
    EXPECT_TRUE(some.found.shape) << verdict;
    EXPECT_TRUE(some.Warned("many-artefacts")) << verdict;
    EXPECT_GT(some.m.intervals, 180u) << verdict;
    ExpectWithin(some.m.rmssd_ms, Truth(s.truth).rmssd, 0.05, verdict.c_str());
}

// An irregular rhythm, as in atrial fibrillation, is kept as it is and said to be irregular;
// a regular one with much variability is not.
TEST(Hrv, AnIrregularRhythmIsSaidSo) {
    const struct {
        double irregular, breathMs, jitterMs;
        bool said;
    } cases[] = {{0.2, 0, 0, true}, {0.12, 0, 0, true}, {0, 60, 25, false}};
    for (const auto& c : cases) {
        PulseOptions o = AtRest();
        o.bpm = 90;
        o.rhythm = {true, 0.2, c.breathMs, 0.1, 20, c.jitterMs, c.irregular};
        const Session s = Record(o, 200);
        const Analysis a = Analyse(s.csv);
        const Truth t(s.truth);
        const std::string verdict = Verdict(a, t);
        EXPECT_EQ(a.Warned("irregular-rhythm"), c.said) << verdict;
        ExpectWithin(a.m.sdnn_ms, t.sdnn, 0.1, verdict.c_str());
    }
}

// time_s as the monitor wrote it: a step back or ahead splits the recording, and its
// stretches are laid end to end; slow polls and stalls split nothing and lose nothing.
TEST(Hrv, TimeAsItWent) {
    PulseOptions o = AtRest();
    Line jump, lost, slow;
    jump.jumpAt = 100;
    jump.jump = 3600;
    lost.gapAt = 100;
    lost.gapSeconds = 3;
    slow.poll = 0.3;
    for (double at = 20; at < 190; at += 17) slow.stalls.push_back({at, 0.4});
    const struct {
        const char* what;
        Line line;
        bool joined;  // a second session after the first, time_s from 0 again
        double seconds;
        size_t steps;
    } cases[] = {
        {"an hour's jump", jump, false, 200, 1},
        {"two sessions joined", {}, true, 300, 1},
        {"records lost", lost, false, 197, 1},
        {"slow polls and stalls", slow, false, 200, 0},
    };
    for (const auto& c : cases) {
        Session s = Record(o, c.joined ? 150 : 200, c.line);
        if (c.joined) {
            PulseOptions other = o;
            other.seed = 12;
            const Session more = Record(other, 150, c.line, false);
            s.csv += more.csv;
            s.truth.insert(s.truth.end(), more.truth.begin(), more.truth.end());
        }
        const Analysis a = Analyse(s.csv);
        const Truth t(s.truth);
        const std::string verdict = std::string(c.what) + ": " + Verdict(a, t);
        EXPECT_EQ(a.found.steps, c.steps) << verdict;
        EXPECT_EQ(a.Warned("time-jump"), c.steps > 0) << verdict;
        ExpectWithin(a.m.duration_s, c.seconds - 1.5 * (c.joined ? 2 : 1), 0.02, verdict.c_str());
        // Every interval the heart made is kept, left out or counted lost, but for the
        // first and those a gap took.
        const double gap = c.line.gapSeconds * 1000 / t.mean;
        EXPECT_NEAR(static_cast<double>(a.m.intervals + a.m.artefacts + a.m.lost),
                    static_cast<double>(s.truth.size()) - gap, 3)
            << verdict;
        EXPECT_LE(a.m.artefacts, 2u) << verdict;
        for (const Interval& i : a.intervals) EXPECT_LT(i.ms, 2000) << verdict;
        ExpectWithin(a.m.rmssd_ms, t.rmssd, 0.05, verdict.c_str());
        ExpectWithin(a.m.sdnn_ms, t.sdnn, 0.05, verdict.c_str());
    }
    // Ninety seconds are too short for LF.
    const Analysis brief = Analyse(Record(o, 90).csv);
    EXPECT_TRUE(brief.Warned("short"));
    EXPECT_FALSE(brief.m.frequency);
}

// Read ahead on a thread, a recording gives the plain reader's records in its order, and
// the same end: a bad line or a cut-short one several batches in, with its number.
std::string Records(int n) {
    std::string records = "time_s,sample,rate,beat\n";
    for (int i = 0; i < n; ++i) {
        char line[40];
        snprintf(line, sizeof line, "%d.%02d0,%d,72,%d\n", i / 100, i % 100, i % 1024, i % 7 == 0);
        records += line;
    }
    return records;
}

// What a reader gives: its records, and how it ended.
struct Given {
    std::vector<Sample> records;
    RecordingReader::Result end = RecordingReader::RECORD;
    bool operator==(const Given& o) const {
        return end == o.end && std::equal(records.begin(), records.end(), o.records.begin(),
                                          o.records.end(), [](const Sample& x, const Sample& y) {
                                              return x.us == y.us && x.sample == y.sample &&
                                                     x.rate == y.rate && x.beat == y.beat;
                                          });
    }
};

Given ReadPlain(RecordingReader& reader) {
    Given g;
    for (Sample s; (g.end = reader.Next(s)) == RecordingReader::RECORD;) g.records.push_back(s);
    return g;
}

Given ReadAheadAll(RecordingReader& reader) {
    Given g;
    ReadAhead ahead(reader);
    for (const std::vector<Sample>* batch; !(batch = &ahead.Next())->empty();)
        g.records.insert(g.records.end(), batch->begin(), batch->end());
    g.end = ahead.result();
    EXPECT_TRUE(ahead.Next().empty()) << "the end stays";
    return g;
}

TEST(Hrv, ReadAheadGivesTheReadersRecordsAndItsEnd) {
    const std::string records = Records(20000);
    for (const std::string& text :
         {records, records + "1.5,5,x,0\n" + records, records + "200.1,5,6",
          std::string("time_s,sample,rate,beat\n"), std::string("time_s,sample\n")}) {
        std::istringstream plainIn(text), aheadIn(text);
        RecordingReader plain(plainIn), read(aheadIn);
        const Given want = ReadPlain(plain), got = ReadAheadAll(read);
        EXPECT_EQ(got.records.size(), want.records.size());
        EXPECT_TRUE(got == want);
        EXPECT_EQ(read.Line(), plain.Line());
        EXPECT_EQ(read.CutShort(), plain.CutShort());
    }
    // Left after a batch, it stops reading and comes back.
    std::istringstream in(records + records + records);
    RecordingReader reader(in);
    ReadAhead ahead(reader);
    EXPECT_FALSE(ahead.Next().empty());
}

// Where no thread can be had (here the address space is full), the recording is read and the
// periodogram summed on the caller's thread, to the same records and the same powers.
TEST(Hrv, WithNoThreadToBeHadTheWorkIsDoneAlone) {
    const std::string records = Records(20000);
    std::istringstream plainIn(records);
    RecordingReader plain(plainIn);
    const Given want = ReadPlain(plain);
    std::vector<Interval> v;
    for (double t = 0; t < 600; t += 0.8)
        v.push_back({t, static_cast<float>(850 + 20 * std::sin(0.5 * t)), 0, Kind::kKept, false});
    const Spectrum spectrum = LombScargle(v);
    ASSERT_FALSE(spectrum.power.empty());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for what the work allocates, none for a thread's stack: a bigger one than the
        // stacks that the threads before left for reuse.
        pthread_attr_t big;
        if (pthread_attr_init(&big) != 0 || pthread_attr_setstacksize(&big, 64 << 20) != 0 ||
            pthread_setattr_default_np(&big) != 0)
            _exit(2);
        long pages = 0;
        if (FILE* f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%ld", &pages) != 1) pages = 0;
            fclose(f);
        }
        const rlim_t room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (4 << 20);
        const rlimit limit = {room, room};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        try {
            std::thread([] {}).join();
            _exit(77);  // threads are still had (an emulator keeps no such limit)
        } catch (const std::system_error&) {
        }
        std::istringstream in(records);
        RecordingReader reader(in);
        const Spectrum alone = LombScargle(v);
        _exit(ReadAheadAll(reader) == want && alone.power == spectrum.power ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "threads can't be refused here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Intervals whose answers are known: successive differences only between adjacent kept
// intervals of one stretch.
TEST(Hrv, TimeDomainByTheDefinitions) {
    std::vector<Interval> v;
    double at = 0;
    auto add = [&](float ms, uint16_t stretch) {
        at += ms / 1000;
        v.push_back({at, ms, stretch, Kind::kKept, false});
    };
    for (float ms : {800, 860, 800, 860, 800}) add(ms, 0);
    add(1500, 0);  // more than 20 % from its neighbours
    for (float ms : {800, 840}) add(ms, 0);
    for (float ms : {900, 900}) add(ms, 1);
    MarkArtefacts(v);
    ASSERT_FALSE(v[5].kept());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].kept(), i != 5) << i;
    const Measures m = Measure(v, {11});
    EXPECT_EQ(m.intervals, 9u);
    EXPECT_EQ(m.artefacts, 1u);
    // Differences: 60, -60, 60, -60 | 40 | 0: the ones across the artefact and the gap are out.
    EXPECT_NEAR(m.rmssd_ms, std::sqrt((4 * 3600 + 1600 + 0) / 6.0), 1e-9);
    EXPECT_NEAR(m.pnn50_pct, 100.0 * 4 / 6, 1e-9);
    EXPECT_NEAR(m.mean_rr_ms, (800 * 4 + 860 * 2 + 840 + 1800) / 9.0, 1e-9);
    EXPECT_FALSE(m.frequency) << "far less than two minutes";
    EXPECT_EQ(Intervals({{1.0, 0, 0}, {1.8, 0, 0}, {5.0, 1, 0}, {5.9, 1, 0}}).size(), 2u)
        << "none spans a gap";
}

// A sinusoid of depth A ms in the intervals has power A² / 2, found in its band.
TEST(Hrv, LombScargleFindsASinusoidsPower) {
    for (const double f : {0.08, 0.25}) {
        std::vector<Interval> v;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> uneven(0.7, 0.9);
        for (double t = 0; t < 300; t += uneven(rng))
            v.push_back({t, static_cast<float>(850 + 20 * std::sin(2 * 3.14159265358979 * f * t)),
                         0, Kind::kKept, false});
        const Spectrum s = LombScargle(v);
        const bool low = f < 0.15;
        EXPECT_NEAR(s.Band(0.04, 0.15), low ? 200 : 0, 200 * 0.05) << f;
        EXPECT_NEAR(s.Band(0.15, 0.40), low ? 0 : 200, 200 * 0.05) << f;
    }
}

// The program as a user runs it.
class HrvProgram : public ::testing::Test {
  protected:
    std::string dir = ::testing::TempDir() + "hrv-" + std::to_string(getpid()) + "/";
    void SetUp() override { ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0); }
    void TearDown() override { ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0); }

    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir + name, std::ios::binary) << text;
        return dir + name;
    }
    // A run and what it must end with: its status, and a text in what it printed.
    struct Said {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    void ExpectSaid(const std::vector<Said>& cases) {
        for (const Said& c : cases) {
            std::string out;
            EXPECT_EQ(Run(c.args, &out), c.status) << out;
            EXPECT_NE(out.find(c.said), std::string::npos) << out;
        }
    }

    // Runs trevanix-hrv; its status, with what it printed in out.
    int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::vector<std::string> argv = {std::string(TREVANIX_BUILD_DIR) + "/trevanix-hrv"};
        argv.insert(argv.end(), args.begin(), args.end());
        Program p(argv, {{"FREETYPE_PROPERTIES", ""}}, dir);
        const int status = p.Wait(60);
        if (out != nullptr) *out = p.Output();
        return status;
    }
};

TEST_F(HrvProgram, BadInputsEndWithTheirStatusAndOneLine) {
    const std::string header = "time_s,sample,rate,beat\n";
    const std::string few = Write("few.csv", header + "0.000,500,70,1\n0.010,500,70,0\n");
    const std::string bad = Write("bad.csv", header + "0.000,500,70,1\n0.010,x,70,0\n");
    // Five minutes of noise, flagged at random as if it held beats.
    std::string records = header;
    std::mt19937 rng(5);
    std::normal_distribution<double> level(500, 80);
    for (int i = 0; i < 30000; ++i)
        records += std::to_string(i / 100.0) + "," + std::to_string(std::lround(level(rng))) +
                   ",70," + (rng() % 80 == 0 ? "1\n" : "0\n");
    const std::string noise = Write("noise.csv", records);
    ExpectSaid({
        {{dir + "none.csv"}, 66, "trevanix-hrv: can't read " + dir + "none.csv: No such file"},
        {{dir}, 66, "Is a directory"},
        {{bad}, 65, "trevanix-hrv: " + bad + ":3: not a record of time_s,sample,rate,beat\n"},
        {{"/dev/zero"}, 65, "trevanix-hrv: /dev/zero:1: line too long\n"},
        {{"-h"}, 0, "usage: trevanix-hrv"},
        {{"--", "-h"}, 66, "can't read -h"},
        {{few}, 65, "trevanix-hrv: " + few + ": too few beats (0) to measure\n"},
        {{noise}, 65, "trevanix-hrv: " + noise + ": no pulse found: "},
        {{"--frm", "3", few}, 64, "usage: trevanix-hrv"},
        {{"--from", "x", few}, 64, "bad --from x"},
        {{"--from", "9", "--to", "3", few}, 64, "--from must come before --to"},
        {{}, 64, "no recording given"},
    });
}

TEST_F(HrvProgram, ReportsJsonIntervalsAndAPicture) {
    const Session s = Record(AtRest(), 150);
    // A spreadsheet's mark before the header, and a last line cut short; a name from another
    // code page (Latin-1), which the picture can't show as UTF-8 but must still draw.
    const std::string file = Write("rest \xFC.csv", "\xEF\xBB\xBF" + s.csv + "151.2,49");
    std::string out;
    ASSERT_EQ(Run({"--json", "--ibi", "rr.txt", "--beats", "beats.csv", "--plot",
                   "hrv \xC3\xBC.png", file},
                  &out),
              0)
        << out;
    EXPECT_NE(out.find("trevanix-hrv: " + file + ":"), std::string::npos) << out;
    EXPECT_NE(out.find("cut short"), std::string::npos) << out;
    const std::string json = out.substr(out.find('{'));
    const char* keys[] = {"beats",   "intervals", "artefacts", "lost",       "duration_s",
                          "kept_s",  "kept_pct",  "timing_ms", "mean_rr_ms", "mean_hr_bpm",
                          "sdnn_ms", "rmssd_ms",  "pnn50_pct", "sd1_ms",     "sd2_ms",
                          "lf_ms2",  "hf_ms2",    "lf_hf",     "warnings"};
    size_t at = 0;
    for (const char* k : keys) {
        const size_t found = json.find(std::string("\"") + k + "\": ", at);
        EXPECT_NE(found, std::string::npos) << k << " in " << json;
        at = found;
    }
    EXPECT_EQ(std::count(json.begin(), json.end(), ':'), 19) << json;
    EXPECT_NE(json.find("\"warnings\": []}"), std::string::npos) << json;
    EXPECT_EQ(json.find("null"), std::string::npos) << json;
    const Measures m = Analyse(s.csv).m;
    char mean[64];
    snprintf(mean, sizeof mean, "\"mean_rr_ms\": %.10g,", m.mean_rr_ms);
    EXPECT_NE(json.find(mean), std::string::npos) << json;

    // One interval a line, in ms, artefacts included.
    std::ifstream ibi(dir + "rr.txt");
    std::vector<double> rr;
    for (double v; ibi >> v;) rr.push_back(v);
    EXPECT_EQ(rr.size(), m.intervals + m.artefacts);
    for (double v : rr) EXPECT_NEAR(v, Truth(s.truth).mean, 60);

    // Every timed beat, a line each: the first begins the recording and ends no interval;
    // each later one ends the interval --ibi wrote, and carries its kind and its error.
    std::ifstream table(dir + "beats.csv");
    std::string line;
    ASSERT_TRUE(std::getline(table, line));
    EXPECT_EQ(line, "time_s,interval_ms,kind,error_ms");
    std::vector<std::string> rows;
    while (std::getline(table, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), m.beats);
    double last = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        double t = 0, ms = 0, err = 0;
        char kind[16] = "";
        if (i == 0) {
            ASSERT_EQ(sscanf(rows[i].c_str(), "%lf,,%15[a-z],%lf", &t, kind, &err), 3) << rows[i];
            EXPECT_STREQ(kind, "first");
        } else {
            ASSERT_EQ(sscanf(rows[i].c_str(), "%lf,%lf,%15[a-z],%lf", &t, &ms, kind, &err), 4)
                << rows[i];
            EXPECT_STREQ(kind, "normal") << rows[i];
            EXPECT_NEAR(ms, rr[i - 1], 0.05) << rows[i];
            EXPECT_NEAR((t - last) * 1000, ms, 0.5) << rows[i];
        }
        EXPECT_GT(err, 0) << rows[i];
        EXPECT_LT(err, 5) << rows[i];
        last = t;
    }

    cairo_surface_t* png = cairo_image_surface_create_from_png((dir + "hrv \xC3\xBC.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_GE(cairo_image_surface_get_width(png), 800);
    EXPECT_GE(cairo_image_surface_get_height(png), 500);
    // Not blank: the trace's blue, the artefacts' red, both bands' shades, and text.
    std::set<uint32_t> colours;
    const unsigned char* px = cairo_image_surface_get_data(png);
    for (int y = 0; y < cairo_image_surface_get_height(png); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(png); ++x)
            colours.insert(*reinterpret_cast<const uint32_t*>(
                               px + y * cairo_image_surface_get_stride(png) + x * 4) &
                           0xFFFFFF);
    EXPECT_GT(colours.size(), 50u);
    cairo_surface_destroy(png);
}

TEST_F(HrvProgram, TheReportSaysWhatIsMissingAndWhy) {
    PulseOptions o = AtRest();
    o.ectopicAt = {150};
    const Session s = Record(o, 200);
    const std::string file = Write("rest.csv", s.csv);
    std::string whole, part, json, raw;
    ASSERT_EQ(Run({file}, &whole), 0);
    ASSERT_EQ(Run({"--json", "--no-correction", file}, &raw), 0);
    std::string table;
    ASSERT_EQ(Run({"--beats", "beats.csv", file}), 0);
    {
        std::ifstream in(dir + "beats.csv");
        table.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The beats that end the two intervals left out carry their kinds, the early one ectopic.
    size_t left = 0;
    std::istringstream rows(table);
    for (std::string row; std::getline(rows, row);)
        left += row.find(",normal,") == std::string::npos &&
                row.find(",first,") == std::string::npos && row.find("time_s") != 0;
    EXPECT_EQ(left, 2u) << table;
    EXPECT_NE(table.find(",ectopic,"), std::string::npos) << table;
    // The early beat's two intervals are left out, unless asked not to.
    EXPECT_NE(whole.find("Artefacts left out            2"), std::string::npos) << whole;
    EXPECT_NE(raw.find("\"artefacts\": 0,"), std::string::npos) << raw;
    EXPECT_EQ(whole.find("Warning"), std::string::npos) << whole;
    ASSERT_EQ(Run({"--from", "20", "--to", "80", file}, &part), 0);
    ASSERT_EQ(Run({"--json", "--from", "20", "--to", "80", file}, &json), 0);
    EXPECT_NE(whole.find("LF/HF"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("not measured"), std::string::npos) << whole;
    EXPECT_NE(part.find("LF and HF are not measured: they need 120 s of kept intervals"),
              std::string::npos)
        << part;
    EXPECT_NE(part.find("\nWarning: short: 59 s of intervals kept, less than 2 minutes"),
              std::string::npos)
        << part;
    for (const char* k : {"\"lf_ms2\": null", "\"hf_ms2\": null", "\"lf_hf\": null",
                          "\"duration_s\": 60,", "\"warnings\": [\"short\"]}"})
        EXPECT_NE(json.find(k), std::string::npos) << json;
    // About a minute of beats at 75 a minute.
    const size_t at = json.find("\"beats\": ");
    ASSERT_NE(at, std::string::npos);
    const int beats = atoi(json.c_str() + at + 9);
    EXPECT_NEAR(beats, 75, 3) << json;
}

namespace {

// A figure of trevanix-hrv's JSON object; NaN when it is not there.
double Figure(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? NAN : atof(json.c_str() + at + key.size() + 4);
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An EDF as another program writes one, with EDFlib: an ECG at 256 Hz, the pulse at 125 Hz
// in a physical unit of its own, and breathing at 32 Hz, a data record a second. The true
// intervals of its pulse.
std::vector<double> WriteForeignEdf(const std::string& path, bool bdf, const char* pulseLabel,
                                    int seconds) {
    PulseOptions o = AtRest();
    o.rate = 125;
    o.clockPpm = 0;
    o.noise = 1;
    std::vector<double> truth;
    o.onInterval = [&truth](double ms) { truth.push_back(ms); };
    Pulse pulse(o);
    const int h = edfopen_file_writeonly(
        path.c_str(), bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS, 3);
    EXPECT_GE(h, 0) << path;
    const int top = bdf ? 8388607 : 32767;
    const struct {
        const char* label;
        int rate;
        double range;
        const char* unit;
    } signals[] = {{"ECG", 256, 5000, "uV"}, {pulseLabel, 125, 60, "a.u."}, {"Resp", 32, 1, "V"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(edf_set_samplefrequency(h, i, signals[i].rate), 0);
        edf_set_physical_maximum(h, i, signals[i].range);
        edf_set_physical_minimum(h, i, -signals[i].range);
        edf_set_digital_maximum(h, i, top);
        edf_set_digital_minimum(h, i, -top - 1);
        edf_set_label(h, i, signals[i].label);
        edf_set_physical_dimension(h, i, signals[i].unit);
    }
    std::vector<double> buffer(256);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < 256; ++i) buffer[i] = 800 * std::sin(2 * M_PI * (s + i / 256.0));
        EXPECT_EQ(edfwrite_physical_samples(h, buffer.data()), 0);
        for (int i = 0; i < 125; ++i) buffer[i] = (pulse.NextSample().value - 512) * 0.1;
        EXPECT_EQ(edfwrite_physical_samples(h, buffer.data()), 0);
        for (int i = 0; i < 32; ++i) buffer[i] = 0.5 * std::sin(2 * M_PI * (s + i / 32.0) / 4);
        EXPECT_EQ(edfwrite_physical_samples(h, buffer.data()), 0);
    }
    EXPECT_EQ(edfclose_file(h), 0);
    return truth;
}

}  // namespace

TEST_F(HrvProgram, AnEdfFromAnotherProgramIsTimedByTheBoardsDetector) {
    for (const bool bdf : {false, true}) {
        const std::string file = dir + (bdf ? "psg.bdf" : "psg.edf");
        const Truth t(WriteForeignEdf(file, bdf, "Pleth", 300));
        std::string out;
        ASSERT_EQ(Run({"--json", "--beats", "beats.csv", file}, &out), 0) << out;
        ExpectWithin(Figure(out, "rmssd_ms"), t.rmssd, 0.05, out.c_str());
        ExpectWithin(Figure(out, "sdnn_ms"), t.sdnn, 0.05, out.c_str());
        ExpectWithin(Figure(out, "mean_rr_ms"), t.mean, 0.002, out.c_str());
        EXPECT_EQ(Figure(out, "artefacts"), 0) << out;
        // The beats' times are the file's own, from the first pulse on (the detector has learnt
        // it before) to the last.
        std::ifstream table(dir + "beats.csv");
        std::string line, last;
        std::getline(table, line);
        std::getline(table, line);
        EXPECT_LT(atof(line.c_str()), 1.2) << line;
        while (std::getline(table, line)) last = line;
        EXPECT_GT(atof(last.c_str()), 298) << last;
    }
}

TEST_F(HrvProgram, AnEdfThatCantBeReadIsRefusedAtOnce) {
    const std::string good = dir + "good.edf";
    WriteForeignEdf(good, false, "Finger", 20);
    const std::string bytes = Bytes(good);
    const std::string cut = Write("cut.edf", bytes.substr(0, bytes.size() / 2));
    std::string records = "time_s,sample,rate,beat\n";
    for (int i = 0; i < 30; ++i) records += std::to_string(i / 100.0) + ",500,70,0\n";
    const std::string text = Write("text.edf", records);
    const std::string small = Write("small.edf", "0       X X X X");
    const std::string empty = Write("empty.edf", std::string(256, ' ').replace(0, 1, "0"));
    std::string noRecords = bytes.substr(0, 256 * 5);
    const std::string headerOnly = Write("header.edf", noRecords);
    ExpectSaid({
        {{text}, 65, text + ": not an EDF or BDF file: its header begins with no version\n"},
        {{cut}, 65, cut + ": cut short: its header gives 20 data records, and the file holds 9\n"},
        {{small}, 65, small + ": not an EDF file: too short for its header\n"},
        {{empty}, 65, empty + ": its header gives no signals\n"},
        {{headerOnly}, 65, ": cut short: its header gives 20 data records, and the file holds 0"},
        {{good},
         65,
         good + ": no pulse signal (a label with pleth, PPG or pulse); its signals: ECG, Finger, "
                "Resp; --channel names one\n"},
        {{"--channel", "ear", good}, 65, ": no signal labelled ear; its signals: ECG, Finger"},
        {{"--channel", "resp", good}, 65, ": too few beats"},
        {{"--channel", " FINGER", good}, 0, "Heart-rate variability of " + good},
        {{"--edf", "again.edf", good}, 64, "this is an EDF already"},
    });
}

TEST_F(HrvProgram, ASessionTravelsAsEdfPlusAndReadsBackToItsFigures) {
    Line gap;
    gap.gapAt = 150;
    gap.gapSeconds = 5;
    for (const Line& line : {Line(), gap}) {
        const bool steps = line.gapAt > 0;
        const Session s = Record(AtRest(), 300, line);
        const std::string csv = Write("rest.csv", s.csv), edf = dir + "rest.edf";
        std::string out, back;
        ASSERT_EQ(Run({"--json", "--ibi", "rr.txt", "--edf", edf, csv}, &out), 0) << out;
        ASSERT_EQ(Run({"--json", edf}, &back), 0) << back;
        for (const char* k : {"rmssd_ms", "sdnn_ms", "mean_rr_ms", "intervals", "sd1_ms"})
            ExpectWithin(Figure(back, k), Figure(out, k), 0.01, (k + (": " + back)).c_str());
        const std::string file = Bytes(edf);
        EXPECT_EQ(file.substr(192, 5), steps ? "EDF+D" : "EDF+C");
        EXPECT_EQ(file.find("Time step") != std::string::npos, steps);
        EXPECT_EQ(back.find("time-jump") != std::string::npos, steps) << back;
        if (steps) continue;

        // EDFlib, the field's own library, reads it: every sample as recorded, the board's
        // rate as the timing measured it, a beat for every beat measured, and the start.
        edf_hdr_struct h;
        ASSERT_EQ(edfopen_file_readonly(edf.c_str(), &h, EDFLIB_READ_ALL_ANNOTATIONS), 0)
            << h.filetype;
        EXPECT_EQ(h.filetype, EDFLIB_FILETYPE_EDFPLUS);
        ASSERT_EQ(h.edfsignals, 2);
        EXPECT_STREQ(h.signalparam[0].label, "Pulse           ");
        EXPECT_STREQ(h.signalparam[1].physdimension, "bpm     ");
        const double rate = 1e7 * h.signalparam[0].smp_in_datarecord / h.datarecord_duration;
        EXPECT_NEAR(rate, 100 / 1.004, 0.005);  // the board's clock is 4000 ppm slow
        std::istringstream rows(s.csv.substr(s.csv.find('\n') + 1));
        std::vector<int> samples(h.signalparam[0].smp_in_file);
        ASSERT_EQ(
            edfread_digital_samples(h.handle, 0, static_cast<int>(samples.size()), samples.data()),
            static_cast<int>(samples.size()));
        size_t n = 0, wrong = 0;
        for (std::string row; std::getline(rows, row); ++n) {
            const int value = atoi(row.c_str() + row.find(',') + 1);
            wrong += n >= samples.size() ||
                     h.signalparam[0].phys_min + samples[n] - h.signalparam[0].dig_min != value;
        }
        EXPECT_EQ(wrong, 0u);
        size_t beats = 0, others = 0;
        for (long long i = 0; i < h.annotations_in_file; ++i) {
            edf_annotation_struct a;
            ASSERT_EQ(edf_get_annotation(h.handle, static_cast<int>(i), &a), 0);
            (std::string(a.annotation) == "Beat" ? beats : others) += 1;
        }
        EXPECT_EQ(beats, static_cast<size_t>(Figure(out, "beats")));
        EXPECT_EQ(others, static_cast<size_t>(Figure(out, "artefacts")));
        std::tm start = {};
        start.tm_year = h.startdate_year - 1900;
        start.tm_mon = h.startdate_month - 1;
        start.tm_mday = h.startdate_day;
        start.tm_hour = h.starttime_hour;
        start.tm_min = h.starttime_minute;
        start.tm_sec = h.starttime_second;
        start.tm_isdst = -1;
        struct stat st;
        ASSERT_EQ(stat(csv.c_str(), &st), 0);
        EXPECT_NEAR(static_cast<double>(mktime(&start)),
                    static_cast<double>(st.st_mtime) - Figure(out, "duration_s"), 2);
        EXPECT_EQ(std::string(h.equipment), "Trevanix");
        edfclose_file(h.handle);

        // And MNE-Python, as an analysis reads it.
        Program mne({"/usr/bin/python3", std::string(TREVANIX_SOURCE_DIR) + "/tests/edf_mne.py",
                     edf, csv, dir + "rr.txt", std::to_string(100 / 1.004)},
                    {}, dir);
        EXPECT_EQ(mne.Wait(120), 0) << mne.Output();
    }
}

// Counts that 16 bits can't hold make a BDF+, every sample still exact.
TEST_F(HrvProgram, ASessionWiderThanSixteenBitsIsBdfPlus) {
    const Session s = Record(AtRest(), 60);
    std::istringstream rows(s.csv);
    std::string row, wide;
    std::getline(rows, row);
    wide = row + "\n";
    std::vector<int> samples;
    for (int value, rate, beat; std::getline(rows, row);) {
        double t = 0;
        ASSERT_EQ(sscanf(row.c_str(), "%lf,%d,%d,%d", &t, &value, &rate, &beat), 4) << row;
        samples.push_back(value * 300 - 150000);
        char line[64];
        snprintf(line, sizeof line, "%.3f,%d,%d,%d\n", t, samples.back(), rate, beat);
        wide += line;
    }
    const std::string csv = Write("wide.csv", wide), edf = dir + "wide.bdf";
    std::string out;
    ASSERT_EQ(Run({"--edf", edf, csv}, &out), 0) << out;
    const std::string file = Bytes(edf);
    EXPECT_EQ(file.substr(0, 8),
              "\xFF"
              "BIOSEMI");
    EXPECT_EQ(file.substr(192, 5), "BDF+C");
    edf_hdr_struct h;
    ASSERT_EQ(edfopen_file_readonly(edf.c_str(), &h, EDFLIB_DO_NOT_READ_ANNOTATIONS), 0)
        << h.filetype;
    EXPECT_EQ(h.filetype, EDFLIB_FILETYPE_BDFPLUS);
    std::vector<double> values(h.signalparam[0].smp_in_file);
    ASSERT_EQ(edfread_physical_samples(h.handle, 0, static_cast<int>(values.size()), values.data()),
              static_cast<int>(values.size()));
    ASSERT_GE(values.size(), samples.size());
    size_t wrong = 0;
    for (size_t i = 0; i < samples.size(); ++i) wrong += values[i] != samples[i];
    EXPECT_EQ(wrong, 0u);
    edfclose_file(h.handle);
}
