// The monitor: start-up, the main loop and its keys, the control panel, the acquisition
// tick with its line assembler, record parsing with the sweep trace, and the sensor search.
//
// All state is global and lives for the whole run; state.cpp defines it with its start
// values. Everything runs on one thread.
#ifndef TREVANIX_MAIN_H
#define TREVANIX_MAIN_H

#include <SDL.h>

#include "ui/objetos.h"

enum { LINE_SIZE = 100, MYPORT_SLOTS = 16 };

extern char CLAVE[8];  // the sensor's tag, "TRVXV3"; its first two characters count
extern int tiempo1;    // ticks until a lit beat indicator turns green again
extern int timePort;   // ticks until the next serial poll
extern int ZOOM;       // vertical scale: 0 "/4", 1 "/2", 2 "X1", 3 "X2", 4 "X4"
extern int pantaX;     // plot area width, 800
extern int pantaY;     // plot area height, 450
extern const char* myport[MYPORT_SLOTS];  // port names in search order, then empty slots
extern SDL_Event event;                   // the event taken from the queue last
extern char VARI[LINE_SIZE];              // the last complete record line
extern int ContadorI;                     // characters assembled so far in Binput
extern char Binput[LINE_SIZE];            // the line being assembled
extern char Binput2[4];                   // target of the one-byte reads
extern int PAUSA;                         // 1 while the sweep is paused
extern int INDEX;                         // vertical offset of the trace in pixels
extern int xx;                            // sweep column of the next sample
extern bool portok;                       // a sensor port was found and is polled
extern bool PULSO;                        // the beat indicator is lit
extern int val0, val1, val2;              // sample, pulse rate and beat flag of the last record
extern int anteriorVal;                   // plotted height of the previous sample

extern Boton* Bexit;
extern TextoS* BPM;
extern TextoE* Tdivisor;          // pulse-rate box
extern TextoE* Bdevice;           // device box
extern SpinBox* Sdesplazamiento;  // offset
extern TextoS* Tdesplaza;
extern SpinBoxS* Szoom;      // zoom
extern CBoton* BModoDibujo;  // pause toggle

// The program: the command line (options.h), start-up, the loop, shutdown. Returns the exit
// status: 0 after a normal quit, 1 when video or fonts can't start (or no video mode is left),
// 3 when the first flip fails, 2 when the font can't be loaded; the command line's own
// statuses (64, 65, 66, 73) before anything opens.
int SDL_main(int argc, char* argv[]);

// Creates the panel's widgets with their start values.
void CrearPanel();

// Paints the whole panel and publishes.
void Repaint();

// Shows text, cut to 19 characters, in the device box and publishes.
void PrintConsola(const char* text);

// A mouse press at (x, y): the first widget hit acts. Returns true when it asks to quit.
bool Presionar(int x, int y);

// Parses the record line in VARI, shows the rate and a beat and plots the sample; the caller
// publishes.
void analizar();

// Plots val0 as the next step of the trace and advances the sweep.
void pintarPunto();

// Copies the panel's offset and zoom into INDEX and ZOOM.
void ModifiG();

// Clears the plot area to white, restarts the sweep at column 0 and publishes.
void Representar();

// One acquisition tick: the beat indicator's hold time, and every sixth tick a poll, whose
// records are drawn one by one and published together at its end.
void MiTimer();

// The line assembler: takes one received byte. Returns true when it completed a line,
// whose text is then in VARI.
bool Ensamblar(char b);

// Reads bytes from hSerial into the assembler until a line is complete (true), no byte comes
// or a read fails, or limitMs have passed since startMs (false).
bool LeerLinea(Uint32 startMs, Uint32 limitMs);

// True when line begins like the sensor's tag, by its first two characters.
bool EsClave(const char* line);

// Tries the first eleven port names for the sensor's tag. Returns the index of the port
// that answered, closed again, or -1.
int SearchPort2();

#endif
