#ifndef VX_BMP_H
#define VX_BMP_H

// BMP pictures of the on-screen display: the writer that saves a bitmap for inspection, and the
// reader that loads a picture file into an overlay region's canvas.
//
// The writer stores uncompressed 16-bit (ARGB1555, read by other programs as X1R5G5B5) or
// 32-bit (ARGB8888) pixels, rows top to bottom (a negative height), each row padded to four
// bytes as the format requires.
//
// The reader is a parser of files from outside: it accepts uncompressed 16-, 24- and 32-bit
// pictures, top-down or bottom-up, and refuses, with a line on standard output, a file whose
// header sizes disagree with the file (total size, pixel data beyond the end, image size) or a
// picture larger than the canvas it is to fill. A 16-bit pixel keeps bit 15 as its alpha, a
// 32-bit pixel its top byte; 24-bit pictures are opaque.

#include <stddef.h>
#include <stdint.h>

// Saves width x height pixels (rows without padding) as a 16-bit or 32-bit BMP file. 0; -1 for
// a null path or data, a size below 1, or a failure to write ("error: save file[%s] error\n").
int VX_BMP_Save_argb1555(const char* path, const void* data, int width, int height);
int VX_BMP_Save_argb8888(const char* path, const void* data, int width, int height);

// Pixel formats of a canvas.
#define VX_CANVAS_ARGB1555 8
#define VX_CANVAS_ARGB4444 9
#define VX_CANVAS_ARGB8888 11

// A canvas: its pixel format, the size of the picture on it, its pixel memory.
typedef struct {
    int pixelFormat;
    uint32_t width;
    uint32_t height;
    void* data;
} vx_rgn_canvas;

// What the headers of a BMP file say.
typedef struct {
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;  // 16, 24 or 32
    bool topDown;
    uint32_t dataOffset;
    uint32_t rowBytes;  // bytes a row, with the padding
} vx_bmp_info;

// Reads the headers of a BMP file held in memory. 0; -1 (logged) for a file this reader does
// not take or whose sizes disagree with it.
int vx_bmp_parse(const uint8_t* file, size_t size, vx_bmp_info* info);

// Converts the picture of a parsed file into canvas memory of the given pixel format
// (VX_CANVAS_*) whose rows are `stride` bytes apart. 0; -1 (logged) when the picture is larger
// than the canvas or the format unknown; the canvas is then untouched.
int vx_bmp_to_canvas(const uint8_t* file, const vx_bmp_info* info, void* canvas,
                     uint32_t canvasWidth, uint32_t canvasHeight, uint32_t stride, int pixelFormat);

// Loads the BMP file at path (a box path) into the canvas: converts the picture into the
// canvas memory (canvas size, stride, pixel format), sets the descriptor's size to the
// picture's and its format to the one given, and with colourKeyFlag makes every 16-bit pixel
// equal to colourKey transparent. 0; -1 for an unreadable or refused file, an unknown pixel
// format or a canvas without memory, the canvas then untouched.
int VX_RGN_UpdateCanvas(const char* path, vx_rgn_canvas* canvas, int colourKeyFlag,
                        uint32_t colourKey, uint32_t canvasWidth, uint32_t canvasHeight,
                        uint32_t stride, int pixelFormat);

#endif
