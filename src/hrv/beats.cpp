#include "beats.h"

#include <algorithm>

namespace {

const double kPriorPeriod = 0.01;  // the board's nominal record period, in seconds
const long kFitAfter = 300;        // records before the stretch's own fit is trusted
// time_s may lag the record clock by a poll and its jitter; running this far ahead of it
// means that records are missing. Far behind it, the clock is not this stretch's.
const double kAheadGap = 0.25, kBehindGap = 1.0;
// Where a flagged beat's upstroke is looked for, in records around the flag: the flag comes
// late, so mostly before it.
const int64_t kRiseBefore = 25, kRiseAfter = 5;
const int64_t kFootBefore = 20, kPeakAfter = 15;
const int64_t kWait = kRiseAfter + kPeakAfter;  // records after the flag before it is timed
const size_t kWindow = kRiseBefore + kFootBefore + kWait + 4;
const int kLeastHeight = 8;  // converter counts: anything flatter is timed by its flag

}  // namespace

void BeatTimer::Clock::Add(double i, double t) {
    ++n;
    const double di = i - meanI;
    meanI += di / n;
    meanT += (t - meanT) / n;
    cII += di * (i - meanI);
    cIT += di * (t - meanT);
}

double BeatTimer::Clock::Slope() const {
    return n >= kFitAfter && cII > 0 ? cIT / cII : kPriorPeriod;
}

void BeatTimer::Add(const Sample& s) {
    const double t = static_cast<double>(s.us) / 1e6;
    if (index_ >= 0) {
        const double off = t - clock_.At(static_cast<double>(index_ + 1));
        if (off > kAheadGap || off < -kBehindGap) EndStretch();
    }
    ++index_;
    clock_.Add(static_cast<double>(index_), t);
    window_.push_back(s.sample);
    if (window_.size() > kWindow) window_.pop_front();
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
    std::sort(upstrokes_.begin(), upstrokes_.end());
    for (double i : upstrokes_) beats_.push_back({clock_.At(i), stretch_});
    if (clock_.n >= kFitAfter && clock_.n > longest_) {
        longest_ = clock_.n;
        period_ = clock_.Slope();
    }
    clock_ = Clock();
    index_ = -1;
    window_.clear();
    upstrokes_.clear();
    ++stretch_;
}

void BeatTimer::TimePending(bool all) {
    size_t done = 0;
    while (done < pending_.size() && (all || index_ >= pending_[done] + kWait))
        upstrokes_.push_back(TimeUpstroke(pending_[done++]));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(done));
}

double BeatTimer::TimeUpstroke(int64_t flag) const {
    const int64_t first = index_ - static_cast<int64_t>(window_.size()) + 1;
    auto at = [&](int64_t i) { return window_[static_cast<size_t>(i - first)]; };
    const int64_t lo = std::max(first, flag - kRiseBefore - kFootBefore);
    const int64_t hi = std::min(index_, flag + kWait);
    // The steepest rise, by the difference across two records.
    int64_t rise = -1;
    for (int64_t j = std::max(lo + 1, flag - kRiseBefore); j <= std::min(hi - 1, flag + kRiseAfter);
         ++j)
        if (rise < 0 || at(j + 1) - at(j - 1) > at(rise + 1) - at(rise - 1)) rise = j;
    if (rise < 0) return static_cast<double>(flag);
    int64_t foot = rise, peak = rise;
    for (int64_t j = std::max(lo, rise - kFootBefore); j <= rise; ++j)
        if (at(j) < at(foot)) foot = j;
    for (int64_t j = rise; j <= std::min(hi, rise + kPeakAfter); ++j)
        if (at(j) > at(peak)) peak = j;
    if (at(peak) - at(foot) < kLeastHeight) return static_cast<double>(flag);
    // The crossing of half the height nearest the steepest rise.
    const double half = (at(foot) + at(peak)) / 2.0;
    int64_t best = -1;
    for (int64_t m = foot; m < peak; ++m) {
        if (!(at(m) < half && at(m + 1) >= half)) continue;
        if (best < 0 || std::abs(m - rise) < std::abs(best - rise)) best = m;
    }
    if (best < 0) return static_cast<double>(flag);
    return static_cast<double>(best) + (half - at(best)) / (at(best + 1) - at(best));
}
