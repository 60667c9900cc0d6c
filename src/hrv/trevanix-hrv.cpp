// trevanix-hrv: heart-rate variability from a recording that trevanix --record made. Reads
// the recording, times its beats, marks the artefacts, measures, and prints or draws.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "beats.h"
#include "measures.h"
#include "output.h"
#include "picture.h"
#include "recording/exit_status.h"
#include "recording/files.h"
#include "recording/recording.h"

namespace {

const char kUsage[] =
    "usage: trevanix-hrv [options] FILE\n"
    "Heart-rate variability from a recording made with trevanix --record.\n"
    "  --json          print one JSON object instead of the report\n"
    "  --plot PNG      draw the tachogram, the Poincare plot and the spectrum into PNG\n"
    "  --ibi FILE      write every beat-to-beat interval, in ms, one a line, to FILE\n"
    "  --beats FILE    write every timed beat to FILE: time_s,interval_ms,kind,error_ms\n"
    "  --from S        only the beats from S seconds of the recording's own time on:\n"
    "                  its stretches one after another, where time_s steps left out\n"
    "  --to S          only the beats up to S seconds of it\n"
    "  --no-correction keep every interval from 300 to 2000 ms, artefacts and all\n"
    "  -h, --help      show this and exit\n"
    "  --version       show the version and exit\n";

struct Settings {
    bool json = false, correct = true;
    std::string plot, ibi, beats, file;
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

// The intervals between the recording's beats from `from` to `to` seconds, and what the timing
// found; or the status to end with after its message. Only the intervals are kept, and the
// beats when --beats asks for them.
int ReadIntervals(const Settings& settings, std::vector<Interval>& intervals,
                  std::vector<Beat>& beats, Timing& timing) {
    const std::string& file = settings.file;
    std::string why;
    std::unique_ptr<std::istream> in = OpenRecording(file, why);
    if (!in) {
        fprintf(stderr, "trevanix-hrv: can't read %s: %s\n", file.c_str(), why.c_str());
        return EXIT_NOINPUT;
    }
    auto reader = std::make_unique<RecordingReader>(*in);
    BeatSeries series(settings.from, settings.to, !settings.beats.empty());
    BeatTimer timer([&series](const Beat& b) { series.Add(b); });
    Sample s;
    RecordingReader::Result r;
    while ((r = reader->Next(s)) == RecordingReader::RECORD) timer.Add(s);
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
    timing = series.Done(found);
    intervals = std::move(series.intervals);
    beats = std::move(series.beats);
    return 0;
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

    std::vector<Interval> intervals;
    std::vector<Beat> beats;
    Timing timing;
    if (int status = ReadIntervals(s, intervals, beats, timing)) return status;
    MarkArtefacts(intervals, s.correct);
    const Measures m = Measure(intervals, timing);
    if (m.intervals < 3) {
        fprintf(stderr, "trevanix-hrv: %s: too few beats (%zu) to measure\n", s.file.c_str(),
                timing.beats);
        return EXIT_DATAERR;
    }

    std::string error;
    if (!s.ibi.empty() && !WriteIbi(s.ibi, intervals, error)) {
        fprintf(stderr, "trevanix-hrv: can't write %s: %s\n", s.ibi.c_str(), error.c_str());
        return EXIT_CANTCREAT;
    }
    if (!s.beats.empty() && !WriteBeats(s.beats, beats, intervals, error)) {
        fprintf(stderr, "trevanix-hrv: can't write %s: %s\n", s.beats.c_str(), error.c_str());
        return EXIT_CANTCREAT;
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
