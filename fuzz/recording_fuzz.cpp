// Arbitrary bytes as a recording handed to --replay or to trevanix-hrv: the file's check, then
// every record played back at once, each of which must come out as one line the assembler can
// hold; then the analysis of the same bytes, from the beats to the measures.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "hrv/beats.h"
#include "hrv/measures.h"
#include "recording/playback.h"
#include "recording/recording.h"

namespace {

void Analyse(const std::string& bytes, bool correct) {
    std::istringstream in(bytes);
    auto reader = std::make_unique<RecordingReader>(in);
    BeatSeries series(0, 1e300);
    BeatTimer timer([&series](const Beat& b) { series.Add(b); });
    Sample s;
    while (reader->Next(s) == RecordingReader::RECORD) timer.Add(s);
    timer.Finish();
    const TimingSummary& found = timer.summary();
    if (found.misfits + found.edges > found.flags) abort();
    const Timing timing = series.Done(found);
    std::vector<Interval> intervals = std::move(series.intervals);
    MarkArtefacts(intervals, correct);
    const Measures m = Measure(intervals, timing);
    if (m.intervals + m.artefacts != intervals.size()) abort();
    if (m.intervals > 0 && !(m.mean_rr_ms >= 300 && m.mean_rr_ms <= 2000)) abort();
    if (!(m.kept_pct >= 0 && m.kept_pct <= 100)) abort();
    if (!(m.timing_ms >= 0 && std::isfinite(m.timing_ms))) abort();
    if (!(m.duration_s >= 0 && std::isfinite(m.duration_s))) abort();
    for (size_t i = 0; i < intervals.size(); ++i)
        if (intervals[i].kept() && !(Length(intervals, i) >= 300 && Length(intervals, i) <= 2000))
            abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Analyse(bytes, true);
    Analyse(bytes, false);
    std::string said;
    const int status = PlaybackParse(std::make_unique<std::istringstream>(bytes), "fuzz.csv", said);
    if (status != 0 && status != 65) abort();
    if (status != 0) return 0;
    // At this speed everything is due as soon as the clock has moved a microsecond.
    PlaybackStart(1e300);
    size_t lines = 0, length = 0, idle = 0;
    char b;
    while (lines < PlaybackRecords()) {
        if (PlaybackRead(&b) != 1) {
            if (++idle > 10000000) abort();
            continue;
        }
        ++length;
        if (b == '\n') {
            ++lines;
            length = 0;
        }
        if (length > 40) abort();
    }
    if (length != 0 || PlaybackRead(&b) != -2) abort();
    return 0;
}
