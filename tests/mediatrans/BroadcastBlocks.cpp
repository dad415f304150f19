/*
 * Builds the byte sequences a receiver would capture. Payloads are wrapped into fragments, eight
 * data fragments are extended by twelve parity fragments, and a fragment can then be wrapped in
 * radiotap and 802.11 headers. The parity is computed over whole data fragments, headers included,
 * so a decoder recovers the headers along with the payloads.
 */
#include "BroadcastBlocks.h"

#include "ByteIO.h"
#include "WifiFrame.h"
#include "fec.h"

#include <algorithm>

namespace mediatest {

Bytes broadcastFragment(uint64_t block, uint8_t index, const Bytes& payload)
{
    WifiFragmentInfo info;
    info.u64BlockIndex = block;
    info.u8FragmentIndex = index;
    info.pPayload = payload.data();
    info.u16Length = uint16_t(payload.size());
    Bytes bytes(kWifiFragmentHeaderSize + payload.size());
    WifiWriteFragment(bytes.data(), bytes.size(), info);
    return bytes;
}

Bytes blockPayload(uint64_t block, uint8_t index, size_t length)
{
    Bytes payload(length);
    for (size_t i = 0; i < length; ++i)
        payload[i] = uint8_t(block * 31 + index * 7 + i);
    return payload;
}

std::vector<Bytes> codedBlock(uint64_t block, const std::vector<Bytes>& payloads)
{
    std::vector<Bytes> data;
    for (size_t i = 0; i < payloads.size(); ++i)
        data.push_back(broadcastFragment(block, uint8_t(i), payloads[i]));
    return codedFragments(data);
}

// Needs at least 8 data fragments, each no shorter than the fragment header, since the header size
// is subtracted unsigned.
std::vector<Bytes> codedFragments(const std::vector<Bytes>& data)
{
    std::vector<Bytes> fragments = data;
    size_t longest = 0;
    for (const Bytes& fragment : data)
        longest = std::max(longest, fragment.size() - kWifiFragmentHeaderSize);
    // The block index is the 7 big-endian bytes from offset 1. Eight bytes are read and the last
    // is shifted out: 0x0500 >> 8 gives 5.
    const uint64_t block = ByteReader<uint64_t, 8>::ReadBigEndian(data[0].data() + 1) >> 8;
    const size_t size = WifiFrameLength(longest);
    std::vector<Bytes> codewords(8, Bytes(size, 0));
    std::vector<const gf*> sources;
    // The code works on equal lengths, so shorter fragments keep the zeros behind them.
    for (size_t i = 0; i < 8; ++i) {
        std::copy(fragments[i].begin(), fragments[i].end(), codewords[i].begin());
        sources.push_back(codewords[i].data());
    }
    std::vector<Bytes> parity(12, Bytes(size, 0));
    std::vector<gf*> out;
    for (Bytes& p : parity)
        out.push_back(p.data());
    fec_t* code = fec_new(8, 20);
    fec_encode(code, sources.data(), out.data(), size);
    fec_free(code);
    for (size_t j = 0; j < parity.size(); ++j)
        fragments.push_back(broadcastFragment(block, uint8_t(8 + j), parity[j]));
    return fragments;
}

Bytes capturedFrame(const Bytes& fragment, const CaptureRadiotap& radiotap, uint16_t frameControl,
                    const Bytes& trailer)
{
    // Bytes 2 to 7 are placeholders for the length and the present mask, filled in once the
    // optional fields are appended. Radiotap wants fields in bit order, flags (1) before signal
    // (5); with both, the length is 8 + 2 = 10.
    Bytes frame = {radiotap.version, 0, 0, 0, 0, 0, 0, 0};
    uint32_t present = 0;
    if (radiotap.withFlags) {
        present |= 1u << 1;
        frame.push_back(radiotap.flags);
    }
    if (radiotap.withSignal) {
        present |= 1u << 5;
        frame.push_back(uint8_t(radiotap.signal));
    }
    ByteWriter<uint16_t, 2>::WriteLittleEndian(&frame[2], uint16_t(frame.size()));
    ByteWriter<uint32_t, 4>::WriteLittleEndian(&frame[4], present);
    Bytes ieee80211(24 + 4, 0);
    ieee80211[0] = uint8_t(frameControl >> 8);
    ieee80211[1] = uint8_t(frameControl);
    const uint8_t transmitter[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0xaa};
    std::fill(ieee80211.begin() + 4, ieee80211.begin() + 10, 0xff);
    std::copy(transmitter, transmitter + 6, ieee80211.begin() + 10);
    std::copy(transmitter, transmitter + 6, ieee80211.begin() + 16);
    frame.insert(frame.end(), ieee80211.begin(), ieee80211.end());
    frame.insert(frame.end(), fragment.begin(), fragment.end());
    frame.insert(frame.end(), trailer.begin(), trailer.end());
    return frame;
}

}  // namespace mediatest
