// The firmware's beat detection, the very file the sketch compiles, fed with the simulator's
// pulse model at 500 readings a second.
#include "beat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pulse.h"

namespace {

struct Detection {
    std::vector<long> sent;      // readings at the steepest point of each pulse's rise
    std::vector<long> found;     // readings where the detector found a beat
    std::vector<int> rateError;  // detector against model, at each beat after 10 s
};

Detection Detect(const PulseOptions& o, double seconds) {
    PulseOptions p = o;
    p.rate = BeatDetector::kRate;
    Pulse pulse(p);
    BeatDetector d;
    Detection r;
    for (long i = 0; i < seconds * p.rate; ++i) {
        const PulseSample s = pulse.NextSample();
        if (s.beat) r.sent.push_back(i);
        if (d.Add(static_cast<uint16_t>(s.value))) {
            r.found.push_back(i);
            if (i > 10 * p.rate && s.rate > 0) r.rateError.push_back(int(d.Rate()) - s.rate);
        }
    }
    return r;
}

}  // namespace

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
                o.seed = static_cast<uint64_t>(bpm * 7 + amplitude);
                const Detection r = Detect(o, 20);
                const std::string what = std::to_string(int(bpm)) + "/min, " +
                                         std::to_string(int(amplitude)) + " counts" +
                                         (noisy ? ", noise and wander" : ", clean");
                EXPECT_LE(std::labs(long(r.found.size()) - long(r.sent.size())), 1)
                    << what << ": " << r.found.size() << " found, " << r.sent.size() << " sent";
                size_t far = 0;
                for (long s : r.sent) {
                    bool near = false;
                    for (long f : r.found) near = near || std::labs(f - s) <= 30;  // 60 ms
                    far += !near;
                }
                EXPECT_LE(far, 1u) << what << ": pulses without a beat within 60 ms";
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
    // Put back, it learns the pulse afresh.
    int beats = 0;
    for (int i = 0; i < 10 * 500; ++i)
        beats += d.Add(static_cast<uint16_t>(pulse.NextSample().value));
    EXPECT_NEAR(beats, 12, 1);
    EXPECT_NEAR(d.Rate(), 72, 6);
}
