#include "recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files.h"

namespace {

const int64_t kFlushNs = 1000000000;  // a crash loses at most this much of a session

struct Recorder {
    int fd = -1;
    std::string path;
    int64_t startNs = 0;
    int64_t flushedNs = 0;
    off_t written = 0;          // bytes in the file, always whole lines
    unsigned long records = 0;  // records in the file
    size_t used = 0;
    char buffer[16384];
} rec;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Stop() {
    if (rec.fd >= 0) close(rec.fd);
    rec.fd = -1;
    rec.used = 0;
}

unsigned long LinesIn(const char* text, size_t n) {
    return static_cast<unsigned long>(std::count(text, text + n, '\n'));
}

// A write that failed part-way leaves the file cut back to its last whole line, which a
// replay can read: the buffer holds whole lines, so that is where the written part's last
// line feed is.
void KeepWholeLines(size_t done) {
    const char* last = nullptr;
    for (size_t i = done; i > 0 && last == nullptr; --i)
        if (rec.buffer[i - 1] == '\n') last = rec.buffer + i - 1;
    const size_t whole = last != nullptr ? static_cast<size_t>(last - rec.buffer) + 1 : 0;
    rec.records += LinesIn(rec.buffer, whole);
    rec.written += static_cast<off_t>(whole);
    // Should the cut fail as well, the replay still plays what comes before the cut line.
    if (whole < done && ftruncate(rec.fd, rec.written) != 0) errno = 0;
}

// Writes the buffer out; on failure cuts the file back to whole lines, says so once with the
// records kept, and stops recording.
void Flush() {
    if (rec.fd < 0) return;
    rec.flushedNs = NowNs();
    size_t done = 0;
    while (done < rec.used) {
        const ssize_t w = write(rec.fd, rec.buffer + done, rec.used - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const char* why = w < 0 ? strerror(errno) : "nothing written";
            KeepWholeLines(done);
            // The header is a line of the file but no record.
            fprintf(stderr, "trevanix: recording to %s stopped: %s; %lu records kept\n",
                    rec.path.c_str(), why, rec.records > 0 ? rec.records - 1 : 0);
            Stop();
            return;
        }
        done += static_cast<size_t>(w);
    }
    rec.records += LinesIn(rec.buffer, rec.used);
    rec.written += static_cast<off_t>(rec.used);
    rec.used = 0;
}

void Append(const char* text, size_t n) {
    if (rec.used + n > sizeof rec.buffer) Flush();
    if (rec.fd < 0) return;
    memcpy(rec.buffer + rec.used, text, n);
    rec.used += n;
}

unsigned long RecordsHeld() {
    return rec.records + LinesIn(rec.buffer, rec.used);
}

}  // namespace

bool RecordOpen(const std::string& path, std::string& error) {
    RecordClose();
    const int fd = CreateNewFile(path);
    if (fd < 0) {
        error = strerror(errno);
        return false;
    }
    rec.fd = fd;
    rec.path = path;
    rec.written = 0;
    rec.records = 0;
    rec.startNs = rec.flushedNs = NowNs();
    static const char kHeader[] = "time_s,sample,rate,beat\n";
    Append(kHeader, sizeof kHeader - 1);
    Flush();
    if (rec.fd < 0) {
        RemoveFile(path);
        error = "the header could not be written";
        return false;
    }
    // A process that ends through exit() (Xlib does so when the X server goes away) still
    // writes what is buffered.
    static bool closeAtExit = false;
    if (!closeAtExit) closeAtExit = atexit(RecordClose) == 0;
    return true;
}

void RecordSample(int sample, int rate, int beat) {
    if (rec.fd < 0) return;
    const int64_t now = NowNs();
    const int64_t ms = (now - rec.startNs) / 1000000;
    char line[80];
    const int n =
        snprintf(line, sizeof line, "%lld.%03lld,%d,%d,%d\n", static_cast<long long>(ms / 1000),
                 static_cast<long long>(ms % 1000), sample, rate, beat);
    Append(line, static_cast<size_t>(n));
    if (now - rec.flushedNs >= kFlushNs) Flush();
}

void RecordTick() {
    if (rec.fd >= 0 && rec.used > 0 && NowNs() - rec.flushedNs >= kFlushNs) Flush();
}

void RecordClose() {
    Flush();
    Stop();
}

void RecordDiscard() {
    if (rec.fd < 0) return;
    // The header is the first line.
    if (RecordsHeld() > 1) {
        RecordClose();
        return;
    }
    Stop();
    RemoveFile(rec.path);
}

bool Recording() {
    return rec.fd >= 0;
}
