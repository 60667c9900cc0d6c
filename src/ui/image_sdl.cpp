// Images through SDL_image, which reads every format it knows.
#include <SDL_image.h>

#include "xgrafi.h"

SDL_Surface* ReadImage(const char* fileName) {
    return IMG_Load(fileName);
}
