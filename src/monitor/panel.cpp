// The control panel under the plot area.
#include "main.h"
#include "ui/xgrafi.h"

namespace {

// The zoom items, in the order of ZOOM's values; the spin box keeps these pointers.
const char* const kZoomItems[] = {"/4", "/2", "X1", "X2", "X4"};

// After a step of the offset or the zoom, even at an end, the plot restarts.
void Replot() {
    ModifiG();
    Representar();
}

}  // namespace

void CrearPanel() {
    Bexit = new Boton(672, 554, "Salir");
    BPM = new TextoS(120, 554, "BPM");
    Tdivisor = new TextoE(10, 554, "Pulsos");
    Bdevice = new TextoE(374, 554, 205, 24, "device");
    Sdesplazamiento = new SpinBox(10, 492, 80, 24, -120, 120, 10);
    Tdesplaza = new TextoS(100, 494, "Desplazar");
    Szoom = new SpinBoxS(10, 524, 80, 24);
    for (const char* item : kZoomItems) Szoom->Append(item);
    BModoDibujo = new CBoton(250, 554, "PAUSE");
}

void Repaint() {
    Bexit->Dibujar(false);
    setcolor(253, 251, 7);
    PrintTexto(250, 492, "Trevanixv3", font2);
    Sdesplazamiento->Dibujar();
    BPM->Dibujar();
    Tdesplaza->Dibujar();
    Szoom->Dibujar();
    Tdivisor->Dibujar();
    BModoDibujo->Dibujar();
    Bdevice->Dibujar();
    Publish();
}

void PrintConsola(const char* text) {
    Bdevice->Value(text);
    Bdevice->Dibujar();
    Publish();
}

bool Presionar(int x, int y) {
    if (Bexit->get(x, y)) {
        Bexit->Dibujar(true);
        Publish();
        return true;
    }
    if (Uint8 arrow = Sdesplazamiento->get(x, y)) {
        if (arrow == 1)
            Sdesplazamiento->Increm();
        else
            Sdesplazamiento->Decrem();
        Replot();
        return false;
    }
    if (Uint8 arrow = Szoom->get(x, y)) {
        if (arrow == 1)
            Szoom->Increm();
        else
            Szoom->Decrem();
        Replot();
        return false;
    }
    if (BModoDibujo->get(x, y)) {
        const bool paused = !BModoDibujo->GetValue();
        PAUSA = paused ? 1 : 0;
        BModoDibujo->SetValue(paused);
        BModoDibujo->SetLabel(paused ? "noPAUSE" : "PAUSE");
        BModoDibujo->Dibujar();
        Publish();
    }
    return false;
}
