#include "beat.h"

namespace {

// In readings (2 ms) and in sums of 8 readings.
const int32_t kMinSlope = 6 * 8;   // a rise of 6 counts in 16 ms, above the noise
const int32_t kMinRise = 15 * 8;   // a beat has risen by 15 counts at its steepest point
const uint32_t kLostAfter = 1250;  // 2.5 s without a beat: the finger is off
const uint32_t kRefractory = 100;  // 200 ms, or half the mean interval when that is longer
const uint32_t kOverdue = 500;     // with one beat only, the next is late after 1 s
const uint32_t kLevelDecay = 64;   // a late beat's learned slope loses 1/16 every 128 ms

}  // namespace

BeatDetector::BeatDetector() {
    for (uint8_t i = 0; i < 8; ++i) readings_[i] = sums_[i] = 0;
    sum_ = 0;
    at_ = 0;
    filled_ = 0;
    now_ = 0;
    Forget();
}

void BeatDetector::Forget() {
    level_ = 0;
    armed_ = true;
    rising_ = false;
    riseFrom_ = 0;
    peak_ = 0;
    beaten_ = false;
    lastBeat_ = 0;
    previousBeat_ = 0;
    lastPeak_ = 0;
    count_ = 0;
    next_ = 0;
    for (uint8_t i = 0; i < kIntervals; ++i) intervals_[i] = 0;
}

void BeatDetector::Interval(uint32_t samples) {
    intervals_[next_] = samples > 65535u ? 65535u : static_cast<uint16_t>(samples);
    next_ = static_cast<uint8_t>((next_ + 1) % kIntervals);
    if (count_ < kIntervals) ++count_;
}

uint32_t BeatDetector::MeanInterval() const {
    if (count_ == 0) return 0;
    uint32_t total = 0;
    for (uint8_t i = 0; i < count_; ++i) total += intervals_[i];
    return total / count_;
}

bool BeatDetector::Add(uint16_t reading) {
    if (reading > 1023) reading = 1023;
    sum_ = static_cast<uint16_t>(sum_ - readings_[at_] + reading);
    readings_[at_] = reading;
    const int32_t slope = int32_t(sum_) - int32_t(sums_[at_]);
    sums_[at_] = sum_;
    at_ = static_cast<uint8_t>((at_ + 1) % 8);
    ++now_;
    if (filled_ < 16) {  // both rings hold real readings only after 16
        ++filled_;
        return false;
    }

    const uint32_t since = now_ - lastBeat_;
    if (beaten_ && since > kLostAfter) Forget();
    const uint32_t mean = MeanInterval();
    // A beat that is late may be a smaller pulse: the learned slope then fades.
    const bool overdue = !beaten_ || since > (mean > 0 ? mean * 6 / 5 : kOverdue);
    if (!rising_ && overdue && level_ > 0 && now_ % kLevelDecay == 0) level_ -= level_ / 16;

    bool beat = false;
    if (!rising_) {
        int32_t threshold = level_ / 4;
        if (threshold < kMinSlope) threshold = kMinSlope;
        if (armed_ && slope >= threshold) {
            rising_ = true;
            riseFrom_ = int32_t(sum_) - slope;
            peak_ = slope;
        }
    } else if (slope > peak_) {
        peak_ = slope;
    } else if (slope * 4 < peak_ * 3) {
        // Past the steepest point of the rise: a beat when it was as steep as the upstrokes
        // before it and rose far enough, which the slower diastolic wave is not.
        rising_ = false;
        const bool steep = level_ == 0 || peak_ * 5 >= level_ * 3;
        // Too soon after a beat, only a rise far steeper than that beat's counts: the beat
        // before was a slower wave, taken while the detector was learning. It gives way.
        const uint32_t refractory = mean / 2 > kRefractory ? mean / 2 : kRefractory;
        const bool early = beaten_ && since < refractory;
        const bool instead = early && peak_ * 2 >= lastPeak_ * 3;
        if (steep && (!early || instead) && int32_t(sum_) - riseFrom_ >= kMinRise) {
            // This pulse has its beat: the next rise waits until the signal stops rising.
            beat = true;
            armed_ = false;
            if (instead) {
                if (count_ > 0) {
                    next_ = static_cast<uint8_t>((next_ + kIntervals - 1) % kIntervals);
                    --count_;
                    Interval(now_ - previousBeat_);
                }
            } else if (beaten_) {
                Interval(since);
            }
            beaten_ = true;
            previousBeat_ = instead ? previousBeat_ : lastBeat_;
            lastBeat_ = now_;
            lastPeak_ = peak_;
            level_ = peak_ > level_ ? peak_ : (3 * level_ + peak_) / 4;
        }
    }
    if (!rising_ && slope <= 0) armed_ = true;  // a rise that was no beat leaves it armed
    return beat;
}

uint16_t BeatDetector::Rate() const {
    if (count_ == 0) return 0;
    uint32_t total = 0;
    for (uint8_t i = 0; i < count_; ++i) total += intervals_[i];
    // 60000 ms over the mean interval of total * 2 ms / count, rounded.
    const uint32_t ms = total * 2;
    return static_cast<uint16_t>((uint32_t(60000) * count_ + ms / 2) / ms);
}
