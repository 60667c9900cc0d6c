#include "replay.h"

#include "main.h"

void Replay(const std::string& bytes) {
    OpenScreen();
    if (Bexit == nullptr) CrearPanel();
    PAUSA = 0;
    INDEX = 100;
    ZOOM = 0;
    xx = 0;
    anteriorVal = 0;
    ContadorI = 0;
    FillScreen(kStartUp);
    setcolor(255, 255, 255);
    bar(0, 0, pantaX, pantaY);
    for (char b : bytes)
        if (Ensamblar(b)) analizar();
}

Points PlotDifferences(const Frame& f) {
    Points d;
    if (f.w < 800 || f.h < 451) return Rect(0, 0, 799, 450);
    for (int y = 0; y <= 450; ++y)
        for (int x = 0; x < 800; ++x)
            if (f.At(x, y) != At(x, y)) d.insert({x, y});
    return d;
}
