/*
 * Turns a recorded session into a timed stream of bytes in the sensor's line format. PlaybackLoad
 * opens the file and PlaybackParse checks it line by line, filling the shared play only once the
 * whole input has passed. PlaybackStart must come after loading, because a load resets play, clock
 * and speed included. From then on PlaybackRead formats one record at a time as it falls due and
 * gives it out byte by byte, while PlaybackRecord reaches a record by index without moving the
 * read position.
 */
#include "playback.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <istream>
#include <vector>

#include "options.h"

namespace {

struct Record {
    int64_t us;  // recorded time
    int sample, rate, beat;
};

struct Playback {
    bool loaded = false;
    std::vector<Record> records;
    size_t next = 0;  // the record whose bytes come next
    char line[48];    // its text, and how much of it was handed over
    size_t length = 0, sent = 0;
    int64_t startUs = 0;
    double speed = 1;
} play;

int64_t NowUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

// Seconds with up to six decimals, as microseconds; false for anything else.
bool ParseTime(const char*& s, int64_t& us) {
    int64_t whole = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
        // Twelve digits at most before the point keep whole * 1000000 below 10^18, well inside
        // int64_t.
        if (digits == 12) return false;
        whole = whole * 10 + (*s - '0');
    }
    if (digits == 0) return false;
    int64_t fraction = 0;
    int decimals = 0;
    if (*s == '.') {
        for (++s; *s >= '0' && *s <= '9'; ++s, ++decimals) {
            if (decimals == 6) return false;
            fraction = fraction * 10 + (*s - '0');
        }
        if (decimals == 0) return false;
    }
    // Pads the fraction to microseconds: "1.5" leaves 5 with one decimal, five multiplications
    // make it 500000, and us becomes 1500000.
    for (int d = decimals; d < 6; ++d) fraction *= 10;
    us = whole * 1000000 + fraction;
    return true;
}

// An int in decimal with an optional minus sign; false for anything else or out of range.
bool ParseInt(const char*& s, int& v) {
    const bool negative = *s == '-';
    if (negative) ++s;
    int64_t n = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
        n = n * 10 + (*s - '0');
        // Stopping here keeps n from overflowing on a long run of digits. One past INT_MAX is let
        // through because -2147483648 needs it; the check after the sign is applied refuses
        // 2147483648.
        if (n > int64_t{INT_MAX} + 1) return false;
    }
    if (digits == 0) return false;
    if (negative) n = -n;
    if (n > INT_MAX || n < INT_MIN) return false;
    v = static_cast<int>(n);
    return true;
}

// The record as the sensor's own line, "sample,rate,beat\n", into text; returns its length.
size_t LineOf(const Record& r, char (&text)[48]) {
    // The longest line, three times -2147483648, takes 36 characters and the terminator, so it
    // fits in 48 and snprintf's result is the true length.
    return static_cast<size_t>(snprintf(text, sizeof text, "%d,%d,%d\n", r.sample, r.rate, r.beat));
}

// The && chain runs left to right, each parser moving s past its field. The last test refuses
// trailing text, and also an embedded zero byte, where s stops short of the string's size.
bool ParseRecord(const std::string& text, Record& r) {
    const char* s = text.c_str();
    return ParseTime(s, r.us) && *s++ == ',' && ParseInt(s, r.sample) && *s++ == ',' &&
           ParseInt(s, r.rate) && *s++ == ',' && ParseInt(s, r.beat) &&
           s == text.c_str() + text.size();
}

}  // namespace

int PlaybackLoad(const std::string& path) {
    struct stat st;
    errno = 0;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) errno = EISDIR;
    std::ifstream in;
    if (errno != EISDIR) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        fprintf(stderr, "trevanix: can't read %s: %s\n", path.c_str(), strerror(errno));
        return EXIT_NOINPUT;
    }
    std::string error;
    const int status = PlaybackParse(in, path, error);
    if (status != 0) fprintf(stderr, "trevanix: %s\n", error.c_str());
    return status;
}

int PlaybackParse(std::istream& in, const std::string& name, std::string& error) {
    std::vector<Record> records;
    std::string text;
    long number = 0;
    bool header = false;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        Record r;
        const bool ok = header ? ParseRecord(text, r) : text == "time_s,sample,rate,beat";
        if (!ok) {
            error =
                name + ":" + std::to_string(number) + ": not a record of time_s,sample,rate,beat";
            return EXIT_DATAERR;
        }
        if (header) records.push_back(r);
        header = true;
    }
    // getline ends the loop at the end of the input and on a read error alike; bad() tells the
    // error apart.
    if (in.bad()) {
        error = "can't read " + name;
        return EXIT_NOINPUT;
    }
    if (!header) {
        error = name + ":1: no header time_s,sample,rate,beat";
        return EXIT_DATAERR;
    }
    // A failed parse never gets here, so it leaves an earlier recording in place. A header without
    // records still counts as loaded.
    play = Playback();
    play.records.swap(records);
    play.loaded = true;
    return 0;
}

void PlaybackStart(double speed) {
    play.speed = speed;
    play.startUs = NowUs();
    play.next = 0;
    play.length = play.sent = 0;
}

bool Playing() {
    return play.loaded;
}

size_t PlaybackRecords() {
    return play.records.size();
}

bool PlaybackRecord(size_t i, double& seconds, std::string& line) {
    if (i >= play.records.size()) return false;
    const Record& r = play.records[i];
    seconds = static_cast<double>(r.us - play.records[0].us) / 1e6;
    char text[48];
    const size_t n = LineOf(r, text);
    line.assign(text, n);
    return true;
}

int PlaybackRead(char* byte) {
    // The clock is consulted only between lines; once a line has begun, its remaining bytes go out
    // on request.
    if (play.sent == play.length) {
        if (play.next >= play.records.size()) return -2;
        const Record& r = play.records[play.next];
        const double due = static_cast<double>(r.us - play.records[0].us);
        // Elapsed time is multiplied by speed: at speed 2, a record 3 s after the first is due 1.5
        // s after the start.
        if (due > static_cast<double>(NowUs() - play.startUs) * play.speed) return -2;
        play.length = LineOf(r, play.line);
        play.sent = 0;
        ++play.next;
    }
    *byte = play.line[play.sent++];
    return 1;
}
