/*
 * Cuts one frame into datagrams for one unicast destination and sends them. Each of the four entry
 * functions checks its arguments, sets up a Destination on its own stack, and passes a cutter a
 * sink made of one of Destination's static functions and that object's address. The cutter calls
 * the sink with batches of datagrams, and the sink logs, sends and, for slice video, records them.
 * No state outlives a call here except the counters written back to the caller and the history
 * kept by CVXMediaTransMng.
 */
#include "VXMediaTransSend.h"

#include "ByteIO.h"
#include "FileUtils.h"
#include "VXMediaTransMng.h"
#include "vx_log.h"
#include "vx_mediatrans_utils.h"

namespace {

const char* const kLogger = "sys.mediatransmng";
const char* const kSendFailure = "media trans send data failure!!!!";

// The per-piece debug line of normal mode: the 2.4 GHz receiver port with "/tmp/debug_seq",
// else the 5 GHz one with "/tmp/debug_seq_1"; null for none.
const char* normalDebugFormat(uint16_t port)
{
    // The port is compared first, so the file system is asked only for these two ports. Both
    // formats must take one unsigned and one int, because sendNormal passes exactly those.
    if (port == 40006 && XFilePathExists("/tmp/debug_seq"))
        return "发送2.4G seqAbs:%u, rx_index:%d";
    if (port == 40005 && XFilePathExists("/tmp/debug_seq_1"))
        return "发送5G seqAbs:%u, rx_index:%d";
    return nullptr;
}

// Sends the datagrams of a cutter to the piece info's destination; the normal-mode sink logs
// each piece's sequence when its switch file exists, the slice sink each piece when
// "/tmp/slice_send" exists.
struct Destination {
    // Borrowed, not owned: the piece info must stay alive until the cutter returns.
    const vx_pieceinfo_t* info;
    const char* debugFormat;  // normal mode
    bool logSlices;           // slice video
    // Slices handed over in earlier batches of this frame, so that log numbering runs on: after a
    // first batch of 3, the next one starts at 3.
    uint32_t piece;
    uint32_t pieces;

    // The parts come in pairs, header then payload, so count datagrams take 2 * count entries.
    uint32_t send(const struct iovec* parts, uint32_t count) const
    {
        return vx_mediatrans_udp_send(info->s32Sock, parts, count, info->strDstAddr.c_str(),
                                      info->u16DstPort);
    }

    static uint32_t sendNormal(const struct iovec* parts, uint32_t count, void* user)
    {
        const Destination* to = static_cast<const Destination*>(user);
        // Datagram i has its header at parts[2 * i], with the sequence in bytes 2 to 5,
        // little-endian. Logging precedes the send, so a line also appears for a datagram whose
        // send then fails.
        if (to->debugFormat != nullptr)
            for (uint32_t i = 0; i < count; ++i)
                VX_LOG(kLogger, VX_LOG_DEBUG, to->debugFormat,
                       ByteReader<uint32_t, 4>::ReadLittleEndian(
                           static_cast<const uint8_t*>(parts[2 * i].iov_base) + 2),
                       int(to->info->u32SinkIndex));
        return to->send(parts, count);
    }

    static uint32_t sendPlain(const struct iovec* parts, uint32_t count, void* user)
    {
        return static_cast<const Destination*>(user)->send(parts, count);
    }

    static uint32_t sendSlice(const struct iovec* parts, uint32_t count, void* user)
    {
        Destination* to = static_cast<Destination*>(user);
        for (uint32_t i = 0; to->logSlices && i < count; ++i)
            to->logSlice(static_cast<const uint8_t*>(parts[2 * i].iov_base), to->piece + i);
        // Advances by what was cut, not by what was sent, and only after the loop above has used
        // the old value.
        to->piece += count;
        const uint32_t sent = to->send(parts, count);
        // Only datagrams that went out are kept: with count 8 and sent 5, the first 5. The cap at
        // count keeps _keepHistory from reading beyond the parts.
        if (to->info->bKeepHistory)
            CVXMediaTransMng::_keepHistory(parts, sent < count ? sent : count);
        return sent;
    }

    // Decodes the finished header bytes, so the log shows what the datagram really carries.
    void logSlice(const uint8_t* header, uint32_t index) const
    {
        _vx_sysnet_slice_head slice;
        vx_sysnet_slice_head_rl(header, &slice);
        const _vx_sysnet_prt_media& video = slice.stVideo;
        VX_LOG(kLogger, VX_LOG_DEBUG, "u8Frametype:%d, packseq:%d, num:%d, len:%d start:%d end:%d ",
               video.u8Frametype, int(index), int(pieces), int(video.u16PayloadLen),
               video.u8FrameStart, video.u8FrameEnd);
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "u32SeqOfFrame:%d u32Sequence:%d u16PayloadLen:%d u64TimeStamp:%llu u16HeadLen:%d",
               int(video.u32SeqOfFrame), int(video.u32Sequence), int(video.u16PayloadLen),
               static_cast<unsigned long long>(video.u64TimeStamp), int(video.u16HeadLen));
    }
};

Destination destinationOf(const vx_pieceinfo_t* info)
{
    return Destination{info, nullptr, false, 0, 0};
}

bool usable(const vx_pieceinfo_t* info, const media_head_s* head)
{
    // Null data passes only with length 0; such an empty frame still goes on to the cutter.
    return info != nullptr && head != nullptr && (info->pu8Data != nullptr || info->u32Len == 0);
}

int reportFailure()
{
    VX_LOG(kLogger, VX_LOG_ERROR, "%s", kSendFailure);
    return -1;
}

}  // namespace

int _sendUdpPkgV2(int8_t kind, vx_pieceinfo_t* info, media_head_s* head, uint32_t* seq)
{
    if (!usable(info, head) || seq == nullptr)
        return -1;
    // Any kind other than audio is treated as video, here and in the application mode.
    const bool audio = kind == VX_PIECE_KIND_AUDIO;
    Destination to = destinationOf(info);
    to.debugFormat = normalDebugFormat(info->u16DstPort);
    vx_sysnet_sink_t sink = {Destination::sendNormal, &to};
    // The start comes from the piece info; the incoming *seq is never read, and it stays unchanged
    // when the arguments are rejected.
    uint32_t sequence = info->u32SeqStart;
    int result = vx_sysnet_cut_normal(
        info->pu8Data, info->u32Len, audio ? VX_SYSNET_KIND_AUDIO : VX_SYSNET_KIND_VIDEO, head,
        info->u16FrameCnt, audio ? info->u32AudioFrameNo : info->u32VideoFrameNo, &sequence, &sink);
    *seq = sequence;
    return result == 0 ? 0 : reportFailure();
}

int _sendAppUdpPkgV2(int8_t kind, vx_pieceinfo_t* info, media_head_s* head, uint32_t* counter)
{
    (void)counter;
    if (!usable(info, head))
        return -1;
    Destination to = destinationOf(info);
    vx_sysnet_sink_t sink = {Destination::sendPlain, &to};
    const uint8_t appKind =
        kind == VX_PIECE_KIND_AUDIO ? VX_SYSNET_APP_KIND_AUDIO : VX_SYSNET_APP_KIND_VIDEO;
    if (vx_sysnet_cut_app(info->pu8Data, info->u32Len, appKind, info->u16FrameCnt, &sink) != 0)
        return reportFailure();
    return 0;
}

int CVXMediaTransMng::_sendUdpVideoFrame(vx_pieceinfo_t* info, media_head_s* head, uint32_t* seq,
                                         uint32_t* frameSeq)
{
    if (!usable(info, head) || seq == nullptr || frameSeq == nullptr)
        return -1;
    Destination to = destinationOf(info);
    to.logSlices = XFilePathExists("/tmp/slice_send") == 1;
    // Rounds up, for the log only: with 1454 bytes a piece, 2908 bytes give 2 and 3000 give 3.
    to.pieces = (info->u32Len + VX_SYSNET_SLICE_PAYLOAD_MAX - 1) / VX_SYSNET_SLICE_PAYLOAD_MAX;
    vx_sysnet_sink_t sink = {Destination::sendSlice, &to};
    uint32_t sequence = info->u32SeqStart;
    uint32_t frameSequence = info->u32FrameSeq;
    int result = vx_sysnet_cut_slice_video(info->pu8Data, info->u32Len, VX_SYSNET_SLICE_PAYLOAD_MAX,
                                           head, &sequence, &frameSequence, &sink);
    *seq = sequence;
    *frameSeq = frameSequence;
    return result == 0 ? 0 : reportFailure();
}

int CVXMediaTransMng::_sendUdpAudioFrame(vx_pieceinfo_t* info, media_head_s* head,
                                         uint32_t* audioSeq)
{
    if (!usable(info, head) || audioSeq == nullptr)
        return -1;
    Destination to = destinationOf(info);
    // The plain sink neither logs nor keeps history, so bKeepHistory has no effect on audio.
    vx_sysnet_sink_t sink = {Destination::sendPlain, &to};
    uint32_t sequence = info->u32AudioSeqStart;
    int result = vx_sysnet_cut_slice_audio(info->pu8Data, info->u32Len, VX_SYSNET_SLICE_PAYLOAD_MAX,
                                           head, info->u32AudioFrameNo + 1, &sequence, &sink);
    *audioSeq = sequence;
    return result == 0 ? 0 : reportFailure();
}
