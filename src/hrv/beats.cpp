#include "beats.h"

#include <algorithm>
#include <cmath>

namespace {

const double kPriorPeriod = 0.01;  // the board's nominal record period, in seconds
const long kFitAfter = 300;        // records before the stretch's own fit is trusted
// time_s lags the record clock by up to a poll; running this far ahead of it means that
// records are missing. Far behind it, the clock is not this stretch's.
const double kAheadGap = 0.25, kBehindGap = 1.0;
// Where a flagged beat's upstroke is looked for, in records around the flag: the flag comes
// late, so mostly before it.
const int64_t kRiseBefore = 25, kRiseAfter = 5;
const int64_t kFootBefore = 20, kPeakAfter = 15;
const int64_t kWait = kRiseAfter + kPeakAfter;  // records after the flag before it is timed
const int kLeastHeight = 8;  // converter counts: anything flatter is timed by its flag
// No heart beats again this soon, so the upstroke of the beat before is not looked at twice.
const double kRefractory = 25;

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
    if (n % 64 == 1) Refit();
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
    const double t = static_cast<double>(s.us) / 1e6;
    if (index_ >= 0) {
        const double off = t - clock_.At(static_cast<double>(index_ + 1));
        if (off > kAheadGap || off < -kBehindGap) EndStretch();
    }
    ++index_;
    clock_.Add(static_cast<double>(index_), t);
    window_[static_cast<size_t>(index_) % kWindow] = s.sample;
    if (s.beat == 1) pending_.push_back(index_);
    TimePending(false);
}

std::vector<Beat> BeatTimer::Finish() {
    EndStretch();
    return std::move(beats_);
}

void BeatTimer::EndStretch() {
    if (index_ < 0) return;
    TimePending(true);
    clock_.Refit();
    std::sort(upstrokes_.begin(), upstrokes_.end());
    for (double i : upstrokes_) {
        const Beat b = {clock_.At(i), stretch_};
        if (sink_)
            sink_(b);
        else
            beats_.push_back(b);
    }
    clock_ = Clock();
    index_ = -1;
    std::vector<double>().swap(upstrokes_);
    ++stretch_;
}

void BeatTimer::TimePending(bool all) {
    size_t done = 0;
    while (done < pending_.size() && (all || index_ >= pending_[done] + kWait))
        upstrokes_.push_back(TimeUpstroke(pending_[done++]));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(done));
}

double BeatTimer::TimeUpstroke(int64_t flag) const {
    static_assert(kWindow > kRiseBefore + kFootBefore + kWait, "the window holds a beat");
    const int64_t first = std::max<int64_t>(0, index_ - kWindow + 1);
    auto at = [this](int64_t i) { return At(i); };
    // Not within the refractory time of the beat timed last.
    const int64_t after = upstrokes_.empty()
                              ? first
                              : static_cast<int64_t>(std::ceil(upstrokes_.back() + kRefractory));
    const int64_t lo = std::max({first, flag - kRiseBefore - kFootBefore, after - kFootBefore});
    const int64_t hi = std::min(index_, flag + kWait);
    // The steepest rise, by the difference across two records.
    int64_t rise = -1;
    for (int64_t j = std::max({lo + 1, flag - kRiseBefore, after});
         j <= std::min(hi - 1, flag + kRiseAfter); ++j)
        if (rise < 0 || at(j + 1) - at(j - 1) > at(rise + 1) - at(rise - 1)) rise = j;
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
