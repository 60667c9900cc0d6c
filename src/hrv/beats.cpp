#include "beats.h"

#include <algorithm>
#include <cmath>

namespace {

const double kPriorPeriod = 0.01;  // the board's nominal record period, in seconds
const long kFitAfter = 300;        // records before the stretch's own fit is trusted
// time_s lags the record clock by up to a poll; running this far ahead of it means that
// records are missing. Far behind it, the clock is not this stretch's.
const double kAheadGap = 0.25, kBehindGap = 1.0;
// Records ahead of the clock that are caught up within this many (2.5 s) were a stall's.
const size_t kHold = 250;
// The pulse's shape is the median of this many beats, made anew every so many good beats;
// at the end of a stretch, a few will do.
const size_t kShapeBeats = 31, kReshapeEvery = 128, kLeastShapeBeats = 5;
// Where a flagged beat's upstroke is looked for, in records around the flag: the flag comes
// late, so mostly before it.
const int64_t kRiseBefore = 25, kRiseAfter = 5;
const int64_t kFootBefore = 20, kPeakAfter = 15;
// Records after the flag before it is timed: its pulse's fall is in.
const int64_t kWait = kRiseAfter + 1 + Snippet::kAfter;
const int kLeastHeight = 8;  // converter counts: anything flatter is fitted from its flag
// No heart beats again this soon, so the upstroke of the beat before is not looked at twice.
const double kRefractory = 25;

double Seconds(const Sample& s) {
    return static_cast<double>(s.us) / 1e6;
}

// The median gap between successive times; 0 with fewer than two.
double MedianGap(std::vector<double> times) {
    if (times.size() < 2) return 0;
    for (size_t i = 0; i + 1 < times.size(); ++i) times[i] = times[i + 1] - times[i];
    times.pop_back();
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2),
                     times.end());
    return times[times.size() / 2];
}

}  // namespace

void BeatTimer::Clock::Add(double i, double t) {
    ++n;
    sumI += i;
    lowest = std::min(lowest, t - kPriorPeriod * i);
    // The lower hull turns left at every point it keeps.
    while (hull.size() >= 2) {
        const auto& [ox, oy] = hull[hull.size() - 2];
        const auto& [ax, ay] = hull.back();
        if ((ax - ox) * (t - oy) - (ay - oy) * (i - ox) > 0) break;
        hull.pop_back();
    }
    hull.push_back({i, t});
    if ((n & 63) == 1) Refit();
}

void BeatTimer::Clock::Refit() {
    if (n < kFitAfter || hull.size() < 2) {
        slope = kPriorPeriod;
        fromI = 0;
        fromT = lowest;
        return;
    }
    const double mean = sumI / static_cast<double>(n);
    size_t k = 0;
    while (k + 2 < hull.size() && hull[k + 1].first <= mean) ++k;
    const auto& [ax, ay] = hull[k];
    const auto& [bx, by] = hull[k + 1];
    slope = (by - ay) / (bx - ax);
    fromI = ax;
    fromT = ay;
}

void BeatTimer::Add(const Sample& s) {
    if (index_ < 0) {
        Take(s, Seconds(s));
        return;
    }
    const double t = Seconds(s);
    const size_t held = held_.empty() ? 0 : held_.size();
    const double off = t - clock_.At(static_cast<double>(index_ + 1 + static_cast<int64_t>(held)));
    const bool back = off < -kBehindGap;
    if (!back && off > kAheadGap) held_.push_back(s);
    if (back || held_.size() >= kHold) {
        // A step: what was held ahead, which stayed ahead together, starts the next stretch.
        std::deque<Sample> ahead;
        ahead.swap(held_);
        EndStretch();
        ++summary_.steps;
        for (const Sample& h : ahead) Take(h, Seconds(h));
        if (back) Add(s);
        return;
    }
    if (off > kAheadGap) return;
    // On the clock again: what was held was a stall's backlog.
    if (held > 0) {
        TakeHeld();
    }
    Take(s, t);
}

void BeatTimer::Take(const Sample& s, double t) {
    ++index_;
    clock_.Add(static_cast<double>(index_), t);
    window_[static_cast<size_t>(index_) % kWindow] = s.sample;
    if (s.beat == 1) {
        pending_.push_back(index_);
        ++summary_.flags;
    }
    TimePending(false);
}

void BeatTimer::TakeHeld() {
    for (const Sample& h : held_) Take(h, Seconds(h));
    held_.clear();
}

void BeatTimer::Step() {
    TakeHeld();
    if (index_ < 0) return;
    EndStretch();
    ++summary_.steps;
}

std::vector<Beat> BeatTimer::Finish() {
    // Records still ahead of the clock at the end are taken as a stall's.
    TakeHeld();
    EndStretch();
    return std::move(beats_);
}

void BeatTimer::EndStretch() {
    if (index_ < 0) return;
    TimePending(true);
    if (!shape_.ready()) StartShape(true);
    clock_.Refit();
    std::sort(timed_.begin(), timed_.end(),
              [](const Timed& a, const Timed& b) { return a.at < b.at; });
    const double start = clock_.At(0);
    const float toMs = static_cast<float>(clock_.slope * 1000);
    if (keepStretches_) summary_.stretches.push_back({index_ + 1, start, clock_.slope, base_});
    for (const Timed& t : timed_) {
        const Beat b = {base_ + clock_.At(t.at) - start, stretch_, t.error * toMs};
        if (sink_)
            sink_(b);
        else
            beats_.push_back(b);
    }
    base_ += clock_.At(static_cast<double>(index_)) - start + clock_.slope;
    summary_.seconds = base_;
    clock_ = Clock();
    index_ = -1;
    std::vector<Timed>().swap(timed_);
    ++stretch_;
}

void BeatTimer::TimePending(bool all) {
    if (pending_.empty() || (!all && index_ < pending_.front() + kWait)) return;
    size_t done = 0;
    for (; done < pending_.size(); ++done) {
        const int64_t flag = pending_[done];
        if (index_ < flag + kWait) {
            if (!all) break;
            ++summary_.edges;  // its pulse is cut off by the stretch's end
            continue;
        }
        int64_t rise = -1;
        Snippet s;
        if (!Cut(TimeUpstroke(flag, -1, rise), s)) {
            ++summary_.edges;  // its pulse is cut off by the stretch's start
            continue;
        }
        if (Place(s)) continue;
        // A knock beside the upstroke rises more steeply than the pulse: the pulse may be the
        // next steepest rise.
        int64_t next = -1;
        if (rise < 0 || !Cut(TimeUpstroke(flag, rise, next), s) || next < 0 || !Place(s))
            ++summary_.misfits;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(done));
}

bool BeatTimer::Cut(double guess, Snippet& s) const {
    s.first = std::lround(guess) - Snippet::kBefore;
    s.guess = guess;
    if (s.first < std::max<int64_t>(0, index_ - kWindow + 1) ||
        s.first + Snippet::kSamples - 1 > index_)
        return false;
    for (int k = 0; k < Snippet::kSamples; ++k) s.values[k] = static_cast<float>(At(s.first + k));
    return true;
}

bool BeatTimer::Place(const Snippet& s) {
    if (!shape_.ready()) {
        unshaped_.push_back(s);
        if (unshaped_.size() >= kShapeBeats) StartShape(false);
        return true;
    }
    const BeatFit f = shape_.Fit(s);
    if (f.good) Keep(s, f);
    return f.good;
}

void BeatTimer::Keep(const Snippet& s, const BeatFit& f) {
    if (!timed_.empty() && f.at - timed_.back().at < kRefractory) {
        // Two flags on one upstroke, or one of them on none: the better fit is the beat.
        ++summary_.misfits;
        if (static_cast<float>(f.explained) <= timed_.back().explained) return;
        timed_.pop_back();
    }
    timed_.push_back({f.at, static_cast<float>(f.error), static_cast<float>(f.explained)});
    // The shape follows the pulse as it changes: it is made anew from the last of every
    // so many good beats.
    if (++sinceShape_ + kShapeBeats <= kReshapeEvery) return;
    recent_.resize(recent_.size() + PulseShape::kPoints);
    Align(s, f, &recent_[recent_.size() - PulseShape::kPoints]);
    if (recent_.size() < kShapeBeats * PulseShape::kPoints) return;
    std::vector<double> times;
    for (size_t i = timed_.size() - std::min(timed_.size(), kShapeBeats); i < timed_.size(); ++i)
        times.push_back(timed_[i].at);
    shape_.Build(recent_, PulseShape::kKeep, MedianGap(std::move(times)));
    recent_.clear();
    sinceShape_ = 0;
}

void BeatTimer::StartShape(bool last) {
    const size_t n = unshaped_.size();
    if (n < (last ? kLeastShapeBeats : kShapeBeats)) {
        summary_.edges += last ? n : 0;
        if (last) unshaped_.clear();
        return;
    }
    // A first shape from the half-height crossings, then one from the beats aligned by it.
    PulseShape first;
    std::vector<float> aligned;
    if (first.Start(unshaped_)) {
        float out[PulseShape::kPoints];
        for (const Snippet& s : unshaped_) {
            const BeatFit f = first.Fit(s);
            if (!f.good) continue;
            Align(s, f, out);
            aligned.insert(aligned.end(), out, out + PulseShape::kPoints);
        }
    }
    std::vector<double> times;
    for (const Snippet& s : unshaped_) times.push_back(s.guess);
    if (aligned.size() * 2 >= n * PulseShape::kPoints &&
        shape_.Build(aligned, PulseShape::kCentre, MedianGap(std::move(times)))) {
        summary_.shape = true;
        for (const Snippet& s : unshaped_) summary_.misfits += !Place(s);
        unshaped_.clear();
        return;
    }
    // No pulse among them yet: the older half were no beats.
    const size_t drop = last ? n : n / 2;
    summary_.misfits += drop;
    unshaped_.erase(unshaped_.begin(), unshaped_.begin() + static_cast<long>(drop));
}

double BeatTimer::TimeUpstroke(int64_t flag, int64_t skip, int64_t& rise) const {
    static_assert(kWindow > kRiseBefore + kFootBefore + kWait, "the window holds a beat");
    static_assert(kRiseBefore + 1 + Snippet::kBefore < kWindow - kWait, "and its snippet");
    const int64_t first = std::max<int64_t>(0, index_ - kWindow + 1);
    auto at = [this](int64_t i) { return At(i); };
    // Not within the refractory time of the beat timed last.
    const int64_t after =
        timed_.empty() ? first : static_cast<int64_t>(std::ceil(timed_.back().at + kRefractory));
    const int64_t lo = std::max({first, flag - kRiseBefore - kFootBefore, after - kFootBefore});
    const int64_t hi = std::min(index_, flag + kWait);
    // The steepest rise, by the difference across two records.
    rise = -1;
    for (int64_t j = std::max({lo + 1, flag - kRiseBefore, after});
         j <= std::min(hi - 1, flag + kRiseAfter); ++j)
        if ((skip < 0 || std::abs(j - skip) > 3) &&
            (rise < 0 || at(j + 1) - at(j - 1) > at(rise + 1) - at(rise - 1)))
            rise = j;
    if (rise < 0) return static_cast<double>(flag);
    int64_t foot = rise, peak = rise;
    for (int64_t j = std::max(lo, rise - kFootBefore); j <= rise; ++j)
        if (at(j) < at(foot)) foot = j;
    for (int64_t j = rise; j <= std::min(hi, rise + kPeakAfter); ++j)
        if (at(j) > at(peak)) peak = j;
    if (at(peak) - at(foot) < kLeastHeight) return static_cast<double>(flag);
    // The crossing of half the height nearest the steepest rise.
    const double half = (static_cast<double>(at(foot)) + static_cast<double>(at(peak))) / 2;
    int64_t best = -1;
    for (int64_t m = foot; m < peak; ++m) {
        if (!(at(m) < half && at(m + 1) >= half)) continue;
        if (best < 0 || std::abs(m - rise) < std::abs(best - rise)) best = m;
    }
    if (best < 0) return static_cast<double>(flag);
    return static_cast<double>(best) +
           (half - static_cast<double>(at(best))) / static_cast<double>(at(best + 1) - at(best));
}
