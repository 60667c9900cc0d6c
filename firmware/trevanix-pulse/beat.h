// Beat detection for the pulse sensor, on its readings taken 500 times a second. Plain C++
// with no Arduino header, so that the host's tests run this very code.
//
// A beat is the steep rise at the start of each pulse. The readings are smoothed over 16 ms,
// and their rise over the last 16 ms is the slope. A rise is followed from its foot (the
// lowest point after the last top) to its own top, and judged there by its steepest slope,
// its height and its place in the interval. Everything the detector compares with is learned
// from the pulse it sees, none of it is a fixed number of counts:
//
//   - the noise: a running mean of the readings' second difference, which the pulse itself
//     hardly has; a rise must stand well above it, in slope and in height, and a small one
//     (under 0.6 of the upstroke) twice as far, three times before it is on time, since noise
//     on the slow climb into a foot makes rises just above the floor;
//   - the upstroke and the height of recent beats. From 3/4 of the median interval on, any
//     rise of a third of them is a beat, so that a small beat after a big one is found; on
//     time (from 0.8 of the interval) 15/64 of the upstroke and 3/32 of the height will do
//     (the learned values hold a swing of the baseline the big beats ride), and when late a
//     quarter of both. The learned values fade while beats are late, to a quarter of the
//     last beat's and 0.6 of the last one on time, so that a pulse that got smaller is found
//     again and a drifting baseline is not;
//   - the interval. Before 3/4 of it, and within 420 ms, the same pulse's diastolic wave
//     rises: a beat there must be 0.6 as steep as the learned upstroke and 0.7 as tall as the
//     learned beats and the one before it, and within 0.6 of the interval 0.85 as steep and as
//     tall as both, yet not half as tall again as a full beat before it: a heart that beats so
//     soon gives a smaller pulse, not a taller one. Before 0.6 of a slow heart's interval,
//     later than 420 ms, the 0.6 and 0.7 hold as well: a finger moving on the sensor makes
//     second waves there. Before about half of the interval no heart beats again: a rise there
//     is no beat, unless it is steeper and taller than a beat before it that came early, or
//     that was small where it is full and twice as tall, whose upstroke it then is (the beat,
//     and its interval, move to it);
//   - the beat before. A beat much smaller than it, followed by a big one again, was its
//     diastolic wave: the interval the two make is one, so the intervals never halve for a
//     wave taken. A rise that goes on from a beat's with no fall between is the rest of it,
//     and its steeper part the upstroke: the beat and its interval move to it while the flag is
//     still to come, or when a small beat's rise goes on into a full upstroke.
//
// The first 2.2 s after the start (or after the finger was off) only learn the upstroke, from
// the steepest rise among them; for 15 s after a pulse was lost, only a rise of a quarter of
// its last upstroke on time, so that a drifting baseline is not learnt as a smaller pulse.
// The beat is flagged a fixed 110 ms after the centre of the steep part of its rise, its top
// waited for meanwhile, up to 100 ms after that centre: its place in time is part of the
// output, and a climb that goes on past then is a rise of its own, which goes on from it. The
// rate is 60000 over the mean of the last ten intervals that lie within a quarter of their
// median, so that one wrong interval can't spoil it. After 2.5 s (or 2.5 intervals) without a
// beat the rate goes to 0 and everything is learned afresh.
//
// Mind the 16-bit int of the AVR: everything that can pass 32767 is int32_t or uint32_t. The
// AVR divides 32-bit numbers in software, some 600 cycles each: halves and quarters of values
// that are never negative are shifts, and a reading divides nothing.
#ifndef TREVANIX_PULSE_BEAT_H
#define TREVANIX_PULSE_BEAT_H

#include <stdint.h>

class BeatDetector {
  public:
    enum { kRate = 500, kIntervals = 10 };

    BeatDetector();

    // Takes the next reading, 0 to 1023. Returns true on the reading where a beat is found.
    bool Add(uint16_t reading);

    // 60000 divided by the trimmed mean of the last ten beat intervals in ms (fewer at first),
    // rounded; 0 until there are two beats, and again once the beats have stopped.
    uint16_t Rate() const { return rate_; }

  private:
    enum { kRiseLength = 48 };  // a rise's steep part is over after 96 ms
    enum { kIdle, kRising, kTopping };

    void Detect(int32_t slope);
    void Decide(int32_t height, int32_t floor);
    void MoveBeat(int32_t height);
    void Forget();
    void AddInterval(uint32_t readings);
    void UpdateRate();
    uint32_t Median() const;  // of the intervals held, in readings; 0 with none

    uint16_t readings_[8];        // the last 8 readings
    uint16_t sums_[8];            // the last 8 sums of 8 readings
    uint16_t sum_;                // the sum of readings_
    uint8_t at_;                  // where the next reading goes in both rings
    uint8_t filled_;              // readings taken, up to 16
    uint16_t last_, beforeLast_;  // the two readings before this one
    uint32_t now_;                // readings taken in all
    uint32_t noiseSum_;           // a running sum of 16 times its size, over 128 readings
    int32_t noise_;               // 16 times the mean size of the second difference

    int32_t strong_;        // the steepest slope of the last beat on time; kept when forgetting
    uint32_t strongUntil_;  // until when a pulse found again is held to it

    // Forgotten: from here to the end, all cleared at once.
    uint32_t learnUntil_;  // no beats before this reading: the upstroke is learned
    int32_t upstroke_;     // the steepest slope of recent beats; 0 while learning
    int32_t height_;       // the height of their rises
    int32_t steepest_;     // the steepest rise while learning
    int32_t steepHeight_;  // and its height
    bool armed_;           // the slope has fallen since the last rise
    uint8_t phase_;        // kIdle or kRising
    int32_t peak_;         // its steepest slope so far
    uint32_t peakAt_;      // and where that was
    uint32_t riseAt_;      // where the rise started
    uint8_t riseLength_;   // its readings so far
    int32_t riseStart_;    // the slope it started at
    int32_t weight_;       // the sum of its slopes above that
    int32_t moment_;       // the same, each times its place in the rise
    uint16_t high_;        // the highest sum since the last rise ended
    uint16_t dip_;         // the lowest since that highest
    uint16_t foot_;        // the foot of the last rise
    uint16_t riseLow_;     // the foot of this rise
    uint16_t top_;         // the highest sum since it began
    uint32_t centre_;      // the reading at the centre of its steep part
    uint32_t riseEnd_;     // where the last rise ended
    bool pending_;         // a beat is found and waits for its flag
    uint32_t flagAt_;      // the reading of that flag
    bool beaten_;          // a beat has been found since the detector last forgot
    uint32_t lastBeat_;    // the reading of the last beat's steepest slope
    int32_t lastPeak_;     // the last beat's steepest slope
    int32_t lastHeight_;   // and its height
    uint16_t doubt_;       // the interval before the last beat, while it is in doubt
    bool continued_;       // this rise goes on from the last one, with no fall between
    bool lastWasBeat_;     // the last rise was a beat
    bool slow_;            // the rise was still going long after its steep part

    uint16_t intervals_[kIntervals];  // in readings (2 ms), oldest first
    uint8_t count_;                   // intervals held
    bool rateDue_;                    // a new interval waits for the median and the rate
    uint16_t median_;                 // their median, 0 with none
    uint16_t rate_;
};

#endif
