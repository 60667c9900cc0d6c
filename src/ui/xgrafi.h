// Drawing layer: the window and its display surface, the three fonts, optional images,
// blits and text, and the pen with the pixel, line and rectangle primitives.
//
// Everything draws into `screen` and nothing is shown until the caller publishes. Every
// primitive, text and blit notes the rectangle it may have changed, clipped to the surface;
// Publish then updates just those rectangles on the display, merged so that a bar or a run of
// columns is one rectangle. Every primitive reads the size, pitch and pixel format of
// `screen` afresh at each call and maps its colour once for the call. Nothing is ever written
// outside the surface.
#ifndef TREVANIX_XGRAFI_H
#define TREVANIX_XGRAFI_H

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>

extern int SCREEN_WIDTH;   // 800 until init stores its width
extern int SCREEN_HEIGHT;  // 600 until init stores its height
extern int SCREEN_BPP;     // 32
extern SDL_Surface* screen;
extern SDL_Surface* background;  // optional first image, null unless loaded
extern SDL_Surface* dots;        // optional second image, null unless loaded
extern TTF_Font* font;           // 20 points: the widgets and the three-argument PrintTexto
extern TTF_Font* font1;          // 10 points
extern TTF_Font* font2;          // 40 points: the panel's title
extern SDL_Color ColorDefault;   // the pen, black until the first setcolor

// Starts SDL and SDL_ttf and opens the width x height x 32 window. Returns 1, or 0 on
// failure; prints the depth line, and "TTF_Init: ..." when the font engine fails.
int init(int width, int height);

// Loads the optional images and the font at 20, 10 and 40 points; any argument may be
// null. Returns 1, or 0 at the first failure, with its message printed.
int load_files(const char* image1, const char* image2, const char* fontFile);

// Frees the images and shuts SDL down.
void clean_up();

// Loads an image in the display's format with cyan as its colour key. Returns the new
// surface, owned by the caller, or null ("Error al cargar %s\n" when the file can't be read).
SDL_Surface* load_image(const char* fileName);

// The image in a file, as it is: with SDL_image where it is at hand (image_sdl.cpp), else
// with SDL's own BMP loader (image_bmp.cpp). Null when it can't be read.
SDL_Surface* ReadImage(const char* fileName);

// Blits all of source onto destination with its top-left corner at (x, y).
void apply_surface(int x, int y, SDL_Surface* source, SDL_Surface* destination);

// Blits the clip part of source (all of it when clip is null) onto destination at (x, y).
void apply_surfaceB(int x, int y, SDL_Surface* source, SDL_Surface* destination, SDL_Rect* clip);

// text rendered solid in textFont and color, from a cache of recent texts that owns the
// surface (freed when the fonts are loaded again or SDL shuts down); null for an empty text.
// text is Latin-1, as the program's own texts are, or UTF-8 when utf8 says so.
SDL_Surface* RenderedText(TTF_Font* textFont, const char* text, SDL_Color color, bool utf8);

// text, any bytes taken as UTF-8, made fit for RenderedText in UTF-8 and for width pixels in
// textFont: what is no character becomes "?", and a text too wide is cut after its last
// character that leaves room for "…".
std::string FitUTF8(TTF_Font* textFont, const char* text, int width);

// Writes text at (x, y) in the pen colour, with `font` or with textFont.
void PrintTexto(int x, int y, const char* text);
void PrintTexto(int x, int y, const char* text, TTF_Font* textFont);

// Sets the pen.
void setcolor(Uint8 r, Uint8 g, Uint8 b);

// Sets pixel (x, y) to color; a pixel outside the surface is left alone.
void putpixel(int x, int y, SDL_Color color);

// Sets pixel (x, y) to the pen colour.
void plot(int x, int y);

// A line in the pen colour, both end points included.
void line(int x1, int y1, int x2, int y2);

// A rectangle outline in the pen colour, all four corners included.
void box(int x1, int y1, int x2, int y2);

// A filled rectangle in the pen colour: columns x1 to x2, rows y1 to y2 - 1.
void bar(int x1, int y1, int x2, int y2);

// Makes what was drawn since the last publish visible: the whole screen with SDL_Flip when
// everything has changed, otherwise the changed rectangles with SDL_UpdateRects; nothing when
// nothing changed. Returns 0, or SDL_Flip's -1.
int Publish();

// Publishes the whole screen with SDL_Flip, whatever was noted. Returns SDL_Flip's result.
int PublishAll();

// Notes that everything on the screen has changed, as after a new video mode, so that the
// next Publish shows the whole screen.
void MarkAll();

// Counts the calls of MarkAll, so that a caller can tell that what it drew may be gone.
unsigned ScreenEpoch();

// Notes that columns x1..x2 and rows y1..y2 (inclusive) may have changed; clipped to the
// surface. The primitives, texts and blits call it themselves.
void MarkChanged(int x1, int y1, int x2, int y2);

// The rectangles that the next Publish would update, or all true when it would flip.
struct Changed {
    bool all;
    int count;
    const SDL_Rect* rects;
};
Changed PendingChanges();

#endif
