// The firmware's beat detection, the very file the sketch compiles, fed with the simulator's
// pulse model at 500 readings a second.
#include "beat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pulse.h"

namespace {

struct Detection {
    std::vector<long> sent;      // readings at the steepest point of each pulse's rise
    std::vector<long> found;     // readings where the detector found a beat
    std::vector<int> rateError;  // detector against model, at each beat after 10 s
};

// With add, what add(reading, is a beat's) gives is added to each reading.
Detection Detect(const PulseOptions& o, double seconds,
                 const std::function<double(long, bool)>& add = {}) {
    PulseOptions p = o;
    p.rate = BeatDetector::kRate;
    Pulse pulse(p);
    BeatDetector d;
    Detection r;
    for (long i = 0; i < seconds * p.rate; ++i) {
        const PulseSample s = pulse.NextSample();
        if (s.beat) r.sent.push_back(i);
        const int value =
            add ? std::clamp(s.value + static_cast<int>(add(i, s.beat)), 0, 1023) : s.value;
        if (d.Add(static_cast<uint16_t>(value))) {
            r.found.push_back(i);
            if (i > 10 * p.rate && s.rate > 0) r.rateError.push_back(int(d.Rate()) - s.rate);
        }
    }
    return r;
}

// How many flags were found from reading from up to reading to, not including it.
long FlagsIn(const Detection& r, double from, double to) {
    return std::count_if(r.found.begin(), r.found.end(),
                         [=](long f) { return f >= from && f < to; });
}

// The detector on readings of a pulse built here, each rounded and held to 0..1023.
Detection DetectReadings(const std::vector<double>& readings) {
    BeatDetector d;
    Detection r;
    for (size_t i = 0; i < readings.size(); ++i)
        if (d.Add(static_cast<uint16_t>(std::clamp(std::lround(readings[i]), 0L, 1023L))))
            r.found.push_back(long(i));
    return r;
}

// A step up of height counts in length readings, steepest in its middle, as slopes a reading.
void AddStep(std::vector<double>& slopes, int length, double height) {
    for (int i = 0; i < length; ++i)
        slopes.push_back(height * M_PI / 2 / length * std::sin(M_PI * (i + 0.5) / length));
}

}  // namespace

// From 30 to 220 a minute, weak and strong, clean and noisy: after the 2.2 s in which the
// detector learns the upstroke, a beat for every pulse, from 60 ms before to 200 ms after its
// steepest point, and the rate within 2 of the model's after 10 s.
TEST(Beat, FindsEveryPulseAtItsRiseAndKeepsTheRate) {
    for (double bpm : {30, 45, 72, 120, 180, 220})
        for (double amplitude : {50, 800})
            for (bool noisy : {false, true}) {
                PulseOptions o;
                o.bpm = bpm;
                o.amplitude = amplitude;
                o.baseline = amplitude > 400 ? 100 : 470;
                o.noise = noisy ? 3 : 0;
                o.wander = noisy;
                o.body.systoleFollowsRate = true;
                o.seed = static_cast<uint64_t>(bpm * 7 + amplitude);
                const Detection r = Detect(o, 20);
                const std::string what = std::to_string(int(bpm)) + "/min, " +
                                         std::to_string(int(amplitude)) + " counts" +
                                         (noisy ? ", noise and wander" : ", clean");
                const long learned = 3 * BeatDetector::kRate;
                std::vector<long> sent, found;
                for (long s : r.sent)
                    if (s >= learned && s < 20 * BeatDetector::kRate - 100) sent.push_back(s);
                for (long f : r.found)
                    if (f >= learned + 100) found.push_back(f);
                EXPECT_LE(std::labs(long(found.size()) - long(sent.size())), 1)
                    << what << ": " << found.size() << " found, " << sent.size() << " sent";
                size_t far = 0;
                for (long s : sent) {
                    bool near = false;
                    for (long f : r.found) near = near || (f >= s - 30 && f <= s + 100);
                    far += !near;
                }
                EXPECT_EQ(far, 0u) << what << ": pulses without a beat near them";
                ASSERT_FALSE(r.rateError.empty()) << what;
                for (int e : r.rateError) EXPECT_LE(std::abs(e), 2) << what;
            }
}

TEST(Beat, AFlatLineOrNoiseAloneGivesNoBeat) {
    for (double noise : {0.0, 3.0, 8.0}) {
        PulseOptions o;
        o.amplitude = 0;
        o.noise = noise;
        o.wander = noise > 0;
        const Detection r = Detect(o, 20);
        EXPECT_TRUE(r.found.empty()) << "noise " << noise << ": " << r.found.size() << " beats";
    }
}

TEST(Beat, TheRateGoesToZeroWhenTheFingerIsOffAndComesBack) {
    PulseOptions o;
    o.rate = BeatDetector::kRate;
    Pulse pulse(o);
    BeatDetector d;
    for (int i = 0; i < 10 * 500; ++i) d.Add(static_cast<uint16_t>(pulse.NextSample().value));
    EXPECT_NEAR(d.Rate(), 72, 6);
    long zeroAt = -1;
    for (int i = 0; i < 5 * 500 && zeroAt < 0; ++i) {
        EXPECT_FALSE(d.Add(470)) << "a flat line has no beat";
        if (d.Rate() == 0) zeroAt = i;
    }
    ASSERT_GE(zeroAt, 0);
    EXPECT_LE(zeroAt, 3 * 500) << "rate 0 within 3 s";
    // Put back, it learns the pulse afresh: 2.2 s to learn the upstroke, then every beat of
    // the 12 in 10 s.
    int beats = 0;
    for (int i = 0; i < 10 * 500; ++i)
        beats += d.Add(static_cast<uint16_t>(pulse.NextSample().value));
    EXPECT_NEAR(beats, 12 - 2.2 * 72 / 60, 1);
    EXPECT_NEAR(d.Rate(), 72, 6);
}

// The sweep: realistic pulses whose true beats are known, scored as beat detectors are, by
// sensitivity and positive predictivity against the true beats, the flag's timing against
// the steepest point of the upstroke, and the rate against the true one.
namespace {

struct Score {
    long beats = 0, flags = 0, found = 0, right = 0;  // true beats, flags, matched ones
    long readings = 0, rateRight = 0;
    double timingSd = 0;  // ms
    double sensitivity() const { return beats ? double(found) / beats : 1; }
    double predictivity() const { return flags ? double(right) / flags : 1; }
    double rate() const { return readings ? double(rateRight) / readings : 1; }
};

// Runs the detector over seconds of the pulse, started at a random phase, and scores it from
// `from` seconds on. A flag is right from 60 ms before to 200 ms after a true beat's steepest
// upstroke, one flag a beat; the true rate is 60000 / the mean of the last ten true intervals.
Score Sweep(PulseOptions o, double seconds = 32, double from = 8) {
    o.rate = BeatDetector::kRate;
    Pulse pulse(o);
    for (uint64_t skip = o.seed * 7919 % 400; skip > 0; --skip) pulse.NextSample();
    BeatDetector d;
    std::vector<long> truth, flags;
    std::vector<std::pair<long, int>> rates;  // reading, the detector's rate
    const long n = static_cast<long>(seconds * o.rate), start = static_cast<long>(from * o.rate);
    for (long i = 0; i < n; ++i) {
        const PulseSample s = pulse.NextSample();
        if (s.beat) truth.push_back(i);
        if (d.Add(static_cast<uint16_t>(s.value))) flags.push_back(i);
        if (i >= start) rates.push_back({i, d.Rate()});
    }
    Score r;
    std::vector<double> offsets;
    size_t f = 0;
    // A beat whose flag would come after the end is not counted, nor the flags after the
    // last beat that is.
    while (!truth.empty() && truth.back() > n - 101) truth.pop_back();
    while (!flags.empty() && !truth.empty() && flags.back() > truth.back() + 100) flags.pop_back();
    for (size_t b = 0; b < truth.size(); ++b) {
        const long t = truth[b];
        while (f < flags.size() && flags[f] < t - 30) {
            if (flags[f] >= start) ++r.flags;
            ++f;
        }
        bool matched = false;
        while (f < flags.size() && flags[f] <= t + 100) {
            if (t >= start && flags[f] >= start) ++r.flags;
            if (!matched && t >= start) {
                matched = true;
                offsets.push_back((flags[f] - t) * 2.0);
                ++r.right;
            }
            ++f;
        }
        if (t >= start) {
            ++r.beats;
            r.found += matched;
        }
    }
    for (; f < flags.size(); ++f) r.flags += flags[f] >= start;
    double mean = 0, square = 0;
    for (double x : offsets) mean += x;
    mean /= offsets.empty() ? 1 : offsets.size();
    for (double x : offsets) square += (x - mean) * (x - mean);
    r.timingSd = offsets.size() > 1 ? std::sqrt(square / (offsets.size() - 1)) : 0;
    size_t b = 0;
    for (const auto& [i, shown] : rates) {
        while (b < truth.size() && truth[b] <= i) ++b;
        if (b < 11) continue;
        const double ms = (truth[b - 1] - truth[b - 11]) * 2.0 / 10;
        ++r.readings;
        r.rateRight += std::abs(shown - 60000 / ms) <= 3;
    }
    return r;
}

// A pulse of the sweep: its rate, swing, noise and wander.
PulseOptions Realistic(double bpm, double swing, double noise, int wander, uint64_t seed) {
    PulseOptions o;
    o.bpm = bpm;
    o.amplitude = swing;
    o.baseline = 512 - swing / 2;
    o.noise = noise;
    o.wander = false;
    o.seed = seed;
    o.body.systoleFollowsRate = true;
    o.body.notchVary = 0.15;
    o.body.heightVary = 0.1;
    if (wander == 1) {
        o.body.breathCounts = swing / 2;
        o.body.breathHeight = 0.1;
    }
    if (wander == 2) o.body.driftCounts = 100;
    return o;
}

std::string Name(const PulseOptions& o, int wander) {
    static const char* const kWander[] = {"no wander", "breathing", "slow drift"};
    char text[120];
    snprintf(text, sizeof text, "%.0f/min, swing %.0f, noise %.0f, %s, seed %llu", o.bpm,
             o.amplitude, o.noise, kWander[wander], static_cast<unsigned long long>(o.seed));
    return text;
}

}  // namespace

TEST(BeatSweep, EveryBeatAtASteadyPointAndTheRightRateAcrossTheGrid) {
    Score all;
    for (double bpm : {40, 60, 80, 100, 120, 150, 180, 200})
        for (double swing : {50, 100, 200, 400})
            for (double noise : {0, 3, 6})
                for (int wander : {0, 1, 2})
                    for (uint64_t seed : {1, 2, 3}) {
                        const PulseOptions o = Realistic(bpm, swing, noise, wander, seed);
                        const Score r = Sweep(o);
                        const bool hard = swing == 50 && noise == 6;
                        const std::string what = Name(o, wander);
                        EXPECT_GE(r.sensitivity(), hard ? 0.95 : 0.99) << what;
                        EXPECT_GE(r.predictivity(), hard ? 0.95 : 0.99) << what;
                        EXPECT_GE(r.rate(), hard ? 0.90 : 0.98) << what;
                        if (noise <= 3 && swing >= 100) {
                            EXPECT_LE(r.timingSd, 4) << what;
                        }
                        all.beats += r.beats;
                        all.found += r.found;
                        all.flags += r.flags;
                        all.right += r.right;
                    }
    EXPECT_GE(all.sensitivity(), 0.997);
    EXPECT_GE(all.predictivity(), 0.997);
    printf("grid: %ld beats, sensitivity %.4f, positive predictivity %.4f\n", all.beats,
           all.sensitivity(), all.predictivity());
}

TEST(BeatSweep, AWeakPulseIsStillFound) {
    for (double bpm : {60, 80, 100, 120})
        for (double noise : {0, 3})
            for (uint64_t seed : {1, 2}) {
                const PulseOptions o = Realistic(bpm, 30, noise, 0, seed);
                const Score r = Sweep(o);
                EXPECT_GE(r.sensitivity(), 0.95) << Name(o, 0);
                EXPECT_GE(r.predictivity(), 0.95) << Name(o, 0);
                EXPECT_GE(r.rate(), 0.90) << Name(o, 0);
            }
}

// A strong dicrotic notch's diastolic wave, 0.8 of the systolic, is never a beat of its own.
TEST(BeatSweep, AStrongNotchGivesNoExtraFlag) {
    for (double bpm : {40, 60, 90, 120, 160, 200})
        for (uint64_t seed : {1, 2, 3}) {
            PulseOptions o = Realistic(bpm, 200, 3, 0, seed);
            o.body.notch = 0.8;
            o.body.notchVary = 0;
            const Score r = Sweep(o);
            EXPECT_EQ(r.flags, r.right) << Name(o, 0) << ", notch 0.8";
            EXPECT_GE(r.sensitivity(), 0.99) << Name(o, 0) << ", notch 0.8";
        }
}

// The finger pressed less: the pulse drops to a third of its height, and within 4 s the beats
// and the rate are right again.
TEST(BeatSweep, APulseThatDropsToAThirdIsFollowedWithinFourSeconds) {
    for (double bpm : {50, 72, 110, 160})
        for (uint64_t seed : {1, 2, 3}) {
            PulseOptions o = Realistic(bpm, 300, 3, 0, seed);
            o.body.dropAt = 10;
            o.body.dropTo = 1.0 / 3;
            const Score r = Sweep(o, 30, 14.5);  // the drop, seen from the detector's start
            EXPECT_GE(r.sensitivity(), 0.99) << Name(o, 0) << ", dropped at 10 s";
            EXPECT_GE(r.predictivity(), 0.99) << Name(o, 0) << ", dropped at 10 s";
            EXPECT_GE(r.rate(), 0.98) << Name(o, 0) << ", dropped at 10 s";
        }
}

// A finger put on: the baseline starts 250 counts off and settles; the rate is right from 6 s.
TEST(BeatSweep, AFingerPutOnWithATransientHasTheRightRateFromSixSeconds) {
    for (double bpm : {50, 72, 110, 160})
        for (double transient : {250, -250})
            for (uint64_t seed : {1, 2}) {
                PulseOptions o = Realistic(bpm, 150, 3, 0, seed);
                o.body.fingerOn = transient;
                const Score r = Sweep(o, 30, 6);
                EXPECT_GE(r.rate(), 0.98) << Name(o, 0) << ", finger on " << transient;
                EXPECT_GE(r.sensitivity(), 0.99) << Name(o, 0) << ", finger on " << transient;
            }
}

// The pulse model holds the properties measured on real pulses, so that the sweep can't pass
// on a gentler pulse than people have.
namespace {

struct Waves {
    std::vector<double> slopeShare;  // the diastolic rise's steepest slope / the systolic's
    std::vector<double> riseShare;   // the diastolic rise / the systolic rise, foot to peak
    std::vector<double> upstroke;    // each beat's steepest systolic slope
    std::vector<long> beats;         // readings of the true beats
    std::vector<double> below;       // how far the fall after the systolic peak goes below the foot
    std::vector<double> climb;       // how far the foot lies above the lowest point before it...
    std::vector<double> climbSlope;  // ...and the steepest slope between, / the systolic's
};

// Measures every pulse of 30 s of the model without noise or wander.
Waves Measure(PulseOptions o) {
    o.rate = BeatDetector::kRate;
    o.noise = 0;
    o.wander = false;
    Pulse pulse(o);
    std::vector<int> v;
    Waves w;
    for (long i = 0; i < 30 * o.rate; ++i) {
        const PulseSample s = pulse.NextSample();
        v.push_back(s.value);
        if (s.beat) w.beats.push_back(i);
    }
    const long n = static_cast<long>(v.size());
    auto slope = [&](long i) { return v[i + 4] - v[i]; };  // over 8 ms
    for (long b : w.beats) {
        if (b < 100 || b + 400 >= n) continue;
        long peak = b, trough, top, footAt = b;
        int steep = 0, dsteep = 0;
        for (long i = b - 75; i < b; ++i) footAt = v[i] < v[footAt] ? i : footAt;
        const int foot = v[footAt];
        for (long i = b - 30; i < b + 30; ++i) steep = std::max(steep, slope(i));
        for (long i = b; i < b + 100; ++i) peak = v[i] > v[peak] ? i : peak;
        trough = peak;
        for (long i = peak; i < peak + 150; ++i) trough = v[i] < v[trough] ? i : trough;
        top = trough;
        for (long i = trough; i < trough + 120; ++i) top = v[i] > v[top] ? i : top;
        for (long i = trough; i < top; ++i) dsteep = std::max(dsteep, slope(i));
        w.upstroke.push_back(steep);
        const double rise = v[peak] - foot;
        w.below.push_back((foot - v[trough]) / rise);
        if (footAt >= 250) {  // from the lowest point 500 to 100 ms before the foot
            const long low = std::min_element(&v[footAt - 250], &v[footAt - 50]) - &v[0];
            int climbing = 0;
            for (long i = low; i < footAt - 4; ++i) climbing = std::max(climbing, slope(i));
            w.climb.push_back((foot - v[low]) / rise);
            w.climbSlope.push_back(double(climbing) / steep);
        }
        if (top == trough) continue;
        w.slopeShare.push_back(double(dsteep) / steep);
        w.riseShare.push_back(double(v[top] - v[trough]) / (v[peak] - foot));
    }
    return w;
}

double Median(std::vector<double> x) {
    std::sort(x.begin(), x.end());
    return x.empty() ? 0 : x[x.size() / 2];
}

// A strong dicrotic notch: the diastolic wave 0.8 of the systolic, its upstroke 0.74 as steep.
PulseOptions StrongNotch(double bpm, double swing, uint64_t seed) {
    PulseOptions o = Realistic(bpm, swing, 3, 0, seed);
    o.body.notch = 0.8;
    o.body.notchVary = 0;
    o.body.diastolicWidth = 0.0485;
    return o;
}

// A young finger's tall diastolic wave: its rise 0.58 of the systolic rise, a third over 0.6.
PulseOptions TallDiastole(double bpm, double swing, double noise, uint64_t seed) {
    PulseOptions o = Realistic(bpm, swing, noise, 1, seed);
    o.body.notch = 0.53;
    o.body.notchVary = 0.08;
    o.body.diastolicWidth = 0.06;
    o.body.dip = 0.1;
    o.body.heightVary = 0.1;
    return o;
}

// A finger on a pulse-sensor board, whose amplifier couples the pulse through a high-pass:
// after the systolic peak the pulse falls below its foot, and a late wave climbs back into the
// next foot. Measured on a finger's recording at 59 a minute (HeartPy's example data; see
// docs/performance.md): the diastolic wave rises 0.54 of the systolic rise, 0.47 as steep; the
// fall goes 0.30 of the rise below the foot; the foot lies 0.20 of it above the lowest point
// before it, climbed at 0.19 of the systolic slope, most steeply at 0.68 of the interval.
PulseOptions CoupledFinger(double bpm, double swing, double noise, uint64_t seed) {
    PulseOptions o = Realistic(bpm, swing, noise, 1, seed);
    o.body.coupleS = 0.2;
    o.body.notch = 0.4;
    o.body.notchVary = 0.05;
    o.body.diastolicWidth = 0.06;
    o.body.late = 0.12;
    o.body.lateAt = 0.7;
    o.body.lateWidth = 0.04;
    return o;
}

}  // namespace

TEST(PulseModel, KeepsThePropertiesOfRealPulses) {
    {
        PulseOptions o = StrongNotch(60, 300, 1);
        o.body.heightVary = 0;
        const Waves w = Measure(o);
        EXPECT_NEAR(Median(w.slopeShare), 0.74, 0.03) << "the notch case's diastolic upstroke";
    }
    {
        PulseOptions o = TallDiastole(107, 300, 0, 1);
        o.body.breathCounts = 0;
        o.body.breathHeight = 0;
        const Waves w = Measure(o);
        ASSERT_GT(w.riseShare.size(), 40u);
        EXPECT_NEAR(Median(w.riseShare), 0.58, 0.02) << "the tall diastolic wave";
        const double over =
            std::count_if(w.riseShare.begin(), w.riseShare.end(), [](double r) { return r > 0.6; });
        EXPECT_NEAR(over / w.riseShare.size(), 1.0 / 3, 0.07) << "the tall waves over 0.6";
    }
    {
        PulseOptions o = CoupledFinger(59, 300, 0, 1);
        o.body.breathCounts = 0;
        o.body.breathHeight = 0;
        const Waves w = Measure(o);
        ASSERT_GT(w.riseShare.size(), 20u);
        EXPECT_NEAR(Median(w.riseShare), 0.54, 0.03) << "the coupled finger's diastolic wave";
        EXPECT_NEAR(Median(w.slopeShare), 0.47, 0.04) << "its diastolic upstroke";
        EXPECT_NEAR(Median(w.below), 0.30, 0.04) << "its fall below the foot";
        EXPECT_NEAR(Median(w.climb), 0.20, 0.04) << "its climb into the foot";
        EXPECT_NEAR(Median(w.climbSlope), 0.19, 0.04) << "its climb's slope";
    }
    {
        PulseOptions o = Realistic(72, 300, 0, 0, 1);
        o.body.heightVary = 0;
        o.body.smallAt = {10, 20};
        std::vector<double> intervals;
        o.onInterval = [&](double ms) { intervals.push_back(ms); };
        const Waves w = Measure(o);
        // The small beats: a third to 0.6 of the recent mean upstroke, after one 1.5 to 2 times
        // as steep, and up to a fifth early.
        int smalls = 0;
        for (size_t i = 8; i < w.upstroke.size(); ++i) {
            double mean = 0;
            for (size_t j = i - 8; j < i; ++j) mean += w.upstroke[j] / 8;
            if (w.upstroke[i] > 0.6 * mean) continue;
            ++smalls;
            EXPECT_GE(w.upstroke[i] / mean, 0.34);
            EXPECT_GE(w.upstroke[i - 1] / w.upstroke[i - 2], 1.5);
            EXPECT_LE(w.upstroke[i - 1] / w.upstroke[i - 2], 2.0);
        }
        EXPECT_EQ(smalls, 2);
        double shortest = 1e9;
        for (double ms : intervals) shortest = std::min(shortest, ms);
        EXPECT_NEAR(shortest / (60000 / 72.0), 0.85, 0.06) << "the small beat comes early";
    }
    {
        PulseOptions o = Realistic(72, 200, 0, 0, 1);
        o.body.flatFrom = 10;
        o.body.flatTo = 25;
        o.body.flatDrift = 60;
        const Waves w = Measure(o);
        for (long b : w.beats) EXPECT_FALSE(b > 10 * 500 && b < 25 * 500) << "a beat at " << b;
    }
    {
        // What is left of the pulses before under each foot: some of the height, and less
        // after a longer interval, as the fall had longer to run.
        PulseOptions o = Realistic(75, 260, 0, 0, 1);
        o.rate = BeatDetector::kRate;
        o.wander = false;
        o.rhythm = {true, 0.25, 60, 0.1, 20, 5};
        o.body.heightVary = 0;
        o.body.tail = 0.35;
        Pulse pulse(o);
        std::vector<int> v;
        std::vector<long> beats;
        for (long i = 0; i < 60 * o.rate; ++i) {
            const PulseSample p = pulse.NextSample();
            v.push_back(p.value);
            if (p.beat) beats.push_back(i);
        }
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t k = 4; k < beats.size(); ++k) {
            const double interval = (beats[k] - beats[k - 1]) / double(o.rate);
            const double foot =
                (*std::min_element(v.begin() + beats[k] - 75, v.begin() + beats[k]) - o.baseline) /
                o.amplitude;
            n += 1, sx += interval, sy += foot, sxx += interval * interval, sxy += interval * foot;
        }
        ASSERT_GT(n, 60);
        EXPECT_NEAR(sy / n, 0.15, 0.04) << "the falls left under the feet";
        const double slope = (sxy - sx * sy / n) / (sxx - sx * sx / n);
        EXPECT_GT(slope, -0.45) << "a share of the height a second of interval";
        EXPECT_LT(slope, -0.15) << "a share of the height a second of interval";
    }
}

// The sweep on the model's hard pulses: a notch whose diastolic upstroke is 0.74 as steep, a
// young finger's tall diastolic wave under breathing, and small beats after big ones.
TEST(BeatSweep, ASecondWaveIsNoBeatAndASmallBeatIsOne) {
    // At swing 100 under noise 3 this notch still costs a flag or two in some runs.
    for (double bpm : {45, 60, 75, 90})
        for (uint64_t seed : {1, 2}) {
            const PulseOptions o = StrongNotch(bpm, 300, seed);
            const Score r = Sweep(o);
            EXPECT_EQ(r.flags, r.right) << Name(o, 0) << ", the 0.74-steep notch";
            EXPECT_GE(r.sensitivity(), 0.99) << Name(o, 0) << ", the 0.74-steep notch";
            EXPECT_GE(r.rate(), 0.98) << Name(o, 0) << ", the 0.74-steep notch";
        }
    for (double bpm : {60, 85, 107, 130})
        for (double swing : {40, 100, 300})
            for (uint64_t seed : {1, 2, 3}) {
                const PulseOptions o = TallDiastole(bpm, swing, 3, seed);
                const Score r = Sweep(o);
                EXPECT_GE(r.sensitivity(), 0.99) << Name(o, 1) << ", a tall diastolic wave";
                EXPECT_GE(r.predictivity(), 0.99) << Name(o, 1) << ", a tall diastolic wave";
                EXPECT_GE(r.rate(), 0.98) << Name(o, 1) << ", a tall diastolic wave";
            }
    // Small beats after big ones: early ones; and on time, a third of the height after one
    // 2.2 times as tall (a clipped beat before two small ones, in a real finger's record).
    struct Small {
        double big, height, early;
        const char* what;
    };
    for (const Small& small : {Small{1.75, 0.45, 0.15, ", early small beats after big ones"},
                               Small{2.2, 0.3, 0, ", small beats of 0.3 after ones of 2.2"}})
        for (double bpm : {50, 72, 100})
            for (uint64_t seed : {1, 2}) {
                PulseOptions o = Realistic(bpm, 200, 3, 0, seed);
                o.body.smallAt = {11, 15.5, 20, 24.5, 29};
                o.body.bigBefore = small.big;
                o.body.smallHeight = small.height;
                o.body.smallEarly = small.early;
                const Score r = Sweep(o);
                EXPECT_GE(r.sensitivity(), 0.95) << Name(o, 0) << small.what;
                EXPECT_EQ(r.flags, r.right) << Name(o, 0) << small.what;
            }
}

// A slow heart and a second wave at half its interval, 450 to 700 ms after the upstroke: past
// where a diastolic wave rises, but long before the next beat can come. A finger moving on
// the sensor makes such waves (in HeartPy's second example recording, a finger at 62 a minute,
// one 550 ms after a beat, at 0.59 of the interval). Here the wave is 0.35 of the systolic
// height, its steepest rise about 0.45 of the upstroke's. Before 0.6 of the interval it is no
// beat unless it is 0.6 as steep as the learned upstroke, at any rate.
TEST(BeatSweep, AWaveAtHalfASlowIntervalIsNoBeat) {
    for (double bpm : {45, 55, 65})
        for (double swing : {40, 200})
            for (uint64_t seed : {1, 2}) {
                PulseOptions o = Realistic(bpm, swing, 2, 1, seed);
                // The wave's steepest rise at 0.53 of the interval after the upstroke's, which
                // the model puts 68 ms after the onset; a bump's steepest rise is width / sqrt(2)
                // before its top.
                const double interval = 60 / bpm, scale = std::sqrt(interval / 0.8);
                o.body.late = 0.35;
                o.body.lateWidth = 0.06;
                o.body.lateAt = 0.53 * interval / scale + 0.068 + 0.06 / std::sqrt(2.0);
                const Score r = Sweep(o);
                EXPECT_GE(r.sensitivity(), 0.99) << Name(o, 1) << ", a wave at half the interval";
                EXPECT_EQ(r.flags, r.right) << Name(o, 1) << ", a wave at half the interval";
                EXPECT_GE(r.rate(), 0.98) << Name(o, 1) << ", a wave at half the interval";
            }
}

// A finger on a pulse-sensor board, weak, under breathing and noise: the pulse climbs into
// each foot, and the noise on that slow climb makes rises at 0.7 of the interval that are a
// third as steep as the upstroke, and go on into it. Each is no beat of its own.
TEST(BeatSweep, AFingerClimbingIntoItsFootHasOneFlagABeat) {
    for (double bpm : {50, 60, 75})
        for (double swing : {40, 100})
            for (double noise : {1, 3})
                for (uint64_t seed : {1, 2, 3}) {
                    const PulseOptions o = CoupledFinger(bpm, swing, noise, seed);
                    const Score r = Sweep(o);
                    EXPECT_GE(r.sensitivity(), 0.99) << Name(o, 1) << ", a coupled finger";
                    EXPECT_GE(r.predictivity(), 0.99) << Name(o, 1) << ", a coupled finger";
                    EXPECT_GE(r.rate(), 0.98) << Name(o, 1) << ", a coupled finger";
                }
}

// A movement that lifts the baseline, steeper than the pulse's upstroke and for longer, is
// one long rise: the detector keeps the pulse, and every beat after it is found.
TEST(BeatSweep, ALongSteepRiseIsOneRiseAndThePulseIsKept) {
    for (double bpm : {60, 100, 130})
        for (uint64_t seed : {1, 2}) {
            const PulseOptions o = Realistic(bpm, 100, 3, 0, seed);
            // 400 counts up in 0.2 s from 12 s, held, and down again over a second.
            const Detection r = Detect(o, 30, [](long i, bool) {
                const double t = i / double(BeatDetector::kRate);
                return t < 12     ? 0
                       : t < 12.2 ? 2000 * (t - 12)
                       : t < 12.7 ? 400
                       : t < 13.7 ? 400 - 400 * (t - 12.7)
                                  : 0;
            });
            // From the end of the lift on, every beat has its flag.
            long beats = 0, found = 0;
            for (long b : r.sent) {
                if (b < 13.8 * 500 || b > 29.5 * 500) continue;
                ++beats;
                found += std::any_of(r.found.begin(), r.found.end(),
                                     [b](long f) { return f >= b - 30 && f <= b + 100; });
            }
            EXPECT_EQ(found, beats) << Name(o, 0) << ", a steep lift at 12 s";
        }
}

// Too soon after a beat for the heart to beat again: a movement's tall rise at 0.3 of the
// interval after a beat is no beat; and a small rise at 0.7 of it, then the pulse's own upstroke,
// are one beat, after which the pulse's diastolic wave is no beat either.
TEST(BeatSweep, ARiseTooSoonAfterABeatIsNoBeatOfItsOwn) {
    for (double bpm : {60, 90, 120})
        for (uint64_t seed : {1, 2}) {
            const PulseOptions o = Realistic(bpm, 200, 3, 0, seed);
            const double rate = BeatDetector::kRate, period = 60 / bpm * rate;  // readings
            std::vector<long> moved, early;
            long beats = 0;
            const Detection r = Detect(o, 32, [&](long i, bool beat) {
                // From 8 s on, every fifth beat is followed by a movement and every fifth but
                // two by a small early rise.
                if (beat && i > 8 * rate) {
                    ++beats;
                    if (beats % 5 == 0) moved.push_back(i);
                    if (beats % 5 == 2) early.push_back(i);
                }
                double add = 0;
                // Up by 1.2 of the swing in 80 ms from 0.3 of the interval, back in 400 ms.
                if (!moved.empty()) {
                    const double t = (i - moved.back() - 0.3 * period) / rate;
                    if (t >= 0 && t < 0.08) add = 120 * (1 - std::cos(M_PI * t / 0.08));
                    if (t >= 0.08 && t < 0.48) add = 120 * (1 + std::cos(M_PI * (t - 0.08) / 0.4));
                }
                // A bump of 0.7 of the swing, 0.2 of the interval wide, centred at 0.7 of it.
                if (!early.empty()) {
                    const double u = (i - early.back() - 0.7 * period) / (0.1 * period);
                    if (std::abs(u) < 1) add += 70 * (1 + std::cos(M_PI * u));
                }
                return add;
            });
            const std::string what = Name(o, 0);
            // A flag for the beat before the movement, none for the movement, one for the beat
            // after it; one flag between a beat and the next but one where a small rise comes
            // early, and none after it before the next beat.
            for (long b : moved) {
                if (b > 31 * rate) continue;
                EXPECT_EQ(FlagsIn(r, b - 30, b + 100), 1) << what << ", the beat before " << b;
                EXPECT_EQ(FlagsIn(r, b + 100, b + 0.8 * period), 0)
                    << what << ", a movement after " << b;
                EXPECT_EQ(FlagsIn(r, b + 0.8 * period, b + period + 100), 1)
                    << what << ", after " << b;
            }
            for (long b : early) {
                if (b > 31 * rate) continue;
                EXPECT_EQ(FlagsIn(r, b + 100, b + period + 100), 1)
                    << what << ", a small rise after " << b;
                EXPECT_EQ(FlagsIn(r, b + period + 100, b + 1.8 * period), 0)
                    << what << ", after " << b;
            }
            EXPECT_FALSE(moved.empty() || early.empty());
        }
}

// A beat that comes late, 1.3 intervals after the one before, with a small rise of the baseline
// where it was due (HeartPy's second finger recording, after a hand's movement): the small rise
// is flagged on time, and the upstroke 0.3 of the interval after it is that beat's own; its tall
// diastolic wave, past half the interval from the small rise, is no beat, and the next beat,
// 0.7 of the interval later, has its flag. (At 50 a minute the bump rides this model's diastolic
// fall and rises more than half as far as the upstroke: there the small rise stays the beat, as
// a true small beat before a climb must, and the wave may be flagged.)
TEST(BeatSweep, ALateBeatAfterASmallRiseWhereItWasDueIsOneBeat) {
    for (double bpm : {60, 75})
        for (double bump : {20, 30, 45})
            for (uint64_t seed : {1, 2}) {
                PulseOptions o = TallDiastole(bpm, 200, 3, seed);
                o.ectopicAt = {10, 14, 18, 22, 26};
                o.ectopicShare = -0.3;  // late by 0.3 of the interval, the next early as much
                const double rate = BeatDetector::kRate, period = 60 / bpm * rate;  // readings
                double last = 0;  // the interval the model scheduled last, in readings
                o.onInterval = [&last](double ms) { last = ms / 2; };
                std::vector<long> before;  // the beats after which the next is late
                const Detection r = Detect(o, 30, [&](long i, bool beat) {
                    if (beat && last > 1.15 * period) before.push_back(i);
                    if (before.empty()) return 0.0;
                    // A bump 0.12 of the interval wide, centred where the beat was due.
                    const double u = (i - before.back() - period) / (0.06 * period);
                    return std::abs(u) < 1 ? bump * (1 + std::cos(M_PI * u)) / 2 : 0.0;
                });
                const std::string what = Name(o, 1) + ", a late beat after a small rise";
                for (long b : before) {
                    const double late = b + 1.3 * period;
                    EXPECT_EQ(FlagsIn(r, b + 100, late + 100), 1) << what << " after " << b;
                    EXPECT_EQ(FlagsIn(r, late + 100, late + 0.7 * period - 30), 0)
                        << what << " after " << b;
                    EXPECT_EQ(FlagsIn(r, late + 0.7 * period - 30, late + 0.7 * period + 100), 1)
                        << what << " after " << b;
                }
                EXPECT_EQ(before.size(), 5u) << what;
            }
}

// A beat that rises out of a slow climb, after a pause on it with no fall, is a beat: the climb
// was no beat, so the upstroke after it goes on from no beat's rise. Every third beat here comes
// after a climb of half its height, or more, over 200 to 240 ms and a pause of 40 ms.
TEST(BeatSweep, ABeatAfterAPauseOnASlowClimbIsABeat) {
    for (double climb : {100, 150})
        for (int climbLength : {100, 120}) {  // readings
            // Each beat 1 s: up 200 counts in 80 ms, down to the foot, then every third beat
            // the climb and the pause at its top.
            std::vector<double> up, readings;
            AddStep(up, 40, 200);
            std::vector<long> starts;
            double v = 300;
            for (int b = 0; b < 30; ++b) {
                const bool climbs = b % 3 == 2;
                const int before = climbs ? climbLength + 20 : 0;
                const int fall = BeatDetector::kRate - 40 - before;
                starts.push_back(long(readings.size()));
                for (double d : up) readings.push_back(v += d);
                const double top = v;
                for (int i = 0; i < fall; ++i)
                    readings.push_back(v = top - (200 + (climbs ? climb : 0)) * (i + 1) / fall);
                for (int i = 0; i < before; ++i) {
                    if (i < climbLength) v += climb / climbLength;
                    readings.push_back(v);
                }
            }
            const Detection r = DetectReadings(readings);
            for (long b : starts) {
                if (b < 5 * BeatDetector::kRate) continue;
                EXPECT_EQ(FlagsIn(r, b, b + 150), 1)
                    << "a climb of " << climb << " counts in " << 2 * climbLength
                    << " ms, the beat at reading " << b;
            }
        }
}

// A pulse whose upstroke pauses on a shoulder for 40 ms, still rising, and then climbs again,
// up to twice as tall: its flag comes as long after the upstroke as on the same pulse without
// the second climb. A rise is judged 100 ms after the centre of its steep part, so that its
// flag keeps its fixed delay; a climb still going on then is a rise of its own.
TEST(BeatSweep, ASecondClimbAfterAShoulderMovesNoFlag) {
    // The flags' delays after the start of each beat of n readings from 4 s on, -1 for a beat
    // with none or two: up 150 counts in 90 ms, on along the shoulder for 40 ms at its share of
    // the steepest slope, up the second climb in 120 ms, and straight down again to the foot.
    auto delays = [](double shoulder, double second, long n) {
        std::vector<double> slope;
        AddStep(slope, 45, 150);
        slope.insert(slope.end(), 20, shoulder * 150 * M_PI / 2 / 45);
        AddStep(slope, 60, 150 * second);
        std::vector<double> one;
        for (double d : slope) one.push_back((one.empty() ? 0 : one.back()) + d);
        const double top = one.back();
        const long rise = long(one.size());
        for (long i = rise; i < n; ++i) one.push_back(top * (n - 1 - i) / (n - rise));
        std::vector<double> readings;
        for (long i = 0; i < 30 * n; ++i) readings.push_back(200 + one[i % n]);
        const Detection r = DetectReadings(readings);
        std::vector<long> out;
        for (long b = (4 * BeatDetector::kRate / n + 1) * n; b + n <= 30 * n; b += n) {
            const auto at =
                std::find_if(r.found.begin(), r.found.end(), [=](long f) { return f >= b; });
            out.push_back(FlagsIn(r, b, b + n) == 1 ? *at - b : -1);
        }
        return out;
    };
    for (int shoulder : {30, 40})          // % of the first step's slope
        for (int second : {150, 200})      // % of its height
            for (long n : {500L, 400L}) {  // 60 and 75 a minute
                const long alone = delays(shoulder / 100.0, 0, n).front();
                ASSERT_GT(alone, 0);
                for (long delay : delays(shoulder / 100.0, second / 100.0, n))
                    EXPECT_NEAR(delay, alone, 5)
                        << "a shoulder at " << shoulder << " % of the slope, a second climb "
                        << second << " % as tall, " << 30000 / n << "/min";
            }
}

// Stretches of real bedside pulses (tests/data): every beat after the first 6 s has one flag,
// from its upstroke to 250 ms after it, and there is no other flag, outside the stretches where
// the pulse is no pulse. In v309l and in v548s from 34 s the pulse drops and climbs back through
// a beat, one rise far taller than it is steep, as a slow wave's is; in the weak v548s from 56 s
// one beat is a quarter as tall as the rest, its upstroke under 2 counts in 16 ms; in v312s from
// 255 s every third beat rides the fall of a swing of the baseline five to ten times its height,
// and two beats on it rise a tenth as much as the beats before them; in v312s from 70 s one beat
// on the top of a swing rises a sixth as much, its upstroke about a quarter as steep; in v312s
// from 184.4 s one beat's second wave, at 0.57 of the interval, is 1.6 times as tall as its rise.
TEST(Beat, RealPulsesWithADropAndAFaintBeat) {
    for (const char* name :
         {"v309l-30s", "v548s-34s", "v548s-56s", "v312s-255s", "v312s-70s", "v312s-184s"}) {
        std::ifstream in(std::string(TREVANIX_SOURCE_DIR) + "/tests/data/" + name + ".txt");
        ASSERT_TRUE(in) << name;
        std::vector<long> beats, flags, artefacts;  // artefacts: from, to, from, to...
        BeatDetector d;
        long i = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("# beats ", 0) == 0) {
                std::istringstream times(line.substr(8));
                for (double t; times >> t;) beats.push_back(std::lround(t * BeatDetector::kRate));
            } else if (line.rfind("# artefacts ", 0) == 0) {
                std::istringstream times(line.substr(12));
                for (double t; times >> t;)
                    artefacts.push_back(std::lround(t * BeatDetector::kRate));
            } else if (!line.empty() && line[0] != '#') {
                if (d.Add(static_cast<uint16_t>(std::stoi(line)))) flags.push_back(i);
                ++i;
            }
        }
        ASSERT_GT(beats.size(), 20u) << name;
        const long from = 6 * BeatDetector::kRate, late = BeatDetector::kRate / 4;  // 250 ms
        auto flagged = [late](long beat, long flag) { return flag >= beat && flag <= beat + late; };
        auto noPulse = [&artefacts, late](long t) {
            for (size_t a = 0; a + 1 < artefacts.size(); a += 2)
                if (t >= artefacts[a] - late && t <= artefacts[a + 1] + late) return true;
            return false;
        };
        for (long b : beats) {
            if (b < from || b + late > i || noPulse(b)) continue;
            EXPECT_EQ(
                std::count_if(flags.begin(), flags.end(), [&](long f) { return flagged(b, f); }), 1)
                << name << ", the beat at reading " << b;
        }
        for (long f : flags) {
            if (f < from + late || noPulse(f)) continue;
            EXPECT_TRUE(
                std::any_of(beats.begin(), beats.end(), [&](long b) { return flagged(b, f); }))
                << name << ", a flag at reading " << f;
        }
    }
}

// No pulse, no beat: a finger lifted but not off leaves a baseline that drifts, by up to 0.3 of
// the pulse's swing here; it gives no flag, and the rate goes to 0. (A drift of 0.75 of the
// swing under noise still passes for a pulse.)
TEST(BeatSweep, AStretchWithoutAPulseHasNoBeatAndRateZero) {
    for (double drift : {20, 60})
        for (double noise : {0, 3})
            for (uint64_t seed : {1, 2}) {
                PulseOptions o = Realistic(72, 200, noise, 0, seed);
                o.rate = BeatDetector::kRate;
                o.body.flatFrom = 10;
                o.body.flatTo = 25;
                o.body.flatDrift = drift;
                Pulse pulse(o);
                BeatDetector d;
                int flags = 0, rateShown = 0;
                for (long i = 0; i < 25 * o.rate; ++i) {
                    const bool beat = d.Add(static_cast<uint16_t>(pulse.NextSample().value));
                    if (i > 10.5 * o.rate) flags += beat;
                    if (i > 13.5 * o.rate) rateShown += d.Rate() != 0;
                }
                const std::string what = "drift " + std::to_string(int(drift)) + ", noise " +
                                         std::to_string(int(noise)) + ", seed " +
                                         std::to_string(seed);
                EXPECT_EQ(flags, 0) << what;
                EXPECT_EQ(rateShown, 0) << what;
            }
}
