#include "xgrafi.h"

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace {

struct Shape {
    const char* call;
    std::function<void()> draw;
    Points expected;
};

const Rgb kPen = {253, 251, 7};

}  // namespace

TEST(Pen, IsBlackBeforeTheFirstSetcolor) {
    EXPECT_EQ(ColorDefault.r, 0);
    EXPECT_EQ(ColorDefault.g, 0);
    EXPECT_EQ(ColorDefault.b, 0);
}

class Primitives : public ScreenTest {};

TEST_F(Primitives, DrawExactlyTheirPixels) {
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
        FillScreen(kWhite);
        setcolor(kPen.r, kPen.g, kPen.b);
        s.draw();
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
    putpixel(301, 300, SDL_Color{1, 2, 3, 99});
    EXPECT_EQ(PixelsNot(kWhite, 0, 0, 299, 599), PixelsOf(kPen, 0, 0, 299, 599));
    EXPECT_EQ(PixelsOf(kPen, 0, 0, 299, 599).size(), 51u + 51 * 2 + 39 * 2 + 61 * 30);
    EXPECT_EQ(At(300, 300), kPen);
    EXPECT_EQ(At(301, 300), (Rgb{1, 2, 3}));
    setcolor(1, 2, 3);
    plot(302, 300);
    EXPECT_EQ(At(302, 300), (Rgb{1, 2, 3}));
}

TEST_F(Primitives, PixelsOutsideTheSurfaceAreIgnored) {
    FillScreen(kWhite);
    for (int v : {-1, 800, -100000, 100000}) plot(v, 10);
    for (int v : {-1, 600, -100000, 100000}) plot(10, v);
    plot(799, 599);
    EXPECT_EQ(PixelsNot(kWhite), (Points{{799, 599}}));
}

TEST_F(Primitives, TextIsInThePenColourAndCutAtTheEdge) {
    FillScreen(kWhite);
    setcolor(255, 0, 0);
    PrintTexto(10, 10, "Trevanix");
    Points inked = PixelsNot(kWhite, 0, 0, 399, 99);
    EXPECT_GT(inked.size(), 50u);
    EXPECT_EQ(inked, PixelsOf(kRed, 0, 0, 399, 99));

    FillScreen(kWhite);
    setcolor(0, 0, 255);
    PrintTexto(780, 585, "WWWW", font2);
    PrintTexto(-15, -20, "WWWW", font2);
    Points corner = PixelsOf(kBlue, 780, 585, 799, 599);
    EXPECT_FALSE(corner.empty());
    EXPECT_FALSE(PixelsOf(kBlue, 0, 0, 40, 40).empty());
    EXPECT_EQ(PixelsNot(kWhite).size(), PixelsOf(kBlue).size());
}

TEST_F(Primitives, ManyTextsLeaveNoSurfaceBehind) {
    for (int i = 0; i < 200; ++i) PrintTexto(10, 10, "warm up");
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 5000; ++i) PrintTexto(10, 10, "Trevanixv3", font2);
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 64 * 1024) << "one rendered surface is several KiB";
}

TEST_F(Primitives, BlitsAreClippedToTheDestination) {
    FillScreen(kWhite);
    SDL_Surface* red = SDL_CreateRGBSurface(SDL_SWSURFACE, 20, 10, 32, 0, 0, 0, 0);
    SDL_FillRect(red, nullptr, SDL_MapRGB(red->format, 255, 0, 0));
    apply_surface(790, 595, red, screen);
    SDL_Rect clip = {0, 0, 3, 2};
    apply_surfaceB(100, 100, red, screen, &clip);
    SDL_FreeSurface(red);
    EXPECT_EQ(PixelsOf(kRed), Join(Rect(790, 595, 799, 599), Rect(100, 100, 102, 101)));
}

class Files : public ScreenTest {};

TEST_F(Files, FontAndImageFailuresPrintTheirMessage) {
    TTF_Font* const loaded[] = {font, font1, font2};
    EXPECT_EQ(Printed([] { EXPECT_EQ(load_files(nullptr, nullptr, "no-such.ttf"), 0); }),
              "Error cargando Font\n");
    EXPECT_EQ(Printed([] { EXPECT_EQ(load_files(nullptr, nullptr, nullptr), 1); }), "");
    EXPECT_EQ(Printed([] { EXPECT_EQ(load_image("no-such.png"), nullptr); }),
              "Error al cargar no-such.png\n");
    EXPECT_EQ(Printed([] { EXPECT_EQ(load_files("no-such.png", nullptr, nullptr), 0); }),
              "Error al cargar no-such.png\n");
    EXPECT_EQ(background, nullptr);
    EXPECT_EQ(dots, nullptr);
    EXPECT_EQ(font, nullptr) << "the failed open is stored";
    EXPECT_EQ(font1, loaded[1]) << "and nothing after it is tried";
    font = loaded[0];
}

TEST_F(Files, CyanPixelsOfAnImageAreHoles) {
    const std::string path = ::testing::TempDir() + "trevanix-key.bmp";
    SDL_Surface* img = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    Uint32* px = static_cast<Uint32*>(img->pixels);
    px[0] = 0x00FFFF;  // cyan
    px[1] = 0xFF0000;
    px[2] = 0x00FFFF;
    px[3] = 0x00FFFE;  // almost cyan is drawn
    ASSERT_EQ(SDL_SaveBMP(img, path.c_str()), 0);
    SDL_FreeSurface(img);

    SDL_Surface* loaded = load_image(path.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->format->BitsPerPixel, screen->format->BitsPerPixel);
    FillScreen(kWhite);
    apply_surface(10, 20, loaded, screen);
    SDL_FreeSurface(loaded);
    EXPECT_EQ(At(10, 20), kWhite);
    EXPECT_EQ(At(11, 20), kRed);
    EXPECT_EQ(At(12, 20), kWhite);
    EXPECT_EQ(At(13, 20), (Rgb{0, 255, 254}));
    remove(path.c_str());
}
