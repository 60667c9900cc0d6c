// The serial port's part common to all systems: the port table, the module's state, and
// following the held port when its device goes and comes back.
#include "port.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "port_line.h"

const char* const PortNames[PORT_NAMES] = {
    "com1", "com2", "com3", "com4",         "com5",         "com6",
    "com7", "com8", "com9", "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12",
};

PortHandle hSerial = NO_PORT;
const char* MODEMDEVICE = nullptr;
int MiBAUDIOS = 115200;
PortTimeouts time_out = {};

HeldLine held;
std::string portDevice;

namespace {

std::set<std::string> refused;  // the devices whose refusal has been said

const int64_t kRetryUs = 1000000;  // a lost device is looked for at most once a second
const int64_t kTrialUs = 3000000;  // a reopened device has this long to show the tag

}  // namespace

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Lose() {
    CloseLine(held.port);
    // Compared while held.port still has the old handle; hSerial is left alone if it has moved to
    // another port since.
    if (hSerial == held.port) hSerial = NO_PORT;
    held.port = NO_PORT;
    held.ahead.Forget();
    held.lost = true;
    held.checking = false;
    held.nextTryUs = NowUs() + kRetryUs;
}

void SayRefused(const char* name, const std::string& device, const std::string& why) {
    // insert reports false for a device already in the set, so each is named once per run, even if
    // a later refusal has another reason.
    if (!refused.insert(device).second) return;
    if (name == nullptr || device == name)
        fprintf(stderr, "trevanix: %s%s\n", device.c_str(), why.c_str());
    else
        fprintf(stderr, "trevanix: %s (%s)%s\n", device.c_str(), name, why.c_str());
    fflush(stderr);
}

void SetPortDevice(const std::string& device) {
    portDevice = device;
}

int IniRs232() {
    held.port = NO_PORT;
    held.lost = held.checking = false;
    hSerial = NO_PORT;
    const std::string device = DeviceOf(MODEMDEVICE);
    if (device.empty()) return -1;
    const PortHandle port = OpenLine(MODEMDEVICE, device, false);
    if (port == NO_PORT) return -1;
    time_out = PortTimeouts{10, 1, 2, 2, 50};
    held.device = device;
    held.name = MODEMDEVICE;
    hSerial = port;
    return 0;
}

int CloseRs232() {
    held.port = NO_PORT;
    held.lost = held.checking = false;
    if (hSerial != NO_PORT) {
        CloseLine(hSerial);
        hSerial = NO_PORT;
    }
    return 0;
}

// Holding with no port open is allowed: HeldPort then answers PORT_NONE, since nothing was lost.
void HoldRs232() {
    held.port = hSerial;
    held.ahead.Forget();
    held.lost = held.checking = false;
}

// Both a query and the step that drives reconnection, so a lost port comes back only if this is
// called repeatedly. A reopened port stays on trial until ConfirmRs232.
HeldState HeldPort() {
    const int64_t now = NowUs();
    // A trial that has run out ends as PORT_LOST in this same call, because Lose puts the next try
    // a second ahead.
    if (held.port != NO_PORT && held.checking && now >= held.trialEndUs) Lose();
    if (held.port != NO_PORT) return held.checking ? PORT_CHECKING : PORT_LIVE;
    if (!held.lost) return PORT_NONE;
    if (now < held.nextTryUs) return PORT_LOST;
    // Set before the attempt, so that failed attempts are spaced out too.
    held.nextTryUs = now + kRetryUs;
    const PortHandle port = OpenLine(held.name, held.device, true);
    if (port == NO_PORT) return PORT_LOST;
    hSerial = held.port = port;
    held.lost = false;
    held.checking = true;
    held.trialEndUs = now + kTrialUs;
    return PORT_CHECKING;
}

// Ends the trial; without this call, the first HeldPort from 3 s after the reopening on closes the
// port again.
void ConfirmRs232() {
    held.checking = false;
}

// Sends the text without its terminating zero; WriteSerie's result is not passed on to the caller.
void PrintSerial(const char* text) {
    WriteSerie(hSerial, text, static_cast<int>(strlen(text)));
}

void DelayMs(unsigned ms) {
    SDL_Delay(ms);
}
