/*
 * Turns samples at any rate into readings at a fixed one, feeds them to the beat detector and
 * groups them into records. PlayEdf drives this in three passes over the file: one finds the
 * signal's range, one teaches the detector, and one sends records to the timer. Begin restarts the
 * counts for a stretch but keeps the detector and what it has learnt.
 */
#include "board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "beat.h"

// A flat signal gets the scale 0, so it reads as 0 throughout instead of dividing by zero.
SignalBoard::SignalBoard(double low, double high, std::function<void(const Sample&)> sink)
    : low_(low), scale_(high > low ? 1023 / (high - low) : 0), sink_(std::move(sink)) {}

SignalBoard::~SignalBoard() = default;

void SignalBoard::Begin(double onset, double rate) {
    if (!detector_) detector_ = std::make_unique<BeatDetector>();
    onset_ = onset;
    rate_ = rate;
    samples_ = 0;
    readings_ = 0;
    sum_ = 0;
    beat_ = false;
}

void SignalBoard::Add(double value) {
    if (!detector_) Begin(0, kReadings);
    // The readings from the last sample's time to this one's, on the line between the two.
    const double at = static_cast<double>(samples_);
    for (;;) {
        // At 100 samples a second, readings 1 to 5 fall at 0.2 to 1.0 samples, so sample 1 brings
        // five readings, the first a fifth of the way from sample 0. Above 500 a second, some
        // samples bring none.
        const double t = static_cast<double>(readings_) * rate_ / kReadings;  // in samples
        if (t > at) break;
        Read(samples_ == 0 ? value : last_ + (value - last_) * (1 - (at - t)));
    }
    last_ = value;
    ++samples_;
}

void SignalBoard::Read(double value) {
    const double counts = std::round((value - low_) * scale_);
    const uint16_t reading = static_cast<uint16_t>(counts >= 0 ? std::min(counts, 1023.0) : 0);
    if (detector_->Add(reading)) beat_ = true;
    sum_ += reading;
    if (++readings_ % kPerRecord != 0) return;
    Sample s;
    // After the first five readings this is 2 / 500, or 4 ms: the time of the third, counted from
    // the onset.
    const double middle = static_cast<double>(readings_ - kPerRecord + 2) / kReadings;
    s.us = std::llround((onset_ + middle) * 1e6);
    s.sample = (sum_ + kPerRecord / 2) / kPerRecord;
    s.rate = detector_->Rate();
    s.beat = beat_ ? 1 : 0;
    sum_ = 0;
    beat_ = false;
    if (!quiet_) sink_(s);
}

namespace {

const double kLearn = 4;  // seconds

}  // namespace

bool PlayEdf(EdfReader& edf, int pulse, BeatTimer& timer, std::string& problem) {
    const EdfHeader& h = edf.header();
    const EdfSignal& g = h.signals[static_cast<size_t>(pulse)];
    const double rate = g.samples / h.recordSeconds;
    if (!(rate >= kLeastPulseRate)) {
        char text[160];
        snprintf(text, sizeof text,
                 "its pulse signal %s has %.4g samples a second, and timing beats needs %.0f",
                 g.label.c_str(), rate, kLeastPulseRate);
        problem = text;
        return false;
    }
    double low = 1e300, high = -1e300, onset = 0;
    std::vector<double> values;
    // Reading to the end first also finds a damaged record before the timer has been given
    // anything.
    while (edf.Next(pulse, values, onset))
        for (double v : values) low = std::min(low, v), high = std::max(high, v);
    if (!edf.problem().empty()) {
        problem = edf.problem();
        return false;
    }
    edf.Rewind();
    SignalBoard board(low, high, [&timer](const Sample& s) { timer.Add(s); });
    // The board's detector learns the pulse from the first seconds, as a board on the finger
    // before a recording began had; then the file is played from its start.
    board.Quiet(true);
    board.Begin(0, rate);
    for (double learnt = 0; learnt < kLearn && edf.Next(pulse, values, onset);) {
        for (double v : values) board.Add(v);
        learnt += h.recordSeconds;
    }
    board.Quiet(false);
    edf.Rewind();
    double expected = 0;
    for (int64_t r = 0; edf.Next(pulse, values, onset); ++r) {
        // Half a sample of slack keeps rounding in the onsets from making a step. The first record
        // begins a stretch without one.
        if (r == 0 || std::abs(onset - expected) > 0.5 / rate) {
            if (r > 0) timer.Step();
            board.Begin(onset, rate);
        }
        expected = onset + h.recordSeconds;
        for (double v : values) board.Add(v);
    }
    problem = edf.problem();
    return problem.empty();
}
