#ifndef VX_FRAME_INFO_PROVISIONAL_H
#define VX_FRAME_INFO_PROVISIONAL_H

// PROVISIONAL: the encoded frame header and the stream types, as far as the audio encoder and
// the codec facade need them, until the frame header module of the video encoder side lands.
// That module's header (vx_frame_info.h) replaces this file at the merge.

#include <stdint.h>

// Stream types.
typedef enum {
    EM_STREAM_TYPE_MAIN = 0,  // main video stream
    EM_STREAM_TYPE_SUB = 1,   // sub-stream video
    EM_STREAM_TYPE_AUDIO = 2,
    EM_STREAM_TYPE_AUDIO2 = 3,  // never produced by the transmitter
} EM_STREAM_TYPE_T;

#define VX_FRAME_MAGIC 0x47
#define VX_FRAME_MAX_PACKS 48

enum {
    VX_FRAME_TYPE_P = 0,
    VX_FRAME_TYPE_I = 1,
    VX_FRAME_TYPE_AUDIO = 2,
};

enum {
    VX_FRAME_CODEC_H264 = 0,
    VX_FRAME_CODEC_AAC = 1,
    VX_FRAME_CODEC_H265 = 2,
};

#pragma pack(push, 1)
typedef struct {
    uint32_t u32Addr;
    uint32_t u32Len;
} _vx_frame_pack;

// The 469-byte header in front of every encoded frame; little-endian fields, no alignment.
typedef struct {
    uint8_t u8Magic1;
    uint8_t u8Magic2;
    uint8_t u8FrameType;
    uint32_t u32FrameLen;
    uint64_t u64Pts;
    uint64_t u64MediaPts;
    uint32_t u32Seq;
    uint32_t u32Codec;
    uint32_t u32FrameRate;
    uint32_t u32Reserved;
    uint32_t u32Gop;
    uint32_t u32IFrameCount;
    uint32_t u32FrameSeqOfGop;
    _vx_frame_pack stPack[VX_FRAME_MAX_PACKS];
    uint16_t u16PackCount;
    uint8_t u8EndFlag;
    uint8_t u8StartFlag;
    uint8_t au8Reserved[30];
} _vx_frame_info;
#pragma pack(pop)

static_assert(sizeof(_vx_frame_info) == 469, "the frame header is 469 bytes");

#endif
