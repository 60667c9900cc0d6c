#include "measures.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace {

const double kShortest = 300, kLongest = 2000;  // ms: no heart beats faster or slower
// Lipponen and Tarvainen's constants: the thresholds in quartile deviations, their window,
// the median's window, and the line that sets ectopic beats apart.
const double kAlpha = 5.2, kC1 = 0.13, kC2 = 0.17;
const size_t kQuartileWindow = 91, kMedianWindow = 11;
const double kFloor = 0.05;  // of the median interval: the thresholds' least
const double kPi = 3.14159265358979323846;
const double kFinestStep = 1.0 / 1200;  // Hz: finer tells the bands apart no better
const int kOversample = 4;
const size_t kParts = 4;  // of the periodogram's frequencies, summed side by side
// A rhythm whose successive differences are this large a share of the interval, and whose
// Poincaré cloud is this round, is irregular: slow and breathing variability stretch it.
const double kIrregularRmssd = 0.07, kIrregularRound = 0.75;

bool Plausible(double ms) {
    return ms >= kShortest && ms <= kLongest;
}

// The windows of n values around each of x[0, size), moved inside at the ends, kept in order
// as they slide along.
class Sliding {
  public:
    Sliding(const std::vector<float>& x, size_t n) : x_(x), n_(std::min(n, x.size())) {}

    // The window around i, in order; i never goes back.
    const std::vector<float>& At(size_t i) {
        const size_t from = i >= n_ / 2 ? std::min(i - n_ / 2, x_.size() - n_) : 0;
        if (sorted_.empty()) {
            from_ = from;
            sorted_.assign(x_.begin() + static_cast<long>(from),
                           x_.begin() + static_cast<long>(from + n_));
            std::sort(sorted_.begin(), sorted_.end());
        }
        for (; from_ < from; ++from_) {
            sorted_.erase(std::lower_bound(sorted_.begin(), sorted_.end(), x_[from_]));
            const float in = x_[from_ + n_];
            sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), in), in);
        }
        return sorted_;
    }

    double Median(size_t i) {
        const std::vector<float>& v = At(i);
        const size_t k = v.size() / 2;
        return v.size() % 2 == 1 ? v[k] : (static_cast<double>(v[k - 1]) + v[k]) / 2;
    }

    // Half the distance between the quartiles: for values spread normally, 5.2 of it is 3.5
    // standard deviations.
    double QuartileDeviation(size_t i) {
        const std::vector<float>& v = At(i);
        return v.size() < 2 ? 0 : (static_cast<double>(v[3 * v.size() / 4]) - v[v.size() / 4]) / 2;
    }

  private:
    const std::vector<float>& x_;
    const size_t n_;
    size_t from_ = 0;
    std::vector<float> sorted_;
};

// Lipponen and Tarvainen's classification of the intervals [0, n) of one stretch.
void Classify(Interval* v, size_t n) {
    // Kept in floats: a day has a hundred thousand intervals.
    std::vector<float> rr(n), d(n, 0), m(n), medians(n), th1(n), th2(n);
    for (size_t i = 0; i < n; ++i) rr[i] = v[i].ms;
    for (size_t i = 1; i < n; ++i) d[i] = rr[i] - rr[i - 1];
    Sliding around(rr, kMedianWindow);
    for (size_t i = 0; i < n; ++i) {
        medians[i] = static_cast<float>(around.Median(i));
        m[i] = rr[i] - medians[i];
        if (m[i] < 0) m[i] *= 2;
    }
    Sliding dWindow(d, kQuartileWindow), mWindow(m, kQuartileWindow);
    for (size_t i = 0; i < n; ++i) {
        const double floor = kFloor * medians[i];
        th1[i] = static_cast<float>(std::max(kAlpha * dWindow.QuartileDeviation(i), floor));
        th2[i] = static_cast<float>(std::max(kAlpha * mWindow.QuartileDeviation(i), floor));
    }
    auto ds = [&](size_t j) { return j < n ? static_cast<double>(d[j]) / th1[j] : 0.0; };
    for (size_t i = 0; i < n; ++i) {
        if (!v[i].kept()) continue;
        const double s11 = ds(i), before = i > 0 ? ds(i - 1) : 0;
        const double mrrs = std::abs(m[i]) / th2[i];
        const double s12 = s11 > 0 ? std::max(before, ds(i + 1)) : std::min(before, ds(i + 1));
        if ((s11 > 1 && s12 < -kC1 * s11 - kC2) || (s11 < -1 && s12 > -kC1 * s11 + kC2)) {
            v[i].kind = Kind::kEctopic;
            continue;
        }
        const double s22 =
            s11 >= 0 ? std::min(ds(i + 1), ds(i + 2)) : std::max(ds(i + 1), ds(i + 2));
        const bool longer = (s11 > 1 && s22 < -1) || (mrrs > 3 && v[i].ms > medians[i]);
        const bool shorter = (s11 < -1 && s22 > 1) || (mrrs > 3 && v[i].ms < medians[i]);
        if (shorter) {
            const double whole = i + 1 < n ? static_cast<double>(v[i].ms) + v[i + 1].ms : 0;
            if (i + 1 < n && v[i + 1].kept() && Plausible(whole) &&
                std::abs(whole - medians[i]) < th2[i]) {
                v[i].kind = Kind::kExtra;
                v[i + 1].merged = true;
                ++i;  // the merged interval is the normal one
            } else {
                v[i].kind = Kind::kShort;
            }
        } else if (longer) {
            v[i].kind = std::abs(v[i].ms / 2 - medians[i]) < th2[i] ? Kind::kMissed : Kind::kLong;
        }
    }
}

}  // namespace

void AddInterval(std::vector<Interval>& intervals, const Beat& a, const Beat& b) {
    intervals.push_back({b.seconds, static_cast<float>((b.seconds - a.seconds) * 1000),
                         static_cast<uint16_t>(b.stretch), Kind::kKept, false});
}

std::vector<Interval> Intervals(const std::vector<Beat>& beats) {
    std::vector<Interval> out;
    for (size_t i = 1; i < beats.size(); ++i)
        if (beats[i].stretch == beats[i - 1].stretch) AddInterval(out, beats[i - 1], beats[i]);
    return out;
}

void BeatSeries::Add(const Beat& b) {
    const bool inside = b.seconds >= from_ && b.seconds <= to_;
    if (inside && lastStretch_ >= 0 && b.stretch != lastStretch_) ++lost_;  // across the step
    lastStretch_ = b.stretch;
    if (!inside) return;
    ++beats_;
    if (keep_) beats.push_back(b);
    squares_ += static_cast<double>(b.error_ms) * b.error_ms;
    if (last_.stretch == b.stretch) AddInterval(intervals, last_, b);
    last_ = b;
}

Timing BeatSeries::Done(const TimingSummary& found) const {
    Timing t;
    t.beats = beats_;
    t.error_ms = beats_ > 0 ? std::sqrt(squares_ / static_cast<double>(beats_)) : 0;
    t.seconds = std::max(0.0, std::min(to_, found.seconds) - from_);
    t.steps = found.steps;
    t.lost = lost_ + found.edges;
    return t;
}

void MarkArtefacts(std::vector<Interval>& intervals, bool correct) {
    for (Interval& i : intervals) {
        i.kind = Plausible(i.ms) ? Kind::kKept : Kind::kImplausible;
        i.merged = false;
    }
    if (!correct) return;
    for (size_t from = 0, to; from < intervals.size(); from = to) {
        for (to = from + 1;
             to < intervals.size() && intervals[to].stretch == intervals[from].stretch;)
            ++to;
        Classify(&intervals[from], to - from);
    }
}

double Spectrum::Band(double from, double to) const {
    double sum = 0;
    for (size_t k = 0; k < power.size(); ++k) {
        const double f = step * static_cast<double>(k + 1);
        if (f >= from && f < to) sum += power[k] * step;
    }
    return sum;
}

Spectrum LombScargle(const std::vector<Interval>& intervals) {
    // The kept intervals, against the times of their beats from the first.
    size_t m = 0;
    double mean = 0, t0 = 0, span = 0;
    for (size_t k = 0; k < intervals.size(); ++k) {
        const Interval& i = intervals[k];
        if (!i.kept()) continue;
        if (m == 0) t0 = i.end;
        span = i.end - t0;
        mean += (Length(intervals, k) - mean) / static_cast<double>(++m);
    }
    Spectrum s;
    if (m < 3) return s;
    double variance = 0;
    for (size_t k = 0; k < intervals.size(); ++k)
        if (intervals[k].kept())
            variance += (Length(intervals, k) - mean) * (Length(intervals, k) - mean);
    variance /= static_cast<double>(m - 1);
    if (span <= 0 || variance <= 0) return s;
    s.step = std::max(1.0 / (kOversample * span), kFinestStep);
    const double top = std::max(1000.0 / (2 * mean), 0.4);
    const size_t n = static_cast<size_t>(top / s.step);
    // Four sums for every frequency w = 2 pi k step: x cos wt, x sin wt, cos 2wt, sin 2wt.
    // Each sample's terms run up the frequencies by rotation, one multiplication a step.
    // Four samples go up together, each in a lane of its own that sums on its own, so that
    // the processor takes them side by side; the lanes are added at the end.
    enum { kLanes = 4, kSums = 4 };
    std::vector<double> lanes(kSums * kLanes * n);
    auto sums = [&](size_t from, size_t to) {
        for (size_t next = 0; next < intervals.size();) {
            double rc[kLanes], rs[kLanes], c[kLanes], sn[kLanes], w[kLanes];
            size_t b = 0;
            for (; b < kLanes && next < intervals.size(); ++next) {
                const Interval& i = intervals[next];
                if (!i.kept()) continue;
                const double base = 2 * kPi * s.step * (i.end - t0);
                rc[b] = std::cos(base);
                rs[b] = std::sin(base);
                c[b] = from == 0 ? rc[b] : std::cos(base * static_cast<double>(from + 1));
                sn[b] = from == 0 ? rs[b] : std::sin(base * static_cast<double>(from + 1));
                w[b++] = Length(intervals, next) - mean;
            }
            // A missing sample stands still at angle 0, and its terms are taken back out.
            for (size_t q = b; q < kLanes; ++q) {
                rc[q] = c[q] = 1;
                rs[q] = sn[q] = w[q] = 0;
            }
            for (size_t k = from; k < to; ++k) {
                double* sum = &lanes[kSums * kLanes * k];
                for (size_t q = 0; q < kLanes; ++q) {
                    sum[q] += w[q] * c[q];
                    sum[kLanes + q] += w[q] * sn[q];
                    sum[2 * kLanes + q] += c[q] * c[q] - sn[q] * sn[q];
                    sum[3 * kLanes + q] += 2 * c[q] * sn[q];
                    const double turned = c[q] * rc[q] - sn[q] * rs[q];
                    sn[q] = sn[q] * rc[q] + c[q] * rs[q];
                    c[q] = turned;
                }
            }
        }
    };
    // The frequencies in four parts, each on a thread of its own: the same parts on every
    // machine, so the same sums whatever its processors. A part that gets no thread (a limit
    // on memory or on processes) is summed here.
    std::vector<std::thread> parts;
    for (size_t p = 1; p < kParts; ++p) {
        try {
            parts.emplace_back(sums, n * p / kParts, n * (p + 1) / kParts);
        } catch (const std::system_error&) {
            sums(n * p / kParts, n * (p + 1) / kParts);
        }
    }
    sums(0, n / kParts);
    for (std::thread& t : parts) t.join();
    // Only the last four can have lanes that stood for no sample.
    const size_t padded = (kLanes - m % kLanes) % kLanes;
    std::vector<double> xc(n), xs(n), c2(n), s2(n);
    for (size_t k = 0; k < n; ++k) {
        const double* sum = &lanes[kSums * kLanes * k];
        for (size_t q = 0; q < kLanes; ++q) {
            xc[k] += sum[q];
            xs[k] += sum[kLanes + q];
            c2[k] += sum[2 * kLanes + q];
            s2[k] += sum[3 * kLanes + q];
        }
        c2[k] -= static_cast<double>(padded);
    }
    // Lomb's time offset tau makes the sine and cosine terms orthogonal; with it,
    // sum cos²(w(t - tau)) = (N + cos 2w tau * C2 + sin 2w tau * S2) / 2.
    const double count = static_cast<double>(m);
    s.power.resize(n);
    double total = 0;
    for (size_t k = 0; k < n; ++k) {
        const double twoWtau = std::atan2(s2[k], c2[k]);
        const double cw = std::cos(twoWtau / 2), sw = std::sin(twoWtau / 2);
        const double cos2 = std::cos(twoWtau), sin2 = std::sin(twoWtau);
        const double xcos = cw * xc[k] + sw * xs[k];
        const double xsin = cw * xs[k] - sw * xc[k];
        const double cc = (count + cos2 * c2[k] + sin2 * s2[k]) / 2;
        const double ss = count - cc;
        s.power[k] = 0.5 * ((cc > 0 ? xcos * xcos / cc : 0) + (ss > 0 ? xsin * xsin / ss : 0));
        total += s.power[k] * s.step;
    }
    if (total > 0)
        for (double& p : s.power) p *= variance / total;
    return s;
}

Measures Measure(const std::vector<Interval>& intervals, const Timing& timing) {
    Measures m;
    m.beats = timing.beats;
    m.lost = timing.lost;
    m.duration_s = timing.seconds;
    m.timing_ms = timing.error_ms;
    // Two passes over the intervals: the means, then the spreads around them.
    size_t diffs = 0, over50 = 0;
    double sumDiff = 0, squaresDiff = 0, all = 0;
    auto adjacent = [&](size_t i) {
        return i > 0 && intervals[i - 1].kept() && intervals[i - 1].stretch == intervals[i].stretch;
    };
    for (size_t i = 0; i < intervals.size(); ++i) {
        all += intervals[i].ms / 1000.0;
        if (!intervals[i].kept()) {
            ++m.artefacts;
            continue;
        }
        const double v = Length(intervals, i);
        m.mean_rr_ms += (v - m.mean_rr_ms) / static_cast<double>(++m.intervals);
        m.kept_s += v / 1000;
        if (!adjacent(i)) continue;
        const double d = v - Length(intervals, i - 1);
        ++diffs;
        sumDiff += d;
        squaresDiff += d * d;
        if (std::abs(d) > 50) ++over50;
    }
    // The share kept by length: an interval left out that spans many beats (where the board
    // flagged noise, or nothing) counts as many.
    if (all > 0) m.kept_pct = std::min(100.0, 100 * m.kept_s / all);
    if (m.intervals == 0) return m;
    m.mean_hr_bpm = 60000 / m.mean_rr_ms;
    const double meanDiff = diffs > 0 ? sumDiff / static_cast<double>(diffs) : 0;
    double spread = 0, spreadDiff = 0;
    for (size_t i = 0; i < intervals.size(); ++i) {
        if (!intervals[i].kept()) continue;
        const double v = Length(intervals, i);
        spread += (v - m.mean_rr_ms) * (v - m.mean_rr_ms);
        if (!adjacent(i)) continue;
        const double d = v - Length(intervals, i - 1) - meanDiff;
        spreadDiff += d * d;
    }
    if (m.intervals >= 2) m.sdnn_ms = std::sqrt(spread / static_cast<double>(m.intervals - 1));
    if (diffs > 0) {
        m.successive = true;
        m.rmssd_ms = std::sqrt(squaresDiff / static_cast<double>(diffs));
        m.pnn50_pct = 100.0 * static_cast<double>(over50) / static_cast<double>(diffs);
        const double sdsd = diffs >= 2 ? std::sqrt(spreadDiff / static_cast<double>(diffs - 1)) : 0;
        m.sd1_ms = sdsd / std::sqrt(2.0);
        m.sd2_ms = std::sqrt(std::max(0.0, 2 * m.sdnn_ms * m.sdnn_ms - m.sd1_ms * m.sd1_ms));
    }
    if (m.kept_s >= kSpectrumSeconds) m.spectrum = LombScargle(intervals);
    if (!m.spectrum.power.empty()) {
        m.frequency = true;
        m.lf_ms2 = m.spectrum.Band(0.04, 0.15);
        m.hf_ms2 = m.spectrum.Band(0.15, 0.40);
        m.lf_hf = m.hf_ms2 > 0 ? m.lf_ms2 / m.hf_ms2 : 0;
    }

    // The verdict. Each beat's timing error adds twice its variance to a successive
    // difference's; the estimate of it may read low, so it is taken half as large again.
    if (m.kept_pct < 100 * (1 - kManyArtefacts)) m.warnings.push_back("many-artefacts");
    if (m.successive && m.sd2_ms > 0 && m.rmssd_ms >= kIrregularRmssd * m.mean_rr_ms &&
        m.sd1_ms >= kIrregularRound * m.sd2_ms)
        m.warnings.push_back("irregular-rhythm");
    const double noise = 2 * (1.5 * m.timing_ms) * (1.5 * m.timing_ms);
    const double rmssd2 = m.rmssd_ms * m.rmssd_ms;
    if (m.successive && (rmssd2 <= noise || std::sqrt(rmssd2 / (rmssd2 - noise)) > 1.05)) {
        m.warnings.push_back("weak-signal");
    }
    if (timing.steps > 0) m.warnings.push_back("time-jump");
    if (m.kept_s < kSpectrumSeconds) m.warnings.push_back("short");
    return m;
}
