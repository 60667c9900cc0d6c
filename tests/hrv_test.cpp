// The analysis held against beat series known in advance.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "beats.h"
#include "measures.h"
#include "pulse.h"
#include "recording.h"

namespace {

// What the truth says of a series of intervals, by the definitions.
struct Truth {
    double mean = 0, sdnn = 0, rmssd = 0, sd1 = 0, sd2 = 0;
    explicit Truth(const std::vector<double>& rr) {
        for (double x : rr) mean += x;
        mean /= rr.size();
        double ss = 0;
        for (double x : rr) ss += (x - mean) * (x - mean);
        sdnn = std::sqrt(ss / (rr.size() - 1));
        std::vector<double> d;
        for (size_t i = 1; i < rr.size(); ++i) d.push_back(rr[i] - rr[i - 1]);
        double dm = 0, d2 = 0;
        for (double x : d) dm += x, d2 += x * x;
        dm /= d.size();
        rmssd = std::sqrt(d2 / d.size());
        double dv = 0;
        for (double x : d) dv += (x - dm) * (x - dm);
        sd1 = std::sqrt(dv / (d.size() - 1)) / std::sqrt(2.0);
        sd2 = std::sqrt(2 * sdnn * sdnn - sd1 * sd1);
    }
};

// A recording as the monitor makes one from the board: a record every period of the board's
// clock, stamped with the time of the poll that drew it, every 90 ms and a little late.
struct Session {
    std::vector<double> truth;  // the heart's intervals, ms
    std::string csv;
};

Session Record(PulseOptions o, double seconds, double gapAt = -1, double gapSeconds = 0) {
    Session s;
    o.onInterval = [&s](double ms) { s.truth.push_back(ms); };
    Pulse pulse(o);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> late(0, 0.004);
    std::ostringstream out;
    out << "time_s,sample,rate,beat\n";
    for (;;) {
        const double t = pulse.time();
        if (t > seconds) break;
        const PulseSample p = pulse.NextSample();
        if (t >= gapAt && t < gapAt + gapSeconds) continue;
        const double stamp = std::ceil(t / 0.09) * 0.09 + late(rng) + 3.0;
        char line[64];
        snprintf(line, sizeof line, "%.3f,%d,%d,%d\n", stamp, p.value, p.rate, p.beat ? 1 : 0);
        out << line;
    }
    s.csv = out.str();
    return s;
}

std::vector<Interval> Analyse(const std::string& csv, size_t* beatCount = nullptr) {
    std::istringstream in(csv);
    RecordingReader reader(in);
    BeatTimer timer;
    Sample s;
    while (reader.Next(s) == RecordingReader::RECORD) timer.Add(s);
    const std::vector<Beat> beats = timer.Finish();
    if (beatCount != nullptr) *beatCount = beats.size();
    std::vector<Interval> v = Intervals(beats);
    MarkArtefacts(v);
    return v;
}

PulseOptions AtRest() {
    PulseOptions o;
    o.seed = 11;
    o.bpm = 75;
    o.rhythm = {true, 0.25, 15, 0.1, 10, 3};
    o.clockPpm = 4000;
    return o;
}

void ExpectWithin(double got, double want, double share, const char* what) {
    EXPECT_NEAR(got, want, std::abs(want) * share) << what;
}

}  // namespace

TEST(Hrv, FiveMinutesAtRestMatchTheTruth) {
    const Session s = Record(AtRest(), 300);
    size_t beats = 0;
    const std::vector<Interval> v = Analyse(s.csv, &beats);
    const Measures m = Measure(v, beats);
    const Truth t(s.truth);
    EXPECT_EQ(m.artefacts, 0u);
    EXPECT_NEAR(m.mean_rr_ms, t.mean, 1.0);
    ExpectWithin(m.sdnn_ms, t.sdnn, 0.05, "SDNN");
    ExpectWithin(m.rmssd_ms, t.rmssd, 0.05, "RMSSD");
    ExpectWithin(m.sd1_ms, t.sd1, 0.05, "SD1");
    ExpectWithin(m.sd2_ms, t.sd2, 0.05, "SD2");
    // Sinusoids of depth A carry A² / 2; white jitter spreads evenly up to the Nyquist
    // frequency of the mean rate.
    const double nyquist = 1000 / (2 * t.mean), j2 = 3.0 * 3.0;
    const double lf = 10.0 * 10 / 2 + j2 * 0.11 / nyquist, hf = 15.0 * 15 / 2 + j2 * 0.25 / nyquist;
    ASSERT_TRUE(m.frequency);
    ExpectWithin(m.lf_hf, lf / hf, 0.25, "LF/HF");
    printf("mean %.2f/%.2f sdnn %.2f/%.2f rmssd %.2f/%.2f sd1 %.2f/%.2f sd2 %.2f/%.2f lf %.1f/%.1f hf %.1f/%.1f\n",
           m.mean_rr_ms, t.mean, m.sdnn_ms, t.sdnn, m.rmssd_ms, t.rmssd, m.sd1_ms, t.sd1, m.sd2_ms,
           t.sd2, m.lf_ms2, lf, m.hf_ms2, hf);
}
