// Inside the serial port module: what port.cpp, which holds the part common to all systems,
// shares with the body of each system.
#ifndef TREVANIX_PORT_LINE_H
#define TREVANIX_PORT_LINE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "port.h"

// The bytes read ahead from the held port, in blocks: data[head, tail) are still to come.
struct ReadAhead {
    size_t head = 0, tail = 0;
    char data[512];
    bool Empty() const { return head == tail; }
    void Forget() { head = tail = 0; }
    // Hands over up to n bytes into dst; returns how many.
    size_t Take(char* dst, size_t n) {
        const size_t k = std::min(n, tail - head);
        memcpy(dst, data + head, k);
        head += k;
        return k;
    }
};

// The held port, and what it takes to open it again once its device has gone.
struct HeldLine {
    PortHandle port = NO_PORT;
    ReadAhead ahead;
    bool lost = false;
    bool checking = false;  // reopened, and no tag seen yet
    int64_t trialEndUs = 0;
    int64_t nextTryUs = 0;
    std::string device;  // what IniRs232 opened last
};
extern HeldLine held;

// The device of the first port name, when SetPortDevice gave one.
extern std::string portDevice;

// Microseconds on a steady clock.
int64_t NowUs();

// The held port's device has gone: it is closed and looked for again from now on.
void Lose();

// Provided by each system's body:
// The device that a port name opens; empty when it has none.
std::string DeviceOf(const char* name);
// Opens device as a raw line at MiBAUDIOS, exclusively. Returns the port, or NO_PORT; quiet
// leaves out the messages.
PortHandle OpenLine(const std::string& device, bool quiet);
// Closes a port that OpenLine opened.
void CloseLine(PortHandle port);

#endif
