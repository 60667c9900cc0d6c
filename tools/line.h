// What the simulated sensors share: their side of the line, a pseudo-terminal whose far end
// the monitor opens, and the parsing of their numeric options.
#ifndef TREVANIX_TOOLS_LINE_H
#define TREVANIX_TOOLS_LINE_H

#include <string>

// Seconds on a steady clock.
double Now();

// text as a number from low to high into out; false for anything else.
bool Number(const char* text, double low, double high, double& out);

// A new pseudo-terminal, non-blocking, its far end raw at baud from the start so that nothing
// is echoed back before the reader sets it up. Returns its descriptor with the far end's path
// in path, or -1.
int OpenPty(int baud, std::string& path);

// True while a reader holds the far end of the pseudo-terminal fd; what the reader sends is
// thrown away.
bool ReaderPresent(int fd);

#endif
