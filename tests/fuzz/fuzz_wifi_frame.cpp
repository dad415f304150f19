// Reads an arbitrary captured frame as a frame of the broadcast link, and the same bytes as a
// retransmission datagram. What is read must lie inside the input, and writing the fragment
// read gives back its bytes.
#include "WifiFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void checkFragment(const uint8_t* bytes, size_t size, const WifiFragmentInfo& fragment)
{
    if (fragment.pPayload != bytes + kWifiFragmentHeaderSize ||
        kWifiFragmentHeaderSize + fragment.u16Length > size)
        __builtin_trap();
    std::vector<uint8_t> written(kWifiFragmentHeaderSize + fragment.u16Length);
    if (WifiWriteFragment(written.data(), written.size(), fragment) !=
            static_cast<int>(written.size()) ||
        std::memcmp(written.data(), bytes, written.size()) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WifiFrameInfo frame;
    if (WifiReadFrame(data, size, &frame) == 0) {
        const size_t fragmentOffset = frame.radiotapLength + sizeof(IEEE80211Header_) + 4;
        if (fragmentOffset > size)
            __builtin_trap();
        checkFragment(data + fragmentOffset, size - fragmentOffset, frame.fragment);
    }
    WifiFragmentInfo fragment;
    if (WifiReadFragment(data, size, &fragment) == 0)
        checkFragment(data, size, fragment);
    return 0;
}
