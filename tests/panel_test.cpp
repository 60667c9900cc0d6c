/*
 * Checks the control panel under the plot by its pixels and by the globals it drives. A test sets
 * widget values or sends a press through Presionar, then compares widget state, INDEX, ZOOM, xx,
 * PAUSA, the number of flips or the drawn glyphs with what is expected. Widget values reach the
 * picture through Repaint, and the plot's INDEX and ZOOM through ModifiG.
 */
#include <string>

#include "monitor/main.h"
#include "support.h"

namespace {

const Rgb kText = {25, 25, 25};
const Rgb kTitle = {253, 251, 7};

// The glyphs of the panel's texts as drawn, each in its own widget's text area.
void ExpectPanelTexts(const char* offset, const char* zoom, const char* device, const char* pause) {
    // Whole sets of points are compared, so a missing pixel and a stray one in the text area both
    // fail.
    EXPECT_EQ(PixelsOf(kText, 29, 493, 89, 515), Glyphs(offset, font, 30, 494)) << offset;
    EXPECT_EQ(PixelsOf(kText, 29, 525, 89, 547), Glyphs(zoom, font, 30, 526)) << zoom;
    EXPECT_EQ(PixelsOf(kText, 375, 555, 578, 577), Glyphs(device, font, 376, 556)) << device;
    // The caption is centred on x = 300: a width of 41 starts at 300 - 20 = 280, as the halving
    // drops the remainder.
    const int w = TextWidth(pause, font);
    EXPECT_EQ(PixelsOf(kText, 253, 557, 347, 575), Glyphs(pause, font, 250 + 50 - w / 2, 556))
        << pause;
}

}  // namespace

class Panel : public MonitorTest {};

TEST_F(Panel, FirstPictureAndThePictureAfterStartUp) {
    Sdesplazamiento->SetValue(-120);
    Representar();
    Repaint();
    // One flip comes from Representar and one from Repaint.
    EXPECT_EQ(flips, 2);
    EXPECT_EQ(PixelsNot(kWhite, 0, 0, 799, 449), Points{});
    EXPECT_EQ(PixelsOf(kTitle), Glyphs("Trevanixv3", font2, 250, 492));
    ExpectPanelTexts("-120", "/4", "device", "PAUSE");
    EXPECT_EQ(PixelsOf(kText, 100, 494, 240, 520), Glyphs("Desplazar", font, 100, 494));
    EXPECT_EQ(PixelsOf(kText, 112, 554, 240, 599), Glyphs("BPM", font, 120, 554));
    EXPECT_EQ(PixelsOf(kText, 11, 555, 109, 577), Glyphs("Pulsos", font, 12, 556));
    EXPECT_EQ(At(673, 555), (Rgb{100, 100, 100})) << "exit raised";
    EXPECT_EQ(At(251, 555), (Rgb{250, 250, 250})) << "pause toggle sunken while running";
    EXPECT_EQ(At(5, 470), kStartUp) << "the panel has no background of its own";

    Sdesplazamiento->SetValue(100);
    Bdevice->Value("No device");
    Repaint();
    ExpectPanelTexts("100", "/4", "No device", "PAUSE");
}

TEST_F(Panel, PressesActOnTheFirstWidgetHit) {
    // The points probe the edges: x 11 and 29 hit while 10 and 30 miss, and y 504 between the two
    // offset arrows does nothing. At the limits, offset 120 and -120 or zoom 4 and 0, the value
    // stays but the plot is still restarted.
    struct Case {
        int x, y;
        int offsetBefore, zoomBefore;
        int offset, zoom;  // afterwards
        bool replot;       // plot cleared, sweep restarted
    } cases[] = {
        {20, 498, 100, 0, 110, 0, true},   {20, 510, 100, 0, 90, 0, true},
        {29, 503, 100, 0, 110, 0, true},   {11, 505, 100, 0, 90, 0, true},
        {20, 504, 100, 0, 100, 0, false},  {10, 498, 100, 0, 100, 0, false},
        {30, 498, 100, 0, 100, 0, false},  {40, 498, 100, 0, 100, 0, false},
        {20, 492, 100, 0, 100, 0, false},  {20, 498, 120, 0, 120, 0, true},
        {20, 510, -120, 0, -120, 0, true}, {20, 530, 100, 0, 100, 1, true},
        {20, 542, 100, 0, 100, 0, true},   {20, 530, 100, 4, 100, 4, true},
        {20, 536, 100, 2, 100, 2, false},  {200, 300, 100, 0, 100, 0, false},
        {672, 554, 100, 0, 100, 0, false},
    };
    for (const Case& c : cases) {
        // Each case starts afresh; otherwise flips and widget values would carry over from the one
        // before.
        SetUp();
        Sdesplazamiento->SetValue(c.offsetBefore);
        Szoom->SetValue(c.zoomBefore);
        // Brings INDEX and ZOOM in line with the widgets, so that a press without effect leaves
        // them at the "before" values.
        ModifiG();
        // Not 0, so that a restarted sweep can be told from an untouched one.
        xx = 60;
        FillScreen(kStartUp);
        EXPECT_FALSE(Presionar(c.x, c.y)) << c.x << ", " << c.y;
        EXPECT_EQ(Sdesplazamiento->GetValue(), c.offset) << c.x << ", " << c.y;
        EXPECT_EQ(Szoom->GetValue(), c.zoom) << c.x << ", " << c.y;
        EXPECT_EQ(INDEX, c.replot ? c.offset : c.offsetBefore) << c.x << ", " << c.y;
        EXPECT_EQ(ZOOM, c.replot ? c.zoom : c.zoomBefore) << c.x << ", " << c.y;
        EXPECT_EQ(xx, c.replot ? 0 : 60) << c.x << ", " << c.y;
        EXPECT_EQ(flips, c.replot ? 1 : 0) << c.x << ", " << c.y;
        // A replot changes exactly the plot's 800 x 450 = 360000 pixels; the panel below keeps its
        // fill.
        EXPECT_EQ(PixelsNot(kStartUp).size(), c.replot ? 800u * 450 : 0u) << c.x << ", " << c.y;
    }
}

TEST_F(Panel, FivePressesOnTheUpperZoomArrow) {
    std::string shown;
    // The zoom starts at item 0, "/4", so the presses give items 1, 2, 3, 4 and then 4 again.
    for (int i = 0; i < 5; ++i) {
        Presionar(20, 530);
        shown += std::string(Szoom->items[Szoom->GetValue()]) + " ";
    }
    EXPECT_EQ(shown, "/2 X1 X2 X4 X4 ");
}

TEST_F(Panel, PauseToggleKeepsStateCaptionAndFlagTogether) {
    EXPECT_FALSE(Presionar(300, 566));
    EXPECT_EQ(PAUSA, 1);
    EXPECT_TRUE(BModoDibujo->GetValue());
    EXPECT_STREQ(BModoDibujo->label, "noPAUSE");
    EXPECT_EQ(flips, 1);
    EXPECT_EQ(At(251, 555), (Rgb{100, 100, 100})) << "drawn raised at once";
    const int w = TextWidth("noPAUSE", font);
    EXPECT_EQ(PixelsOf(kText, 253, 557, 347, 575), Glyphs("noPAUSE", font, 300 - w / 2, 556));

    // x 251 is still inside the button, while 250, tried below, is not.
    Presionar(251, 577);
    EXPECT_EQ(PAUSA, 0);
    EXPECT_FALSE(BModoDibujo->GetValue());
    EXPECT_STREQ(BModoDibujo->label, "PAUSE");
    EXPECT_EQ(At(251, 555), (Rgb{250, 250, 250}));
    EXPECT_EQ(flips, 2);

    Presionar(250, 566);  // on the frame
    EXPECT_EQ(PAUSA, 0);
    EXPECT_EQ(flips, 2);
}

TEST_F(Panel, ExitButtonIsDrawnSunkenAndAsksToQuit) {
    EXPECT_FALSE(Presionar(672, 554));
    EXPECT_EQ(flips, 0);
    EXPECT_TRUE(Presionar(673, 555));
    EXPECT_EQ(flips, 1);
    // 250 is the sunken shade of this corner, against 100 when raised.
    EXPECT_EQ(At(673, 555), (Rgb{250, 250, 250}));
    EXPECT_EQ(At(674, 556), (Rgb{200, 200, 200}));
}

TEST_F(Panel, PrintConsolaShowsNineteenCharactersAndFlips) {
    // The nine characters of the port name and the next ten make nineteen; "g tail" is dropped.
    PrintConsola("\\\\.\\COM10 and a long tail");
    EXPECT_STREQ(Bdevice->label, "\\\\.\\COM10 and a lon");
    EXPECT_EQ(flips, 1);
    EXPECT_EQ(PixelsOf(kText, 375, 555, 578, 577),
              Glyphs("\\\\.\\COM10 and a lon", font, 376, 556));
}
