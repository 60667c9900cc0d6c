#include "measures.h"

#include <algorithm>
#include <cmath>

namespace {

const double kShortest = 300, kLongest = 2000;  // ms: no heart beats faster or slower
const double kFromMedian = 0.20;
const int kNeighbours = 5;  // on either side
const double kPi = 3.14159265358979323846;
const double kFinestStep = 1.0 / 1200;  // Hz: finer tells the bands apart no better
const int kOversample = 4;

bool Plausible(double ms) {
    return ms >= kShortest && ms <= kLongest;
}

}  // namespace

void AddInterval(std::vector<Interval>& intervals, const Beat& a, const Beat& b) {
    intervals.push_back({b.seconds, static_cast<float>((b.seconds - a.seconds) * 1000),
                         static_cast<uint16_t>(b.stretch), false});
}

std::vector<Interval> Intervals(const std::vector<Beat>& beats) {
    std::vector<Interval> out;
    for (size_t i = 1; i < beats.size(); ++i)
        if (beats[i].stretch == beats[i - 1].stretch) AddInterval(out, beats[i - 1], beats[i]);
    return out;
}

void MarkArtefacts(std::vector<Interval>& intervals) {
    const size_t n = intervals.size();
    std::vector<bool> out(n);
    std::vector<double> medians(n, 0), around;
    for (size_t i = 0; i < n; ++i) {
        around.clear();
        const size_t from = i >= kNeighbours ? i - kNeighbours : 0;
        const size_t to = std::min(n - 1, i + kNeighbours);
        for (size_t j = from; j <= to; ++j)
            if (j != i && intervals[j].stretch == intervals[i].stretch &&
                Plausible(intervals[j].ms))
                around.push_back(intervals[j].ms);
        if (!around.empty()) {
            const auto middle = around.begin() + static_cast<long>(around.size() / 2);
            std::nth_element(around.begin(), middle, around.end());
            medians[i] = *middle;
            if (around.size() % 2 == 0)
                medians[i] = (medians[i] + *std::max_element(around.begin(), middle)) / 2;
        }
        out[i] =
            !Plausible(intervals[i].ms) ||
            (medians[i] > 0 && std::abs(intervals[i].ms - medians[i]) > kFromMedian * medians[i]);
    }
    // A spurious beat, such as a knock, splits one interval in two: next to a short interval,
    // the neighbour that makes a normal interval with it is the other half.
    for (size_t i = 0; i < n; ++i) {
        if (!out[i] || medians[i] <= 0 || intervals[i].ms >= (1 - kFromMedian) * medians[i])
            continue;
        size_t best = n;
        double closest = kFromMedian * medians[i];
        for (size_t j : {i - 1, i + 1}) {
            if (j >= n || intervals[j].stretch != intervals[i].stretch) continue;
            const double off = std::abs(intervals[i].ms + intervals[j].ms - medians[i]);
            if (off <= closest) {
                closest = off;
                best = j;
            }
        }
        if (best < n) out[best] = true;
    }
    for (size_t i = 0; i < n; ++i) intervals[i].artefact = out[i];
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
    for (const Interval& i : intervals) {
        if (i.artefact) continue;
        if (m == 0) t0 = i.end;
        span = i.end - t0;
        mean += (i.ms - mean) / static_cast<double>(++m);
    }
    Spectrum s;
    if (m < 3) return s;
    double variance = 0;
    for (const Interval& i : intervals)
        if (!i.artefact) variance += (i.ms - mean) * (i.ms - mean);
    variance /= static_cast<double>(m - 1);
    if (span <= 0 || variance <= 0) return s;
    s.step = std::max(1.0 / (kOversample * span), kFinestStep);
    const double top = std::max(1000.0 / (2 * mean), 0.4);
    const size_t n = static_cast<size_t>(top / s.step);
    // Four sums for every frequency w = 2 pi k step: x cos wt, x sin wt, cos 2wt, sin 2wt.
    // Each sample's terms run up the frequencies by rotation, one multiplication a step.
    // Four samples go up together, so that their rotations overlap in the processor.
    std::vector<double> xc(n), xs(n), c2(n), s2(n);
    for (size_t next = 0; next < intervals.size();) {
        double rc[4], rs[4], c[4], sn[4], w[4];
        size_t b = 0;
        for (; b < 4 && next < intervals.size(); ++next) {
            const Interval& i = intervals[next];
            if (i.artefact) continue;
            const double base = 2 * kPi * s.step * (i.end - t0);
            rc[b] = c[b] = std::cos(base);
            rs[b] = sn[b] = std::sin(base);
            w[b++] = i.ms - mean;
        }
        // A missing sample stands still at angle 0, and its terms are taken back out.
        for (size_t q = b; q < 4; ++q) {
            rc[q] = c[q] = 1;
            rs[q] = sn[q] = w[q] = 0;
        }
        for (size_t k = 0; k < n; ++k) {
            double a = 0, bs = 0, cc = 0, ss = 0;
            for (size_t q = 0; q < 4; ++q) {
                a += w[q] * c[q];
                bs += w[q] * sn[q];
                cc += c[q] * c[q] - sn[q] * sn[q];
                ss += 2 * c[q] * sn[q];
                const double next = c[q] * rc[q] - sn[q] * rs[q];
                sn[q] = sn[q] * rc[q] + c[q] * rs[q];
                c[q] = next;
            }
            xc[k] += a;
            xs[k] += bs;
            c2[k] += cc - static_cast<double>(4 - b);
            s2[k] += ss;
        }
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

Measures Measure(const std::vector<Interval>& intervals, size_t beats) {
    Measures m;
    m.beats = beats;
    // Two passes over the intervals: the means, then the spreads around them.
    size_t diffs = 0, over50 = 0;
    double first = 0, last = 0, sumDiff = 0, squaresDiff = 0;
    auto adjacent = [&](size_t i) {
        return i > 0 && !intervals[i - 1].artefact &&
               intervals[i - 1].stretch == intervals[i].stretch;
    };
    for (size_t i = 0; i < intervals.size(); ++i) {
        const Interval& v = intervals[i];
        if (v.artefact) {
            ++m.artefacts;
            continue;
        }
        if (m.intervals == 0) first = v.end - v.ms / 1000;
        last = v.end;
        m.mean_rr_ms += (v.ms - m.mean_rr_ms) / static_cast<double>(++m.intervals);
        m.kept_s += v.ms / 1000;
        if (!adjacent(i)) continue;
        const double d = static_cast<double>(v.ms) - intervals[i - 1].ms;
        ++diffs;
        sumDiff += d;
        squaresDiff += d * d;
        if (std::abs(d) > 50) ++over50;
    }
    if (m.intervals == 0) return m;
    m.duration_s = last - first;
    m.mean_hr_bpm = 60000 / m.mean_rr_ms;
    const double meanDiff = diffs > 0 ? sumDiff / static_cast<double>(diffs) : 0;
    double spread = 0, spreadDiff = 0;
    for (size_t i = 0; i < intervals.size(); ++i) {
        if (intervals[i].artefact) continue;
        spread += (intervals[i].ms - m.mean_rr_ms) * (intervals[i].ms - m.mean_rr_ms);
        if (!adjacent(i)) continue;
        const double d = static_cast<double>(intervals[i].ms) - intervals[i - 1].ms - meanDiff;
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
    return m;
}
