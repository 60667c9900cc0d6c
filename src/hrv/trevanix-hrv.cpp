// trevanix-hrv: heart-rate variability from a recording that trevanix --record made, or from
// the pulse signal of an EDF or BDF file. Reads it, times its beats, marks the artefacts,
// measures, and prints, draws or writes the session as EDF+.
#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "ahead.h"
#include "beats.h"
#include "board.h"
#include "edf.h"
#include "export.h"
#include "measures.h"
#include "output.h"
#include "picture.h"
#include "recording/exit_status.h"
#include "recording/files.h"
#include "recording/recording.h"

namespace {

const char kUsage[] =
    "usage: trevanix-hrv [options] FILE\n"
    "Heart-rate variability from a recording made with trevanix --record, or from the pulse\n"
    "signal of an EDF, EDF+ or BDF file.\n"
    "  --json          print one JSON object instead of the report\n"
    "  --plot PNG      draw the tachogram, the Poincare plot and the spectrum into PNG\n"
    "  --ibi FILE      write every beat-to-beat interval, in ms, one a line, to FILE\n"
    "  --beats FILE    write every timed beat to FILE: time_s,interval_ms,kind,error_ms\n"
    "  --from S        only the beats from S seconds of the recording's own time on:\n"
    "                  its stretches one after another, where time_s steps left out\n"
    "  --to S          only the beats up to S seconds of it\n"
    "  --no-correction keep every interval from 300 to 2000 ms, artefacts and all\n"
    "  --edf OUT       write the recording as EDF+ to OUT: the pulse, the rate, and the\n"
    "                  beats, artefacts and steps of time as annotations\n"
    "  --channel LABEL the EDF signal that holds the pulse (else the first whose label\n"
    "                  says pleth, PPG or pulse)\n"
    "  -h, --help      show this and exit\n"
    "  --version       show the version and exit\n";

struct Settings {
    bool json = false, correct = true;
    std::string plot, ibi, beats, edf, channel, file;
    double from = 0, to = 1e300;
};

int Usage(const char* why, const char* what) {
    fprintf(stderr, "trevanix-hrv: %s%s%s\n%s", why, what ? " " : "", what ? what : "", kUsage);
    return EXIT_USAGE;
}

bool Seconds(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && out >= 0 && out < 1e12;
}

// Returns -1 to go on, or the status to end with.
int Parse(int argc, char** argv, Settings& s) {
    static const option longs[] = {
        {"json", no_argument, nullptr, 'j'},
        {"plot", required_argument, nullptr, 'p'},
        {"ibi", required_argument, nullptr, 'i'},
        {"beats", required_argument, nullptr, 'b'},
        {"from", required_argument, nullptr, 'f'},
        {"to", required_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {"no-correction", no_argument, nullptr, 'n'},
        {"edf", required_argument, nullptr, 'e'},
        {"channel", required_argument, nullptr, 'c'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "h", longs, nullptr)) != -1;) {
        switch (c) {
            case 'j':
                s.json = true;
                break;
            case 'p':
                s.plot = optarg;
                break;
            case 'i':
                s.ibi = optarg;
                break;
            case 'b':
                s.beats = optarg;
                break;
            case 'f':
                if (!Seconds(optarg, s.from)) return Usage("bad --from", optarg);
                break;
            case 't':
                if (!Seconds(optarg, s.to)) return Usage("bad --to", optarg);
                break;
            case 'n':
                s.correct = false;
                break;
            case 'e':
                s.edf = optarg;
                break;
            case 'c':
                s.channel = optarg;
                break;
            case 'h':
                fputs(kUsage, stdout);
                return 0;
            case 'v':
                printf("trevanix-hrv %s\n", TREVANIX_VERSION);
                return 0;
            default:
                return Usage("unknown or incomplete option", argv[optind - 1]);
        }
    }
    if (optind + 1 != argc)
        return Usage(optind == argc ? "no recording given" : "one recording only", nullptr);
    if (s.from >= s.to) return Usage("--from must come before --to", nullptr);
    s.file = argv[optind];
    return -1;
}

// What was read, for the measures and the outputs.
struct Read {
    std::vector<Interval> intervals;
    std::vector<Beat> beats;  // kept for --beats and --edf
    Timing timing;
    TimingSummary found;
    SessionEdf session;  // what --edf needs to know of the recording
};

// The end of the timing: the beats' figures, unless there is no pulse to measure.
int Conclude(const std::string& file, BeatTimer& timer, BeatSeries& series, Read& read) {
    timer.Finish();
    const TimingSummary& found = timer.summary();
    // No pulse, or hardly any among noise: not a heart to measure. With more of it, what
    // is no pulse leaves its intervals out, and the verdict says so.
    if (found.flags >= 10 && (!found.shape || 5 * found.misfits > 4 * found.flags)) {
        fprintf(stderr,
                "trevanix-hrv: %s: no pulse found: %zu of the %zu flagged beats look like a "
                "pulse\n",
                file.c_str(), found.shape ? found.flags - found.misfits : 0, found.flags);
        return EXIT_DATAERR;
    }
    read.timing = series.Done(found);
    read.intervals = std::move(series.intervals);
    read.beats = std::move(series.beats);
    read.found = found;
    return 0;
}

// The intervals between the recording's beats from `from` to `to` seconds, and what the timing
// found; or the status to end with after its message. Only the intervals are kept, and the
// beats when --beats or --edf asks for them.
int ReadRecording(const Settings& settings, std::istream& in, Read& read) {
    const std::string& file = settings.file;
    const bool exporting = !settings.edf.empty();
    auto reader = std::make_unique<RecordingReader>(in);
    BeatSeries series(settings.from, settings.to, !settings.beats.empty() || exporting);
    BeatTimer timer([&series](const Beat& b) { series.Add(b); }, exporting);
    RecordingReader::Result r;
    {
        ReadAhead ahead(*reader);
        for (;;) {
            const std::vector<Sample>& batch = ahead.Next();
            if (batch.empty()) break;
            for (const Sample& s : batch) {
                timer.Add(s);
                if (exporting) read.session.Look(s);
            }
        }
        r = ahead.result();
    }
    if (r == RecordingReader::BAD) {
        fprintf(stderr, "trevanix-hrv: %s\n", reader->Problem(file).c_str());
        return EXIT_DATAERR;
    }
    if (r == RecordingReader::UNREADABLE) {
        fprintf(stderr, "trevanix-hrv: can't read %s\n", file.c_str());
        return EXIT_NOINPUT;
    }
    if (reader->CutShort())
        fprintf(stderr, "trevanix-hrv: %s:%ld: cut short; the records before it are measured\n",
                file.c_str(), reader->Line());
    return Conclude(file, timer, series, read);
}

// The same from an EDF's pulse signal, played to the board's own detector. Its beats' times
// are seconds from the file's first data record.
int ReadEdf(const Settings& settings, std::istream& in, Read& read) {
    const char* file = settings.file.c_str();
    EdfReader edf(in);
    auto refuse = [file](const std::string& why) {
        fprintf(stderr, "trevanix-hrv: %s: %s\n", file, why.c_str());
        return EXIT_DATAERR;
    };
    if (!edf.Open()) return refuse(edf.problem());
    const EdfHeader& h = edf.header();
    const int pulse = FindPulseSignal(h, settings.channel);
    if (pulse < 0) {
        std::string labels;
        for (const EdfSignal& g : h.signals)
            if (!g.annotations) labels += (labels.empty() ? "" : ", ") + g.label;
        return refuse((settings.channel.empty()
                           ? std::string("no pulse signal (a label with pleth, PPG or pulse)")
                           : "no signal labelled " + settings.channel) +
                      "; its signals: " + labels + "; --channel names one");
    }
    BeatSeries series(settings.from, settings.to, !settings.beats.empty());
    // A beat comes as its stretch ends, which is the last one kept.
    BeatTimer timer(
        [&series, &timer](const Beat& b) {
            const Stretch& at = timer.summary().stretches.back();
            series.Add({at.first + b.seconds - at.base, b.stretch, b.error_ms});
        },
        true);
    std::string why;
    if (!PlayEdf(edf, pulse, timer, why)) return refuse(why);
    return Conclude(settings.file, timer, series, read);
}

// An EDF or BDF file, by its name or its first bytes.
bool IsEdf(const std::string& name, std::istream& in) {
    char version[8] = {};
    in.read(version, sizeof version);
    const std::string first(version, static_cast<size_t>(in.gcount()));
    in.clear();
    in.seekg(0);
    std::string end = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    for (char& c : end) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return end == ".edf" || end == ".bdf" || IsEdfVersion(first);
}

int ReadIntervals(const Settings& settings, Read& read) {
    std::string why;
    std::unique_ptr<std::istream> in = OpenRecording(settings.file, why);
    if (!in) {
        fprintf(stderr, "trevanix-hrv: can't read %s: %s\n", settings.file.c_str(), why.c_str());
        return EXIT_NOINPUT;
    }
    if (!IsEdf(settings.file, *in)) {
        if (!settings.channel.empty()) return Usage("--channel is for EDF files", nullptr);
        return ReadRecording(settings, *in, read);
    }
    if (!settings.edf.empty())
        return Usage("--edf writes a recording as EDF+; this is an EDF already:",
                     settings.file.c_str());
    return ReadEdf(settings, *in, read);
}

// The font shipped beside the program, or in the installed data folder.
std::string FontFile() {
    const std::string here = ProgramFolder();
    for (const char* place : {"/setam.ttf", "/../share/trevanix/setam.ttf"}) {
        const std::string path = here + place;
        if (FILE* f = OpenFile(path, "rb")) {
            fclose(f);
            return path;
        }
    }
    return "";
}

}  // namespace

int main(int argc, char* argv[]) {
    // The names on the command line in UTF-8, whatever the system gave.
    Utf8Argv args(argc, argv);
    Settings s;
    if (int status = Parse(args.count(), args.values(), s); status >= 0) return status;

    Read read;
    if (int status = ReadIntervals(s, read)) return status;
    std::vector<Interval>& intervals = read.intervals;
    MarkArtefacts(intervals, s.correct);
    const Measures m = Measure(intervals, read.timing);
    if (m.intervals < 3) {
        fprintf(stderr, "trevanix-hrv: %s: too few beats (%zu) to measure\n", s.file.c_str(),
                read.timing.beats);
        return EXIT_DATAERR;
    }

    std::string error;
    if (!s.ibi.empty() && !WriteIbi(s.ibi, intervals, error)) {
        fprintf(stderr, "trevanix-hrv: can't write %s: %s\n", s.ibi.c_str(), error.c_str());
        return EXIT_CANTCREAT;
    }
    if (!s.beats.empty() && !WriteBeats(s.beats, read.beats, intervals, error)) {
        fprintf(stderr, "trevanix-hrv: can't write %s: %s\n", s.beats.c_str(), error.c_str());
        return EXIT_CANTCREAT;
    }
    if (!s.edf.empty()) {
        std::time_t end = std::time(nullptr);
        ModifiedTime(s.file, end);
        if (!read.session.Write(s.edf, s.file, read.found, read.beats, intervals, end, error)) {
            RemoveFile(s.edf);
            fprintf(stderr, "trevanix-hrv: can't write %s: %s\n", s.edf.c_str(), error.c_str());
            return EXIT_CANTCREAT;
        }
    }
    if (!s.plot.empty()) {
        const size_t slash = s.file.find_last_of("/\\");
        const std::string title = slash == std::string::npos ? s.file : s.file.substr(slash + 1);
        const std::string font = FontFile();
        if (font.empty()) {
            fprintf(stderr, "trevanix-hrv: no setam.ttf beside the program to draw with\n");
            return 1;
        }
        if (!DrawPicture(s.plot, font, title, intervals, m, error)) {
            fprintf(stderr, "trevanix-hrv: can't draw %s: %s\n", s.plot.c_str(), error.c_str());
            return EXIT_CANTCREAT;
        }
    }
    if (s.json)
        PrintJson(stdout, m);
    else
        PrintReport(stdout, s.file, m);
    return 0;
}
