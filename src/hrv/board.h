// A sampled pulse played to the sensor board's own beat detector, as the board would have
// read it: resampled to its 500 readings a second, scaled into its converter's 0 to 1023,
// and handed on as the records the board sends, one every five readings: the mean of the
// five, the detector's rate, and 1 when a beat was found among them. So the beats of a
// pulse from any source are flagged and timed as the board's own are.
#ifndef TREVANIX_HRV_BOARD_H
#define TREVANIX_HRV_BOARD_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "beats.h"
#include "edf.h"
#include "recording/recording.h"

class BeatDetector;

class SignalBoard {
  public:
    // The signal's low to high becomes 0 to 1023; sink takes every record, stamped with the
    // time of the middle of its readings.
    SignalBoard(double low, double high, std::function<void(const Sample&)> sink);
    ~SignalBoard();

    // A stretch begins: its first sample is at onset seconds, and one follows every 1 / rate
    // seconds. The detector goes on from the stretch before, as the board's did while the
    // samples between were lost.
    void Begin(double onset, double rate);

    // The stretch's next sample.
    void Add(double value);

    // While quiet, the detector learns and no record goes to sink.
    void Quiet(bool quiet) { quiet_ = quiet; }

    enum { kReadings = 500, kPerRecord = 5 };

  private:
    void Read(double value);

    double low_, scale_;
    std::function<void(const Sample&)> sink_;
    std::unique_ptr<BeatDetector> detector_;
    double onset_ = 0, rate_ = 0;
    int64_t samples_ = 0, readings_ = 0;
    double last_ = 0;
    int sum_ = 0;
    bool beat_ = false;
    bool quiet_ = false;
};

// The least rate of samples a pulse signal is timed from: 50 ms apart.
const double kLeastPulseRate = 20;

// Plays signal `pulse` of an opened EDF, whole, to the board's detector, and its records to
// timer: the signal's own lowest to highest value is the converter's range, and a +D file's
// record that does not follow on from the one before begins a stretch, as a step. False with
// the reason in problem when the file can't be read to its end, or the signal is too slow.
bool PlayEdf(EdfReader& edf, int pulse, BeatTimer& timer, std::string& problem);

#endif
