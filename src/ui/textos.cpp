/*
 * Texts are cut to label size or fitted to a box, then rendered and blitted to the screen by one
 * shared routine. A framed box holds either a label or a longer UTF-8 name, and the name wins at
 * drawing time while it is not empty.
 */
#include <cstdio>
#include <cstring>

#include "objetos.h"
#include "xgrafi.h"

void SetLabelText(char* label, const char* src) {
    if (src == nullptr) src = "";
    // At most 19 bytes of src are examined, so a text of 25 characters gives n = 19 and the
    // terminator lands in label[19], the last byte.
    size_t n = strnlen(src, LABEL_SIZE - 1);
    memcpy(label, src, n);
    label[n] = '\0';
}

void DibujarTexto(int x, int y, const char* text, SDL_Color color, bool utf8) {
    // The surface belongs to the cache behind RenderedText, so it must not be freed here.
    SDL_Surface* rendered = RenderedText(font, text, color, utf8);
    if (rendered == nullptr) return;  // an empty text renders to nothing
    apply_surface(x, y, rendered, screen);
}

TextoE::TextoE(int x, int y, const char* text) : TextoE(x, y, 100, 24, text) {}

TextoE::TextoE(int x, int y, int width, int height, const char* text)
    : x1(x), y1(y), x2(x + width), y2(y + height) {
    SetLabelText(label, text);
}

void TextoE::Value(int n) {
    // Without this, Dibujar would go on showing the earlier name instead of the number.
    utf8.clear();
    char text[16];
    snprintf(text, sizeof text, "%d", n);
    SetLabelText(label, text);
}

void TextoE::Value(float f) {
    utf8.clear();
    char text[64];  // room for the widest float in "%.2f"
    snprintf(text, sizeof text, "%.2f", static_cast<double>(f));
    SetLabelText(label, text);
}

void TextoE::Value(const char* text) {
    utf8.clear();
    SetLabelText(label, text);
}

void TextoE::Dibujar() {
    setcolor(200, 200, 255);
    bar(x1, y1, x2, y2);
    setcolor(0, 0, 0);
    box(x1, y1, x2, y2);
    if (utf8.empty())
        DibujarTexto(x1 + 2, y1 + 2, label, textColor);
    else
        DibujarTexto(x1 + 2, y1 + 2, utf8.c_str(), textColor, true);
}

// The text starts two pixels inside the frame and ends two before it.
void TextoE::ValueUTF8(const char* text) {
    // A box 100 wide leaves 97 pixels, columns x1 + 2 to x1 + 98.
    utf8 = FitUTF8(font, text, x2 - x1 - 3);
}

TextoS::TextoS(int x, int y, const char* text) : x1(x), y1(y) {
    SetLabelText(label, text);
}

void TextoS::Dibujar() {
    DibujarTexto(x1, y1, label, textColor);
}

void TextoS::DibujarColor() {
    DibujarTexto(x1, y1, label, ColorDefault);
}
