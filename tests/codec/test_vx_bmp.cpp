// BMP pictures: the writer's headers, both directions through an independent reader (Pillow),
// the reader's refusals and the canvas update.
#include "BoxRoot.h"
#include "ByteIO.h"
#include "HostTool.h"
#include "vx_bmp.h"
#include "vx_font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The little-endian fields of the pictures, as the headers of a BMP file hold them.
uint16_t rl16(const uint8_t* p)
{
    return ByteReader<uint16_t, 2>::ReadLittleEndian(p);
}

uint32_t rl32(const uint8_t* p)
{
    return ByteReader<uint32_t, 4>::ReadLittleEndian(p);
}

void wl32(uint8_t* p, uint32_t value)
{
    ByteWriter<uint32_t, 4>::WriteLittleEndian(p, value);
}

// Debian's own Python, for which scripts/setup installs Pillow.
bool have_pillow()
{
    // Errors are discarded and a failed import prints nothing, so the comparison is false both
    // without Python and without Pillow.
    return vxtest::hostOutput("/usr/bin/python3 -c 'import PIL; print(1)' 2>/dev/null") == "1\n";
}

// Pillow's view of a picture file: "W H" and then one "R G B A" line per pixel, rows top down.
std::string pillow_pixels(const std::string& hostPath)
{
    // The path follows the quoted script as its first argument, sys.argv[1], so it has to be a
    // single shell word.
    return vxtest::hostOutput(
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "im = im.convert(\"RGBA\"); print(*im.size); "
        "[print(*p) for p in im.getdata()]' " +
        hostPath);
}

class Bmp : public ::testing::Test {
protected:
    vxtest::BoxRoot box;
    // 64 rows of 256 bytes, enough for 64x64 pixels of 32 bits. The fill byte 0xAB is the mark
    // canvasUntouched() looks for, so a write of anything else shows up.
    std::vector<uint8_t> canvas = std::vector<uint8_t>(64 * 64 * 4, 0xAB);
    // Points into the canvas vector, which is therefore declared first and must keep its buffer
    // for the whole test.
    vx_rgn_canvas descriptor{0, 0, 0, canvas.data()};

    // Width and height are the limits the picture has to fit, not its size. The stride stays at
    // 256 bytes for both pixel formats, which canvas32() and canvas16() rely on.
    int load(const std::string& path, int format, uint32_t width = 64, uint32_t height = 64,
             int colourKeyFlag = 0, uint32_t colourKey = 0)
    {
        return VX_RGN_UpdateCanvas(path.c_str(), &descriptor, colourKeyFlag, colourKey, width,
                                   height, 64 * 4, format);
    }
    // Only meaningful while the canvas still holds its initial fill: a refused load may change
    // neither a byte nor the descriptor's zero sizes.
    bool canvasUntouched() const
    {
        for (uint8_t byte : canvas)
            if (byte != 0xAB)
                return false;
        return descriptor.width == 0 && descriptor.height == 0;
    }
    // Pixel (2, 1) is at byte 256 + 8 = 264 here, and at 256 + 4 = 260 in canvas16().
    uint32_t canvas32(uint32_t x, uint32_t y) const { return rl32(&canvas[y * 256 + x * 4]); }
    uint16_t canvas16(uint32_t x, uint32_t y) const { return rl16(&canvas[y * 256 + x * 2]); }
    std::string bytes(const std::string& boxPath) const { return box.readFile(boxPath); }
};

TEST_F(Bmp, WriterHeadersAndPaddedRows)
{
    const uint16_t pixels[3 * 2] = {0xFFFF, 0x8000, 0x7C00, 0x03E0, 0x001F, 0x0000};
    ASSERT_EQ(VX_BMP_Save_argb1555("/tmp/p.bmp", pixels, 3, 2), 0);
    std::string file = bytes("/tmp/p.bmp");
    ASSERT_EQ(file.size(), 54u + 2 * 8);  // rows of 6 bytes padded to 8
    const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_EQ(p[0], 'B');
    EXPECT_EQ(p[1], 'M');
    // The whole file: 54 bytes of headers and two padded rows of 8.
    EXPECT_EQ(rl32(p + 2), 70u);
    EXPECT_EQ(rl32(p + 10), 54u);
    EXPECT_EQ(rl32(p + 14), 40u);
    EXPECT_EQ(int32_t(rl32(p + 18)), 3);
    // A negative height marks rows stored top down, so the first row in the file is the first row
    // of the pixels. The cast is needed because the field is read unsigned.
    EXPECT_EQ(int32_t(rl32(p + 22)), -2);
    EXPECT_EQ(rl16(p + 26), 1u);
    EXPECT_EQ(rl16(p + 28), 16u);
    EXPECT_EQ(rl32(p + 30), 0u);
    EXPECT_EQ(rl32(p + 34), 16u);
    // Offset 62 must hold pixels[3], the first of the second row; without padding that pixel would
    // be at offset 60.
    EXPECT_EQ(rl16(p + 54 + 8), 0x03E0u);  // second row starts after the padding
}

TEST_F(Bmp, WriterRefusesNullAndUnwritable)
{
    uint32_t pixel = 0;
    EXPECT_EQ(VX_BMP_Save_argb8888(nullptr, &pixel, 1, 1), -1);
    EXPECT_EQ(VX_BMP_Save_argb8888("/tmp/x.bmp", nullptr, 1, 1), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(VX_BMP_Save_argb8888("/no/such/dir/x.bmp", &pixel, 1, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: save file[/no/such/dir/x.bmp] error\n");
}

TEST_F(Bmp, OursAreReadByPillow)
{
    if (!have_pillow())
        GTEST_SKIP() << "python3 with Pillow is not installed (scripts/setup)";
    const uint32_t argb[5 * 2] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF102030,
                                  0xFF000000, 0xFF808080, 0xFF123456, 0xFFFEDCBA, 0xFF010203};
    ASSERT_EQ(VX_BMP_Save_argb8888("/tmp/c32.bmp", argb, 5, 2), 0);
    std::stringstream expected32;
    expected32 << "5 2\n";
    // Every source pixel has alpha 0xFF, hence the fixed 255. The first, 0xFFFF0000, becomes "255
    // 0 0 255".
    for (uint32_t v : argb)
        expected32 << ((v >> 16) & 255) << ' ' << ((v >> 8) & 255) << ' ' << (v & 255) << " 255\n";
    EXPECT_EQ(pillow_pixels(box.path("/tmp/c32.bmp")), expected32.str());

    // 16 bits: Pillow widens each five-bit channel, whose top five bits stay ours.
    uint16_t argb1555[5 * 2];
    // At 16 bits a row of five pixels takes 10 bytes and is padded to 12, so Pillow also checks
    // the padding here.
    for (int i = 0; i < 10; i++)
        argb1555[i] = vx_font_argb8888_to_1555(argb[i]);
    ASSERT_EQ(VX_BMP_Save_argb1555("/tmp/c16.bmp", argb1555, 5, 2), 0);
    std::istringstream seen(pillow_pixels(box.path("/tmp/c16.bmp")));
    int width = 0, height = 0;
    seen >> width >> height;
    ASSERT_EQ(width, 5);
    ASSERT_EQ(height, 2);
    // Compares with the converted values, not the 32-bit originals. A channel of 31 is widened to
    // 255, and 255 >> 3 gives 31 again. Alpha is read only to keep the stream in step with the
    // pixels.
    for (uint16_t v : argb1555) {
        int r, g, b, a;
        ASSERT_TRUE(seen >> r >> g >> b >> a);
        EXPECT_EQ(r >> 3, (v >> 10) & 31);
        EXPECT_EQ(g >> 3, (v >> 5) & 31);
        EXPECT_EQ(b >> 3, v & 31);
    }
}

TEST_F(Bmp, PillowsAreReadByOurs)
{
    if (!have_pillow())
        GTEST_SKIP() << "python3 with Pillow is not installed (scripts/setup)";
    // An odd width (padded rows), bottom-up as Pillow writes them; 24-bit RGB and 32-bit RGBA.
    std::string made = vxtest::hostOutput(
        "/usr/bin/python3 -c 'import sys; from PIL import Image\n"
        "for mode in (\"RGB\", \"RGBA\"):\n"
        "    im = Image.new(mode, (5, 3))\n"
        "    for y in range(3):\n"
        "        for x in range(5):\n"
        "            p = (40 * x + 7, 60 * y + 3, 11 * x * y, 255 - 20 * x - y)\n"
        "            im.putpixel((x, y), p[:len(mode)])\n"
        "    im.save(sys.argv[1] + \"/\" + mode + \".bmp\")\n"
        "print(\"made\")' " +
        box.path("/tmp"));
    ASSERT_EQ(made, "made\n");
    for (const char* mode : {"RGB", "RGBA"}) {
        SCOPED_TRACE(mode);
        // Clears the first picture so that it can't pass for the second. The size is unchanged, so
        // the buffer stays where the descriptor points.
        canvas.assign(canvas.size(), 0);
        ASSERT_EQ(load(std::string("/tmp/") + mode + ".bmp", VX_CANVAS_ARGB8888), 0);
        EXPECT_EQ(descriptor.width, 5u);
        EXPECT_EQ(descriptor.height, 3u);
        EXPECT_EQ(descriptor.pixelFormat, VX_CANVAS_ARGB8888);
        bool alpha = std::string(mode) == "RGBA";
        for (uint32_t y = 0; y < 3; y++)
            for (uint32_t x = 0; x < 5; x++) {
                // A picture without alpha must load as opaque. Every channel stays within a byte,
                // so the shifted parts don't overlap: RGBA pixel (4, 2) has alpha 173, red 167,
                // green 123 and blue 88, which makes 0xADA77B58.
                uint32_t a = alpha ? 255 - 20 * x - y : 255;
                uint32_t expected = a << 24 | (40 * x + 7) << 16 | (60 * y + 3) << 8 | 11 * x * y;
                EXPECT_EQ(canvas32(x, y), expected) << x << "," << y;
            }
    }
}

TEST_F(Bmp, SavedTextBitmapLoadsIntoA1555Canvas)
{
    vx_font_bitmap* bitmap = vx_font_create_bitmap(7, 3, VX_FONT_BITMAP_ARGB1555);
    ASSERT_NE(bitmap, nullptr);
    // Gives 21 different values, from 0x8000 up to 0x8000 | 30000, so a swapped or shifted pixel
    // is noticed. The top bit is set in all of them and has to survive the file.
    for (int i = 0; i < 21; i++)
        static_cast<uint16_t*>(bitmap->data)[i] = uint16_t(0x8000 | (i * 1500 % 0x8000));
    ASSERT_EQ(vx_font_save_bitmap2bmp("/tmp/t.bmp", bitmap), 0);
    ASSERT_EQ(load("/tmp/t.bmp", VX_CANVAS_ARGB1555), 0);
    // Index 9 is pixel (2, 1): the bitmap's rows follow each other without gaps, while the canvas
    // rows are 256 bytes apart.
    for (int i = 0; i < 21; i++)
        EXPECT_EQ(canvas16(i % 7, i / 7), static_cast<uint16_t*>(bitmap->data)[i]) << i;
    vx_font_destory_bitmap(bitmap);
}

TEST_F(Bmp, ColourKeyPixelsBecomeTransparent)
{
    // The key given to load() equals the second pixel with its top bit included. Only that bit,
    // the alpha, is cleared: 0x83E0 becomes 0x03E0, while 0xFC00 stays as it was.
    const uint16_t pixels[2] = {0xFC00, 0x83E0};
    ASSERT_EQ(VX_BMP_Save_argb1555("/tmp/k.bmp", pixels, 2, 1), 0);
    ASSERT_EQ(load("/tmp/k.bmp", VX_CANVAS_ARGB1555, 64, 64, 1, 0x83E0), 0);
    EXPECT_EQ(canvas16(0, 0), 0xFC00u);
    EXPECT_EQ(canvas16(1, 0), 0x03E0u);
}

TEST_F(Bmp, MissingFileLeavesTheCanvasUntouched)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(load("/tmp/none.bmp", VX_CANVAS_ARGB1555), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GetBmpInfo err!\n");
    EXPECT_TRUE(canvasUntouched());
}

TEST_F(Bmp, UnknownPixelFormatAndNoMemoryAreRefused)
{
    // The file is valid, so each refusal comes from the arguments alone: first a format number the
    // loader doesn't know, then a descriptor without pixel memory. The null pointer is set last
    // because the descriptor keeps it.
    const uint16_t pixel = 0xFFFF;
    ASSERT_EQ(VX_BMP_Save_argb1555("/tmp/one.bmp", &pixel, 1, 1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(load("/tmp/one.bmp", 10), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Pixel format is not support!\n");
    descriptor.data = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(load("/tmp/one.bmp", VX_CANVAS_ARGB1555), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "malloc osd memroy err!\n");
}

// A refused file: how a valid 4x4 32-bit file is spoiled, and what the log line says.
struct Refusal {
    const char* name;
    // Edits the file's bytes in place; a plain function pointer is enough because the lambdas
    // capture nothing.
    void (*spoil)(std::string& file);
    // Searched for as a part of the output, not compared with the whole line.
    const char* logged;
};

// Overwrites four bytes, so at + 4 must not exceed the file's size.
void set32(std::string& file, size_t at, uint32_t value)
{
    wl32(reinterpret_cast<uint8_t*>(&file[at]), value);
}

// Makes GoogleTest show the case by name instead of dumping the bytes of its pointers.
void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class BmpRefusal : public Bmp, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BmpRefusal, IsLoggedAndLeavesTheCanvasUntouched)
{
    std::vector<uint32_t> pixels(4 * 4, 0xFF336699);
    ASSERT_EQ(VX_BMP_Save_argb8888("/tmp/good.bmp", pixels.data(), 4, 4), 0);
    std::string file = bytes("/tmp/good.bmp");
    GetParam().spoil(file);
    box.writeFile("/tmp/bad.bmp", file);
    testing::internal::CaptureStdout();
    // The limit of 3 is narrower than the 4-pixel picture, so even an intact file is refused. The
    // spoiled headers must still log their own reason, although the width wouldn't fit either.
    EXPECT_EQ(load("/tmp/bad.bmp", VX_CANVAS_ARGB8888, 3, 64), -1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
    EXPECT_TRUE(canvasUntouched());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BmpRefusal,
    ::testing::Values(
        Refusal{"Truncated", [](std::string& f) { f.resize(f.size() - 1); }, "sizes disagree"},
        Refusal{"DataBeyondTheEnd",
                [](std::string& f) {
                    // The size field is brought in line with the shortened file, 114 bytes, so
                    // only the pixels give it away: 64 bytes from offset 54 would end at 118.
                    f.resize(f.size() - 4);
                    set32(f, 2, uint32_t(f.size()));
                },
                "sizes disagree"},
        Refusal{"WrongImageSize", [](std::string& f) { set32(f, 34, 63); }, "sizes disagree"},
        Refusal{"DataOffsetInHeader", [](std::string& f) { set32(f, 10, 20); }, "sizes disagree"},
        Refusal{"HugeHeight", [](std::string& f) { set32(f, 22, 0x7FFFFFFF); }, "sizes disagree"},
        Refusal{"Compressed", [](std::string& f) { set32(f, 30, 3); }, "unsupported BMP"},
        Refusal{"Palette", [](std::string& f) { f[28] = 8; }, "unsupported BMP"},
        Refusal{"NotBmp", [](std::string& f) { f[0] = 'X'; }, "not a BMP file"},
        Refusal{"WiderThanTheCanvas", [](std::string& f) { set32(f, 2, uint32_t(f.size())); },
                "does not fit the canvas"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
