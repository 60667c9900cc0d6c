// The picture of an analysis, drawn with cairo into a PNG: the tachogram with its artefacts
// marked, the Poincaré plot with its SD1/SD2 ellipse, and the spectrum with the LF and HF bands
// shaded. Text is set in the TrueType font given, through cairo's FreeType font face.
#ifndef TREVANIX_HRV_PICTURE_H
#define TREVANIX_HRV_PICTURE_H

#include <string>
#include <vector>

#include "measures.h"

enum { PICTURE_WIDTH = 1000, PICTURE_HEIGHT = 800 };

// Draws the picture into path. False with the reason in error when the font can't be opened
// or the file can't be written.
bool DrawPicture(const std::string& path, const std::string& fontFile, const std::string& title,
                 const std::vector<Interval>& intervals, const Measures& m, std::string& error);

#endif
