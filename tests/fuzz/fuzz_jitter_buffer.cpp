// The jitter buffer fed arbitrary slice sequences, as anyone on the network can send them: it
// reads no byte outside a slice, never writes a frame past the output buffer, answers with its
// own result codes only, and does not hang.
//
// An input is a list of operations, each one byte (its value modulo kOperations) and its
// arguments:
//   raw video / raw audio   2 bytes little-endian length (modulo kRawMax + 1), then that many
//                           bytes: one datagram as received, handed to the get call
//   built video / audio     8 bytes: sequence step (signed), frame sequence step (0 to 2),
//                           frame type, flags (start, end, retransmitted, u16HeadLen 27, jump
//                           by 2^31), payload length (2 bytes, modulo 1455), 2 unused: a slice
//                           with a well-formed header, so that the buffer's states are reached
//   advance                 1 byte: the clock moves by 10 ms times it
//   loss window check, reset request
// The high bit of the first byte makes the output buffer 4096 bytes instead of 3 MiB.
#include "ByteIO.h"
#include "FakeClock.h"
#include "FuzzTarget.h"
#include "JitterBuffer.h"
#include "MediaFrames.h"
#include "vx_media_datagram.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace {

enum Operation : uint8_t {
    kRawVideo,
    kRawAudio,
    kBuiltVideo,
    kBuiltAudio,
    kAdvance,
    kLossCheck,
    kResetRequest,
    kOperations
};

enum : uint8_t {
    kStart = 0x01,
    kEnd = 0x02,
    kRetrans = 0x04,
    kBadInfoLength = 0x08,
    kJump = 0x10,
};

const size_t kRawMax = VX_SYSNET_SLICE_HEAD_LEN + VX_SYSNET_SLICE_PAYLOAD_MAX + 8;
const size_t kBuiltArgs = 8;
const uint32_t kTransportFrameSize = 3 * 1024 * 1024;
const uint32_t kSmallFrameSize = 4096;

// The NACK module's side: only what the buffer reads back, the pending count.
class PendingNack : public JitterBuffer::NackPort {
public:
    int getNackCount() override { return int(m_pending.size()); }
    void AddNack(const std::set<uint32_t>& sequences) override
    {
        m_pending.insert(sequences.begin(), sequences.end());
    }
    void RemoveNack(const uint32_t& sequence) override { m_pending.erase(sequence); }
    void ClearNack() override { m_pending.clear(); }
    void AddIFrameRequest() override {}
    void SendLossPktRate(uint32_t) override {}
    void setNackEnable(bool) override {}
    void SyncNetMode(int) override {}

private:
    std::set<uint32_t> m_pending;
};

// The input, read front to back; past its end every read gives zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t u16()
    {
        uint8_t bytes[2] = {byte(), byte()};
        return ByteReader<uint16_t, 2>::ReadLittleEndian(bytes);
    }
    // Up to count bytes, fewer at the end of the input.
    std::vector<uint8_t> bytes(size_t count)
    {
        const size_t taken = std::min(count, m_size - m_at);
        std::vector<uint8_t> out(m_data + m_at, m_data + m_at + taken);
        m_at += taken;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The running numbers of the built slices.
struct Counters {
    uint32_t seq = 100;
    uint32_t frameSeq = 1;
    uint32_t audioSeq = 0;
    uint32_t audioFrameSeq = 1;
};

std::vector<uint8_t> builtSlice(bool isAudio, Reader& in, Counters& counters)
{
    const int8_t seqStep = int8_t(in.byte());
    const uint8_t frameStep = in.byte() % 3;
    const uint8_t type = in.byte();
    const uint8_t flags = in.byte();
    const uint16_t length = in.u16() % (VX_SYSNET_SLICE_PAYLOAD_MAX + 1);
    in.u16();
    uint32_t& seq = isAudio ? counters.audioSeq : counters.seq;
    uint32_t& frameSeq = isAudio ? counters.audioFrameSeq : counters.frameSeq;
    seq += uint32_t(int32_t(seqStep)) + ((flags & kJump) ? 0x80000000u : 0u);
    frameSeq += frameStep;

    _vx_sysnet_slice_head head = {};
    head.u16PayloadLen = length;
    if (isAudio) {
        head.u16Kind = VX_SYSNET_KIND_AUDIO;
        head.stAudio.u32SeqOfFrame = frameSeq;
        head.stAudio.u32Sequence = seq;
        head.stAudio.u8FrameStart = (flags & kStart) ? 1 : 0;
        head.stAudio.u8FrameEnd = (flags & kEnd) ? 1 : 0;
    } else {
        head.u16Kind = VX_SYSNET_KIND_VIDEO;
        head.stVideo.u8Frametype = type;
        head.stVideo.u8FrameStart = (flags & kStart) ? 1 : 0;
        head.stVideo.u8FrameEnd = (flags & kEnd) ? 1 : 0;
        head.stVideo.u32Sequence = seq;
        head.stVideo.u16PayloadLen = length;
        head.stVideo.u16HeadLen =
            (flags & kBadInfoLength) ? VX_SYSNET_SLICE_INFO_LEN - 1 : VX_SYSNET_SLICE_INFO_LEN;
        head.stVideo.u32SeqOfFrame = frameSeq;
        head.stVideo.u8Retrans = (flags & kRetrans) ? 1 : 0;
    }
    std::vector<uint8_t> slice(VX_SYSNET_SLICE_HEAD_LEN + length, uint8_t(seq));
    vx_sysnet_slice_head_wl(slice.data(), &head);
    return slice;
}

bool isResultCode(int result)
{
    return result == 0 ||
           (result <= JitterBuffer::kAudioStartLost && result >= JitterBuffer::kFarSequence);
}

// What the seeds are written with.
class Script {
public:
    void raw(Operation kind, const mediatest::Bytes& datagram)
    {
        m_bytes += char(kind);
        uint8_t length[2];
        ByteWriter<uint16_t, 2>::WriteLittleEndian(length, uint16_t(datagram.size()));
        m_bytes.append(reinterpret_cast<const char*>(length), 2);
        m_bytes.append(datagram.begin(), datagram.end());
    }
    void rawAll(Operation kind, const std::vector<mediatest::Bytes>& datagrams)
    {
        for (const mediatest::Bytes& datagram : datagrams)
            raw(kind, datagram);
    }
    void built(Operation kind, int8_t seqStep, uint8_t frameStep, uint8_t type, uint8_t flags,
               uint16_t length)
    {
        uint8_t args[kBuiltArgs] = {uint8_t(seqStep), frameStep, type, flags, 0, 0, 0, 0};
        ByteWriter<uint16_t, 2>::WriteLittleEndian(args + 4, length);
        m_bytes += char(kind);
        m_bytes.append(reinterpret_cast<const char*>(args), sizeof(args));
    }
    void advance(uint8_t tensOfMs)
    {
        m_bytes += char(kAdvance);
        m_bytes += char(tensOfMs);
    }
    void op(Operation kind) { m_bytes += char(kind); }
    // The first byte with its high bit set: the small output buffer.
    void smallOutput() { m_bytes.at(0) = char(uint8_t(m_bytes.at(0)) | 0x80); }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

mediatest::Bytes retransmitted(mediatest::Bytes slice)
{
    slice[VX_SYSNET_SLICE_RETRANS_OFFSET] = 1;
    return slice;
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    media_head_s iFrame = mediatest::videoHead(3000);  // three slices
    media_head_s pFrame = mediatest::videoHead(2000);  // two slices
    pFrame.u32FrameType = 0;
    const mediatest::Cut first = mediatest::cutSliceVideo(iFrame, VX_SYSNET_SLICE_PAYLOAD_MAX, {});
    const mediatest::Cut second =
        mediatest::cutSliceVideo(pFrame, VX_SYSNET_SLICE_PAYLOAD_MAX, first.after);
    const mediatest::Cut third =
        mediatest::cutSliceVideo(pFrame, VX_SYSNET_SLICE_PAYLOAD_MAX, second.after);

    Script frames;
    frames.rawAll(kRawVideo, first.datagrams);
    frames.rawAll(kRawVideo, second.datagrams);
    frames.rawAll(kRawVideo, third.datagrams);
    seeds.add("i_frame_then_p_frames", frames.bytes());

    // The middle slice of the I frame comes late, retransmitted; a second later the loss
    // window closes.
    Script resent;
    resent.raw(kRawVideo, first.datagrams[0]);
    resent.raw(kRawVideo, first.datagrams[2]);
    resent.raw(kRawVideo, second.datagrams[0]);
    resent.raw(kRawVideo, retransmitted(first.datagrams[1]));
    resent.raw(kRawVideo, second.datagrams[1]);
    resent.advance(100);
    resent.op(kLossCheck);
    resent.rawAll(kRawVideo, third.datagrams);
    seeds.add("lost_slice_resent", resent.bytes());

    const media_head_s sound = mediatest::audioHead(400);
    const mediatest::Cut audio = mediatest::cutSliceAudio(sound, VX_SYSNET_SLICE_PAYLOAD_MAX, {});
    const mediatest::Cut more =
        mediatest::cutSliceAudio(sound, VX_SYSNET_SLICE_PAYLOAD_MAX, audio.after);
    Script audioFrames;
    audioFrames.rawAll(kRawAudio, audio.datagrams);
    audioFrames.rawAll(kRawAudio, more.datagrams);
    audioFrames.op(kResetRequest);
    audioFrames.rawAll(kRawAudio, audio.datagrams);
    seeds.add("audio_frames", audioFrames.bytes());

    // Built slices: an I frame, a gap, a stuck head that times out, a restart, audio.
    Script built;
    built.built(kBuiltVideo, 0, 0, 1, kStart, 1000);
    built.built(kBuiltVideo, 1, 0, 1, kEnd, 1000);
    built.built(kBuiltVideo, 1, 1, 0, kStart | kEnd, 800);
    built.built(kBuiltVideo, 5, 1, 0, kStart, 800);
    built.built(kBuiltVideo, 1, 0, 0, kEnd, 800);
    built.advance(30);
    built.built(kBuiltVideo, -4, 0, 0, kRetrans, 800);
    built.built(kBuiltVideo, 10, 1, 1, kStart | kEnd, 1454);
    built.built(kBuiltVideo, 1, 1, 0, kStart | kEnd | kJump, 100);
    built.built(kBuiltVideo, 1, 1, 0, kStart | kEnd | kBadInfoLength, 100);
    built.built(kBuiltAudio, 0, 0, 0, kStart | kEnd, 300);
    built.built(kBuiltAudio, 2, 0, 0, kStart, 300);
    built.built(kBuiltAudio, 1, 1, 0, kStart | kEnd, 300);
    built.advance(100);
    built.op(kLossCheck);
    seeds.add("built_slices", built.bytes());

    // A frame larger than a small output buffer.
    Script large;
    large.built(kBuiltVideo, 0, 0, 1, kStart, 1454);
    large.built(kBuiltVideo, 1, 0, 1, 0, 1454);
    large.built(kBuiltVideo, 1, 0, 1, 0, 1454);
    large.built(kBuiltVideo, 1, 0, 1, kEnd, 1454);
    large.smallOutput();
    seeds.add("frame_larger_than_output", large.bytes());

    uint8_t infoLength[2];
    ByteWriter<uint16_t, 2>::WriteLittleEndian(infoLength, VX_SYSNET_SLICE_INFO_LEN);
    seeds.word(std::string(infoLength, infoLength + sizeof(infoLength)));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> output(kTransportFrameSize);
    const uint32_t frameSize = size > 0 && (data[0] & 0x80) ? kSmallFrameSize : kTransportFrameSize;
    vxtest::FakeClock clock;
    PendingNack nack;
    JitterBuffer buffer(nack);
    Counters counters;
    Reader in(data, size);
    while (!in.done()) {
        const uint8_t operation = in.byte() % kOperations;
        std::vector<uint8_t> slice;
        switch (operation) {
            case kRawVideo:
            case kRawAudio:
                slice = in.bytes(in.u16() % (kRawMax + 1));
                break;
            case kBuiltVideo:
            case kBuiltAudio:
                slice = builtSlice(operation == kBuiltAudio, in, counters);
                break;
            case kAdvance:
                clock.advance(std::chrono::milliseconds(10 * in.byte()));
                continue;
            case kLossCheck:
                buffer.checkLossWindow();
                continue;
            case kResetRequest:
                buffer.SendResetResult();
                continue;
        }
        const bool isVideo = operation == kRawVideo || operation == kBuiltVideo;
        uint8_t frameType = 0;
        // The slice's own vector, sized exactly: a read past it shows under AddressSanitizer.
        const int result = isVideo ? buffer.getVideoFrame(slice.data(), uint32_t(slice.size()),
                                                          output.data(), frameSize, frameType)
                                   : buffer.getAudioFrame(slice.data(), uint32_t(slice.size()),
                                                          output.data(), frameSize, frameType);
        vxfuzz::require(result > 0 ? uint32_t(result) <= frameSize : isResultCode(result),
                        "a frame fits the output buffer; anything else is a result code");
        vxfuzz::require(result <= 0 || isVideo || frameType == 2, "an audio frame has type 2");
    }
    return 0;
}
