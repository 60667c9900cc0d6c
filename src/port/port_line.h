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
    std::string device;          // what IniRs232 opened last
    const char* name = nullptr;  // and the port name it opened it as
};
extern HeldLine held;

// The device of the first port name, when SetPortDevice gave one.
extern std::string portDevice;

// Says on standard error why the port name opened as device was refused, once per device
// and run: "trevanix: DEVICE (NAME)" and why, which brings its own separator (": permission
// denied ...", " is in use ..."); the name is left out where it is the device itself.
void SayRefused(const char* name, const std::string& device, const std::string& why);

// Microseconds on a steady clock.
int64_t NowUs();

// The held port's device has gone: it is closed and looked for again from now on.
void Lose();

// Provided by each system's body:
// The device that a port name opens; empty when it has none.
std::string DeviceOf(const char* name);
// Opens device as a raw line at MiBAUDIOS, exclusively. Returns the port, or NO_PORT; quiet
// leaves out the design's messages. A device that is there and refused is said with
// SayRefused as the name's; one that is not there only when the user named it (--port) and
// quiet is not set.
PortHandle OpenLine(const char* name, const std::string& device, bool quiet);
// Closes a port that OpenLine opened.
void CloseLine(PortHandle port);

#endif
