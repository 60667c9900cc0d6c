// The project's text layer, held against SDL_ttf: every text the program shows, at the three
// sizes it opens, must come out the same size and the same pixels.
#include "ui/ttf/textlayer.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

// The texts the program shows: captions, labels, the zoom items, port names, messages, numbers
// of every width, and the Latin-1 characters a rate box or a file name may hold.
std::vector<std::string> Texts() {
    // With the loops below this makes 273 texts: 27 here, 9 port names, 46 numbers and 191 single
    // characters.
    std::vector<std::string> t = {"Salir",        "BPM",          "Pulsos",
                                  "device",       "Desplazar",    "PAUSE",
                                  "noPAUSE",      "Trevanixv3",   "/4",
                                  "/2",           "X1",           "X2",
                                  "X4",           "No device",    "com1 lost",
                                  "\\\\.\\COM10", "\\\\.\\COM11", "port lost",
                                  "session.csv",  "-2147483648",  "2147483647",
                                  "-120",         "0.00",         "Zoom",
                                  "Wj_|(g)",      "AVAV To Ty",   "\xe9\xe8\xfc\xf1\xc5\xdf\xa9"};
    for (int i = 1; i <= 9; ++i) t.push_back("com" + std::to_string(i));
    // A step of 7 from -20 to 295 varies the sign, the number of digits and the digits themselves
    // without trying each number.
    for (int i = -20; i <= 300; i += 7) t.push_back(std::to_string(i));
    // Codes 127 to 159 are left out because they are control codes in Latin-1, not printable
    // characters.
    for (int c = 32; c < 256; ++c)
        if (c < 127 || c >= 160) t.push_back(std::string(1, static_cast<char>(c)));
    return t;
}

}  // namespace

TEST(TextLayer, GivesSdlTtfsSizesAndPixels) {
    OpenScreen();  // SDL_ttf started, SDL's video up for the surfaces
    ASSERT_EQ(textlayer::Init(), 0);
    const std::string file = BuildPath("setam.ttf");
    // Black, dark grey and red; the fourth field is padding in SDL 1.2 and carries no opacity.
    const SDL_Color colours[] = {{0, 0, 0, 0}, {25, 25, 25, 0}, {255, 0, 0, 0}};
    for (const int size : {10, 20, 40}) {
        // Both libraries open the same file at the same size, so a difference in the results comes
        // from the code and not from the font.
        TTF_Font* theirs = TTF_OpenFont(file.c_str(), size);
        textlayer::Font* ours = textlayer::OpenFont(file.c_str(), size);
        ASSERT_NE(theirs, nullptr);
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(textlayer::FontHeight(ours), TTF_FontHeight(theirs)) << size;
        int compared = 0;
        // Latin-1, every text the program shows; UTF-8, file names in any script.
        auto compare = [&](const std::string& text, bool utf8) {
            // The two pairs start at different values, so a size that neither library wrote shows
            // up as a mismatch instead of passing as equal.
            int w1 = -1, h1 = -1, w2 = -2, h2 = -2;
            ASSERT_EQ(utf8 ? TTF_SizeUTF8(theirs, text.c_str(), &w1, &h1)
                           : TTF_SizeText(theirs, text.c_str(), &w1, &h1),
                      0);
            ASSERT_EQ(utf8 ? textlayer::SizeUTF8(ours, text.c_str(), &w2, &h2)
                           : textlayer::SizeText(ours, text.c_str(), &w2, &h2),
                      0);
            EXPECT_EQ(w2, w1) << size << " pt \"" << text << "\"";
            EXPECT_EQ(h2, h1) << size << " pt \"" << text << "\"";
            // The byte length picks the colour, which spreads the three over the texts yet gives
            // both libraries the same one: "BPM" has 3 bytes and takes entry 0, "Zoom" has 4 and
            // takes entry 1.
            const SDL_Color fg = colours[text.size() % 3];
            SDL_Surface* a = utf8 ? TTF_RenderUTF8_Solid(theirs, text.c_str(), fg)
                                  : TTF_RenderText_Solid(theirs, text.c_str(), fg);
            SDL_Surface* b = utf8 ? textlayer::RenderUTF8_Solid(ours, text.c_str(), fg)
                                  : textlayer::RenderText_Solid(ours, text.c_str(), fg);
            // Both returning null counts as agreement, and the text is then left without being
            // added to compared. An ASSERT here ends just this call of the lambda; the loop goes
            // on with the next text.
            ASSERT_EQ(a == nullptr, b == nullptr) << text;
            if (a == nullptr) return;
            // Equal sizes are a precondition of the pixel loop below, which walks both surfaces by
            // the bounds of a.
            ASSERT_EQ(b->w, a->w);
            ASSERT_EQ(b->h, a->h);
            // The loop reads one byte as one pixel, which holds for 8-bit surfaces alone.
            ASSERT_EQ(b->format->BitsPerPixel, 8);
            // Just the colour key bit is compared, since other surface flags may differ without
            // changing what is drawn.
            EXPECT_EQ(b->flags & SDL_SRCCOLORKEY, a->flags & SDL_SRCCOLORKEY);
            EXPECT_EQ(b->format->colorkey, a->format->colorkey);
            // A solid text uses two palette entries: 0 for the background, 1 for the text colour.
            for (int i = 0; i < 2; ++i) {
                const SDL_Color& x = a->format->palette->colors[i];
                const SDL_Color& y = b->format->palette->colors[i];
                EXPECT_TRUE(x.r == y.r && x.g == y.g && x.b == y.b) << text << " colour " << i;
            }
            // Counting first gives one failure per text with the number of wrong pixels, not one
            // message for each pixel. Each surface is indexed by its own pitch because row padding
            // may differ.
            int differ = 0;
            for (int y = 0; y < a->h; ++y)
                for (int x = 0; x < a->w; ++x)
                    differ += static_cast<Uint8*>(a->pixels)[y * a->pitch + x] !=
                              static_cast<Uint8*>(b->pixels)[y * b->pitch + x];
            EXPECT_EQ(differ, 0) << size << " pt \"" << text << "\"";
            ++compared;
            SDL_FreeSurface(a);
            SDL_FreeSurface(b);
        };
        for (const std::string& text : Texts()) compare(text, false);
        // These names mix one-, two- and three-byte UTF-8 sequences, so a decoder that treats a
        // byte as a character fails on the width already.
        for (const char* name :
             {"Daten \xC3\xBC \xE5\xBF\x83.csv", "\xE5\x90\x8D\xE5\x89\x8D.csv",
              "J\xC3\xBCrgen\xE2\x80\xA6", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE2\x82\xAC"})
            compare(name, true);
        // Each size has 277 texts to offer, 273 in Latin-1 and 4 in UTF-8. The bound leaves room
        // for a few that render to nothing, but fails if null results from both sides were to hide
        // most of the comparison.
        EXPECT_GT(compared, 250);
        TTF_CloseFont(theirs);
        textlayer::CloseFont(ours);
    }
    // The fonts of the loop are closed by now, so the empty text needs one of its own.
    textlayer::Font* font = textlayer::OpenFont(file.c_str(), 20);
    EXPECT_EQ(textlayer::RenderText_Solid(font, "", colours[0]), nullptr)
        << "an empty text renders to nothing";
    textlayer::CloseFont(font);
    EXPECT_EQ(textlayer::OpenFont("/no/such.ttf", 20), nullptr);
}
