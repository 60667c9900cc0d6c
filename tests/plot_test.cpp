/*
 * Checks the path of a record line from text to pixels. Parse puts the line into VARI and calls
 * analizar, which stores the fields in val0 to val2 and, once there are three, draws the sample
 * and moves xx. A height is 450 minus the scaled sample, and its row on the screen is that height
 * minus INDEX. The globals carry over from one sample to the next, with anteriorVal holding the
 * height where the next segment starts, so the order of Parse calls matters.
 */
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/main.h"
#include "support.h"

namespace {

// No case yields this value, so finding it means that the field was not written.
const int kUnset = -99;

// Puts a record line into VARI, as the assembler leaves it, and parses it.
void Parse(const std::string& text) {
    // Leaves room for at least one zero byte to end the text. A failure here returns from this
    // helper only; the test goes on.
    ASSERT_LT(text.size(), sizeof VARI);
    // Wipes what a longer line before this one would leave behind the new text.
    memset(VARI, 0, sizeof VARI);
    memcpy(VARI, text.data(), text.size());
    analizar();
}

// The worked sample's state: offset 100, "/4", the previous height 240 at column 100.
void WorkedState() {
    INDEX = 100;
    ZOOM = 0;
    anteriorVal = 240;
    xx = 100;
}

}  // namespace

class Plot : public MonitorTest {};

TEST_F(Plot, RecordLinesStoreTheirFieldsAndDrawOnlyWhenComplete) {
    // Empty fields are skipped, so "512,,72,1" still has three, while text that is not a number
    // counts as 0. With fewer than three fields val0 keeps the raw sample. Numbers out of range
    // stop at the int limits: 99999999999 becomes INT_MAX, and a quarter of that is taken from
    // 450.
    struct Case {
        const char* line;
        int v0, v1, v2;  // val0 is the plotted height once the sample has been drawn
        bool drawn, beat;
    } cases[] = {
        {"512,72", 512, 72, kUnset, false, false},
        {"512", 512, kUnset, kUnset, false, false},
        {"\n", 0, kUnset, kUnset, false, false},
        {"", kUnset, kUnset, kUnset, false, false},
        {",,,", kUnset, kUnset, kUnset, false, false},
        {"512,72,1", 322, 72, 1, true, true},
        {"512,,72,1", 322, 72, 1, true, true},
        {",512,72,1", 322, 72, 1, true, true},
        {"512,72,1,9,9", 322, 72, 1, true, true},
        {"512,72,2", 322, 72, 2, true, false},
        {"512,72,0", 322, 72, 0, true, false},
        {"512,72, 1", 322, 72, 1, true, true},
        {"512,72,1\r", 322, 72, 1, true, true},
        {"512,72,\r", 322, 72, 0, true, false},
        {"512,72,x", 322, 72, 0, true, false},
        {" +512x,\t72 ,1 2", 322, 72, 1, true, true},
        {"-7,72,1", 451, 72, 1, true, true},
        {"99999999999,72,1", 450 - INT_MAX / 4, 72, 1, true, true},
        {"-99999999999,-99999999999,0", 450 + 536870912, INT_MIN, 0, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        WorkedState();
        val0 = val1 = val2 = kUnset;
        const Points before = PixelsNot(kWhite);
        Parse(c.line);
        EXPECT_EQ(val0, c.v0) << c.line;
        EXPECT_EQ(val1, c.v1) << c.line;
        EXPECT_EQ(val2, c.v2) << c.line;
        EXPECT_EQ(flips, 0) << "the poll publishes, after its last record";
        EXPECT_EQ(PixelsNot(kWhite) != before, c.drawn) << c.line;
        EXPECT_EQ(xx, c.drawn ? 102 : 100) << c.line;
        EXPECT_EQ(PULSO, c.beat) << c.line;
        // This point lies inside the beat indicator, which spans 540 to 572 by 494 to 525.
        EXPECT_EQ(At(556, 510), c.beat ? kRed : kStartUp) << c.line;
        if (c.drawn) {
            EXPECT_STREQ(Tdivisor->label, std::to_string(c.v1).c_str()) << c.line;
        } else {
            EXPECT_STREQ(Tdivisor->label, "Pulsos") << c.line;
        }
    }
}

TEST_F(Plot, WorkedSampleDrawsItsSegmentCursorAndIndicator) {
    WorkedState();
    tiempo1 = 3;
    // 512 / 4 = 128 gives height 450 - 128 = 322 and row 322 - 100 = 222; the previous height 240
    // gives row 140. The segment runs from column 98 to column 100.
    Parse("512,72,1");
    EXPECT_EQ(PixelsOf(kBlue), Stroke(98, 140, 100, 222));
    EXPECT_EQ(PixelsOf(kRed, 0, 0, 799, 450), Rect(100, 0, 100, 5));
    EXPECT_EQ(PixelsOf(kRed, 0, 451, 799, 599), Rect(540, 494, 572, 525));
    // Nothing but the segment and the cursor may be on the plot.
    EXPECT_EQ(PixelsNot(kWhite, 0, 0, 799, 449),
              Join(Stroke(98, 140, 100, 222), Rect(100, 0, 100, 5)));
    EXPECT_EQ(anteriorVal, 322);
    EXPECT_EQ(val0, 322);
    EXPECT_EQ(xx, 102);
    EXPECT_EQ(tiempo1, 7);
    EXPECT_STREQ(Tdivisor->label, "72");
    EXPECT_EQ(Glyphs("72", font, 12, 556), PixelsOf({25, 25, 25}, 10, 554, 110, 578));
}

TEST_F(Plot, SweepClearsAheadAndErasesTheOldCursor) {
    FillScreen(kStartUp);
    xx = 10;
    Parse("0,60,0");  // row 350; the previous height 0 lies above the plot: no segment
    // Columns 10 and 11 are cleared down to row 450 and the cursor is then drawn in column 10,
    // which is why rows 0 to 5 are white only in column 11. Column 8 is where the previous cursor
    // would have stood.
    EXPECT_EQ(PixelsOf(kWhite),
              Join(Rect(8, 0, 8, 5), Join(Rect(10, 6, 11, 450), Rect(11, 0, 11, 5))));
    EXPECT_EQ(PixelsOf(kRed), Rect(10, 0, 10, 5));
    Parse("0,60,0");
    EXPECT_EQ(PixelsOf(kRed), Rect(12, 0, 12, 5));
    EXPECT_EQ(At(10, 3), kWhite) << "the previous cursor is erased";
    EXPECT_EQ(PixelsOf(kBlue), Stroke(10, 350, 12, 350));
    EXPECT_EQ(At(10, 451), kStartUp);
}

TEST_F(Plot, SweepWrapsAfterColumnEightHundred) {
    xx = 798;
    anteriorVal = 300;
    Parse("512,72,0");  // height 322, row 222
    EXPECT_EQ(xx, 800);
    Parse("400,72,0");  // height 350, row 250, at column 800
    EXPECT_EQ(xx, 0);
    // Column 800 is just past the screen, so only the part of the stroke up to 799 can be
    // expected.
    Points partial;
    for (const Point& p : Stroke(798, 222, 800, 250))
        if (p.first < 800) partial.insert(p);
    EXPECT_EQ(PixelsOf(kBlue, 790, 0, 799, 450), Join(Stroke(796, 200, 798, 222), partial));
    // There is no column to the left of 0 to start from, so the step stays in one column, from the
    // old row 250 to 150.
    Parse("800,72,0");  // height 250, row 150, at column 0: a vertical step
    EXPECT_EQ(xx, 2);
    EXPECT_EQ(PixelsOf(kBlue, 0, 0, 1, 450), Rect(0, 150, 0, 250));
}

TEST_F(Plot, PauseHoldsTheColumn) {
    PAUSA = 1;
    xx = 40;
    // The first sample draws no segment, because the height before it is 0 and off the plot; the
    // other four draw the same flat one.
    for (int i = 0; i < 5; ++i) Parse("512,72,0");
    EXPECT_EQ(xx, 40);
    EXPECT_EQ(PixelsOf(kRed, 0, 0, 799, 450), Rect(40, 0, 40, 5));
    EXPECT_EQ(PixelsOf(kBlue), Stroke(38, 222, 40, 222));
}

TEST_F(Plot, ScalingTruncatesTowardZeroAndSaturates) {
    // Zoom 0 to 4 means /4, /2, x1, x2 and x4; the values 7 and -1 act as x1. -7 / 4 gives -1 and
    // so 451, where rounding down would give 452. INT_MIN * 4 stops at INT_MIN, and 450 minus that
    // stops at INT_MAX.
    struct Case {
        int zoom, sample, height;
    } cases[] = {
        {0, -7, 451},          {1, -7, 453},
        {0, 7, 449},           {1, 7, 447},
        {2, -7, 457},          {3, 7, 436},
        {4, 7, 422},           {7, 100, 350},
        {-1, 100, 350},        {4, INT_MAX, 450 - INT_MAX},
        {4, INT_MIN, INT_MAX}, {3, INT_MIN, INT_MAX},
        {2, INT_MIN, INT_MAX}, {0, INT_MIN, 450 + 536870912},
    };
    for (const Case& c : cases) {
        SetUp();
        ZOOM = c.zoom;
        xx = 100;
        // Row 200 is well on the plot, so the new height alone decides whether a segment appears.
        anteriorVal = 300;
        Parse(std::to_string(c.sample) + ",1,0");
        EXPECT_EQ(val0, c.height) << "zoom " << c.zoom << " sample " << c.sample;
        EXPECT_EQ(anteriorVal, c.height);
        // Widened first, so that the subtraction can't overflow near the int limits.
        const bool onPlot = int64_t{c.height} - INDEX > 0 && int64_t{c.height} - INDEX < 450;
        EXPECT_EQ(!PixelsOf(kBlue).empty(), onPlot) << "zoom " << c.zoom << " sample " << c.sample;
        EXPECT_EQ(xx, 102);
    }
}

TEST_F(Plot, RowsZeroAndFourHundredFiftyBreakTheTrace) {
    INDEX = 0;
    ZOOM = 2;
    xx = 100;
    anteriorVal = 200;
    Parse("0,1,0");  // height 450 lies on row 450
    EXPECT_TRUE(PixelsOf(kBlue).empty());
    Parse("100,1,0");
    EXPECT_TRUE(PixelsOf(kBlue).empty()) << "nor from it to the next sample";
    // The sample before, at row 350, is inside the plot, so the trace resumes here.
    Parse("449,1,0");  // row 1
    EXPECT_EQ(PixelsOf(kBlue), Stroke(102, 350, 104, 1));
    Parse("450,1,0");  // row 0
    EXPECT_EQ(PixelsOf(kBlue, 105, 0, 799, 450), Points{});
}

TEST_F(Plot, RepresentarClearsThePlotAreaOnly) {
    FillScreen(kStartUp);
    xx = 300;
    anteriorVal = 123;
    Representar();
    EXPECT_EQ(PixelsNot(kWhite, 0, 0, 799, 449), Points{});
    EXPECT_EQ(PixelsNot(kStartUp, 0, 450, 799, 599), Points{});
    EXPECT_EQ(xx, 0);
    // The old height stays, so the first sample after a clearing still starts its segment from it.
    EXPECT_EQ(anteriorVal, 123);
    EXPECT_EQ(flips, 1);
}

TEST_F(Plot, ModifiGCopiesThePanelSettings) {
    Sdesplazamiento->SetValue(-30);
    Szoom->SetValue(3);
    ModifiG();
    EXPECT_EQ(INDEX, -30);
    EXPECT_EQ(ZOOM, 3);
    EXPECT_EQ(flips, 0);
}

// The rate box is drawn again only when its number changes, but always on a replaced screen.
TEST_F(Plot, TheRateBoxIsDrawnAgainWhenItsNumberChangesOrTheScreenWasReplaced) {
    const Rgb kBoxFill = {200, 200, 255};
    Parse("512,72,0");
    // The area is 101 x 25 = 2525 pixels. This makes sure the fill is really there, as two empty
    // sets would also compare equal further down.
    ASSERT_GT(PixelsOf(kBoxFill, 10, 554, 110, 578).size(), 2000u);
    // Settles the changes so far, so that the list below holds only those of the next sample.
    PublishAll();
    Parse("500,72,0");
    for (const SDL_Rect& r : std::vector<SDL_Rect>(PendingChanges().rects,
                                                   PendingChanges().rects + PendingChanges().count))
        EXPECT_FALSE(r.y <= 554 && r.y + r.h > 554 && r.x <= 10 && r.x + r.w > 10)
            << "the same number: the box is left as it is";
    Parse("480,73,0");
    EXPECT_EQ(Glyphs("73", font, 12, 556), PixelsOf({25, 25, 25}, 10, 554, 110, 578));
    const Points box73 = PixelsOf(kBoxFill, 10, 554, 110, 578);

    FillScreen(kBlack);  // a new video mode: nothing of the old screen is left
    // Still 73, so only the replaced screen can cause the drawing, and the whole box has to come
    // back, not just the digits.
    Parse("470,73,0");
    EXPECT_EQ(PixelsOf(kBoxFill, 10, 554, 110, 578), box73);
    EXPECT_EQ(Glyphs("73", font, 12, 556), PixelsOf({25, 25, 25}, 10, 554, 110, 578));
}
