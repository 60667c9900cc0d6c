#include "playback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "exit_status.h"
#include "recording.h"

// Where the system lacks them (Windows): opening never waits there, and there is no
// controlling terminal to take.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif

namespace {

struct Playback {
    bool loaded = false;
    std::unique_ptr<std::istream> in;
    std::unique_ptr<RecordingReader> reader;
    size_t records = 0;  // as the check counted them
    int64_t firstUs = 0;
    size_t next = 0;  // how many records were taken from the reader
    Sample due = {};  // the record whose bytes come next, once taken
    bool taken = false;
    char line[48];  // its text, and how much of it was handed over
    size_t length = 0, sent = 0;
    int64_t startUs = 0;
    double speed = 1;
} play;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The record as the sensor's own line, "sample,rate,beat\n", into text; returns its length.
size_t LineOf(const Sample& r, char (&text)[48]) {
    return static_cast<size_t>(snprintf(text, sizeof text, "%d,%d,%d\n", r.sample, r.rate, r.beat));
}

// Takes the next record from the file, no further than the check counted.
bool Take() {
    if (play.taken) return true;
    if (play.next >= play.records || !play.reader ||
        play.reader->Next(play.due) != RecordingReader::RECORD)
        return false;
    ++play.next;
    play.taken = true;
    return true;
}

// Why the file at path can't be replayed at all, or null. A replay reads its file twice, so
// a pipe can't be one; a terminal (a serial port given by mistake) would wait for input for
// ever. Other devices are read like files: /dev/zero is refused at its first line.
const char* Unplayable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return nullptr;
    if (S_ISFIFO(st.st_mode)) return "a pipe is read only once; save the recording to a file";
    if (!S_ISCHR(st.st_mode)) return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    const bool terminal = fd >= 0 && isatty(fd);
    if (fd >= 0) close(fd);
    return terminal ? "a terminal or serial port, not a recording; for a sensor use --port"
                    : nullptr;
}

}  // namespace

int PlaybackOpen(const std::string& path, std::string& said) {
    if (const char* why = Unplayable(path)) {
        said = "can't replay " + path + ": " + why;
        return EXIT_NOINPUT;
    }
    std::string why;
    std::unique_ptr<std::istream> in = OpenRecording(path, why);
    if (!in) {
        said = "can't read " + path + ": " + why;
        return EXIT_NOINPUT;
    }
    return PlaybackParse(std::move(in), path, said);
}

int PlaybackParse(std::unique_ptr<std::istream> in, const std::string& name, std::string& said) {
    said.clear();
    play = Playback();
    size_t records = 0;
    int64_t firstUs = 0;
    RecordingReader check(*in);
    Sample s;
    RecordingReader::Result r;
    while ((r = check.Next(s)) == RecordingReader::RECORD) {
        if (records++ == 0) firstUs = s.us;
    }
    if (r == RecordingReader::BAD) {
        said = check.Problem(name);
        return EXIT_DATAERR;
    }
    in->clear();
    if (r == RecordingReader::UNREADABLE || !in->seekg(0) || !in->good()) {
        said = "can't read " + name;
        return EXIT_NOINPUT;
    }
    if (check.CutShort())
        said = name + ":" + std::to_string(check.Line()) +
               ": cut short; the records before it are played";
    play.in = std::move(in);
    play.reader = std::make_unique<RecordingReader>(*play.in);
    play.records = records;
    play.firstUs = firstUs;
    play.loaded = true;
    return 0;
}

void PlaybackStart(double speed) {
    if (play.in) {
        play.in->clear();
        play.in->seekg(0);
        play.reader = std::make_unique<RecordingReader>(*play.in);
    }
    play.next = 0;
    play.taken = false;
    play.speed = speed;
    play.startUs = NowUs();
    play.length = play.sent = 0;
}

bool Playing() {
    return play.loaded;
}

size_t PlaybackRecords() {
    return play.records;
}

bool PlaybackNext(double& seconds, std::string& line) {
    if (!Take()) return false;
    play.taken = false;
    seconds = static_cast<double>(play.due.us - play.firstUs) / 1e6;
    char text[48];
    line.assign(text, LineOf(play.due, text));
    return true;
}

int PlaybackRead(char* byte) {
    if (play.sent == play.length) {
        if (!Take()) return -2;
        const double due = static_cast<double>(play.due.us - play.firstUs);
        if (due > static_cast<double>(NowUs() - play.startUs) * play.speed) return -2;
        play.taken = false;
        play.length = LineOf(play.due, play.line);
        play.sent = 0;
    }
    *byte = play.line[play.sent++];
    return 1;
}
