/*
 * Three boxes for picking a number or a list item share one arrow hit test and one drawing
 * routine, and differ in what they step through. A mouse position goes to get, whose 1 matches
 * Increm and 2 Decrem; get itself changes nothing, and a step shows on the screen only after the
 * next Dibujar. In the two list boxes current is a slot index, and stepping relies on the filled
 * slots lying together from slot 0, which Append keeps true by taking the first empty one.
 */
#include <cstdio>

#include "objetos.h"
#include "xgrafi.h"

namespace {

// The arrow column is x1 + 1 to x1 + 19; the row h between the arrows belongs to neither.
Uint8 ArrowHit(int x1, int y1, int y2, int x, int y) {
    // For y1 = 0 and y2 = 24, h is 12: rows 1 to 11 hit the upper arrow and rows 13 to 23 the
    // lower one.
    const int h = y2 - (y2 - y1) / 2;
    if (x1 < x && x < x1 + 20 && y1 < y && y < h) return 1;
    if (x1 < x && x < x1 + 20 && h < y && y < y2) return 2;
    return 0;
}

// Fill, frame, the six lines of the arrow column, then the text right of it.
void DrawSpin(int x1, int y1, int x2, int y2, Uint8 r, Uint8 g, Uint8 b, const char* text) {
    // The fill comes first because it would cover the frame and the arrow lines, and the text goes
    // on last.
    setcolor(r, g, b);
    bar(x1, y1, x2, y2);
    setcolor(0, 0, 0);
    box(x1, y1, x2, y2);
    const int m = y1 + (y2 - y1) / 2;
    line(x1 + 18, y1, x1 + 18, y2);
    line(x1, m, x1 + 18, m);
    line(x1, m, x1 + 9, y1);
    line(x1 + 9, y1, x1 + 18, m);
    line(x1, m, x1 + 9, y2);
    line(x1 + 9, y2, x1 + 18, m);
    DibujarTexto(x1 + 20, y1 + 2, text, textColor);
}

// Items fill slots 0 to n - 1; the count stops at the first empty slot.
template <typename IsEmpty>
int ItemCount(IsEmpty empty) {
    // The bound is tested before the slot, so a full list ends at 15 without reading past the
    // array.
    int n = 0;
    while (n < SPIN_ITEMS && !empty(n)) ++n;
    return n;
}

// With three items current stops at 2. With none, n - 1 is -1 and current stays where it is.
void StepUp(int& current, int n) {
    if (current < n - 1) ++current;
}

void StepDown(int& current) {
    if (current > 0) --current;
}

}  // namespace

SpinBox::SpinBox(int x, int y, int width, int height, int minimum, int maximum, int stepBy)
    : x1(x),
      y1(y),
      x2(x + width),
      y2(y + height),
      maxValue(maximum),
      minValue(minimum),
      step(stepBy),
      current(minimum) {}

SpinBox::SpinBox(int x, int y) : SpinBox(x, y, 50, 24, 0, 10, 1) {}

void SpinBox::SetValue(int v) {
    current = v;
}

int SpinBox::GetValue() {
    return current;
}

void SpinBox::Increm() {
    // With a maximum of 10 and a step of 3, 9 goes to 12 and is pulled back to 10; the next Decrem
    // then gives 7, not 9.
    current = current + step;
    if (current > maxValue) current = maxValue;
}

void SpinBox::Decrem() {
    current = current - step;
    if (current < minValue) current = minValue;
}

Uint8 SpinBox::get(int x, int y) {
    return ArrowHit(x1, y1, y2, x, y);
}

void SpinBox::Dibujar() {
    char text[16];
    snprintf(text, sizeof text, "%d", current);
    DrawSpin(x1, y1, x2, y2, 200, 150, 255, text);
}

// The empty initialiser of items sets the pointers to null, the mark of a free slot that Append,
// Increm and Dibujar look for.
SpinBoxS::SpinBoxS(int x, int y, int width, int height)
    : x1(x), y1(y), x2(x + width), y2(y + height), current(0), items() {}

SpinBoxS::SpinBoxS(int x, int y) : SpinBoxS(x, y, 100, 24) {}

void SpinBoxS::SetValue(int v) {
    current = v;
}

int SpinBoxS::GetValue() {
    return current;
}

void SpinBoxS::Increm() {
    StepUp(current, ItemCount([this](int i) { return items[i] == nullptr; }));
}

void SpinBoxS::Decrem() {
    StepDown(current);
}

void SpinBoxS::Append(const char* text) {
    for (auto& slot : items) {
        if (slot == nullptr) {
            slot = text;
            return;
        }
    }
}

Uint8 SpinBoxS::get(int x, int y) {
    return ArrowHit(x1, y1, y2, x, y);
}

void SpinBoxS::Dibujar() {
    // SetValue stores any number, so the range must be tested before current is used as an index.
    if (current < 0 || current >= SPIN_ITEMS || items[current] == nullptr) return;
    char text[LABEL_SIZE];
    SetLabelText(text, items[current]);
    DrawSpin(x1, y1, x2, y2, 150, 150, 255, text);
}

SpinBoxD::SpinBoxD(int x, int y, int width, int height)
    : x1(x), y1(y), x2(x + width), y2(y + height), current(0), items() {}

SpinBoxD::SpinBoxD(int x, int y) : SpinBoxD(x, y, 100, 24) {}

void SpinBoxD::SetValue(int v) {
    current = v;
}

int SpinBoxD::GetValue() {
    return current;
}

void SpinBoxD::Increm() {
    StepUp(current, ItemCount([this](int i) { return items[i][0] == '\0'; }));
}

void SpinBoxD::Decrem() {
    StepDown(current);
}

void SpinBoxD::Append(const char* text) {
    for (auto& slot : items) {
        if (slot[0] == '\0') {
            // An empty or null text leaves the slot's first byte zero, so the slot still counts as
            // free and the next Append takes it.
            SetLabelText(slot, text);
            return;
        }
    }
}

Uint8 SpinBoxD::get(int x, int y) {
    return ArrowHit(x1, y1, y2, x, y);
}

void SpinBoxD::Dibujar() {
    if (current < 0 || current >= SPIN_ITEMS || items[current][0] == '\0') return;
    DrawSpin(x1, y1, x2, y2, 150, 150, 255, items[current]);
}
