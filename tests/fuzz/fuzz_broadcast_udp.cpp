// Datagrams arriving at the broadcast receiver's UDP input, one after the other on one receiver,
// so that pieces of earlier inputs meet later ones in its frames: nothing is read outside a
// datagram, and every piece delivered lies whole in its buffer.
#include "FuzzTarget.h"

#include "MediaFrames.h"
#include "WifiBroadcastReceiver.h"
#include "WifiFrame.h"
#include "vx_mediatrans_reciever.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The input's receiver, its transport record and the loopback socket pair that carries each
// input as one datagram.
struct Harness {
    std::shared_ptr<WifiBroadcastReceiver> receiver = std::make_shared<WifiBroadcastReceiver>();
    vx_mediatrans_inst_t instance{};
    vx_mediatrans_reciever_t record{};
    int in = -1;
    int out = -1;
};

Harness* g_harness = nullptr;

int put(void*, const void* data, unsigned length, void*)
{
    vxfuzz::require(length <= WifiBroadcastReceiver::kFramePieceBufferSize,
                    "a delivered piece lies in its buffer");
    vxfuzz::readEvery(static_cast<const uint8_t*>(data), length);
    return 0;
}

int openLoopbackPair(int* in, int* out)
{
    *in = socket(AF_INET, SOCK_DGRAM, 0);
    *out = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (*in < 0 || *out < 0 || bind(*in, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(*in, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        connect(*out, reinterpret_cast<sockaddr*>(&address), size) != 0)
        return -1;
    return 0;
}

std::string fragment(uint64_t block, uint8_t index, const std::vector<uint8_t>& payload)
{
    WifiFragmentInfo info;
    info.u64BlockIndex = block;
    info.u8FragmentIndex = index;
    info.pPayload = payload.data();
    info.u16Length = static_cast<uint16_t>(payload.size());
    std::string bytes(kWifiFragmentHeaderSize + payload.size(), '\0');
    WifiWriteFragment(reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size(), info);
    return bytes;
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // The pieces of two frames, one of three pieces and one of one, each in a data fragment.
    for (uint16_t counter = 1; counter <= 2; ++counter) {
        mediatest::Cut cut = mediatest::cutNormal(
            mediatest::videoHead(counter == 1 ? 3000 : 100), VX_SYSNET_KIND_VIDEO,
            mediatest::Counters{counter * 10u, 0}, -1, counter);
        for (size_t i = 0; i < cut.datagrams.size(); ++i)
            seeds.add("piece_" + std::to_string(counter) + "_" + std::to_string(i),
                      fragment(counter, static_cast<uint8_t>(i), cut.datagrams[i]));
    }
    seeds.add("parity", fragment(1, 8, std::vector<uint8_t>(1440, 0x5A)));
}

void vx_fuzz_prepare()
{
    g_harness = new Harness;  // lives for the whole run
    g_harness->instance.stCfg.pfnPutData = put;
    g_harness->record.pstInst = &g_harness->instance;
    g_harness->receiver->RegisterDataCallback(put, &g_harness->record);
    vxfuzz::require(openLoopbackPair(&g_harness->in, &g_harness->out) == 0,
                    "a loopback socket pair opens");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (send(g_harness->out, data, size, 0) != static_cast<ssize_t>(size))
        return 0;  // longer than a datagram may be
    g_harness->receiver->OnRecvUdpBroadcast(g_harness->in);
    return 0;
}
