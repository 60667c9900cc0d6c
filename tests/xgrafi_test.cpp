/*
 * Checks the drawing layer from three sides: the exact pixels a call sets, how fonts and images
 * load, and which rectangles it records for publishing. The pixel tests paint a known background,
 * draw, and compare the whole screen with an expected set. The publishing tests start from a state
 * with nothing pending, draw, read PendingChanges and then call Publish to clear it. Screen, pen,
 * fonts and pending changes are shared by the whole process, so a test sets up what it depends on
 * and puts back what it breaks.
 */
#include "ui/xgrafi.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support.h"

namespace {

// A drawing call with the full set of pixels it may touch, already cut to the 800 x 600 screen;
// call is the text shown on failure.
struct Shape {
    const char* call;
    std::function<void()> draw;
    Points expected;
};

// The three components differ from one another, so swapped channels would show, and the colour is
// neither the background nor the default pen.
const Rgb kPen = {253, 251, 7};

}  // namespace

// A plain TEST, because ScreenTest::SetUp sets the pen to black itself and would hide a wrong
// initial value. It has to run before anything in the process picks another colour.
TEST(Pen, IsBlackBeforeTheFirstSetcolor) {
    EXPECT_EQ(ColorDefault.r, 0);
    EXPECT_EQ(ColorDefault.g, 0);
    EXPECT_EQ(ColorDefault.b, 0);
}

class Primitives : public ScreenTest {};

// Slanted lines run from their upper end and round the minor axis down: line(0,0,5,2) at k = 3 is
// in row 3 * 2 / 5 = 1. Negative coordinates become 0 before the slope is worked out, so
// line(-3,-3,4,2) is drawn as (0,0) to (4,2). Coordinates past the right edge keep their slope and
// are merely cut: line(790,10,810,20) still drops one row every two columns and stops at (799,14).
TEST_F(Primitives, DrawExactlyTheirPixels) {
    // A bar includes its right column but not its bottom row: bar(5,5,6,6) is two pixels wide and
    // one high, and bar(10,10,20,10) draws nothing. The lower end is limited to 599 before that
    // row is dropped, so bar(0,0,800,600) ends at row 598. A box includes all four edges, and
    // swapped corners give the same result for both shapes.
    const std::vector<Shape> shapes = {
        {"line(0,0,4,1)", [] { line(0, 0, 4, 1); }, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
        {"line(4,1,0,0)", [] { line(4, 1, 0, 0); }, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
        {"line(0,1,4,0)", [] { line(0, 1, 4, 0); }, {{4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 1}}},
        {"line(0,0,1,4)", [] { line(0, 0, 1, 4); }, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}}},
        {"line(0,4,1,0)", [] { line(0, 4, 1, 0); }, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {0, 4}}},
        {"line(0,0,3,3)", [] { line(0, 0, 3, 3); }, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"line(0,0,5,2)",
         [] { line(0, 0, 5, 2); },
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}}},
        {"line(0,2,5,0)",
         [] { line(0, 2, 5, 0); },
         {{5, 0}, {4, 0}, {3, 0}, {2, 1}, {1, 1}, {0, 2}}},
        {"line(5,0,0,2)",
         [] { line(5, 0, 0, 2); },
         {{5, 0}, {4, 0}, {3, 0}, {2, 1}, {1, 1}, {0, 2}}},
        {"line(10,504,19,492)",
         [] { line(10, 504, 19, 492); },
         {{19, 492},
          {19, 493},
          {18, 494},
          {17, 495},
          {16, 496},
          {16, 497},
          {15, 498},
          {14, 499},
          {13, 500},
          {13, 501},
          {12, 502},
          {11, 503},
          {10, 504}}},
        {"line(19,492,28,504)",
         [] { line(19, 492, 28, 504); },
         {{19, 492},
          {19, 493},
          {20, 494},
          {21, 495},
          {22, 496},
          {22, 497},
          {23, 498},
          {24, 499},
          {25, 500},
          {25, 501},
          {26, 502},
          {27, 503},
          {28, 504}}},
        {"line(-3,-3,4,2)", [] { line(-3, -3, 4, 2); }, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"line(2,7,2,3)", [] { line(2, 7, 2, 3); }, Rect(2, 3, 2, 7)},
        {"line(7,2,3,2)", [] { line(7, 2, 3, 2); }, Rect(3, 2, 7, 2)},
        {"line(5,5,5,5)", [] { line(5, 5, 5, 5); }, {{5, 5}}},
        {"line(-2,100,0,120)", [] { line(-2, 100, 0, 120); }, Rect(0, 100, 0, 120)},
        {"line(798,300,805,300)", [] { line(798, 300, 805, 300); }, {{798, 300}, {799, 300}}},
        {"line(3,595,3,610)", [] { line(3, 595, 3, 610); }, Rect(3, 595, 3, 599)},
        {"line(3,700,3,800)", [] { line(3, 700, 3, 800); }, {}},
        // The first end point moves to row 0 before the run is ordered and limited.
        {"line(3,-50,3,-10)", [] { line(3, -50, 3, -10); }, {{3, 0}}},
        {"line(900,5,900,9)", [] { line(900, 5, 900, 9); }, {}},
        {"line(790,10,810,20)",
         [] { line(790, 10, 810, 20); },
         {{790, 10},
          {791, 10},
          {792, 11},
          {793, 11},
          {794, 12},
          {795, 12},
          {796, 13},
          {797, 13},
          {798, 14},
          {799, 14}}},
        // 70000 columns apart: the distances don't fit 16 bits, the line is still right.
        {"line(0,0,70000,2)", [] { line(0, 0, 70000, 2); }, Rect(0, 0, 799, 0)},
        {"box(10,10,20,15)", [] { box(10, 10, 20, 15); }, Outline(10, 10, 20, 15)},
        {"box(20,15,10,10)", [] { box(20, 15, 10, 10); }, Outline(10, 10, 20, 15)},
        {"box(-5,-5,3,3)", [] { box(-5, -5, 3, 3); }, Outline(0, 0, 3, 3)},
        {"box(5,5,5,5)", [] { box(5, 5, 5, 5); }, {{5, 5}}},
        {"box(790,590,810,610)", [] { box(790, 590, 810, 610); },
         Join(Rect(790, 590, 799, 590), Rect(790, 590, 790, 599))},
        {"bar(540,494,572,526)", [] { bar(540, 494, 572, 526); }, Rect(540, 494, 572, 525)},
        {"bar(5,5,6,6)", [] { bar(5, 5, 6, 6); }, {{5, 5}, {6, 5}}},
        {"bar(10,10,20,10)", [] { bar(10, 10, 20, 10); }, {}},
        {"bar(20,30,10,5)", [] { bar(20, 30, 10, 5); }, Rect(10, 5, 20, 29)},
        {"bar(0,0,800,450)", [] { bar(0, 0, 800, 450); }, Rect(0, 0, 799, 449)},
        {"bar(0,0,800,600)", [] { bar(0, 0, 800, 600); }, Rect(0, 0, 799, 598)},
        {"bar(-9,-9,2,2)", [] { bar(-9, -9, 2, 2); }, Rect(0, 0, 2, 1)},
    };
    for (const Shape& s : shapes) {
        // A fresh background for each shape, so pixels from the one before can't hide a gap or
        // count as strays.
        FillScreen(kWhite);
        setcolor(kPen.r, kPen.g, kPen.b);
        s.draw();
        // This finds pixels that changed to any colour and the next check those in exactly the pen
        // colour. Both sets must match: the first alone would pass a shape in the wrong colour.
        EXPECT_EQ(PixelsNot(kWhite), s.expected) << s.call;
        EXPECT_EQ(PixelsOf(kPen), s.expected) << s.call;
    }
}

TEST_F(Primitives, PenStaysUntilTheNextSetcolor) {
    FillScreen(kWhite);
    setcolor(kPen.r, kPen.g, kPen.b);
    line(0, 0, 50, 20);
    box(100, 100, 150, 140);
    bar(200, 200, 260, 230);
    plot(300, 300);
    // putpixel brings its own colour and must leave the pen alone; the 99 in the fourth field must
    // not affect the pixel.
    putpixel(301, 300, SDL_Color{1, 2, 3, 99});
    EXPECT_EQ(PixelsNot(kWhite, 0, 0, 299, 599), PixelsOf(kPen, 0, 0, 299, 599));
    // The line has one pixel in each of 51 columns. The box has two rows of 51 plus two sides of
    // 39, as the corners are already counted. The bar is 61 columns by 30 rows, its bottom row
    // left out.
    EXPECT_EQ(PixelsOf(kPen, 0, 0, 299, 599).size(), 51u + 51 * 2 + 39 * 2 + 61 * 30);
    EXPECT_EQ(At(300, 300), kPen);
    EXPECT_EQ(At(301, 300), (Rgb{1, 2, 3}));
    setcolor(1, 2, 3);
    plot(302, 300);
    EXPECT_EQ(At(302, 300), (Rgb{1, 2, 3}));
}

TEST_F(Primitives, PixelsOutsideTheSurfaceAreIgnored) {
    FillScreen(kWhite);
    // -1 and 800 are the first columns outside on either side; the large values would reach far
    // beyond the pixel buffer if they were used as an index.
    for (int v : {-1, 800, -100000, 100000}) plot(v, 10);
    for (int v : {-1, 600, -100000, 100000}) plot(10, v);
    // The last valid pixel, to show that the limit is not one too tight.
    plot(799, 599);
    EXPECT_EQ(PixelsNot(kWhite), (Points{{799, 599}}));
}

TEST_F(Primitives, TextIsInThePenColourAndCutAtTheEdge) {
    FillScreen(kWhite);
    setcolor(255, 0, 0);
    PrintTexto(10, 10, "Trevanix");
    Points inked = PixelsNot(kWhite, 0, 0, 399, 99);
    EXPECT_GT(inked.size(), 50u);
    // Solid text has no blended edges, so all changed pixels must have exactly the pen colour.
    EXPECT_EQ(inked, PixelsOf(kRed, 0, 0, 399, 99));

    FillScreen(kWhite);
    setcolor(0, 0, 255);
    // From (780, 585) just 20 columns and 15 rows are left, so most of the text has to be cut. The
    // next call starts above and to the left of the screen and must still show its remaining part.
    PrintTexto(780, 585, "WWWW", font2);
    PrintTexto(-15, -20, "WWWW", font2);
    Points corner = PixelsOf(kBlue, 780, 585, 799, 599);
    EXPECT_FALSE(corner.empty());
    EXPECT_FALSE(PixelsOf(kBlue, 0, 0, 40, 40).empty());
    // Blue pixels are a subset of the pixels that aren't white, so equal counts mean that no other
    // colour appeared anywhere on the screen.
    EXPECT_EQ(PixelsNot(kWhite).size(), PixelsOf(kBlue).size());
}

TEST_F(Primitives, ManyTextsLeaveNoSurfaceBehind) {
    // The first texts may allocate memory that stays in use, such as cached glyphs; drawing them
    // before the baseline keeps that out of the difference.
    for (int i = 0; i < 200; ++i) PrintTexto(10, 10, "warm up");
    // uordblks is the number of bytes currently handed out by glibc's allocator. 5000 surfaces
    // left behind would add megabytes, far above the 64 KiB allowed.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 5000; ++i) PrintTexto(10, 10, "Trevanixv3", font2);
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 64 * 1024) << "one rendered surface is several KiB";
}

TEST_F(Primitives, BlitsAreClippedToTheDestination) {
    FillScreen(kWhite);
    // Zero masks let SDL choose the channel layout, so the fill colour has to be mapped through
    // this surface's own format.
    SDL_Surface* red = SDL_CreateRGBSurface(SDL_SWSURFACE, 20, 10, 32, 0, 0, 0, 0);
    SDL_FillRect(red, nullptr, SDL_MapRGB(red->format, 255, 0, 0));
    // The 20 x 10 surface has room for 10 columns and 5 rows here.
    apply_surface(790, 595, red, screen);
    SDL_Rect clip = {0, 0, 3, 2};
    // The clip selects part of the source, not of the screen: 3 x 2 pixels, landing on columns 100
    // to 102 and rows 100 and 101.
    apply_surfaceB(100, 100, red, screen, &clip);
    SDL_FreeSurface(red);
    EXPECT_EQ(PixelsOf(kRed), Join(Rect(790, 595, 799, 599), Rect(100, 100, 102, 101)));
}

class Files : public ScreenTest {};

TEST_F(Files, FontAndImageFailuresPrintTheirMessage) {
    // Kept because the failed load below overwrites font with null, and later tests in this
    // process draw with it.
    TTF_Font* const loaded[] = {font, font1, font2};
    EXPECT_EQ(Printed([] { EXPECT_EQ(load_files(nullptr, nullptr, "no-such.ttf"), 0); }),
              "Error cargando Font\n");
    // Null names are skipped, so asking for nothing succeeds without a message.
    EXPECT_EQ(Printed([] { EXPECT_EQ(load_files(nullptr, nullptr, nullptr), 1); }), "");
    EXPECT_EQ(Printed([] { EXPECT_EQ(load_image("no-such.png"), nullptr); }),
              "Error al cargar no-such.png\n");
    EXPECT_EQ(Printed([] { EXPECT_EQ(load_files("no-such.png", nullptr, nullptr), 0); }),
              "Error al cargar no-such.png\n");
    EXPECT_EQ(background, nullptr);
    EXPECT_EQ(dots, nullptr);
    EXPECT_EQ(font, nullptr) << "the failed open is stored";
    EXPECT_EQ(font1, loaded[1]) << "and nothing after it is tried";
    // Without this, text drawn later in the default font would have no font to use.
    font = loaded[0];
}

TEST_F(Files, CyanPixelsOfAnImageAreHoles) {
    const std::string path = ::testing::TempDir() + "trevanix-key.bmp";
    // These masks lay a pixel out as 0xRRGGBB, so the constants below can be read as colours.
    SDL_Surface* img = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    Uint32* px = static_cast<Uint32*>(img->pixels);
    px[0] = 0x00FFFF;  // cyan
    px[1] = 0xFF0000;
    px[2] = 0x00FFFF;
    // One step of blue away from the key: the match must be exact, and loading must not round the
    // colours, or this pixel would become a hole as well.
    px[3] = 0x00FFFE;  // almost cyan is drawn
    ASSERT_EQ(SDL_SaveBMP(img, path.c_str()), 0);
    SDL_FreeSurface(img);

    SDL_Surface* loaded = load_image(path.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->format->BitsPerPixel, screen->format->BitsPerPixel);
    // The white shows through where the key leaves a hole; columns 10 and 12 must keep it.
    FillScreen(kWhite);
    apply_surface(10, 20, loaded, screen);
    SDL_FreeSurface(loaded);
    EXPECT_EQ(At(10, 20), kWhite);
    EXPECT_EQ(At(11, 20), kRed);
    EXPECT_EQ(At(12, 20), kWhite);
    EXPECT_EQ(At(13, 20), (Rgb{0, 255, 254}));
    remove(path.c_str());
}

namespace {

struct Tracked {
    const char* call;
    std::function<void()> draw;
    std::vector<SDL_Rect> expected;  // in any order
};

// Copies the rectangles, so the result stays usable after Publish. With all set the whole screen
// is due and the list would not describe the change, hence the check.
std::vector<SDL_Rect> Pending() {
    const Changed c = PendingChanges();
    EXPECT_FALSE(c.all);
    return std::vector<SDL_Rect>(c.rects, c.rects + c.count);
}

// SDL_Rect has no comparison operators, so rectangles are compared as tuples. Both lists are
// sorted copies, and different lengths or a duplicate on one side make them unequal.
bool SameRects(std::vector<SDL_Rect> a, std::vector<SDL_Rect> b) {
    auto key = [](const SDL_Rect& r) { return std::make_tuple(r.x, r.y, r.w, r.h); };
    auto less = [&](const SDL_Rect& l, const SDL_Rect& r) { return key(l) < key(r); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](const SDL_Rect& l, const SDL_Rect& r) { return key(l) == key(r); });
}

std::string Show(const std::vector<SDL_Rect>& rects) {
    std::string s;
    for (const SDL_Rect& r : rects)
        s += "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) +
             "," + std::to_string(r.h) + "} ";
    return s;
}

}  // namespace

class Publishing : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // FillScreen in the base SetUp marks everything changed; until that is published, single
        // rectangles could not be observed.
        PublishAll();
    }
};

TEST_F(Publishing, EachCallLeavesTheRectanglesItChanged) {
    SDL_Surface* tile = SDL_CreateRGBSurface(SDL_SWSURFACE, 20, 10, 32, 0, 0, 0, 0);
    // The recorded rectangle for a text is its whole rendered surface, not just its ink, so the
    // expected size is measured from the font.
    const int titleW = TextWidth("Trevanixv3", font2);
    const int titleH = TTF_FontHeight(font2);
    // Widths and heights count both ends: a line over rows 20 to 30 is 11 high. A slanted line off
    // the edge loses its columns but keeps its rows, so {790,10,10,11} reaches lower than its last
    // visible pixel. A box alone stays four thin strips; drawn around a filled bar it merges into
    // one rectangle. The sweep step touches columns 98 to 101 and joins into one block, while two
    // distant bars stay separate, which avoids publishing the space between them.
    const std::vector<Tracked> cases = {
        {"vertical line", [] { line(10, 30, 10, 20); }, {{10, 20, 1, 11}}},
        {"slanted line", [] { line(40, 12, 5, 5); }, {{5, 5, 36, 8}}},
        {"line off the edge", [] { line(790, 10, 810, 20); }, {{790, 10, 10, 11}}},
        {"bar", [] { bar(540, 494, 572, 526); }, {{540, 494, 33, 32}}},
        {"box: its four edges",
         [] { box(10, 554, 110, 578); },
         {{10, 554, 101, 1}, {10, 578, 101, 1}, {10, 554, 1, 25}, {110, 554, 1, 25}}},
        {"a framed fill is one rectangle",
         [] {
             bar(10, 554, 110, 578);
             box(10, 554, 110, 578);
         },
         {{10, 554, 101, 25}}},
        {"plot", [] { plot(3, 4); }, {{3, 4, 1, 1}}},
        {"text",
         [] { PrintTexto(250, 492, "Trevanixv3", font2); },
         {{250, 492, static_cast<Uint16>(titleW), static_cast<Uint16>(titleH)}}},
        {"blit past the corner",
         [tile] { apply_surface(795, 595, tile, screen); },
         {{795, 595, 5, 5}}},
        {"clipped blit",
         [tile] {
             SDL_Rect clip = {0, 0, 3, 2};
             apply_surfaceB(100, 100, tile, screen, &clip);
         },
         {{100, 100, 3, 2}}},
        {"calls off the surface",
         [] {
             line(900, 10, 950, 30);
             bar(900, 700, 950, 720);
             plot(-1, 5);
             apply_surface(-40, -40, nullptr, screen);
         },
         {}},
        {"one step of the sweep is one column block",
         [] {
             line(98, 0, 98, 5);
             line(100, 0, 100, 450);
             line(101, 0, 101, 450);
             line(100, 0, 100, 5);
             line(98, 300, 100, 310);
         },
         {{98, 0, 4, 451}}},
        {"far apart calls stay apart",
         [] {
             bar(10, 554, 111, 578);
             bar(540, 494, 572, 526);
         },
         {{10, 554, 102, 24}, {540, 494, 33, 32}}},
    };
    for (const Tracked& c : cases) {
        c.draw();
        // Read before Publish, which empties the list and so lets the next case start from
        // nothing.
        const std::vector<SDL_Rect> got = Pending();
        EXPECT_TRUE(SameRects(got, c.expected)) << c.call << ": " << Show(got);
        Publish();
        EXPECT_EQ(PendingChanges().count, 0) << c.call;
    }
    SDL_FreeSurface(tile);
}

TEST_F(Publishing, ANewModeOrTheFirstPublishShowsEverything) {
    // SetUp has already published once, so the count starts again here.
    flips = 0;
    EXPECT_EQ(Publish(), 0);
    EXPECT_EQ(flips, 0) << "nothing changed, nothing published";
    MarkAll();
    // A single pixel after MarkAll must not narrow the change down to one rectangle; the whole
    // screen is still due, in one publish.
    plot(1, 1);
    EXPECT_TRUE(PendingChanges().all);
    EXPECT_EQ(Publish(), 0);
    EXPECT_EQ(flips, 1);
    EXPECT_FALSE(PendingChanges().all);
}

// For random calls, every pixel that changed lies in a rectangle that will be published.
TEST_F(Publishing, EveryChangedPixelIsInTheRegion) {
    // A fixed seed repeats the same calls on each run, so a failing round can be reproduced by its
    // number.
    std::mt19937 rng(7);
    // Reaching 120 pixels beyond both ends makes calls cross the edges or miss the screen
    // altogether.
    auto coord = [&](int hi) { return std::uniform_int_distribution<int>(-120, hi + 120)(rng); };
    SDL_Surface* tile = SDL_CreateRGBSurface(SDL_SWSURFACE, 37, 23, 32, 0, 0, 0, 0);
    SDL_FillRect(tile, nullptr, SDL_MapRGB(tile->format, 9, 8, 7));
    // The snapshot is copied in one block and indexed as y * 800 + x, which is right just when
    // rows have no padding.
    ASSERT_EQ(screen->pitch, 800 * 4);
    std::vector<Uint32> before(800 * 600);
    for (int round = 0; round < 300; ++round) {
        FillScreen(kWhite);
        // Clears the mark left by FillScreen. The snapshot follows, so it holds the white screen
        // with nothing pending.
        Publish();
        memcpy(before.data(), screen->pixels, before.size() * 4);
        // One to eight calls a round, so both short lists and ones with many rectangles to merge
        // are tried.
        const int calls = 1 + round % 8;
        for (int i = 0; i < calls; ++i) {
            // Blue stays 0, so the pen can never be white and anything drawn with it differs from
            // the background.
            setcolor(static_cast<Uint8>(rng()), static_cast<Uint8>(rng()), 0);
            const int a = coord(800), b = coord(600), c = coord(800), d = coord(600);
            switch (rng() % 6) {
                case 0:
                    line(a, b, c, d);
                    break;
                case 1:
                    box(a, b, c, d);
                    break;
                case 2:
                    bar(a, b, c, d);
                    break;
                case 3:
                    plot(a, b);
                    break;
                case 4:
                    PrintTexto(a, b, "Pulsos 72", font2);
                    break;
                default:
                    apply_surface(a, b, tile, screen);
                    break;
            }
        }
        const Changed ch = PendingChanges();
        // With all set, the loop below would have no meaning; eight calls must still be tracked as
        // rectangles.
        ASSERT_FALSE(ch.all);
        const Uint32* now = static_cast<const Uint32*>(screen->pixels);
        int outside = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                // The check goes one way: a changed pixel must be covered, but a rectangle may
                // cover pixels that did not change. Too large costs time, too small would leave
                // stale pixels on the display.
                if (now[y * 800 + x] == before[y * 800 + x]) continue;
                bool in = false;
                // A rectangle ends before x + w and y + h: {790,10,10,11} covers columns 790 to
                // 799 and rows 10 to 20.
                for (int k = 0; k < ch.count && !in; ++k) {
                    const SDL_Rect& r = ch.rects[k];
                    in = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                }
                if (!in) ++outside;
            }
        // Stops at the first round with an uncovered pixel and names it, as later rounds would add
        // nothing to the diagnosis.
        ASSERT_EQ(outside, 0) << "round " << round;
    }
    SDL_FreeSurface(tile);
}
