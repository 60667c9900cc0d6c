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
#include <deque>
#include <vector>

#include "recording.h"

struct Beat {
    double seconds;  // on the recording's time_s scale
    int stretch;     // beats of different stretches have records missing between them
};

class BeatTimer {
  public:
    // The next record of the recording, in file order.
    void Add(const Sample& s);

    // Ends the last stretch and hands over every beat, in order.
    std::vector<Beat> Finish();

    // The board's record period in seconds, as fitted over the longest stretch so far.
    double Period() const { return period_; }

  private:
    // A running least-squares fit of time_s against the record's index in its stretch.
    struct Clock {
        long n = 0;
        double meanI = 0, meanT = 0, cII = 0, cIT = 0;
        void Add(double i, double t);
        double Slope() const;
        double At(double i) const { return meanT + Slope() * (i - meanI); }
    };

    void EndStretch();
    void TimePending(bool all);
    double TimeUpstroke(int64_t flag) const;

    Clock clock_;
    int stretch_ = 0;
    int64_t index_ = -1;                // of the last record in the stretch
    std::deque<int> window_;            // the last samples, the newest at the back
    std::vector<int64_t> pending_;      // flagged records not timed yet
    std::vector<double> upstrokes_;     // the stretch's beats, in fractional record indices
    std::vector<Beat> beats_;
    double period_ = 0.01;
    long longest_ = 0;
};

#endif
