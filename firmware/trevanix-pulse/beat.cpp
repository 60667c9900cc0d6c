#include "beat.h"

namespace {

// In readings (2 ms) and in sums of 8 readings.
const uint32_t kLearn = 1100;      // 2.2 s to learn the upstroke: a pulse at 30 a minute
const uint32_t kLostAfter = 1250;  // 2.5 s without a beat, or 2.5 intervals: finger off
const uint32_t kFlagDelay = 55;    // a beat is flagged 110 ms after its steep part's centre
const uint32_t kWaveBy = 210;      // a diastolic wave rises within 420 ms of its beat's upstroke
const uint32_t kGoesOn = 125;      // a rise within 250 ms of the last, with no fall, goes on
const uint32_t kTopWait = 50;      // and its top is waited for up to 100 ms after that
const uint32_t kRefractory = 75;   // 150 ms: no heart beats sooner
const int32_t kLeastSlope = 12;    // a rise of 1.5 counts in 16 ms, whatever the noise
const uint8_t kFadeEvery = 32;     // a late beat's learned upstroke loses 1/16 every 64 ms
const uint8_t kShortestRise = 10;  // an upstroke is above the start for 20 ms at least
const uint32_t kFirstLate = 500;   // the first beat is late 1 s after learning
const uint32_t kRemember = 7500;   // a lost pulse is remembered for 15 s

int32_t Abs(int32_t v) {
    return v < 0 ? -v : v;
}

// Whether v is at least share/256 of of. One call in place of two products at every bar keeps
// the flash small: the AVR multiplies 32-bit numbers in a library routine.
__attribute__((noinline)) bool AtLeast(int32_t v, int32_t of, uint16_t share) {
    return v * 256 >= of * share;
}

// Clears the bytes from from up to end: a loop takes a fraction of the flash that a store for
// every field does.
void Clear(void* from, void* end) {
    for (uint8_t* p = static_cast<uint8_t*>(from); p != end; ++p) *p = 0;
}

}  // namespace

BeatDetector::BeatDetector() {
    Clear(this, this + 1);
    Forget();
}

// Out of line: the constructor, the first full rings and the detection share its code.
__attribute__((noinline)) void BeatDetector::Forget() {
    Clear(&learnUntil_, this + 1);
    learnUntil_ = now_ + kLearn;
    armed_ = true;
    phase_ = kIdle;
    high_ = dip_ = foot_ = riseLow_ = top_ = sum_;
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
        if (filled_ == 16) Forget();  // learning starts with the first full rings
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
    const uint32_t lost =
        (median << 1) + (median >> 1) > kLostAfter ? (median << 1) + (median >> 1) : kLostAfter;
    if (beaten_ && since > lost) Forget();
    // A rise stands well above the slope that noise alone gives: its standard deviation is
    // about noise_ / 8, and the floor some 3.75 times that.
    const int32_t noiseFloor = (noise_ * 15) >> 5;
    const int32_t floor = noiseFloor < kLeastSlope ? kLeastSlope : noiseFloor;
    const bool learning = upstroke_ == 0;
    if (learning && now_ >= learnUntil_) {
        // The steepest rise of the last 2.2 s was an upstroke, if it stood clear of the noise.
        // Soon after a pulse was lost, only a pulse a quarter of its size is one again: a finger
        // lifted but not off leaves a drifting baseline, not a smaller pulse.
        const bool recent = strongUntil_ > now_;
        if (AtLeast(steepest_, noiseFloor, 320) && steepest_ >= kLeastSlope &&
            steepHeight_ >= noise_ && (!recent || AtLeast(steepest_, strong_, 64))) {
            upstroke_ = steepest_;
            height_ = steepHeight_;
        } else {
            learnUntil_ = now_ + kLearn;
        }
        steepest_ = steepHeight_ = 0;
    }
    // A beat that is late may be a smaller pulse: what was learned then fades.
    const bool late = beaten_ ? median > 0 && !AtLeast(median, since, 205)
                              : !learning && now_ > learnUntil_ + kFirstLate;
    // To a quarter of the last beat's and 0.6 of the last one on time at most: a drifting
    // baseline is no smaller pulse.
    if (late && phase_ == kIdle && now_ % kFadeEvery == 0 && upstroke_ > lastPeak_ >> 2 &&
        AtLeast(upstroke_, strong_, 154)) {
        upstroke_ -= upstroke_ >> 4;
        height_ -= height_ >> 4;
    }

    // A rise is followed from a lower start, so that noise cuts a weak upstroke less often.
    int32_t start = upstroke_ >> 3;
    if (start < floor >> 1) start = floor >> 1;

    if (phase_ == kIdle) {
        // The foot of the next rise is the lowest point after the last top; a rise that goes
        // on after a pause, without a fall between, keeps the foot it had.
        if (sum_ > high_) high_ = dip_ = sum_;
        if (sum_ < dip_) dip_ = sum_;
        if (armed_ && slope >= start) {
            int32_t fall = noise_ >> 2;
            if (fall < 8) fall = 8;
            continued_ = int32_t(high_) - int32_t(dip_) <= fall && now_ - riseEnd_ < kGoesOn;
            riseLow_ = continued_ ? foot_ : dip_;
            phase_ = kRising;
            peak_ = 0;
            riseStart_ = upstroke_ >> 2 > start ? upstroke_ >> 2 : start;
        }
        // Armed again once the slope is back near rest: a quarter of the last rise's peak.
        if (slope < start >> 1 || slope < peak_ >> 2) armed_ = true;
        if (phase_ == kIdle) return;
    }
    if (peak_ == 0) {  // the rise begins
        peak_ = slope;
        peakAt_ = now_;
        riseAt_ = now_;
        riseLength_ = 0;
        weight_ = moment_ = 0;
        top_ = sum_;
    }
    if (sum_ > top_) top_ = sum_;
    if (phase_ == kTopping) {
        // On from its steep part to its top; a second steep part belongs to the same rise,
        // until 100 ms after the centre. The rise is judged by then, so that its flag comes at
        // its fixed time; a steep part still to come is a rise of its own, which goes on from it.
        const bool waited = now_ - centre_ >= kTopWait;
        if (slope <= peak_ >> 1 || waited) {
            if (riseLength_ < 255) ++riseLength_;
            // At the top once the slope is back near rest. A rise that is still going 100 ms
            // after its steep part is a slow wave of the baseline, not a pulse's upstroke.
            const bool resting = slope <= start >> 1 || slope <= peak_ >> 2;
            if (!resting && !waited) return;
            slow_ = !resting;
            phase_ = kIdle;
            armed_ = true;
            foot_ = riseLow_;
            high_ = dip_ = sum_;
            riseEnd_ = now_;
            Decide(int32_t(top_) - int32_t(riseLow_), floor);
            return;
        }
        phase_ = kRising;
    }
    // The centre of the rise's slopes above its start, kept as it goes: one product a reading.
    if (slope > riseStart_) {
        weight_ += slope - riseStart_;
        moment_ += (slope - riseStart_) * int32_t(riseLength_);
    }
    if (riseLength_ < 255) ++riseLength_;  // a place in the rise, never past the present
    if (slope > peak_) {
        peak_ = slope;
        peakAt_ = now_;
    }
    // The steep part is over once its slope is below half its steepest, or long after it.
    if (slope * 2 >= peak_ && now_ - peakAt_ < kRiseLength / 2 && riseLength_ < kRiseLength) return;
    // An upstroke lasts: a blip of noise is over within a few readings, and leaves the
    // detector armed, since noise may have cut an upstroke short.
    if (riseLength_ < kShortestRise) {
        phase_ = kIdle;
        armed_ = true;
        return;
    }
    // The beat is where the rise was steepest: the centre of its slopes, which many readings
    // share, so noise moves it little. It is flagged a fixed time after that.
    centre_ = weight_ > 0 ? riseAt_ + static_cast<uint32_t>((moment_ + (weight_ >> 1)) / weight_)
                          : peakAt_;
    phase_ = kTopping;
}

// The last beat moves to this rise, its steeper upstroke, and its interval and flag with it.
void BeatDetector::MoveBeat(int32_t height) {
    const uint16_t shift = static_cast<uint16_t>(centre_ - lastBeat_);
    if (doubt_ > 0) {
        doubt_ = static_cast<uint16_t>(doubt_ + shift);
    } else if (count_ > 0) {
        intervals_[count_ - 1] = static_cast<uint16_t>(intervals_[count_ - 1] + shift);
        rateDue_ = true;
    }
    lastBeat_ = centre_;
    lastPeak_ = peak_;
    lastHeight_ = height;
    if (pending_) flagAt_ = centre_ + kFlagDelay;
    lastWasBeat_ = true;
}

void BeatDetector::Decide(int32_t height, int32_t floor) {
    // Only a pulse's upstroke teaches the detector, or starts its beats afresh.
    // A slow wave rises far more in height than in slope: a pulse's upstroke some 3 to 8
    // times its steepest 16 ms, a wave of 1.4 a second 14 times. A rise at least 0.6 as steep
    // as the learned upstroke carries one, though: the pulse climbing back from a drop.
    // A full upstroke: 0.6 of the learned one.
    const bool full = AtLeast(peak_, upstroke_, 154);
    // Whether the rise before this one was a beat; any rise, a slow wave too, ends that.
    const bool wasBeat = lastWasBeat_;
    lastWasBeat_ = false;
    if ((slow_ && count_ == 0) || (!AtLeast(peak_, height, 23) && (upstroke_ == 0 || !full)))
        return;
    if (upstroke_ == 0) {
        if (peak_ > steepest_) {
            steepest_ = peak_;
            steepHeight_ = height;
        }
        return;
    }
    // A rise that goes on from a beat's, with no fall between, is the rest of that beat.
    if (continued_ && wasBeat) {
        if (height < lastHeight_) height = lastHeight_;
        // Its steeper part is the beat's upstroke while the flag is still to come: the beat, its
        // interval and its flag move to it. A small beat's rise that goes on into a full
        // upstroke was that upstroke's foot: the beat and its interval move to it as well,
        // though its flag is out.
        if (peak_ > lastPeak_ && (pending_ || (full && !AtLeast(lastPeak_, upstroke_, 154)))) {
            MoveBeat(height);
            return;
        }
        if (peak_ > lastPeak_) lastPeak_ = peak_;
        lastHeight_ = height;
        lastWasBeat_ = true;
        return;
    }
    const uint32_t at = centre_;
    const uint32_t after = at - lastBeat_;
    const uint32_t median = median_;
    const bool late = beaten_ ? median > 0 && !AtLeast(median, after, 205) : true;
    if (beaten_ && after < kRefractory) return;
    // Before about half the median interval (0.48 of it) the heart has not filled to beat again:
    // a rise there is no beat of its own. When it is steeper and taller than the beat before,
    // and that beat came early (before 0.8 of the interval), or was small (under 0.6 of the
    // learned upstroke) where this one is full and twice as tall, it is that beat's own
    // upstroke after a bump on its foot: the beat moves to it, and its interval with it, with
    // no flag. So a late beat's upstroke after a small rise where the beat was due is kept,
    // and its diastolic wave, past half the interval from that rise, is not taken for the next
    // beat. A small beat with a climb after it that is not twice as tall stays a beat: a
    // swinging baseline puts such climbs soon after true small beats.
    if (count_ > 0 && !AtLeast(after, median, 122)) {
        const uint32_t before = doubt_ > 0 ? doubt_ : intervals_[count_ - 1];
        const bool bump =
            !AtLeast(before, median, 205) ||
            (full && !AtLeast(lastPeak_, upstroke_, 154) && AtLeast(height, lastHeight_, 512));
        if (bump && peak_ > lastPeak_ && height > lastHeight_) MoveBeat(height);
        return;
    }
    // Before 3/4 of the median interval, and within 420 ms, the same pulse's diastolic wave
    // rises: there a beat must look like the beats before it, and within 0.6 of the interval
    // be 0.85 as steep and as tall as they are and as the one it follows, yet not half as tall
    // again as that one when it stood 0.7 as tall as the learned beats: a heart that beats so
    // soon has filled less, and its pulse is smaller, so such a rise is a wave, or the
    // baseline's. A slow heart's interval has room for a second wave after 420 ms, from a
    // finger moving on the sensor: before 0.6 of it a beat is held to the diastolic wave's bar
    // all the same, but no higher, since a median that a missed beat made long puts the next
    // true beat there. Later any rise clear of the noise and a third of the learned upstroke
    // and height is a beat. The first beat, with no interval yet, is held to the steepest rise
    // learned: 0.6 of its slope, and half its height, which a baseline rising under it swells
    // with the climb before it.
    bool beat;
    if (count_ == 0) {
        beat = full && AtLeast(height, height_, 128);
    } else if (after < kWaveBy && !AtLeast(after, median, 154)) {
        const int32_t slopeBar = lastPeak_ > upstroke_ ? lastPeak_ : upstroke_;
        const int32_t heightBar = lastHeight_ > height_ ? lastHeight_ : height_;
        beat = AtLeast(peak_, slopeBar, 218) && AtLeast(height, heightBar, 218) &&
               !(AtLeast(height, lastHeight_, 384) && AtLeast(lastHeight_, height_, 179));
    } else if ((after < kWaveBy && !AtLeast(after, median, 192)) || !AtLeast(after, median, 154)) {
        beat = full && AtLeast(height, height_, 179) && AtLeast(height, lastHeight_, 179);
    } else {
        // Of 256: a third; on time (from 0.8 of the interval) 15/64 of the upstroke and 3/32 of
        // the height, which hold a swing of the baseline that the big beats ride, where a small
        // beat on its fall rises little; when late, a quarter of both.
        const bool onTime = AtLeast(after, median, 205);
        const int32_t share = late ? 64 : onTime ? 60 : 77;
        const int32_t tall = late ? 64 : onTime ? 24 : 77;
        // A small rise, under 0.6 of the upstroke, stands clear of the noise by more, about
        // twice its floor, and three times before it is on time: noise on the slow climb into
        // a foot lifts the climb's steepest 16 ms to the floor.
        const int32_t clear = onTime ? noise_ : noise_ + (noise_ >> 1);
        beat = AtLeast(peak_, upstroke_, share) && AtLeast(height, height_, tall) &&
               (peak_ >= clear || full);
    }
    if (!beat || peak_ < floor || height < noise_) return;
    // A beat much smaller than the one before it, and early, may be that one's diastolic wave:
    // its interval is held in doubt. When the beat after it is big again, the small one was
    // no beat of its own and the interval is the two together; else both are intervals.
    // While the intervals are few, a diastolic wave taken is more than 0.7 of its beat.
    const bool few = count_ < kIntervals;
    const bool smaller =
        !AtLeast(height, lastHeight_, few ? 205 : 179) || (few && !AtLeast(peak_, lastPeak_, 205));
    bool doubted = false;
    if (doubt_ > 0) {
        const bool bigAgain = AtLeast(height, lastHeight_, few ? 321 : 366) ||
                              (few && AtLeast(peak_, lastPeak_, 321));
        if (bigAgain) {
            AddInterval(doubt_ + after);
        } else {
            AddInterval(doubt_);
            AddInterval(after);
        }
        doubt_ = 0;
    } else if (beaten_ && smaller && after < kWaveBy) {
        doubt_ = static_cast<uint16_t>(after);
        doubted = true;
    } else if (beaten_) {
        AddInterval(after);
    }
    beaten_ = true;
    lastWasBeat_ = true;
    lastBeat_ = at;
    lastPeak_ = peak_;
    lastHeight_ = height;
    pending_ = true;
    flagAt_ = at + kFlagDelay;
    // The learned upstroke and height follow the beats; the first beats raise them to their own.
    // A big beat counts for 1.5 times the upstroke and twice the height at most (a clipped beat
    // can be twice as steep as the rest), so that the small beats after it still clear their bar.
    if (doubted) return;
    const int32_t most = upstroke_ + (upstroke_ >> 1);
    const int32_t p = peak_ > most ? most : peak_;
    const int32_t h = height > height_ * 2 ? height_ * 2 : height;
    if (count_ <= 1 && peak_ > upstroke_) {
        upstroke_ = peak_;
        height_ = height;
    } else {
        upstroke_ = late ? (upstroke_ + p) >> 1 : (3 * upstroke_ + p) >> 2;
        height_ = late ? (height_ + h) >> 1 : (3 * height_ + h) >> 2;
    }
    // The upstroke of a beat on time: what a pulse can shrink to while beats are late is measured
    // against it, and a pulse found again soon after it was lost.
    if (!late) strong_ = peak_;
    strongUntil_ = now_ + kRemember;
}
