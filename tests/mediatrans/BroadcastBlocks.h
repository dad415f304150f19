#ifndef VX_TEST_BROADCAST_BLOCKS_H
#define VX_TEST_BROADCAST_BLOCKS_H

// Frames of the broadcast link as a receiver captures them, made the way the transmitter makes
// them: fragments (block header, packet header, payload), erasure-coded blocks of 8 data and 12
// parity fragments, and whole captured frames with a radiotap header of the test's choice.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mediatest {

using Bytes = std::vector<uint8_t>;

// The 12 + n bytes of one fragment.
Bytes broadcastFragment(uint64_t block, uint8_t index, const Bytes& payload);

// A payload of length bytes that names its block and index (so that a delivered payload tells
// where it came from).
Bytes blockPayload(uint64_t block, uint8_t index, size_t length);

// The 20 fragments of a block whose 8 data fragments carry these payloads: parity fragment j
// (8 to 19) carries codeword j of the erasure code over the data fragments, zero-padded to the
// longest frame of the block, as the transmitter sends it.
std::vector<Bytes> codedBlock(uint64_t block, const std::vector<Bytes>& payloads);
// The same from 8 data fragments as they are (their headers may say anything); the parity
// fragments name the block and index of the first data fragment's block.
std::vector<Bytes> codedFragments(const std::vector<Bytes>& data);

// The radiotap header of a captured frame: the flags field and the antenna signal when asked.
struct CaptureRadiotap {
    bool withFlags = false;
    uint8_t flags = 0;  // 0x10: the frame ends with its FCS; 0x40: the FCS check failed
    bool withSignal = false;
    int8_t signal = 0;
    uint8_t version = 0;
};

// A captured frame: the radiotap header, an 802.11 data frame header (frame control
// frameControl, address 2 the transmitter's), 4 reserved bytes and the fragment, then trailer.
Bytes capturedFrame(const Bytes& fragment, const CaptureRadiotap& radiotap = CaptureRadiotap(),
                    uint16_t frameControl = 0x0801, const Bytes& trailer = Bytes());

// The transmitter address of capturedFrame, as the 12 hex digits the receiver is started with.
constexpr const char* kCaptureTransmitter = "0211223344aa";

}  // namespace mediatest

#endif
