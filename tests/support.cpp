/*
 * Gives the tests a screen without a display, sets of pixels to compare, and small helpers for
 * output, files and processes. OpenScreen must run before anything touches screen; the fixtures do
 * this once per suite. At, PixelsOf and PixelsNot read what was drawn, while Rect, Outline, Stroke
 * and Glyphs compute what should be there, both as sets, so a test can compare them directly. The
 * SDL wrappers count publishes in flips, which MonitorTest::SetUp returns to 0 along with the
 * monitor's other shared state.
 */
#include "support.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <utility>

#include "monitor/main.h"
#include "port/port.h"

int flips = 0;

extern "C" int __real_SDL_Flip(SDL_Surface* s);
// With the linker's --wrap option, calls to SDL_Flip land here and the __real_ name reaches SDL's
// own function. Without that option the count would stay at 0.
extern "C" int __wrap_SDL_Flip(SDL_Surface* s) {
    ++flips;
    return __real_SDL_Flip(s);
}
extern "C" void __real_SDL_UpdateRects(SDL_Surface* s, int n, SDL_Rect* rects);
extern "C" void __wrap_SDL_UpdateRects(SDL_Surface* s, int n, SDL_Rect* rects) {
    ++flips;
    __real_SDL_UpdateRects(s, n, rects);
}

std::string BuildPath(const std::string& name) {
    return std::string(TREVANIX_BUILD_DIR) + "/" + name;
}

void OpenScreen() {
    if (screen != nullptr) return;
    // SDL chooses its drivers from these variables when it starts, so they are set before init;
    // the 1 replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // An ASSERT inside the lambda leaves just the lambda, so the check of the printed text still
    // runs afterwards.
    std::string out = Printed([] { ASSERT_EQ(init(800, 600), 1); });
    ASSERT_EQ(out, "Profundidad bit=32  byte=4\n");
    ASSERT_EQ(load_files(nullptr, nullptr, BuildPath("setam.ttf").c_str()), 1);
}

void FillScreen(Rgb c) {
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, c.r, c.g, c.b));
    MarkAll();
}

Rgb At(int x, int y) {
    // The pitch is in bytes and a pixel takes four, hence the arithmetic on Uint8 pointers. There
    // is no range check: x must be in 0..799 and y in 0..599.
    Uint32 v =
        *reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) + y * screen->pitch + x * 4);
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
    // The capture works on the descriptor, below stdio's buffer. This flush keeps earlier text out
    // of it, and the one after f gets the last of f's text in.
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Corners must come in ascending order; with x1 > x2 or y1 > y2 the set is empty.
Points Rect(int x1, int y1, int x2, int y2) {
    Points p;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) p.insert({x, y});
    return p;
}

Points Join(Points a, const Points& b) {
    a.insert(b.begin(), b.end());
    return a;
}

Points Outline(int x1, int y1, int x2, int y2) {
    return Join(Join(Rect(x1, y1, x2, y1), Rect(x1, y2, x2, y2)),
                Join(Rect(x1, y1, x1, y2), Rect(x2, y1, x2, y2)));
}

Points Stroke(int x1, int y1, int x2, int y2) {
    // Starting from the upper end makes both directions give the same pixels. From (0,2) to (5,0)
    // the walk starts at (5,0) with dx 5, dy 2 and sx -1, and k = 3 gives column 2, row 3 * 2 / 5
    // = 1.
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int dx = std::abs(x2 - x1), dy = y2 - y1, sx = x2 > x1 ? 1 : -1;
    Points p;
    if (dx > dy)
        for (int k = 0; k <= dx; ++k) p.insert({x1 + sx * k, y1 + k * dy / dx});
    else
        for (int k = 0; k <= dy; ++k) p.insert({x1 + sx * (k * dx / dy), y1 + k});
    return p;
}

Points Glyphs(const char* text, TTF_Font* f, int x, int y, bool utf8) {
    Points p;
    const SDL_Color white = {255, 255, 255, 0};
    SDL_Surface* s =
        utf8 ? TTF_RenderUTF8_Solid(f, text, white) : TTF_RenderText_Solid(f, text, white);
    if (s == nullptr) return p;
    // Solid rendering gives an 8-bit surface whose index 0 is the transparent background.
    for (int r = 0; r < s->h; ++r)
        for (int c = 0; c < s->w; ++c)
            if (static_cast<Uint8*>(s->pixels)[r * s->pitch + c] != 0) p.insert({x + c, y + r});
    SDL_FreeSurface(s);
    return p;
}

int TextWidth(const char* text, TTF_Font* f, bool utf8) {
    int w = 0, h = 0;
    EXPECT_EQ(utf8 ? TTF_SizeUTF8(f, text, &w, &h) : TTF_SizeText(f, text, &w, &h), 0);
    return w;
}

void MonitorTest::SetUpTestSuite() {
    OpenScreen();
    // The panel outlives a suite, so a second suite in the same process finds Bexit set and keeps
    // it.
    if (Bexit == nullptr) CrearPanel();
}

void MonitorTest::SetUp() {
    ScreenTest::SetUp();
    PAUSA = 0;
    BModoDibujo->SetValue(false);
    BModoDibujo->SetLabel("PAUSE");
    Sdesplazamiento->SetValue(100);
    Szoom->SetValue(0);
    Tdivisor->Value("Pulsos");
    Bdevice->Value("device");
    ModifiG();
    xx = 0;
    anteriorVal = 0;
    val0 = val1 = val2 = 0;
    PULSO = false;
    tiempo1 = 7;
    timePort = 5;
    portok = false;
    ContadorI = 0;
    memset(Binput, 0, sizeof Binput);
    memset(VARI, 0, sizeof VARI);
    setcolor(255, 255, 255);
    // bar leaves out its bottom row, so this whitens rows 0 to 449.
    bar(0, 0, 800, 450);
    setcolor(0, 0, 0);
    // Reset last, so that publishes made while the state was being restored don't count against
    // the test.
    flips = 0;
}

int OpenDescriptors(const std::string& path) {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) {
        char link[256] = {};
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminating zero, so the last byte of the cleared buffer is kept free.
        // It fails on "." and "..", which are not links, and they drop out.
        if (readlink(fd.c_str(), link, sizeof link - 1) > 0 && path == link) ++n;
    }
    closedir(d);
    return n;
}

std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    const int s = pclose(p);
    // A command ended by a signal has no exit status and reports -1. When popen fails, *status is
    // left as it was.
    if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool StampedRecord(const std::string& line, double& seconds, std::string& values) {
    // In "12.345,512,72,1" the dot is at 2 and the comma at 6, which is dot + 4: exactly three
    // decimals. A missing comma gives npos and fails the same test.
    const size_t dot = line.find('.'), comma = line.find(',');
    if (dot == 0 || dot == std::string::npos || comma != dot + 4) return false;
    for (size_t i = 0; i < comma; ++i)
        if (i != dot && !isdigit(static_cast<unsigned char>(line[i]))) return false;
    int a, b, c, used = 0;
    values = line.substr(comma + 1);
    // %n stores how many characters were read, so trailing text is refused: "512,72,1x" uses 8 of
    // 9. On this path values has already been overwritten, while seconds is set just on success.
    if (sscanf(values.c_str(), "%d,%d,%d%n", &a, &b, &c, &used) != 3 ||
        used != static_cast<int>(values.size()))
        return false;
    seconds = std::stod(line.substr(0, comma));
    return true;
}
