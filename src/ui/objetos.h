// Widget toolkit: plain classes that draw themselves with the drawing layer and answer hit
// tests for a mouse position. No virtual operations, no destructors of their own.
//
// A widget draws only in Dibujar and never publishes; it sets the pen before each fill or frame
// and leaves it at the last colour it set. Hit tests use strict inequalities, so a point on
// a frame line is outside. Every stored text is a Label: at most the first 19 characters,
// always terminated.
#ifndef TREVANIX_OBJETOS_H
#define TREVANIX_OBJETOS_H

#include <SDL.h>

#include <string>

// The widgets' text colour, (25, 25, 25); it lives with the monitor's shared state.
extern SDL_Color textColor;

enum { LABEL_SIZE = 20, SPIN_ITEMS = 15 };

// Copies the first 19 characters of src (all of a shorter one) into a Label and terminates it.
void SetLabelText(char* label, const char* src);

// Renders text in `font` and color and blits it with its top-left corner at (x, y).
void DibujarTexto(int x, int y, const char* text, SDL_Color color, bool utf8 = false);

class Objetos {
  public:
    Objetos() {}
};

// A filled, framed box that shows a short text or number.
class TextoE : public Objetos {
  public:
    int x1, y1, x2, y2;
    char label[LABEL_SIZE];

    TextoE(int x, int y, const char* text);  // 100 x 24
    TextoE(int x, int y, int width, int height, const char* text);
    void Value(int n);             // "%d"
    void Value(float f);           // "%.2f"
    void Value(const char* text);  // the text itself
    void Dibujar();                // pale blue fill, black frame, text at (x1 + 2, y1 + 2)

    // A name of any length in UTF-8 (a file's), shown instead of the label until the next
    // Value: cut with "…" to stay inside the box. Needs the fonts loaded.
    void ValueUTF8(const char* text);
    std::string utf8;  // that name as it is drawn, empty when the label is shown
};

// A bare line of text whose top-left corner is at (x1, y1).
class TextoS : public Objetos {
  public:
    int x1, y1;
    char label[LABEL_SIZE];

    TextoS(int x, int y, const char* text);
    void Dibujar();       // in textColor
    void DibujarColor();  // in the pen colour
};

// A 16 x 16 check box with its text to the right.
class Chequeo : public Objetos {
  public:
    int x1, y1, x2, y2;
    bool marked;
    char label[LABEL_SIZE];

    Chequeo(int x, int y, const char* text);
    Chequeo(int x, int y, const char* text, bool marked);
    void set(bool m);
    bool value();
    bool get(int x, int y);  // the square only, not its text
    void Dibujar();
};

// What both buttons share: a rectangle, a caption and a hit test.
class Xboton {
  public:
    int x1, y1, x2, y2;
    char label[LABEL_SIZE];

    Xboton(int x, int y, int width, int height, const char* text);
    Xboton(int x, int y, const char* text);  // 100 x 24
    void SetLabel(const char* text);
    bool get(int x, int y);
};

// A push button drawn raised or sunken, as the caller chooses at each draw.
class Boton : public Xboton {
  public:
    Boton(int x, int y, int width, int height, const char* text);
    Boton(int x, int y, const char* text);
    void Dibujar(bool pressed);  // sunken when pressed
};

// A toggle button: raised while its state is on, sunken while it is off.
class CBoton : public Xboton {
  public:
    bool state;

    CBoton(int x, int y, const char* text);  // 100 x 24, off
    void SetValue(bool v);
    bool GetValue();
    void Dibujar();
};

// A number between a minimum and a maximum, stepped by the arrow column at the left edge.
class SpinBox : public Objetos {
  public:
    int x1, y1, x2, y2;
    int maxValue, minValue, step, current;

    SpinBox(int x, int y, int width, int height, int minimum, int maximum, int step);
    SpinBox(int x, int y);  // 50 x 24, 0 to 10 in steps of 1
    void SetValue(int v);   // unchecked
    int GetValue();
    void Increm();            // up one step, then at most maxValue
    void Decrem();            // down one step, then at least minValue
    Uint8 get(int x, int y);  // 1 upper arrow, 2 lower arrow, 0 elsewhere
    void Dibujar();
};

// A list of up to 15 texts that the caller owns and keeps alive; only pointers are kept.
class SpinBoxS : public Objetos {
  public:
    int x1, y1, x2, y2;
    int current;
    const char* items[SPIN_ITEMS];

    SpinBoxS(int x, int y, int width, int height);
    SpinBoxS(int x, int y);  // 100 x 24
    void SetValue(int v);
    int GetValue();
    void Increm();
    void Decrem();
    void Append(const char* text);  // fills the first empty slot; ignored when full
    Uint8 get(int x, int y);
    void Dibujar();  // draws nothing at all when current shows no item
};

// A list of up to 15 texts copied in as Labels; an empty text adds no item.
class SpinBoxD : public Objetos {
  public:
    int x1, y1, x2, y2;
    int current;
    char items[SPIN_ITEMS][LABEL_SIZE];

    SpinBoxD(int x, int y, int width, int height);
    SpinBoxD(int x, int y);  // 100 x 24
    void SetValue(int v);
    int GetValue();
    void Increm();
    void Decrem();
    void Append(const char* text);
    Uint8 get(int x, int y);
    void Dibujar();
};

#endif
