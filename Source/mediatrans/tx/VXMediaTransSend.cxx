#include "VXMediaTransSend.h"

#include "ByteIO.h"
#include "FileUtils.h"
#include "VXMediaTransMng.h"
#include "vx_log.h"
#include "vx_mediatrans_utils.h"

#include <string.h>

namespace {

const char* const kLogger = "sys.mediatransmng";
const char* const kSendFailure = "media trans send data failure!!!!";

// The per-piece debug line of normal mode: the 2.4 GHz receiver port with "/tmp/debug_seq",
// else the 5 GHz one with "/tmp/debug_seq_1"; null for none.
const char* normalDebugFormat(uint16_t port)
{
    if (port == 40006 && XFilePathExists("/tmp/debug_seq"))
        return "发送2.4G seqAbs:%u, rx_index:%d";
    if (port == 40005 && XFilePathExists("/tmp/debug_seq_1"))
        return "发送5G seqAbs:%u, rx_index:%d";
    return nullptr;
}

// Sends each datagram of a cutter to the piece info's destination; the slice sink also logs
// each piece when "/tmp/slice_send" exists.
struct Destination {
    const vx_pieceinfo_t* info;
    const char* debugFormat;  // normal mode
    bool logSlices;           // slice video
    uint32_t piece;
    uint32_t pieces;

    int send(const uint8_t* datagram, uint32_t length) const
    {
        return vx_mediatrans_udp_send(info->s32Sock, datagram, length, info->strDstAddr.c_str(),
                                      info->u16DstPort);
    }

    static int sendNormal(const uint8_t* datagram, uint32_t length, void* user)
    {
        const Destination* to = static_cast<const Destination*>(user);
        if (to->debugFormat != nullptr)
            VX_LOG(kLogger, VX_LOG_DEBUG, to->debugFormat,
                   ByteReader<uint32_t, 4>::ReadLittleEndian(datagram + 2),
                   int(to->info->u32SinkIndex));
        return to->send(datagram, length);
    }

    static int sendPlain(const uint8_t* datagram, uint32_t length, void* user)
    {
        return static_cast<const Destination*>(user)->send(datagram, length);
    }

    static int sendSlice(const uint8_t* datagram, uint32_t length, void* user)
    {
        Destination* to = static_cast<Destination*>(user);
        if (to->logSlices) {
            vx_sysnet_slice_t slice;
            vx_sysnet_read_slice(datagram, length, &slice);
            const _vx_sysnet_prt_media& video = slice.stHead.stVideo;
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "u8Frametype:%d, packseq:%d, num:%d, len:%d start:%d end:%d ", video.u8Frametype,
                   int(to->piece), int(to->pieces), int(video.u16PayloadLen), video.u8FrameStart,
                   video.u8FrameEnd);
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "u32SeqOfFrame:%d u32Sequence:%d u16PayloadLen:%d u64TimeStamp:%llu "
                   "u16HeadLen:%d",
                   int(video.u32SeqOfFrame), int(video.u32Sequence), int(video.u16PayloadLen),
                   static_cast<unsigned long long>(video.u64TimeStamp), int(video.u16HeadLen));
        }
        ++to->piece;
        return to->send(datagram, length);
    }
};

Destination destinationOf(const vx_pieceinfo_t* info)
{
    return Destination{info, nullptr, false, 0, 0};
}

bool usable(const vx_pieceinfo_t* info, const media_head_s* head, const uint8_t* sendBuf)
{
    return info != nullptr && head != nullptr && sendBuf != nullptr &&
           (info->pu8Data != nullptr || info->u32Len == 0);
}

// Copies the frame behind room bytes of the send buffer.
void placeFrame(uint8_t* sendBuf, uint32_t room, const vx_pieceinfo_t* info)
{
    if (info->u32Len > 0)
        memcpy(sendBuf + room, info->pu8Data, info->u32Len);
}

int reportFailure()
{
    VX_LOG(kLogger, VX_LOG_ERROR, "%s", kSendFailure);
    return -1;
}

}  // namespace

int _sendUdpPkgV2(int8_t kind, vx_pieceinfo_t* info, media_head_s* head, uint32_t* seq,
                  uint8_t* sendBuf)
{
    if (!usable(info, head, sendBuf) || seq == nullptr)
        return -1;
    placeFrame(sendBuf, VX_SYSNET_NORMAL_ROOM, info);
    const bool audio = kind == VX_PIECE_KIND_AUDIO;
    Destination to = destinationOf(info);
    to.debugFormat = normalDebugFormat(info->u16DstPort);
    vx_sysnet_sink_t sink = {Destination::sendNormal, &to};
    uint32_t sequence = info->u32SeqStart;
    int result = vx_sysnet_cut_normal(
        sendBuf, info->u32Len, audio ? VX_SYSNET_KIND_AUDIO : VX_SYSNET_KIND_VIDEO, head,
        info->u16FrameCnt, audio ? info->u32AudioFrameNo : info->u32VideoFrameNo, &sequence, &sink);
    *seq = sequence;
    return result == 0 ? 0 : reportFailure();
}

int _sendAppUdpPkgV2(int8_t kind, vx_pieceinfo_t* info, media_head_s* head, uint32_t* counter,
                     uint8_t* sendBuf)
{
    (void)counter;
    if (!usable(info, head, sendBuf))
        return -1;
    placeFrame(sendBuf, VX_SYSNET_APP_HEAD_LEN, info);
    Destination to = destinationOf(info);
    vx_sysnet_sink_t sink = {Destination::sendPlain, &to};
    const uint8_t appKind =
        kind == VX_PIECE_KIND_AUDIO ? VX_SYSNET_APP_KIND_AUDIO : VX_SYSNET_APP_KIND_VIDEO;
    if (vx_sysnet_cut_app(sendBuf, info->u32Len, appKind, info->u16FrameCnt, &sink) != 0)
        return reportFailure();
    return 0;
}

int CVXMediaTransMng::_sendUdpVideoFrame(vx_pieceinfo_t* info, media_head_s* head, uint32_t* seq,
                                         uint32_t* frameSeq, uint8_t* sendBuf)
{
    if (!usable(info, head, sendBuf) || seq == nullptr || frameSeq == nullptr)
        return -1;
    placeFrame(sendBuf, VX_SYSNET_SLICE_HEAD_LEN, info);
    Destination to = destinationOf(info);
    to.logSlices = XFilePathExists("/tmp/slice_send") == 1;
    to.pieces = (info->u32Len + VX_SYSNET_SLICE_PAYLOAD_MAX - 1) / VX_SYSNET_SLICE_PAYLOAD_MAX;
    vx_sysnet_sink_t sink = {Destination::sendSlice, &to};
    uint32_t sequence = info->u32SeqStart;
    uint32_t frameSequence = info->u32FrameSeq;
    int result = vx_sysnet_cut_slice_video(sendBuf, info->u32Len, VX_SYSNET_SLICE_PAYLOAD_MAX, head,
                                           &sequence, &frameSequence, &sink);
    *seq = sequence;
    *frameSeq = frameSequence;
    return result == 0 ? 0 : reportFailure();
}

int CVXMediaTransMng::_sendUdpAudioFrame(vx_pieceinfo_t* info, media_head_s* head,
                                         uint32_t* audioSeq, uint8_t* sendBuf)
{
    if (!usable(info, head, sendBuf) || audioSeq == nullptr)
        return -1;
    placeFrame(sendBuf, VX_SYSNET_SLICE_HEAD_LEN, info);
    Destination to = destinationOf(info);
    vx_sysnet_sink_t sink = {Destination::sendPlain, &to};
    uint32_t sequence = info->u32AudioSeqStart;
    int result = vx_sysnet_cut_slice_audio(sendBuf, info->u32Len, VX_SYSNET_SLICE_PAYLOAD_MAX, head,
                                           info->u32AudioFrameNo + 1, &sequence, &sink);
    *audioSeq = sequence;
    return result == 0 ? 0 : reportFailure();
}
