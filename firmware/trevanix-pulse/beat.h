// Beat detection for the pulse sensor, on its readings taken 500 times a second. Plain C++
// with no Arduino header, so that the host's tests run this very code.
//
// A beat is the steep rise at the start of each pulse. The readings are smoothed over 16 ms,
// and their rise over the last 16 ms is the slope. A rise starts when the slope passes a
// quarter of the steepest recent upstroke (never less than a floor above the noise). Once the
// slope is past its peak, the rise is a beat if it was at least 0.6 times as steep as recent
// upstrokes and the signal rose by a floor amount: the slower rise of the diastolic wave after
// the dicrotic notch is not. A new rise may start only after the signal has stopped rising
// and half the mean interval has passed, so each pulse gives one beat. The learned slope
// fades only while a beat is late, so that smaller pulses are found again. After 2.5 s
// without a beat the rate goes to 0 and the upstroke slope is learned afresh.
//
// Mind the 16-bit int of the AVR: everything that can pass 32767 is int32_t or uint32_t.
#ifndef TREVANIX_PULSE_BEAT_H
#define TREVANIX_PULSE_BEAT_H

#include <stdint.h>

class BeatDetector {
  public:
    enum { kRate = 500, kIntervals = 10 };

    BeatDetector();

    // Takes the next reading, 0 to 1023. Returns true on the reading where a beat is found.
    bool Add(uint16_t reading);

    // 60000 divided by the mean of the last ten beat intervals in ms (fewer at first), rounded;
    // 0 until there are two beats, and again after 2.5 s without a beat.
    uint16_t Rate() const;

  private:
    void Forget();
    void Interval(uint32_t samples);
    uint32_t MeanInterval() const;  // in readings, 0 with none

    uint16_t readings_[8];  // the last 8 readings
    uint16_t sums_[8];      // the last 8 sums of 8 readings
    uint16_t sum_;          // the sum of readings_
    uint8_t at_;            // where the next reading goes in both rings
    uint8_t filled_;        // readings taken, up to 16
    uint32_t now_;          // readings taken in all

    int32_t level_;          // the steepest slope of recent upstrokes; 0 while learning
    bool armed_;             // the signal has stopped rising since the last rise
    bool rising_;            // within a rise, before its steepest point
    int32_t riseFrom_;       // the smoothed sum where the rise started
    int32_t peak_;           // the steepest slope of the rise
    bool beaten_;            // a beat has been found since the detector last forgot
    uint32_t lastBeat_;      // the reading of the last beat
    uint32_t previousBeat_;  // and of the one before it
    int32_t lastPeak_;       // the steepest slope of the last beat's rise

    uint16_t intervals_[kIntervals];  // in readings (2 ms)
    uint8_t count_;                   // intervals held
    uint8_t next_;                    // where the next interval goes
};

#endif
