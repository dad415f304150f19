#ifndef VX_PIECE_FRAME_H
#define VX_PIECE_FRAME_H

// Joins the unicast datagrams of the H.264 stream (18-byte piece header and piece, the first
// piece starting with the 24-byte frame header) back into frames, as they come out of the AV
// buffer in sequence order. A frame is complete only when its pieces 1 .. count all arrived in
// order, with one frame counter: a missing, repeated or refused piece discards the frame in
// progress (logged), so that the decoder never gets a frame with a hole. Frames longer than the
// buffer are discarded too.

#include "vx_media_datagram.h"

#include <stdint.h>

#include <memory>

class VXPieceFrame {
public:
    enum Result {
        VX_PIECE_PENDING = 0,   // the datagram was taken; the frame is not complete yet
        VX_PIECE_COMPLETE = 1,  // a frame is complete: Kind(), Head(), Data(), Length()
        VX_PIECE_REFUSED = 2,   // the datagram was not taken (its frame, if any, discarded)
    };

    explicit VXPieceFrame(uint32_t u32Capacity);
    // False when the buffer could not be allocated.
    bool Valid() const { return m_pu8Buf != nullptr; }

    // One datagram of length bytes. pu32Seq (when it holds a piece header) gets its absolute
    // sequence, also when the datagram is refused; 0 otherwise.
    Result Put(const uint8_t* pu8Datagram, uint32_t u32Length, uint32_t* pu32Seq);

    uint16_t Kind() const { return m_u16Kind; }
    const _vx_sysnet_prt_frame& Head() const { return m_stFrame; }
    const uint8_t* Data() const { return m_pu8Buf.get(); }
    uint32_t Length() const { return m_u32Len; }

private:
    void discard();

    std::unique_ptr<uint8_t[]> m_pu8Buf;
    uint32_t m_u32Capacity;
    uint32_t m_u32Len = 0;
    uint32_t m_u32NextSeq = 0;  // the piece index wanted next, 0 while no frame is open
    uint16_t m_u16PackNum = 0;
    uint16_t m_u16FrameCnt = 0;
    uint16_t m_u16Kind = 0;
    _vx_sysnet_prt_frame m_stFrame = {};
};

#endif
