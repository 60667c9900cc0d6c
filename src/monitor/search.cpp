// Finding the sensor's port.
#include <cstdio>
#include <cstring>

#include "main.h"
#include "port/port.h"

namespace {

const int kNamesTried = 11;
const int kPollsPerPort = 20;
const unsigned kSettleMs = 1000;
const unsigned kPollWaitMs = 100;
// A port that streams without pause must not keep the search in one poll.
const Uint32 kSearchPollMs = 100;

}  // namespace

bool EsClave(const char* line) {
    return strncmp(line, CLAVE, 2) == 0;
}

int SearchPort2() {
    for (int i = 0; i < kNamesTried; ++i) {
        MODEMDEVICE = myport[i];
        printf("Test Port %s\n", MODEMDEVICE);
        PrintConsola(MODEMDEVICE);
        if (IniRs232() != 0) continue;
        DelayMs(kSettleMs);
        ContadorI = 0;
        for (int poll = 0; poll < kPollsPerPort; ++poll) {
            DelayMs(kPollWaitMs);
            const Uint32 start = SDL_GetTicks();
            while (LeerLinea(start, kSearchPollMs)) {
                if (EsClave(VARI)) {
                    printf("%s found at %s\n", CLAVE, MODEMDEVICE);
                    CloseRs232();
                    portok = true;
                    return i;
                }
            }
        }
        // A port that answered wrongly stays open and unused.
    }
    puts("PULSE no found ");
    return -1;
}
