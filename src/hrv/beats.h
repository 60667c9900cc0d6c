// Timing the beats of a recording by the board's own record clock.
//
// A record's time_s is the time of the poll that drew it, so records come in batches about
// 90 ms apart; only the order of the records is exact. The board sends a record every period
// of its own clock, so within a stretch of records, record i was taken at a + b * i, where b,
// the board's period, is fitted to time_s over the whole stretch. A record is stamped late by
// a poll, more after a stall, and the stall's backlog catches up: that splits nothing. A
// stretch ends where time_s goes back, or runs ahead of the clock and stays ahead: records
// were lost there, or the clock of the computer jumped. The stretches are laid one after
// another, so the beats' times run on without the steps: the recording's own time.
//
// The beat flag is late, and only good to the record. Each flagged beat is timed from the
// waveform instead: first where its upstroke crosses half its height, then by fitting the
// recording's own pulse to it (shape.h).
//
// The records go through one at a time; only a short window of samples and the beats are kept.
#ifndef TREVANIX_HRV_BEATS_H
#define TREVANIX_HRV_BEATS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "recording/recording.h"
#include "shape.h"

struct Beat {
    double seconds;  // in the recording's own time
    int stretch;     // beats of different stretches have a step between them
    float error_ms;  // the standard deviation of its time, as its fit tells it
};

// A stretch of records on one clock: its records are the next `records` of the file.
struct Stretch {
    int64_t records;
    double first;   // the first record's time_s, as the clock tells it
    double period;  // seconds from one record to the next, by the clock
    double base;    // the recording's own time at the first record
};

// What the timing found besides the beats.
struct TimingSummary {
    size_t flags = 0;    // the beats the board flagged
    size_t misfits = 0;  // flags that are no beat: no pulse there, or a second flag on one
    size_t steps = 0;    // where time_s went back or jumped ahead: the stretches less one
    size_t edges = 0;    // flags too near a step, or before the pulse's shape was known, to time
    double seconds = 0;  // the stretches' spans together
    bool shape = false;  // the recording's pulse was found
    std::vector<Stretch> stretches;  // when the timer was asked to keep them
};

class BeatTimer {
  public:
    // The beats go to sink as each stretch ends, in order; without one, Finish hands them over.
    // With stretches, the summary keeps every stretch, each before its beats go to sink.
    explicit BeatTimer(std::function<void(const Beat&)> sink = nullptr, bool stretches = false)
        : sink_(std::move(sink)), keepStretches_(stretches) {}

    // The next record of the recording, in file order.
    void Add(const Sample& s);

    // Ends the stretch here: the next record comes after a step, as where time_s jumps.
    void Step();

    // Ends the last stretch; the beats that no sink took, in order.
    std::vector<Beat> Finish();

    const TimingSummary& summary() const { return summary_; }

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
    struct Timed {
        double at;  // fractional record index in the stretch
        float error, explained;
    };

    void Take(const Sample& s, double t);
    void TakeHeld();  // the records held ahead of the clock, as on it
    void EndStretch();
    void TimePending(bool all);
    // The first guess of a flagged beat's time, from the steepest rise near it, passing
    // over the records from skip - 3 to skip + 3 when skip >= 0; the rise's
    // record into rise.
    double TimeUpstroke(int64_t flag, int64_t skip, int64_t& rise) const;
    bool Cut(double guess, Snippet& s) const;  // false where the stretch cuts its pulse off
    // Fits the snippet (or holds it until there is a shape); false when it does not fit a
    // pulse, which the caller counts as a misfit.
    bool Place(const Snippet& s);
    void Keep(const Snippet& s, const BeatFit& f);
    void StartShape(bool last);

    // Samples may be any int: their differences are taken in 64 bits.
    int64_t At(int64_t i) const { return window_[static_cast<size_t>(i) % kWindow]; }

    enum { kWindow = 80 };  // records around a flag that its timing looks at
    std::function<void(const Beat&)> sink_;
    bool keepStretches_;
    TimingSummary summary_;
    Clock clock_;
    int stretch_ = 0;
    double base_ = 0;               // the recording's own time at the stretch's start
    int64_t index_ = -1;            // of the last record in the stretch
    std::deque<Sample> held_;       // records ahead of the clock: a stall or a step
    int window_[kWindow] = {};      // the last samples, record i at i % kWindow
    std::vector<int64_t> pending_;  // flagged records not timed yet
    std::vector<Timed> timed_;      // the stretch's beats
    PulseShape shape_;
    std::vector<Snippet> unshaped_;  // beats waiting for the pulse's shape
    std::vector<float> recent_;      // the latest good beats, aligned, for the next shape
    size_t sinceShape_ = 0;          // good beats since the shape was made
    std::vector<Beat> beats_;
};

#endif
