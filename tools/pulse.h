// A finger-pulse waveform as a pulse-sensor board reports it: records "sample,rate,beat"
// at a fixed sample rate, with garbage mixed in on request.
#ifndef TREVANIX_TOOLS_PULSE_H
#define TREVANIX_TOOLS_PULSE_H

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

// A beat series known in advance, for testing what is measured from it: each interval is the
// mean, plus breathing and a slow wave as sinusoids of the time, plus random jitter, in ms.
struct Rhythm {
    bool set = false;
    double breathHz = 0.25, breathMs = 0;
    double slowHz = 0.1, slowMs = 0;
    double jitterMs = 0;
    double irregular = 0;  // each interval is also this share of the mean off, evenly at random
};

// A body nearer to a real one, for the beat detector's tests. Every field at its default
// leaves the waveform as it always was.
struct Body {
    bool systoleFollowsRate = false;  // systole shortens with the interval's square root
    double notch = 0.42;              // the diastolic wave's height, a share of the systolic
    double notchVary = 0;             // its share varies by up to this much from beat to beat
    double heightVary = 0;            // the pulse's height varies by this share from beat to beat
    double breathCounts = 0;          // breathing moves the baseline by this many counts...
    double breathHeight = 0;          // ...and the pulse's height by this share
    double breathHz = 0.25;
    double driftCounts = 0;  // a slow drift of the baseline, this many counts
    double driftHz = 0.05;
    double fingerOn = 0;     // the finger put on at 0 s: the baseline starts this far off
    double fingerOnS = 1.0;  // and settles with this time constant
    double dropAt = -1;      // from this second on the pulse's height is dropTo of itself
    double dropTo = 1;
    double diastolicWidth = 0.075;  // the diastolic wave's width: narrower rises more steeply
    double dip = 0.08;              // the dicrotic notch's depth, a share of the systolic
    // seconds: the next beat from then on is small, smallHeight of the others, and early by
    // smallEarly of its interval; the beat before it is bigBefore times as tall
    std::vector<double> smallAt;
    double smallHeight = 0.45, smallEarly = 0.15, bigBefore = 1.75;
    // From flatFrom to flatTo seconds there is no pulse: only the baseline, drifting by
    // flatDrift counts, slowly and unevenly, as a finger lifted but not off.
    double flatFrom = -1, flatTo = -1;
    double flatDrift = 0;
    // Each pulse's fall runs on as a slow decay, still under the next one's foot: it rises
    // with the upstroke to tail of the systolic height and falls with tailS seconds' time
    // constant, so what is left of it at the next foot changes with the interval.
    double tail = 0;
    double tailS = 0.5;
    // The board's amplifier couples the pulse through a high-pass of this time constant, in
    // seconds, as pulse-sensor boards do: the pulse falls below its foot after the systolic
    // peak and climbs slowly back into the next foot. The baseline's own moves are left as
    // they are.
    double coupleS = 0;
    // A late wave before the next beat, this share of the systolic height, lateAt seconds
    // after the onset (at 75 a minute when systole follows the rate) and lateWidth wide.
    double late = 0;
    double lateAt = 0.6, lateWidth = 0.06;
};

struct PulseOptions {
    double rate = 100;  // records per second
    double bpm = 72;    // mean heart rate
    double noise = 3;   // standard deviation of the sample noise, in converter counts
    uint64_t seed = 1;
    bool garbage = false;         // mix random bytes, zero bytes, long lines and huge numbers in
    double amplitude = 260;       // height of the systolic peak above the baseline, in counts
    double baseline = 470;        // the level between pulses, in counts
    bool wander = true;           // breathing and slower drifts move the baseline
    Rhythm rhythm;                // when set, the intervals follow it
    double clockPpm = 0;          // the board's record clock is this many parts per million slow
    std::vector<double> missAt;   // seconds: the next beat from then on is not flagged
    std::vector<double> knockAt;  // seconds: a knock on the sensor, flagged as a beat
    // seconds: the next beat from then on comes early by ectopicShare of its interval, and
    // the pause after it makes up for it
    std::vector<double> ectopicAt;
    double ectopicShare = 0.3;
    Body body;
    // Called with every beat-to-beat interval, in ms, as the heart makes it.
    std::function<void(double)> onInterval;
};

// One converter reading of the waveform.
struct PulseSample {
    int value;  // 0 to 1023
    bool beat;  // the steepest point of a beat's upstroke
    int rate;   // the mean of the last ten beat intervals, as beats a minute
};

class Pulse {
  public:
    explicit Pulse(const PulseOptions& o);

    // The next record line, its line feed included, then any garbage that follows it.
    std::string Next();

    // The next reading, without the record around it.
    PulseSample NextSample();

    // Index of the next record, from 0.
    uint64_t count() const { return n_; }

    // The true time of the next record, in seconds from the first, by the board's clock.
    double time() const;

  private:
    // The pulse of a beat tau seconds after its onset.
    struct Beat {
        double onset = 0, scale = 1, height = 1, notch = 0.42;
        bool real = true;  // false in a stretch without a pulse
    };
    double Shape(const Beat& b, double t) const;
    void ScheduleNextBeat();
    std::string Garbage();

    PulseOptions o_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
    std::mt19937_64 bodyRng_{o_.seed ^ 0x9E3779B97F4A7C15ull};
    uint64_t n_ = 0;
    double onset_ = 0;  // time of the current beat's onset, seconds
    double prevOnset_ = -10;
    double nextOnset_ = 0;
    Beat current_, previous_;
    bool flagged_ = false;            // the current beat's upstroke has been flagged
    size_t misses_ = 0, knocks_ = 0;  // the next of missAt and knockAt to come
    size_t ectopics_ = 0, smalls_ = 0;
    bool bigNext_ = false;  // the beat scheduled last is the big one before a small one
    double pause_ = 0;      // seconds the interval after an early beat is longer
    // The pulses' decays summed: two exponentials, fast and slow, as at tailFrom_
    double tailSlow_ = 0, tailFast_ = 0, tailFrom_ = 0;
    double coupledIn_ = 0, coupledOut_ = 0;  // the high-pass's last input and output
    double ibi_[10] = {};                    // the last ten beat intervals, seconds
    int beats_ = 0;
    int rateShown_ = 0;
};

#endif
