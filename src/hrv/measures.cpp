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

double MeanOf(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// Standard deviation with n - 1.
double DeviationOf(const std::vector<double>& v) {
    if (v.size() < 2) return 0;
    const double mean = MeanOf(v);
    double sum = 0;
    for (double x : v) sum += (x - mean) * (x - mean);
    return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

}  // namespace

std::vector<Interval> Intervals(const std::vector<Beat>& beats) {
    std::vector<Interval> out;
    for (size_t i = 1; i < beats.size(); ++i)
        if (beats[i].stretch == beats[i - 1].stretch)
            out.push_back({beats[i].seconds, (beats[i].seconds - beats[i - 1].seconds) * 1000,
                           beats[i].stretch, false});
    return out;
}

void MarkArtefacts(std::vector<Interval>& intervals) {
    std::vector<bool> out(intervals.size());
    std::vector<double> around;
    for (size_t i = 0; i < intervals.size(); ++i) {
        if (!Plausible(intervals[i].ms)) {
            out[i] = true;
            continue;
        }
        around.clear();
        const size_t from = i >= kNeighbours ? i - kNeighbours : 0;
        const size_t to = std::min(intervals.size() - 1, i + kNeighbours);
        for (size_t j = from; j <= to; ++j)
            if (j != i && intervals[j].stretch == intervals[i].stretch && Plausible(intervals[j].ms))
                around.push_back(intervals[j].ms);
        if (around.empty()) continue;
        std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 2),
                         around.end());
        double median = around[around.size() / 2];
        if (around.size() % 2 == 0) {
            const double below = *std::max_element(
                around.begin(), around.begin() + static_cast<long>(around.size() / 2));
            median = (median + below) / 2;
        }
        out[i] = std::abs(intervals[i].ms - median) > kFromMedian * median;
    }
    for (size_t i = 0; i < intervals.size(); ++i) intervals[i].artefact = out[i];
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
    std::vector<double> t, x;
    for (const Interval& i : intervals)
        if (!i.artefact) {
            t.push_back(i.end);
            x.push_back(i.ms);
        }
    Spectrum s;
    if (x.size() < 3) return s;
    const double mean = MeanOf(x);
    double variance = 0;
    for (double& v : x) {
        v -= mean;
        variance += v * v;
    }
    variance /= static_cast<double>(x.size() - 1);
    const double t0 = t.front();
    for (double& v : t) v -= t0;
    const double span = t.back();
    if (span <= 0 || variance <= 0) return s;
    s.step = std::max(1.0 / (kOversample * span), kFinestStep);
    const double top = std::max(1000.0 / (2 * mean), 0.4);
    const size_t n = static_cast<size_t>(top / s.step);
    // Four sums for every frequency w = 2 pi k step: x cos wt, x sin wt, cos 2wt, sin 2wt.
    // Each sample's terms run up the frequencies by rotation, one multiplication a step.
    std::vector<double> xc(n), xs(n), c2(n), s2(n);
    for (size_t j = 0; j < t.size(); ++j) {
        const double base = 2 * kPi * s.step * t[j];
        const double rc = std::cos(base), rs = std::sin(base);
        double c = rc, sn = rs;
        for (size_t k = 0; k < n; ++k) {
            xc[k] += x[j] * c;
            xs[k] += x[j] * sn;
            c2[k] += c * c - sn * sn;
            s2[k] += 2 * c * sn;
            const double next = c * rc - sn * rs;
            sn = sn * rc + c * rs;
            c = next;
        }
    }
    // Lomb's time offset tau makes the sine and cosine terms orthogonal; with it,
    // sum cos²(w(t - tau)) = (N + cos 2w tau * C2 + sin 2w tau * S2) / 2.
    const double count = static_cast<double>(t.size());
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
    std::vector<double> kept, diffs;
    double first = 0, last = 0;
    for (size_t i = 0; i < intervals.size(); ++i) {
        const Interval& v = intervals[i];
        if (v.artefact) {
            ++m.artefacts;
            continue;
        }
        if (kept.empty()) first = v.end - v.ms / 1000;
        last = v.end;
        kept.push_back(v.ms);
        m.kept_s += v.ms / 1000;
        if (i > 0 && !intervals[i - 1].artefact && intervals[i - 1].stretch == v.stretch)
            diffs.push_back(v.ms - intervals[i - 1].ms);
    }
    m.intervals = kept.size();
    if (kept.empty()) return m;
    m.duration_s = last - first;
    m.mean_rr_ms = MeanOf(kept);
    m.mean_hr_bpm = 60000 / m.mean_rr_ms;
    m.sdnn_ms = DeviationOf(kept);
    if (!diffs.empty()) {
        m.successive = true;
        double squares = 0;
        size_t over50 = 0;
        for (double d : diffs) {
            squares += d * d;
            if (std::abs(d) > 50) ++over50;
        }
        m.rmssd_ms = std::sqrt(squares / static_cast<double>(diffs.size()));
        m.pnn50_pct = 100.0 * static_cast<double>(over50) / static_cast<double>(diffs.size());
        m.sd1_ms = DeviationOf(diffs) / std::sqrt(2.0);
        m.sd2_ms = std::sqrt(std::max(0.0, 2 * m.sdnn_ms * m.sdnn_ms - m.sd1_ms * m.sd1_ms));
    }
    if (m.kept_s >= kSpectrumSeconds) {
        const Spectrum s = LombScargle(intervals);
        if (!s.power.empty()) {
            m.frequency = true;
            m.lf_ms2 = s.Band(0.04, 0.15);
            m.hf_ms2 = s.Band(0.15, 0.40);
            m.lf_hf = m.hf_ms2 > 0 ? m.lf_ms2 / m.hf_ms2 : 0;
        }
    }
    return m;
}
