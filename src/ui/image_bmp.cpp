// Images without SDL_image: SDL's own loader, which reads BMP files.
#include "xgrafi.h"

SDL_Surface* ReadImage(const char* fileName) {
    return SDL_LoadBMP(fileName);
}
