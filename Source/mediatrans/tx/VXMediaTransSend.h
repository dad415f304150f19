#ifndef VXMEDIATRANSSEND_H
#define VXMEDIATRANSSEND_H

// The packetisers of the transmitter's transmit threads: each cuts one frame for one unicast
// destination into datagrams and sends them back to back through the media send path
// (vx_mediatrans_udp_send), up to VX_SYSNET_BATCH_MAX datagrams with one call. The frame is
// sent from where the piece info points: only the headers are written, each datagram's apart,
// and the frame itself is never copied or changed.
//
// The counters belong to the calling thread: a packetiser starts from the numbers in the piece
// info and writes back through its counter arguments every number it handed to a send, also
// when a send failed, so that the next destination of the same frame never repeats a number
// for other bytes. A failed send abandons the rest of the frame for that destination (-1); the
// caller goes on with the next one.

#include "vx_media_datagram.h"

#include <stdint.h>

#include <string>

// One frame for one destination.
struct vx_pieceinfo_t {
    const uint8_t* pu8Data = nullptr;
    uint32_t u32Len = 0;
    std::string strDstAddr;
    uint16_t u16DstPort = 0;
    uint16_t u16FrameCnt = 0;       // normal and application mode
    uint32_t u32SeqStart = 0;       // first piece sequence: normal mode, slice video
    uint32_t u32AudioSeqStart = 0;  // first audio packet sequence: slice audio
    uint32_t u32FrameSeq = 0;       // slice video frame sequence before this frame
    uint32_t u32VideoFrameNo = 0;
    uint32_t u32AudioFrameNo = 0;
    uint8_t u8Kind = 0;  // 1 video, 2 audio
    int s32Sock = -1;
    uint32_t u32SinkIndex = 0;  // position among the sinks served with this frame, from 0
    bool bKeepHistory = false;  // slice video: keep the datagrams sent for retransmission
};

enum {
    VX_PIECE_KIND_VIDEO = 1,
    VX_PIECE_KIND_AUDIO = 2,
};

// Normal mode (sub-stream to receivers). *seq receives the sequence after the last piece sent
// or failed. 0, or -1 when a send failed or the frame cannot be cut.
int _sendUdpPkgV2(int8_t kind, vx_pieceinfo_t* info, media_head_s* head, uint32_t* seq);

// Application mode (phone app): the piece info's data starts with the 36 bytes of the media
// description. The counter is not used. 0, or -1 when a send failed or the stream cannot be
// cut.
int _sendAppUdpPkgV2(int8_t kind, vx_pieceinfo_t* info, media_head_s* head, uint32_t* counter);

#endif
