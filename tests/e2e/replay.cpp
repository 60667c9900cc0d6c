/*
 * Feeds bytes to the monitor's own drawing code inside the test process, giving a reference
 * picture for a frame grabbed from the real program. Replay must succeed before PlotDifferences is
 * called, since both work on the one global screen.
 */
#include "replay.h"

#include <cstdlib>
#include <string>

#include "monitor/main.h"
#include "ui/xgrafi.h"

namespace {

bool OpenReplayScreen() {
    if (screen == nullptr) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const std::string ttf = std::string(TREVANIX_BUILD_DIR) + "/setam.ttf";
        if (!init(800, 600) || !load_files(nullptr, nullptr, ttf.c_str())) return false;
    }
    if (Bexit == nullptr) CrearPanel();
    return true;
}

Rgb ScreenAt(int x, int y) {
    const Uint32 v = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(screen->pixels) +
                                                      y * screen->pitch + x * 4);
    Rgb c;
    SDL_GetRGB(v, screen->format, &c.r, &c.g, &c.b);
    return c;
}

}  // namespace

bool Replay(const std::string& bytes) {
    if (!OpenReplayScreen()) return false;
    // These globals outlive a replay, so they are reset to make each one start alike.
    PAUSA = 0;
    INDEX = 100;
    ZOOM = 0;
    xx = 0;
    anteriorVal = 0;
    ContadorI = 0;
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 21, 170, 48));
    setcolor(255, 255, 255);
    bar(0, 0, pantaX, pantaY);
    for (char b : bytes)
        if (Ensamblar(b)) analizar();
    return true;
}

Points PlotDifferences(const Frame& f) {
    Points d;
    // Row 450 is included, so a frame needs 451 rows; in a smaller one every pixel counts as
    // different and At is never called.
    for (int y = 0; y <= 450; ++y)
        for (int x = 0; x < 800; ++x)
            if (f.w < 800 || f.h < 451 || f.At(x, y) != ScreenAt(x, y)) d.insert({x, y});
    return d;
}
