// The program's entry where SDL 1.2 has no main wrapper: it hands over to SDL_main. On
// Windows, SDL's own WinMain (libSDLmain) does, after it has sent standard output and error
// to stdout.txt and stderr.txt next to the program.
#include "main.h"

int main(int argc, char* argv[]) {
    return SDL_main(argc, argv);
}
