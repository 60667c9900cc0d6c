#include "shape.h"

#include <algorithm>
#include <cmath>

namespace {

// The fit's baseline slope is taken per this many records, to keep its equations balanced.
const double kSlopeUnit = 8;
const int kIterations = 8;
const double kMaxShift = 3;          // records from the guess: beyond, it fits something else
const double kLeastExplained = 0.8;  // a pulse's fit explains at least this share
// A sample is a spike's when its residual is this many times the median residual's size; a
// fit leaves out no more samples than a knock spoils.
const double kSpike = 8;
const int kMostLeftOut = 8;
const double kRecentre = 1;  // records: a shape that keeps its time stays this near

// The Catmull–Rom spline through y[0..n) at x, and its slope there; ends held flat.
inline void Spline(const float* y, int n, double x, double& value, double& slope) {
    int i = static_cast<int>(std::floor(x));
    double t = x - i;
    if (i < 0) i = 0, t = 0;
    if (i > n - 2) i = n - 2, t = 1;
    const double p0 = y[std::max(i - 1, 0)], p1 = y[i], p2 = y[i + 1],
                 p3 = y[std::min(i + 2, n - 1)];
    const double a = 2 * p0 - 5 * p1 + 4 * p2 - p3, b = 3 * (p1 - p2) + p3 - p0;
    value = p1 + 0.5 * t * (p2 - p0 + t * (a + t * b));
    slope = 0.5 * (p2 - p0) + t * (a + 1.5 * t * b);
}

inline double SplineAt(const float* y, int n, double x) {
    double v, s;
    Spline(y, n, x, v, s);
    return v;
}

// Inverts the symmetric 4 x 4 matrix m in place by Gauss–Jordan; false when it is singular.
bool Invert(double m[4][4]) {
    double inv[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
        if (!(std::abs(m[pivot][c]) > 1e-12)) return false;
        std::swap(m[c], m[pivot]);
        std::swap(inv[c], inv[pivot]);
        const double scale = 1 / m[c][c];
        for (int k = 0; k < 4; ++k) m[c][k] *= scale, inv[c][k] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = m[r][c];
            for (int k = 0; k < 4; ++k) m[r][k] -= f * m[c][k], inv[r][k] -= f * inv[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) m[r][k] = inv[r][k];
    return true;
}

}  // namespace

void Align(const Snippet& s, const BeatFit& fit, float* out) {
    const double centre = static_cast<double>(s.first + Snippet::kBefore);
    const double from = fit.at - static_cast<double>(s.first);
    for (int k = 0; k < PulseShape::kPoints; ++k) {
        const double x = from + PulseShape::kFrom + k;
        const double w = (x + static_cast<double>(s.first) - centre) / kSlopeUnit;
        const double v = SplineAt(s.values, Snippet::kSamples, x);
        out[k] = static_cast<float>((v - fit.offset - fit.slope * w) / fit.gain);
    }
}

bool PulseShape::Start(const std::vector<Snippet>& snippets) {
    std::vector<float> aligned(snippets.size() * kPoints);
    for (size_t i = 0; i < snippets.size(); ++i) {
        const Snippet& s = snippets[i];
        const float* fitted = s.values + Snippet::kBefore + kFoot;
        const auto [lo, hi] = std::minmax_element(fitted, fitted + kFitTo - kFoot + 1);
        BeatFit f;
        f.at = s.guess;
        f.offset = *lo;
        f.gain = std::max(1.0f, *hi - *lo);
        Align(s, f, &aligned[i * kPoints]);
    }
    // So rough a shape is fitted by the upstroke alone.
    const bool built = Build(aligned);
    from_ = kFoot;
    return built;
}

bool PulseShape::Build(const std::vector<float>& aligned, Time time, double interval) {
    const size_t n = aligned.size() / kPoints;
    if (n == 0) return false;
    float median[kPoints];
    std::vector<float> column(n);
    for (int k = 0; k < kPoints; ++k) {
        for (size_t i = 0; i < n; ++i) column[i] = aligned[i * kPoints + static_cast<size_t>(k)];
        std::nth_element(column.begin(), column.begin() + static_cast<long>(n / 2), column.end());
        median[k] = column[n / 2];
    }
    // Its foot before 0, its peak after; the crossing of half-way between, nearest 0.
    const int zero = -kFrom;
    float* foot = std::min_element(median + zero + kFoot, median + zero + 1);
    float* peak = std::max_element(median + zero, median + zero + 13);
    const double height = *peak - *foot;
    if (!(height > 0)) return false;
    const double half = *foot + height / 2;
    double crossing = 1e9;
    for (const float* p = foot; p < peak; ++p)
        if (p[0] < half && p[1] >= half) {
            const double at = (p - median - zero) + (half - p[0]) / (p[1] - p[0]);
            if (std::abs(at) < std::abs(crossing)) crossing = at;
        }
    if (std::abs(crossing) > kMaxShift) return false;
    if (time == kKeep && std::abs(crossing) <= kRecentre) crossing = 0;
    // A pulse falls by a quarter of its height at least after its peak, or, where its fall comes
    // later than the shape reaches (a broad peak, a tall diastolic wave), into its foot.
    const float fallen = *std::min_element(peak, median + kPoints);
    const float before = *std::max_element(median, foot + 1);
    if (!(*peak - fallen >= 0.25 * height) && !(before - *foot >= 0.25 * height)) return false;
    for (int k = 0; k < kPoints; ++k)
        points_[k] = static_cast<float>((SplineAt(median, kPoints, k + crossing) - *foot) / height);
    // The fit takes in the whole foot, up to a third of the interval back: there the last pulse
    // has fallen, and the baseline's slope takes what is left of it.
    from_ = interval > 0
                ? std::clamp<int>(static_cast<int>(std::ceil(-interval / 3)), kLongest, kFoot)
                : kFoot;
    ready_ = true;
    return true;
}

BeatFit PulseShape::FitSamples(const Snippet& s, const bool* use, float* residuals) const {
    BeatFit f;
    const int64_t centre = s.first + Snippet::kBefore;
    const int fitFrom = from_, length = fitSamples();
    const float* x = s.values + Snippet::kBefore + fitFrom;
    // The shape with its ends held for a few records more, so that the fit's samples never
    // fall off it.
    enum { kPad = 6 };
    float shape[kPoints + 2 * kPad];
    std::fill(shape, shape + kPad, points_[0]);
    std::copy(points_, points_ + kPoints, shape + kPad);
    std::fill(shape + kPad + kPoints, shape + kPoints + 2 * kPad, points_[kPoints - 1]);
    // What does not depend on the shape's place: the sums over the samples, the baseline's
    // and its slope's.
    double samples = 0, sum = 0, squares = 0, sumW = 0, sumWW = 0, sumXW = 0;
    for (int j = 0; j < length; ++j) {
        if (!use[j]) continue;
        samples += 1;
        const double w = (fitFrom + j) / kSlopeUnit;
        sum += x[j];
        squares += static_cast<double>(x[j]) * x[j];
        sumW += w;
        sumWW += w * w;
        sumXW += x[j] * w;
    }
    const double spread = squares - sum * sum / samples;
    double at = s.guess;
    double m[4][4], p[4];
    for (int iteration = 0;; ++iteration) {
        // The model g T(j - at) + c + d w + e T'(j - at), linear in g, c, d and e; e = -g
        // times the step that at still needs. Every sample is the same fraction of a record
        // off the shape's points, so the spline's weights are the same for all of them.
        const double from = static_cast<double>(centre) - at + fitFrom - kFrom + kPad;
        const double whole = std::floor(from), t = from - whole;
        const int first = static_cast<int>(whole) - 1;
        if (first < 0 || first + length + 3 > kPoints + 2 * kPad) return f;
        const double t2 = t * t, t3 = t2 * t;
        const double v0 = 0.5 * (-t + 2 * t2 - t3), v1 = 1 + 0.5 * (-5 * t2 + 3 * t3),
                     v2 = 0.5 * (t + 4 * t2 - 3 * t3), v3 = 0.5 * (t3 - t2);
        const double d0 = 0.5 * (-1 + 4 * t - 3 * t2), d1 = 0.5 * (-10 * t + 9 * t2),
                     d2 = 0.5 * (1 + 8 * t - 9 * t2), d3 = 0.5 * (3 * t2 - 2 * t);
        double tt = 0, td = 0, dd = 0, st = 0, sd = 0, tw = 0, dw = 0, tx = 0, dx = 0;
        double shapeAt[Snippet::kSamples], slopeAt[Snippet::kSamples];
        for (int j = 0; j < length; ++j) {
            if (!use[j]) continue;
            const float* q = shape + first + j;
            const double tj = shapeAt[j] = v0 * q[0] + v1 * q[1] + v2 * q[2] + v3 * q[3];
            const double dj = slopeAt[j] = d0 * q[0] + d1 * q[1] + d2 * q[2] + d3 * q[3];
            const double w = (fitFrom + j) / kSlopeUnit;
            tt += tj * tj;
            td += tj * dj;
            dd += dj * dj;
            st += tj;
            sd += dj;
            tw += tj * w;
            dw += dj * w;
            tx += tj * x[j];
            dx += dj * x[j];
        }
        const double a[4][4] = {
            {tt, st, tw, td}, {st, samples, sumW, sd}, {tw, sumW, sumWW, dw}, {td, sd, dw, dd}};
        const double b[4] = {tx, sum, sumXW, dx};
        std::copy(&a[0][0], &a[0][0] + 16, &m[0][0]);
        if (!Invert(m)) return f;
        for (int r = 0; r < 4; ++r)
            p[r] = m[r][0] * b[0] + m[r][1] * b[1] + m[r][2] * b[2] + m[r][3] * b[3];
        if (residuals != nullptr)
            for (int j = 0; j < length; ++j)
                if (use[j])
                    residuals[j] = static_cast<float>(x[j] - (p[0] * shapeAt[j] + p[1] +
                                                              p[2] * (fitFrom + j) / kSlopeUnit +
                                                              p[3] * slopeAt[j]));
        if (!(p[0] > 0)) return f;
        const double step = std::clamp(-p[3] / p[0], -1.0, 1.0);
        if (std::abs(step) < 5e-3 || iteration == kIterations) {
            // The residuals, from the normal equations.
            const double rss =
                std::max(0.0, squares - (p[0] * b[0] + p[1] * b[1] + p[2] * b[2] + p[3] * b[3]));
            f.at = at + step;
            f.gain = p[0];
            f.offset = p[1];
            f.slope = p[2];
            f.explained = spread > 0 ? 1 - rss / spread : 0;
            f.error = std::sqrt(rss / (samples - 4) * std::max(0.0, m[3][3])) / p[0];
            f.good = std::abs(step) < 1e-2 && std::abs(f.at - s.guess) <= kMaxShift &&
                     f.explained >= kLeastExplained;
            return f;
        }
        at += step;
        if (std::abs(at - s.guess) > kMaxShift + 1) return f;
    }
}

BeatFit PulseShape::Fit(const Snippet& s) const {
    bool use[Snippet::kSamples];
    std::fill(use, use + Snippet::kSamples, true);
    BeatFit f = FitSamples(s, use, nullptr);
    if (f.good) return f;
    // A knock on the sensor during a pulse: a few samples far off a fit that is otherwise
    // good. The farthest is left out while it is a spike's, and the pulse fitted again by the
    // rest, up to as many as a knock spoils.
    float residuals[Snippet::kSamples] = {};
    f = FitSamples(s, use, residuals);
    const int samples = fitSamples();
    for (int out = 0; !f.good && out < kMostLeftOut; ++out) {
        float size[Snippet::kSamples];
        int n = 0, worst = -1;
        for (int j = 0; j < samples; ++j) {
            if (!use[j]) continue;
            size[n++] = std::abs(residuals[j]);
            if (worst < 0 || std::abs(residuals[j]) > std::abs(residuals[worst])) worst = j;
        }
        std::nth_element(size, size + n / 2, size + n);
        if (!(std::abs(residuals[worst]) > kSpike * size[n / 2])) break;
        use[worst] = false;
        f = FitSamples(s, use, residuals);
    }
    return f;
}
