// The input setting of the simulated board, the test pattern and its machine-readable stamp.
#include "sim_pattern.h"
#include "sim_core.h"

#include "board_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// The detail band: a texture of soft blobs (a value-noise grid) with fine static detail, which
// pans sideways and drifts up and down, under grain that changes from picture to picture. The
// texture is prepared with a few layers of grain; each row of a picture takes one of them,
// chosen afresh for every picture, so that drawing a picture costs no more than copying rows.
constexpr uint32_t kGridStep = 16;    // pixels between the texture's grid points
constexpr uint32_t kPanStep = 4;      // pixels per picture; even, so chroma pairs stay pairs
constexpr uint32_t kTiltRange = 32;   // rows the texture drifts up and down
constexpr int kFineDetail = 20;       // +- static detail on the blobs
constexpr int kGrain = 12;            // grain peaks at +- this (triangular distribution)
constexpr uint32_t kGrainLayers = 4;  // at most 7: one 64-bit draw serves a pixel
// The texture repeats across the picture after this many pixels (a multiple of kGridStep and of
// kPanStep): too far for an encoder's motion search to profit, and cheap to prepare.
constexpr uint32_t kTexturePeriod = 512;

// splitmix64: a small, fast generator, seeded per picture so that pictures are repeatable.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int in_range(int low, int high)  // [low, high]
    {
        return low + int(next() % uint64_t(high - low + 1));
    }

private:
    uint64_t m_state;
};

uint8_t video_luma(int value)
{
    return uint8_t(value < kBlack ? kBlack : value > kWhite ? kWhite : value);
}

// Fills count values of a row from a texture row of the given period, beginning at its place x.
void copy_wrapped(uint8_t* row, const uint8_t* texture, uint32_t period, uint32_t x, uint32_t count)
{
    while (count > 0) {
        uint32_t part = std::min(count, period - x);
        std::memcpy(row, texture + x, part);
        row += part;
        count -= part;
        x = 0;
    }
}

// Sets count values of a row that start at x (wrapping at the width).
void fill_wrapped(uint8_t* row, uint32_t width, uint32_t x, uint32_t count, uint8_t value)
{
    uint32_t first = std::min(count, width - x);
    std::memset(row + x, value, first);
    std::memset(row, value, count - first);
}

uint32_t stamp_rows(uint32_t height)
{
    return kRows * height / kRowDivisor;
}

}  // namespace

Pattern::Pattern(uint32_t width, uint32_t height, int32_t pixel_format, uint32_t detail_percent)
    : m_width(width), m_height(height), m_format(pixel_format), m_band_y0(height)
{
    const bool swap_uv =
        pixel_format == SS_PIXEL_FORMAT_YVU_SP_422 || pixel_format == SS_PIXEL_FORMAT_YVU_SP_420;
    m_bar_luma.resize(width);
    m_bar_chroma.resize(width + 1);
    for (uint32_t x = 0; x < width; ++x) {
        const Colour& c = kBars[x * 8 / width];
        m_bar_luma[x] = c.y;
        m_bar_chroma[x] = (x % 2 == 0) != swap_uv ? c.u : c.v;
    }

    uint32_t band_rows = uint32_t(uint64_t(height) * std::min(detail_percent, 100u) / 100) & ~1u;
    uint32_t top = (stamp_rows(height) + 1) & ~1u;  // the band never covers the stamp
    m_band_y0 = std::max(height - std::min(band_rows, height), top);
    if (m_band_y0 >= height)
        return;
    band_rows = height - m_band_y0;

    Random random(0x5EED);
    const uint32_t rows = band_rows + kTiltRange + 1;
    const uint32_t grid_columns = kTexturePeriod / kGridStep;  // the grid repeats across the period
    const uint32_t grid_rows = rows / kGridStep + 2;
    std::vector<int> grid(size_t(grid_columns) * grid_rows);
    for (int& point : grid)
        point = random.in_range(48, 208);
    m_layer_size = size_t(kTexturePeriod) * rows;
    m_layers.resize(kGrainLayers * m_layer_size);
    m_texture_chroma.resize(m_layer_size);
    for (uint32_t y = 0; y < rows; ++y) {
        uint32_t gy = y / kGridStep, fy = y % kGridStep;
        for (uint32_t x = 0; x < kTexturePeriod; ++x) {
            uint32_t gx = x / kGridStep, fx = x % kGridStep;
            uint32_t gx1 = (gx + 1) % grid_columns;
            int top_left = grid[size_t(gy) * grid_columns + gx];
            int top_right = grid[size_t(gy) * grid_columns + gx1];
            int low_left = grid[size_t(gy + 1) * grid_columns + gx];
            int low_right = grid[size_t(gy + 1) * grid_columns + gx1];
            int upper = top_left * int(kGridStep - fx) + top_right * int(fx);
            int lower = low_left * int(kGridStep - fx) + low_right * int(fx);
            int blob = (upper * int(kGridStep - fy) + lower * int(fy)) / int(kGridStep * kGridStep);
            // One draw gives the fine detail (8 bits) and the grain of every layer (two 4-bit
            // values each, whose sum is triangular).
            uint64_t bits = random.next();
            int texture = blob + int((bits & 255) % (2 * kFineDetail + 1)) - kFineDetail;
            bits >>= 8;
            size_t at = size_t(y) * kTexturePeriod + x;
            for (uint32_t layer = 0; layer < kGrainLayers; ++layer, bits >>= 8) {
                int grain = int((bits & 15) % (kGrain + 1)) +
                            int(((bits >> 4) & 15) % (kGrain + 1)) - kGrain;
                m_layers[layer * m_layer_size + at] = video_luma(texture + grain);
            }
            // Mild colour that follows the blobs: U at even places, V at odd ones.
            int tint = (blob - 128) / 5;
            m_texture_chroma[at] = uint8_t(x % 2 == 0 ? 128 + tint : 128 - tint);
        }
    }
}

void Pattern::draw(const ss_video_frame& frame, const Stamp& stamp) const
{
    const uint32_t width = m_width;
    const uint32_t height = m_height;
    const bool is422 = is_422(m_format);
    const uint32_t chroma_rows = is422 ? height : (height + 1) / 2;
    const uint32_t chroma_width = width & ~1u;

    const uint32_t block_width = width / 8;
    const uint32_t block_x = uint32_t((uint64_t(stamp.frame) * (width / 120 + 1)) % width);
    const uint32_t block_y0 = height / 2, block_y1 = height / 2 + height / 8;
    const uint32_t pan = uint32_t(uint64_t(stamp.frame) * kPanStep % kTexturePeriod);
    const uint32_t phase = stamp.frame % (2 * kTiltRange);
    const uint32_t tilt = phase <= kTiltRange ? phase : 2 * kTiltRange - phase;
    Random layers(stamp.frame);

    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = frame.virt_addr[0] + uint64_t(y) * frame.stride[0];
        if (y >= m_band_y0) {
            const uint8_t* layer = m_layers.data() + (layers.next() % kGrainLayers) * m_layer_size;
            copy_wrapped(row, layer + size_t(y - m_band_y0 + tilt) * kTexturePeriod, kTexturePeriod,
                         pan, width);
        } else
            std::memcpy(row, m_bar_luma.data(), width);
        if (y >= block_y0 && y < block_y1)
            fill_wrapped(row, width, block_x, block_width, kWhite);
    }
    for (uint32_t chroma_row = 0; chroma_row < chroma_rows; ++chroma_row) {
        uint32_t y = is422 ? chroma_row : chroma_row * 2;
        uint8_t* row = frame.virt_addr[1] + uint64_t(chroma_row) * frame.stride[1];
        if (y >= m_band_y0)
            copy_wrapped(row,
                         m_texture_chroma.data() + size_t(y - m_band_y0 + tilt) * kTexturePeriod,
                         kTexturePeriod, pan, chroma_width);
        else
            std::memcpy(row, m_bar_chroma.data(), chroma_width);
        if (y >= block_y0 && y < block_y1)
            fill_wrapped(row, chroma_width, block_x & ~1u, block_width & ~1u, 128);
    }
    write_stamp(frame.virt_addr[0], width, height, frame.stride[0], stamp);
    // The stamp is neutral grey in chroma.
    uint32_t stamp_chroma_rows = is422 ? stamp_rows(height) : (stamp_rows(height) + 1) / 2;
    for (uint32_t row = 0; row < stamp_chroma_rows && row < chroma_rows; ++row)
        std::memset(frame.virt_addr[1] + uint64_t(row) * frame.stride[1], 128, chroma_width);
}

InputMode input_mode()
{
    boardsim::VideoInputSetting setting = boardsim::video_input_setting();
    InputMode mode;
    mode.width = setting.width;
    mode.height = setting.height;
    mode.rate = boardsim::whole_rate(setting.rate);
    mode.interlaced = setting.interlaced;
    mode.present = setting.present;
    mode.exact_rate = boardsim::exact_rate(setting.rate);
    return mode;
}

bool parse_detail_share(const std::string& text, uint32_t* percent)
{
    unsigned value = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%u %c", &value, &rest) != 1 || value > 100 ||
        text.find_first_not_of("0123456789 \n") != std::string::npos)
        return false;
    *percent = value;
    return true;
}

uint32_t detail_share()
{
    uint32_t percent = kDefaultDetailShare;
    std::string line;
    if (!boardsim::read_setting("video_detail", &line))
        return percent;
    if (!parse_detail_share(line, &percent))
        std::fprintf(stderr, "sdk sim: sim/video_detail: bad detail setting \"%s\", using %u\n",
                     line.c_str(), kDefaultDetailShare);
    return percent;
}

}  // namespace sssim
