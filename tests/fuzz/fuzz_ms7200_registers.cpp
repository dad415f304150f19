// The chip driver's register-driven functions over a chip whose every register read comes from
// the input: the first byte picks the function (timing, input configuration, equaliser search,
// offset calibration, audio clock, vendor-specific infoframe), the rest answers the reads in
// turn (zeros once it runs out).
#include "FuzzTarget.h"
#include "I2cInterface.h"
#include "board_sim.h"
#include "ms7200.h"
#include "ms7200_hal.h"
#include "vx_clock.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// The order matters: the numeric value is the first byte of a seed and the index into kNames in
// vx_fuzz_seeds. A new function goes before kCount, which serves as the modulus in
// LLVMFuzzerTestOneInput.
enum Function { kTiming, kInputConfig, kEqualiser, kCalibration, kAudioClock, kInfoframe, kCount };

// Answers reads from a byte string; writes are acknowledged and dropped.
class InputChip : public boardsim::I2cChip {
public:
    bool i2c_write(const uint8_t*, size_t) override { return true; }
    // The register address sent by a write is ignored, so two reads of one register take
    // successive bytes. With three bytes fed, two reads of two bytes give b0 b1, then b2 0.
    bool i2c_read(uint8_t* data, size_t length) override
    {
        for (size_t i = 0; i < length; ++i)
            data[i] = m_at < m_input.size() ? static_cast<uint8_t>(m_input[m_at++]) : 0;
        return true;
    }
    void feed(std::string input)
    {
        // One chip serves all runs, so the position has to go back to zero with each new input.
        m_input = std::move(input);
        m_at = 0;
    }

private:
    std::string m_input;
    size_t m_at = 0;
};

// Forwards to the simulated chip and keeps what it read: the seeds are the real chip's answers.
class RecordingChip : public boardsim::I2cChip {
public:
    explicit RecordingChip(std::shared_ptr<boardsim::HdmiReceiverModel> chip) : m_chip(chip) {}
    bool i2c_write(const uint8_t* data, size_t length) override
    {
        return m_chip->i2c_write(data, length);
    }
    bool i2c_read(uint8_t* data, size_t length) override
    {
        bool ok = m_chip->i2c_read(data, length);
        // Appended even when the read fails, so that the replay consumes as many bytes as the
        // driver asked for.
        m_reads.append(reinterpret_cast<const char*>(data), length);
        return ok;
    }
    std::string m_reads;

private:
    std::shared_ptr<boardsim::HdmiReceiverModel> m_chip;
};

// Time runs 10 ms a reading, so that the driver's waits end at once.
struct timespec FastMonotonic(void*)
{
    // The count carries on across runs and never goes back. The first reading is 1000010 ms, split
    // into 1000 s and 10000000 ns.
    static int64_t ms = 1000000;
    ms += 10;
    return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
}
struct timespec RealNow(void*)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}
const VxClockHook kFastClock = {FastMonotonic, RealNow, nullptr};

std::shared_ptr<InputChip> g_chip;

// Shared by the seed recording and the fuzz entry, so a seed's bytes answer the same calls they
// were recorded from.
void Run(Function function)
{
    switch (function) {
        case kTiming: {
            ms7200_timing_t timing = {};
            // The figures are checked only when the driver reports a timing. The rate is in
            // hundredths of a hertz, so 500 stands for 5 Hz.
            if (ms7200_hdmirx_input_timing_get(&timing)) {
                vxfuzz::require(timing.u16_vfreq >= 500,
                                "a valid timing has a rate of 5 Hz or more");
                vxfuzz::require(timing.u16_hactive <= timing.u16_htotal, "active within total");
            }
            break;
        }
        case kInputConfig: {
            ms7200_infoframe_t config = {};
            ms7200_hdmirx_input_infoframe_get(&config);
            vxfuzz::require(config.u8_hdmi_flag <= 1, "the HDMI flag is 0 or 1");
            break;
        }
        case kEqualiser: {
            // Zeroed because all three levels are checked below even when the search gives 0; an
            // entry left unwritten then still passes as level 0.
            uint8_t gains[3] = {};
            uint8_t found = ms7200drv_hdmi_rx_28eq_search(gains);
            vxfuzz::require(found == 0 || found == 2, "the search gives 0 or 2");
            for (uint8_t gain : gains)
                vxfuzz::require(gain < MS7200_EQ_LEVELS, "a chosen level is one of the 28");
            break;
        }
        case kCalibration:
            ms7200drv_hdmi_rx_offset_calibration(1);
            break;
        case kAudioClock:
            // The clock is read first, as an argument, so the input's leading bytes go to it and
            // the audio configuration gets what follows.
            ms7200drv_hdmi_rx_audio_config(1, ms7200drv_hdmi_rx_get_tmds_clk());
            break;
        case kInfoframe: {
            uint8_t info[24];
            ms7200_HAL_get_trigger_info(info);
            break;
        }
        default:
            break;
    }
}

void Attach(std::shared_ptr<boardsim::I2cChip> chip)
{
    boardsim::i2c_bus()->attach(boardsim::HdmiReceiverModel::kAddress, std::move(chip));
}

}  // namespace

void vx_fuzz_prepare()
{
    vx_clock_set_hook(&kFastClock);
    // Has to exist before an input is fed to it and before vx_fuzz_seeds attaches it again at its
    // end.
    g_chip = std::make_shared<InputChip>();
    Attach(g_chip);
    ic2_interface_init(nullptr);
}

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // What the simulated chip answers for a few sources, function by function.
    const char* const kNames[kCount] = {"timing",      "config", "eq",
                                        "calibration", "audio",  "infoframe"};
    boardsim::HdmiSource formats[3];
    formats[1].width = 1280;
    formats[1].height = 720;
    formats[1].rate = 5000;
    formats[2].interlaced = true;
    formats[2].color_space = 1;
    formats[2].vendor_infoframe = {0x81, 0x03, 0x0C, 0x00, 0x20};
    for (int f = 0; f < 3; ++f) {
        for (int function = 0; function < kCount; ++function) {
            // Each pair of source and function starts from a reset board, so no seed depends on
            // the one before it.
            boardsim::reset();
            auto model = boardsim::hdmi_receiver();
            auto recorder = std::make_shared<RecordingChip>(model);
            Attach(recorder);
            model->set_source(formats[f]);
            ms7200drv_hdmi_rx_write_edid(g_u8_ms7200_edid, 256);
            ms7200drv_hdmi_rx_set_hpd(1);
            uint16_t clock = 0;
            if (function == kTiming || function == kEqualiser)
                ms7200_hdmirx_rxphy_config(&clock, 0);
            // Drops the reads made during the setup above. The replay starts directly in Run, so
            // leftover bytes would shift every answer.
            recorder->m_reads.clear();
            Run(static_cast<Function>(function));
            // For example, the equaliser with the second source becomes "eq1": the byte 2, then
            // the recorded reads.
            seeds.add(std::string(kNames[function]) + std::to_string(f),
                      std::string(1, static_cast<char>(function)) + recorder->m_reads);
        }
    }
    boardsim::reset();
    // Puts the input-driven chip back in place of the last recorder; otherwise fed inputs would
    // not reach the driver.
    Attach(g_chip);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no function to pick, and size - 1 would wrap around.
    if (size == 0)
        return 0;
    g_chip->feed(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    // The remainder makes every byte value usable: 8 % 6 is 2, the equaliser search.
    Run(static_cast<Function>(data[0] % kCount));
    return 0;
}
