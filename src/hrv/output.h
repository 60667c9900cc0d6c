// What trevanix-hrv hands over: the readable report, the JSON object, the interval file.
#ifndef TREVANIX_HRV_OUTPUT_H
#define TREVANIX_HRV_OUTPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "measures.h"

// The measures aligned, with their units, and why a part is missing when one is.
void PrintReport(FILE* out, const std::string& name, const Measures& m);

// One JSON object with the keys beats, intervals, artefacts, lost, duration_s, kept_s,
// kept_pct, timing_ms, mean_rr_ms, mean_hr_bpm, sdnn_ms, rmssd_ms, pnn50_pct, sd1_ms, sd2_ms,
// lf_ms2, hf_ms2 and lf_hf, null where a figure is not measured, and warnings, an array of
// the warnings' codes.
void PrintJson(FILE* out, const Measures& m);

// The warnings as sentences, for the report and the picture.
std::vector<std::string> WarningTexts(const Measures& m);

// Every interval, artefacts included, one a line in milliseconds. False when the file can't
// be written, with the reason in error.
bool WriteIbi(const std::string& path, const std::vector<Interval>& intervals, std::string& error);

// The name a beat's kind has in the beat table: normal, or the artefact's kind.
const char* KindName(Kind kind);

// Every timed beat, one a line after the header "time_s,interval_ms,kind,error_ms": its time
// in the recording's own seconds, the interval that ends at it (an extra beat's two parts as
// one on the beat after it), that interval's kind, and its timing error. A beat that begins a
// stretch has no interval: its kind is "first". False when the file can't be written.
bool WriteBeats(const std::string& path, const std::vector<Beat>& beats,
                const std::vector<Interval>& intervals, std::string& error);

#endif
