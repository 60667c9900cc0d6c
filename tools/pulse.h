// A finger-pulse waveform as a pulse-sensor board reports it: records "sample,rate,beat"
// at a fixed sample rate, with garbage mixed in on request.
#ifndef TREVANIX_TOOLS_PULSE_H
#define TREVANIX_TOOLS_PULSE_H

#include <cstdint>
#include <random>
#include <string>

struct PulseOptions {
    double rate = 100;  // records per second
    double bpm = 72;    // mean heart rate
    double noise = 3;   // standard deviation of the sample noise, in converter counts
    uint64_t seed = 1;
    bool garbage = false;    // mix random bytes, zero bytes, long lines and huge numbers in
    double amplitude = 260;  // height of the systolic peak above the baseline, in counts
    double baseline = 470;   // the level between pulses, in counts
    bool wander = true;      // breathing and slower drifts move the baseline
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

  private:
    double Shape(double tau) const;
    void ScheduleNextBeat();
    std::string Garbage();

    PulseOptions o_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
    uint64_t n_ = 0;
    double onset_ = 0;  // time of the current beat's onset, seconds
    double prevOnset_ = -10;
    double nextOnset_ = 0;
    bool flagged_ = false;  // the current beat's upstroke has been flagged
    double ibi_[10] = {};   // the last ten beat intervals, seconds
    int beats_ = 0;
    int rateShown_ = 0;
};

#endif
