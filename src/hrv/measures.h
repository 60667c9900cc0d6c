// From timed beats to the measures of heart-rate variability, by the definitions of the 1996
// Task Force of the ESC and NASPE. Each step is a function from plain data to plain data.
#ifndef TREVANIX_HRV_MEASURES_H
#define TREVANIX_HRV_MEASURES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "beats.h"

// A day of intervals is kept whole, so an interval takes 16 bytes.
struct Interval {
    double end;        // the time of the beat that ends it, in seconds
    float ms;          // its length
    uint16_t stretch;  // the stretch's number, modulo 65536: enough to tell neighbours apart
    bool artefact;     // left out of the measures
};

// The intervals between successive beats of the same stretch; none spans a gap.
std::vector<Interval> Intervals(const std::vector<Beat>& beats);

// Adds the interval from beat a to beat b, the next of the same stretch.
void AddInterval(std::vector<Interval>& intervals, const Beat& a, const Beat& b);

// Marks as artefacts the intervals outside 300 to 2000 ms, and those more than 20 % from
// the median of their neighbours: up to five on either side in the same stretch, themselves
// within 300 to 2000 ms. Next to an interval marked for being short, the neighbour that makes
// an interval within 20 % of that median with it is marked too: a spurious beat, such as a
// knock, split one interval in two there.
void MarkArtefacts(std::vector<Interval>& intervals);

// A power spectral density in ms²/Hz on an even grid of frequencies.
struct Spectrum {
    double step = 0;                            // Hz between two frequencies; the first is one step
    std::vector<double> power;                  // at step, 2 * step, ...
    double Band(double from, double to) const;  // power in [from, to), in ms²
};

// The Lomb–Scargle periodogram of the kept intervals, against the times of the beats that end
// them: no resampling, so artefacts and gaps leave holes rather than made-up values. It is
// scaled so that it integrates, up to the Nyquist frequency of the mean rate (at least
// 0.4 Hz), to the variance of the intervals.
Spectrum LombScargle(const std::vector<Interval>& intervals);

// The frequency measures need this much of kept intervals.
const double kSpectrumSeconds = 120;

struct Measures {
    size_t beats = 0, intervals = 0, artefacts = 0;
    double duration_s = 0;  // from the start of the first kept interval to the end of the last
    double mean_rr_ms = 0, mean_hr_bpm = 0, sdnn_ms = 0;
    bool successive = false;  // two adjacent kept intervals at least
    double rmssd_ms = 0, pnn50_pct = 0, sd1_ms = 0, sd2_ms = 0;
    bool frequency = false;  // enough kept intervals for the spectrum
    double kept_s = 0;       // the length of the kept intervals together
    double lf_ms2 = 0, hf_ms2 = 0, lf_hf = 0;
    Spectrum spectrum;  // from which LF and HF are measured; empty when they are not
};

// The measures of the intervals, artefacts marked; beats is how many beats were found.
Measures Measure(const std::vector<Interval>& intervals, size_t beats);

#endif
