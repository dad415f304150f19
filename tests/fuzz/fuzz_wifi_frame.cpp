// Reads an arbitrary captured frame as a frame of the broadcast link, and the same bytes as a
// retransmission datagram. What is read must lie inside the input, and writing the fragment
// read gives back its bytes.
#include "FuzzTarget.h"
#include "MediatransSamples.h"
#include "WifiFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void checkFragment(const uint8_t* bytes, size_t size, const WifiFragmentInfo& fragment)
{
    vxfuzz::require(fragment.pPayload == bytes + kWifiFragmentHeaderSize &&
                        kWifiFragmentHeaderSize + fragment.u16Length <= size,
                    "the payload lies inside the fragment");
    std::vector<uint8_t> written(kWifiFragmentHeaderSize + fragment.u16Length);
    vxfuzz::require(WifiWriteFragment(written.data(), written.size(), fragment) ==
                            static_cast<int>(written.size()) &&
                        std::memcmp(written.data(), bytes, written.size()) == 0,
                    "a fragment read writes back to its bytes");
}

std::string bytesOf(const uint8_t* bytes, size_t size)
{
    return std::string(bytes, bytes + size);
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    for (const samples::NamedBytes& seed : samples::frameSeeds())
        seeds.add(seed.name, std::string(seed.bytes.begin(), seed.bytes.end()));
    // The 802.11 header's frame control and broadcast address, and the packet type that opens
    // every fragment.
    const IEEE80211Header_ ieee80211;
    seeds.word(bytesOf(ieee80211.au8FrameControl, sizeof(ieee80211.au8FrameControl)));
    seeds.word(bytesOf(ieee80211.au8Address1, sizeof(ieee80211.au8Address1)));
    seeds.word(bytesOf(&kWifiPacketType, 1));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WifiFrameInfo frame;
    if (WifiReadFrame(data, size, &frame) == 0) {
        const size_t fragmentOffset = frame.radiotapLength + sizeof(IEEE80211Header_) + 4;
        vxfuzz::require(fragmentOffset <= size, "the fragment starts inside the frame");
        checkFragment(data + fragmentOffset, size - fragmentOffset, frame.fragment);
    }
    WifiFragmentInfo fragment;
    if (WifiReadFragment(data, size, &fragment) == 0)
        checkFragment(data, size, fragment);
    return 0;
}
