/*
 * Draws buttons and check boxes on the shared screen and tells whether a point falls inside one.
 * The constructors turn position and size into two corners, which both the drawing and the hit
 * tests use, so the two agree. Setting a state draws nothing: the new look appears at the next
 * Dibujar.
 */
#include <cstdio>

#include "objetos.h"
#include "xgrafi.h"

namespace {

// The fill comes first because the three outlines, each one pixel further in, are drawn over it.
void Raised(const Xboton& b) {
    setcolor(230, 230, 230);
    bar(b.x1, b.y1, b.x2, b.y2);
    setcolor(150, 150, 150);
    box(b.x1 + 2, b.y1 + 2, b.x2 - 2, b.y2 - 2);
    setcolor(100, 100, 100);
    box(b.x1 + 1, b.y1 + 1, b.x2 - 1, b.y2 - 1);
    setcolor(0, 0, 0);
    box(b.x1, b.y1, b.x2, b.y2);
}

void Sunken(const Xboton& b) {
    setcolor(150, 150, 150);
    bar(b.x1, b.y1, b.x2, b.y2);
    setcolor(0, 0, 0);
    box(b.x1, b.y1, b.x2, b.y2);
    setcolor(250, 250, 250);
    box(b.x1 + 1, b.y1 + 1, b.x2 - 1, b.y2 - 1);
    setcolor(200, 200, 200);
    box(b.x1 + 2, b.y1 + 2, b.x2 - 2, b.y2 - 2);
}

// Centred across the button, left-aligned when wider, its top 2 pixels below y1. Each
// division truncates on its own. When the caption can't be measured it stays at x1.
void Caption(const Xboton& b) {
    SDL_Surface* rendered = RenderedText(font, b.label, textColor, false);
    int w = 0;
    int h = 0;
    int offset = 0;
    if (TTF_SizeText(font, b.label, &w, &h) == 0) {
        // For a button 100 wide and a caption 45 wide this is 50 - 22 = 28, where halving the
        // difference would give 27.
        offset = (b.x2 - b.x1) / 2 - w / 2;
        if (offset < 0) offset = 0;
    } else {
        fputs("Error tamaño texto", stdout);
    }
    if (rendered == nullptr) return;
    apply_surface(b.x1 + offset, b.y1 + 2, rendered, screen);
}

}  // namespace

Xboton::Xboton(int x, int y, int width, int height, const char* text)
    : x1(x), y1(y), x2(x + width), y2(y + height) {
    SetLabelText(label, text);
}

Xboton::Xboton(int x, int y, const char* text) : Xboton(x, y, 100, 24, text) {}

void Xboton::SetLabel(const char* text) {
    SetLabelText(label, text);
}

bool Xboton::get(int x, int y) {
    // The border itself doesn't count: with x1 = 10 and x2 = 110, x hits from 11 to 109.
    return x1 < x && x < x2 && y1 < y && y < y2;
}

Boton::Boton(int x, int y, int width, int height, const char* text)
    : Xboton(x, y, width, height, text) {}

Boton::Boton(int x, int y, const char* text) : Xboton(x, y, text) {}

void Boton::Dibujar(bool pressed) {
    if (pressed)
        Sunken(*this);
    else
        Raised(*this);
    Caption(*this);
}

CBoton::CBoton(int x, int y, const char* text) : Xboton(x, y, text), state(false) {}

void CBoton::SetValue(bool v) {
    state = v;
}

bool CBoton::GetValue() {
    return state;
}

// A true state gives the raised look, whereas true passed to Boton's Dibujar gives the sunken one.
void CBoton::Dibujar() {
    if (state)
        Raised(*this);
    else
        Sunken(*this);
    Caption(*this);
}

Chequeo::Chequeo(int x, int y, const char* text) : Chequeo(x, y, text, false) {}

Chequeo::Chequeo(int x, int y, const char* text, bool m)
    : x1(x), y1(y), x2(x + 16), y2(y + 16), marked(m) {
    SetLabelText(label, text);
}

void Chequeo::set(bool m) {
    marked = m;
}

bool Chequeo::value() {
    return marked;
}

bool Chequeo::get(int x, int y) {
    // Only the 16-pixel box responds, not the label to its right.
    return x1 < x && x < x2 && y1 < y && y < y2;
}

void Chequeo::Dibujar() {
    setcolor(230, 230, 230);
    // Filling the whole box first wipes out an earlier mark once marked is false.
    bar(x1, y1, x2, y2);
    setcolor(0, 0, 0);
    box(x1, y1, x2, y2);
    if (marked) {
        setcolor(255, 0, 0);
        bar(x1 + 4, y1 + 4, x2 - 4, y2 - 4);
    }
    DibujarTexto(x2 + 4, y1, label, textColor);
}
