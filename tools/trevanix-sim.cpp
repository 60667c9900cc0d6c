// trevanix-sim: a simulated pulse-sensor board on a pseudo-terminal or a serial device.
//
// It prints the device to open as its first line, waits for a reader, then sends the tag
// line "TRVXV3" once a second and the records "sample,rate,beat" at the chosen rate, paced
// as the chosen baud rate allows. While no reader has the port open its records are lost,
// as on a real line; once the reader has been gone for a few seconds, it ends.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "line.h"
#include "port/port.h"
#include "port/port_posix.h"
#include "pulse.h"
#include "recording/playback.h"

namespace {

volatile sig_atomic_t stopping = 0;

void OnSignal(int) {
    stopping = 1;
}

const char kUsage[] =
    "usage: trevanix-sim [options]\n"
    "  --device PATH   write to this serial device instead of a new pseudo-terminal\n"
    "  --rate N|max    records per second (100); max sends as fast as the line allows\n"
    "  --bpm N         mean heart rate (72)\n"
    "  --noise N       sample noise in converter counts (3)\n"
    "  --seed N        repeatable output\n"
    "  --count N       stop after N records\n"
    "  --baud B        pace the bytes like a line at B baud (115200)\n"
    "  --garbage       mix random bytes, zero bytes, long lines and huge numbers in\n"
    "  --no-tag        never send the tag line\n"
    "  --log FILE      also write every byte sent to FILE\n"
    "  --replay FILE   send the records of a trevanix --record file, at their recorded times\n"
    "A known beat series, for testing heart-rate variability:\n"
    "  --breath HZ,MS  breathing: a sinusoid of HZ and MS ms depth in the intervals\n"
    "  --slow HZ,MS    a slow wave in the intervals\n"
    "  --jitter MS     random jitter of the intervals (standard deviation)\n"
    "  --ppm N         the board's clock runs N parts per million slow (negative: fast)\n"
    "  --intervals FILE  write every true beat-to-beat interval to FILE, in ms\n"
    "  --miss S        the board misses the first beat from S seconds on (repeatable)\n"
    "  --knock S       a knock on the sensor at S seconds, taken for a beat (repeatable)\n"
    "  --gap S,SECONDS the records of SECONDS from S on are lost\n";

const double kGoneSeconds = 3;    // a reader away this long has gone for good
const double kLingerSeconds = 2;  // after --count, time for the reader to take the rest

struct Options {
    PulseOptions pulse;
    const char* device = nullptr;
    bool maxRate = false;
    long long count = -1;
    int baud = 115200;
    bool tag = true;
    const char* log = nullptr;
    const char* replay = nullptr;
    const char* intervals = nullptr;
    double gapAt = -1, gapSeconds = 0;
};

// "A,B" as two numbers within their ranges.
bool Pair(const char* text, double low1, double high1, double low2, double high2, double& a,
          double& b) {
    const char* comma = strchr(text, ',');
    if (comma == nullptr) return false;
    const std::string first(text, static_cast<size_t>(comma - text));
    return Number(first.c_str(), low1, high1, a) && Number(comma + 1, low2, high2, b);
}

void SleepUntil(double when) {
    timespec t;
    t.tv_sec = static_cast<time_t>(when);
    t.tv_nsec = static_cast<long>((when - t.tv_sec) * 1e9);
    while (!stopping && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

int Fail(const char* what, const char* arg) {
    fprintf(stderr, "trevanix-sim: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "", kUsage);
    return 2;
}

// Parses the command line into o. Returns 0, or the exit status for a bad option.
int Parse(int argc, char** argv, Options& o) {
    static const option longs[] = {
        {"device", required_argument, nullptr, 'd'},
        {"rate", required_argument, nullptr, 'r'},
        {"bpm", required_argument, nullptr, 'b'},
        {"noise", required_argument, nullptr, 'n'},
        {"seed", required_argument, nullptr, 's'},
        {"count", required_argument, nullptr, 'c'},
        {"baud", required_argument, nullptr, 'B'},
        {"garbage", no_argument, nullptr, 'g'},
        {"no-tag", no_argument, nullptr, 'T'},
        {"log", required_argument, nullptr, 'l'},
        {"replay", required_argument, nullptr, 'R'},
        {"breath", required_argument, nullptr, 'A'},
        {"slow", required_argument, nullptr, 'W'},
        {"jitter", required_argument, nullptr, 'J'},
        {"ppm", required_argument, nullptr, 'P'},
        {"intervals", required_argument, nullptr, 'I'},
        {"miss", required_argument, nullptr, 'M'},
        {"knock", required_argument, nullptr, 'K'},
        {"gap", required_argument, nullptr, 'G'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    o.pulse.seed = static_cast<uint64_t>(time(nullptr)) ^ static_cast<uint64_t>(getpid());
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "", longs, nullptr)) != -1;) {
        double v = 0;
        switch (c) {
            case 'd':
                o.device = optarg;
                break;
            case 'r':
                if (strcmp(optarg, "max") == 0)
                    o.maxRate = true;
                else if (!Number(optarg, 0.1, 100000, o.pulse.rate))
                    return Fail("bad --rate", optarg);
                break;
            case 'b':
            case 'n':
            case 's':
                if (const char* bad = PulseOption(c, optarg, o.pulse)) return Fail(bad, optarg);
                break;
            case 'c':
                if (!Number(optarg, 0, 1e15, v)) return Fail("bad --count", optarg);
                o.count = static_cast<long long>(v);
                break;
            case 'B':
                if (!Number(optarg, 50, 4000000, v)) return Fail("bad --baud", optarg);
                o.baud = static_cast<int>(v);
                break;
            case 'g':
                o.pulse.garbage = true;
                break;
            case 'T':
                o.tag = false;
                break;
            case 'l':
                o.log = optarg;
                break;
            case 'R':
                o.replay = optarg;
                break;
            case 'A':
                if (!Pair(optarg, 0.01, 2, 0, 500, o.pulse.rhythm.breathHz,
                          o.pulse.rhythm.breathMs))
                    return Fail("bad --breath", optarg);
                o.pulse.rhythm.set = true;
                break;
            case 'W':
                if (!Pair(optarg, 0.001, 2, 0, 500, o.pulse.rhythm.slowHz, o.pulse.rhythm.slowMs))
                    return Fail("bad --slow", optarg);
                o.pulse.rhythm.set = true;
                break;
            case 'J':
                if (!Number(optarg, 0, 200, o.pulse.rhythm.jitterMs))
                    return Fail("bad --jitter", optarg);
                o.pulse.rhythm.set = true;
                break;
            case 'P':
                if (!Number(optarg, -100000, 100000, o.pulse.clockPpm))
                    return Fail("bad --ppm", optarg);
                break;
            case 'I':
                o.intervals = optarg;
                break;
            case 'M':
            case 'K':
                if (!Number(optarg, 0, 1e9, v))
                    return Fail(c == 'M' ? "bad --miss" : "bad --knock", optarg);
                (c == 'M' ? o.pulse.missAt : o.pulse.knockAt).push_back(v);
                break;
            case 'G':
                if (!Pair(optarg, 0, 1e9, 0, 1e9, o.gapAt, o.gapSeconds))
                    return Fail("bad --gap", optarg);
                break;
            case 'h':
                fputs(kUsage, stdout);
                exit(0);
            default:
                return Fail("unknown option", argv[optind - 1]);
        }
    }
    if (optind < argc) return Fail("unexpected argument", argv[optind]);
    std::sort(o.pulse.missAt.begin(), o.pulse.missAt.end());
    std::sort(o.pulse.knockAt.begin(), o.pulse.knockAt.end());
    // At the maximum rate the records follow each other as closely as the line allows; the
    // waveform is still sampled at the rate that the line gives nine-byte records.
    if (o.maxRate) o.pulse.rate = o.baud / 10.0 / 9;
    return 0;
}

// The line: a pseudo-terminal's far end or a serial device, and whether a reader holds it.
struct Line {
    int fd = -1;
    bool pty = false;

    bool Open(const Options& o, std::string& path) {
        if (o.device != nullptr) {
            path = o.device;
            fd = open(o.device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            struct termios t;
            if (fd < 0 || tcgetattr(fd, &t) != 0 || !ConfigureLine(t, o.baud) ||
                tcsetattr(fd, TCSANOW, &t) != 0)
                return false;
            return true;
        }
        pty = true;
        fd = OpenPty(o.baud, path);
        return fd >= 0;
    }

    // A pseudo-terminal has a reader while its far end is open; a device always has one.
    bool ReaderPresent() { return !pty || ::ReaderPresent(fd); }

    enum Result { kSent, kLost, kFailed };

    // Writes all of data: kSent; kLost when the reader left before it all went out; kFailed
    // when the line has failed or a stop was asked for.
    Result Write(const std::string& data) {
        size_t done = 0;
        while (done < data.size() && !stopping) {
            ssize_t w = write(fd, data.data() + done, data.size() - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
            } else if (w < 0 && errno == EAGAIN) {
                pollfd p = {fd, POLLOUT, 0};
                poll(&p, 1, 100);
                if (pty && (p.revents & POLLHUP)) return kLost;
            } else if (!(w < 0 && errno == EINTR)) {
                return kFailed;
            }
        }
        return stopping ? kFailed : kSent;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (int status = Parse(argc, argv, o)) return status;

    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    Line line;
    std::string path;
    if (!line.Open(o, path)) {
        fprintf(stderr, "trevanix-sim: cannot open %s: %s\n",
                path.empty() ? "a pseudo-terminal" : path.c_str(), strerror(errno));
        return 1;
    }
    if (o.replay != nullptr) {
        std::string said;
        const int status = PlaybackOpen(o.replay, said);
        if (!said.empty()) fprintf(stderr, "trevanix-sim: %s\n", said.c_str());
        if (status != 0) return 1;
    }
    FILE* log = nullptr;
    if (o.log != nullptr && (log = fopen(o.log, "wb")) == nullptr) {
        fprintf(stderr, "trevanix-sim: cannot write %s: %s\n", o.log, strerror(errno));
        return 1;
    }
    FILE* intervals = nullptr;
    if (o.intervals != nullptr && (intervals = fopen(o.intervals, "w")) == nullptr) {
        fprintf(stderr, "trevanix-sim: cannot write %s: %s\n", o.intervals, strerror(errno));
        return 1;
    }
    if (intervals != nullptr)
        o.pulse.onInterval = [intervals](double ms) { fprintf(intervals, "%.6f\n", ms); };
    printf("%s\n", path.c_str());
    fflush(stdout);

    while (!stopping && !line.ReaderPresent()) SleepUntil(Now() + 0.02);

    Pulse pulse(o.pulse);
    const double start = Now();
    const double byteTime = 10.0 / o.baud;
    double lineFree = start;
    double nextTag = start;
    double goneSince = -1;
    int status = 0;
    // A recording's records come in their own time, each as the monitor drew it.
    long long replayed = 0;
    double replayAt = 0;
    std::string replayLine;
    bool replayPending = false;  // replayLine waits to be sent
    while (!stopping &&
           (o.count < 0 || static_cast<long long>(pulse.count()) + replayed < o.count)) {
        if (o.replay != nullptr && !replayPending) {
            if (!PlaybackNext(replayAt, replayLine)) break;
            replayPending = true;
        }
        const double recordDue = o.maxRate             ? lineFree
                                 : o.replay != nullptr ? start + replayAt
                                                       : start + pulse.time();
        const bool tagFirst = o.tag && nextTag <= recordDue;
        const double due = std::max(tagFirst ? nextTag : recordDue, lineFree);
        std::string chunk;
        if (tagFirst) {
            chunk = "TRVXV3\n";
            nextTag += 1;
        } else if (o.replay != nullptr) {
            chunk = replayLine;
            replayPending = false;
            ++replayed;
        } else {
            const double t = pulse.time();
            chunk = pulse.Next();
            if (t >= o.gapAt && t < o.gapAt + o.gapSeconds) continue;  // lost on the way
        }
        SleepUntil(due);
        // The line is busy while the chunk's bits go out; a late wake-up may catch up a little.
        lineFree = std::max(due, Now() - 0.01) + chunk.size() * byteTime;

        if (!line.ReaderPresent()) {
            if (goneSince < 0) goneSince = Now();
            if (Now() - goneSince > kGoneSeconds) break;
            continue;  // nobody listening: the bytes are lost
        }
        goneSince = -1;
        const Line::Result sent = line.Write(chunk);
        if (sent == Line::kFailed) {
            if (!stopping) {
                fprintf(stderr, "trevanix-sim: write to %s failed: %s\n", path.c_str(),
                        strerror(errno));
                status = 1;
            }
            break;
        }
        // Only what went out is logged, flushed at once, so that the log is complete whenever
        // the line is looked at.
        if (sent == Line::kSent && log != nullptr) {
            fwrite(chunk.data(), 1, chunk.size(), log);
            fflush(log);
        }
    }
    // Give the reader time to take what is still on its way.
    for (double end = Now() + kLingerSeconds; !stopping && Now() < end && line.ReaderPresent();)
        SleepUntil(Now() + 0.02);
    if (log != nullptr) fclose(log);
    if (intervals != nullptr) fclose(intervals);
    close(line.fd);
    return status;
}
