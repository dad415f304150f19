// Arbitrary sequences of datagrams reaching the receiver's transport manager, as its receive
// threads hand them on, in every stream type and reception mode: the unicast order, the H.265
// path through the jitter buffer into "TX_HD", and the broadcast pieces. Every record written
// must be whole: an H.265 record is its 469-byte header and exactly the frame its length says.
//
// An input is a list of datagrams, each: one byte of path (bit 0: stream type 1, H.265; bit 1:
// broadcast reception), a little-endian 16-bit length, then that many bytes (cut short at the
// end of the input, and at the receive buffer's 1500 bytes).
#include "FuzzTarget.h"

#include "ByteIO.h"
#include "VXAVBufMng.h"
#include "VXMediaTransMng.h"
#include "vx_frame_info.h"
#include "vx_media_datagram.h"

#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

#include <string>
#include <vector>

namespace {

const size_t kReceiveMax = 1500;
const uint8_t kPathH265 = 1;
const uint8_t kPathBroadcast = 2;

void* g_writer = nullptr;  // a receiver's own channel handle
void* g_reader = nullptr;

void append(std::string& input, uint8_t path, const uint8_t* datagram, uint32_t length)
{
    uint8_t head[3] = {path, 0, 0};
    ByteWriter<uint16_t, 2>::WriteLittleEndian(head + 1, static_cast<uint16_t>(length));
    input.append(reinterpret_cast<const char*>(head), sizeof(head));
    input.append(reinterpret_cast<const char*>(datagram), length);
}

struct Collected {
    std::string input;
    uint8_t path;
};

uint32_t collect(const struct iovec* parts, uint32_t count, void* user)
{
    Collected* collected = static_cast<Collected*>(user);
    for (uint32_t i = 0; i < count; ++i) {
        std::string datagram;
        for (const struct iovec& part : {parts[2 * i], parts[2 * i + 1]})
            datagram.append(static_cast<const char*>(part.iov_base), part.iov_len);
        append(collected->input, collected->path, reinterpret_cast<const uint8_t*>(datagram.data()),
               static_cast<uint32_t>(datagram.size()));
    }
    return count;
}

// Reads every record written and checks that each H.265 one is whole.
void drain(bool h265)
{
    static std::vector<uint8_t> buffer(CVXMediaTransMng::kFrameBufSize + VX_FRAME_INFO_SIZE);
    for (;;) {
        struct iovec part = {buffer.data(), buffer.size()};
        int length = CVXAVBufMng::instance()->read(g_reader, &part, 1, 0);
        if (length <= 0)
            return;
        if (!h265)
            continue;
        vxfuzz::require(length >= VX_FRAME_INFO_SIZE, "an H.265 record holds its header");
        _vx_frame_info header;
        memcpy(&header, buffer.data(), sizeof(header));
        vxfuzz::require(header.u32FrameLen == uint32_t(length) - VX_FRAME_INFO_SIZE,
                        "the header's length is the frame's");
    }
}

// At exit, as the receiver's shutdown: the handles, the transport, the channel.
void cleanUp()
{
    CVXMediaTransMng::_close(g_writer);
    CVXAVBufMng::instance()->close(g_reader);
    CVXMediaTransMng::instance()->CleanUp();
    CVXAVBufMng::instance()->CleanUp();
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    media_head_s head = {};
    head.u32FrameType = 1;
    head.u8StartFlag = 1;
    head.u8EndFlag = 1;
    const uint32_t frameLength = 4000;  // three slices, three normal pieces

    Collected slices{std::string(), kPathH265};
    vx_sysnet_sink_t sink = {collect, &slices};
    std::vector<uint8_t> buffer(frameLength, 0x42);
    uint32_t seq = 0, seqOfFrame = 0, audioSeq = 0;
    head.u32Len = frameLength;
    vx_sysnet_cut_slice_video(buffer.data(), frameLength, VX_SYSNET_SLICE_PAYLOAD_MAX, &head, &seq,
                              &seqOfFrame, &sink);
    seeds.add("h265_i_frame", slices.input);
    buffer.assign(300, 0x21);
    vx_sysnet_cut_slice_audio(buffer.data(), 300, VX_SYSNET_SLICE_PAYLOAD_MAX, &head, 1, &audioSeq,
                              &sink);
    head.u32FrameType = 0;
    buffer.assign(frameLength, 0x43);
    vx_sysnet_cut_slice_video(buffer.data(), frameLength, VX_SYSNET_SLICE_PAYLOAD_MAX, &head, &seq,
                              &seqOfFrame, &sink);
    seeds.add("h265_i_audio_p", slices.input);

    for (uint8_t path : {uint8_t(0), kPathBroadcast}) {
        Collected normal{std::string(), path};
        sink.pvUser = &normal;
        buffer.assign(frameLength, 0x17);
        seq = 0;
        vx_sysnet_cut_normal(buffer.data(), frameLength, VX_SYSNET_KIND_VIDEO, &head, 0, 0, &seq,
                             &sink);
        seeds.add(path == 0 ? "unicast_normal" : "broadcast_normal", normal.input);
    }
}

void vx_fuzz_prepare()
{
    CVXAVBufMng::instance()->Init();
    CVXMediaTransMng::instance()->Init();  // no broadcast receiver in this build: 0, and usable
    g_writer = CVXMediaTransMng::_openForWrite(0);
    g_reader = CVXAVBufMng::instance()->open(0, VX_AVBUF_MODE_READ);
    atexit(cleanUp);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVXMediaTransMng* trans = CVXMediaTransMng::instance();
    // Each input starts as a new stream after a receiver came.
    trans->ClearUnicastMediaPacketMap();
    trans->SetReceiverMode(0);
    uint8_t lastPath = 0xFF;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t path = data[at] & (kPathH265 | kPathBroadcast);
        size_t length = ByteReader<uint16_t, 2>::ReadLittleEndian(data + at + 1);
        at += 3;
        length = std::min(length, std::min(size - at, kReceiveMax));
        if (path != lastPath) {
            trans->SetStreamType(path & kPathH265);
            if ((path & kPathBroadcast) != (lastPath & kPathBroadcast))
                trans->SetReceiverMode((path & kPathBroadcast) ? 1 : 0);
            lastPath = path;
        }
        // The receive thread's own buffer, exactly as long as the datagram.
        std::vector<uint8_t> datagram(data + at, data + at + length);
        CVXMediaTransMng::_putDataCb(g_writer, datagram.data(),
                                     static_cast<unsigned int>(datagram.size()), trans);
        drain((path & kPathH265) != 0);
        at += length;
    }
    return 0;
}
