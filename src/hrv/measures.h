// From timed beats to the measures of heart-rate variability, by the definitions of the 1996
// Task Force of the ESC and NASPE. Each step is a function from plain data to plain data.
#ifndef TREVANIX_HRV_MEASURES_H
#define TREVANIX_HRV_MEASURES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "beats.h"

// Why an interval is left out of the measures.
enum class Kind : uint8_t {
    kKept,
    kImplausible,  // shorter than 300 ms or longer than 2000 ms
    kEctopic,      // an early beat's, or the pause after it
    kLong,
    kShort,
    kMissed,  // long, as two intervals would be: a beat was not flagged
    kExtra,   // short, and with the next one a normal interval: a beat too many, merged
};

// A day of intervals is kept whole, so an interval takes 16 bytes.
struct Interval {
    double end;        // the time of the beat that ends it, in seconds
    float ms;          // its length, as timed
    uint16_t stretch;  // the stretch's number, modulo 65536: enough to tell neighbours apart
    Kind kind;
    bool merged;  // the beat before it was an extra one: its length is ms and the one before

    bool kept() const { return kind == Kind::kKept; }
};

// The length an interval has in the measures: an extra beat's two parts are one interval.
inline double Length(const std::vector<Interval>& v, size_t i) {
    return v[i].merged ? static_cast<double>(v[i].ms) + v[i - 1].ms : v[i].ms;
}

// The intervals between successive beats of the same stretch; none spans a step.
std::vector<Interval> Intervals(const std::vector<Beat>& beats);

// Adds the interval from beat a to beat b, the next of the same stretch.
void AddInterval(std::vector<Interval>& intervals, const Beat& a, const Beat& b);

// Marks what is left out. Outside 300 to 2000 ms, always. Then, with correct, by the method
// of Lipponen and Tarvainen (2019): within each stretch, an interval's successive difference
// and its difference from the median of the 11 around it are held against thresholds of 5.2
// quartile deviations of those differences over the 91 intervals around it (never less than
// 5 % of that median, so that a very steady heart keeps its small variability). The pattern
// of the differences next to it tells an ectopic beat, a long or a short interval, a missed
// beat (long as two) and an extra one (short, and with the next a normal interval). An extra
// beat's two parts are merged; everything else found is left out.
void MarkArtefacts(std::vector<Interval>& intervals, bool correct = true);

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

// What the timing tells, besides the intervals.
struct Timing {
    size_t beats = 0;
    double seconds = 0;   // the recording's own time looked at
    double error_ms = 0;  // a beat's timing error, root mean square
    size_t lost = 0;      // intervals lost where time_s stepped
    size_t steps = 0;     // where time_s went back or jumped
};

// Gathers the beats from `from` to `to` seconds of the recording's own time, as the timer
// hands them over, into intervals and what the measures need to know of them.
class BeatSeries {
  public:
    // With keep, the beats themselves are kept too, in beats.
    BeatSeries(double from, double to, bool keep = false) : from_(from), to_(to), keep_(keep) {}
    void Add(const Beat& b);
    // When the timer is done.
    Timing Done(const TimingSummary& found) const;

    std::vector<Interval> intervals;
    std::vector<Beat> beats;

  private:
    double from_, to_;
    bool keep_;
    Beat last_ = {0, -1, 0};
    int lastStretch_ = -1;
    size_t beats_ = 0, lost_ = 0;
    double squares_ = 0;
};

struct Measures {
    size_t beats = 0, intervals = 0, artefacts = 0, lost = 0;
    double duration_s = 0;  // the recording's own time looked at
    double kept_s = 0;      // the length of the kept intervals together
    double kept_pct = 0;    // the share of intervals kept, by their length
    double timing_ms = 0;
    double mean_rr_ms = 0, mean_hr_bpm = 0, sdnn_ms = 0;
    bool successive = false;  // two adjacent kept intervals at least
    double rmssd_ms = 0, pnn50_pct = 0, sd1_ms = 0, sd2_ms = 0;
    bool frequency = false;  // enough kept intervals for the spectrum
    double lf_ms2 = 0, hf_ms2 = 0, lf_hf = 0;
    Spectrum spectrum;  // from which LF and HF are measured; empty when they are not
    // What to know before trusting the figures: many-artefacts, irregular-rhythm,
    // weak-signal, time-jump, short, in that order.
    std::vector<const char*> warnings;
};

// More than this share of intervals left out is many artefacts.
const double kManyArtefacts = 0.05;

// The measures of the intervals, artefacts marked, and the verdict on them.
Measures Measure(const std::vector<Interval>& intervals, const Timing& timing);

#endif
