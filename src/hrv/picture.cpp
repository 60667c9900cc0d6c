/*
 * Draws the whole result as one PNG: title and figures at the top, the tachogram across the width,
 * the Poincaré plot and the spectrum side by side below it, and the warnings at the foot.
 * DrawPicture owns the cairo and FreeType objects and calls the panels in turn. Each panel maps
 * its values to fixed pixel positions with two Axis objects, has Canvas draw the frame, and then
 * draws its data between Clip and Unclip. All of them share one cairo context, so colour, line
 * width, dash and path carry over from one call to the next unless set again or restored.
 */
#include "picture.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "output.h"
#include "recording/files.h"

namespace {

const double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};
const Rgb kInk = {0.12, 0.12, 0.12}, kGrid = {0.88, 0.88, 0.88}, kTrace = {0.08, 0.30, 0.75},
          kArtefact = {0.85, 0.10, 0.10}, kLf = {0.98, 0.70, 0.25}, kHf = {0.45, 0.75, 0.45};

// A value range drawn onto a pixel range.
struct Axis {
    // from is the pixel of lo and to that of hi, and from may be the larger: a vertical axis has
    // its bottom pixel in from, because cairo's y grows downwards. With lo 0, hi 100, from 340 and
    // to 110, the value 50 lands on 225. lo and hi must differ.
    double lo, hi, from, to;
    double At(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
};

// A round step that cuts range into about n parts: 1, 2 or 5 times a power of ten.
double NiceStep(double range, int n) {
    // A range of 700 in 5 parts gives raw 140 and power 100; 100 is too small, so the step is 200.
    const double raw = range / n;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    // Raw lies above five times the power: 900 with power 100 gives 1000.
    return 10 * power;
}

// lo and hi widened so that a range of nothing still spans something.
Axis Around(double lo, double hi, double from, double to, double pad) {
    // At divides by hi - lo, so an empty range is opened by 1 each way: 800 to 800 becomes 799 to
    // 801, and with a pad of 0.1 the axis runs from 798.8 to 801.2.
    if (hi - lo < 1e-9) {
        lo -= 1;
        hi += 1;
    }
    const double margin = (hi - lo) * pad;
    return {lo - margin, hi + margin, from, to};
}

// A thin layer over a context it borrows and does not destroy. The panels also draw directly
// through cr_.
class Canvas {
  public:
    explicit Canvas(cairo_t* cr) : cr_(cr) {}

    void Color(const Rgb& c, double alpha = 1) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha); }

    // Text at (x, y), its anchor at its left (0), centre (0.5) or right (1), turned upright
    // when vertical.
    void Text(const char* text, double x, double y, double size, double anchor,
              bool vertical = false) {
        // Set before measuring, because the extents depend on the current size.
        cairo_set_font_size(cr_, size);
        cairo_text_extents_t e;
        cairo_text_extents(cr_, text, &e);
        cairo_save(cr_);
        cairo_translate(cr_, x, y);
        if (vertical) cairo_rotate(cr_, -kPi / 2);
        // The advance is the width the anchor is a share of: text 40 wide with anchor 1 starts at
        // -40 and ends at x. The path is not part of what cairo_save keeps, so calling Text
        // halfway through building a path would disturb that path.
        cairo_move_to(cr_, -anchor * e.x_advance, 0);
        cairo_show_text(cr_, text);
        cairo_restore(cr_);
    }

    // A framed panel with grid lines, tick labels and the axes' names.
    void Frame(const Axis& x, const Axis& y, const char* xName, const char* yName,
               const char* title) {
        const double left = x.from, right = x.to, top = y.to, bottom = y.from;
        cairo_set_line_width(cr_, 1);
        // The flag names the axis being ticked, not its lines: the pass for the y axis draws
        // horizontal lines.
        for (int vertical = 0; vertical < 2; ++vertical) {
            const Axis& a = vertical ? y : x;
            const double step = NiceStep(a.hi - a.lo, 5);
            // With no intervals the tachogram's time axis runs from 1e300 down to -1e300, and
            // NiceStep returns NaN. The negated test catches that too, and the axis gets no grid.
            if (!(step > 0) || !std::isfinite(a.lo / step) || !std::isfinite(a.hi / step)) continue;
            // Counted in whole steps, at most a few dozen whatever the range.
            const double first = std::ceil(a.lo / step);
            // The small tolerance keeps a tick that falls on the upper end despite rounding.
            for (int k = 0; k <= 40 && (first + k) * step <= a.hi + step * 1e-9; ++k) {
                const double v = (first + k) * step;
                // Whole coordinates lie between pixels in cairo; the half puts a line one pixel
                // wide onto a single row or column instead of blurring it over two.
                const double p = std::round(a.At(v)) + 0.5;
                Color(kGrid);
                if (vertical) {
                    cairo_move_to(cr_, left, p);
                    cairo_line_to(cr_, right, p);
                } else {
                    cairo_move_to(cr_, p, top);
                    cairo_line_to(cr_, p, bottom);
                }
                cairo_stroke(cr_);
                char label[32];
                // The step decides the decimals: 0.05 needs two, 0.2 one, 50 none. A value that is
                // zero but for rounding is printed as 0.0, so no "-0" appears.
                snprintf(label, sizeof label, "%.*f",
                         step < 0.1 ? 2
                         : step < 1 ? 1
                                    : 0,
                         std::abs(v) < step * 1e-6 ? 0.0 : v);
                Color(kInk);
                if (vertical)
                    Text(label, left - 6, p + 4, 12, 1);
                else
                    Text(label, p, bottom + 16, 12, 0.5);
            }
        }
        // Drawn after the grid, so that the border covers the ends of its lines. The ink colour
        // also stays set for whatever text follows.
        Color(kInk);
        cairo_rectangle(cr_, left + 0.5, top + 0.5, right - left, bottom - top);
        cairo_stroke(cr_);
        Text(xName, (left + right) / 2, bottom + 36, 13, 0.5);
        Text(yName, left - 62, (top + bottom) / 2, 13, 0.5, true);
        Text(title, left, top - 8, 15, 0);
    }

    // An x of half-width r at (x, y), added to the path.
    void Cross(double x, double y, double r) {
        // Only adds to the path, so that a caller can stroke many crosses at once; in a
        // translucent colour, crosses that overlap within one stroke do not darken each other.
        cairo_move_to(cr_, x - r, y - r);
        cairo_line_to(cr_, x + r, y + r);
        cairo_move_to(cr_, x - r, y + r);
        cairo_line_to(cr_, x + r, y - r);
    }

    // Must be paired with Unclip. The restore there also brings back the colour, line width and
    // dash from before the clip, so settings made in between are lost.
    void Clip(const Axis& x, const Axis& y) {
        cairo_save(cr_);
        cairo_rectangle(cr_, x.from, y.to, x.to - x.from, y.from - y.to);
        cairo_clip(cr_);
    }
    void Unclip() { cairo_restore(cr_); }

    cairo_t* cr_;
};

// The time axis in seconds, minutes or hours, as the recording's length asks.
struct TimeUnit {
    double seconds;
    const char* name;
};
TimeUnit UnitFor(double span) {
    if (span > 2 * 3600) return {3600, "h"};
    if (span > 10 * 60) return {60, "min"};
    return {1, "s"};
}

void Tachogram(Canvas& c, const std::vector<Interval>& intervals) {
    double t0 = 1e300, t1 = -1e300, lo = 1e300, hi = -1e300;
    for (size_t k = 0; k < intervals.size(); ++k) {
        const Interval& i = intervals[k];
        t0 = std::min(t0, i.end);
        t1 = std::max(t1, i.end);
        // Left-out intervals stretch the time axis but not the value axis, or a single long
        // artefact would flatten the trace.
        if (!i.kept()) continue;
        lo = std::min(lo, Length(intervals, k));
        hi = std::max(hi, Length(intervals, k));
    }
    // Still the starting values, so nothing was kept: the range of plausible intervals serves as
    // the scale.
    if (lo > hi) lo = 300, hi = 2000;
    const TimeUnit unit = UnitFor(t1 - t0);
    const Axis x = Around(t0 / unit.seconds, t1 / unit.seconds, 90, 970, 0.01);
    const Axis y = Around(lo, hi, 340, 110, 0.1);
    const std::string xName = std::string("time in the recording (") + unit.name + ")";
    c.Frame(x, y, xName.c_str(), "RR interval (ms)",
            "Tachogram: beat-to-beat intervals, artefacts marked x, steps of time_s dashed");
    c.Clip(x, y);
    cairo_t* cr = c.cr_;
    // Where time_s stepped, a dashed line: the stretches on either side are laid end to end.
    const double dash = 4;
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_set_line_width(cr, 1);
    c.Color(kInk, 0.5);
    for (size_t k = 1; k < intervals.size(); ++k) {
        if (intervals[k].stretch == intervals[k - 1].stretch) continue;
        const double px =
            std::round(x.At((intervals[k - 1].end + intervals[k].end) / 2 / unit.seconds)) + 0.5;
        cairo_move_to(cr, px, y.from);
        cairo_line_to(cr, px, y.to);
    }
    cairo_stroke(cr);
    // Back to solid, or the trace and the crosses would be dashed as well.
    cairo_set_dash(cr, nullptr, 0, 0);
    c.Color(kTrace);
    cairo_set_line_width(cr, 1.2);
    // More intervals than pixels (a day has a hundred a pixel): each column of a run draws
    // only its first, least, greatest and last.
    const bool dense = intervals.size() > 2 * static_cast<size_t>(x.to - x.from);
    // The interval before this one if it was kept, otherwise null. The line joins only such
    // neighbours within one stretch and breaks at everything else.
    const Interval* previous = nullptr;
    // Used only when dense, which on this axis of 880 pixels means more than 1760 intervals.
    struct Column {
        double x = 0, first = 0, least = 0, most = 0, last = 0;
        bool any = false;
    } column;
    // Adds the pending column to the path. Going through first, least, most and last covers its
    // whole height in one upright stroke, yet enters and leaves at the values that join it to its
    // neighbours: 800, 790, 830, 810 becomes a line through exactly these four.
    auto flush = [&] {
        if (!column.any) return;
        for (double v : {column.first, column.least, column.most, column.last})
            cairo_line_to(cr, column.x, y.At(v));
        column.any = false;
    };
    for (size_t k = 0; k < intervals.size(); ++k) {
        const Interval& i = intervals[k];
        if (!i.kept()) {
            previous = nullptr;
            continue;
        }
        const double px = x.At(i.end / unit.seconds), v = Length(intervals, k);
        const bool joined = previous != nullptr && previous->stretch == i.stretch;
        previous = &i;
        if (!dense) {
            if (joined)
                cairo_line_to(cr, px, y.At(v));
            else
                cairo_move_to(cr, px, y.At(v));
            continue;
        }
        const double at = std::floor(px) + 0.5;
        // The old column must be flushed before the move, or its points would be added to the new
        // run. A break starts a new column even at the same pixel.
        if (!joined || at != column.x) {
            flush();
            if (!joined) cairo_move_to(cr, at, y.At(v));
            column = {at, v, v, v, v, true};
            continue;
        }
        column.least = std::min(column.least, v);
        column.most = std::max(column.most, v);
        column.last = v;
    }
    // A column is written only when the next one begins, so the last is still pending.
    flush();
    cairo_stroke(cr);
    c.Color(kArtefact);
    cairo_set_line_width(cr, 1.8);
    // Marked at the length as timed; values off the scale are moved to the panel's edge, and the
    // loop after the clip writes their numbers.
    for (const Interval& i : intervals) {
        if (i.kept()) continue;
        const double px = x.At(i.end / unit.seconds),
                     py = y.At(std::clamp<double>(i.ms, y.lo, y.hi));
        c.Cross(px, py, 4);
    }
    cairo_stroke(cr);
    c.Unclip();
    // The values of those off the scale, beside their marks, where there is room.
    double lastAbove = -1e300, lastBelow = -1e300;
    for (const Interval& i : intervals) {
        if (i.kept() || (i.ms >= y.lo && i.ms <= y.hi)) continue;
        const bool above = i.ms > y.hi;
        double& last = above ? lastAbove : lastBelow;
        const double px = x.At(i.end / unit.seconds);
        // Needs 36 pixels from the last number written on the same side. Of marks at 100, 120 and
        // 140, the first and third get one, since skipped marks do not move last.
        if (px - last < 36) continue;
        last = px;
        char text[16];
        snprintf(text, sizeof text, "%.0f", i.ms);
        c.Text(text, px + 6, above ? y.to + 12 : y.from - 4, 10, 0);
    }
}

void Poincare(Canvas& c, const std::vector<Interval>& intervals, const Measures& m) {
    std::vector<std::pair<double, double>> pairs, removed;
    double lo = 1e300, hi = -1e300;
    for (size_t i = 1; i < intervals.size(); ++i) {
        const Interval &a = intervals[i - 1], &b = intervals[i];
        if (a.stretch != b.stretch) continue;
        // With 800, 300 (extra), 510 (merged) and 790, the pair (800, 300) goes to removed, (300,
        // 510) is dropped, and (810, 790) is a kept pair.
        if (!a.kept() || !b.kept()) {
            // An extra beat's first part is no interval of its own.
            if (a.kind != Kind::kExtra) removed.push_back({a.ms, b.ms});
            continue;
        }
        const double ra = Length(intervals, i - 1), rb = Length(intervals, i);
        pairs.push_back({ra, rb});
        lo = std::min({lo, ra, rb});
        hi = std::max({hi, ra, rb});
    }
    // Around then opens the single value into a range.
    if (pairs.empty()) lo = hi = m.mean_rr_ms;
    // Both axes have the same values and the same 230 pixels, so the line of equal intervals runs
    // at 45 degrees and the ellipse keeps its shape.
    const Axis x = Around(lo, hi, 110, 340, 0.1);
    const Axis y = Around(lo, hi, 670, 440, 0.1);
    c.Frame(x, y, "RR(n) (ms)", "RR(n+1) (ms)", "Poincaré plot, SD1/SD2 ellipse");
    c.Clip(x, y);
    cairo_t* cr = c.cr_;
    c.Color(kGrid);
    cairo_move_to(cr, x.At(x.lo), y.At(x.lo));
    cairo_line_to(cr, x.At(x.hi), y.At(x.hi));
    cairo_stroke(cr);
    // The pairs with an interval left out, faint, at the edge when off the scale.
    c.Color(kArtefact, 0.35);
    cairo_set_line_width(cr, 1);
    for (const auto& [a, b] : removed) {
        c.Cross(x.At(std::clamp(a, x.lo, x.hi)), y.At(std::clamp(b, y.lo, y.hi)), 3);
    }
    cairo_stroke(cr);
    // A point is drawn once to the half pixel: a day's hundred thousand pile up.
    const int side = 2 * static_cast<int>(x.to - x.from) + 2;
    // One flag per half pixel: 230 pixels give indices 0 to 460, and side is 462. A point outside
    // that grid would be drawn without being remembered.
    std::vector<bool> drawn(static_cast<size_t>(side) * static_cast<size_t>(side));
    c.Color(kTrace, 0.6);
    for (const auto& [a, b] : pairs) {
        const double px = x.At(a), py = y.At(b);
        const long cx = std::lround(2 * (px - x.from)), cy = std::lround(2 * (y.from - py));
        if (cx >= 0 && cy >= 0 && cx < side && cy < side) {
            const size_t cell =
                static_cast<size_t>(cy) * static_cast<size_t>(side) + static_cast<size_t>(cx);
            if (drawn[cell]) continue;
            drawn[cell] = true;
        }
        cairo_arc(cr, px, py, 2, 0, 2 * kPi);
        // Filled one by one, so that overlapping translucent dots grow darker where pairs crowd.
        cairo_fill(cr);
    }
    if (m.successive) {
        c.Color(kArtefact);
        cairo_set_line_width(cr, 1.5);
        for (int k = 0; k <= 100; ++k) {
            const double th = 2 * kPi * k / 100;
            // u runs along the line of equal intervals and v across it; the next two lines turn
            // them by 45 degrees. At k = 0 an SD2 of 70.7 lies 50 ms beyond the mean on both axes.
            // k = 100 comes back to the start and closes the curve.
            const double u = m.sd2_ms * std::cos(th), v = m.sd1_ms * std::sin(th);
            const double px = x.At(m.mean_rr_ms + (u - v) / std::sqrt(2.0));
            const double py = y.At(m.mean_rr_ms + (u + v) / std::sqrt(2.0));
            if (k == 0)
                cairo_move_to(cr, px, py);
            else
                cairo_line_to(cr, px, py);
        }
        cairo_stroke(cr);
    }
    c.Unclip();
    char text[80];
    if (m.successive) {
        snprintf(text, sizeof text, "SD1 %.1f ms   SD2 %.1f ms", m.sd1_ms, m.sd2_ms);
        c.Color(kInk);
        c.Text(text, 118, 458, 12, 0);
    }
}

void SpectrumPanel(Canvas& c, const Measures& m) {
    const Spectrum& s = m.spectrum;
    double top = 0;
    // power[k] belongs to the frequency (k + 1) * step. Only what the panel shows, up to 0.5 Hz,
    // sets the scale.
    for (size_t k = 0; k < s.power.size(); ++k)
        if (s.step * static_cast<double>(k + 1) <= 0.5) top = std::max(top, s.power[k]);
    // Large powers in thousands, so that the ticks' labels stay clear of the axis's name.
    const bool thousands = top >= 1e5;
    const double unit = thousands ? 1000 : 1;
    const Axis x = {0, 0.5, 540, 970};
    // Two axes over the same pixels: shown carries the labels, y takes the powers undivided. A top
    // of 200000 gives shown up to 230 and y up to 230000. The 15 % above the peak leaves room for
    // the band figures, and a top of 0 falls back to 1 to avoid an empty range.
    const Axis shown = {0, top > 0 ? top * 1.15 / unit : 1, 670, 440};
    const Axis y = {0, shown.hi * unit, 670, 440};
    c.Frame(x, shown, "frequency (Hz)", thousands ? "power (1000 ms²/Hz)" : "power (ms²/Hz)",
            "Spectrum, Lomb–Scargle");
    cairo_t* cr = c.cr_;
    // Returns before Clip, so there is nothing to undo.
    if (!m.frequency) {
        c.Color(kInk);
        c.Text("not measured: it needs 2 minutes of kept intervals", 755, 555, 13, 0.5);
        return;
    }
    c.Clip(x, y);
    const struct {
        double from, to;
        Rgb color;
        const char* name;
    } bands[] = {{0.04, 0.15, kLf, "LF"}, {0.15, 0.40, kHf, "HF"}};
    for (const auto& band : bands) {
        c.Color(band.color, 0.18);
        cairo_rectangle(cr, x.At(band.from), y.to, x.At(band.to) - x.At(band.from), y.from - y.to);
        cairo_fill(cr);
        c.Color(band.color, 0.8);
        // The area under the curve: from the baseline at the band's start, along the powers inside
        // it, down to the baseline at its end. The upper limit is exclusive, so 0.15 Hz counts for
        // HF alone.
        cairo_move_to(cr, x.At(band.from), y.At(0));
        for (size_t k = 0; k < s.power.size(); ++k) {
            const double f = s.step * static_cast<double>(k + 1);
            if (f >= band.from && f < band.to) cairo_line_to(cr, x.At(f), y.At(s.power[k]));
        }
        cairo_line_to(cr, x.At(band.to), y.At(0));
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    c.Color(kTrace);
    cairo_set_line_width(cr, 1.2);
    for (size_t k = 0; k < s.power.size(); ++k) {
        const double f = s.step * static_cast<double>(k + 1);
        if (f > 0.5) break;
        if (k == 0)
            cairo_move_to(cr, x.At(f), y.At(s.power[k]));
        else
            cairo_line_to(cr, x.At(f), y.At(s.power[k]));
    }
    cairo_stroke(cr);
    c.Unclip();
    char text[80];
    c.Color(kInk);
    for (const auto& band : bands) {
        const double power = band.name[0] == 'L' ? m.lf_ms2 : m.hf_ms2;
        snprintf(text, sizeof text, "%s %.0f ms²", band.name, power);
        c.Text(text, x.At((band.from + band.to) / 2), 458, 12, 0.5);
    }
}

// cairo tells user data apart by the key's address; its content does not matter.
const cairo_user_data_key_t kFaceKey = {};

void DoneFace(void* face) {
    FT_Done_Face(static_cast<FT_Face>(face));
}

// The length of the UTF-8 character at s (of n bytes), or 0 when none starts there.
size_t CharacterLength(const unsigned char* s, size_t n) {
    // Reads s[0] at once, so n must be at least 1.
    if (s[0] < 0x80) return 1;
    const size_t length = s[0] >= 0xC2 && s[0] < 0xE0   ? 2
                          : s[0] >= 0xE0 && s[0] < 0xF0 ? 3
                          : s[0] >= 0xF0 && s[0] < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || length > n) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    // There is a second byte here, as length is at least 2. These pairs are overlong forms (E0,
    // F0), surrogates (ED) and values beyond U+10FFFF (F4), which no valid UTF-8 contains.
    const unsigned second = s[1];
    if ((s[0] == 0xE0 && second < 0xA0) || (s[0] == 0xED && second >= 0xA0) ||
        (s[0] == 0xF0 && second < 0x90) || (s[0] == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

// A file's name as cairo can show it: bytes that are no UTF-8 (a name from another code page)
// become U+FFFD.
std::string Shown(const std::string& name) {
    std::string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(name.data());
    for (size_t at = 0; at < name.size();) {
        const size_t n = CharacterLength(s + at, name.size() - at);
        out += n > 0 ? name.substr(at, n) : "\xEF\xBF\xBD";
        // A bad byte is replaced alone and reading resumes right after it, so the valid characters
        // that follow survive.
        at += n > 0 ? n : 1;
    }
    return out;
}

}  // namespace

bool DrawPicture(const std::string& path, const std::string& fontFile, const std::string& title,
                 const std::vector<Interval>& intervals, const Measures& m, std::string& error) {
    // The surface first: a static cairo on Windows sets up its locks there, and the font face
    // takes one.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, PICTURE_WIDTH, PICTURE_HEIGHT);
    // The font is read here, so that its folder's name may be in any script: FreeType opens
    // files by their ANSI name on Windows.
    std::vector<unsigned char> fontData;
    if (FILE* f = OpenFile(fontFile, "rb")) {
        unsigned char block[65536];
        for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
            fontData.insert(fontData.end(), block, block + n);
        fclose(f);
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) {
        cairo_surface_destroy(surface);
        error = "FreeType does not start";
        return false;
    }
    // A font file that could not be read leaves fontData empty and ends here too. FreeType does
    // not copy the buffer, so fontData has to outlive the face.
    if (fontData.empty() ||
        FT_New_Memory_Face(library, fontData.data(), static_cast<FT_Long>(fontData.size()), 0,
                           &face) != 0) {
        cairo_surface_destroy(surface);
        FT_Done_FreeType(library);
        error = "can't open the font " + fontFile;
        return false;
    }
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    // cairo does not take over the FreeType face by itself; attached like this, it is released by
    // DoneFace when cairo drops its last reference to font.
    cairo_font_face_set_user_data(font, &kFaceKey, face, DoneFace);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, font);
    // A new image surface starts out black, so the white ground is painted first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    Canvas c(cr);
    c.Color(kInk);
    c.Text(("Heart-rate variability: " + Shown(title)).c_str(), 30, 34, 20, 0);
    char line[300];
    snprintf(line, sizeof line,
             "%zu beats, timed to %.2f ms; %zu intervals kept (%.1f %%), %zu left out, %zu lost; "
             "%.0f s of %.0f s kept",
             m.beats, m.timing_ms, m.intervals, m.kept_pct, m.artefacts, m.lost, m.kept_s,
             m.duration_s);
    c.Text(line, 30, 58, 13, 0);
    snprintf(line, sizeof line,
             "Mean heart rate %.1f bpm, mean RR %.0f ms, SDNN %.1f ms, RMSSD %.1f ms, "
             "pNN50 %.1f %%",
             m.mean_hr_bpm, m.mean_rr_ms, m.sdnn_ms, m.rmssd_ms, m.pnn50_pct);
    std::string figures = line;
    if (m.frequency && m.hf_ms2 > 0) {
        snprintf(line, sizeof line, ", LF/HF %.2f", m.lf_hf);
        figures += line;
    }
    c.Text(figures.c_str(), 30, 76, 13, 0);
    // The verdict under the panels, a warning a line.
    const std::vector<std::string> warnings = WarningTexts(m);
    double y = 726;
    if (warnings.empty()) c.Text("No warnings.", 30, y, 13, 0);
    c.Color(kArtefact);
    for (const std::string& w : warnings) {
        c.Text(("Warning: " + w).c_str(), 30, y, 13, 0);
        y += 17;
    }
    c.Color(kInk);
    Tachogram(c, intervals);
    Poincare(c, intervals, m);
    SpectrumPanel(c, m);

    // A text cairo could not take (no UTF-8) leaves the context in error and the picture
    // blank: that is a failure, not a picture.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // The context's error comes first, then the surface's; the PNG is written only when neither
    // has one.
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    const cairo_status_t written =
        status != CAIRO_STATUS_SUCCESS ? status : cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(font);
    // cairo's caches may still hold the font. Emptying them makes DoneFace run while the library
    // exists; FT_Done_FreeType frees the remaining faces itself, and a later DoneFace would touch
    // freed memory. The call requires that no other cairo object is in use in the program at this
    // moment.
    cairo_debug_reset_static_data();
    FT_Done_FreeType(library);
    if (written != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(written);
        return false;
    }
    return true;
}
