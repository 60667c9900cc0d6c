// SDL_ttf's calls that the program makes, answered by the project's own text layer, for
// systems where SDL_ttf is not at hand (the Windows build).
#ifndef TREVANIX_SDL_TTF_SHIM_H
#define TREVANIX_SDL_TTF_SHIM_H

#include "textlayer.h"

typedef textlayer::Font TTF_Font;

inline int TTF_Init() {
    return textlayer::Init();
}
inline TTF_Font* TTF_OpenFont(const char* file, int ptsize) {
    return textlayer::OpenFont(file, ptsize);
}
inline void TTF_CloseFont(TTF_Font* font) {
    textlayer::CloseFont(font);
}
inline int TTF_FontHeight(const TTF_Font* font) {
    return textlayer::FontHeight(font);
}
inline int TTF_SizeText(TTF_Font* font, const char* text, int* w, int* h) {
    return textlayer::SizeText(font, text, w, h);
}
inline SDL_Surface* TTF_RenderText_Solid(TTF_Font* font, const char* text, SDL_Color fg) {
    return textlayer::RenderText_Solid(font, text, fg);
}
inline int TTF_SizeUTF8(TTF_Font* font, const char* text, int* w, int* h) {
    return textlayer::SizeUTF8(font, text, w, h);
}
inline SDL_Surface* TTF_RenderUTF8_Solid(TTF_Font* font, const char* text, SDL_Color fg) {
    return textlayer::RenderUTF8_Solid(font, text, fg);
}

#endif
