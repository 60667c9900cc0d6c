#include "xgrafi.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

int SCREEN_WIDTH = 800;
int SCREEN_HEIGHT = 600;
int SCREEN_BPP = 32;
SDL_Surface* screen = nullptr;
SDL_Surface* background = nullptr;
SDL_Surface* dots = nullptr;
TTF_Font* font = nullptr;
TTF_Font* font1 = nullptr;
TTF_Font* font2 = nullptr;
SDL_Color ColorDefault = {0, 0, 0, 0};

namespace {

// What has changed on the screen since the last publish, as a few rectangles, inclusive.
// A new rectangle is merged into one it lies close to: when their bounding box wastes no more
// than the two cover, it replaces both, and the merge is tried again with the bigger box.
struct Box {
    int x1, y1, x2, y2;
};

int64_t Area(const Box& b) {
    return (int64_t{b.x2} - b.x1 + 1) * (int64_t{b.y2} - b.y1 + 1);
}

Box Union(const Box& a, const Box& b) {
    return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

const int kMaxBoxes = 32;

struct Region {
    bool all = true;     // nothing has been published on this screen yet
    unsigned epoch = 0;  // how often everything has changed
    int count = 0;
    Box boxes[kMaxBoxes];
    SDL_Rect rects[kMaxBoxes];

    void Add(Box b) {
        if (all) return;
        for (int i = 0; i < count;) {
            const Box u = Union(boxes[i], b);
            if (Area(u) <= 2 * (Area(boxes[i]) + Area(b))) {
                b = u;
                boxes[i] = boxes[--count];
                i = 0;
            } else {
                ++i;
            }
        }
        if (count == kMaxBoxes) {
            for (int i = 1; i < count; ++i) boxes[0] = Union(boxes[0], boxes[i]);
            b = Union(boxes[0], b);
            count = 0;
        }
        boxes[count++] = b;
    }

    void Clear(bool everything) {
        all = everything;
        count = 0;
        if (everything) ++epoch;
    }

    SDL_Rect* Rects() {
        for (int i = 0; i < count; ++i) {
            const Box& b = boxes[i];
            rects[i] = {static_cast<Sint16>(b.x1), static_cast<Sint16>(b.y1),
                        static_cast<Uint16>(b.x2 - b.x1 + 1), static_cast<Uint16>(b.y2 - b.y1 + 1)};
        }
        return rects;
    }
} region;

// Rendered texts, kept while their font lives: the panel draws the same few texts again and
// again, the pulse-rate box once a record. Owned here, never by the caller.
struct CachedText {
    TTF_Font* font = nullptr;
    SDL_Color color = {0, 0, 0, 0};
    bool utf8 = false;
    std::string text;
    SDL_Surface* surface = nullptr;
    unsigned used = 0;
};

const int kCachedTexts = 24;
CachedText texts[kCachedTexts];
unsigned textClock = 0;

void ForgetTexts() {
    for (CachedText& t : texts) {
        if (t.surface != nullptr) SDL_FreeSurface(t.surface);
        t = CachedText();
    }
}

}  // namespace

SDL_Surface* RenderedText(TTF_Font* textFont, const char* text, SDL_Color color, bool utf8) {
    if (textFont == nullptr || text == nullptr) return nullptr;
    CachedText* oldest = &texts[0];
    for (CachedText& t : texts) {
        if (t.surface != nullptr && t.font == textFont && t.color.r == color.r &&
            t.color.g == color.g && t.color.b == color.b && t.utf8 == utf8 && t.text == text) {
            t.used = ++textClock;
            return t.surface;
        }
        if (t.used < oldest->used) oldest = &t;
    }
    SDL_Surface* rendered = utf8 ? TTF_RenderUTF8_Solid(textFont, text, color)
                                 : TTF_RenderText_Solid(textFont, text, color);
    if (rendered == nullptr) return nullptr;  // an empty text renders to nothing
    if (oldest->surface != nullptr) SDL_FreeSurface(oldest->surface);
    *oldest = {textFont, color, utf8, text, rendered, ++textClock};
    return rendered;
}

namespace {

// The characters of text, any bytes at all, as valid UTF-8 within the 16 bits that SDL_ttf
// 2.0 decodes: what is no such character (a stray byte, a sequence cut short, an overlong
// form, a surrogate, beyond U+FFFF) becomes "?".
std::vector<std::string> Utf8Characters(const char* text) {
    std::vector<std::string> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        const unsigned lead = *p;
        const int more = lead < 0x80                   ? 0
                         : lead >= 0xC2 && lead < 0xE0 ? 1
                         : lead >= 0xE0 && lead < 0xF0 ? 2
                                                       : -1;
        unsigned ch = more == 1 ? lead & 0x1F : lead & 0x0F;
        int n = 1;
        for (; more > 0 && n <= more && (p[n] & 0xC0) == 0x80; ++n) ch = ch << 6 | (p[n] & 0x3F);
        const bool valid =
            more == 0 || (more > 0 && n == more + 1 &&
                          !(more == 2 && (ch < 0x800 || (ch >= 0xD800 && ch < 0xE000))));
        out.push_back(valid ? std::string(reinterpret_cast<const char*>(p), n) : "?");
        p += valid ? n : 1;
    }
    return out;
}

int WidthUTF8(TTF_Font* textFont, const std::string& text) {
    int w = 0, h = 0;
    if (text.empty() || TTF_SizeUTF8(textFont, text.c_str(), &w, &h) != 0) return 0;
    return w;
}

}  // namespace

std::string FitUTF8(TTF_Font* textFont, const char* text, int width) {
    const std::vector<std::string> chars = Utf8Characters(text == nullptr ? "" : text);
    std::string all;
    for (const std::string& c : chars) all += c;
    if (textFont == nullptr || WidthUTF8(textFont, all) <= width) return all;
    static const char kEllipsis[] = "\xE2\x80\xA6";
    std::string fitted;
    for (const std::string& c : chars) {
        if (WidthUTF8(textFont, fitted + c + kEllipsis) > width) break;
        fitted += c;
    }
    return fitted + kEllipsis;
}

void MarkChanged(int x1, int y1, int x2, int y2) {
    if (screen == nullptr) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, screen->w - 1);
    y2 = std::min(y2, screen->h - 1);
    if (x1 > x2 || y1 > y2) return;
    region.Add({x1, y1, x2, y2});
}

void MarkAll() {
    region.Clear(true);
}

unsigned ScreenEpoch() {
    return region.epoch;
}

Changed PendingChanges() {
    return {region.all, region.count, region.Rects()};
}

int PublishAll() {
    region.Clear(false);
    return SDL_Flip(screen);
}

int Publish() {
    if (screen == nullptr) return 0;
    if (region.all) return PublishAll();
    if (region.count == 0) return 0;
    const int n = region.count;
    SDL_Rect* rects = region.Rects();
    region.Clear(false);
    SDL_UpdateRects(screen, n, rects);
    return 0;
}

int init(int width, int height) {
    // Only the video, which brings the events: no sound is played (and starting audio on a
    // machine without a sound card fills standard error), no joystick or CD is read, and
    // SDL_Delay and SDL_GetTicks work without the timer thread.
    if (SDL_Init(SDL_INIT_VIDEO) == -1) return 0;
    SCREEN_WIDTH = width;
    SCREEN_HEIGHT = height;
    screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, SDL_SWSURFACE);
    if (screen == nullptr) return 0;
    MarkAll();
    printf("Profundidad bit=%d  byte=%d\n", screen->format->BitsPerPixel,
           screen->format->BytesPerPixel);
    if (TTF_Init() == -1) {
        printf("TTF_Init: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

int load_files(const char* image1, const char* image2, const char* fontFile) {
    ForgetTexts();
    if (image1 != nullptr && (background = load_image(image1)) == nullptr) return 0;
    if (image2 != nullptr && (dots = load_image(image2)) == nullptr) return 0;
    if (fontFile == nullptr) return 1;
    if ((font = TTF_OpenFont(fontFile, 20)) == nullptr) {
        puts("Error cargando Font");
        return 0;
    }
    if ((font1 = TTF_OpenFont(fontFile, 10)) == nullptr) {
        puts("Error cargando Font1");
        return 0;
    }
    if ((font2 = TTF_OpenFont(fontFile, 40)) == nullptr) {
        puts("Error cargando Font2");
        return 0;
    }
    return 1;
}

void clean_up() {
    if (background != nullptr) SDL_FreeSurface(background);
    if (dots != nullptr) SDL_FreeSurface(dots);
    background = nullptr;
    dots = nullptr;
    ForgetTexts();
    SDL_Quit();
    screen = nullptr;
}

SDL_Surface* load_image(const char* fileName) {
    SDL_Surface* loaded = ReadImage(fileName);
    if (loaded == nullptr) {
        printf("Error al cargar %s\n", fileName);
        return nullptr;
    }
    SDL_Surface* optimized = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    if (optimized != nullptr) {
        Uint32 key = SDL_MapRGB(optimized->format, 0, 0xFF, 0xFF);
        SDL_SetColorKey(optimized, SDL_SRCCOLORKEY, key);
    }
    return optimized;
}

void apply_surface(int x, int y, SDL_Surface* source, SDL_Surface* destination) {
    apply_surfaceB(x, y, source, destination, nullptr);
}

void apply_surfaceB(int x, int y, SDL_Surface* source, SDL_Surface* destination, SDL_Rect* clip) {
    SDL_Rect offset;
    offset.x = static_cast<Sint16>(x);
    offset.y = static_cast<Sint16>(y);
    if (source == nullptr || destination == nullptr) return;
    if (destination == screen) {
        const int w = clip != nullptr ? clip->w : source->w;
        const int h = clip != nullptr ? clip->h : source->h;
        MarkChanged(x, y, x + w - 1, y + h - 1);
    }
    SDL_UpperBlit(source, clip, destination, &offset);
}

void PrintTexto(int x, int y, const char* text) {
    PrintTexto(x, y, text, font);
}

void PrintTexto(int x, int y, const char* text, TTF_Font* textFont) {
    SDL_Surface* message = RenderedText(textFont, text, ColorDefault, false);
    if (message == nullptr) return;
    apply_surface(x, y, message, screen);
}

void setcolor(Uint8 r, Uint8 g, Uint8 b) {
    ColorDefault.r = r;
    ColorDefault.g = g;
    ColorDefault.b = b;
}

namespace {

// Writes a mapped pixel value in the surface's own byte size, lowest byte first.
template <int Bytes>
inline void Store(Uint8* p, Uint32 value) {
    if (Bytes == 4) {
        *reinterpret_cast<Uint32*>(p) = value;
    } else if (Bytes == 2) {
        *reinterpret_cast<Uint16*>(p) = static_cast<Uint16>(value);
    } else {
        for (int i = 0; i < Bytes; ++i) p[i] = static_cast<Uint8>(value >> (8 * i));
    }
}

// The surface as one primitive call sees it, with the colour mapped once for the call.
struct Target {
    int w, h;
    Uint16 pitch;
    Uint8 bytes;
    Uint8* pixels;
    Uint32 value;

    explicit Target(const SDL_Color& color)
        : w(screen->w),
          h(screen->h),
          pitch(screen->pitch),
          bytes(screen->format->BytesPerPixel),
          pixels(static_cast<Uint8*>(screen->pixels)),
          value(SDL_MapRGB(screen->format, color.r, color.g, color.b)) {}

    template <int Bytes>
    inline void PutAs(int x, int y) const {
        Store<Bytes>(pixels + y * pitch + x * Bytes, value);
    }

    inline void put(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        switch (bytes) {
            case 4:
                PutAs<4>(x, y);
                break;
            case 1:
                PutAs<1>(x, y);
                break;
            case 2:
                PutAs<2>(x, y);
                break;
            case 3:
                PutAs<3>(x, y);
                break;
            default:
                break;
        }
    }

    // n pixels from (x, y), step bytes apart, all inside the surface.
    template <int Bytes>
    void RunAs(int x, int y, int n, int step) const {
        Uint8* p = pixels + y * pitch + x * Bytes;
        for (int i = 0; i < n; ++i, p += step) Store<Bytes>(p, value);
    }

    // A row or column clipped to the surface beforehand, so that no pixel is checked. The
    // caller notes what it changed.
    void Run(int x, int y, int n, bool vertical) const {
        if (n <= 0) return;
        if (bytes == 4 && !vertical) {
            std::fill_n(reinterpret_cast<Uint32*>(pixels + y * pitch) + x, n, value);
            return;
        }
        const int step = vertical ? pitch : bytes;
        switch (bytes) {
            case 4:
                RunAs<4>(x, y, n, step);
                break;
            case 1:
                RunAs<1>(x, y, n, step);
                break;
            case 2:
                RunAs<2>(x, y, n, step);
                break;
            case 3:
                RunAs<3>(x, y, n, step);
                break;
            default:
                break;
        }
    }
};

}  // namespace

void putpixel(int x, int y, SDL_Color color) {
    Target(color).put(x, y);
    MarkChanged(x, y, x, y);
}

void plot(int x, int y) {
    putpixel(x, y, ColorDefault);
}

void line(int x1, int y1, int x2, int y2) {
    const Target t(ColorDefault);
    // Only the first end point is clamped. The sweep starts its segments at column -2, and
    // moving that end onto column 0 turns the step back to the left edge into a vertical run.
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;

    if (x1 == x2) {
        if (y1 > y2) std::swap(y1, y2);
        if (y1 < 0) y1 = 0;
        if (y2 > t.h) y2 = t.h;
        if (x1 >= t.w || y1 >= t.h) return;
        y2 = std::min(y2, t.h - 1);
        MarkChanged(x1, y1, x1, y2);
        t.Run(x1, y1, y2 - y1 + 1, true);
        return;
    }
    if (y1 == y2) {
        if (x1 > x2) std::swap(x1, x2);
        if (x1 < 0) x1 = 0;
        if (x2 > t.w) x2 = t.w;
        if (y1 >= t.h || x1 >= t.w) return;
        x2 = std::min(x2, t.w - 1);
        MarkChanged(x1, y1, x2, y1);
        t.Run(x1, y1, x2 - x1 + 1, false);
        return;
    }

    // General case: walk down from the upper end point. The error starts at 0, so the minor
    // coordinate steps as late as it can and the last step lands on the lower end point.
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const uint32_t dx = static_cast<uint32_t>(x2 > x1 ? int64_t{x2} - x1 : int64_t{x1} - x2);
    const uint32_t dy = static_cast<uint32_t>(int64_t{y2} - y1);
    const int sx = x2 > x1 ? 1 : -1;
    MarkChanged(std::min(x1, x2), y1, std::max(x1, x2), y2);
    int x = x1;
    int y = y1;
    uint64_t e = 0;
    t.put(x, y);
    if (dx > dy) {
        for (uint32_t i = 0; i < dx; ++i) {
            x += sx;
            e += dy;
            if (e >= dx) {
                e -= dx;
                ++y;
            }
            t.put(x, y);
        }
    } else {
        for (uint32_t i = 0; i < dy; ++i) {
            ++y;
            e += dx;
            if (e >= dy) {
                e -= dy;
                x += sx;
            }
            t.put(x, y);
        }
    }
}

void box(int x1, int y1, int x2, int y2) {
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 < 0) x2 = 0;
    if (y2 < 0) y2 = 0;
    line(x1, y1, x2, y1);
    line(x2, y1, x2, y2);
    line(x2, y2, x1, y2);
    line(x1, y2, x1, y1);
}

void bar(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 < 0) x2 = 0;
    if (y2 < 0) y2 = 0;
    const Target t(ColorDefault);
    if (x1 >= t.w) x1 = t.w - 1;
    if (x2 >= t.w) x2 = t.w - 1;
    if (y1 >= t.h) y1 = t.h - 1;
    if (y2 >= t.h) y2 = t.h - 1;
    if (y1 >= y2) return;
    // The rows are those of line(x1, y, x2, y), already inside the surface.
    MarkChanged(x1, y1, x2, y2 - 1);
    for (int y = y1; y < y2; ++y) t.Run(x1, y, x2 - x1 + 1, false);
}
