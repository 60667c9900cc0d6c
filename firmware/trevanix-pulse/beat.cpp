#include "beat.h"

namespace {

// In readings (2 ms) and in sums of 8 readings.
const uint32_t kLearn = 1100;      // 2.2 s to learn the upstroke: a pulse at 30 a minute
const uint32_t kLostAfter = 1250;  // 2.5 s without a beat, or 2.5 intervals: finger off
const uint32_t kFlagDelay = 20;    // a beat is flagged 40 ms after its steepest slope
const uint32_t kRefractory = 75;   // 150 ms, or 9/20 of the median interval when longer
const int32_t kLeastSlope = 16;    // a rise of 2 counts in 16 ms, whatever the noise
const uint8_t kFadeEvery = 32;     // a late beat's learned upstroke loses 1/16 every 64 ms
const uint8_t kShortestRise = 10;  // an upstroke is above the start for 20 ms at least
const uint32_t kFirstLate = 500;   // the first beat is late 1 s after learning

int32_t Abs(int32_t v) {
    return v < 0 ? -v : v;
}

}  // namespace

BeatDetector::BeatDetector() {
    for (uint8_t i = 0; i < 8; ++i) readings_[i] = sums_[i] = 0;
    sum_ = 0;
    at_ = 0;
    filled_ = 0;
    last_ = beforeLast_ = 0;
    now_ = 0;
    noise_ = 0;
    noiseSum_ = 0;
    Forget();
}

void BeatDetector::Forget() {
    learnUntil_ = now_ + kLearn;
    upstroke_ = 0;
    steepest_ = 0;
    armed_ = true;
    rising_ = false;
    peak_ = 0;
    peakAt_ = 0;
    riseAt_ = 0;
    riseLength_ = 0;
    riseStart_ = 0;
    weight_ = moment_ = 0;
    pending_ = false;
    flagAt_ = 0;
    beaten_ = false;
    lastBeat_ = 0;
    count_ = 0;
    rateDue_ = false;
    median_ = 0;
    rate_ = 0;
    for (uint8_t i = 0; i < kIntervals; ++i) intervals_[i] = 0;
}

void BeatDetector::AddInterval(uint32_t readings) {
    if (count_ == kIntervals) {
        for (uint8_t i = 1; i < kIntervals; ++i) intervals_[i - 1] = intervals_[i];
        --count_;
    }
    intervals_[count_++] = readings > 65535u ? 65535u : static_cast<uint16_t>(readings);
    // The median and the rate on the next reading: the beat's own has work enough.
    rateDue_ = true;
}

uint32_t BeatDetector::Median() const {
    if (count_ == 0) return 0;
    uint16_t sorted[kIntervals];
    for (uint8_t i = 0; i < count_; ++i) {
        uint8_t j = i;
        for (; j > 0 && sorted[j - 1] > intervals_[i]; --j) sorted[j] = sorted[j - 1];
        sorted[j] = intervals_[i];
    }
    // Of an even count, the lower middle one: a missed beat's long interval never leads.
    return sorted[(count_ - 1) / 2];
}

// The median, and the mean of the intervals within a quarter of it: once an interval, not
// once a reading.
void BeatDetector::UpdateRate() {
    const uint32_t median = Median();
    median_ = static_cast<uint16_t>(median);
    uint32_t total = 0;
    uint8_t n = 0;
    for (uint8_t i = 0; i < count_; ++i) {
        const uint32_t v = intervals_[i];
        if (v * 4 >= median * 3 && v * 4 <= median * 5) {
            total += v;
            ++n;
        }
    }
    if (n == 0) {
        rate_ = 0;
        return;
    }
    // 60000 ms over the mean interval of total * 2 ms / n, rounded.
    const uint32_t ms = total * 2;
    rate_ = static_cast<uint16_t>((uint32_t(60000) * n + ms / 2) / ms);
}

bool BeatDetector::Add(uint16_t reading) {
    if (reading > 1023) reading = 1023;
    sum_ = static_cast<uint16_t>(sum_ - readings_[at_] + reading);
    readings_[at_] = reading;
    const int32_t slope = int32_t(sum_) - int32_t(sums_[at_]);
    sums_[at_] = sum_;
    at_ = static_cast<uint8_t>((at_ + 1) % 8);
    const int32_t bend = int32_t(reading) - 2 * int32_t(last_) + int32_t(beforeLast_);
    beforeLast_ = last_;
    last_ = reading;
    ++now_;
    if (filled_ < 16) {  // both rings hold real readings only after 16
        ++filled_;
        if (filled_ == 16) learnUntil_ = now_ + kLearn;
        return false;
    }
    // The second difference is the noise's: a pulse bends far more slowly.
    noiseSum_ += uint32_t(Abs(bend)) * 16 - (noiseSum_ >> 7);
    noise_ = int32_t(noiseSum_ >> 7);
    Detect(slope);
    if (!pending_ || now_ < flagAt_) return false;
    pending_ = false;
    return true;
}

void BeatDetector::Detect(int32_t slope) {
    if (rateDue_) {
        UpdateRate();
        rateDue_ = false;
    }
    const uint32_t since = now_ - lastBeat_;
    const uint32_t median = median_;
    const uint32_t lost = median * 5 / 2 > kLostAfter ? median * 5 / 2 : kLostAfter;
    if (beaten_ && since > lost) Forget();
    const bool learning = upstroke_ == 0;
    if (learning && now_ >= learnUntil_) {
        // The steepest rise of the last 2.2 s was an upstroke, if it stood clear of the noise.
        const int32_t floor = (noise_ * 15) >> 5;
        if (steepest_ * 4 >= floor * 5 && steepest_ >= kLeastSlope)
            upstroke_ = steepest_;
        else
            learnUntil_ = now_ + kLearn;
        steepest_ = 0;
    }
    // A beat that is late may be a smaller pulse: the learned upstroke then fades.
    const bool late = beaten_ ? median > 0 && since * 4 > median * 5
                              : !learning && now_ > learnUntil_ + kFirstLate;
    if (late && !rising_ && upstroke_ > 0 && now_ % kFadeEvery == 0) upstroke_ -= upstroke_ >> 4;

    // A rise stands well above the slope that noise alone gives: its standard deviation is
    // about noise_ / 8, and the floor some 3.75 times that.
    int32_t floor = (noise_ * 15) >> 5;
    if (floor < kLeastSlope) floor = kLeastSlope;
    // A rise is followed from a lower start, so that noise cuts a weak upstroke less often.
    int32_t start = upstroke_ >> 2;
    if (start < floor >> 1) start = floor >> 1;

    if (!rising_) {
        if (armed_ && slope >= start) {
            rising_ = true;
            peak_ = slope;
            peakAt_ = now_;
            riseAt_ = now_;
            riseLength_ = 0;
            riseStart_ = start;
            weight_ = moment_ = 0;
        }
        if (slope < start >> 1) armed_ = true;
        if (!rising_) return;
    }
    // The centre of the rise's slopes above its start, kept as it goes: one product a reading.
    if (slope > riseStart_) {
        weight_ += slope - riseStart_;
        moment_ += (slope - riseStart_) * int32_t(riseLength_);
    }
    ++riseLength_;
    if (slope > peak_) {
        peak_ = slope;
        peakAt_ = now_;
    }
    // The rise is over once its slope is below half its steepest, or long after it.
    if (slope * 2 >= peak_ && now_ - peakAt_ < kRiseLength / 2 && riseLength_ < kRiseLength) return;
    rising_ = false;
    // A rise that is no beat leaves the detector armed: noise may have cut an upstroke short.
    armed_ = true;
    if (upstroke_ == 0) {
        if (peak_ > steepest_) steepest_ = peak_;
        return;
    }
    // An upstroke lasts: a blip of noise is over within a few readings.
    if (riseLength_ < kShortestRise) return;
    // The beat is where the rise was steepest: the centre of its slopes, which many readings
    // share, so noise moves it little. It is flagged a fixed time after that.
    const uint32_t at = weight_ > 0
                            ? riseAt_ + static_cast<uint32_t>((moment_ + (weight_ >> 1)) / weight_)
                            : peakAt_;
    const uint32_t after = at - lastBeat_;
    // Within 9/20 of the median interval only an upstroke as steep as the learned one: a
    // diastolic wave is far less steep. Any shorter, and a detector that once missed every
    // other beat would keep missing them.
    // 9/20 and the bars' shares as products and shifts: the AVR divides 32-bit numbers in
    // software, some 600 cycles each.
    const uint32_t part = (median * 115) >> 8;
    const uint32_t refractory = part > kRefractory ? part : kRefractory;
    if (beaten_ && after < kRefractory) return;
    if (beaten_ && after < refractory && peak_ * 20 < upstroke_ * 17) return;
    // The first beats are measured against the steepest rise while learning, not against a
    // mean of upstrokes, and have no interval to keep a diastolic wave off: a higher bar.
    const int32_t bar = count_ == 0 ? (upstroke_ * 3) >> 2
                        : late      ? (upstroke_ * 90) >> 8
                                    : (upstroke_ * 154) >> 8;
    if (peak_ < bar || peak_ < floor) return;
    if (beaten_) AddInterval(after);
    beaten_ = true;
    lastBeat_ = at;
    pending_ = true;
    flagAt_ = at + kFlagDelay;
    // A beat taken late, at the lower bar, brings the upstroke to it faster; the first beats
    // raise it to their own.
    if (count_ <= 1 && peak_ > upstroke_)
        upstroke_ = peak_;
    else
        upstroke_ = late ? (upstroke_ + peak_) >> 1 : (3 * upstroke_ + peak_) >> 2;
}
