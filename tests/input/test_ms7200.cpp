// The chip driver's blocks on the simulated chip and source, one table per block.
#include "FakeClock.h"
#include "HostTool.h"
#include "I2cInterface.h"
#include "LogCapture.h"
#include "board_sim.h"
#include "ms7200.h"
#include "ms7200_hal.h"
#include "vx_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using boardsim::CableProfile;
using boardsim::HdmiSource;

// Puts every test on a freshly reset simulated board and drives the chip driver over the I2C
// interface opened in SetUp. A test describes an HDMI source, usually plugs it in, sets up the PHY
// where the measurement needs it, then calls the driver and compares its results or the registers
// of the model in chip. Whatever the model has flagged by the end of a test fails that test.
class Ms7200Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        boardsim::reset();
        chip = boardsim::hdmi_receiver();
        ASSERT_TRUE(chip);
        ASSERT_EQ(ic2_interface_init(nullptr), 0);
    }
    void TearDown() override
    {
        // The message after the check is evaluated only when the check fails, so front() is not
        // called on an empty list. The flags are read before the interface closes and the board is
        // reset.
        EXPECT_TRUE(chip->flags().empty()) << chip->flags().front();
        ic2_interface_uninit();
        boardsim::reset();
    }

    // The source plugged in and sending: EDID written, hot-plug high.
    void plug(const HdmiSource& source)
    {
        // The source and the EDID are in place before hot-plug rises, because the simulated source
        // sends no TMDS while hot-plug is low. The low-level driver calls are used here since
        // ms7200_hdmirx_hpd_config waits 200 ms when it raises hot-plug.
        chip->set_source(source);
        ms7200drv_hdmi_rx_write_edid(g_u8_ms7200_edid, 256);
        ms7200drv_hdmi_rx_set_hpd(1);
    }
    // PHY and equaliser set up as the service does: the result of the set-up.
    uint8_t setUpPhy()
    {
        // The clock written here is dropped; callers check only the returned status.
        // NoClockPowersThePhyDown looks at the clock itself.
        uint16_t clock = 0;
        return ms7200_hdmirx_rxphy_config(&clock, 0);
    }

    std::shared_ptr<boardsim::HdmiReceiverModel> chip;
};

// The rate is in hundredths of a hertz, so 6000 is 60 Hz, and for an interlaced picture it is the
// field rate. All other fields keep the HdmiSource defaults, which the expected values of the
// input configuration table rely on.
HdmiSource Format(uint16_t width, uint16_t height, bool interlaced, uint16_t rate)
{
    HdmiSource source;
    source.width = width;
    source.height = height;
    source.interlaced = interlaced;
    source.rate = rate;
    return source;
}

// ---- clock ----

struct ClockCase {
    const char* name;
    HdmiSource source;
    // False unplugs the source again after it has been measured once, leaving an old count behind.
    bool sending;
    // In units of 10 kHz: 14850 is 148.5 MHz.
    int expected;
};

class ClockTest : public Ms7200Test, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, MeasuresTheTmdsClock)
{
    const ClockCase& c = GetParam();
    plug(c.source);
    if (!c.sending) {
        HdmiSource gone = c.source;
        gone.plugged = false;
        chip->set_source(gone);  // bit 17 clears, the count stays
    }
    EXPECT_NEAR(ms7200_hdmirx_input_clk_get(), c.expected, 1);
    if (!c.sending) {
        // The low half of the register still holds a count, so the result of 0 must come from the
        // cleared bit and not from an empty counter.
        EXPECT_NE(chip->reg32(0x209C) & 0xFFFF, 0u);
    }
}

// Works on a copy, so the format passed in keeps its depth. Depth 1 is ten bits per component,
// which raises the TMDS clock by 10/8.
HdmiSource Deep(HdmiSource source, uint8_t depth)
{
    source.color_depth = depth;
    return source;
}

// The clock follows from the total picture size: 2200 x 1125 x 60 is 148.5 MHz, or 14850. Ten-bit
// colour makes that 14850 x 1.25 = 18562.5, hence 18562 with the tolerance of 1.
INSTANTIATE_TEST_SUITE_P(
    Ms7200, ClockTest,
    ::testing::Values(ClockCase{"Bit17Clear", Format(1920, 1080, false, 6000), false, 0},
                      ClockCase{"Clock148M5", Format(1920, 1080, false, 6000), true, 14850},
                      ClockCase{"Clock74M25", Format(1280, 720, false, 6000), true, 7425},
                      ClockCase{"TenBit185M625", Deep(Format(1920, 1080, false, 6000), 1), true,
                                18562}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- timing ----

struct TimingCase {
    const char* name;
    HdmiSource source;
    ms7200_timing_t expected;
};

class TimingTest : public Ms7200Test, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(TimingTest, MeasuresTheSourceTiming)
{
    const TimingCase& c = GetParam();
    plug(c.source);
    // Fatal on purpose: if the PHY is not set up, the field comparisons below say nothing about
    // the timing code.
    ASSERT_EQ(setUpPhy(), 0x81);
    ms7200_timing_t timing = {};
    ASSERT_EQ(ms7200_hdmirx_input_timing_get(&timing), 1);
    const ms7200_timing_t& e = c.expected;
    EXPECT_EQ(timing.u8_polarity, e.u8_polarity);
    EXPECT_EQ(timing.u16_htotal, e.u16_htotal);
    EXPECT_EQ(timing.u16_vtotal, e.u16_vtotal);
    EXPECT_EQ(timing.u16_hactive, e.u16_hactive);
    EXPECT_EQ(timing.u16_vactive, e.u16_vactive);
    // The clock is measured and may be off by one unit of 10 kHz; every other field must match
    // exactly.
    EXPECT_NEAR(timing.u16_pixclk, e.u16_pixclk, 1);
    EXPECT_EQ(timing.u16_vfreq, e.u16_vfreq);
    EXPECT_EQ(timing.u16_vsyncwidth, e.u16_vsyncwidth);
    EXPECT_EQ(timing.u16_voffset, e.u16_voffset);
}

// The clock is in 10 kHz and the rate in hundredths of a hertz. voffset counts from the start of
// vertical sync to the first active line, so it includes vsync: 1080p has 5 sync lines and 36 of
// back porch, giving 41.
ms7200_timing_t Timing(uint8_t polarity, uint16_t htotal, uint16_t vtotal, uint16_t hactive,
                       uint16_t vactive, uint16_t clock, uint16_t rate, uint16_t vsync,
                       uint16_t voffset)
{
    ms7200_timing_t t = {};
    t.u8_polarity = polarity;
    t.u16_htotal = htotal;
    t.u16_vtotal = vtotal;
    t.u16_hactive = hactive;
    t.u16_vactive = vactive;
    t.u16_pixclk = clock;
    t.u16_vfreq = rate;
    t.u16_vsyncwidth = vsync;
    t.u16_voffset = voffset;
    return t;
}

// The totals, clock and rate of a row must agree: 1980 x 750 x 50 is 74.25 MHz for P720p50. For
// I1080i60 the clock covers 30 whole frames a second, 2200 x 1125 x 30, while the rate stays 6000
// for the fields. That row is also the one with bit 0 of the polarity clear.
INSTANTIATE_TEST_SUITE_P(
    Ms7200, TimingTest,
    ::testing::Values(TimingCase{"P1080p60", Format(1920, 1080, false, 6000),
                                 Timing(7, 2200, 1125, 1920, 1080, 14850, 6000, 5, 41)},
                      TimingCase{"P720p50", Format(1280, 720, false, 5000),
                                 Timing(7, 1980, 750, 1280, 720, 7425, 5000, 5, 25)},
                      TimingCase{"P2160p30", Format(3840, 2160, false, 3000),
                                 Timing(7, 4400, 2250, 3840, 2160, 29700, 3000, 10, 82)},
                      // Field total 562: 1125 lines, the field rate twice the measured frame rate.
                      TimingCase{"I1080i60", Format(1920, 1080, true, 6000),
                                 Timing(6, 2200, 1125, 1920, 1080, 7425, 6000, 5, 20)}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimingErrorCase {
    const char* name;
    HdmiSource source;
    const char* line;
};

class TimingErrorTest : public Ms7200Test, public ::testing::WithParamInterface<TimingErrorCase> {};

TEST_P(TimingErrorTest, RefusesTheTiming)
{
    const TimingErrorCase& c = GetParam();
    plug(c.source);
    ASSERT_EQ(setUpPhy(), 0x81);
    // Capturing starts after the PHY set-up, so only lines from the timing call are counted.
    vxtest::LogCapture log;
    ms7200_timing_t timing = {};
    EXPECT_EQ(ms7200_hdmirx_input_timing_get(&timing), 0);
    // The search text is the common part of both messages, so a second refusal line of either kind
    // would break the count of one.
    std::vector<vxtest::LogLine> lines = log.find("root", "mdt error");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find(std::string(c.line) + "\0"), std::string::npos);
    // The message has to end with the expected text, which tells "mdt error." from "mdt error1.".
    EXPECT_EQ(lines[0].message.substr(lines[0].message.size() - std::string(c.line).size()),
              c.line);
}

// Each row breaks one limit and keeps the rest ordinary: 40 active pixels in a line, or a rate of
// 400, which is 4 Hz.
INSTANTIATE_TEST_SUITE_P(
    Ms7200, TimingErrorTest,
    ::testing::Values(TimingErrorCase{"NarrowPicture", Format(40, 720, false, 6000), "mdt error."},
                      TimingErrorCase{"RateBelow5Hz", Format(1920, 1080, false, 400),
                                      "mdt error1."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- equaliser ----

struct EqCase {
    const char* name;
    CableProfile cable;
    // The level expected on channels 0, 1 and 2, in that order.
    std::array<int, 3> levels;
    uint8_t search;  // the search's own result
};

class EqualiserTest : public Ms7200Test, public ::testing::WithParamInterface<EqCase> {};

TEST_P(EqualiserTest, ChoosesEachChannelsLevel)
{
    const EqCase& c = GetParam();
    // The cable is set before the source is plugged in and the search runs, so that the search
    // measures this cable.
    chip->set_cable(c.cable);
    plug(Format(1920, 1080, false, 6000));
    uint8_t result = ms7200drv_hdmi_rx_pi_phy_config_with_28eq(14850, 0xFF);
    // The driver adds 1 for a locked PLL to the search's result: 3 for clean windows, 1 with a
    // dead channel. Without a lock it returns 0, as NoLockGivesLevel13OnAllChannels shows.
    EXPECT_EQ(result, 1 + c.search);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(chip->eq_level(channel), c.levels[channel]) << "channel " << channel;
}

// The two arrays give the first and last clean level of each channel. In CleanWindows channel 1 is
// clean from 10 to 13, whose middles are 11 and 12, so 11 is chosen. In DeadChannel channel 1 runs
// from 1 to 0, an empty window, and gets 11 from the range 0 to 22, while its neighbours get 10
// from 6 to 14.
INSTANTIATE_TEST_SUITE_P(
    Ms7200, EqualiserTest,
    ::testing::Values(
        // The middle of each clean window, the lower of the two middles for an even count.
        EqCase{"CleanWindows",
               CableProfile::clean_windows({{4, 10, 6}}, {{8, 13, 6}}),
               {{6, 11, 6}},
               2},
        // A channel without a valid counter takes the middle of every measured level (0-22).
        EqCase{"DeadChannel",
               CableProfile::clean_windows({{6, 1, 6}}, {{14, 0, 14}}),
               {{10, 11, 10}},
               0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ms7200Test, NoLockGivesLevel13OnAllChannels)
{
    plug(Format(1920, 1080, false, 6000));
    // Set up for a clock below 50 MHz: the PLL takes the wrong band and never locks.
    EXPECT_EQ(ms7200drv_hdmi_rx_pi_phy_config_with_28eq(4000, 0xFF), 0);
    // Level 13 is a fixed fallback here, since without a lock there are no windows to take a
    // middle from.
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(chip->eq_level(channel), 13);
}

TEST_F(Ms7200Test, NoClockPowersThePhyDown)
{
    chip->set_source(Format(1920, 1080, false, 6000));  // hot-plug low: no TMDS
    // Starts at a value other than 0, so the check below proves that the driver wrote the clock.
    uint16_t clock = 1234;
    EXPECT_EQ(ms7200_hdmirx_rxphy_config(&clock, 0), 0);
    EXPECT_EQ(clock, 0);
    EXPECT_EQ(chip->reg8(0x0003) & 1, 0);
}

// ---- input configuration ----

struct ConfigCase {
    const char* name;
    HdmiSource source;
    ms7200_infoframe_t expected;  // the fields compared below
};

class InputConfigTest : public Ms7200Test, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(InputConfigTest, ReadsThePacketDecoder)
{
    const ConfigCase& c = GetParam();
    plug(c.source);
    ms7200_infoframe_t config;
    // No expected value is 0xAA, so a compared field that the driver leaves unwritten fails the
    // test. This matters most for Dvi, where every expected field is 0.
    memset(&config, 0xAA, sizeof(config));
    ms7200_hdmirx_input_infoframe_get(&config);
    const ms7200_infoframe_t& e = c.expected;
    EXPECT_EQ(config.u8_hdmi_flag, e.u8_hdmi_flag);
    EXPECT_EQ(config.u8_vic, e.u8_vic);
    EXPECT_EQ(config.u8_color_space, e.u8_color_space);
    EXPECT_EQ(config.u8_color_depth, e.u8_color_depth);
    EXPECT_EQ(config.u8_colorimetry, e.u8_colorimetry);
    EXPECT_EQ(config.u8_quant_range, e.u8_quant_range);
    EXPECT_EQ(config.u8_audio_rate, e.u8_audio_rate);
    EXPECT_EQ(config.u8_audio_bits, e.u8_audio_bits);
    EXPECT_EQ(config.u8_audio_channels, e.u8_audio_channels);
    EXPECT_EQ(config.u8_speaker_alloc, e.u8_speaker_alloc);
}

// Builds a source for the table by chained calls, starting from 1080p60. Each setter changes its
// own fields and returns the same object; the conversion at the end copies the result into the
// case, so the temporary may go.
struct Source {
    HdmiSource s = Format(1920, 1080, false, 6000);
    // RGB and YCC carry their quantisation range in separate fields with different codes: full
    // range is 2 for RGB but 1 for YCC. The driver reports both as 2.
    Source& space(uint8_t v, uint8_t q, uint8_t yq)
    {
        s.color_space = v;
        s.rgb_quant = q;
        s.ycc_quant = yq;
        return *this;
    }
    // The extended code counts only when c is 3: 3 with 0 is reported as 5, and 3 with 1 as 6.
    Source& colorimetry(uint8_t c, uint8_t ec)
    {
        s.colorimetry = c;
        s.ext_colorimetry = ec;
        return *this;
    }
    // These are audio infoframe codes, not plain values: 5 is 96 kHz, 3 is 24 bits and 7 is eight
    // channels. A code of 0 refers the receiver to the stream's channel status.
    Source& audio(uint8_t freq, uint8_t size, uint8_t channels, uint8_t speakers)
    {
        s.audio_freq = freq;
        s.audio_size = size;
        s.audio_channels = channels;
        s.speaker_alloc = speakers;
        return *this;
    }
    Source& depth(uint8_t d)
    {
        s.color_depth = d;
        return *this;
    }
    // Only the HDMI flag changes. The other fields stay filled, so the zeros expected for Dvi show
    // that the driver does not report them.
    Source& dvi()
    {
        s.hdmi = false;
        return *this;
    }
    operator HdmiSource() const { return s; }
};

ms7200_infoframe_t Config(uint8_t hdmi, uint8_t vic, uint8_t space, uint8_t depth,
                          uint8_t colorimetry, uint8_t quant, uint8_t rate, uint8_t bits,
                          uint8_t channels, uint8_t speakers)
{
    ms7200_infoframe_t c = {};
    c.u8_hdmi_flag = hdmi;
    c.u8_vic = vic;
    c.u8_color_space = space;
    c.u8_color_depth = depth;
    c.u8_colorimetry = colorimetry;
    c.u8_quant_range = quant;
    c.u8_audio_rate = rate;
    c.u8_audio_bits = bits;
    c.u8_audio_channels = channels;
    c.u8_speaker_alloc = speakers;
    return c;
}

// A source left at its defaults gives 1, 16, 0, 0, 1, 0, 2, 0, 1, 0, and each HDMI row differs
// from that only where its setters reach. Audio rates come out as channel status codes: the
// infoframe's 5 for 96 kHz becomes 10.
INSTANTIATE_TEST_SUITE_P(
    Ms7200, InputConfigTest,
    ::testing::Values(
        ConfigCase{"RgbFull709", Source().space(0, 2, 0), Config(1, 16, 0, 0, 1, 2, 2, 0, 1, 0)},
        ConfigCase{"Ycc422Limited", Source().space(1, 0, 0), Config(1, 16, 1, 0, 1, 1, 2, 0, 1, 0)},
        ConfigCase{"Ycc444Full", Source().space(2, 0, 1), Config(1, 16, 2, 0, 1, 2, 2, 0, 1, 0)},
        ConfigCase{"Colorimetry601", Source().colorimetry(1, 0),
                   Config(1, 16, 0, 0, 0, 0, 2, 0, 1, 0)},
        ConfigCase{"XvYcc601", Source().colorimetry(3, 0), Config(1, 16, 0, 0, 5, 0, 2, 0, 1, 0)},
        ConfigCase{"OtherExtended", Source().colorimetry(3, 1),
                   Config(1, 16, 0, 0, 6, 0, 2, 0, 1, 0)},
        ConfigCase{"TenBit", Source().depth(1), Config(1, 16, 0, 1, 1, 0, 2, 0, 1, 0)},
        ConfigCase{"Audio96k24Bit8Ch", Source().audio(5, 3, 7, 0x13),
                   Config(1, 16, 0, 0, 1, 0, 10, 2, 7, 0x13)},
        // Frequency, size and count 0 in the infoframe: from the channel status (48 kHz,
        // word length code 2, two channels).
        ConfigCase{"ChannelStatus", Source().audio(0, 0, 0, 0),
                   Config(1, 16, 0, 0, 1, 0, 2, 0, 2, 0)},
        ConfigCase{"Dvi", Source().dvi(), Config(0, 0, 0, 0, 0, 0, 0, 0, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- audio clock ----

struct AudioCase {
    const char* name;
    uint32_t n;
    // In units of 100 Hz: 480 is 48 kHz.
    uint16_t rate;
    uint8_t pllReference;  // 0x0406 bit 4: the crystal with the default N/CTS
};

class AudioClockTest : public Ms7200Test, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AudioClockTest, ComputesTheAudioRate)
{
    const AudioCase& c = GetParam();
    HdmiSource source = Format(1920, 1080, false, 6000);
    source.n = c.n;
    plug(source);
    // HDMI defines 128 x rate = clock x N / CTS. At 148.5 MHz, N 6144 with a CTS of 148500 gives
    // 48 kHz. With N 0 no rate can be worked out, and the result is 0.
    EXPECT_EQ(ms7200_hdmirx_audio_config(1, ms7200_hdmirx_input_clk_get()), c.rate);
    EXPECT_EQ(chip->reg8(0x0406) & 0x10, c.pllReference);
    // Checked in both cases: audio is also started when the driver falls back to the defaults.
    EXPECT_EQ(chip->reg8(0x0400) & 0x03, 0x03);  // running
}

INSTANTIATE_TEST_SUITE_P(Ms7200, AudioClockTest,
                         ::testing::Values(AudioCase{"N6144Is48k", 6144, 480, 0},
                                           AudioCase{"NoNGivesDefaults", 0, 0, 0x10}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- hot-plug, keys, EDID ----

TEST_F(Ms7200Test, RaisingHotPlugWaits200ms)
{
    vxtest::FakeClock clock;
    std::atomic<bool> done{false};
    // Stays at -1 if hot-plug is never raised, which fails the last check instead of passing by
    // chance.
    std::atomic<int64_t> raisedAt{-1};
    // Notes the fake time at the very write that sets bit 0, so the wait is measured up to the
    // raise and not up to the driver's return.
    chip->set_write_observer([&](uint16_t index) {
        if (index == 0x0017 && (chip->reg8(0x0017) & 1)) {
            struct timespec now = vx_clock_monotonic();
            raisedAt = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        }
    });
    // The fake clock moves only when told to, so another thread has to advance it while the driver
    // waits. Each fake millisecond takes at least 50 microseconds of real time, so the 200 ms pass
    // quickly.
    std::thread ticker([&] {
        while (!done) {
            clock.advance(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    struct timespec start = vx_clock_monotonic();
    int64_t startMs = int64_t(start.tv_sec) * 1000 + start.tv_nsec / 1000000;
    ms7200_hdmirx_hpd_config(0, g_u8_ms7200_edid);
    EXPECT_FALSE(chip->hot_plug());
    ms7200_hdmirx_hpd_config(1, nullptr);
    done = true;
    ticker.join();
    // The observer refers to locals of this test and must be gone before they are.
    chip->set_write_observer(nullptr);
    EXPECT_TRUE(chip->hot_plug());
    EXPECT_GE(raisedAt - startMs, 200);
}

TEST_F(Ms7200Test, HdcpKeysGoToTheKeyRegistersInOrderUnlogged)
{
    // Set up before the keys are loaded, so that the last check covers everything logged
    // meanwhile.
    vxtest::LogCapture log;
    ms7200_hdmirx_hdcp_init(g_au8_hdcp_ksv, g_au8_hdcp_keys);
    auto writes = chip->hdcp_key_writes();
    // The five KSV bytes take two writes, one byte and then four; each of the 40 keys takes two,
    // three bytes and then four. The check is fatal because the indexes below depend on the count.
    ASSERT_EQ(writes.size(), 2u + 80u);
    const uint8_t* ksv = g_au8_hdcp_ksv;
    EXPECT_EQ(writes[0], std::make_pair(uint16_t(0x20CC), uint32_t(ksv[0])));
    // Bytes are packed with the first one highest. The cast keeps a first byte of 0x80 or more
    // from being shifted into the sign bit of an int.
    EXPECT_EQ(writes[1], std::make_pair(uint16_t(0x20D0), uint32_t(ksv[1]) << 24 | ksv[2] << 16 |
                                                              ksv[3] << 8 | ksv[4]));
    for (int key = 0; key < 40; ++key) {
        // Keys lie back to back, seven bytes each: key 1 starts at byte 7 and is expected in
        // writes 4 and 5.
        const uint8_t* k = g_au8_hdcp_keys + 7 * key;
        EXPECT_EQ(writes[2 + 2 * key],
                  std::make_pair(uint16_t(0x20D8), uint32_t(k[0]) << 16 | k[1] << 8 | k[2]));
        EXPECT_EQ(
            writes[3 + 2 * key],
            std::make_pair(uint16_t(0x20DC), uint32_t(k[3]) << 24 | k[4] << 16 | k[5] << 8 | k[6]));
    }
    EXPECT_EQ(chip->reg32(0x20C0) & 1, 1u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Ms7200Test, EdidDecodeConfirmsTheEdidWithItsKnownFaults)
{
    ms7200_hdmirx_hpd_config(0, g_u8_ms7200_edid);
    // Read back from the chip and not taken from the table, so the transfer is tested along with
    // the contents.
    std::array<uint8_t, 256> edid = chip->edid();
    std::string path = ::testing::TempDir() + "ms7200_edid.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(edid.data()), 256);
    std::string out = vxtest::hostOutput("edid-decode --check " + path + " 2>&1");
    std::remove(path.c_str());
    for (const char* field :
         {"Manufacturer: VXM", "Model: 42285", "Serial Number: 1", "Made in: week 1 of 2016",
          "EDID Structure Version & Revision: 1.3", "Maximum image size: 80 cm x 45 cm",
          "Gamma: 2.20", "DTD 1:  1920x1080   60.000000 Hz", "DTD 2:  1920x1080   30.000000 Hz",
          "Display Product Name: 'vexmor       '", "Display Range Limits:", "Max channels: 8",
          "Supported sample rates (kHz): 48", "Source physical address: 2.0.0.0",
          "Source physical address: 1.0.0.0", "Maximum TMDS clock: 300 MHz",
          "VIC  95:", "VIC  19:"})
        EXPECT_NE(out.find(field), std::string::npos) << field << "\n" << out;
    // The faults kept on purpose, and nothing else: the name runs to 13 bytes without its line
    // feed, the extension's timing area holds a partial descriptor. (This edid-decode does not
    // object to the second HDMI block, which the two physical addresses above show.)
    size_t failures = out.find("Failures:");
    // Fatal, because substr would throw on a position that was not found.
    ASSERT_NE(failures, std::string::npos) << out;
    std::string report = out.substr(failures);
    EXPECT_NE(report.find("Display Product Name: One or more trailing spaces."), std::string::npos);
    EXPECT_NE(report.find("Detailed Timing Descriptor #3: Pixelclock < 10 MHz"), std::string::npos);
    size_t count = 0;
    // Counts the indented lines of the report, one for each fault; deeper indentation still counts
    // once a line.
    for (size_t at = report.find("\n  "); at != std::string::npos; at = report.find("\n  ", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << report;
    // Accepts a report with no warnings section or with an empty one.
    EXPECT_EQ(out.find("Warnings:\n\n") != std::string::npos ||
                  out.find("Warnings:") == std::string::npos,
              true)
        << out;
}

TEST_F(Ms7200Test, ChipIsDetected)
{
    EXPECT_EQ(ms7200_chip_connect_detect(0), 1);
}

}  // namespace
