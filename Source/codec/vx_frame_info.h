#ifndef VX_FRAME_INFO_H
#define VX_FRAME_INFO_H

// The frame header that the encoder side puts in front of every encoded frame: the first 469
// bytes of every AV buffer record, followed by the payload of each valid pack in table order.
// Packed, little-endian on every target of this system (x86-64 and 32-bit ARM alike), with the
// same size and offsets on both: the pack addresses are 32-bit numbers, not pointers.

#include <stddef.h>
#include <stdint.h>

#define VX_FRAME_MAGIC 0x47  // 'G', both magic bytes
#define VX_FRAME_MAX_PACKS 48

// u8FrameType
enum {
    VX_FRAME_TYPE_P = 0,  // any video frame that is not a key frame
    VX_FRAME_TYPE_I = 1,  // key frame: parameter sets in front of the picture
    VX_FRAME_TYPE_AUDIO = 2,
};

// u32Codec
enum {
    VX_FRAME_CODEC_H264 = 0,
    VX_FRAME_CODEC_AAC = 1,
    VX_FRAME_CODEC_H265 = 2,
};

// Encoder stream index.
typedef enum {
    EM_STREAM_TYPE_MAIN = 0,    // main video stream
    EM_STREAM_TYPE_SUB = 1,     // sub-stream video
    EM_STREAM_TYPE_AUDIO = 2,   // audio
    EM_STREAM_TYPE_AUDIO2 = 3,  // second audio (never produced by the transmitter)
} EM_STREAM_TYPE_T;

// One pack of the frame: its payload in the writer's stream buffer, valid only during the
// hand-over callback. Consumers take the bytes from the record, never from the address.
struct __attribute__((packed)) _vx_frame_pack {
    uint32_t u32Addr;
    uint32_t u32Len;
};

struct __attribute__((packed)) _vx_frame_info {
    uint8_t u8Magic1;       // VX_FRAME_MAGIC
    uint8_t u8Magic2;       // VX_FRAME_MAGIC
    uint8_t u8FrameType;    // VX_FRAME_TYPE_*
    uint32_t u32FrameLen;   // payload bytes: the sum of the valid packs' lengths
    uint64_t u64Pts;        // microseconds
    uint64_t u64MediaPts;   // video: 90 kHz clock (PTS * 9 / 100); audio: 48 kHz (PTS * 48 / 1000)
    uint32_t u32Seq;        // frame sequence number the SDK reports with the stream
    uint32_t u32Codec;      // VX_FRAME_CODEC_*
    uint32_t u32FrameRate;  // video: the channel's destination frame rate; audio: 0
    uint32_t u32Reserved;   // 0
    uint32_t u32Gop;        // video: the GOP length of the channel's rate control; audio: 0
    uint32_t u32IFrameCount;    // video: key frames since the channel was created; audio: 0
    uint32_t u32FrameSeqOfGop;  // video: frames since the last key frame; audio: 0
    struct _vx_frame_pack stPack[VX_FRAME_MAX_PACKS];  // entries past u16PackCount are stale
    uint16_t u16PackCount;                             // valid entries: 1 to 48 (video), 1 (audio)
    uint8_t u8EndFlag;                                 // 1 on every H.265 video frame, else 0
    uint8_t u8StartFlag;                               // 1 on every H.265 video frame, else 0
    uint8_t au8Reserved[30];
};

#ifdef __cplusplus
static_assert(sizeof(_vx_frame_info) == 469, "the frame header is 469 bytes");
static_assert(offsetof(_vx_frame_info, u64Pts) == 7, "PTS at byte 7");
static_assert(offsetof(_vx_frame_info, u32Gop) == 39, "GOP at byte 39");
static_assert(offsetof(_vx_frame_info, stPack) == 51, "pack table at byte 51");
static_assert(offsetof(_vx_frame_info, u16PackCount) == 435, "pack count at byte 435");
static_assert(offsetof(_vx_frame_info, au8Reserved) == 439, "reserved tail at byte 439");
// Fills the header of one audio frame (one AAC frame with its ADTS header at u32Addr): frame
// type 2, codec 1, pack count 1, media-clock PTS on the 48 kHz clock; every other field 0.
void vx_frame_info_fill_audio(struct _vx_frame_info* pstInfo, uint32_t u32Addr, uint32_t u32Len,
                              uint64_t u64Pts, uint32_t u32Seq);

#endif

#define VX_FRAME_INFO_SIZE 469

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the frame header is laid out for little-endian targets"
#endif

// Fills the header of one audio frame (one AAC frame with its ADTS header at u32Addr): frame
// type 2, codec 1, pack count 1, media-clock PTS on the 48 kHz clock; every other field 0.
void vx_frame_info_fill_audio(struct _vx_frame_info* pstInfo, uint32_t u32Addr, uint32_t u32Len,
                              uint64_t u64Pts, uint32_t u32Seq);

#endif
