// The input setting of the simulated board, the test pattern and its machine-readable stamp.
#include "sim_pattern.h"
#include "sim_core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace sssim {
namespace {

// The stamp: a grid of kColumns x kRows cells over the top kRows / kRowDivisor of the picture.
constexpr uint32_t kColumns = 24;
constexpr uint32_t kRows = 4;
constexpr uint32_t kRowDivisor = 27;
constexpr uint32_t kFrameBits = 32;
constexpr uint32_t kTimeBits = 48;
constexpr uint32_t kCheckBits = 8;
constexpr uint32_t kFirstFrameCell = 2;  // cells 0 and 1: white and black references
constexpr uint32_t kFirstTimeCell = kFirstFrameCell + kFrameBits;
constexpr uint32_t kFirstCheckCell = kFirstTimeCell + kTimeBits;
constexpr uint8_t kBlack = 16;
constexpr uint8_t kWhite = 235;

struct Cell {
    uint32_t x0, x1, y0, y1;
};

Cell cell(uint32_t index, uint32_t width, uint32_t height)
{
    uint32_t column = index % kColumns;
    uint32_t row = index / kColumns;
    return Cell{column * width / kColumns, (column + 1) * width / kColumns,
                row * height / kRowDivisor, (row + 1) * height / kRowDivisor};
}

// CRC-8 (polynomial x^8 + x^2 + x + 1) over frame number and time, big-endian.
uint8_t stamp_check(uint32_t frame, uint64_t capture_us)
{
    uint8_t bytes[10];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(frame >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i)
        bytes[4 + i] = uint8_t(capture_us >> (40 - 8 * i));
    uint8_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The bit of each cell, in cell order.
std::vector<bool> stamp_bits(const Stamp& stamp)
{
    std::vector<bool> bits(kColumns * kRows, false);
    bits[0] = true;
    uint64_t time = stamp.capture_us & ((uint64_t(1) << kTimeBits) - 1);
    for (uint32_t i = 0; i < kFrameBits; ++i)
        bits[kFirstFrameCell + i] = (stamp.frame >> (kFrameBits - 1 - i)) & 1;
    for (uint32_t i = 0; i < kTimeBits; ++i)
        bits[kFirstTimeCell + i] = (time >> (kTimeBits - 1 - i)) & 1;
    uint8_t check = stamp_check(stamp.frame, time);
    for (uint32_t i = 0; i < kCheckBits; ++i)
        bits[kFirstCheckCell + i] = (check >> (kCheckBits - 1 - i)) & 1;
    return bits;
}

// Mean luma of the middle half of a cell (away from edges blurred by scaling or coding).
uint32_t cell_mean(const uint8_t* luma, uint32_t stride, const Cell& c)
{
    uint32_t w = c.x1 - c.x0;
    uint32_t h = c.y1 - c.y0;
    uint32_t x0 = c.x0 + w / 4, x1 = c.x1 - w / 4;
    uint32_t y0 = c.y0 + h / 4, y1 = c.y1 - h / 4;
    if (x1 <= x0 || y1 <= y0)
        return 0;
    uint64_t sum = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            sum += luma[uint64_t(y) * stride + x];
    return uint32_t(sum / (uint64_t(x1 - x0) * (y1 - y0)));
}

struct Colour {
    uint8_t y, u, v;
};

// Colour bars, left to right.
constexpr Colour kBars[] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                            {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

}  // namespace

void write_stamp(uint8_t* luma, uint32_t width, uint32_t height, uint32_t stride,
                 const Stamp& stamp)
{
    std::vector<bool> bits = stamp_bits(stamp);
    for (uint32_t i = 0; i < bits.size(); ++i) {
        Cell c = cell(i, width, height);
        for (uint32_t y = c.y0; y < c.y1; ++y)
            std::memset(luma + uint64_t(y) * stride + c.x0, bits[i] ? kWhite : kBlack, c.x1 - c.x0);
    }
}

bool read_stamp(const uint8_t* luma, uint32_t width, uint32_t height, uint32_t stride, Stamp* stamp)
{
    if (luma == nullptr || stamp == nullptr || width < kColumns * 4 || height < kRowDivisor * 4 ||
        stride < width)
        return false;
    uint32_t white = cell_mean(luma, stride, cell(0, width, height));
    uint32_t black = cell_mean(luma, stride, cell(1, width, height));
    if (white < black + 64)
        return false;
    uint32_t threshold = (white + black) / 2;
    auto bit = [&](uint32_t index) {
        return cell_mean(luma, stride, cell(index, width, height)) > threshold;
    };
    uint32_t frame = 0;
    for (uint32_t i = 0; i < kFrameBits; ++i)
        frame = (frame << 1) | (bit(kFirstFrameCell + i) ? 1u : 0u);
    uint64_t time = 0;
    for (uint32_t i = 0; i < kTimeBits; ++i)
        time = (time << 1) | (bit(kFirstTimeCell + i) ? 1u : 0u);
    uint32_t check = 0;
    for (uint32_t i = 0; i < kCheckBits; ++i)
        check = (check << 1) | (bit(kFirstCheckCell + i) ? 1u : 0u);
    if (check != stamp_check(frame, time))
        return false;
    stamp->frame = frame;
    stamp->capture_us = time;
    return true;
}

void draw_pattern(const ss_video_frame& frame, const Stamp& stamp)
{
    const uint32_t width = frame.width;
    const uint32_t height = frame.height;
    const bool swap_uv = frame.pixel_format == SS_PIXEL_FORMAT_YVU_SP_422 ||
                         frame.pixel_format == SS_PIXEL_FORMAT_YVU_SP_420;
    const uint32_t chroma_rows = is_422(frame.pixel_format) ? height : (height + 1) / 2;

    // One row of bars and one row with the moving block; every picture row is one of them.
    std::vector<uint8_t> bar_luma(width), bar_chroma(width + 1);
    for (uint32_t x = 0; x < width; ++x) {
        const Colour& c = kBars[x * 8 / width];
        bar_luma[x] = c.y;
        bar_chroma[x] = (x % 2 == 0) != swap_uv ? c.u : c.v;
    }
    std::vector<uint8_t> block_luma = bar_luma, block_chroma = bar_chroma;
    uint32_t block_width = width / 8;
    uint32_t block_x = uint32_t((uint64_t(stamp.frame) * (width / 120 + 1)) % width);
    for (uint32_t i = 0; i < block_width; ++i) {
        uint32_t x = (block_x + i) % width;
        block_luma[x] = kWhite;
        block_chroma[x] = 128;
    }
    const uint32_t block_y0 = height / 2, block_y1 = height / 2 + height / 8;

    for (uint32_t y = 0; y < height; ++y) {
        bool in_block = y >= block_y0 && y < block_y1;
        std::memcpy(frame.virt_addr[0] + uint64_t(y) * frame.stride[0],
                    in_block ? block_luma.data() : bar_luma.data(), width);
    }
    for (uint32_t row = 0; row < chroma_rows; ++row) {
        uint32_t y = is_422(frame.pixel_format) ? row : row * 2;
        bool in_block = y >= block_y0 && y < block_y1;
        std::memcpy(frame.virt_addr[1] + uint64_t(row) * frame.stride[1],
                    in_block ? block_chroma.data() : bar_chroma.data(), width & ~1u);
    }
    write_stamp(frame.virt_addr[0], width, height, frame.stride[0], stamp);
    // The stamp is neutral grey in chroma.
    uint32_t stamp_rows = kRows * height / kRowDivisor;
    uint32_t stamp_chroma_rows = is_422(frame.pixel_format) ? stamp_rows : (stamp_rows + 1) / 2;
    for (uint32_t row = 0; row < stamp_chroma_rows && row < chroma_rows; ++row)
        std::memset(frame.virt_addr[1] + uint64_t(row) * frame.stride[1], 128, width & ~1u);
}

bool parse_input_mode(const std::string& text, InputMode* mode)
{
    unsigned width = 0, height = 0, rate = 0;
    char scan = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%ux%u%c%u %c", &width, &height, &scan, &rate, &rest) != 4)
        return false;
    if ((scan != 'p' && scan != 'i') || width < 64 || height < 64 || width > 8192 ||
        height > 8192 || width % 2 != 0 || height % 2 != 0 || rate == 0 || rate > 240)
        return false;
    *mode = InputMode{width, height, rate, scan == 'i'};
    return true;
}

InputMode input_mode()
{
    InputMode mode{1920, 1080, 60, false};
    const char* root = std::getenv("VX_ROOT");
    if (root == nullptr)
        return mode;
    std::string path = std::string(root) + "/sim/video_input";
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return mode;
    if (!parse_input_mode(line, &mode))
        std::fprintf(stderr, "sdk sim: %s: bad input setting \"%s\", using 1920x1080p60\n",
                     path.c_str(), line.c_str());
    return mode;
}

}  // namespace sssim
