/*
 * Builds the header of one AAC frame in a single call, clearing the whole structure first so that
 * fields not set here read as 0.
 */
#include "vx_frame_info.h"

void vx_frame_info_fill_audio(_vx_frame_info* pstInfo, uint32_t u32Addr, uint32_t u32Len,
                              uint64_t u64Pts, uint32_t u32Seq)
{
    *pstInfo = _vx_frame_info{};
    pstInfo->u8Magic1 = VX_FRAME_MAGIC;
    pstInfo->u8Magic2 = VX_FRAME_MAGIC;
    pstInfo->u8FrameType = VX_FRAME_TYPE_AUDIO;
    pstInfo->u32FrameLen = u32Len;
    pstInfo->u32Codec = VX_FRAME_CODEC_AAC;
    pstInfo->u64Pts = u64Pts;
    // Multiplying before dividing keeps the fraction of a millisecond: 21333 microseconds give
    // 1023 ticks, not 1008.
    pstInfo->u64MediaPts = u64Pts * 48 / 1000;
    pstInfo->u32Seq = u32Seq;
    pstInfo->u16PackCount = 1;
    pstInfo->stPack[0].u32Addr = u32Addr;
    pstInfo->stPack[0].u32Len = u32Len;
}
