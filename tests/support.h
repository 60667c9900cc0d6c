// Shared helpers for the tests: an SDL screen on the dummy driver, pixel reading and
// captured standard output.
#ifndef TREVANIX_TESTS_SUPPORT_H
#define TREVANIX_TESTS_SUPPORT_H

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pixels.h"
#include "ui/xgrafi.h"

// Publishes made so far by the code under test: whole flips and updates of changed rectangles.
extern int flips;

// The path of a file in the build folder, such as "setam.ttf".
std::string BuildPath(const std::string& name);

// Brings up the 800 x 600 x 32 screen on the dummy driver and the fonts, once per process.
void OpenScreen();

// Fills the whole screen with c, bypassing the primitives, and marks it all changed.
void FillScreen(Rgb c);

// The colour of pixel (x, y) of screen.
Rgb At(int x, int y);

// The pixels of colour c within columns x1..x2 and rows y1..y2, inclusive.
Points PixelsOf(Rgb c, int x1 = 0, int y1 = 0, int x2 = 799, int y2 = 599);

// The pixels that differ from c within the rectangle.
Points PixelsNot(Rgb c, int x1 = 0, int y1 = 0, int x2 = 799, int y2 = 599);

// All pixels of the rectangle with corners (x1, y1) and (x2, y2), inclusive.
Points Rect(int x1, int y1, int x2, int y2);

// The union of two pixel sets.
Points Join(Points a, const Points& b);

// The outline of the rectangle, corners included.
Points Outline(int x1, int y1, int x2, int y2);

// A slanted line as the pixels k major steps from its upper end point, each offset along the
// minor axis by floor(k * minor distance / major distance).
Points Stroke(int x1, int y1, int x2, int y2);

// The pixels that text rendered solid in f covers with its top-left corner at (x, y).
Points Glyphs(const char* text, TTF_Font* f, int x, int y, bool utf8 = false);

// The width of text in f, as TTF_SizeText measures it.
int TextWidth(const char* text, TTF_Font* f, bool utf8 = false);

// All of the file at path, or empty when it can't be read.
std::string FileText(const std::string& path);

// What a shell command prints on standard output; its exit status in *status.
std::string Shell(const std::string& command, int* status = nullptr);

// The lines of text, each without its line feed; a last line without one counts too.
std::vector<std::string> Lines(const std::string& text);

// A line of a recording, "12.345,512,72,1": true with the seconds, stamped with exactly three
// decimals, and the values after them ("512,72,1").
bool StampedRecord(const std::string& line, double& seconds, std::string& values);

// How many descriptors this process has open on path.
int OpenDescriptors(const std::string& path);

// Runs f with standard output captured and returns what it printed.
std::string Printed(const std::function<void()>& f);

// A test with the screen open, filled with a known colour before each case.
class ScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { OpenScreen(); }
    void SetUp() override {
        FillScreen(kStartUp);
        setcolor(0, 0, 0);
    }
};

// A test of the monitor: the panel exists, and the shared state is as start-up leaves it
// (offset 100, zoom "/4", running, sweep at column 0) with a white plot area.
class MonitorTest : public ScreenTest {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
};

#endif
