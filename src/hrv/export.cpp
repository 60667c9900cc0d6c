/*
 * Turns a recording into an EDF+ or BDF+ file over two readings, holding one data record of
 * samples at a time. During the first, Look gathers the record count and both signals' extremes.
 * Write then lays the stretches out on a timeline of equal data records, places the annotations on
 * it and settles the header, all before the file is created. The second reading fills the data
 * records. One walk over them serves both to size the annotations and to write them, so the two
 * agree.
 */
#include "export.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "edf.h"
#include "output.h"
#include "recording/files.h"
#include "recording/recording.h"

namespace {

// A signal's digital range: its lowest to highest value (one apart at least), shifted by
// shift into what the format holds.
struct Range {
    int64_t low, high, shift;
};

Range Digital(int low, int high, bool bdf) {
    const int64_t lowest = bdf ? -8388608 : -32768, highest = bdf ? 8388607 : 32767;
    // A constant signal still gets a range of one step, since scaling divides by the digital
    // width.
    const int64_t top = std::max<int64_t>(high, static_cast<int64_t>(low) + 1);
    // 40000 to 50000 in 16 bits gives a shift of 72768, so the digital range is -32768 to -22768.
    const int64_t shift = low >= lowest && top <= highest ? 0 : low - lowest;
    return {low, top, shift};
}

EdfSignal Signal(const char* label, const char* dimension, const Range& r) {
    EdfSignal g;
    g.label = label;
    g.transducer = "pulse-sensor board";
    g.dimension = dimension;
    g.physicalMin = static_cast<double>(r.low);
    g.physicalMax = static_cast<double>(r.high);
    g.digitalMin = static_cast<int>(r.low - r.shift);
    g.digitalMax = static_cast<int>(r.high - r.shift);
    g.samples = SessionEdf::kPerRecord;
    return g;
}

bool FitsAField(int64_t v) {
    // A minus sign takes one of the 8 characters, hence one digit less below zero.
    return v >= -9999999 && v <= 99999999;
}

}  // namespace

void SessionEdf::Look(const Sample& s) {
    // The first record sets all four extremes; starting from zero would widen the ranges.
    if (records_++ == 0) {
        sampleMin_ = sampleMax_ = s.sample;
        rateMin_ = rateMax_ = s.rate;
        return;
    }
    sampleMin_ = std::min(sampleMin_, s.sample);
    sampleMax_ = std::max(sampleMax_, s.sample);
    rateMin_ = std::min(rateMin_, s.rate);
    rateMax_ = std::max(rateMax_, s.rate);
}

bool SessionEdf::Write(const std::string& path, const std::string& recording,
                       const TimingSummary& found, const std::vector<Beat>& beats,
                       const std::vector<Interval>& intervals, std::time_t end,
                       std::string& error) const {
    const std::vector<Stretch>& st = found.stretches;
    int64_t records = 0;
    double periods = 0;
    for (const Stretch& s : st) {
        records += s.records;
        periods += s.period * static_cast<double>(s.records);
    }
    // The second reading takes as many records as the stretches promise, so both counts must
    // agree.
    if (st.empty() || records != records_) {
        error = "the timing did not see the recording's records";
        return false;
    }
    // The file's sample period: the stretches', by their records; a data record's duration
    // in the header's 8 characters, to the microsecond.
    double period = periods / static_cast<double>(records);
    // Written as a negation so that NaN falls back too; the upper bound keeps the duration to one
    // digit before the point and six after.
    if (!(period >= 0.001 && period <= 0.099)) period = 0.01;
    const double duration = std::round(period * kPerRecord * 1e6) / 1e6;
    // Taken back from the rounded duration, so that 100 samples fill a data record exactly.
    period = duration / kPerRecord;
    auto blocks = [](int64_t n) { return (n + kPerRecord - 1) / kPerRecord; };
    std::vector<double> onsets = {0};
    for (size_t k = 1; k < st.size(); ++k) {
        // The end of the stretch before counts its filling: 250 records at 0.01 s take 3 s, so a
        // stretch due at 2.8 s starts at 3.01 s.
        const double after =
            onsets[k - 1] + static_cast<double>(blocks(st[k - 1].records)) * duration;
        onsets.push_back(std::round(std::max(st[k].first - st[0].first, after + period) * 1e6) /
                         1e6);
    }
    // Where a time of the recording's own is in the file: the same place in the samples.
    auto inFile = [&](size_t k, double own) {
        // With a stretch period of 0.0101 s, a time 10.1 s past its base is sample 1000, which a
        // file period of 0.01 s puts 10 s past the onset.
        return onsets[k] + (own - st[k].base) / st[k].period * period;
    };

    std::vector<EdfAnnotation> notes;
    for (const Beat& b : beats)
        if (b.stretch >= 0 && static_cast<size_t>(b.stretch) < st.size())
            notes.push_back({inFile(static_cast<size_t>(b.stretch), b.seconds), "Beat"});
    size_t k = 0;  // the intervals come in order of time
    for (const Interval& i : intervals) {
        if (i.kept()) continue;
        while (k + 1 < st.size() && st[k + 1].base <= i.end) ++k;
        notes.push_back({inFile(k, i.end), KindName(i.kind)});
    }
    for (size_t s = 1; s < st.size(); ++s) notes.push_back({onsets[s], "Time step"});
    // Walk hands out consecutive runs of notes, which needs them in order of onset; equal onsets
    // stay as beat, artefact, step.
    std::stable_sort(
        notes.begin(), notes.end(),
        [](const EdfAnnotation& a, const EdfAnnotation& b) { return a.onset < b.onset; });

    // Each data record in turn: its stretch, its first sample there, its onset, and the
    // annotations it carries: those before its end not carried yet; the last takes the rest.
    auto walk = [&](auto&& each) {
        size_t next = 0;
        for (size_t s = 0; s < st.size(); ++s) {
            const int64_t n = blocks(st[s].records);
            for (int64_t j = 0; j < n; ++j) {
                // Multiplied out from the stretch's onset, so rounding errors don't add up over
                // the records.
                const double onset = onsets[s] + static_cast<double>(j) * duration;
                const bool last = s + 1 == st.size() && j + 1 == n;
                size_t to = next;
                while (to < notes.size() && (last || notes[to].onset < onset + duration)) ++to;
                if (!each(s, j * kPerRecord, onset, next, to)) return false;
                next = to;
            }
        }
        return true;
    };
    // The annotation signal has one size for the whole file, so the fullest data record decides
    // it.
    size_t most = 0;
    walk([&](size_t, int64_t, double onset, size_t from, size_t to) {
        size_t bytes = Tal(onset, "").size();
        for (size_t i = from; i < to; ++i) bytes += Tal(notes[i].onset, notes[i].text).size();
        most = std::max(most, bytes);
        return true;
    });

    // Widened before subtracting, as the difference of two ints can overflow.
    const int64_t spans[] = {static_cast<int64_t>(sampleMax_) - sampleMin_,
                             static_cast<int64_t>(rateMax_) - rateMin_};
    const int64_t widest = std::max(spans[0], spans[1]);
    if (widest > 16777215) {
        error = "its samples span more than even BDF's 24 bits hold";
        return false;
    }
    EdfHeader header;
    // The span decides, not the values: -20000 to 45000 spans 65000 and stays in 16 bits, shifted
    // by 12768.
    header.bdf = widest > 65535;
    header.plus = true;
    header.discontinuous = st.size() > 1;
    header.recordSeconds = duration;
    const Range pulse = Digital(sampleMin_, sampleMax_, header.bdf);
    const Range rate = Digital(rateMin_, rateMax_, header.bdf);
    for (int64_t v : {pulse.low, pulse.high, rate.low, rate.high})
        if (!FitsAField(v)) {
            error = "a value of " + std::to_string(v) + " does not fit the header's 8 characters";
            return false;
        }
    header.signals = {Signal("Pulse", "", pulse), Signal("Rate", "bpm", rate)};

    // The last stretch counts its real records, without the filling.
    const double seconds = onsets.back() + static_cast<double>(st.back().records) * period;
    std::tm start = {};
    if (!LocalTime(end - static_cast<std::time_t>(std::llround(seconds)), start)) {
        error = "its start has no local time";
        return false;
    }
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char day[32];
    snprintf(day, sizeof day, "%02d-%s-%04d", start.tm_mday, kMonths[start.tm_mon % 12],
             start.tm_year + 1900);
    EdfWriter out;
    if (!out.Create(path, header, static_cast<int>(most), start, "X X X X",
                    std::string("Startdate ") + day + " X X Trevanix", error))
        return false;

    std::string why;
    std::unique_ptr<std::istream> in = OpenRecording(recording, why);
    if (!in) {
        error = "can't read " + recording + " again: " + why;
        return false;
    }
    auto reader = std::make_unique<RecordingReader>(*in);
    std::vector<int> samples(2 * kPerRecord);
    std::vector<EdfAnnotation> carried;
    Sample s = {};
    const bool wrote = walk([&](size_t k, int64_t first, double onset, size_t from, size_t to) {
        // A stretch of 250 records leaves 50 for its third data record.
        const int64_t n = std::min<int64_t>(kPerRecord, st[k].records - first);
        for (int64_t i = 0; i < kPerRecord; ++i) {
            // Past n nothing is read and s keeps its last values, which makes the filling.
            if (i < n && reader->Next(s) != RecordingReader::RECORD) {
                error = recording + " changed while it was written";
                return false;
            }
            // The pulse fills the first half and the rate the second, in the order of
            // header.signals.
            samples[static_cast<size_t>(i)] = static_cast<int>(s.sample - pulse.shift);
            samples[static_cast<size_t>(kPerRecord + i)] = static_cast<int>(s.rate - rate.shift);
        }
        carried.assign(notes.begin() + static_cast<std::ptrdiff_t>(from),
                       notes.begin() + static_cast<std::ptrdiff_t>(to));
        return out.Write(samples, onset, carried, error);
    });
    // Close puts in the final record count, so it runs only once every data record is written.
    return wrote && out.Close(error);
}
