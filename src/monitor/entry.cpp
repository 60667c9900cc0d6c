// The program's entry where SDL 1.2 has no main wrapper: it hands over to SDL_main. On
// Windows, SDL's own WinMain (libSDLmain) does, after it has sent standard output and error
// to stdout.txt and stderr.txt next to the program.
#include <csignal>

#include "main.h"

namespace {

// A closed terminal ends the monitor as SIGTERM does: SDL turns that into a quit, and the
// recording is written to its end.
void OnHangUp(int) {
    raise(SIGTERM);
}

// What the system does to a running monitor. A standard output nobody reads and a file-size
// limit become failed writes, which the monitor already handles, instead of ending it. A
// SIGHUP that the caller ignores (nohup) stays ignored.
void SetSignals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    if (signal(SIGHUP, OnHangUp) == SIG_IGN) signal(SIGHUP, SIG_IGN);
}

}  // namespace

int main(int argc, char* argv[]) {
    SetSignals();
    return SDL_main(argc, argv);
}
