#ifndef VX_FONT_H
#define VX_FONT_H

// Text drawing of the on-screen display.
//
// One FreeType face serves the whole process: opened from the box's font file by VX_FONT_INIT,
// closed by VX_FONT_UNINIT, its pixel size changed only when a line asks for another one. A line
// of UTF-8 text is drawn glyph by glyph into a caller-owned bitmap (vx_font_bitmap) whose size
// is the overlay region's: the baseline lies one pixel size below the top edge, characters are
// one pixel further apart than their advance, and what falls outside the bitmap is cut off. Each
// glyph box replaces what lies under it (covered pixels take the colour, the rest become
// transparent). With the outline flag, every text run gets a one-pixel border in the outline
// colour to its left, right, top and bottom.
//
// All drawing holds the font lock (gFontlock) for the whole line.
//
// Diagnostics go to standard output, prefixed "[function][line] ".

#include <stdint.h>

// Kinds of a text bitmap.
#define VX_FONT_BITMAP_ARGB8888 0  // 32 bits a pixel
#define VX_FONT_BITMAP_ARGB1555 1  // 16 bits a pixel: bit 15 alpha, 10-14 red, 5-9 green, 0-4 blue

// A text bitmap: width x height pixels, rows top to bottom, no padding. A pixel value of 0 is
// transparent.
typedef struct {
    int kind;
    int width;
    int height;
    void* data;
} vx_font_bitmap;

// Opens the font ("/tmp/app/res/osd/Helvetica_Medium.ttf" on the box) at the current pixel
// size. 0; -1 when already initialised or FreeType cannot open the font.
int VX_FONT_INIT();
// Closes the font. 0; -1 when not initialised.
int VX_FONT_UNINIT();

// Draws a line of UTF-8 text into the bitmap in the colour (ARGB8888; alpha forced on) at the
// pixel size (0 keeps the current one), with a one-pixel outline in the outline colour when
// outline is 1. A character the font cannot load is skipped; a malformed byte sequence ends the
// line. 0; -1 when the font is not initialised or the text or bitmap is null.
int VX_FONT_DRAW_UTF8_LINE(const char* text, vx_font_bitmap* bitmap, int pixelSize, uint32_t colour,
                           uint8_t outline, uint32_t outlineColour);

// A zero-filled bitmap of kind VX_FONT_BITMAP_ARGB1555 (kind 1) or else ARGB8888; null when the
// size is negative or memory runs out. Freed by vx_font_destory_bitmap (which accepts null).
vx_font_bitmap* vx_font_create_bitmap(int width, int height, int kind);
void vx_font_destory_bitmap(vx_font_bitmap* bitmap);

// ARGB8888 to ARGB1555: the alpha bit 31 and the high five bits of each colour channel.
uint16_t vx_font_argb8888_to_1555(uint32_t colour);

// The length of the UTF-8 sequence that starts with this lead byte (1 to 6), or 0 for a byte
// that cannot start one.
int vx_font_utf8_len(uint8_t lead);
// Decodes the sequence at text (at least `available` bytes readable) into its code point.
// The sequence length; 0 for an invalid or cut-off sequence.
int vx_font_utf8_decode(const char* text, int available, uint32_t* codePoint);

// Saves a bitmap as a BMP file (vx_bmp.h) by its kind. 0; -1 ("unsupport bitmap:" for another
// kind, or the writer's failure).
int vx_font_save_bitmap2bmp(const char* path, const vx_font_bitmap* bitmap);

#endif
