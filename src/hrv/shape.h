// Timing a beat by the recording's own pulse.
//
// The shape is the median of the recording's pulses, each aligned on its time and scaled to
// its height, sampled at whole records from the foot before the upstroke through the fall
// after the peak. Its time, 0, is where its upstroke crosses half its height. A beat is timed
// by fitting the shape to the samples around it for shift, gain, offset and a baseline's
// slope; the fit's residuals tell how well its time is known, and a waveform that does not
// fit (a knock, noise, a second flag on one upstroke) is no beat.
#ifndef TREVANIX_HRV_SHAPE_H
#define TREVANIX_HRV_SHAPE_H

#include <cstdint>
#include <vector>

// The samples around a beat: record first + k for k in [0, kSamples).
struct Snippet {
    enum { kBefore = 20, kAfter = 26, kSamples = kBefore + 1 + kAfter };
    int64_t first = 0;  // first = centre - kBefore
    double guess = 0;   // the first guess of its time, a fractional record index
    float values[kSamples] = {};
};

struct BeatFit {
    bool good = false;
    double at = 0;         // the beat's time, a fractional record index
    double error = 0;      // the standard deviation of at, in records
    double gain = 0;       // the pulse's height, in converter counts
    double offset = 0;     // the baseline at the snippet's centre...
    double slope = 0;      // ...and its rise a record
    double explained = 0;  // the share of the samples' variance that the fit explains
};

class PulseShape {
  public:
    // The shape, offsets kFrom to kTo records around its time.
    enum { kFrom = -16, kTo = 21, kPoints = kTo - kFrom + 1 };
    // The fit looks at the samples from fitFrom() to kFitTo around the beat. The foot times a
    // beat best: the fit starts kLongest before the beat, but no further back than a third of
    // the interval, where at a fast rate the last pulse is still bending down; kFoot at least.
    enum { kFitTo = 16, kFoot = -8, kLongest = -15 };

    // The median of aligned pulses (from Align), each kPoints long. A first shape is moved
    // so that its upstroke crosses half its height at 0. A shape made anew from pulses that
    // the last one aligned keeps the last one's time, so that the beats' times do not step
    // when it changes, unless its crossing has wandered more than kRecentre from 0. interval
    // is the beats' median interval in records (0: not known, and the fit starts at kFoot).
    // False, and the shape unchanged, when the median is no pulse: no rise to a peak, and no
    // fall after it or into its foot.
    enum Time { kCentre, kKeep };
    bool Build(const std::vector<float>& aligned, Time time = kCentre, double interval = 0);

    // The first shape, from snippets that only have their guess: each aligned there and
    // scaled by its range.
    bool Start(const std::vector<Snippet>& snippets);

    // Fits the shape to the snippet, from its guess.
    BeatFit Fit(const Snippet& s) const;

    bool ready() const { return ready_; }
    int fitFrom() const { return from_; }
    int fitSamples() const { return kFitTo - from_ + 1; }
    const float* points() const { return points_; }

  private:
    // The fit by the samples use marks, from fitFrom(); with residuals, each sample's from
    // the last parameters solved.
    BeatFit FitSamples(const Snippet& s, const bool* use, float* residuals) const;

    bool ready_ = false;
    int from_ = kFoot;
    float points_[kPoints] = {};
};

// The snippet's samples at positions fit.at + k, k from kFrom to kTo, with the fit's
// baseline and gain taken out, into out[kPoints].
void Align(const Snippet& s, const BeatFit& fit, float* out);

#endif
