/*
 * Gives the simulators a monotonic clock, strict option parsing and their end of a
 * pseudo-terminal. OpenPty sets up the descriptor that ReaderPresent later polls, and its
 * non-blocking mode is what lets ReaderPresent drain input without stalling.
 */
#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "port/port.h"
#include "port/port_posix.h"

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

bool Number(const char* text, double low, double high, double& out) {
    char* end = nullptr;
    errno = 0;
    out = strtod(text, &end);
    // Overflow such as 1e999 sets errno, "72x" leaves end short of the terminator, and NaN fails
    // both comparisons. out is overwritten even on failure.
    return errno == 0 && end != text && *end == '\0' && out >= low && out <= high;
}

const char* PulseOption(int c, const char* arg, PulseOptions& p) {
    double v = 0;
    switch (c) {
        case 'b':
            return Number(arg, 20, 250, p.bpm) ? nullptr : "bad --bpm";
        case 'n':
            return Number(arg, 0, 500, p.noise) ? nullptr : "bad --noise";
        case 's':
            if (!Number(arg, 0, 1e18, v)) return "bad --seed";
            // The fraction is dropped, and seeds above 2^53 may round to a neighbour because they
            // pass through a double.
            p.seed = static_cast<uint64_t>(v);
            return nullptr;
        default:
            return "unknown option";
    }
}

int OpenPty(int baud, std::string& path) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname(fd) == nullptr) return -1;
    path = ptsname(fd);
    const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios t;
    const bool raw = slave >= 0 && tcgetattr(slave, &t) == 0 && ConfigureLine(t, baud) &&
                     tcsetattr(slave, TCSANOW, &t) == 0;
    // With no far end left open here, poll reports POLLHUP until a reader opens the path.
    if (slave >= 0) close(slave);
    return raw ? fd : -1;
}

bool ReaderPresent(int fd) {
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 0);
    if (p.revents & POLLIN) {
        char sink[256];
        while (read(fd, sink, sizeof sink) > 0) {
        }
    }
    return !(p.revents & POLLHUP);
}
