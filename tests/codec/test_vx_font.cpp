// Text drawing: the font's life cycle, colour conversion, UTF-8 decoding, and a rendered line
// judged by its properties (baseline, spacing, clipping, outline ring).
#include "vx_font.h"
#include "vx_path.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only advance() opens this path. The spacing test holds only if VX_FONT_INIT loads the same face,
// because it compares drawn pixels with this face's metrics.
const char* const kFont = "/tmp/app/res/osd/Helvetica_Medium.ttf";
const uint32_t kWhite = 0xFFFFFFFFu;
// In ARGB1555 this red becomes 0xFC00: the alpha bit 0x8000 plus five red bits, 31 << 10 = 0x7C00.
// The outline test relies on that value.
const uint32_t kRed = 0xFFFF0000u;

struct Bitmap {
    vx_font_bitmap* bitmap;
    Bitmap(int width, int height, int kind) : bitmap(vx_font_create_bitmap(width, height, kind)) {}
    ~Bitmap() { vx_font_destory_bitmap(bitmap); }
    // Returns the raw pixel in the bitmap's own format, so white reads as 0xFFFF from an ARGB1555
    // bitmap and as 0xFFFFFFFF from an ARGB8888 one. Rows are taken as packed, width pixels apart,
    // and the coordinates are not range-checked: callers must stay inside the bitmap.
    uint32_t at(int x, int y) const
    {
        size_t index = size_t(y) * size_t(bitmap->width) + size_t(x);
        if (bitmap->kind == VX_FONT_BITMAP_ARGB1555)
            return static_cast<const uint16_t*>(bitmap->data)[index];
        return static_cast<const uint32_t*>(bitmap->data)[index];
    }
    // The lowest row and the rightmost column holding a pixel, -1 for an empty bitmap.
    int lowestRow() const
    {
        // Scans from the bottom up, so the first non-zero pixel decides the result. Any non-zero
        // value counts, whatever its alpha bit.
        for (int y = bitmap->height - 1; y >= 0; y--)
            for (int x = 0; x < bitmap->width; x++)
                if (at(x, y))
                    return y;
        return -1;
    }
    int rightmostColumn() const
    {
        for (int x = bitmap->width - 1; x >= 0; x--)
            for (int y = 0; y < bitmap->height; y++)
                if (at(x, y))
                    return x;
        return -1;
    }
    bool empty() const { return lowestRow() < 0; }
};

class Font : public ::testing::Test {
protected:
    // A second VX_FONT_INIT returns -1, so every test on this fixture depends on the previous one
    // having released the font in TearDown.
    void SetUp() override { ASSERT_EQ(VX_FONT_INIT(), 0); }
    void TearDown() override { EXPECT_EQ(VX_FONT_UNINIT(), 0); }

    // Text is white and the outline red, so the two can be told apart by pixel value. A size of 0
    // reuses the size of the last draw.
    int draw(Bitmap& target, const std::string& text, int size = 55, uint8_t outline = 0)
    {
        return VX_FONT_DRAW_UTF8_LINE(text.c_str(), target.bitmap, size, kWhite, outline, kRed);
    }

    // The advance of a character at a pixel size, as FreeType gives it.
    static int advance(char32_t character, int size)
    {
        // A separate FreeType instance keeps this measurement from touching the state of the font
        // being tested.
        FT_Library library;
        FT_Face face;
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        EXPECT_EQ(FT_New_Face(library, vx_path(kFont).c_str(), 0, &face), 0);
        FT_Set_Pixel_Sizes(face, FT_UInt(size), 0);
        FT_Load_Char(face, character, FT_LOAD_RENDER);
        // FreeType gives the advance in 26.6 fixed point, 64 units to a pixel: 2560 >> 6 is 40
        // pixels.
        int pixels = int(face->glyph->advance.x >> 6);
        // The face has to go first, since FT_Done_FreeType also destroys the faces that belong to
        // the library.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return pixels;
    }
};

TEST(FontLifeCycle, InitialisesOnceAndReleasesOnce)
{
    // Expects no font to be loaded yet, which is why this test does not use the Font fixture and
    // ends with the font released.
    EXPECT_EQ(VX_FONT_UNINIT(), -1);
    ASSERT_EQ(VX_FONT_INIT(), 0);
    EXPECT_EQ(VX_FONT_INIT(), -1);
    EXPECT_EQ(VX_FONT_UNINIT(), 0);
    EXPECT_EQ(VX_FONT_UNINIT(), -1);
}

TEST(FontLifeCycle, DrawingWithoutTheFontIsRefused)
{
    Bitmap target(40, 40, VX_FONT_BITMAP_ARGB1555);
    EXPECT_EQ(VX_FONT_DRAW_UTF8_LINE("A", target.bitmap, 20, kWhite, 0, kWhite), -1);
    // A refused call must also leave the bitmap untouched, not just return an error.
    EXPECT_TRUE(target.empty());
}

struct Conversion {
    uint32_t argb8888;
    uint16_t argb1555;
};

class ColourConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(ColourConversion, KeepsTheHighFiveBitsOfEachChannel)
{
    EXPECT_EQ(vx_font_argb8888_to_1555(GetParam().argb8888), GetParam().argb1555);
}

// The low bits are cut off, not rounded: in 0xFF1F1F1F each 0x1F >> 3 gives 3, so the result is
// 0x8000 | 3 << 10 | 3 << 5 | 3 = 0x8C63. Alpha keeps only its top bit, hence 0x80 gives 1 and
// 0x7F gives 0.
INSTANTIATE_TEST_SUITE_P(
    Colours, ColourConversion,
    ::testing::Values(Conversion{0xFFFFFFFFu, 0xFFFF}, Conversion{0xFF1F1F1Fu, 0x8C63},
                      Conversion{0xFFF80000u, 0xFC00}, Conversion{0x8007F800u, 0x83E0},
                      Conversion{0x7FFFFFFFu, 0x7FFF}, Conversion{0x00000000u, 0x0000}),
    [](const auto& info) {
        char name[16];
        snprintf(name, sizeof name, "x%08X", static_cast<unsigned>(info.param.argb8888));
        return std::string(name);
    });

struct Utf8Case {
    const char* name;
    std::string bytes;
    int length;  // 0: invalid
    uint32_t codePoint;
};

// GoogleTest finds this function by argument type and prints the case's name in messages instead
// of dumping the struct.
void PrintTo(const Utf8Case& sequence, std::ostream* out)
{
    *out << sequence.name;
}

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesTheLengthAndCodePoint)
{
    // A start value that matches no case, so a decoder that returns the right length without
    // storing a code point still fails.
    uint32_t codePoint = 0xDEADBEEF;
    const Utf8Case& c = GetParam();
    EXPECT_EQ(vx_font_utf8_decode(c.bytes.data(), int(c.bytes.size()), &codePoint), c.length);
    if (c.length) {
        EXPECT_EQ(codePoint, c.codePoint);
    }
}

// Each continuation byte adds six bits: C3 A9 is 3 << 6 | 0x29 = 0xE9. The five- and six-byte
// forms of the older UTF-8 scheme are expected to decode, although Unicode ends at 0x10FFFF.
// CutOff announces three bytes but supplies two, so the decoder must respect the size it is given.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Decoding,
    ::testing::Values(Utf8Case{"Ascii", "A", 1, 0x41}, Utf8Case{"TwoBytes", "\xC3\xA9", 2, 0xE9},
                      Utf8Case{"ThreeBytes", "\xE2\x82\xAC", 3, 0x20AC},
                      Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
                      Utf8Case{"FiveBytes", "\xF8\x88\x80\x80\x80", 5, 0x200000},
                      Utf8Case{"SixBytes", "\xFC\x84\x80\x80\x80\x80", 6, 0x4000000},
                      Utf8Case{"StrayContinuation", "\x80", 0, 0},
                      Utf8Case{"BadContinuation", "\xC3\x41", 0, 0},
                      Utf8Case{"CutOff", "\xE2\x82", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Font, BaselineLiesOnePixelSizeBelowTheTop)
{
    Bitmap target(456, 82, VX_FONT_BITMAP_ARGB1555);
    ASSERT_EQ(draw(target, "HHHH"), 0);
    // H stands on the baseline: its lowest row is the one just above it.
    EXPECT_EQ(target.lowestRow(), 54);
    // The right stem of the last H reaches the baseline, so its outermost column must show the
    // pure text colour in that row.
    EXPECT_EQ(target.at(target.rightmostColumn(), 54), 0xFFFFu);
}

TEST_F(Font, KeepsTheLastPixelSize)
{
    Bitmap target(200, 82, VX_FONT_BITMAP_ARGB1555);
    ASSERT_EQ(draw(target, "H", 30), 0);
    Bitmap again(200, 82, VX_FONT_BITMAP_ARGB1555);
    // Size 0 after a draw at 30 must put the baseline at 30 again, which makes row 29 the lowest.
    ASSERT_EQ(draw(again, "H", 0), 0);
    EXPECT_EQ(again.lowestRow(), 29);
}

TEST_F(Font, CharactersAreOnePixelFurtherApartThanTheirAdvance)
{
    Bitmap one(456, 82, VX_FONT_BITMAP_ARGB8888);
    Bitmap two(456, 82, VX_FONT_BITMAP_ARGB8888);
    ASSERT_EQ(draw(one, "H"), 0);
    ASSERT_EQ(draw(two, "HH"), 0);
    // The first H lies at the same place in both bitmaps, so its bearing and width cancel out and
    // the difference is exactly one pen step.
    EXPECT_EQ(two.rightmostColumn() - one.rightmostColumn(), advance(U'H', 55) + 1);
}

TEST_F(Font, TextBeyondTheBitmapIsCutOff)
{
    Bitmap narrow(60, 82, VX_FONT_BITMAP_ARGB1555);
    // Running out of width is not an error: the call returns 0 and the glyphs are drawn up to the
    // last column, 59.
    ASSERT_EQ(draw(narrow, "WWWWWWWWWW"), 0);
    EXPECT_EQ(narrow.rightmostColumn(), 59);
    // Lower than the font: the glyphs' tops lie above the bitmap.
    Bitmap low(200, 20, VX_FONT_BITMAP_ARGB1555);
    ASSERT_EQ(draw(low, "Hg"), 0);
    EXPECT_FALSE(low.empty());
}

TEST_F(Font, DrawsTwoByteCharactersAndStopsAtAStrayByte)
{
    Bitmap accented(200, 82, VX_FONT_BITMAP_ARGB1555);
    ASSERT_EQ(draw(accented, "\xC3\xA9"), 0);
    EXPECT_FALSE(accented.empty());

    Bitmap stopped(200, 82, VX_FONT_BITMAP_ARGB1555);
    Bitmap alone(200, 82, VX_FONT_BITMAP_ARGB1555);
    // The literal is split because B is a hexadecimal digit: written together, the escape would be
    // read as \x80B. The stray byte ends the line without an error, so the A stays and the B is
    // not drawn.
    ASSERT_EQ(draw(stopped,
                   "A\x80"
                   "B"),
              0);
    ASSERT_EQ(draw(alone, "A"), 0);
    EXPECT_EQ(stopped.rightmostColumn(), alone.rightmostColumn());
}

TEST_F(Font, NullTextIsRefused)
{
    Bitmap target(40, 40, VX_FONT_BITMAP_ARGB1555);
    // The fixture has loaded the font, so -1 here comes from the null argument and not from a
    // missing font.
    EXPECT_EQ(VX_FONT_DRAW_UTF8_LINE(nullptr, target.bitmap, 20, kWhite, 0, kWhite), -1);
    EXPECT_EQ(VX_FONT_DRAW_UTF8_LINE("A", nullptr, 20, kWhite, 0, kWhite), -1);
}

class Outline : public Font, public ::testing::WithParamInterface<int> {};

TEST_P(Outline, RingsEveryTextRunWithOnePixel)
{
    int kind = GetParam();
    Bitmap plain(200, 82, kind);
    Bitmap ringed(200, 82, kind);
    ASSERT_EQ(draw(plain, "Ho", 55, 0), 0);
    ASSERT_EQ(draw(ringed, "Ho", 55, 1), 0);
    // Row 40 crosses the right edge of the o, so this reads the text colour in the bitmap's own
    // format and the loop works for both kinds.
    uint32_t text = plain.at(plain.rightmostColumn(), 40);
    for (int y = 0; y < 82; y++) {
        for (int x = 0; x < 200; x++) {
            uint32_t pixel = ringed.at(x, y);
            bool isText = plain.at(x, y) != 0;
            // Checks both directions: the outline must not overwrite a text pixel, and no pixel
            // outside the plain text may take the text colour.
            ASSERT_EQ(pixel == text, isText) << x << "," << y;
            bool nextToText = false;
            // Only the four direct neighbours count. An outline pixel that touches text just at a
            // corner fails the test.
            const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
            for (int i = 0; i < 4; i++) {
                int nx = x + dx[i], ny = y + dy[i];
                // Text at the bitmap's edge has no ring beyond it, so neighbours outside are
                // skipped.
                if (nx < 0 || ny < 0 || nx >= 200 || ny >= 82)
                    continue;
                if (plain.at(nx, ny)) {
                    nextToText = true;
                } else if (isText) {
                    ASSERT_NE(ringed.at(nx, ny), 0u) << "gap in the ring at " << nx << "," << ny;
                }
            }
            if (!isText && pixel != 0) {
                ASSERT_TRUE(nextToText) << "outline away from text at " << x << "," << y;
            }
        }
    }
    uint32_t red = kind == VX_FONT_BITMAP_ARGB1555 ? 0xFC00u : kRed;
    EXPECT_EQ(ringed.at(plain.rightmostColumn() + 1, 40), red);
}

TEST_P(Outline, LeavesABitmapWithoutTextEmpty)
{
    Bitmap target(100, 82, GetParam());
    ASSERT_EQ(draw(target, "", 55, 1), 0);
    // A space moves the pen but has no pixels, so there is nothing for the outline to surround.
    ASSERT_EQ(draw(target, " ", 55, 1), 0);
    EXPECT_TRUE(target.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Outline,
                         ::testing::Values(VX_FONT_BITMAP_ARGB8888, VX_FONT_BITMAP_ARGB1555),
                         [](const auto& info) {
                             return std::string(info.param == VX_FONT_BITMAP_ARGB1555 ? "Argb1555"
                                                                                      : "Argb8888");
                         });

}  // namespace
