#include "pulse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const double kPi = 3.14159265358979323846;
// The steepest point of the systolic upstroke, where the board flags the beat.
const double kUpstroke = 0.068;
// The time constant of a decay's rise, seconds: it peaks with the diastolic wave.
const double kTailRise = 0.09;

// The time constant of a decay's fast exponential, for a slow one of slow seconds.
double TailFast(double slow) {
    return 1 / (1 / slow + 1 / kTailRise);
}

double Bump(double tau, double at, double width) {
    const double z = (tau - at) / width;
    return std::exp(-z * z);
}

}  // namespace

Pulse::Pulse(const PulseOptions& o) : o_(o), rng_(o.seed) {
    nextOnset_ = 0.3;
    onset_ = nextOnset_ - 60.0 / o_.bpm;
    prevOnset_ = onset_ - 60.0 / o_.bpm;
    current_.onset = onset_;
    previous_.onset = prevOnset_;
    current_.notch = previous_.notch = o_.body.notch;
    flagged_ = true;
}

// Systolic peak, the dicrotic notch after it and the smaller diastolic wave, all shorter at a
// higher rate when the body says so.
double Pulse::Shape(const Beat& b, double t) const {
    const double tau = (t - b.onset) / b.scale;
    if (!b.real || tau < 0 || tau > 1.5) return 0;
    const Body& body = o_.body;
    return o_.amplitude * b.height *
           (Bump(tau, 0.10, 0.045) + b.notch * Bump(tau, 0.31, body.diastolicWidth) -
            body.dip * Bump(tau, 0.22, 0.02) +
            (body.late > 0 ? body.late * Bump(tau, body.lateAt, body.lateWidth) : 0));
}

double Pulse::time() const {
    return static_cast<double>(n_) / o_.rate * (1 + o_.clockPpm * 1e-6);
}

void Pulse::ScheduleNextBeat() {
    const double mean = 60.0 / o_.bpm;
    double interval;
    if (o_.rhythm.set) {
        const Rhythm& r = o_.rhythm;
        interval = mean + (r.breathMs * std::sin(2 * kPi * r.breathHz * nextOnset_) +
                           r.slowMs * std::sin(2 * kPi * r.slowHz * nextOnset_) +
                           r.jitterMs * gauss_(rng_)) /
                              1000;
        if (r.irregular > 0)
            interval += mean * r.irregular * std::uniform_real_distribution<double>(-1, 1)(rng_);
    } else {
        // Breathing speeds the heart up and slows it down; the rest varies a little at random.
        const double breathing = 0.04 * std::sin(2 * kPi * 0.2 * nextOnset_);
        interval = mean * (1 + breathing + 0.015 * gauss_(rng_));
    }
    interval += pause_;
    pause_ = 0;
    if (ectopics_ < o_.ectopicAt.size() && nextOnset_ >= o_.ectopicAt[ectopics_]) {
        ++ectopics_;
        pause_ = interval * o_.ectopicShare;
        interval -= pause_;
    }
    // A small beat comes early, after a big one: this beat is the big one when the next is
    // due at smallAt or later.
    const Body& b = o_.body;
    const bool small = bigNext_;
    bigNext_ = false;
    if (small) {
        ++smalls_;
    } else if (smalls_ < b.smallAt.size() && nextOnset_ + interval >= b.smallAt[smalls_]) {
        bigNext_ = true;
        pause_ += interval * b.smallEarly;
        interval -= interval * b.smallEarly;
    }
    if (o_.onInterval) o_.onInterval(interval * 1000);
    prevOnset_ = onset_;
    onset_ = nextOnset_;
    nextOnset_ = onset_ + interval;
    flagged_ = false;
    // The body's own variations draw from a generator of their own, so that a waveform
    // without them is the same as it always was.
    previous_ = current_;
    current_ = Beat();
    current_.onset = onset_;
    current_.notch = b.notch;
    if (b.systoleFollowsRate) current_.scale = std::sqrt(interval / 0.8);
    if (b.notchVary > 0 || b.heightVary > 0) {
        std::uniform_real_distribution<double> u(-1, 1);
        current_.notch = std::max(0.0, b.notch + b.notchVary * u(bodyRng_));
        current_.height = 1 + b.heightVary * u(bodyRng_);
    }
    if (bigNext_) current_.height *= b.bigBefore;  // the beat just scheduled is the big one
    if (small) current_.height *= b.smallHeight;
    current_.real = !(onset_ >= b.flatFrom && onset_ < b.flatTo);
    if (b.tail > 0) {
        // A decay is slow minus fast exponential from the onset, scaled to peak at tail.
        const double fast = TailFast(b.tailS);
        const double peakAt = std::log(b.tailS / fast) * b.tailS * fast / (b.tailS - fast);
        const double peak = std::exp(-peakAt / b.tailS) - std::exp(-peakAt / fast);
        const double gone = onset_ - tailFrom_;
        tailSlow_ *= std::exp(-gone / b.tailS);
        tailFast_ *= std::exp(-gone / fast);
        tailFrom_ = onset_;
        const double size = current_.real ? b.tail * current_.height / peak : 0;
        tailSlow_ += size;
        tailFast_ += size;
    }
}

std::string Pulse::Next() {
    const PulseSample p = NextSample();
    char text[32];
    snprintf(text, sizeof text, "%d,%d,%d\n", p.value, p.rate, p.beat ? 1 : 0);
    std::string out = text;
    if (o_.garbage && std::uniform_int_distribution<int>(0, 9)(rng_) == 0) out += Garbage();
    return out;
}

PulseSample Pulse::NextSample() {
    const double t = time();
    if (t >= nextOnset_) ScheduleNextBeat();
    int beat = 0;
    const double upstroke = kUpstroke * current_.scale;
    if (!flagged_ && t - onset_ >= upstroke && misses_ < o_.missAt.size() &&
        onset_ >= o_.missAt[misses_]) {
        flagged_ = true;  // missed: the board never flags this one
        ++misses_;
    }
    if (!flagged_ && t - onset_ >= upstroke && !current_.real) flagged_ = true;
    if (!flagged_ && t - onset_ >= upstroke) {
        flagged_ = true;
        beat = 1;
        const double interval = onset_ - prevOnset_;
        if (beats_ == 0)
            for (double& i : ibi_) i = interval;
        for (int i = 0; i < 9; ++i) ibi_[i] = ibi_[i + 1];
        ibi_[9] = interval;
        ++beats_;
        double sum = 0;
        for (double i : ibi_) sum += i;
        rateShown_ = static_cast<int>(std::lround(60.0 / (sum / 10)));
    }
    const double wander =
        o_.wander ? 35 * std::sin(2 * kPi * 0.2 * t) + 12 * std::sin(2 * kPi * 0.03 * t + 1) : 0;
    const Body& b = o_.body;
    double height = 1;
    if (b.breathHeight > 0) height += b.breathHeight * std::sin(2 * kPi * b.breathHz * t);
    if (b.dropAt >= 0 && t >= b.dropAt) height *= b.dropTo;
    double body = 0;
    if (b.flatDrift > 0 && t >= b.flatFrom && t < b.flatTo) {
        // Three slow waves of uneven periods, faded in and out over half a second.
        const double in = std::min({1.0, (t - b.flatFrom) / 0.5, (b.flatTo - t) / 0.5});
        body += b.flatDrift * in *
                (0.5 * std::sin(2 * kPi * 0.37 * t) + 0.3 * std::sin(2 * kPi * 0.83 * t + 2) +
                 0.2 * std::sin(2 * kPi * 1.41 * t + 4));
    }
    if (b.breathCounts > 0) body += b.breathCounts * std::sin(2 * kPi * b.breathHz * t);
    if (b.driftCounts > 0) body += b.driftCounts * std::sin(2 * kPi * b.driftHz * t + 1);
    if (b.fingerOn != 0) body += b.fingerOn * std::exp(-t / b.fingerOnS);
    if (b.tail > 0 && t >= tailFrom_) {
        const double fast = TailFast(b.tailS);
        body += height * o_.amplitude *
                (tailSlow_ * std::exp(-(t - tailFrom_) / b.tailS) -
                 tailFast_ * std::exp(-(t - tailFrom_) / fast));
    }
    double v = o_.baseline + wander + body;
    if (b.coupleS > 0) {
        const double pulse = height * Shape(current_, t) + height * Shape(previous_, t);
        const double keep = b.coupleS / (b.coupleS + 1 / o_.rate);
        coupledOut_ = keep * (coupledOut_ + pulse - coupledIn_);
        coupledIn_ = pulse;
        v += coupledOut_;
    } else {
        // Summed in the order it always was, so that the waveform is the same to the last bit.
        v = v + height * Shape(current_, t) + height * Shape(previous_, t);
    }
    v += o_.noise * gauss_(rng_);
    // A knock: a sharp spike of 30 ms, which the board takes for a beat.
    if (knocks_ < o_.knockAt.size() && t >= o_.knockAt[knocks_]) {
        const double since = t - o_.knockAt[knocks_];
        if (since < 0.03) {
            v += 400 * std::sin(kPi * since / 0.03);
            if (since >= 0.01 && since < 0.01 + 1 / o_.rate) beat = 1;
        } else {
            ++knocks_;
        }
    }
    int sample = static_cast<int>(std::lround(v));
    if (sample < 0) sample = 0;
    if (sample > 1023) sample = 1023;
    ++n_;
    return {sample, beat == 1, rateShown_};
}

std::string Pulse::Garbage() {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string g;
    switch (std::uniform_int_distribution<int>(0, 19)(rng_)) {
        case 0:  // an over-long line
            g.assign(10 * 1024, '7');
            for (size_t i = 0; i < g.size(); i += 97) g[i] = ',';
            g += '\n';
            break;
        case 1:
        case 2:
        case 3:
        case 4:  // random bytes, line feeds and zero bytes among them
            for (int i = std::uniform_int_distribution<int>(1, 120)(rng_); i > 0; --i)
                g += static_cast<char>(byte(rng_));
            break;
        case 5:
        case 6:
            g.assign(std::uniform_int_distribution<int>(1, 8)(rng_), '\0');
            g += "512,72,1\n";
            break;
        case 7:
        case 8:
        case 9:
            g = "99999999999999999999,-99999999999,1\n-2147483649,2147483648,1\n";
            break;
        case 10:
        case 11:
            g = "-9999999999,72,1\n9999999999,72,0\n536870912,1,1\n-536870913,1,1\n";
            break;
        case 12:
        case 13:
            g = "  -512, +72 ,\r1\r\n+-3,-+4,- 1\n";
            break;
        case 14:
        case 15:
            g = ",,,\n\n,\n,,512,,72,,1,,\n";
            break;
        default:
            g = "\r\n\n512\n512,72\nTRVXV3\n";
            break;
    }
    return g;
}
