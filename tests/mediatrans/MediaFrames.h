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

// What one cut gave: the cutter's result, the datagrams in the order sent, the counters after,
// the calls of the sink.
struct Cut {
    int result = -2;
    std::vector<Bytes> datagrams;
    Counters after;
    int sinkCalls = 0;
};

// Collects the datagrams; failAt (counted from 0) makes that send fail. calls counts the
// sink's calls.
struct Collector {
    std::vector<Bytes>* datagrams;
    int failAt;
    int calls = 0;
    static uint32_t send(const struct iovec* parts, uint32_t count, void* user)
    {
        Collector* self = static_cast<Collector*>(user);
        ++self->calls;
        for (uint32_t i = 0; i < count; ++i) {
            if (int(self->datagrams->size()) == self->failAt)
                return i;
            Bytes datagram;
            for (const struct iovec& part : {parts[2 * i], parts[2 * i + 1]}) {
                const uint8_t* begin = static_cast<const uint8_t*>(part.iov_base);
                datagram.insert(datagram.end(), begin, begin + part.iov_len);
            }
            self->datagrams->push_back(datagram);
        }
        return count;
    }
};

// Runs one cutter over a test frame: bytes, sized exactly, so that a read past either end shows
// under AddressSanitizer; cutter(bytes, sink, counters) returns the cutter's result.
template <typename Cutter>
Cut runCutter(const Bytes& bytes, Counters start, int failAt, Cutter cutter)
{
    Cut cut;
    Collector collector{&cut.datagrams, failAt};
    vx_sysnet_sink_t sink = {Collector::send, &collector};
    cut.after = start;
    cut.result = cutter(bytes.data(), &sink, &cut.after);
    cut.sinkCalls = collector.calls;
    return cut;
}

// Normal mode: kind VX_SYSNET_KIND_*, the frame counter (0x5566 unless given) and frame number
// 0x99AABBCC.
inline Cut cutNormal(const media_head_s& head, uint16_t kind, Counters start, int failAt = -1,
                     uint16_t frameCnt = 0x5566)
{
    return runCutter(frameData(0, head.u32Len), start, failAt,
                     [&](const uint8_t* data, const vx_sysnet_sink_t* sink, Counters* counters) {
                         return vx_sysnet_cut_normal(data, head.u32Len, kind, &head, frameCnt,
                                                     0x99AABBCC, &counters->seq, sink);
                     });
}

// Application mode: the description's 36 bytes in front of the data, frame counter 0x5566.
inline Cut cutApp(const media_head_s& head, uint8_t kind, int failAt = -1)
{
    Bytes stream(VX_MEDIA_HEAD_APP_LEN);
    vx_media_head_wl36(stream.data(), &head);
    Bytes data = frameData(0, head.u32Len);
    stream.insert(stream.end(), data.begin(), data.end());
    return runCutter(stream, {}, failAt,
                     [&](const uint8_t* bytes, const vx_sysnet_sink_t* sink, Counters*) {
                         return vx_sysnet_cut_app(bytes, VX_MEDIA_HEAD_APP_LEN + head.u32Len, kind,
                                                  0x5566, sink);
                     });
}

inline Cut cutSliceVideo(const media_head_s& head, uint16_t payloadMax, Counters start,
                         int failAt = -1)
{
    return runCutter(frameData(0, head.u32Len), start, failAt,
                     [&](const uint8_t* data, const vx_sysnet_sink_t* sink, Counters* counters) {
                         return vx_sysnet_cut_slice_video(data, head.u32Len, payloadMax, &head,
                                                          &counters->seq, &counters->seqOfFrame,
                                                          sink);
                     });
}

// Audio pieces carry the frame sequence 0x21222324.
inline Cut cutSliceAudio(const media_head_s& head, uint16_t payloadMax, Counters start,
                         int failAt = -1)
{
    return runCutter(frameData(0, head.u32Len), start, failAt,
                     [&](const uint8_t* data, const vx_sysnet_sink_t* sink, Counters* counters) {
                         return vx_sysnet_cut_slice_audio(data, head.u32Len, payloadMax, &head,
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
