// Datagrams arriving at a unicast media receiver from anyone on the network: the receiver's
// filter reads no byte outside the datagram, whatever it holds.
#include "FuzzTarget.h"

#include "vx_media_datagram.h"
#include "vx_mediatrans_reciever.h"

#include <string>
#include <vector>

namespace {

// The datagrams the transmitter's cutters make of one small frame.
struct Collected {
    std::vector<std::string> datagrams;
};

uint32_t collect(const struct iovec* parts, uint32_t count, void* user)
{
    for (uint32_t i = 0; i < count; ++i) {
        std::string datagram;
        for (const struct iovec& part : {parts[2 * i], parts[2 * i + 1]})
            datagram.append(static_cast<const char*>(part.iov_base), part.iov_len);
        static_cast<Collected*>(user)->datagrams.push_back(datagram);
    }
    return count;
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    const uint32_t frameLength = 3000;  // three pieces in each layout
    media_head_s head = {};
    head.u32FrameType = 1;
    head.u8StartFlag = 1;
    head.u8EndFlag = 1;
    head.u32Len = frameLength;

    Collected slices;
    vx_sysnet_sink_t sink = {collect, &slices};
    std::vector<uint8_t> buffer(frameLength, 0x42);
    uint32_t seq = 0, seqOfFrame = 0;
    vx_sysnet_cut_slice_video(buffer.data(), frameLength, VX_SYSNET_SLICE_PAYLOAD_MAX, &head, &seq,
                              &seqOfFrame, &sink);

    Collected normal;
    sink.pvUser = &normal;
    buffer.assign(frameLength, 0x17);
    vx_sysnet_cut_normal(buffer.data(), frameLength, VX_SYSNET_KIND_VIDEO, &head, 0, 0, &seq,
                         &sink);

    for (size_t i = 0; i < slices.datagrams.size(); ++i)
        seeds.add("slice_" + std::to_string(i), slices.datagrams[i]);
    for (size_t i = 0; i < normal.datagrams.size(); ++i)
        seeds.add("normal_" + std::to_string(i), normal.datagrams[i]);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As in the receive thread: at most VX_MEDIATRANS_RECIEVE_MAX bytes of a datagram are read
    // into a buffer of the receiver's own.
    if (size > VX_MEDIATRANS_RECIEVE_MAX)
        size = VX_MEDIATRANS_RECIEVE_MAX;
    std::vector<uint8_t> received(data, data + size);
    vx_mediatrans_reciever_accepts(received.data(), int(received.size()));
    return 0;
}
