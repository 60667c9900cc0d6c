// A recording written as EDF+, for the biosignal tools of the field (EDFbrowser, MNE-Python
// and the others): the pulse and the board's rate as they were recorded, and the timed
// beats, the artefacts and the steps of time_s as annotations.
//
// Every record is a sample of both signals, at the board's record rate as the timing
// measured it. Each signal's physical range is its own lowest to highest value, one count a
// digital step, so every sample keeps its count exactly; BDF+ (24 bits) where 16 don't hold
// them. A data record holds 100 samples; the last one of a stretch is filled up with the
// stretch's last values. Where the recording has steps, the file is EDF+D: each stretch
// starts a data record of its own at its own time_s, at least a sample after the stretch
// before; otherwise EDF+C. A beat's annotation is where its timing put it in the samples.
#ifndef TREVANIX_HRV_EXPORT_H
#define TREVANIX_HRV_EXPORT_H

#include <ctime>
#include <string>
#include <vector>

#include "beats.h"
#include "measures.h"

class SessionEdf {
  public:
    // Every record of the recording, as it is read for the timing.
    void Look(const Sample& s);

    // Reads the recording again and writes it to path. found holds the stretches the timing
    // kept; beats and intervals are what it timed and marked. The recording ended at end,
    // its file's last change: the file starts that long before it as the recording lasted.
    // False with the reason in error.
    bool Write(const std::string& path, const std::string& recording, const TimingSummary& found,
               const std::vector<Beat>& beats, const std::vector<Interval>& intervals,
               std::time_t end, std::string& error) const;

    enum { kPerRecord = 100 };  // samples of each signal in a data record

  private:
    int64_t records_ = 0;
    int sampleMin_ = 0, sampleMax_ = 0, rateMin_ = 0, rateMax_ = 0;
};

#endif
