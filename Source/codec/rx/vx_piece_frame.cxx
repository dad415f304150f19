/*
 * Builds one frame at a time in a fixed buffer. Put parses a datagram, then either opens a frame
 * at piece 1 or requires the piece to continue the open one, and appends its bytes. A completed
 * frame stays readable through the accessors only until the next Put, so the caller has to use it
 * before then.
 */
#include "vx_piece_frame.h"

#include "vx_log.h"

#include <string.h>

#include <new>

namespace {
const char* const kLogger = "sys.codec";
}

// A failed allocation leaves the buffer null instead of throwing, so Valid() must hold before Put
// copies into it.
VXPieceFrame::VXPieceFrame(uint32_t u32Capacity)
    : m_pu8Buf(new (std::nothrow) uint8_t[u32Capacity]), m_u32Capacity(u32Capacity)
{
}

void VXPieceFrame::discard()
{
    m_u32Len = 0;
    m_u32NextSeq = 0;
}

VXPieceFrame::Result VXPieceFrame::Put(const uint8_t* pu8Datagram, uint32_t u32Length,
                                       uint32_t* pu32Seq)
{
    vx_sysnet_normal_t stPiece;
    const VX_SYSNET_CHECK_E enCheck = vx_sysnet_read_normal(pu8Datagram, u32Length, &stPiece);
    *pu32Seq = stPiece.stPiece.u32SeqAbs;
    const _vx_sysnet_prt_piece& stHead = stPiece.stPiece;
    if (enCheck != VX_SYSNET_CHECK_OK) {
        if (stHead.u16PackSeq == 1 && u32Length < VX_SYSNET_NORMAL_ROOM)
            VX_LOG(kLogger, VX_LOG_ERROR, "stMediaData.u16PackSeq:%d nReadLen:%d",
                   int(stHead.u16PackSeq), int(u32Length));
        else
            VX_LOG(kLogger, VX_LOG_ERROR, "nReadLen:%d (%s)", int(u32Length),
                   vx_sysnet_check_text(enCheck));
        discard();
        return VX_PIECE_REFUSED;
    }
    if (stHead.u16PackSeq == 1) {
        // A wanted index other than 0 means the previous frame never completed; it is given up and
        // this piece opens a new one.
        if (m_u32NextSeq != 0)
            VX_LOG(kLogger, VX_LOG_ERROR,
                   "frame pack is lost, localPackid:%d, stMediaData.u16PackSeq:%d, mediaPackid:%d!",
                   int(m_u16FrameCnt), int(stHead.u16PackSeq), int(stHead.u16FrameCnt));
        discard();
        m_stFrame = stPiece.stFrame;
        m_u16FrameCnt = stHead.u16FrameCnt;
        m_u16PackNum = stHead.u16PackNum;
        m_u16Kind = stHead.u16Kind;
        m_u32NextSeq = 1;
    } else if (m_u32NextSeq == 0 || stHead.u16FrameCnt != m_u16FrameCnt ||
               stHead.u16PackSeq != m_u32NextSeq || stHead.u16PackNum != m_u16PackNum) {
        VX_LOG(kLogger, VX_LOG_ERROR,
               "frame pack is lost, localPackid:%d, stMediaData.u16PackSeq:%d, mediaPackid:%d!",
               int(m_u16FrameCnt), int(stHead.u16PackSeq), int(stHead.u16FrameCnt));
        discard();
        return VX_PIECE_REFUSED;
    }
    // Compared by subtraction, which cannot wrap because the filled length never exceeds the
    // capacity.
    if (stPiece.u32DataLen > m_u32Capacity - m_u32Len) {
        VX_LOG(kLogger, VX_LOG_ERROR, "frame longer than %u bytes, dropped", m_u32Capacity);
        discard();
        return VX_PIECE_REFUSED;
    }
    if (stPiece.u32DataLen != 0)
        memcpy(m_pu8Buf.get() + m_u32Len, stPiece.pu8Data, stPiece.u32DataLen);
    m_u32Len += stPiece.u32DataLen;
    // With a count of 3, the third piece moves the wanted index to 4, past the count, and
    // completes the frame.
    if (++m_u32NextSeq <= m_u16PackNum)
        return VX_PIECE_PENDING;
    m_u32NextSeq = 0;
    return VX_PIECE_COMPLETE;
}
