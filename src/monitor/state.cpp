// The monitor's shared state, with every start value.
#include "main.h"
#include "port/port.h"

char CLAVE[8] = "TRVXV3";
int tiempo1 = 7;
int timePort = 5;
// An index into the panel's zoom items, not a factor: 1 is "/2", so a sample of 300 is scaled to
// 150.
int ZOOM = 1;
int pantaX = 800;
int pantaY = 450;
const char* myport[MYPORT_SLOTS] = {
    PortNames[0], PortNames[1], PortNames[2], PortNames[3], PortNames[4],  PortNames[5],
    PortNames[6], PortNames[7], PortNames[8], PortNames[9], PortNames[10], PortNames[11],
};
SDL_Event event;
char VARI[LINE_SIZE];
int ContadorI;
char Binput[LINE_SIZE];
char Binput2[4];
int PAUSA;
int INDEX;
int xx;
bool portok;
bool PULSO;
int val0, val1, val2;
// The previous sample's row before INDEX is subtracted, so the joining line follows a changed
// offset.
int anteriorVal;

Boton* Bexit;
TextoS* BPM;
TextoE* Tdivisor;
TextoE* Bdevice;
SpinBox* Sdesplazamiento;
TextoS* Tdesplaza;
SpinBoxS* Szoom;
CBoton* BModoDibujo;

SDL_Color textColor = {25, 25, 25, 0};
