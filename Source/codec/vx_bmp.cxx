/*
 * Two separate paths share only the row-padding rule and the header sizes. Saving builds a 54-byte
 * header and streams the caller's pixels after it. Loading reads the whole file into memory,
 * checks its headers, then converts it pixel by pixel, with each pixel passing through ARGB8888 so
 * that any source depth can feed any canvas format. Parsing must succeed before conversion,
 * because the converter works from the parsed sizes and offsets and is not given the file's
 * length. No state is kept between calls.
 */
#include "vx_bmp.h"

#include "ByteIO.h"
#include "vx_path.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const uint32_t kFileHeaderSize = 14;
const uint32_t kInfoHeaderSize = 40;
const uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
// Larger than any picture an overlay canvas can hold (3840 x 2160, 32 bits a pixel).
const size_t kMaxFileSize = 64u << 20;

// Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, so 12 bytes for 9 bytes of pixels.
uint32_t padded_row_bytes(uint32_t width, uint32_t bitsPerPixel)
{
    return uint32_t((uint64_t(width) * bitsPerPixel + 31) / 32 * 4);
}

int save_bmp(const char* path, const void* data, int width, int height, uint32_t bytesPerPixel)
{
    if (path == nullptr || data == nullptr || width < 1 || height < 1)
        return -1;
    uint32_t rowBytes = padded_row_bytes(uint32_t(width), bytesPerPixel * 8);
    uint64_t dataSize = uint64_t(rowBytes) * uint32_t(height);
    // The header stores the file size in 32 bits, so a larger picture is refused before the file
    // is opened.
    if (dataSize + kHeadersSize > 0xFFFFFFFFu)
        return -1;
    // Bytes not set below stay zero, and a zero in the compression field at offset 30 marks the
    // pixels as uncompressed.
    uint8_t header[kHeadersSize] = {'B', 'M'};
    ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 2, uint32_t(dataSize + kHeadersSize));
    ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 10, kHeadersSize);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 14, kInfoHeaderSize);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 18, uint32_t(width));
    ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 22,
                                               uint32_t(-height));  // rows top to bottom
    ByteWriter<uint16_t, 2>::WriteLittleEndian(header + 26, 1);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(header + 28, uint16_t(bytesPerPixel * 8));
    ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 34, uint32_t(dataSize));

    FILE* file = fopen(vx_path(path).c_str(), "wb");
    bool written = file != nullptr && fwrite(header, sizeof header, 1, file) == 1;
    const uint8_t* pixels = static_cast<const uint8_t*>(data);
    size_t pixelBytes = size_t(width) * bytesPerPixel;
    const uint8_t padding[4] = {};
    for (int row = 0; written && row < height; row++) {
        // The caller's rows are packed, so the padding is written separately: 5 pixels of 16 bits
        // take 10 bytes and get 2 more. A row that needs none asks for 0 bytes and gets 0 back,
        // which still counts as success.
        written = fwrite(pixels + size_t(row) * pixelBytes, 1, pixelBytes, file) == pixelBytes &&
                  fwrite(padding, 1, rowBytes - pixelBytes, file) == rowBytes - pixelBytes;
    }
    // Buffered data may reach the disk only on closing, so a failure here also counts as a failed
    // save.
    if (file != nullptr && fclose(file) != 0)
        written = false;
    if (!written) {
        printf("error: save file[%s] error\n", path);
        return -1;
    }
    return 0;
}

// A source pixel as ARGB8888.
uint32_t read_argb(const uint8_t* pixel, uint32_t bitsPerPixel)
{
    if (bitsPerPixel == 16) {
        uint32_t value = ByteReader<uint16_t, 2>::ReadLittleEndian(pixel);
        // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255
        // and 16 becomes 132, where a plain shift would stop at 248.
        auto expand = [](uint32_t five) { return (five << 3) | (five >> 2); };
        return ((value & 0x8000u) ? 0xFF000000u : 0) | expand((value >> 10) & 0x1F) << 16 |
               expand((value >> 5) & 0x1F) << 8 | expand(value & 0x1F);
    }
    if (bitsPerPixel == 24)
        return 0xFF000000u | uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
    return ByteReader<uint32_t, 4>::ReadLittleEndian(pixel);
}

// The high bits of each channel, for the 16-bit canvas formats.
uint16_t to_argb4444(uint32_t argb)
{
    return uint16_t(((argb >> 16) & 0xF000u) | ((argb >> 12) & 0x0F00u) | ((argb >> 8) & 0x00F0u) |
                    ((argb >> 4) & 0x000Fu));
}

// Alpha keeps only its top bit, so 0x80 and above is opaque and 0x7F and below transparent. For
// example 0xFF8040C0 becomes 0xC118. A 16-bit source pixel comes through unchanged, since widening
// it kept its top five bits.
uint16_t to_argb1555(uint32_t argb)
{
    return uint16_t(((argb >> 16) & 0x8000u) | ((argb >> 9) & 0x7C00u) | ((argb >> 6) & 0x03E0u) |
                    ((argb >> 3) & 0x001Fu));
}

// Zero doubles as the answer for an unknown format, and the callers test for it before touching
// the canvas.
uint32_t canvas_bytes_per_pixel(int pixelFormat)
{
    switch (pixelFormat) {
        case VX_CANVAS_ARGB1555:
        case VX_CANVAS_ARGB4444:
            return 2;
        case VX_CANVAS_ARGB8888:
            return 4;
        default:
            return 0;
    }
}

bool read_file(const std::string& boxPath, std::vector<uint8_t>* bytes)
{
    FILE* file = fopen(vx_path(boxPath).c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t chunk[65536];
    size_t got;
    bool ok = true;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Checked before appending, so the vector never grows past the limit, however long the
        // file is.
        if (bytes->size() + got > kMaxFileSize) {
            ok = false;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    // A read error ends the loop just as the end of the file does; only this test tells them
    // apart.
    if (ferror(file))
        ok = false;
    fclose(file);
    return ok;
}

}  // namespace

int VX_BMP_Save_argb1555(const char* path, const void* data, int width, int height)
{
    return save_bmp(path, data, width, height, 2);
}

int VX_BMP_Save_argb8888(const char* path, const void* data, int width, int height)
{
    return save_bmp(path, data, width, height, 4);
}

int vx_bmp_parse(const uint8_t* file, size_t size, vx_bmp_info* info)
{
    // The size test comes first, so an empty or short file is turned down before any header byte
    // is read.
    if (size < kHeadersSize || file[0] != 'B' || file[1] != 'M') {
        printf("[%s][%d] not a BMP file\n", __func__, __LINE__);
        return -1;
    }
    uint32_t fileSize = ByteReader<uint32_t, 4>::ReadLittleEndian(file + 2);
    uint32_t dataOffset = ByteReader<uint32_t, 4>::ReadLittleEndian(file + 10);
    uint32_t infoSize = ByteReader<uint32_t, 4>::ReadLittleEndian(file + 14);
    int32_t width = int32_t(ByteReader<uint32_t, 4>::ReadLittleEndian(file + 18));
    int32_t height = int32_t(ByteReader<uint32_t, 4>::ReadLittleEndian(file + 22));
    uint16_t planes = ByteReader<uint16_t, 2>::ReadLittleEndian(file + 26);
    uint16_t bits = ByteReader<uint16_t, 2>::ReadLittleEndian(file + 28);
    uint32_t compression = ByteReader<uint32_t, 4>::ReadLittleEndian(file + 30);
    uint32_t imageSize = ByteReader<uint32_t, 4>::ReadLittleEndian(file + 34);
    // The info header may be longer than 40 bytes, as its extra fields are skipped by way of the
    // data offset. INT32_MIN is refused because negating it below would overflow.
    if (infoSize < kInfoHeaderSize || planes != 1 || compression != 0 ||
        (bits != 16 && bits != 24 && bits != 32) || width <= 0 || height == 0 ||
        height == INT32_MIN) {
        printf("[%s][%d] unsupported BMP: header %u, planes %u, bits %u, compression %u, %dx%d\n",
               __func__, __LINE__, infoSize, planes, bits, compression, width, height);
        return -1;
    }
    uint32_t rows = uint32_t(height < 0 ? -height : height);
    uint32_t rowBytes = padded_row_bytes(uint32_t(width), bits);
    uint64_t pixelBytes = uint64_t(rowBytes) * rows;
    // The stated size must match exactly, so trailing bytes are refused too. An image size of 0
    // means not stated. For a 3 x 2 picture of 24 bits with the plain headers, rows are 12 bytes,
    // the pixels 24, and the file 54 + 24 = 78.
    if (fileSize != size || dataOffset < kFileHeaderSize + uint64_t(infoSize) ||
        dataOffset + pixelBytes > size || (imageSize != 0 && imageSize != pixelBytes)) {
        printf(
            "[%s][%d] BMP sizes disagree with the file: file %u of %zu bytes, data at %u, "
            "image %u of %llu bytes\n",
            __func__, __LINE__, fileSize, size, dataOffset, imageSize,
            static_cast<unsigned long long>(pixelBytes));
        return -1;
    }
    // Filled in only after every check has passed, so a refused file leaves the caller's structure
    // as it was.
    info->width = uint32_t(width);
    info->height = rows;
    info->bitsPerPixel = bits;
    info->topDown = height < 0;
    info->dataOffset = dataOffset;
    info->rowBytes = rowBytes;
    return 0;
}

int vx_bmp_to_canvas(const uint8_t* file, const vx_bmp_info* info, void* canvas,
                     uint32_t canvasWidth, uint32_t canvasHeight, uint32_t stride, int pixelFormat)
{
    uint32_t bytesPerPixel = canvas_bytes_per_pixel(pixelFormat);
    if (bytesPerPixel == 0)
        return -1;
    // The stride is compared in bytes: 100 pixels need a stride of at least 200 in a 16-bit format
    // and 400 in ARGB8888.
    if (info->width > canvasWidth || info->height > canvasHeight ||
        uint64_t(info->width) * bytesPerPixel > stride) {
        printf("[%s][%d] BMP picture %ux%u does not fit the canvas %ux%u (stride %u)\n", __func__,
               __LINE__, info->width, info->height, canvasWidth, canvasHeight, stride);
        return -1;
    }
    uint32_t sourceBytes = info->bitsPerPixel / 8;
    for (uint32_t row = 0; row < info->height; row++) {
        // Bottom-up files store the last row first, so with 4 rows canvas row 0 is read from file
        // row 3.
        uint32_t sourceRow = info->topDown ? row : info->height - 1 - row;
        const uint8_t* source = file + info->dataOffset + size_t(sourceRow) * info->rowBytes;
        uint8_t* target = static_cast<uint8_t*>(canvas) + size_t(row) * stride;
        for (uint32_t x = 0; x < info->width; x++) {
            uint32_t argb = read_argb(source + size_t(x) * sourceBytes, info->bitsPerPixel);
            if (pixelFormat == VX_CANVAS_ARGB8888)
                ByteWriter<uint32_t, 4>::WriteLittleEndian(target + size_t(x) * 4, argb);
            else
                ByteWriter<uint16_t, 2>::WriteLittleEndian(
                    target + size_t(x) * 2,
                    pixelFormat == VX_CANVAS_ARGB1555 ? to_argb1555(argb) : to_argb4444(argb));
        }
    }
    return 0;
}

int VX_RGN_UpdateCanvas(const char* path, vx_rgn_canvas* canvas, int colourKeyFlag,
                        uint32_t colourKey, uint32_t canvasWidth, uint32_t canvasHeight,
                        uint32_t stride, int pixelFormat)
{
    std::vector<uint8_t> file;
    vx_bmp_info info{};
    // The order matters: the pointers are tested before the file is read, and parsing needs the
    // bytes just loaded.
    if (path == nullptr || canvas == nullptr || !read_file(path, &file) ||
        vx_bmp_parse(file.data(), file.size(), &info) != 0) {
        puts("GetBmpInfo err!");
        return -1;
    }
    if (canvas_bytes_per_pixel(pixelFormat) == 0) {
        puts("Pixel format is not support!");
        return -1;
    }
    if (canvas->data == nullptr) {
        puts("malloc osd memroy err!");
        return -1;
    }
    if (vx_bmp_to_canvas(file.data(), &info, canvas->data, canvasWidth, canvasHeight, stride,
                         pixelFormat) != 0)
        return -1;
    // Set only once the conversion has succeeded, so after a failure the descriptor still
    // describes the earlier picture.
    canvas->width = info.width;
    canvas->height = info.height;
    canvas->pixelFormat = pixelFormat;
    // The key is compared with converted pixels, so it must be given in the canvas's own format;
    // only its low 16 bits count. In ARGB1555 the key 0xFC00 matches opaque red and stores 0x7C00,
    // the same colour with alpha off. A 32-bit canvas ignores the key.
    if (colourKeyFlag && canvas_bytes_per_pixel(pixelFormat) == 2) {
        for (uint32_t row = 0; row < info.height; row++) {
            uint8_t* line = static_cast<uint8_t*>(canvas->data) + size_t(row) * stride;
            for (uint32_t x = 0; x < info.width; x++) {
                if (ByteReader<uint16_t, 2>::ReadLittleEndian(line + x * 2) ==
                    (colourKey & 0xFFFFu))
                    ByteWriter<uint16_t, 2>::WriteLittleEndian(line + x * 2,
                                                               uint16_t(colourKey & 0x7FFFu));
            }
        }
    }
    return 0;
}
