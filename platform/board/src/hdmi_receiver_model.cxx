// The HDMI receiver chip and its source, as the simulated board presents them
// (hdmi_receiver_model.h).
#include "board_settings.h"
#include "board_sim.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

namespace boardsim {
namespace {

// Indexes below 0x2000 are single bytes kept in m_bytes. Those from 0x2000 up to 0x2FFF are 32-bit
// registers kept in m_words under the index of their first byte.
constexpr uint16_t kControllerFirst = 0x2000;
constexpr uint16_t kControllerEnd = 0x3000;
constexpr uint16_t kEdid = 0x0D00;

// Interrupt groups: status, clear, enable.
struct Group {
    // Status bits latch until a one is written to the clear index. Ones written to the enable
    // index add enables, and ones written four below it remove them: 0x2F7C adds, 0x2F78 removes.
    uint16_t status, clear, enable;
};
constexpr Group kGroups[] = {{0x2F80, 0x2F88, 0x2F7C},
                             {0x2FC8, 0x2FD0, 0x2FC4},
                             {0x2FE0, 0x2FE8, 0x2FDC},
                             {0x2FB0, 0x2FB8, 0x2FAC}};

bool InRange(uint16_t index, uint16_t first, uint16_t last)
{
    return index >= first && index <= last;
}

// The list only decides whether an access is flagged; an index outside it is still read or
// written.
bool KnownByte(uint16_t index)
{
    static const uint16_t kSingles[] = {0x0000, 0x0001, 0x0003, 0x0004, 0x0009, 0x000C, 0x0015,
                                        0x0016, 0x0017, 0x0018, 0x0052, 0x0053, 0x0054, 0x0060,
                                        0x0061, 0x0077, 0x00A3, 0x00A7, 0x00B1, 0x00F0, 0x00F1,
                                        0x0200, 0x0204, 0x0205, 0x0215, 0x0219, 0x1281};
    for (uint16_t single : kSingles) {
        if (index == single)
            return true;
    }
    return InRange(index, 0x0036, 0x0041) || InRange(index, 0x00B8, 0x00BA) ||
           InRange(index, 0x00C0, 0x00C4) || InRange(index, 0x00E1, 0x00E5) ||
           InRange(index, 0x0400, 0x0423) || InRange(index, kEdid, 0x0DFF) ||
           InRange(index, 0x1000, 0x103B);
}

// The 32-bit counterpart of KnownByte; the interrupt registers come from kGroups, including the
// disable index four below each enable index.
bool KnownWord(uint16_t index)
{
    static const uint16_t kWords[] = {
        0x2080, 0x2094, 0x2098, 0x209C, 0x20A8, 0x20B0, 0x20B4, 0x20BC, 0x20C0, 0x20CC,
        0x20D0, 0x20D8, 0x20DC, 0x20E0, 0x20FC, 0x2144, 0x2148, 0x214C, 0x2150, 0x2168,
        0x216C, 0x2170, 0x2174, 0x2180, 0x2244, 0x2254, 0x2258, 0x2260, 0x227C, 0x2330,
        0x233C, 0x2360, 0x2368, 0x236C, 0x2370, 0x2374, 0x2378, 0x2380, 0x2390, 0x2394,
        0x23A0, 0x23A4, 0x23C8, 0x23E0, 0x2800, 0x2808, 0x2824, 0x2828, 0x2FF0, 0x2FF4};
    for (uint16_t word : kWords) {
        if (index == word)
            return true;
    }
    for (const Group& group : kGroups) {
        if (index == group.status || index == group.clear || index == group.enable ||
            index == group.enable - 4)
            return true;
    }
    return false;
}

// Sorts a clock in units of 10 kHz: 14850 (148.5 MHz) gives 1, 29700 gives 2 and 59400 gives 0. No
// clock (0) falls into the lowest range, 3.
int Band(uint16_t clock)
{
    if (clock < 5001)
        return 3;
    if (clock < 15001)
        return 1;
    if (clock < 30001)
        return 2;
    return 0;
}

// The CEA-861 format code of a source's picture, 0 for a format without one.
uint8_t StandardVic(uint32_t width, uint32_t height, bool interlaced, uint32_t whole)
{
    struct Format {
        uint16_t width, height;
        bool interlaced;
        uint8_t rate, vic;
    };
    // Rates are whole here, so a 59.94 Hz source, passed in as 60, gets the same code as a 60 Hz
    // one.
    static const Format kFormats[] = {
        {640, 480, false, 60, 1},    {720, 480, false, 60, 2},    {1280, 720, false, 60, 4},
        {1920, 1080, true, 60, 5},   {1920, 1080, false, 60, 16}, {720, 576, false, 50, 17},
        {1280, 720, false, 50, 19},  {1920, 1080, true, 50, 20},  {1920, 1080, false, 50, 31},
        {1920, 1080, false, 24, 32}, {1920, 1080, false, 25, 33}, {1920, 1080, false, 30, 34},
        {3840, 2160, false, 24, 93}, {3840, 2160, false, 25, 94}, {3840, 2160, false, 30, 95},
        {3840, 2160, false, 50, 96}, {3840, 2160, false, 60, 97}};
    for (const Format& format : kFormats) {
        if (format.width == width && format.height == height && format.interlaced == interlaced &&
            format.rate == whole)
            return format.vic;
    }
    return 0;
}

}  // namespace

// Errors are 0 inside low..high and grow by 0x100 per level outside. With 6..14, level 4 gives
// 0x200, level 17 gives 0x300, and level 23, nine steps away, gives -1: no count at all. A window
// with low above high gives -1 at all levels.
CableProfile CableProfile::clean_windows(std::array<int, 3> low, std::array<int, 3> high)
{
    CableProfile profile;
    for (int channel = 0; channel < 3; ++channel) {
        for (int level = 0; level < 28; ++level) {
            int distance = level < low[channel] ? low[channel] - level : level - high[channel];
            if (low[channel] > high[channel] || distance > 8)
                profile.errors[channel][level] = -1;
            else
                profile.errors[channel][level] = distance <= 0 ? 0 : distance * 0x100;
        }
    }
    return profile;
}

// Unlisted formats get totals of width + 280 and height + 45; the branches replace these for the
// formats with known totals. The pixel clock is worked out last because it depends on the totals
// chosen.
SourceTiming standard_timing(const HdmiSource& source)
{
    uint16_t whole = static_cast<uint16_t>(std::lround(source.rate / 100.0));
    SourceTiming timing{static_cast<uint16_t>(source.width + 280),
                        static_cast<uint16_t>(source.height + 45),
                        44,
                        192,
                        5,
                        36,
                        0};
    if (source.width == 1280 && source.height == 720)
        timing = {static_cast<uint16_t>(whole == 50 ? 1980 : 1650), 750, 40, 260, 5, 20, 0};
    else if (source.width == 1920 && source.height == 1080 && source.interlaced)
        timing = {static_cast<uint16_t>(whole == 50 ? 2640 : 2200), 1125, 44, 192, 5, 15, 0};
    else if (source.width == 1920 && source.height == 1080)
        timing = {static_cast<uint16_t>(whole == 50 || whole == 25 ? 2640
                                        : whole == 24              ? 2750
                                                                   : 2200),
                  1125,
                  44,
                  192,
                  5,
                  36,
                  0};
    else if (source.width == 3840 && source.height == 2160)
        timing = {static_cast<uint16_t>(whole == 25 ? 5280 : whole == 24 ? 5500 : 4400),
                  2250,
                  88,
                  384,
                  10,
                  72,
                  0};
    else if (source.width == 640 && source.height == 480)
        timing = {800, 525, 96, 144, 2, 33, 0};
    // An interlaced rate counts fields while vtotal covers a whole frame, hence the halving.
    // 1080i60 gives 2200 * 1125 * 30 / 10000 = 7425, in units of 10 kHz, and 1080p60 gives 14850.
    double frames = exact_rate(source.rate) / (source.interlaced ? 2.0 : 1.0);
    timing.pixel_clock =
        static_cast<uint32_t>(std::lround(timing.htotal * double(timing.vtotal) * frames / 1e4));
    return timing;
}

// The thread starts last because it uses the registers and settings at once. Until then no other
// thread knows the object, so powerOnLocked can run without the lock.
HdmiReceiverModel::HdmiReceiverModel()
{
    m_cable = CableProfile::clean_windows({{6, 6, 6}}, {{14, 14, 14}});
    powerOnLocked();
    followSettings();
    m_sampler = std::thread(&HdmiReceiverModel::samplerLoop, this);
}

HdmiReceiverModel::~HdmiReceiverModel()
{
    {
        // Set under the lock, so the sampler cannot test the flag, miss the change and then go to
        // sleep without seeing it. The join keeps the members alive until the thread has ended.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_sampler.join();
}

// Clears the registers, the EDID and the remembered states, but not the source, cable, calibration
// offsets or logs, which lie outside the chip. With the states forgotten, a source that is still
// plugged in counts as a new arrival at the first update after the reset. The caller holds m_lock.
void HdmiReceiverModel::powerOnLocked()
{
    m_bytes.fill(0);
    m_words.clear();
    m_bytes[0x0001] = 0x72;
    m_bytes[0x00A3] = 0x04;
    m_index = 0;
    m_lastPlugged = false;
    m_lastLocked = false;
    m_lastClock = 0;
    m_lastTiming.clear();
    m_lastAvi.clear();
    m_lastAudio.clear();
    m_lastN = m_lastCts = 0;
}

// Reads the two register words from the dev/mem file under VX_ROOT. The line is low only when bit
// 1 is set in the direction word and clear in the data word. A missing file or a short read counts
// as not in reset.
bool HdmiReceiverModel::resetLineLow() const
{
    const char* root = getenv("VX_ROOT");
    if (root == nullptr)
        return false;
    std::string path = std::string(root) + "/dev/mem";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint32_t direction = 0, data = 0;
    bool read =
        pread(fd, &direction, 4, kResetDirection) == 4 && pread(fd, &data, 4, kResetData) == 4;
    close(fd);
    return read && (direction & 2) != 0 && (data & 2) == 0;
}

// The registers are wiped on the falling edge only; while the line stays low, m_reset makes the
// bus accesses fail instead.
void HdmiReceiverModel::sampleResetLocked()
{
    bool low = resetLineLow();
    if (low && !m_reset)
        powerOnLocked();
    m_reset = low;
}

// Must be called without m_lock, which it takes itself after the files have been read, so file
// access does not hold up a bus transfer. Values from set_source last until the text of the
// corresponding file changes.
void HdmiReceiverModel::followSettings()
{
    // Both watches are asked before the test, because each call also records the current text; a
    // short-circuited test could skip the second.
    bool input = m_inputSetting.changed();
    bool vendor = m_vendorSetting.changed();
    if (!input && !vendor)
        return;
    VideoInputSetting setting = input ? video_input_setting() : VideoInputSetting{};
    std::array<uint8_t, 24> infoframe =
        vendor ? vendor_infoframe_setting() : std::array<uint8_t, 24>{};
    std::lock_guard<std::mutex> guard(m_lock);
    if (input) {
        m_source.plugged = setting.present;
        // With "none" only the plug state changes, and the last picture format stays in m_source.
        if (setting.present) {
            m_source.width = static_cast<uint16_t>(setting.width);
            m_source.height = static_cast<uint16_t>(setting.height);
            m_source.interlaced = setting.interlaced;
            m_source.rate = static_cast<uint16_t>(setting.rate);
            m_source.vic = StandardVic(setting.width, setting.height, setting.interlaced,
                                       whole_rate(setting.rate));
        }
    }
    if (vendor)
        m_source.vendor_infoframe = infoframe;
    updateLocked();
}

// Holds m_lock except while waiting and while following the settings. The reset line is sampled
// about every millisecond, the setting files about every 20.
void HdmiReceiverModel::samplerLoop()
{
    constexpr int kSettingsPeriodMs = 20;
    std::unique_lock<std::mutex> guard(m_lock);
    for (int tick = 1; !m_stopping; ++tick) {
        sampleResetLocked();
        m_stop.wait_for(guard, std::chrono::milliseconds(1));
        // The stop flag is tested again because it may have been set during the wait.
        if (tick % kSettingsPeriodMs == 0 && !m_stopping) {
            guard.unlock();
            followSettings();
            guard.lock();
        }
    }
}

namespace {

const uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Bits per colour component for depth codes 0 to 3; any other code counts as 8 bits.
unsigned DepthBits(uint8_t depth)
{
    static const unsigned kBits[] = {8, 10, 12, 16};
    return depth < 4 ? kBits[depth] : 8;
}

}  // namespace

// The source sends only once it is plugged in, the chip is out of reset, bit 0 of 0x0017 (hot
// plug) is set and the stored EDID starts with the standard header. Loading the EDID is therefore
// a precondition for any signal.
bool HdmiReceiverModel::sendingLocked() const
{
    bool edid = std::equal(kEdidHeader, kEdidHeader + 8, m_bytes.begin() + kEdid);
    return !m_reset && m_source.plugged && (m_bytes[0x0017] & 1) != 0 && edid;
}

// The pixel clock scaled by colour depth, in units of 10 kHz; 0 means no signal. 14850 at 10 bits
// gives 18562, which moves it from band 1 to band 2. Larger results are capped at 0xFFFF, as with
// 59400 at 12 bits.
uint16_t HdmiReceiverModel::tmdsClockLocked() const
{
    if (!sendingLocked())
        return 0;
    SourceTiming timing = standard_timing(m_source);
    return static_cast<uint16_t>(
        std::min<uint32_t>(timing.pixel_clock * DepthBits(m_source.color_depth) / 8, 0xFFFF));
}

// Lock needs a clock, the enable bits in 0x0003 and 0x100F, and a band in 0x1004 that matches the
// measured clock. A change of format or depth can thus break the lock until 0x1004 is rewritten.
bool HdmiReceiverModel::lockedLocked() const
{
    uint16_t clock = tmdsClockLocked();
    return clock != 0 && (m_bytes[0x0003] & 1) != 0 && (m_bytes[0x100F] & 0x10) != 0 &&
           (m_bytes[0x1004] & 3) == Band(clock);
}

// Each channel has two registers (0x1033 and 0x1034 for channel 0), each with two 3-bit stages.
// The level is 28 minus their sum: 0x44 and 0x44 sum to 16 and give 12, all sevens give 0. All
// zeros would give 28 and are held to 27, the last entry of the error table.
int HdmiReceiverModel::levelLocked(int channel) const
{
    uint8_t low = m_bytes[0x1033 + 2 * channel];
    uint8_t high = m_bytes[0x1034 + 2 * channel];
    int stages = (low & 7) + ((low >> 4) & 7) + (high & 7) + ((high >> 4) & 7);
    return std::min(27, std::max(0, 28 - stages));
}

// All three channels need a count from 0 to 0x1F. In a profile from clean_windows the smallest
// count outside the window is 0x100, so only levels inside it pass.
bool HdmiReceiverModel::cleanLocked() const
{
    for (int channel = 0; channel < 3; ++channel) {
        int count = m_cable.errors[channel][levelLocked(channel)];
        if (count < 0 || count >= 0x20)
            return false;
    }
    return true;
}

// Gives the value a read returns: status fields are worked out from the source and cable on each
// call and laid over the stored byte, which is not changed. The caller holds m_lock.
uint8_t HdmiReceiverModel::liveByteLocked(uint16_t index) const
{
    bool sending = sendingLocked();
    SourceTiming timing = standard_timing(m_source);
    auto low = [](unsigned value) { return static_cast<uint8_t>(value & 0xFF); };
    auto high = [](unsigned value) { return static_cast<uint8_t>(value >> 8); };
    switch (index) {
        case 0x0015:
            // Bits 2 and 3 are the latched plug events, bit 0 is the present state of the plug.
            return static_cast<uint8_t>((m_bytes[index] & 0x0C) |
                                        (!m_reset && m_source.plugged ? 1 : 0));
        case 0x101D:
            return static_cast<uint8_t>((m_bytes[index] & ~6) | (Band(tmdsClockLocked()) << 1));
        case 0x102A: {
            uint8_t select = m_bytes[index] & 7;
            // The lowest select bit set wins, and with none set the done bit reads 0. The trial
            // offset is the high nibble minus the low one: 0x52 means 3 and is done when the
            // channel's offset is 3.
            int channel = select & 1 ? 0 : select & 2 ? 1 : select & 4 ? 2 : -1;
            bool done = false;
            if (channel >= 0) {
                uint8_t offset = m_bytes[0x1026 + channel];
                done = (offset >> 4) - (offset & 0x0F) == m_offsets[channel];
            }
            return static_cast<uint8_t>((m_bytes[index] & ~0x10) | (done ? 0x10 : 0));
        }
        case 0x0036:
        case 0x0037:
            // The even index gives the low byte and the odd one the high byte, so a sync width of
            // 44 reads as 0x2C and 0x00.
            return sending ? (index & 1 ? high : low)(timing.hsync) : 0;
        case 0x003E:
        case 0x003F:
            return sending ? (index & 1 ? high : low)(timing.vsync) : 0;
        case 0x0040:
        case 0x0041:
            return sending ? (index & 1 ? high : low)(timing.vback) : 0;
        case 0x0052:
            return sending && m_source.hdmi ? m_source.cs_channels & 0x0F : 0;
        case 0x0053:
            return sending && m_source.hdmi ? m_source.cs_rate & 0x0F : 0;
        case 0x0054:
            return sending && m_source.hdmi ? m_source.cs_length & 0x0F : 0;
        default:
            return m_bytes[index];
    }
}

// The 32-bit counterpart of liveByteLocked. Picture and packet values read as 0 while nothing is
// sent, and packet values also when the source is not HDMI. It inserts nothing into m_words, so a
// caller may hold a reference into the map across the call.
uint32_t HdmiReceiverModel::liveWordLocked(uint16_t index) const
{
    auto stored = m_words.find(index);
    uint32_t value = stored == m_words.end() ? 0 : stored->second;
    bool sending = sendingLocked();
    bool packets = sending && m_source.hdmi;
    const HdmiSource& s = m_source;
    SourceTiming timing = standard_timing(s);
    unsigned bits = DepthBits(s.color_depth);
    bool locked = lockedLocked();
    // Bit 15 marks a valid count and the lower 15 bits hold it, so 0x200 errors read as 0x8200.
    // Without lock, or with a table entry of -1, the whole field is 0.
    auto counter = [&](int channel) -> uint32_t {
        int count = m_cable.errors[channel][levelLocked(channel)];
        return locked && count >= 0 ? 0x8000 | static_cast<uint32_t>(std::min(count, 0x7FFF)) : 0;
    };
    // A clock of 14850 gives 148500.
    uint32_t cts = s.cts != 0 ? s.cts : tmdsClockLocked() * 10u;  // 48 kHz with N 6144
    switch (index) {
        case 0x209C: {
            uint16_t clock = tmdsClockLocked();
            if (clock == 0)
                return value & 0xFFFF;  // the counter keeps its last count
            // Bit 17 reports a clock, bit 16 the lock, and the low half is a count of 4095 per 27
            // MHz: 14850 reads as 22523.
            return (1u << 17) | (locked ? 1u << 16 : 0) |
                   static_cast<uint32_t>(std::lround(clock * 4095.0 / 2700.0));
        }
        case 0x2148: {
            if (!sending)
                return 0;
            // The line period in ticks of 432 MHz: 1080p60 has 67500 lines a second and reads as
            // 6400.
            double line = timing.pixel_clock * 1e4 / timing.htotal;
            return static_cast<uint32_t>(std::lround(432000000.0 / line));
        }
        case 0x214C:
            // Horizontal sizes are counted in TMDS clocks, not pixels, so they grow with depth: a
            // total of 2200 becomes 2750 at 10 bits.
            return sending ? (timing.htotal * bits / 8) << 16 | (timing.hoffset * bits / 8) : 0;
        case 0x2150:
            return sending ? s.width * bits / 8 : 0;
        case 0x2168:
            // Heights are per field for an interlaced source: 1080 lines read as 540, and the
            // total of 1125 below as 562.
            return sending ? (s.interlaced ? s.height / 2 : s.height) : 0;
        case 0x2170:
            return sending ? (s.interlaced ? timing.vtotal / 2 : timing.vtotal) : 0;
        case 0x2180:
            return sending ? (locked && cleanLocked() ? 0x1107 : 0) | (s.interlaced ? 8 : 0) : 0;
        case 0x20BC:
            // Replaces bits 4 to 9 and keeps the rest of the stored word; depth code 1 gives 0x350
            // in that field.
            return sending ? (value & ~0x3F0u) | ((4u + s.color_depth) << 4) | 0x300 : value;
        case 0x2360:
            return sending && !s.hdmi ? 1u << 28 : 0;
        case 0x23A0:
            return packets && s.avi ? (s.pixel_repeat & 0x0Fu) << 24 | (s.ycc_quant & 3u) << 30 : 0;
        case 0x23A4:
            return packets && s.avi ? (s.scan_info & 3u) | (s.color_space & 3u) << 5 |
                                          (s.aspect_ratio & 3u) << 12 | (s.colorimetry & 3u) << 14 |
                                          (s.rgb_quant & 3u) << 18 |
                                          (s.ext_colorimetry & 7u) << 20 | (s.vic & 0x7Fu) << 24
                                    : 0;
        case 0x23C8:
            return packets && s.audio ? (s.audio_channels & 7u) | (s.audio_size & 3u) << 8 |
                                            (s.audio_freq & 7u) << 10 |
                                            static_cast<uint32_t>(s.speaker_alloc) << 24
                                      : 0;
        case 0x2380:
            return packets && s.av_mute ? 2 : 0;
        case 0x2390:
            return packets && s.n != 0 ? cts & 0xFFFFF : 0;
        case 0x2394:
            return packets ? s.n & 0xFFFFF : 0;
        case 0x23E0: {
            const auto& b = s.vendor_infoframe;
            // The first byte goes into the top of the word and the next three into the low bytes,
            // unlike the words below, which are plain little-endian.
            return packets ? b[1] | b[2] << 8 | b[3] << 16 | static_cast<uint32_t>(b[0]) << 24 : 0;
        }
        case 0x2368:
        case 0x236C:
        case 0x2370:
        case 0x2374:
        case 0x2378: {
            // Index 0x2368 covers bytes 4 to 7 and 0x2378 covers bytes 20 to 23, the end of the
            // 24-byte array.
            const uint8_t* b = s.vendor_infoframe.data() + 4 + (index - 0x2368);
            return packets ? b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24 : 0;
        }
        case 0x2824:
            return (value & 0xFFFF) | counter(0) << 16;
        case 0x2828:
            return counter(1) | counter(2) << 16;
        default:
            return value;
    }
}

// Compares the present state with the one seen last time and latches an interrupt bit for each
// difference. It must run after any change to the source, the cable or a register, or the event
// stays unlatched until the next call. The caller holds m_lock.
void HdmiReceiverModel::updateLocked()
{
    bool plugged = !m_reset && m_source.plugged;
    // Arrival and removal have separate bits, so a quick unplug and replug can leave both set
    // until they are acknowledged through 0x0015.
    if (plugged != m_lastPlugged)
        m_bytes[0x0015] |= plugged ? 0x04 : 0x08;
    m_lastPlugged = plugged;

    uint16_t clock = tmdsClockLocked();
    // A clock event needs a signal that comes or goes, or a step of at least 1 MHz. Going from 60
    // to 59.94 Hz moves 14850 to 14835 and raises none.
    if ((clock == 0) != (m_lastClock == 0) || std::abs(int(clock) - int(m_lastClock)) >= 100)
        m_words[0x2FE0] |= 0x40;
    m_lastClock = clock;
    // Stores the count so that 0x209C can still show it after the signal is gone.
    if (clock != 0)
        m_words[0x209C] = liveWordLocked(0x209C) & 0xFFFF;
    bool locked = lockedLocked();
    if (locked != m_lastLocked)
        m_words[0x2FE0] |= locked ? 0x10 : 0x20;
    m_lastLocked = locked;

    // The joined text serves as one comparable snapshot of the timing registers. After power-on
    // the remembered text is empty, so the first update raises the timing event even without a
    // signal.
    std::string timing;
    for (uint16_t index : {0x2180, 0x214C, 0x2150, 0x2168, 0x2170, 0x2148})
        timing += std::to_string(liveWordLocked(index)) + " ";
    if (timing != m_lastTiming)
        m_words[0x2FC8] |= 0x3000;
    m_lastTiming = timing;

    if (sendingLocked() && m_source.hdmi) {
        std::string avi = m_source.avi ? std::to_string(liveWordLocked(0x23A4)) + " " +
                                             std::to_string(liveWordLocked(0x23A0))
                                       : "";
        std::string audio = m_source.audio ? std::to_string(liveWordLocked(0x23C8)) : "";
        uint32_t& status = m_words[0x2F80];
        // These two bits report that packets are arriving, so they come back at the next update
        // after being cleared; the change bits below are raised only when the content differs.
        status |= (m_source.avi ? 1u << 18 : 0) | (m_source.audio ? 1u << 19 : 0);
        if (avi != m_lastAvi)
            status |= 1u << 24;
        if (audio != m_lastAudio)
            status |= 1u << 25;
        uint32_t n = liveWordLocked(0x2394), cts = liveWordLocked(0x2390);
        if (n != m_lastN)
            status |= 1u << 22;
        if (cts != m_lastCts)
            status |= 1u << 23;
        // Remembered only while HDMI is being sent, so a source that stops and returns with the
        // same packets raises no change bits.
        m_lastAvi = avi;
        m_lastAudio = audio;
        m_lastN = n;
        m_lastCts = cts;
    }
}

void HdmiReceiverModel::flagLocked(const std::string& text)
{
    m_flags.push_back(text);
}

// Bounds the log: on reaching 20000 lines the older half is dropped at once, which avoids shifting
// the whole vector for each new line.
void HdmiReceiverModel::logLocked(std::string line)
{
    constexpr size_t kKept = 20000;
    if (m_accesses.size() >= kKept)
        m_accesses.erase(m_accesses.begin(), m_accesses.begin() + kKept / 2);
    m_accesses.push_back(std::move(line));
}

void HdmiReceiverModel::writeByteLocked(uint16_t index, uint8_t value)
{
    if (!KnownByte(index)) {
        char text[48];
        snprintf(text, sizeof(text), "unknown index 0x%04x", index);
        flagLocked(text);
    }
    // This index is an acknowledge register: bit 1 clears both latched plug events, and nothing
    // written here is stored.
    if (index == 0x0015) {
        if (value & 0x02)
            m_bytes[index] &= static_cast<uint8_t>(~0x0C);
        return;
    }
    m_bytes[index] = value;
}

// Carries out a complete 32-bit write. The clear, enable and disable indexes act on the status or
// enable word of their group and return before the plain store at the end.
void HdmiReceiverModel::writeWordLocked(uint16_t index, uint32_t value)
{
    if (!KnownWord(index)) {
        char text[48];
        snprintf(text, sizeof(text), "unknown index 0x%04x", index);
        flagLocked(text);
    }
    // Recorded in order, because a later write to the same index would overwrite the value in
    // m_words.
    if (index == 0x20CC || index == 0x20D0 || index == 0x20D8 || index == 0x20DC)
        m_keyWrites.emplace_back(index, value);
    for (const Group& group : kGroups) {
        if (index == group.clear) {
            m_words[group.status] &= ~value;
            return;
        }
        if (index == group.enable) {
            m_words[group.enable] |= value;
            return;
        }
        if (index == group.enable - 4) {
            m_words[group.enable] &= ~value;
            return;
        }
    }
    m_words[index] = value;
}

uint8_t HdmiReceiverModel::readByteLocked(uint16_t index)
{
    if (!KnownByte(index)) {
        char text[48];
        snprintf(text, sizeof(text), "unknown index 0x%04x", index);
        flagLocked(text);
    }
    return liveByteLocked(index);
}

uint32_t HdmiReceiverModel::readWordLocked(uint16_t index)
{
    if (!KnownWord(index)) {
        char text[48];
        snprintf(text, sizeof(text), "unknown index 0x%04x", index);
        flagLocked(text);
    }
    return liveWordLocked(index);
}

// The first two bytes are the index, low byte first; the rest is data for consecutive addresses. A
// write of the index alone prepares a later read. False means that the chip is held in reset and
// does not answer.
bool HdmiReceiverModel::i2c_write(const uint8_t* data, size_t length)
{
    std::vector<uint16_t> written;
    std::function<void(uint16_t)> observer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        sampleResetLocked();
        if (m_reset)
            return false;
        // Events that are already due are latched first, so a write that clears status bits also
        // covers them.
        updateLocked();
        if (length < 2)
            return true;  // an index needs two bytes; a shorter write changes nothing
        // The index stays where it was set; a transfer does not advance it.
        m_index = static_cast<uint16_t>(data[0] | data[1] << 8);
        const uint8_t* payload = data + 2;
        size_t count = length - 2;
        char line[40];
        std::string bytes;
        for (size_t i = 0; i < count; ++i) {
            snprintf(line, sizeof(line), " %02x", payload[i]);
            bytes += line;
        }
        snprintf(line, sizeof(line), "W 0x%04x", m_index);
        logLocked(line + bytes);
        if (count == 0)
            return true;
        if (m_index >= kControllerFirst && m_index < kControllerEnd) {
            if (m_index % 4 != 0 || count % 4 != 0) {
                snprintf(line, sizeof(line), "byte access to 32-bit register 0x%04x", m_index);
                flagLocked(line);
            }
            // Merges the bytes into the stored word, low byte first, and acts once per word, at
            // its last byte or at the end of the burst. Bytes 78 56 34 12 are thus one write of
            // 0x12345678, not four writes with side effects.
            for (size_t i = 0; i < count; ++i) {
                uint16_t at = static_cast<uint16_t>(m_index + i);
                uint16_t word = at & ~3;
                int shift = (at & 3) * 8;
                uint32_t value = m_words.count(word) ? m_words[word] : 0;
                value = (value & ~(0xFFu << shift)) | uint32_t(payload[i]) << shift;
                if ((at & 3) == 3 || i + 1 == count) {
                    writeWordLocked(word, value);
                    written.push_back(word);
                } else {
                    m_words[word] = value;
                }
            }
        } else {
            for (size_t i = 0; i < count; ++i) {
                uint16_t at = static_cast<uint16_t>(m_index + i);
                // Also catches a start index of 0x3000 or more, which lands in this branch: it is
                // flagged and nothing is stored.
                if (at >= kControllerFirst) {
                    flagLocked("burst beyond the byte registers");
                    break;
                }
                writeByteLocked(at, payload[i]);
                written.push_back(at);
            }
        }
        // Latches the results of the write, such as a source that starts sending, before the
        // observer can look at them.
        updateLocked();
        observer = m_observer;
    }
    // The observer is called from a copy and without the lock, so it can call the model's own
    // locking methods without a deadlock.
    if (observer) {
        for (uint16_t index : written)
            observer(index);
    }
    return true;
}

// Reads from the index of the last write. In reset it returns false and leaves the buffer
// untouched.
bool HdmiReceiverModel::i2c_read(uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    sampleResetLocked();
    if (m_reset)
        return false;
    updateLocked();
    char line[48];
    snprintf(line, sizeof(line), "R 0x%04x %zu", m_index, length);
    logLocked(line);
    if (m_index >= kControllerFirst && m_index < kControllerEnd) {
        if (m_index % 4 != 0 || length % 4 != 0) {
            snprintf(line, sizeof(line), "byte access to 32-bit register 0x%04x", m_index);
            flagLocked(line);
        }
        for (size_t i = 0; i < length; ++i) {
            uint16_t at = static_cast<uint16_t>(m_index + i);
            // Each register is read once and its bytes are handed out together, so they belong to
            // one value. Eight bytes from 0x2180 read registers at i = 0 and i = 4; the test for i
            // == 0 covers a start inside a word.
            if (i == 0 || (at & 3) == 0) {
                uint32_t value = readWordLocked(at & ~3);
                for (size_t j = i; j < length && uint16_t(m_index + j) >> 2 == at >> 2; ++j)
                    data[j] = static_cast<uint8_t>(value >> ((uint16_t(m_index + j) & 3) * 8));
            }
        }
    } else {
        for (size_t i = 0; i < length; ++i) {
            uint16_t at = static_cast<uint16_t>(m_index + i);
            if (at >= kControllerFirst) {
                flagLocked("burst beyond the byte registers");
                data[i] = 0;
                continue;
            }
            data[i] = readByteLocked(at);
        }
    }
    return true;
}

void HdmiReceiverModel::set_source(const HdmiSource& source)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_source = source;
    updateLocked();
}

HdmiSource HdmiReceiverModel::source() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_source;
}

void HdmiReceiverModel::set_cable(const CableProfile& cable)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cable = cable;
    updateLocked();
}

// Needs no update, since the offsets only affect the done bit in 0x102A, which is worked out at
// each read.
void HdmiReceiverModel::set_calibration_offsets(std::array<int, 3> offsets)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_offsets = offsets;
}

// Gives what the bus would read, but without a log line, a flag or an event update; 32-bit indexes
// give 0.
uint8_t HdmiReceiverModel::reg8(uint16_t index) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return index < kControllerFirst ? liveByteLocked(index) : 0;
}

uint32_t HdmiReceiverModel::reg32(uint16_t index) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return liveWordLocked(index);
}

// Copies the stored bytes as they are, whether or not they begin with a valid header.
std::array<uint8_t, 256> HdmiReceiverModel::edid() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::array<uint8_t, 256> bytes;
    std::copy(m_bytes.begin() + kEdid, m_bytes.begin() + kEdid + 256, bytes.begin());
    return bytes;
}

// Tells what the chip signals to the source, independent of whether a source is plugged in.
bool HdmiReceiverModel::hot_plug() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return (m_bytes[0x0017] & 1) != 0;
}

bool HdmiReceiverModel::tmds() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return sendingLocked();
}

// The pin is a level, not a pulse: it stays active while any latched bit is enabled, until that
// bit is cleared or disabled. Plug events count only while 0x00A7 is exactly 1.
bool HdmiReceiverModel::interrupt_pin() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bytes[0x00A7] == 1 && (m_bytes[0x0015] & 0x0C) != 0)
        return true;
    for (const Group& group : kGroups) {
        auto status = m_words.find(group.status);
        auto enable = m_words.find(group.enable);
        if (status != m_words.end() && enable != m_words.end() &&
            (status->second & enable->second) != 0)
            return true;
    }
    return false;
}

bool HdmiReceiverModel::in_reset() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reset;
}

// Gives -1 for a channel outside 0 to 2.
int HdmiReceiverModel::eq_level(int channel) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return channel >= 0 && channel < 3 ? levelLocked(channel) : -1;
}

// Returns a copy taken under the lock, so the caller can go through it while the bus is in use.
std::vector<std::string> HdmiReceiverModel::accesses() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_accesses;
}

std::vector<std::string> HdmiReceiverModel::flags() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_flags;
}

std::vector<std::pair<uint16_t, uint32_t>> HdmiReceiverModel::hdcp_key_writes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keyWrites;
}

void HdmiReceiverModel::clear_log()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_accesses.clear();
    m_flags.clear();
    m_keyWrites.clear();
}

// An empty function removes the observer. A write that has already taken its copy may still call
// the previous one once.
void HdmiReceiverModel::set_write_observer(std::function<void(uint16_t index)> observer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_observer = std::move(observer);
}

// Null when there is no bus, or when the chip at the receiver's address is missing or of another
// type.
std::shared_ptr<HdmiReceiverModel> hdmi_receiver()
{
    std::shared_ptr<I2cBusModel> bus = i2c_bus();
    return bus ? std::dynamic_pointer_cast<HdmiReceiverModel>(
                     bus->chip(HdmiReceiverModel::kAddress))
               : nullptr;
}

}  // namespace boardsim
