/*
 * Renders UTF-8 text into caller-owned bitmaps through one FreeType face shared by the process.
 * After VX_FONT_INIT, VX_FONT_DRAW_UTF8_LINE takes the font lock and hands the line to
 * vx_font_draw_uft8_line, which decodes one code point at a time, has FreeType render it, copies
 * the glyph into the bitmap and finally adds the outline. Initialising and closing create and
 * destroy the lock itself, so neither may overlap with drawing. The bitmap, colour and UTF-8
 * helpers use none of the shared font state and work without initialisation.
 */
#include "vx_font.h"

#include "vx_bmp.h"
#include "vx_path.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const char* const gTTFPath = "/tmp/app/res/osd/Helvetica_Medium.ttf";

FT_Library gLibrary = nullptr;
FT_Face gFace = nullptr;
// The pixel size in use. VX_FONT_UNINIT does not reset it, so a reopened font starts at the last
// size used.
int gPixelHsize = 24;
bool gbFontInit = false;
// Exists only while the font is initialised; guards the face and gPixelHsize.
pthread_mutex_t gFontlock;

size_t pixel_bytes(int kind)
{
    return kind == VX_FONT_BITMAP_ARGB1555 ? 2 : 4;
}

// A bitmap pixel of either kind, read or written as a 32-bit value.
uint32_t get_pixel(const vx_font_bitmap* bitmap, size_t index)
{
    if (bitmap->kind == VX_FONT_BITMAP_ARGB1555)
        return static_cast<const uint16_t*>(bitmap->data)[index];
    return static_cast<const uint32_t*>(bitmap->data)[index];
}

void set_pixel(vx_font_bitmap* bitmap, size_t index, uint32_t value)
{
    if (bitmap->kind == VX_FONT_BITMAP_ARGB1555)
        static_cast<uint16_t*>(bitmap->data)[index] = static_cast<uint16_t>(value);
    else
        static_cast<uint32_t*>(bitmap->data)[index] = value;
}

// The colour as a pixel of the bitmap's kind, alpha on.
uint32_t opaque_pixel(const vx_font_bitmap* bitmap, uint32_t colour)
{
    // Forcing alpha on keeps black text (0x8000 or 0xFF000000) distinct from the transparent value
    // 0, which the outline pass relies on.
    if (bitmap->kind == VX_FONT_BITMAP_ARGB1555)
        return vx_font_argb8888_to_1555(colour) | 0x8000u;
    return colour | 0xFF000000u;
}

// Draws a glyph's 8-bit coverage with its top-left corner at (left, top): covered pixels take
// the colour, uncovered ones inside the glyph box become transparent.
void vx_draw_bitmap_argb(vx_font_bitmap* bitmap, const FT_Bitmap& glyph, int left, int top,
                         uint32_t colour)
{
    uint32_t pixel = opaque_pixel(bitmap, colour);
    for (unsigned row = 0; row < glyph.rows; row++) {
        int y = top + int(row);
        // Clipping is done by row and by pixel, so a glyph partly outside the bitmap still shows
        // its inner part.
        if (y < 0 || y >= bitmap->height)
            continue;
        // Rows lie pitch bytes apart, which may be more than the width or negative, hence the
        // signed arithmetic.
        const unsigned char* coverage = glyph.buffer + ptrdiff_t(row) * glyph.pitch;
        for (unsigned column = 0; column < glyph.width; column++) {
            int x = left + int(column);
            if (x < 0 || x >= bitmap->width)
                continue;
            // Coverage is not blended: 1 and 255 both give the full colour.
            set_pixel(bitmap, size_t(y) * size_t(bitmap->width) + size_t(x),
                      coverage[column] ? pixel : 0);
        }
    }
}

// One pass of the outline over a copy of the bitmap: along each line (of `count` pixels `step`
// apart, starting at each of `lines` starts `lineStep` apart), a transparent pixel next to text
// becomes the outline, and so does the first transparent pixel after text.
void outline_pass(vx_font_bitmap* copy, int lines, size_t lineStep, int count, size_t step,
                  uint32_t outline)
{
    for (int line = 0; line < lines; line++) {
        size_t base = size_t(line) * lineStep;
        for (int i = 0; i + 1 < count; i++) {
            size_t here = base + size_t(i) * step;
            size_t next = here + step;
            uint32_t pixel = get_pixel(copy, here);
            if (pixel == get_pixel(copy, next))
                continue;
            if (pixel != 0) {
                set_pixel(copy, next, outline);
                // Steps over the pixel just painted. Otherwise it would count as text at the next
                // step and the outline would run on to the end of the line.
                i++;
            } else {
                set_pixel(copy, here, outline);
            }
        }
    }
}

void vx_font_draw_outline(vx_font_bitmap* bitmap, uint32_t outlineColour)
{
    uint32_t outline = opaque_pixel(bitmap, outlineColour);
    size_t size = size_t(bitmap->width) * size_t(bitmap->height) * pixel_bytes(bitmap->kind);
    if (size == 0)
        return;
    // Each direction works on its own copy, so the vertical pass does not take the horizontal
    // outline for text and put a border around it.
    std::vector<unsigned char> rows(size), columns(size);
    memcpy(rows.data(), bitmap->data, size);
    memcpy(columns.data(), bitmap->data, size);
    vx_font_bitmap horizontal = *bitmap;
    horizontal.data = rows.data();
    vx_font_bitmap vertical = *bitmap;
    vertical.data = columns.data();
    size_t width = size_t(bitmap->width);
    outline_pass(&horizontal, bitmap->height, width, bitmap->width, 1, outline);
    outline_pass(&vertical, bitmap->width, 1, bitmap->height, width, outline);
    unsigned char* out = static_cast<unsigned char*>(bitmap->data);
    // With text of one colour, a pixel is either the same in both copies or transparent in one and
    // outline in the other, so a bytewise OR merges them for both pixel kinds.
    for (size_t i = 0; i < size; i++)
        out[i] = rows[i] | columns[i];
}

int set_pixel_size(int size)
{
    // A height of 0 makes FreeType use the width for both.
    FT_Error error = FT_Set_Pixel_Sizes(gFace, FT_UInt(size), 0);
    if (error)
        printf("[%s][%d] Could not set font size, path[%s], error = 0x%04x\n", __func__, __LINE__,
               gTTFPath, error);
    return error;
}

int vx_font_draw_uft8_line(const char* text, vx_font_bitmap* bitmap, int pixelSize, uint32_t colour,
                           uint8_t outline, uint32_t outlineColour)
{
    if (text == nullptr || bitmap == nullptr || bitmap->data == nullptr)
        return -1;
    // The size is recorded only when FreeType accepts it; after a failure the line is drawn at the
    // old size, and the baseline below still fits the face.
    if (pixelSize != 0 && pixelSize != gPixelHsize && set_pixel_size(pixelSize) == 0)
        gPixelHsize = pixelSize;

    // Identity in 16.16 fixed point (0x10000 is 1.0): only the pen moves the glyphs.
    FT_Matrix matrix = {0x10000, 0, 0, 0x10000};
    // The pen counts in 1/64 pixel with y pointing up. A bitmap 40 high at size 24 gives (40 - 24)
    // * 64 = 1024, a baseline 16 pixels above the bottom edge and 24 below the top.
    FT_Vector pen = {0, FT_Pos(bitmap->height - gPixelHsize) * 64};
    int remaining = int(strlen(text));
    const char* at = text;
    while (remaining > 0) {
        uint32_t codePoint = 0;
        int length = vx_font_utf8_decode(at, remaining, &codePoint);
        if (length == 0)
            break;
        at += length;
        remaining -= length;
        // Must come before the load, which applies it: bitmap_left and bitmap_top then already
        // include the pen position.
        FT_Set_Transform(gFace, &matrix, &pen);
        // A skipped character does not move the pen, so it leaves no gap.
        if (FT_Load_Char(gFace, codePoint, FT_LOAD_RENDER))
            continue;
        FT_GlyphSlot slot = gFace->glyph;
        vx_draw_bitmap_argb(bitmap, slot->bitmap, slot->bitmap_left,
                            bitmap->height - slot->bitmap_top, colour);
        // The extra 64 is one pixel: an advance of 12 pixels, 768, becomes 832, or 13 pixels.
        pen.x += slot->advance.x + 64;
        pen.y += slot->advance.y;
    }
    // Runs once after the last glyph, because a later glyph box would erase outline pixels beneath
    // it.
    if (outline)
        vx_font_draw_outline(bitmap, outlineColour);
    return 0;
}

}  // namespace

int VX_FONT_INIT()
{
    // A repeated call leaves the open font untouched.
    if (gbFontInit)
        return -1;
    pthread_mutex_init(&gFontlock, nullptr);
    FT_Error error = FT_Init_FreeType(&gLibrary);
    if (error) {
        printf("[%s][%d] Could not initialize FreeType library, error = 0x%04x\n", __func__,
               __LINE__, error);
        pthread_mutex_destroy(&gFontlock);
        return -1;
    }
    pthread_mutex_lock(&gFontlock);
    error = FT_New_Face(gLibrary, vx_path(gTTFPath).c_str(), 0, &gFace);
    if (error) {
        printf("[%s][%d] Could not find/open font resource, path[%s], error = 0x%04x\n", __func__,
               __LINE__, gTTFPath, error);
        pthread_mutex_unlock(&gFontlock);
        // Undone in reverse order with gbFontInit still false, so initialisation can be tried
        // again.
        FT_Done_FreeType(gLibrary);
        gLibrary = nullptr;
        pthread_mutex_destroy(&gFontlock);
        return -1;
    }
    set_pixel_size(gPixelHsize);
    pthread_mutex_unlock(&gFontlock);
    gbFontInit = true;
    return 0;
}

int VX_FONT_UNINIT()
{
    if (!gbFontInit)
        return -1;
    pthread_mutex_lock(&gFontlock);
    // The face belongs to the library and has to go first.
    FT_Done_Face(gFace);
    gFace = nullptr;
    pthread_mutex_unlock(&gFontlock);
    FT_Done_FreeType(gLibrary);
    gLibrary = nullptr;
    pthread_mutex_destroy(&gFontlock);
    gbFontInit = false;
    return 0;
}

int VX_FONT_DRAW_UTF8_LINE(const char* text, vx_font_bitmap* bitmap, int pixelSize, uint32_t colour,
                           uint8_t outline, uint32_t outlineColour)
{
    // Tested before locking, since the mutex does not exist until initialisation.
    if (!gbFontInit)
        return -1;
    pthread_mutex_lock(&gFontlock);
    int result = vx_font_draw_uft8_line(text, bitmap, pixelSize, colour, outline, outlineColour);
    pthread_mutex_unlock(&gFontlock);
    return result;
}

vx_font_bitmap* vx_font_create_bitmap(int width, int height, int kind)
{
    if (width < 0 || height < 0)
        return nullptr;
    kind = kind == VX_FONT_BITMAP_ARGB1555 ? VX_FONT_BITMAP_ARGB1555 : VX_FONT_BITMAP_ARGB8888;
    vx_font_bitmap* bitmap = static_cast<vx_font_bitmap*>(calloc(1, sizeof(vx_font_bitmap)));
    if (bitmap == nullptr)
        return nullptr;
    // One pixel at least, so that an empty bitmap still owns its data.
    size_t pixels = size_t(width) * size_t(height);
    // Zeroed memory makes the new bitmap fully transparent.
    bitmap->data = calloc(pixels ? pixels : 1, pixel_bytes(kind));
    if (bitmap->data == nullptr) {
        free(bitmap);
        return nullptr;
    }
    bitmap->kind = kind;
    bitmap->width = width;
    bitmap->height = height;
    return bitmap;
}

void vx_font_destory_bitmap(vx_font_bitmap* bitmap)
{
    if (bitmap == nullptr)
        return;
    free(bitmap->data);
    free(bitmap);
}

uint16_t vx_font_argb8888_to_1555(uint32_t colour)
{
    // For example 0xFFFF8000 gives alpha 1, red 31, green 16 and blue 0, packed as 0xFE00.
    uint32_t alpha = (colour >> 31) & 1u;
    uint32_t red = (colour >> 19) & 0x1Fu;
    uint32_t green = (colour >> 11) & 0x1Fu;
    uint32_t blue = (colour >> 3) & 0x1Fu;
    return static_cast<uint16_t>((alpha << 15) | (red << 10) | (green << 5) | blue);
}

int vx_font_utf8_len(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    // 0x80 to 0xBF are continuation bytes and cannot start a sequence.
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    return 6;
}

int vx_font_utf8_decode(const char* text, int available, uint32_t* codePoint)
{
    if (available <= 0)
        return 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    int length = vx_font_utf8_len(bytes[0]);
    // Checking the length first keeps the loop below within the available bytes.
    if (length == 0 || length > available)
        return 0;
    if (length == 1) {
        *codePoint = bytes[0];
        return 1;
    }
    // The lead byte keeps 7 - length payload bits below its length marker.
    uint32_t value = bytes[0] & (0x7Fu >> length);
    // Each continuation byte adds six bits: E2 82 AC starts with 0x2, grows to 0x82 and ends as
    // 0x20AC. A bad byte returns 0 and leaves the output unwritten.
    for (int i = 1; i < length; i++) {
        if ((bytes[i] & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (bytes[i] & 0x3Fu);
    }
    *codePoint = value;
    return length;
}

int vx_font_save_bitmap2bmp(const char* path, const vx_font_bitmap* bitmap)
{
    if (bitmap == nullptr)
        return -1;
    if (bitmap->kind == VX_FONT_BITMAP_ARGB8888)
        return VX_BMP_Save_argb8888(path, bitmap->data, bitmap->width, bitmap->height);
    if (bitmap->kind == VX_FONT_BITMAP_ARGB1555)
        return VX_BMP_Save_argb1555(path, bitmap->data, bitmap->width, bitmap->height);
    puts("unsupport bitmap:");
    return -1;
}
