// Arbitrary bytes from the serial line, through the same path as the tick: the line
// assembler, then analizar, drawing on a dummy-driver screen. The first two bytes choose the
// zoom and the offset, so that every scale meets every sample.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor/main.h"
#include "ui/xgrafi.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!init(800, 600) || !load_files(nullptr, nullptr, "setam.ttf")) {
        fprintf(stderr, "stream_fuzz: run it where setam.ttf is\n");
        abort();
    }
    CrearPanel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    ZOOM = data[0] % 8 - 1;  // -1 to 6: the five scales and some that are none
    INDEX = (data[1] % 25 - 12) * 10;
    xx = 0;
    anteriorVal = 0;
    ContadorI = 0;
    PAUSA = 0;
    for (size_t i = 2; i < size; ++i) {
        if (Ensamblar(static_cast<char>(data[i]))) analizar();
        if (ContadorI < 0 || ContadorI > 98 || strlen(VARI) > 97 || xx < 0 || xx > 800) abort();
    }
    return 0;
}
