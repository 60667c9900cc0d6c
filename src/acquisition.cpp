// The acquisition tick and the line assembler.
#include <climits>
#include <cstdio>
#include <cstring>

#include "main.h"
#include "playback.h"
#include "port.h"
#include "xgrafi.h"

namespace {

// A poll stops after this long even while bytes keep coming, so that a sensor streaming
// without pause cannot hold the loop away from the window's events. What is left waits in
// the port's buffer, and the assembler carries an unfinished line over to the next poll.
const Uint32 kTickPollMs = 50;

// The held port as the device box last showed it.
HeldState shownPort = PORT_LIVE;

// A port that was lost says so in the device box, and its name again once it is back; what
// was assembled before the loss is dropped.
void FollowPort() {
    const HeldState now = HeldPort();
    if (now == shownPort || now == PORT_NONE) return;
    shownPort = now;
    if (now == PORT_LOST) {
        char text[LABEL_SIZE + 8];
        snprintf(text, sizeof text, "%s lost", MODEMDEVICE != nullptr ? MODEMDEVICE : "port");
        PrintConsola(text);
    } else {
        ContadorI = 0;
        PrintConsola(MODEMDEVICE);
    }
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
        FollowPort();
        const Uint32 start = SDL_GetTicks();
        while (LeerLinea(start, kTickPollMs)) analizar();
    }
}
