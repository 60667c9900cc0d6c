// A text layer over FreeType 2 for where SDL_ttf is not at hand: just the calls of SDL_ttf 2.0
// that the program makes, giving the same sizes and the same pixels as SDL_ttf 2.0.11. A font
// is opened at a size in points (at 72 dpi, as SDL_ttf does); text is single-byte Latin-1, or UTF-8
// within the 16 bits that SDL_ttf 2.0 knows.
#ifndef TREVANIX_TEXTLAYER_H
#define TREVANIX_TEXTLAYER_H

#include <SDL.h>

namespace textlayer {

struct Font;

// Starts FreeType. Returns 0, or -1 with SDL's error set.
int Init();

// Opens the TrueType file at ptsize points; null with SDL's error set when it can't.
Font* OpenFont(const char* file, int ptsize);

// Closes a font that OpenFont opened; null is let be.
void CloseFont(Font* font);

// The height of a line of text: ascent, descent and the baseline's row.
int FontHeight(const Font* font);

// The width and height text would take. Returns 0, or -1 when a glyph can't be loaded.
int SizeText(Font* font, const char* text, int* w, int* h);

// The same for a text in UTF-8.
int SizeUTF8(Font* font, const char* text, int* w, int* h);

// text rendered without smoothing into a new 8-bit surface: colour 1 the glyphs in fg,
// colour 0 their background, which is the colour key. Null for an empty text.
SDL_Surface* RenderText_Solid(Font* font, const char* text, SDL_Color fg);

// The same for a text in UTF-8.
SDL_Surface* RenderUTF8_Solid(Font* font, const char* text, SDL_Color fg);

}  // namespace textlayer

#endif
