// The plot area as the monitor draws it from a byte stream, replayed through the library on
// the dummy screen: start-up's settings (offset 100, "/4", running), then every byte through
// the line assembler and every complete line through analizar.
#ifndef TREVANIX_TESTS_E2E_REPLAY_H
#define TREVANIX_TESTS_E2E_REPLAY_H

#include <string>

#include "desktop.h"

// False when the dummy screen or the font could not be opened.
bool Replay(const std::string& bytes);

// The pixels of the plot area, rows 0 to 450, where the frame differs from the replay.
Points PlotDifferences(const Frame& f);

#endif
