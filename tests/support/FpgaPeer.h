#ifndef VX_TEST_FPGAPEER_H
#define VX_TEST_FPGAPEER_H

// The SDI input's FPGA (tests/peers/fpga_peer.py, written from the FPGA's frame and message
// alone) on a pseudo-terminal that it links at the box path of the transmitter's FPGA link.

#include "ScriptedPeer.h"

#include <stdint.h>

#include <cstdio>
#include <string>

namespace vxtest {

// What one input-information message of the FPGA says: width, lines per frame, picture-rate
// code, scan code, the present byte and the trigger byte.
struct FpgaInputInfo {
    uint32_t width;
    uint32_t height;
    uint32_t rate;
    uint32_t scan;
    uint32_t present;
    uint32_t trigger;

    // As the peer takes it: "WIDTH:HEIGHT:RATE:SCAN:PRESENT:TRIGGER".
    std::string text() const
    {
        return std::to_string(width) + ":" + std::to_string(height) + ":" + std::to_string(rate) +
               ":" + std::to_string(scan) + ":" + std::to_string(present) + ":" +
               std::to_string(trigger);
    }
};

class FpgaPeer : public ScriptedPeer {
public:
    explicit FpgaPeer(const std::string& boxPath = "/dev/ttyAMA3")
        : ScriptedPeer("fpga_peer.py", {boxPath})
    {
    }

    // Waits until the line is linked at the box path.
    bool linked() const { return waitCount("linked ", 1); }
    // Sends one input-information frame (spoil: "", "second", "s1" or "s2", the field made
    // wrong) and waits until it is written.
    bool info(const FpgaInputInfo& message, const std::string& spoil = "")
    {
        return run("info " + message.text() + " " + spoil, "sent ");
    }
    // Sends one frame of any command (data in hex, "-" for none) and waits until it is written.
    bool frame(uint8_t cmd, const std::string& dataHex, const std::string& spoil = "")
    {
        char code[4];
        std::snprintf(code, sizeof(code), "%02x", cmd);
        return run(std::string("frame ") + code + " " + dataHex + " " + spoil, "sent ");
    }
};

}  // namespace vxtest

#endif
