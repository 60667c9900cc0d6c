// The analysis held against beat series known in advance.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "hrv/beats.h"
#include "hrv/measures.h"
#include "hrv_truth.h"
#include "pulse.h"
#include "recording/recording.h"

namespace {

// A recording as the monitor makes one from the board: a record every period of the board's
// clock, stamped with the time of the poll that drew it, every 90 ms and a little late. What
// the board sent during the search comes as a backlog, all in the first poll.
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
        const double stamp = std::ceil(std::max(t, 1.5) / 0.09) * 0.09 + late(rng) + 3.0;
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
    ExpectWithin(m.lf_ms2, lf, 0.25, "LF");
    ExpectWithin(m.hf_ms2, hf, 0.25, "HF");
    ExpectWithin(m.lf_hf, lf / hf, 0.25, "LF/HF");
}

// The beat flag alone is good only to the record: timing by it would inflate RMSSD.
TEST(Hrv, BeatsAreTimedFinerThanTheFlag) {
    PulseOptions o = AtRest();
    o.rhythm = {true, 0.25, 5, 0.1, 3, 1};
    const Session s = Record(o, 120);
    size_t beats = 0;
    const Measures m = Measure(Analyse(s.csv, &beats), beats);
    const Truth t(s.truth);
    ExpectWithin(m.rmssd_ms, t.rmssd, 0.05, "RMSSD of a very calm heart");
    EXPECT_NEAR(m.mean_rr_ms, t.mean, 0.5);
}

// A knock splits an interval in two: both halves are left out, also when one of them is
// within 20 % of the usual interval (the knock just before a beat).
TEST(Hrv, AMissedBeatAKnockAndAGapAreLeftOut) {
    const struct {
        uint64_t seed;
        double miss, knock;
    } cases[] = {{11, 40.2, 90.55}, {21, 60, 100.3}};
    for (const auto& c : cases) {
        PulseOptions o = AtRest();
        o.seed = c.seed;
        o.missAt = {c.miss};
        o.knockAt = {c.knock};
        const Session s = Record(o, 180, 130, 3);
        size_t beats = 0;
        const std::vector<Interval> v = Analyse(s.csv, &beats);
        const Measures m = Measure(v, beats);
        // The missed beat leaves one long interval, the knock two short ones.
        EXPECT_EQ(m.artefacts, 3u) << c.seed;
        int stretches = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            if (i > 0 && v[i].stretch != v[i - 1].stretch) ++stretches;
            EXPECT_LT(v[i].ms, 2000) << "no interval spans the gap";
        }
        EXPECT_EQ(stretches, 1);
        const Truth t(s.truth);
        EXPECT_NEAR(m.mean_rr_ms, t.mean, 1.0) << c.seed;
        ExpectWithin(m.sdnn_ms, t.sdnn, 0.08, "SDNN");
        ExpectWithin(m.rmssd_ms, t.rmssd, 0.08, "RMSSD");
        ExpectWithin(m.sd1_ms, t.sd1, 0.08, "SD1");
        ExpectWithin(m.sd2_ms, t.sd2, 0.08, "SD2");
    }
}

// Intervals whose answers are known: successive differences only between adjacent kept
// intervals of one stretch.
TEST(Hrv, TimeDomainByTheDefinitions) {
    std::vector<Interval> v;
    double at = 0;
    auto add = [&](float ms, uint16_t stretch) {
        at += ms / 1000;
        v.push_back({at, ms, stretch, false});
    };
    for (float ms : {800, 860, 800, 860, 800}) add(ms, 0);
    add(1500, 0);  // more than 20 % from its neighbours
    for (float ms : {800, 840}) add(ms, 0);
    for (float ms : {900, 900}) add(ms, 1);
    MarkArtefacts(v);
    ASSERT_TRUE(v[5].artefact);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].artefact, i == 5) << i;
    const Measures m = Measure(v, 11);
    EXPECT_EQ(m.intervals, 9u);
    EXPECT_EQ(m.artefacts, 1u);
    // Differences: 60, -60, 60, -60 | 40 | 0: the ones across the artefact and the gap are out.
    EXPECT_NEAR(m.rmssd_ms, std::sqrt((4 * 3600 + 1600 + 0) / 6.0), 1e-9);
    EXPECT_NEAR(m.pnn50_pct, 100.0 * 4 / 6, 1e-9);
    EXPECT_NEAR(m.mean_rr_ms, (800 * 4 + 860 * 2 + 840 + 1800) / 9.0, 1e-9);
    EXPECT_FALSE(m.frequency) << "far less than two minutes";
    EXPECT_EQ(Intervals({{1.0, 0}, {1.8, 0}, {5.0, 1}, {5.9, 1}}).size(), 2u) << "none spans a gap";
}

// A sinusoid of depth A ms in the intervals has power A² / 2, found in its band.
TEST(Hrv, LombScargleFindsASinusoidsPower) {
    for (const double f : {0.08, 0.25}) {
        std::vector<Interval> v;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> uneven(0.7, 0.9);
        for (double t = 0; t < 300; t += uneven(rng))
            v.push_back({t, static_cast<float>(850 + 20 * std::sin(2 * 3.14159265358979 * f * t)),
                         0, false});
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
    const struct {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{dir + "none.csv"}, 66, "trevanix-hrv: can't read " + dir + "none.csv: No such file"},
        {{dir}, 66, "Is a directory"},
        {{bad}, 65, "trevanix-hrv: " + bad + ":3: not a record of time_s,sample,rate,beat\n"},
        {{"/dev/zero"}, 65, "trevanix-hrv: /dev/zero:1: line too long\n"},
        {{"-h"}, 0, "usage: trevanix-hrv"},
        {{"--", "-h"}, 66, "can't read -h"},
        {{few}, 65, "trevanix-hrv: " + few + ": too few beats (1) to measure\n"},
        {{"--frm", "3", few}, 64, "usage: trevanix-hrv"},
        {{"--from", "x", few}, 64, "bad --from x"},
        {{"--from", "9", "--to", "3", few}, 64, "--from must come before --to"},
        {{}, 64, "no recording given"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Run(c.args, &out), c.status) << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
}

TEST_F(HrvProgram, ReportsJsonIntervalsAndAPicture) {
    const Session s = Record(AtRest(), 150);
    // A spreadsheet's mark before the header, and a last line cut short; a name from another
    // code page (Latin-1), which the picture can't show as UTF-8 but must still draw.
    const std::string file = Write("rest \xFC.csv", "\xEF\xBB\xBF" + s.csv + "151.2,49");
    std::string out;
    ASSERT_EQ(Run({"--json", "--ibi", "rr.txt", "--plot", "hrv \xC3\xBC.png", file}, &out), 0)
        << out;
    EXPECT_NE(out.find("trevanix-hrv: " + file + ":"), std::string::npos) << out;
    EXPECT_NE(out.find("cut short"), std::string::npos) << out;
    const std::string json = out.substr(out.find('{'));
    const char* keys[] = {"beats",       "intervals", "artefacts", "duration_s", "mean_rr_ms",
                          "mean_hr_bpm", "sdnn_ms",   "rmssd_ms",  "pnn50_pct",  "sd1_ms",
                          "sd2_ms",      "lf_ms2",    "hf_ms2",    "lf_hf"};
    size_t at = 0;
    for (const char* k : keys) {
        const size_t found = json.find(std::string("\"") + k + "\": ", at);
        EXPECT_NE(found, std::string::npos) << k << " in " << json;
        at = found;
    }
    EXPECT_EQ(std::count(json.begin(), json.end(), ':'), 14) << json;
    EXPECT_EQ(json.find("null"), std::string::npos) << json;
    const Measures m = Measure(Analyse(s.csv), 0);
    char mean[64];
    snprintf(mean, sizeof mean, "\"mean_rr_ms\": %.10g,", m.mean_rr_ms);
    EXPECT_NE(json.find(mean), std::string::npos) << json;

    // One interval a line, in ms, artefacts included.
    std::ifstream ibi(dir + "rr.txt");
    std::vector<double> rr;
    for (double v; ibi >> v;) rr.push_back(v);
    EXPECT_EQ(rr.size(), m.intervals + m.artefacts);
    for (double v : rr) EXPECT_NEAR(v, Truth(s.truth).mean, 60);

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

TEST_F(HrvProgram, TheReportSaysWhyTheFrequencyPartIsMissing) {
    const Session s = Record(AtRest(), 200);
    const std::string file = Write("rest.csv", s.csv);
    std::string whole, part, json;
    ASSERT_EQ(Run({file}, &whole), 0);
    ASSERT_EQ(Run({"--from", "20", "--to", "80", file}, &part), 0);
    ASSERT_EQ(Run({"--json", "--from", "20", "--to", "80", file}, &json), 0);
    EXPECT_NE(whole.find("LF/HF"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("not measured"), std::string::npos) << whole;
    EXPECT_NE(part.find("LF and HF are not measured: they need 120 s of kept intervals"),
              std::string::npos)
        << part;
    for (const char* k : {"\"lf_ms2\": null", "\"hf_ms2\": null", "\"lf_hf\": null"})
        EXPECT_NE(json.find(k), std::string::npos) << json;
    // About a minute of beats at 75 a minute.
    const size_t at = json.find("\"beats\": ");
    ASSERT_NE(at, std::string::npos);
    const int beats = atoi(json.c_str() + at + 9);
    EXPECT_NEAR(beats, 75, 3) << json;
}
