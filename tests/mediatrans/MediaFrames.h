#ifndef VX_TEST_MEDIAFRAMES_H
#define VX_TEST_MEDIAFRAMES_H

// Frames of the media link's tests and the datagrams the cutters make of them: the frame data
// is a fixed pattern, the descriptions carry values whose bytes all differ, so that byte order,
// offsets and the cut-off high bits of the narrow fields show. Shared by the tests and the
// fuzzers' seed corpus (no test framework here).

#include "vx_media_datagram.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace mediatest {

using Bytes = std::vector<uint8_t>;

// Byte k of every test frame.
inline uint8_t frameByte(uint32_t k)
{
    return uint8_t(k * 7 + 3);
}

// Bytes from (inclusive) to to (exclusive) of a test frame.
inline Bytes frameData(uint32_t from, uint32_t to)
{
    Bytes data;
    for (uint32_t k = from; k < to; ++k)
        data.push_back(frameByte(k));
    return data;
}

inline media_head_s videoHead(uint32_t len)
{
    media_head_s head = {};
    head.u32EncodeType = 2;  // H.265
    head.u32Len = len;
    head.u32FrameType = 1;                // I frame
    head.u32FrameRate = 0x0119;           // the normal-mode header keeps the low byte 0x19
    head.u64Pts = 0x1122334455667788ull;  //
    head.u32Gop = 0x0278;                 // low byte 0x78
    head.u32FrameSeqOfGop = 0x000ABBCC;   // low 16 bits 0xBBCC
    head.u32IFrameCount = 0x0001DDEE;     // low 16 bits 0xDDEE
    head.u8EndFlag = 1;
    head.u8StartFlag = 1;
    return head;
}

inline media_head_s audioHead(uint32_t len)
{
    media_head_s head = {};
    head.u32EncodeType = 1;  // AAC
    head.u32Len = len;
    head.u32FrameType = 2;
    head.u64Pts = 0x2132435465768798ull;
    return head;
}

// The counters a transmit thread keeps between frames.
struct Counters {
    uint32_t seq = 0;
    uint32_t seqOfFrame = 0;
};

// What one cut gave: the cutter's result, the datagrams in the order sent, the counters after.
struct Cut {
    int result = -2;
    std::vector<Bytes> datagrams;
    Counters after;
};

// Collects the datagrams; failAt (counted from 0) makes that send fail.
struct Collector {
    std::vector<Bytes>* datagrams;
    int failAt;
    static int send(const uint8_t* datagram, uint32_t length, void* user)
    {
        Collector* self = static_cast<Collector*>(user);
        if (int(self->datagrams->size()) == self->failAt)
            return -1;
        self->datagrams->emplace_back(datagram, datagram + length);
        return 0;
    }
};

// The frame's data behind room bytes, sized exactly: a write past either end shows under
// AddressSanitizer.
inline Bytes bufferWithFrame(uint32_t room, uint32_t len)
{
    Bytes buffer(room + len);
    for (uint32_t k = 0; k < len; ++k)
        buffer[room + k] = frameByte(k);
    return buffer;
}

// Runs one cutter over a test frame of len bytes behind room bytes; cutter(buffer, sink,
// counters) returns the cutter's result.
template <typename Cutter>
Cut runCutter(uint32_t room, uint32_t len, Counters start, int failAt, Cutter cutter)
{
    Cut cut;
    Collector collector{&cut.datagrams, failAt};
    vx_sysnet_sink_t sink = {Collector::send, &collector};
    Bytes buffer = bufferWithFrame(room, len);
    cut.after = start;
    cut.result = cutter(buffer.data(), &sink, &cut.after);
    return cut;
}

// Normal mode: kind VX_SYSNET_KIND_*, the frame counter (0x5566 unless given) and frame number
// 0x99AABBCC.
inline Cut cutNormal(const media_head_s& head, uint16_t kind, Counters start, int failAt = -1,
                     uint16_t frameCnt = 0x5566)
{
    return runCutter(VX_SYSNET_NORMAL_ROOM, head.u32Len, start, failAt,
                     [&](uint8_t* buffer, const vx_sysnet_sink_t* sink, Counters* counters) {
                         return vx_sysnet_cut_normal(buffer, head.u32Len, kind, &head, frameCnt,
                                                     0x99AABBCC, &counters->seq, sink);
                     });
}

// Application mode: the description's 36 bytes in front of the data, frame counter 0x5566.
inline Cut cutApp(const media_head_s& head, uint8_t kind, int failAt = -1)
{
    return runCutter(VX_SYSNET_APP_HEAD_LEN + VX_MEDIA_HEAD_APP_LEN, head.u32Len, {}, failAt,
                     [&](uint8_t* buffer, const vx_sysnet_sink_t* sink, Counters*) {
                         vx_media_head_wl36(buffer + VX_SYSNET_APP_HEAD_LEN, &head);
                         return vx_sysnet_cut_app(buffer, VX_MEDIA_HEAD_APP_LEN + head.u32Len, kind,
                                                  0x5566, sink);
                     });
}

inline Cut cutSliceVideo(const media_head_s& head, uint16_t payloadMax, Counters start,
                         int failAt = -1)
{
    return runCutter(VX_SYSNET_SLICE_HEAD_LEN, head.u32Len, start, failAt,
                     [&](uint8_t* buffer, const vx_sysnet_sink_t* sink, Counters* counters) {
                         return vx_sysnet_cut_slice_video(buffer, head.u32Len, payloadMax, &head,
                                                          &counters->seq, &counters->seqOfFrame,
                                                          sink);
                     });
}

// Audio pieces carry the frame sequence 0x21222324.
inline Cut cutSliceAudio(const media_head_s& head, uint16_t payloadMax, Counters start,
                         int failAt = -1)
{
    return runCutter(VX_SYSNET_SLICE_HEAD_LEN, head.u32Len, start, failAt,
                     [&](uint8_t* buffer, const vx_sysnet_sink_t* sink, Counters* counters) {
                         return vx_sysnet_cut_slice_audio(buffer, head.u32Len, payloadMax, &head,
                                                          0x21222324, &counters->seq, sink);
                     });
}

inline Bytes feedback(const std::vector<uint32_t>& words)
{
    Bytes bytes(words.size() * 4);
    vx_media_feedback_wb(bytes.data(), bytes.size(), words.data(), words.size());
    return bytes;
}

}  // namespace mediatest

#endif
