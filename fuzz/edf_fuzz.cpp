// Arbitrary bytes as an EDF, EDF+ or BDF file handed to trevanix-hrv: the header's check, then
// its pulse signal played to the board's detector and timed, from the beats to the measures.
// The same bytes as a recording are written as EDF+ and read back: every sample as it was.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "hrv/beats.h"
#include "hrv/board.h"
#include "hrv/edf.h"
#include "hrv/export.h"
#include "hrv/measures.h"
#include "recording/files.h"
#include "recording/recording.h"

namespace {

void Measure(BeatTimer& timer, BeatSeries& series) {
    timer.Finish();
    const Timing timing = series.Done(timer.summary());
    std::vector<Interval> intervals = std::move(series.intervals);
    MarkArtefacts(intervals);
    const Measures m = Measure(intervals, timing);
    if (m.intervals + m.artefacts != intervals.size()) abort();
    if (!(m.timing_ms >= 0 && std::isfinite(m.timing_ms))) abort();
}

void AsEdf(const std::string& bytes) {
    std::istringstream in(bytes);
    EdfReader edf(in);
    if (!edf.Open()) {
        if (edf.problem().empty()) abort();
        return;
    }
    int pulse = FindPulseSignal(edf.header(), "");
    if (pulse < 0) pulse = FindPulseSignal(edf.header(), edf.header().signals[0].label);
    if (pulse < 0) return;
    BeatSeries series(0, 1e300);
    BeatTimer timer([&series](const Beat& b) { series.Add(b); });
    std::string problem;
    if (!PlayEdf(edf, pulse, timer, problem) && problem.empty()) abort();
    Measure(timer, series);
}

void AsRecording(const std::string& bytes) {
    const std::string csv = "/tmp/edf_fuzz." + std::to_string(getpid()) + ".csv";
    const std::string out = "/tmp/edf_fuzz." + std::to_string(getpid()) + ".edf";
    if (FILE* f = fopen(csv.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::istringstream in(bytes);
    RecordingReader reader(in);
    BeatSeries series(0, 1e300, true);
    BeatTimer timer([&series](const Beat& b) { series.Add(b); }, true);
    SessionEdf session;
    std::vector<int> samples;
    Sample s;
    while (reader.Next(s) == RecordingReader::RECORD) {
        timer.Add(s);
        session.Look(s);
        samples.push_back(s.sample);
    }
    timer.Finish();
    std::vector<Interval> intervals = std::move(series.intervals);
    MarkArtefacts(intervals);
    std::string error;
    if (!samples.empty() &&
        session.Write(out, csv, timer.summary(), series.beats, intervals, 1800000000, error)) {
        // Read back: the pulse's samples, stretch after stretch, each filled up to a record.
        std::unique_ptr<std::istream> back = OpenRecording(out, error);
        EdfReader edf(*back);
        if (!edf.Open()) abort();
        std::vector<double> values;
        double onset = 0, last = -1e300;
        size_t n = 0;
        while (edf.Next(0, values, onset)) {
            if (!(onset > last)) abort();
            last = onset;
            for (double v : values)
                if (n < samples.size() && v == samples[n]) ++n;
        }
        if (!edf.problem().empty() || n != samples.size()) abort();
    }
    remove(csv.c_str());
    remove(out.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    AsEdf(bytes);
    AsRecording(bytes);
    return 0;
}
