/*
 * Text is measured and drawn through FreeType, one glyph at a time. Init must come before
 * OpenFont, which fixes the size and line metrics; the text calls then turn their bytes into
 * character codes and pass them to Size or Render. Both fetch glyphs through Find, which fills the
 * font's own cache, so measuring a text also prepares its drawing. Render takes its surface width
 * from Size, so the two must advance the pen and apply kerning in the same way.
 */
#include "textlayer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <map>
#include <vector>

namespace textlayer {

namespace {

FT_Library library = nullptr;

// 26.6 fixed point to whole pixels, as SDL_ttf rounds them.
int Floor(FT_Long x) {
    // The mask rounds towards minus infinity, which division alone would not: -65 becomes -128 and
    // gives -2, not -1.
    return static_cast<int>((x & -64) / 64);
}
int Ceil(FT_Long x) {
    // 65 becomes 128 and gives 2, while -65 gives -1.
    return static_cast<int>(((x + 63) & -64) / 64);
}

}  // namespace

// A glyph's box relative to the pen and the baseline, and its bitmap of 0s and 1s, one byte a
// pixel.
struct Glyph {
    // Set only once metrics and bitmap are complete, so a glyph that failed is tried again at the
    // next request.
    bool loaded = false;
    FT_UInt index = 0;
    int minx = 0, maxx = 0, miny = 0, maxy = 0, yoffset = 0, advance = 0;
    int width = 0, rows = 0;
    std::vector<unsigned char> bits;
};

struct Font {
    FT_Face face = nullptr;
    int height = 0, ascent = 0, descent = 0;
    Glyph glyphs[256];               // Latin-1, the program's own texts
    std::map<Uint32, Glyph> beyond;  // the rest, met in file names
};

namespace {

// Loads a character's metrics and its one-bit rendering, once. False when it can't.
const Glyph* Find(Font* font, Uint32 ch) {
    // Adding to a std::map does not move its other entries, so glyph pointers handed out earlier
    // stay valid until the font is closed.
    Glyph& g = ch < 256 ? font->glyphs[ch] : font->beyond[ch];
    if (g.loaded) return &g;
    FT_Face face = font->face;
    // A character the font lacks gets index 0, whose glyph is loaded and drawn in its place.
    g.index = FT_Get_Char_Index(face, ch);
    if (FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT) != 0) return nullptr;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    g.minx = Floor(m.horiBearingX);
    g.maxx = g.minx + Ceil(m.width);
    g.maxy = Floor(m.horiBearingY);
    g.miny = g.maxy - Ceil(m.height);
    // Distance from the top of the line to the glyph's top row: with an ascent of 15 and maxy 11,
    // drawing starts at row 4.
    g.yoffset = font->ascent - g.maxy;
    g.advance = Ceil(m.horiAdvance);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return nullptr;
    const FT_Bitmap& b = face->glyph->bitmap;
    g.width = static_cast<int>(b.width);
    g.rows = static_cast<int>(b.rows);
    g.bits.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows), 0);
    for (int r = 0; r < g.rows; ++r) {
        // Rows are pitch bytes apart, which can exceed the bytes the width needs. The leftmost
        // pixel is the highest bit: column 10 is bit 5 of byte 1.
        const unsigned char* src = b.buffer + r * b.pitch;
        for (int c = 0; c < g.width; ++c)
            g.bits[static_cast<size_t>(r * g.width + c)] = (src[c >> 3] >> (7 - (c & 7))) & 1;
    }
    g.loaded = true;
    return &g;
}

bool Kerning(const Font* font) {
    return FT_HAS_KERNING(font->face);
}

int Kern(const Font* font, FT_UInt previous, FT_UInt index) {
    FT_Vector delta;
    FT_Get_Kerning(font->face, previous, index, FT_KERNING_DEFAULT, &delta);
    return static_cast<int>(delta.x >> 6);
}

}  // namespace

int Init() {
    // A repeated call finds the library running and returns 0 without starting another.
    if (library == nullptr && FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        SDL_SetError("Couldn't init FreeType engine");
        return -1;
    }
    return 0;
}

Font* OpenFont(const char* file, int ptsize) {
    if (library == nullptr) {
        SDL_SetError("Library not initialized");
        return nullptr;
    }
    FT_Face face;
    if (file == nullptr || FT_New_Face(library, file, 0, &face) != 0) {
        SDL_SetError("Couldn't load font file");
        return nullptr;
    }
    // A Unicode character map, as SDL_ttf picks it.
    for (int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap map = face->charmaps[i];
        // The first match wins; if none matches, the face keeps the map FreeType chose on opening
        // it.
        if ((map->platform_id == 3 && (map->encoding_id == 1 || map->encoding_id == 0)) ||
            (map->platform_id == 2 && map->encoding_id == 1) || map->platform_id == 0) {
            FT_Set_Charmap(face, map);
            break;
        }
    }
    // Sizes are in 64ths of a point and a resolution of 0 means 72 dpi, so 20 points are passed as
    // 1280 and give 20 pixels to the em.
    if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, ptsize * 64, 0, 0) != 0) {
        FT_Done_Face(face);
        SDL_SetError("Couldn't set font size");
        return nullptr;
    }
    Font* font = new Font;
    font->face = face;
    const FT_Fixed scale = face->size->metrics.y_scale;
    font->ascent = Ceil(FT_MulFix(face->ascender, scale));
    font->descent = Ceil(FT_MulFix(face->descender, scale));
    // The descent is normally negative: 15 and -4 give 15 + 4 + 1 = 20 rows.
    font->height = font->ascent - font->descent + 1;
    return font;
}

void CloseFont(Font* font) {
    if (font == nullptr) return;
    FT_Done_Face(font->face);
    delete font;
}

int FontHeight(const Font* font) {
    return font->height;
}

namespace {

// A text's characters: its bytes as Latin-1, or decoded from UTF-8 as SDL_ttf decodes it
// (into 16 bits; the caller gives valid UTF-8).
std::vector<Uint32> Latin1(const char* text) {
    std::vector<Uint32> out;
    // The cast keeps bytes above 127 positive: 0xE9 becomes 233, an index into the Latin-1 table,
    // rather than a huge code.
    for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

std::vector<Uint32> Utf8(const char* text) {
    std::vector<Uint32> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        Uint32 ch = *p++;
        // The lead byte tells how many bytes follow. For E2 80 A6 that is 2, the mask 0x0F leaves
        // 2, and the next two bytes build 0x80 and then 0x2026.
        int more = ch >= 0xF0 ? 3 : ch >= 0xE0 ? 2 : ch >= 0xC0 ? 1 : 0;
        if (more > 0) ch &= 0x3F >> more;
        // The terminator is no continuation byte, so a sequence cut short ends here without
        // reading beyond the text.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) ch = ch << 6 | (*p++ & 0x3F);
        out.push_back(ch & 0xFFFF);
    }
    return out;
}

int Size(Font* font, const std::vector<Uint32>& text, int* w, int* h) {
    int minx = 0, maxx = 0, x = 0;
    FT_UInt previous = 0;
    const bool kerning = Kerning(font);
    for (Uint32 ch : text) {
        const Glyph* g = Find(font, ch);
        if (g == nullptr) {
            SDL_SetError("Couldn't find glyph");
            return -1;
        }
        if (kerning && previous != 0 && g->index != 0) x += Kern(font, previous, g->index);
        if (x + g->minx < minx) minx = x + g->minx;
        // The larger of the two counts, so a space keeps its advance and a glyph that overhangs
        // its advance is not cut. A lone glyph with minx -2, maxx 9 and advance 8 measures 9 + 2 =
        // 11.
        const int right = x + (g->advance > g->maxx ? g->advance : g->maxx);
        if (right > maxx) maxx = right;
        x += g->advance;
        previous = g->index;
    }
    if (w != nullptr) *w = maxx - minx;
    if (h != nullptr) *h = font->height;
    return 0;
}

SDL_Surface* Render(Font* font, const std::vector<Uint32>& text, SDL_Color fg) {
    int width = 0, height = 0;
    // An empty text measures 0 and ends here, before a surface is made.
    if (Size(font, text, &width, &height) < 0 || width == 0) {
        SDL_SetError("Text has zero width");
        return nullptr;
    }
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 8, 0, 0, 0, 0);
    if (s == nullptr) return nullptr;
    // Entry 0 is the inverse of fg, and as 255 - n never equals a whole n, the transparent
    // background always differs from the text colour.
    SDL_Color colours[2] = {{static_cast<Uint8>(255 - fg.r), static_cast<Uint8>(255 - fg.g),
                             static_cast<Uint8>(255 - fg.b), 0},
                            {fg.r, fg.g, fg.b, 0}};
    SDL_SetColors(s, colours, 0, 2);
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, 0);
    const bool kerning = Kerning(font);
    Uint8* const pixels = static_cast<Uint8*>(s->pixels);
    const Uint8* const end = pixels + s->pitch * s->h;
    int xstart = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* g = Find(font, text[i]);
        if (g == nullptr) {
            SDL_FreeSurface(s);
            return nullptr;
        }
        // FreeType may give a bitmap wider than the glyph's box.
        const int cols = g->width > g->maxx - g->minx ? g->maxx - g->minx : g->width;
        if (kerning && previous != 0 && g->index != 0) xstart += Kern(font, previous, g->index);
        // A first glyph that reaches left of its pen starts that much further right.
        if (i == 0 && g->minx < 0) xstart -= g->minx;
        for (int row = 0; row < g->rows; ++row) {
            const int y = row + g->yoffset;
            if (y < 0 || y >= s->h) continue;
            Uint8* dst = pixels + y * s->pitch + xstart + g->minx;
            const unsigned char* src = g->bits.data() + row * g->width;
            // Combining with OR lets kerned glyphs overlap: a blank pixel of the later one does
            // not erase a set pixel of the earlier.
            for (int col = cols; col > 0 && dst < end; --col, ++dst, ++src)
                if (dst >= pixels) *dst |= *src;
        }
        xstart += g->advance;
        previous = g->index;
    }
    // The caller owns the new surface and must free it.
    return s;
}

}  // namespace

int SizeText(Font* font, const char* text, int* w, int* h) {
    return Size(font, Latin1(text), w, h);
}

int SizeUTF8(Font* font, const char* text, int* w, int* h) {
    return Size(font, Utf8(text), w, h);
}

SDL_Surface* RenderText_Solid(Font* font, const char* text, SDL_Color fg) {
    return Render(font, Latin1(text), fg);
}

SDL_Surface* RenderUTF8_Solid(Font* font, const char* text, SDL_Color fg) {
    return Render(font, Utf8(text), fg);
}

}  // namespace textlayer
