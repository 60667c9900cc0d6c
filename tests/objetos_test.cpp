/*
 * Checks the screen widgets in two ways: stored text, rectangles, hit tests and stepping are read
 * straight from the objects, and drawing is compared pixel by pixel with a picture built here. A
 * test that draws composes a Picture from layers, calls Dibujar on the widget and hands both the
 * picture and a rectangle wider than the widget to ExpectPicture, so stray paint around it also
 * fails. The screen and the pen colour in ColorDefault are shared by the widgets, so the tests
 * refill the screen where an earlier drawing must not remain, and check which pen a drawing leaves
 * behind.
 */
#include "ui/objetos.h"

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Caption colour, kept apart from kBlack so that a search for this colour finds the glyphs and not
// the frame.
const Rgb kText = {25, 25, 25};

// An expected picture: layers painted in order over the start-up colour.
struct Picture {
    // A point missing from the map is expected to keep the start-up colour.
    std::map<Point, Rgb> px;
    Picture& Paint(const Points& p, Rgb c) {
        // Assignment makes the last layer win, as on the screen; an insert would keep the first
        // colour and turn the order of the layers round.
        for (const Point& q : p) px[q] = c;
        return *this;
    }
};

// Compares every pixel of the rectangle with the picture (the start-up colour elsewhere).
void ExpectPicture(const Picture& pic, int x1, int y1, int x2, int y2, const std::string& what) {
    // Counts every mismatch, but only the first three are printed in detail, so a shifted widget
    // does not flood the log.
    int wrong = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            auto it = pic.px.find({x, y});
            const Rgb want = it == pic.px.end() ? kStartUp : it->second;
            // The comparison must stand before the increment: && then counts only the pixels that
            // differ.
            if (At(x, y) != want && ++wrong <= 3)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << At(x, y)
                              << ", expected " << want;
        }
    EXPECT_EQ(wrong, 0) << what;
}

// The current pen as an Rgb, for checking what a drawing call leaves set for the next one.
Rgb Pen() {
    return {ColorDefault.r, ColorDefault.g, ColorDefault.b};
}

// The fill ends at y2 - 1 and the outer outline supplies row y2. The black outline comes last,
// which agrees with the black pen the button test expects after a raised drawing.
Picture RaisedLook(int x1, int y1, int x2, int y2) {
    Picture p;
    p.Paint(Rect(x1, y1, x2, y2 - 1), {230, 230, 230})
        .Paint(Outline(x1 + 2, y1 + 2, x2 - 2, y2 - 2), {150, 150, 150})
        .Paint(Outline(x1 + 1, y1 + 1, x2 - 1, y2 - 1), {100, 100, 100})
        .Paint(Outline(x1, y1, x2, y2), kBlack);
    return p;
}

// Here the black frame comes first and the innermost light outline last, so the pen left behind is
// {200, 200, 200} rather than black.
Picture SunkenLook(int x1, int y1, int x2, int y2) {
    Picture p;
    p.Paint(Rect(x1, y1, x2, y2 - 1), {150, 150, 150})
        .Paint(Outline(x1, y1, x2, y2), kBlack)
        .Paint(Outline(x1 + 1, y1 + 1, x2 - 1, y2 - 1), {250, 250, 250})
        .Paint(Outline(x1 + 2, y1 + 2, x2 - 2, y2 - 2), {200, 200, 200});
    return p;
}

// Fill, frame, the six arrow lines, then the text at (x1 + 20, y1 + 2).
Picture SpinLook(int x1, int y1, int x2, int y2, Rgb fill, const char* text) {
    // Row shared by the bases of both arrows, rounded down: y1 = 492 and y2 = 516 give 504. The
    // upper tip is then at (x1 + 9, y1) and the lower one at (x1 + 9, y2).
    const int m = y1 + (y2 - y1) / 2;
    Picture p;
    p.Paint(Rect(x1, y1, x2, y2 - 1), fill)
        .Paint(Outline(x1, y1, x2, y2), kBlack)
        .Paint(Rect(x1 + 18, y1, x1 + 18, y2), kBlack)
        .Paint(Rect(x1, m, x1 + 18, m), kBlack)
        .Paint(Stroke(x1, m, x1 + 9, y1), kBlack)
        .Paint(Stroke(x1 + 9, y1, x1 + 18, m), kBlack)
        .Paint(Stroke(x1, m, x1 + 9, y2), kBlack)
        .Paint(Stroke(x1 + 9, y2, x1 + 18, m), kBlack)
        .Paint(Glyphs(text, font, x1 + 20, y1 + 2), kText);
    return p;
}

}  // namespace

// Fixture of the tests that draw; those that only read state use plain TEST.
class Widgets : public ScreenTest {};

TEST(Label, KeepsAtMostNineteenCharactersAndIsTerminated) {
    struct Case {
        const char* text;
        const char* stored;
    } cases[] = {
        {"", ""},
        {"Salir", "Salir"},
        {"1234567890123456789", "1234567890123456789"},
        {"12345678901234567890", "1234567890123456789"},
        {"a very long caption of forty characters", "a very long caption"},
    };
    // Each text goes through four ways in: a constructor, SetLabel, Append and, further down,
    // Value. All must cut at the same length, so the 20-character case loses its final 0 while the
    // 19-character one stays whole.
    for (const Case& c : cases) {
        TextoE e(0, 0, c.text);
        TextoS s(0, 0, c.text);
        Xboton b(0, 0, "x");
        b.SetLabel(c.text);
        SpinBoxD d(0, 0);
        d.Append(c.text);
        for (const char* stored : std::vector<const char*>{e.label, s.label, b.label, d.items[0]})
            EXPECT_STREQ(stored, c.stored) << c.text;
        // Fills the whole array, terminator included, so Value passes only if it writes its own
        // terminator and does not rely on zeros left from construction.
        memset(e.label, 'x', sizeof e.label);
        e.Value(c.text);
        EXPECT_STREQ(e.label, c.stored);
    }
}

// Integers are written in full and floats with two decimals, so 72.5f gives "72.50". The
// 19-character limit is applied to the finished text, digits included.
TEST(Label, ValueFormatsNumbersThenCuts) {
    TextoE e(10, 554, "Pulsos");
    e.Value(72);
    EXPECT_STREQ(e.label, "72");
    e.Value(-5);
    EXPECT_STREQ(e.label, "-5");
    e.Value(INT_MIN);
    EXPECT_STREQ(e.label, "-2147483648");
    e.Value(3.14159f);
    EXPECT_STREQ(e.label, "3.14");
    e.Value(72.5f);
    EXPECT_STREQ(e.label, "72.50");
    e.Value(1e30f);  // "1000000015047466219876688855040.00" cut before its decimal point
    EXPECT_STREQ(e.label, "1000000015047466219");
}

TEST(Geometry, ConstructorsStoreTheRectangle) {
    TextoE pulse(10, 554, "Pulsos");
    TextoE device(374, 554, 205, 24, "device");
    Boton exit(672, 554, "Salir");
    Boton sized(1, 2, 30, 40, "b");
    CBoton pause(250, 554, "PAUSE");
    SpinBox offset(10, 492, 80, 24, -120, 120, 10);
    SpinBox small(5, 6);
    SpinBoxS zoom(10, 524, 80, 24);
    SpinBoxD listed(7, 8);
    Chequeo check(30, 40, "c");
    // The arguments are x, y, width and height, while the fields hold the far corner: 374 + 205
    // gives x2 = 579. Without a size, the text box, both button types and SpinBoxD take 100 by 24,
    // SpinBox takes 50 by 24 and the check box 16 by 16.
    const std::vector<std::vector<int>> got = {
        {pulse.x1, pulse.y1, pulse.x2, pulse.y2},     {device.x1, device.y1, device.x2, device.y2},
        {exit.x1, exit.y1, exit.x2, exit.y2},         {sized.x1, sized.y1, sized.x2, sized.y2},
        {pause.x1, pause.y1, pause.x2, pause.y2},     {offset.x1, offset.y1, offset.x2, offset.y2},
        {small.x1, small.y1, small.x2, small.y2},     {zoom.x1, zoom.y1, zoom.x2, zoom.y2},
        {listed.x1, listed.y1, listed.x2, listed.y2}, {check.x1, check.y1, check.x2, check.y2},
    };
    const std::vector<std::vector<int>> want = {
        {10, 554, 110, 578},  {374, 554, 579, 578}, {672, 554, 772, 578}, {1, 2, 31, 42},
        {250, 554, 350, 578}, {10, 492, 90, 516},   {5, 6, 55, 30},       {10, 524, 90, 548},
        {7, 8, 107, 32},      {30, 40, 46, 56},
    };
    EXPECT_EQ(got, want);
    // A new SpinBox starts at its minimum, not at 0.
    EXPECT_EQ(offset.GetValue(), -120);
    EXPECT_EQ((std::vector<int>{small.minValue, small.maxValue, small.step, small.current}),
              (std::vector<int>{0, 10, 1, 0}));
    EXPECT_FALSE(pause.GetValue());
    EXPECT_FALSE(check.value());
    EXPECT_TRUE(Chequeo(0, 0, "c", true).value());
}

// A point on the border misses: the exit button spans 672 to 772, so 673 and 771 hit while 672 and
// 772 do not. The last case, (125, 105), lies where the check box's caption is drawn and shows
// that only the square reacts.
TEST(HitTest, ButtonsAndCheckBoxUseStrictInequalities) {
    Boton exit(672, 554, "Salir");
    CBoton pause(250, 554, "PAUSE");
    Chequeo check(100, 100, "text");
    struct Case {
        int x, y;
        bool exit, pause, check;
    } cases[] = {
        {673, 555, true, false, false},  {771, 577, true, false, false},
        {672, 560, false, false, false}, {772, 560, false, false, false},
        {700, 554, false, false, false}, {700, 578, false, false, false},
        {672, 554, false, false, false}, {251, 555, false, true, false},
        {349, 577, false, true, false},  {250, 560, false, false, false},
        {350, 560, false, false, false}, {300, 578, false, false, false},
        {101, 101, false, false, true},  {115, 115, false, false, true},
        {100, 108, false, false, false}, {116, 108, false, false, false},
        {108, 100, false, false, false}, {108, 116, false, false, false},
        {125, 105, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exit.get(c.x, c.y), c.exit) << c.x << ", " << c.y;
        EXPECT_EQ(pause.get(c.x, c.y), c.pause) << c.x << ", " << c.y;
        EXPECT_EQ(check.get(c.x, c.y), c.check) << c.x << ", " << c.y;
    }
}

// The result is 1 for the upper arrow, 2 for the lower and 0 elsewhere. The column answers from x1
// + 1 to x1 + 19, so in the first box 11 and 29 hit while 10 and 30 miss. The row between the
// arrows belongs to neither: 504 in the first box, 536 in the second, and 13 in the box of odd
// height 25, where 12 is still up and 14 already down.
TEST(HitTest, SpinBoxArrowsAnswerOneAndTwo) {
    SpinBox offset(10, 492, 80, 24, -120, 120, 10);
    SpinBoxS zoom(10, 524, 80, 24);  // no items: still answers
    SpinBoxD odd(0, 0, 60, 25);
    struct Case {
        int x, y;
        int offset, zoom, odd;
    } cases[] = {
        {11, 493, 1, 0, 0}, {29, 503, 1, 0, 0}, {20, 498, 1, 0, 0}, {11, 505, 2, 0, 0},
        {29, 515, 2, 0, 0}, {20, 510, 2, 0, 0}, {20, 504, 0, 0, 0}, {10, 498, 0, 0, 0},
        {30, 498, 0, 0, 0}, {40, 498, 0, 0, 0}, {20, 492, 0, 0, 0}, {20, 516, 0, 0, 0},
        {11, 525, 0, 1, 0}, {29, 535, 0, 1, 0}, {20, 536, 0, 0, 0}, {20, 537, 0, 2, 0},
        {20, 547, 0, 2, 0}, {20, 548, 0, 0, 0}, {20, 524, 0, 0, 0}, {30, 530, 0, 0, 0},
        {5, 12, 0, 0, 1},   {5, 13, 0, 0, 0},   {5, 14, 0, 0, 2},   {5, 24, 0, 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(offset.get(c.x, c.y), c.offset) << c.x << ", " << c.y;
        EXPECT_EQ(zoom.get(c.x, c.y), c.zoom) << c.x << ", " << c.y;
        EXPECT_EQ(odd.get(c.x, c.y), c.odd) << c.x << ", " << c.y;
    }
}

// SetValue stores any number unchecked, and each step limits only the end it moves towards. From
// 115 up, 125 is cut to 120; from 500, a step down gives 490, still above the maximum, while a
// step up lands on 120.
TEST(Stepping, SpinBoxClampsAfterTheStep) {
    struct Case {
        int from;
        bool up;
        int to;
    } cases[] = {
        {-120, false, -120}, {-120, true, -110}, {100, true, 110},    {110, true, 120},
        {120, true, 120},    {115, true, 120},   {-115, false, -120}, {500, false, 490},
        {500, true, 120},    {-500, true, -490}, {-500, false, -120}, {0, false, -10},
    };
    for (const Case& c : cases) {
        SpinBox s(10, 492, 80, 24, -120, 120, 10);
        s.SetValue(c.from);
        EXPECT_EQ(s.GetValue(), c.from);
        c.up ? s.Increm() : s.Decrem();
        EXPECT_EQ(s.GetValue(), c.to) << c.from << (c.up ? " up" : " down");
    }
}

TEST(Stepping, ListsStopAtTheirEnds) {
    const char* zoom[] = {"/4", "/2", "X1", "X2", "X4"};
    SpinBoxS s(10, 524, 80, 24);
    SpinBoxD d(10, 524, 80, 24);
    for (const char* z : zoom) {
        s.Append(z);
        d.Append(z);
    }
    std::vector<int> up, down;
    // Six steps over five items: four reach the last index and two more push against the end. Both
    // list types are stepped side by side because they must follow the same rule.
    for (int i = 0; i < 6; ++i) {
        s.Increm();
        d.Increm();
        EXPECT_EQ(s.GetValue(), d.GetValue());
        up.push_back(s.GetValue());
    }
    for (int i = 0; i < 6; ++i) {
        s.Decrem();
        d.Decrem();
        EXPECT_EQ(s.GetValue(), d.GetValue());
        down.push_back(s.GetValue());
    }
    EXPECT_EQ(up, (std::vector<int>{1, 2, 3, 4, 4, 4}));
    EXPECT_EQ(down, (std::vector<int>{3, 2, 1, 0, 0, 0}));

    s.SetValue(9);  // above the list: only Decrem moves it
    s.Increm();
    EXPECT_EQ(s.GetValue(), 9);
    s.Decrem();
    EXPECT_EQ(s.GetValue(), 8);

    // With no items there is no index to move to, so both steps leave 0.
    SpinBoxS empty(0, 0);
    empty.Increm();
    empty.Decrem();
    EXPECT_EQ(empty.GetValue(), 0);
}

TEST(Stepping, AppendFillsFifteenSlotsAndKeepsPointersOrLabels) {
    // Each text needs a buffer of its own, since SpinBoxS keeps the address: one reused buffer
    // would make all its items read the same. The caller must keep these texts alive as long as
    // the box uses them.
    char texts[16][4];
    SpinBoxS s(0, 0);
    SpinBoxD d(0, 0);
    for (int i = 0; i < 16; ++i) {
        snprintf(texts[i], sizeof texts[i], "%d", i);
        s.Append(texts[i]);
        d.Append(texts[i]);
    }
    for (int i = 0; i < 15; ++i) {
        // On char pointers this compares addresses, whereas the STREQ below compares the
        // characters SpinBoxD copied.
        EXPECT_EQ(s.items[i], texts[i]) << "a pointer, not a copy";
        EXPECT_STREQ(d.items[i], texts[i]);
    }
    // Starting at 13, the first step proves that slot 14 is filled and the second that nothing
    // follows it.
    s.SetValue(13);
    s.Increm();
    EXPECT_EQ(s.GetValue(), 14);
    s.Increm();
    EXPECT_EQ(s.GetValue(), 14) << "the sixteenth Append added nothing";

    // An empty text is an item of SpinBoxS, but leaves a SpinBoxD slot empty.
    SpinBoxS es(0, 0);
    SpinBoxD ed(0, 0);
    for (const char* t : {"a", "", "b"}) {
        es.Append(t);
        ed.Append(t);
    }
    EXPECT_STREQ(es.items[1], "");
    EXPECT_STREQ(es.items[2], "b");
    // Append on a SpinBoxD takes the first slot whose text is empty, so "b" lands in slot 1, where
    // "" left no trace, and slot 2 stays unused.
    EXPECT_STREQ(ed.items[1], "b");
    EXPECT_EQ(ed.items[2][0], '\0');
    es.SetValue(1);
    es.Increm();
    EXPECT_EQ(es.GetValue(), 2);
}

TEST_F(Widgets, TextBoxIsFilledFramedAndWritten) {
    TextoE pulse(10, 554, "Pulsos");
    pulse.Dibujar();
    Picture p;
    // Row 578 belongs to the frame alone, and the text starts two pixels in from the top left
    // corner.
    p.Paint(Rect(10, 554, 110, 577), {200, 200, 255})
        .Paint(Outline(10, 554, 110, 578), kBlack)
        .Paint(Glyphs("Pulsos", font, 12, 556), kText);
    ExpectPicture(p, 0, 540, 200, 599, "TextoE");
    EXPECT_EQ(Pen(), kBlack);

    FillScreen(kStartUp);
    TextoE empty(374, 554, 205, 24, "");
    empty.Dibujar();
    Picture e;
    e.Paint(Rect(374, 554, 579, 577), {200, 200, 255}).Paint(Outline(374, 554, 579, 578), kBlack);
    ExpectPicture(e, 360, 540, 599, 599, "empty TextoE");
}

// A file's name in the device box: UTF-8 as it is, any bytes made safe, and a name too wide
// for the box cut with an ellipsis so that it stays inside the frame.
TEST_F(Widgets, TextBoxShowsANameInUtf8CutToFitTheBox) {
    // One character on screen but three bytes in the string, so lengths in bytes and widths in
    // pixels must not be mixed.
    const std::string ellipsis = "\xE2\x80\xA6";
    const struct {
        const char* name;
        std::string drawn;
    } cases[] = {
        {"\xC3\xBC.csv", "\xC3\xBC.csv"},
        {"\xE5\x90\x8D\xE5\x89\x8D.csv", "\xE5\x90\x8D\xE5\x89\x8D.csv"},
        {"a\xFF\xC3.csv", "a??.csv"},
        {"\xED\xA0\x80\xF0\x9F\x98\x80.csv", "???????.csv"},
        {"Aufnahme_J\xC3\xBCrgen_2026-12-24_morgens.csv", ""},
    };
    for (const auto& c : cases) {
        FillScreen(kStartUp);
        TextoE box(374, 554, 205, 24, "device");
        box.ValueUTF8(c.name);
        box.Dibujar();
        std::string drawn = c.drawn;
        if (drawn.empty()) {
            // The longest start of the name that leaves room for the ellipsis.
            const std::string name = c.name;
            for (size_t n = 1; n < name.size(); ++n)
                if ((name[n] & 0xC0) != 0x80 &&
                    TextWidth((name.substr(0, n) + ellipsis).c_str(), font, true) <= 202)
                    drawn = name.substr(0, n) + ellipsis;
            ASSERT_LT(drawn.size(), name.size());
        }
        // The field holds the text as shown, already made safe and cut, not the name passed in.
        EXPECT_EQ(box.utf8, drawn) << c.name;
        Picture p;
        p.Paint(Rect(374, 554, 579, 577), {200, 200, 255})
            .Paint(Outline(374, 554, 579, 578), kBlack)
            .Paint(Glyphs(drawn.c_str(), font, 376, 556, true), kText);
        ExpectPicture(p, 360, 540, 599, 599, c.name);
        // The picture above is built from the same glyphs, so it would agree with a name that is
        // too wide; this checks the expected glyphs themselves against the frame.
        for (const Point& q : Glyphs(drawn.c_str(), font, 376, 556, true))
            ASSERT_LT(q.first, 578) << c.name << ": the name runs into the frame";
    }
    TextoE box(374, 554, 205, 24, "device");
    box.ValueUTF8("x.csv");
    box.Value("com1");
    EXPECT_EQ(box.utf8, "") << "a plain value shows the label again";
}

TEST_F(Widgets, LabelDrawsInTextColourOrThePen) {
    TextoS s(120, 554, "BPM");
    // A pen unlike the text colour shows which of the two each method uses: Dibujar writes in
    // kText whatever the pen is, DibujarColor in the pen. No background is painted, so only glyph
    // pixels change.
    setcolor(255, 0, 0);
    s.Dibujar();
    s.Dibujar();
    Picture p;
    p.Paint(Glyphs("BPM", font, 120, 554), kText);
    ExpectPicture(p, 100, 540, 220, 599, "TextoS");
    EXPECT_EQ(Pen(), kRed) << "Dibujar leaves the pen alone";
    s.DibujarColor();
    p.Paint(Glyphs("BPM", font, 120, 554), kRed);
    ExpectPicture(p, 100, 540, 220, 599, "TextoS in the pen colour");
}

TEST_F(Widgets, ButtonLooksAndCentredCaptions) {
    Boton exit(672, 554, "Salir");
    const int w = TextWidth("Salir", font);
    // Half the button's width less half the text's, each rounded down on its own.
    const Points caption = Glyphs("Salir", font, 672 + 50 - w / 2, 556);

    // The argument is true for the pressed look. The screen is not refilled between the looks,
    // because each one covers its whole rectangle.
    exit.Dibujar(false);
    ExpectPicture(RaisedLook(672, 554, 772, 578).Paint(caption, kText), 660, 540, 790, 599,
                  "raised");
    EXPECT_EQ(Pen(), kBlack);

    exit.Dibujar(true);
    ExpectPicture(SunkenLook(672, 554, 772, 578).Paint(caption, kText), 660, 540, 790, 599,
                  "sunken");
    EXPECT_EQ(Pen(), (Rgb{200, 200, 200}));

    // A toggle draws raised while on and sunken while off.
    CBoton toggle(672, 554, "Salir");
    // A new toggle is off, so it is drawn sunken before any SetValue.
    toggle.Dibujar();
    ExpectPicture(SunkenLook(672, 554, 772, 578).Paint(caption, kText), 660, 540, 790, 599,
                  "toggle off");
    toggle.SetValue(true);
    EXPECT_TRUE(toggle.GetValue());
    toggle.Dibujar();
    ExpectPicture(RaisedLook(672, 554, 772, 578).Paint(caption, kText), 660, 540, 790, 599,
                  "toggle on");
}

TEST_F(Widgets, CaptionOffsetTruncatesEachHalfAndNeverGoesNegative) {
    const char* text = "PAUSE";
    const int w = TextWidth(text, font);
    // Keeps the narrowest button, w - 3, at a positive width.
    ASSERT_GT(w, 4);
    struct Case {
        int width, offset;
    } cases[] = {
        {w - 3, 0},  // wider than the button: left-aligned
        {w, w / 2 - w / 2},
        {w + 1, (w + 1) / 2 - w / 2},
        {w + 2, (w + 2) / 2 - w / 2},
        {2 * w + 1, (2 * w + 1) / 2 - w / 2},
        {100, 50 - w / 2},
    };
    for (const Case& c : cases) {
        FillScreen(kStartUp);
        Boton b(100, 300, c.width, 24, text);
        b.Dibujar(false);
        // Searches the full screen width, since a caption wider than its button may run past the
        // right edge.
        const Points drawn = PixelsOf(kText, 0, 280, 799, 340);
        EXPECT_EQ(drawn, Glyphs(text, font, 100 + c.offset, 302)) << "width " << c.width;
    }
}

TEST_F(Widgets, CheckBoxSquareMarkAndText) {
    Chequeo c(100, 100, "Marca");
    c.Dibujar();
    Picture p;
    p.Paint(Rect(100, 100, 116, 115), {230, 230, 230})
        .Paint(Outline(100, 100, 116, 116), kBlack)
        .Paint(Glyphs("Marca", font, 120, 100), kText);
    ExpectPicture(p, 90, 90, 250, 130, "unmarked");
    EXPECT_EQ(Pen(), kBlack);

    c.set(true);
    c.Dibujar();
    // The mark sits four pixels inside the square and is added to the first picture, because set
    // only changes the state and the second Dibujar paints over the first.
    p.Paint(Rect(104, 104, 112, 111), kRed).Paint(Glyphs("Marca", font, 120, 100), kText);
    ExpectPicture(p, 90, 90, 250, 130, "marked");
    // The mark is the last part to set the pen, so a marked box leaves it red and an unmarked one
    // black.
    EXPECT_EQ(Pen(), kRed);
}

TEST_F(Widgets, SpinBoxesDrawTheArrowColumn) {
    SpinBox offset(10, 492, 80, 24, -120, 120, 10);
    // Above the maximum of 120 on purpose: the value is drawn as stored, without being limited.
    offset.SetValue(500);
    offset.Dibujar();
    ExpectPicture(SpinLook(10, 492, 90, 516, {200, 150, 255}, "500"), 0, 480, 120, 530, "SpinBox");
    EXPECT_EQ(Pen(), kBlack);
    // The arrows' tips and the separator, as drawn.
    EXPECT_EQ(At(19, 492), kBlack);
    EXPECT_EQ(At(19, 516), kBlack);
    // These look at the screen directly and not through SpinLook, so a mistake in the helper's
    // separator or middle line cannot hide.
    EXPECT_EQ(PixelsOf(kBlack, 28, 480, 28, 530), Rect(28, 492, 28, 516));
    EXPECT_EQ(PixelsOf(kBlack, 10, 504, 28, 504), Rect(10, 504, 28, 504));

    FillScreen(kStartUp);
    // SpinBoxS keeps the whole text by pointer, so the cut to 19 characters happens when it is
    // drawn; the 19th is the space after "longer". The compared area reaches x = 300 because the
    // expected glyphs are not clipped at the box's right edge, 90.
    const char* longItem = "a zoom item longer than nineteen";
    SpinBoxS zoom(10, 524, 80, 24);
    zoom.Append(longItem);
    zoom.Dibujar();
    ExpectPicture(SpinLook(10, 524, 90, 548, {150, 150, 255}, "a zoom item longer "), 0, 510, 300,
                  560, "SpinBoxS");

    FillScreen(kStartUp);
    SpinBoxD listed(10, 524, 80, 24);
    listed.Append("X4");
    listed.Dibujar();
    ExpectPicture(SpinLook(10, 524, 90, 548, {150, 150, 255}, "X4"), 0, 510, 300, 560, "SpinBoxD");
}

TEST_F(Widgets, ListSpinBoxWithNothingToShowDrawsNothing) {
    SpinBoxS s(10, 524, 80, 24);
    SpinBoxD d(10, 524, 80, 24);
    // An unusual pen, so that the check at the end also catches a Dibujar that paints nothing but
    // still sets a colour.
    setcolor(1, 2, 3);
    s.Dibujar();
    d.Dibujar();
    s.Append("/4");
    d.Append("/4");
    // With one item added, 1 is an unfilled slot, 15 is just past the last slot, 14, and -1 and 99
    // are far from any item; none may draw or be read as text.
    for (int v : {-1, 1, 15, 99}) {
        s.SetValue(v);
        d.SetValue(v);
        s.Dibujar();
        d.Dibujar();
    }
    // One check over the screen is enough for all the calls, since nothing is refilled in between
    // and any paint would remain.
    EXPECT_TRUE(PixelsNot(kStartUp).empty());
    EXPECT_EQ(Pen(), (Rgb{1, 2, 3}));

    // An empty item of a SpinBoxS is shown: the box without text.
    SpinBoxS e(10, 524, 80, 24);
    e.Append("");
    e.Dibujar();
    ExpectPicture(SpinLook(10, 524, 90, 548, {150, 150, 255}, ""), 0, 510, 300, 560, "empty item");
}
