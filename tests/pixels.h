// Pixels and colours, shared by the tests and the benchmarks.
#ifndef TREVANIX_TESTS_PIXELS_H
#define TREVANIX_TESTS_PIXELS_H

#include <SDL.h>

#include <ostream>
#include <set>
#include <utility>

typedef std::pair<int, int> Point;
// A set, so comparing two pictures ignores the order of drawing and pixels drawn twice.
typedef std::set<Point> Points;

struct Rgb {
    Uint8 r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    // Uint8 is a character type, which a stream would print as a character; int makes failure
    // messages show numbers.
    return os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

const Rgb kBlack = {0, 0, 0};
const Rgb kWhite = {255, 255, 255};
const Rgb kRed = {255, 0, 0};
const Rgb kGreen = {0, 255, 0};
const Rgb kBlue = {0, 0, 255};
const Rgb kStartUp = {21, 170, 48};

#endif
