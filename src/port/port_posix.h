// The POSIX body of the serial port: how port names map to devices, and the termios
// settings of a line, apart from any device so that they can be tested alone.
#ifndef TREVANIX_PORT_POSIX_H
#define TREVANIX_PORT_POSIX_H

#include <termios.h>

#include <string>
#include <vector>

#include "port.h"

extern struct termios dcbSerialParams;  // the line settings applied last

// The device path for a port name: from ports (the value of TREVANIX_PORTS) when it is not
// null, otherwise from the serial devices found in devDir. Empty when the name has none.
std::string PortDevice(const char* name, const char* ports, const char* devDir);

// The serial devices in devDir in the order in which the port names take them.
std::vector<std::string> SerialDevices(const char* devDir);

// Why opening device failed with error, as said after the device's name, in words a user
// can act on. Empty for a device that is not there unless named, when the user named it.
// devDir is where the serial devices are listed from.
std::string Refusal(const std::string& device, int error, bool named, const char* devDir);

// The program that holds a lock on device, as "NAME (process PID)", from locksFile (the
// format of /proc/locks) and procDir; else from the descriptors open on it in procDir's
// processes; empty when neither tells.
std::string LockHolder(const std::string& device, const char* locksFile, const char* procDir);

// The serial devices in devDir for a user to choose from: devDir/serial/by-id names first,
// then the devices no such name points at.
std::vector<std::string> SerialChoices(const char* devDir);

// The settings t with baud, 8N1 and raw mode applied; flow control is kept. False when the
// baud rate is none the system knows.
bool ConfigureLine(struct termios& t, int baud);

#endif
