#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

std::string BuildPath(const std::string& name) { return std::string(TREVANIX_BUILD_DIR) + "/" + name; }

void OpenScreen() {
    if (screen != nullptr) return;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string out = Printed([] { ASSERT_EQ(init(800, 600), 1); });
    ASSERT_EQ(out, "Profundidad bit=32  byte=4\n");
    ASSERT_EQ(load_files(nullptr, nullptr, BuildPath("setam.ttf").c_str()), 1);
}

void FillScreen(Rgb c) { SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, c.r, c.g, c.b)); }

Rgb At(int x, int y) {
    Uint32 v = *reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) + y * screen->pitch +
                                          x * 4);
    Rgb c;
    SDL_GetRGB(v, screen->format, &c.r, &c.g, &c.b);
    return c;
}

Points PixelsOf(Rgb c, int x1, int y1, int x2, int y2) {
    Points p;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (At(x, y) == c) p.insert({x, y});
    return p;
}

Points PixelsNot(Rgb c, int x1, int y1, int x2, int y2) {
    Points p;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (At(x, y) != c) p.insert({x, y});
    return p;
}

std::string Printed(const std::function<void()>& f) {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}
