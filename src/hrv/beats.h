// Timing the beats of a recording by the board's own record clock.
//
// A record's time_s is the time of the poll that drew it, so records come in batches about
// 90 ms apart; only the order of the records is exact. The board sends a record every period
// of its own clock, so within a continuous stretch of records, record i was taken at
// a + b * i, where b, the board's period, is fitted to time_s over the whole stretch. A
// stretch ends where time_s runs ahead of that clock by more than a couple of polls: records
// were lost there (the port was lost, or the line dropped them).
//
// The beat flag is late, and only good to the record. Each flagged beat is timed from the
// waveform instead: the moment its upstroke, looked for mostly before the flag, crosses half
// its height, interpolated between the two samples around the crossing.
//
// The records go through one at a time; only a short window of samples and the beats are kept.
#ifndef TREVANIX_HRV_BEATS_H
#define TREVANIX_HRV_BEATS_H

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "recording/recording.h"

struct Beat {
    double seconds;  // on the recording's time_s scale
    int stretch;     // beats of different stretches have records missing between them
};

class BeatTimer {
  public:
    // The beats go to sink as each stretch ends, in order; without one, Finish hands them over.
    explicit BeatTimer(std::function<void(const Beat&)> sink = nullptr) : sink_(std::move(sink)) {}

    // The next record of the recording, in file order.
    void Add(const Sample& s);

    // Ends the last stretch; the beats that no sink took, in order.
    std::vector<Beat> Finish();

  private:
    // The board's clock over a stretch, from the records' time_s. A record is never stamped
    // before it was sent, only later (by up to a poll, more after a stall or a backlog), so
    // the clock is the line below all of the points (index, time_s) that supports them at
    // their mean index: an edge of their lower convex hull, which is kept as they come.
    struct Clock {
        long n = 0;
        double sumI = 0;
        double lowest = 1e300;  // the least time_s - prior period * index
        std::vector<std::pair<double, double>> hull;
        double slope = 0, fromI = 0, fromT = 0;  // the line as of the last Refit
        void Add(double i, double t);
        void Refit();
        double At(double i) const { return fromT + slope * (i - fromI); }
    };

    void EndStretch();
    void TimePending(bool all);
    double TimeUpstroke(int64_t flag) const;

    // Samples may be any int: their differences are taken in 64 bits.
    int64_t At(int64_t i) const { return window_[static_cast<size_t>(i) % kWindow]; }

    enum { kWindow = 80 };  // records around a flag that its timing looks at
    std::function<void(const Beat&)> sink_;
    Clock clock_;
    int stretch_ = 0;
    int64_t index_ = -1;             // of the last record in the stretch
    int window_[kWindow] = {};       // the last samples, record i at i % kWindow
    std::vector<int64_t> pending_;   // flagged records not timed yet
    std::vector<double> upstrokes_;  // the stretch's beats, in fractional record indices
    std::vector<Beat> beats_;
};

#endif
