#ifndef HDMI_RECEIVER_MODEL_H
#define HDMI_RECEIVER_MODEL_H

// The HDMI receiver chip of the transmitter board (7-bit I2C address 0x2B on "/dev/i2c-0") with
// the HDMI source plugged into it, as the simulated board presents them. Part of
// board_sim.h, which includes it: include that one.
//
// Register file. A write transfer is a 16-bit index (low byte first) and data bytes to
// consecutive indices; a read transfer reads from the index the last write set. Indices below
// 0x2000 are byte registers; 0x2000-0x2FFF are 32-bit registers, reached by aligned 4-byte
// bursts, least significant byte first. Each access is logged (accesses()); a byte access to a
// 32-bit register and an index the chip does not have are flagged (flags()).
//
// Reset. While the reset line (GPIO group 12, bit 1, in the box's "/dev/mem": direction bit 1
// of 0x1109C400 set and bit 1 of the data word 0x1109C008 clear) is low, the chip holds its
// power-on state and acknowledges nothing (ENXIO on the bus). A sampler reads the line every
// millisecond, and every transfer reads it too, so that a low pulse of 5 ms or more is never
// missed.
//
// The source. It drives +5 V while plugged in; it sends TMDS (clock, timing, packets) only
// once hot-plug is high and the EDID memory holds an EDID (its 8-byte header). It follows the
// box root's settings (board_settings.h), read at construction and looked at every 20 ms,
// taking a setting only when it changes (so set_source() holds until the next change):
// "sim/video_input" plugs or unplugs it and gives its picture size, scan, rate and the AVI
// format code of that picture (0 for a non-standard one); "sim/hdmi_vendor_infoframe" its
// vendor-specific infoframe bytes.
//
// The chip's documented choices that the firmware relies on:
//   0x0000, 0x0001     chip id 0x00, 0x72; 0x00A3 bits 2-3 = 1 (package select)
//   0x0015             bit 0 +5 V present; bit 2 +5 V rose, bit 3 +5 V fell (events);
//                      writing bit 1 set clears bits 2-3
//   0x0017             bit 0 hot-plug output level
//   0x00A7             1 routes the +5 V events to the interrupt pin
//   0x0003             bit 0 PHY powered (clear: powered down)
//   0x100F             bit 4 RX PLL released; 0x1004 bits 0-1 the PLL band, which must match
//                      the clock's band (3 below 50 MHz, 1 below 150 MHz, 2 below 300 MHz,
//                      else 0, reported in 0x101D bits 1-2) for the PLL to lock
//   0x102A             bits 0-2 select a channel's offset calibration, bit 4 comparator: 1 when
//                      the selected channel's decrement (0x1026+c high nibble) minus increment
//                      (low nibble) equals its offset (calibration_offsets())
//   0x1033-0x1038      equaliser level per channel as two stage bytes; the level is
//                      28 - (s0 + s1 + s2 + s3)
//   0x209C             bit 17 TMDS clock present, bit 16 PLL locked, bits 0-15 the clock in
//                      units of 2700/4095 x 10 kHz (the last count once the
//                      clock is gone)
//   0x2148             432000000 / line rate; 0x214C htotal (16-31), hoffset (0-15);
//                      0x2150 hactive; 0x2168 vactive and 0x2170 vtotal (fields when
//                      interlaced); 0x0036 hsync, 0x003E vsync, 0x0040 vertical back porch
//   0x2180             bits 0-2, 8, 12 sync valid (only while the PLL is locked and every
//                      channel sits in its clean window); bit 3 interlaced
//   0x20BC             bits 4-7 colour depth code (4 8-bit, 5 10, 6 12, 7 16); bits 8-9 the
//                      horizontal and vertical sync polarity (1 positive)
//   0x2360             bit 28 DVI (no HDMI packets)
//   0x23A0, 0x23A4     AVI: 0x23A4 bits 0-1 scan, 5-6 colour space, 12-13 aspect, 14-15
//                      colorimetry, 18-19 RGB quantisation, 20-22 extended colorimetry, 24-30
//                      VIC; 0x23A0 bits 24-27 pixel repetition, 30-31 YCC quantisation
//   0x23C8             audio infoframe: bits 0-2 channel count, 8-9 sample size, 10-12
//                      sample frequency, 24-31 speaker allocation
//   0x0052-0x0054      channel status: channels, sample frequency, word length (low nibbles)
//   0x2380             bit 1 AV mute (general control packet)
//   0x2390, 0x2394     CTS and N of the audio clock regeneration (20 bits)
//   0x23E0, 0x2368-0x2378  vendor-specific infoframe (OUI and header byte, then 20 bytes)
//   0x2824, 0x2828     error counters: channel 0 bits 16-31, channel 1 bits 0-15, channel 2
//                      bits 16-31; bit 15 of a counter = valid, low 15 bits the count at the
//                      channel's current level (cable profile); invalid while the PLL is
//                      not locked
//   0x20CC, 0x20D0, 0x20D8, 0x20DC  HDCP KSV and key words (hdcp_key_writes()); 0x20C0 bit 0
//                      decryption on
// Interrupt groups: status, clear (written with the bits to clear), enable, enable-clear
// (4 below the enable). Status bits:
//   packet decoder 0x2F80: 18 AVI infoframe present, 19 audio infoframe present (both set
//     again while present), 22 N changed, 23 CTS changed, 24 AVI changed, 25 audio
//     infoframe changed
//   mode detection 0x2FC8: 12 and 13 the measured timing changed (also its validity)
//   HDMI 0x2FE0: 4 PLL locked (event), 5 PLL lost lock (event), 6 TMDS clock changed
//     (appeared, vanished or changed by 1 MHz or more)
//   audio FIFO 0x2FB0: none raised
// The interrupt pin is active while the +5 V events are routed and pending, or any group has
// an enabled status bit set.

#include "board_settings.h"

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boardsim {

// What the source connected to the HDMI input sends.
struct HdmiSource {
    bool plugged = true;  // +5 V
    uint16_t width = 1920;
    uint16_t height = 1080;  // frame lines, also when interlaced
    bool interlaced = false;
    uint16_t rate = 6000;  // hundredths of a hertz; the field rate when interlaced
    bool hdmi = true;      // false: DVI, no packets
    bool av_mute = false;
    // AVI infoframe (absent when avi is false)
    bool avi = true;
    uint8_t vic = 16;
    uint8_t pixel_repeat = 0;
    uint8_t scan_info = 0;
    uint8_t aspect_ratio = 2;
    uint8_t color_space = 0;  // 0 RGB, 1 YCbCr 4:2:2, 2 YCbCr 4:4:4
    uint8_t color_depth = 0;  // 0 8 bits, 1 10, 2 12, 3 16
    uint8_t colorimetry = 2;  // AVI C
    uint8_t ext_colorimetry = 0;
    uint8_t rgb_quant = 0;  // AVI Q
    uint8_t ycc_quant = 0;  // AVI YQ
    // Audio infoframe (absent when audio is false) and channel status
    bool audio = true;
    uint8_t audio_channels = 1;  // CC
    uint8_t audio_size = 1;      // SS
    uint8_t audio_freq = 3;      // SF
    uint8_t speaker_alloc = 0;
    uint8_t cs_channels = 2;
    uint8_t cs_rate = 2;  // IEC 60958 code
    uint8_t cs_length = 2;
    uint32_t n = 6144;  // audio clock regeneration; 0 when not sent
    uint32_t cts = 0;   // 0: the value for 48 kHz at the TMDS clock
    std::array<uint8_t, 24> vendor_infoframe{};
};

// Error counts of each channel at each of the 28 equaliser levels; -1: the counter is not
// valid there.
struct CableProfile {
    std::array<std::array<int, 28>, 3> errors;
    // Error-free from low to high (per channel), the count growing by 0x100 per level outside,
    // and no valid counter beyond eight levels outside. low > high: a dead channel.
    static CableProfile clean_windows(std::array<int, 3> low, std::array<int, 3> high);
};

// A standard timing of a source: totals, offsets and sync widths of a frame.
struct SourceTiming {
    uint16_t htotal, vtotal, hsync, hoffset, vsync, vback;
    uint32_t pixel_clock;  // 10 kHz units, 8 bits per component
};
// The standard totals of a source's format (CEA-861 for the HDMI formats, otherwise blanking
// of 280 pixels and 45 lines).
SourceTiming standard_timing(const HdmiSource& source);

class HdmiReceiverModel : public I2cChip {
public:
    static constexpr uint8_t kAddress = 0x2B;
    static constexpr uint32_t kResetDirection = 0x1109C400;
    static constexpr uint32_t kResetData = 0x1109C008;

    HdmiReceiverModel();
    ~HdmiReceiverModel() override;

    bool i2c_write(const uint8_t* data, size_t length) override;
    bool i2c_read(uint8_t* data, size_t length) override;

    void set_source(const HdmiSource& source);
    HdmiSource source() const;
    void set_cable(const CableProfile& cable);
    void set_calibration_offsets(std::array<int, 3> offsets);

    // The register contents as the chip holds them (no side effect, not logged).
    uint8_t reg8(uint16_t index) const;
    uint32_t reg32(uint16_t index) const;
    std::array<uint8_t, 256> edid() const;
    bool hot_plug() const;
    bool tmds() const;  // the source sends
    bool interrupt_pin() const;
    bool in_reset() const;
    // The level a channel's equaliser registers hold.
    int eq_level(int channel) const;

    // One line per register access, oldest first: "W 0x1281 05", "R 0x2180 4".
    std::vector<std::string> accesses() const;
    // Accesses that the chip's documentation forbids: byte access to a 32-bit register, an
    // unknown index.
    std::vector<std::string> flags() const;
    // Every write to the four HDCP key registers, in order: {index, value}.
    std::vector<std::pair<uint16_t, uint32_t>> hdcp_key_writes() const;
    void clear_log();
    // Called after each register write with its index (for tests that time writes).
    void set_write_observer(std::function<void(uint16_t index)> observer);

private:
    void powerOnLocked();
    void sampleResetLocked();
    bool resetLineLow() const;
    void updateLocked();
    uint8_t readByteLocked(uint16_t index);
    void writeByteLocked(uint16_t index, uint8_t value);
    uint32_t readWordLocked(uint16_t index);
    void writeWordLocked(uint16_t index, uint32_t value);
    uint32_t liveWordLocked(uint16_t index) const;
    uint8_t liveByteLocked(uint16_t index) const;
    bool sendingLocked() const;
    bool lockedLocked() const;
    bool cleanLocked() const;
    uint16_t tmdsClockLocked() const;
    int levelLocked(int channel) const;
    void flagLocked(const std::string& text);
    void logLocked(std::string line);
    void samplerLoop();
    // Applies the box root's settings that changed since the last look (m_lock not held).
    void followSettings();

    mutable std::mutex m_lock;
    std::array<uint8_t, 0x2000> m_bytes{};
    std::map<uint16_t, uint32_t> m_words;
    uint16_t m_index = 0;
    bool m_reset = false;
    HdmiSource m_source;
    CableProfile m_cable;
    std::array<int, 3> m_offsets{{3, 0, -2}};
    // What the last update saw, for the event bits.
    bool m_lastPlugged = false;
    bool m_lastLocked = false;
    uint16_t m_lastClock = 0;
    std::string m_lastTiming;
    std::string m_lastAvi, m_lastAudio;
    uint32_t m_lastN = 0, m_lastCts = 0;
    std::vector<std::string> m_accesses;
    std::vector<std::string> m_flags;
    std::vector<std::pair<uint16_t, uint32_t>> m_keyWrites;
    std::function<void(uint16_t)> m_observer;

    SettingWatch m_inputSetting{"video_input"};
    SettingWatch m_vendorSetting{"hdmi_vendor_infoframe"};

    std::thread m_sampler;
    std::condition_variable m_stop;
    bool m_stopping = false;
};

// The registered chip model on the bus at "/dev/i2c-0", null when none.
std::shared_ptr<HdmiReceiverModel> hdmi_receiver();

}  // namespace boardsim

#endif
