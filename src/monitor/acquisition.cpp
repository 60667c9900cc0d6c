// The acquisition tick and the line assembler.
#include <climits>
#include <cstdio>
#include <cstring>

#include "main.h"
#include "port/port.h"
#include "recording/playback.h"
#include "ui/xgrafi.h"

namespace {

// A poll stops after this long even while bytes keep coming, so that a sensor streaming
// without pause cannot hold the loop away from the window's events. What is left waits in
// the port's buffer, and the assembler carries an unfinished line over to the next poll.
const Uint32 kTickPollMs = 50;

// What became of the held port at the last poll.
HeldState lastState = PORT_LIVE;

// A lost port says so in the device box, and its name again once its tag has come back: a
// reopened port counts as lost until then. What was assembled before the loss is dropped.
void FollowPort(HeldState now) {
    if (now == PORT_NONE || now == lastState) return;
    const HeldState was = lastState;
    lastState = now;
    if (now == PORT_CHECKING) ContadorI = 0;
    if (now == PORT_LIVE) {
        PrintConsola(MODEMDEVICE);
    } else if (was == PORT_LIVE) {
        char text[LABEL_SIZE + 8];
        snprintf(text, sizeof text, "%s lost", MODEMDEVICE != nullptr ? MODEMDEVICE : "port");
        PrintConsola(text);
    }
}

// One poll's lines. A reopened port may now be another device, so its lines count only from
// the sensor's tag on. All that the poll drew is published once, after its last record.
void Poll() {
    HeldState state = HeldPort();
    FollowPort(state);
    const Uint32 start = SDL_GetTicks();
    while (LeerLinea(start, kTickPollMs)) {
        if (state != PORT_CHECKING) {
            analizar();
        } else if (EsClave(VARI)) {
            ConfirmRs232();
            FollowPort(state = PORT_LIVE);
        }
    }
    Publish();
}

}  // namespace

bool Ensamblar(char b) {
    Binput[ContadorI] = b;
    if (ContadorI <= 97) ++ContadorI;
    if (b != '\n') return false;
    if (ContadorI <= 1) ContadorI = 2;  // a line feed alone is its own one-character text
    Binput[ContadorI - 1] = '\0';
    ContadorI = 0;
    strcpy(VARI, Binput);
    return true;
}

bool LeerLinea(Uint32 startMs, Uint32 limitMs) {
    while (SDL_GetTicks() - startMs < limitMs) {
        const int got = Playing() ? PlaybackRead(Binput2) : ReadSerie(hSerial, Binput2, 1);
        if (got <= 0) return false;
        if (Ensamblar(Binput2[0])) return true;
    }
    return false;
}

void MiTimer() {
    --tiempo1;
    if (timePort > INT_MIN) --timePort;  // with no port it counts down for ever
    if (tiempo1 < 0) {
        tiempo1 = 7;
        if (PULSO) {
            PULSO = false;
            setcolor(0, 255, 0);
            bar(540, 494, 572, 526);
            Publish();
        }
    }
    if (portok && timePort < 0) {
        timePort = 5;
        Poll();
    }
}
