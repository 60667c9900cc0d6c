/*
 * Turns a finished set of measures and the interval list into text: an aligned report, a JSON
 * object, and two plain files. The report and the JSON walk the same table built by Rows, so the
 * order, the names and the condition under which a figure counts as measured are decided in one
 * place. Warnings arrive as short codes; WarningTexts turns them into sentences for people, while
 * the JSON passes the codes through. Both file writers hand a body to WriteText, which does the
 * opening, closing and error checks.
 */
#include "output.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "recording/files.h"

namespace {

// One figure for both outputs. When measured is false, the value is ignored: the report shows "-"
// and the JSON null.
struct Row {
    const char* label;
    const char* key;
    double value;
    bool measured;
    const char* unit;
    int decimals;
};

// The order here is the order of the report's lines and of the JSON's keys. Each condition guards
// a figure that would otherwise appear as a plain 0: SDNN needs two intervals, and LF/HF a
// spectrum with some HF power to divide by.
std::vector<Row> Rows(const Measures& m) {
    const bool any = m.intervals > 0;
    return {
        {"Beats found", "beats", static_cast<double>(m.beats), true, "", 0},
        {"Intervals kept", "intervals", static_cast<double>(m.intervals), true, "", 0},
        {"Artefacts left out", "artefacts", static_cast<double>(m.artefacts), true, "", 0},
        {"Intervals lost", "lost", static_cast<double>(m.lost), true, "", 0},
        {"Duration", "duration_s", m.duration_s, true, "s", 1},
        {"Time kept", "kept_s", m.kept_s, true, "s", 1},
        {"Share kept", "kept_pct", m.kept_pct, m.intervals + m.artefacts > 0, "%", 1},
        {"Beat timing error", "timing_ms", m.timing_ms, m.beats > 0, "ms", 2},
        {"Mean RR interval", "mean_rr_ms", m.mean_rr_ms, any, "ms", 1},
        {"Mean heart rate", "mean_hr_bpm", m.mean_hr_bpm, any, "bpm", 1},
        {"SDNN", "sdnn_ms", m.sdnn_ms, m.intervals >= 2, "ms", 1},
        {"RMSSD", "rmssd_ms", m.rmssd_ms, m.successive, "ms", 1},
        {"pNN50", "pnn50_pct", m.pnn50_pct, m.successive, "%", 1},
        {"Poincare SD1", "sd1_ms", m.sd1_ms, m.successive, "ms", 1},
        {"Poincare SD2", "sd2_ms", m.sd2_ms, m.successive, "ms", 1},
        {"LF, 0.04-0.15 Hz", "lf_ms2", m.lf_ms2, m.frequency, "ms^2", 1},
        {"HF, 0.15-0.40 Hz", "hf_ms2", m.hf_ms2, m.frequency, "ms^2", 1},
        {"LF/HF", "lf_hf", m.lf_hf, m.frequency && m.hf_ms2 > 0, "", 3},
    };
}

}  // namespace

void PrintReport(FILE* out, const std::string& name, const Measures& m) {
    fprintf(out, "Heart-rate variability of %s\n\n", name.c_str());
    for (const Row& r : Rows(m)) {
        if (r.measured)
            fprintf(out, "  %-20s %10.*f %s\n", r.label, r.decimals, r.value, r.unit);
        else
            fprintf(out, "  %-20s %10s\n", r.label, "-");
    }
    if (!m.frequency)
        fprintf(out,
                "\nLF and HF are not measured: they need %.0f s of kept intervals, and "
                "there are %.1f s.\n",
                kSpectrumSeconds, m.kept_s);
    if (!m.successive)
        fprintf(out,
                "\nRMSSD, pNN50, SD1 and SD2 are not measured: no two kept intervals "
                "follow each other.\n");
    for (const std::string& w : WarningTexts(m)) fprintf(out, "\nWarning: %s\n", w.c_str());
}

std::vector<std::string> WarningTexts(const Measures& m) {
    std::vector<std::string> out;
    char text[400];
    // A string_view makes == compare the characters; on the const char* itself it would compare
    // addresses.
    for (const std::string_view w : m.warnings) {
        // The share left out is by length, as kept_pct is: 92.4 kept prints "7.6 %", against a
        // limit of 0.05 * 100 = 5 %.
        if (w == "many-artefacts")
            snprintf(text, sizeof text,
                     "many artefacts: %.1f %% of the intervals were left out, more than %.0f %%. "
                     "The figures may not be the heart's.",
                     100 - m.kept_pct, kManyArtefacts * 100);
        else if (w == "irregular-rhythm")
            snprintf(text, sizeof text,
                     "the rhythm is irregular beyond what artefacts explain, as in atrial "
                     "fibrillation. This is a hint, not a diagnosis.");
        else if (w == "weak-signal")
            snprintf(text, sizeof text,
                     "the pulse is weak: a beat is timed to about %.1f ms, which may raise "
                     "RMSSD by more than 5 %%.",
                     m.timing_ms);
        else if (w == "time-jump")
            snprintf(text, sizeof text,
                     "time_s went back or jumped ahead; the stretches between are measured one "
                     "after another, and %zu intervals across the steps are lost.",
                     m.lost);
        else if (w == "short")
            snprintf(text, sizeof text,
                     "short: %.0f s of intervals kept, less than 2 minutes, so LF is not "
                     "reliable.",
                     m.kept_s);
        else
            snprintf(text, sizeof text, "%.*s", static_cast<int>(w.size()), w.data());
        out.push_back(text);
    }
    return out;
}

// Keys and codes are written without escaping, so they must stay free of quotes and backslashes. A
// row's decimals only tell counts from other figures here: 812.3456 is 812.3 in the report but
// keeps its digits in the JSON.
void PrintJson(FILE* out, const Measures& m) {
    fputc('{', out);
    const char* comma = "";
    for (const Row& r : Rows(m)) {
        fprintf(out, "%s\"%s\": ", comma, r.key);
        if (!r.measured)
            fputs("null", out);
        else if (r.decimals == 0)
            fprintf(out, "%.0f", r.value);
        else
            fprintf(out, "%.10g", r.value);
        comma = ", ";
    }
    fputs(", \"warnings\": [", out);
    comma = "";
    for (const char* w : m.warnings) {
        fprintf(out, "%s\"%s\"", comma, w);
        comma = ", ";
    }
    fputs("]}\n", out);
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kKept:
            return "normal";
        case Kind::kImplausible:
            return "implausible";
        case Kind::kEctopic:
            return "ectopic";
        case Kind::kLong:
            return "long";
        case Kind::kShort:
            return "short";
        case Kind::kMissed:
            return "missed";
        case Kind::kExtra:
            return "extra";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind has no name.
    return "normal";
}

namespace {

// Writes a text file by body; false when it can't be written, with the reason in error.
bool WriteText(const std::string& path, std::string& error,
               const std::function<void(FILE*)>& body) {
    FILE* f = OpenFile(path, "w");
    if (f == nullptr) {
        error = strerror(errno);
        return false;
    }
    body(f);
    // Asked before fclose, after which the stream may no longer be used.
    const bool written = !ferror(f);
    // fclose flushes what is still buffered, so a full disk may show up only here. It stands first
    // in the condition so that the file is closed even after a failed write.
    if (fclose(f) != 0 || !written) {
        error = strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace

bool WriteBeats(const std::string& path, const std::vector<Beat>& beats,
                const std::vector<Interval>& intervals, std::string& error) {
    return WriteText(path, error, [&](FILE* f) {
        fputs("time_s,interval_ms,kind,error_ms\n", f);
        // Each interval ends at a beat, in order; a beat that ends none begins a stretch.
        size_t i = 0;
        // Walks both lists once, i only moving forward. The match is exact equality, so end must
        // be the very double of its beat's time. With beats at 1.0, 1.8 and 2.6 and intervals
        // ending at 1.8 and 2.6, the first beat finds none and is "first", and the others take
        // intervals 0 and 1.
        for (const Beat& b : beats) {
            while (i < intervals.size() && intervals[i].end < b.seconds) ++i;
            if (i < intervals.size() && intervals[i].end == b.seconds)
                fprintf(f, "%.4f,%.1f,%s,%.2f\n", b.seconds, Length(intervals, i),
                        KindName(intervals[i].kind), b.error_ms);
            else
                fprintf(f, "%.4f,,first,%.2f\n", b.seconds, b.error_ms);
        }
    });
}

// Writes the lengths as timed, not by Length, so an extra beat's two parts stay two lines.
bool WriteIbi(const std::string& path, const std::vector<Interval>& intervals, std::string& error) {
    return WriteText(path, error, [&](FILE* f) {
        for (const Interval& i : intervals) fprintf(f, "%.1f\n", i.ms);
    });
}
