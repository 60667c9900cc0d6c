// What the simulated sensors share: their side of the line, a pseudo-terminal whose far end
// the monitor opens, and the parsing of their numeric options and of the pulse model's.
#ifndef TREVANIX_TOOLS_LINE_H
#define TREVANIX_TOOLS_LINE_H

#include <string>

#include "pulse.h"

// Seconds on a steady clock.
double Now();

// text as a number from low to high into out; false for anything else.
bool Number(const char* text, double low, double high, double& out);

// Takes the pulse model's option --bpm ('b'), --noise ('n') or --seed ('s') into p, with the
// same ranges for every simulator. Returns null, or the message for a value out of range.
const char* PulseOption(int c, const char* arg, PulseOptions& p);

// A new pseudo-terminal, non-blocking, its far end raw at baud from the start so that nothing
// is echoed back before the reader sets it up. Returns its descriptor with the far end's path
// in path, or -1.
int OpenPty(int baud, std::string& path);

// True while a reader holds the far end of the pseudo-terminal fd; what the reader sends is
// thrown away.
bool ReaderPresent(int fd);

#endif
