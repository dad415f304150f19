#ifndef VX_TEST_SDKSIM_H
#define VX_TEST_SDKSIM_H

#include "ss_sim.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vxtest {

// The simulated media SDK in its power-on state while the object lives (and again after it):
// its call log, the failures to inject and the input the simulated board presents.
class SdkSim {
public:
    SdkSim() { sssim::reset(); }
    ~SdkSim() { sssim::reset(); }
    SdkSim(const SdkSim&) = delete;
    SdkSim& operator=(const SdkSim&) = delete;

    // Calls logged since the start (or the last clearCalls), oldest first; with prefixes, only
    // the calls whose line starts with one of them.
    std::vector<std::string> calls(std::initializer_list<const char*> prefixes = {}) const;
    void clearCalls() { sssim::clear_calls(); }
    void fail(const std::string& name, int32_t code, unsigned skip = 0, unsigned times = 1)
    {
        sssim::fail(name, code, skip, times);
    }
    // Sets the board's input ("1920x1080p60") in the box root that VX_ROOT names.
    void setInput(const std::string& mode) const { writeSetting("video_input", mode); }
    // Sets the share of the picture that the test pattern's detail band covers ("60").
    void setDetail(const std::string& percent) const { writeSetting("video_detail", percent); }

    // Sends a 4:2:0 picture of the given size carrying the stamp of the frame number (grey
    // elsewhere) to a video output channel, from a block of the common pools: the SDK's
    // result, or -1 when no block is free.
    int32_t sendStampedFrame(int32_t layer, int32_t chn, uint32_t width, uint32_t height,
                             uint32_t frame) const;
    // The same with the given stamp, or none (grey all over) for nullptr.
    int32_t sendFrame(int32_t layer, int32_t chn, uint32_t width, uint32_t height,
                      const sssim::Stamp* stamp) const;
    // The stamp on the picture an output device shows now, read back from the PNG file it
    // saves; false when it saves none or no stamp is on it.
    bool outputStamp(int32_t dev, sssim::Stamp* stamp) const;

private:
    // Writes a setting of the simulated board ("sim/<name>" in the box root).
    static void writeSetting(const std::string& name, const std::string& text);
};

}  // namespace vxtest

#endif
