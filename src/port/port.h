// Serial port: opens, configures, reads, writes and closes the one port the program has
// open at a time. One body a system: port_posix.cpp on termios, port_win32.cpp on the Windows
// serial calls; port.cpp holds what they share.
//
// Ports are known by the names of the port table ("com1" ... "\\.\COM12"). On Windows the
// names are opened as they stand. On POSIX systems the environment variable TREVANIX_PORTS,
// when set, lists their devices in table order, separated by colons; an empty or missing
// entry means the name has no device. Unset, the names map in order to the serial devices
// present: /dev/ttyACM*, ttyUSB*, ttyAMA*, rfcomm*, ttyS*, each group in number order.
//
// An open port is a raw 8N1 byte line at MiBAUDIOS, held exclusively. Reads follow the
// time-outs in time_out: a read of n bytes returns when n bytes have arrived, or early with
// what it has when more than ReadIntervalTimeout ms pass between two bytes or
// n * ReadTotalTimeoutMultiplier + ReadTotalTimeoutConstant ms have passed in all.
#ifndef TREVANIX_PORT_H
#define TREVANIX_PORT_H

#include <string>

#ifdef _WIN32
typedef void* PortHandle;                                            // a HANDLE
inline PortHandle const NO_PORT = reinterpret_cast<PortHandle>(-1);  // INVALID_HANDLE_VALUE
#else
typedef int PortHandle;  // a file descriptor
enum { NO_PORT = -1 };
#endif
enum { PORT_NAMES = 12 };

struct PortTimeouts {
    unsigned ReadIntervalTimeout;
    unsigned ReadTotalTimeoutMultiplier;
    unsigned ReadTotalTimeoutConstant;
    unsigned WriteTotalTimeoutMultiplier;
    unsigned WriteTotalTimeoutConstant;
};

extern const char* const PortNames[PORT_NAMES];  // the port table, in search order

extern PortHandle hSerial;       // the port opened last, or NO_PORT
extern const char* MODEMDEVICE;  // name of the port that IniRs232 opens
extern int MiBAUDIOS;            // baud rate that IniRs232 sets, 115200
extern PortTimeouts time_out;    // the time-outs of the open port

// Opens and configures the port named by MODEMDEVICE into hSerial. Returns 0, or -1:
// silently when the port is missing, busy or refused; "Error get Status!!" when its settings
// can't be read and "Error get Status2!!" when they can't be applied, the port closed in both.
// A port that hSerial held before is not closed.
int IniRs232();

// Closes hSerial if it holds a port and releases it. Returns 0; safe to call twice.
int CloseRs232();

// Marks the port in hSerial as the one that stays open for the rest of the run. It is then
// read in blocks: a one-byte read costs a copy, and what is read ahead is never lost to a
// close. Any other port gives the system only the bytes asked for, so that what it does not
// read waits for whoever opens the port next. Opening or closing a port ends the mark.
void HoldRs232();

// What became of the held port. When its device goes away (on POSIX a hang-up, EIO, ENXIO or
// ENODEV in a read; on Windows a failed ReadFile or ClearCommError), ReadSerie closes it and
// sets hSerial to NO_PORT: the port is lost. A lost port is opened again by the same device,
// with the same line settings, by HeldPort. Another device may have taken that path, so a reopened
// port is on trial until the caller has seen the sensor's tag on it and says so with ConfirmRs232.
enum HeldState {
    PORT_NONE,     // no port is held
    PORT_LIVE,     // the held port is open
    PORT_LOST,     // its device went away and has not come back yet
    PORT_CHECKING  // opened again, and no tag seen on it yet
};

// The held port's state. While it is lost, tries to open its device path again, at most once
// a second and silently; when that works, hSerial holds it again and it is on trial. A port
// on trial that has not been confirmed within 3 s of its opening is closed and lost again.
HeldState HeldPort();

// Ends the trial of a reopened port: the caller has seen the sensor's tag on it.
void ConfirmRs232();

// Reads up to count bytes into buffer within the time-outs. Returns 1 when at least one byte
// was read, -2 when none came, -1 on failure (also with no port, or a device that is gone),
// after printing "Error leyendo Bytes %lu \n" with the bytes read.
int ReadSerie(PortHandle handle, char* buffer, int count);

// Writes count bytes within count * 2 + 50 ms. Returns 1, or -1 after printing
// "Error mandado Bytes %lu   \n" with the bytes written.
int WriteSerie(PortHandle handle, const char* data, int count);

// Writes a terminated text to hSerial.
void PrintSerial(const char* text);

// Waits ms milliseconds.
void DelayMs(unsigned ms);

// Gives the first port name the device, and no other name any device, in place of the usual
// mapping; an empty device restores it. On Windows a bare COMn is opened as \\.\COMn.
void SetPortDevice(const std::string& device);

#endif
