// The program's entry: SDL 1.2 on Linux has no main wrapper, so this hands over to SDL_main.
#include <cstdio>

#include "main.h"

int main(int argc, char* argv[]) {
    // Diagnostics appear as they happen, also when standard output is a pipe or a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return SDL_main(argc, argv);
}
