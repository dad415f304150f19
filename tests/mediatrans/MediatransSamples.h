#ifndef VX_TEST_MEDIATRANS_SAMPLES_H
#define VX_TEST_MEDIATRANS_SAMPLES_H

// Builders of valid broadcast-link inputs: on-air frames, radiotap headers as a monitor
// interface reports them, retransmission requests. The tests build their cases with them and
// the fuzz seed generator writes them out as the harnesses' seed corpus.

#include "MessageHeader.h"
#include "WifiFrame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace samples {

using Bytes = std::vector<uint8_t>;

struct NamedBytes {
    std::string name;
    Bytes bytes;
};

// n payload bytes of a recognisable pattern (byte i is i * 7 + 3, modulo 256).
Bytes payload(size_t n);

// A whole frame of the broadcast link, written by WifiWriteFrame.
Bytes frame(const RadiotapHeader_& radiotap, const IEEE80211Header_& ieee80211,
            uint16_t frameCounter, uint64_t blockIndex, uint8_t fragmentIndex,
            const Bytes& payload);
Bytes keepAlive(const RadiotapHeader_& radiotap, const IEEE80211Header_& ieee80211,
                uint16_t frameCounter);

// The radiotap header of the transmitter's link as configured after start: 40 MHz, long guard
// interval, STBC, the MCS number given.
RadiotapHeader_ configuredRadiotap(int mcs);

// Radiotap headers as a receiving monitor interface reports them (38 bytes: TSFT, flags, rate,
// channel, signal, receive flags, then two more antennas with signal and antenna number, in
// two further present words that restart in the radiotap namespace), and one with an
// unregistered vendor namespace (29 bytes: flags, a vendor item of OUI 00:11:22 sub-namespace
// 3 with 4 data bytes, then a signal in the radiotap namespace).
Bytes capturedRadiotap();
Bytes vendorRadiotap();
// A frame as a receiver captures it: that captured radiotap header, then the 802.11 header and
// fragment of an injected frame (frame counter 7, block 1, fragment 2, 40 payload bytes).
Bytes capturedFrame();

// A retransmission request as a receiver writes it: a cleared buffer, the header (markers,
// sequence, kind 0, length 23, the extension length), the type 48, the extension's bytes
// (zero) and the body.
Bytes nackRequest(uint16_t sequence, const NackInfo& body, uint16_t extensionLength = 0);

// Valid inputs of each parser, for the fuzz harnesses' seed corpora.
std::vector<NamedBytes> radiotapSeeds();
std::vector<NamedBytes> frameSeeds();
std::vector<NamedBytes> messageSeeds();

}  // namespace samples

#endif
