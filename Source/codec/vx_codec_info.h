#ifndef VX_CODEC_INFO_H
#define VX_CODEC_INFO_H

// The codec information that a codec manager hands to the codec facade for a codec slot, and
// the callback through which encoded frames come back.

#include "vx_frame_info.h"

#include <stdint.h>

// Resolution index (enSize).
enum {
    VX_SIZE_640X480 = 0,
    VX_SIZE_1024X768 = 1,
    VX_SIZE_1400X1050 = 2,
    VX_SIZE_1600X1200 = 3,
    VX_SIZE_2048X1536 = 4,
    VX_SIZE_1680X1050 = 5,
    VX_SIZE_1280X720 = 6,
    VX_SIZE_1920X1080 = 7,
    VX_SIZE_800X600 = 8,
    VX_SIZE_720X576 = 9,
    VX_SIZE_720X480 = 10,
    VX_SIZE_1280X800 = 11,
    VX_SIZE_1280X1024 = 12,
    VX_SIZE_1360X768 = 13,
    VX_SIZE_1366X768 = 14,
    VX_SIZE_1440X900 = 15,
    VX_SIZE_1600X900 = 16,
    VX_SIZE_3840X2160 = 17,
    VX_SIZE_4096X2160 = 18,
    VX_SIZE_BUTT = 19,  // not set yet; not a valid index
};

// Encode type of a video stream (enPayLoad).
enum {
    VX_PAYLOAD_H264 = 0,
    VX_PAYLOAD_H265 = 1,
};

// Rate-control mode of a video stream (enRcMode).
enum {
    VX_RC_MODE_CBR = 0,    // constant bit rate
    VX_RC_MODE_CVBR = 1,   // constrained variable bit rate
    VX_RC_MODE_AVBR = 2,   // adaptive variable bit rate
    VX_RC_MODE_CVBR2 = 3,  // constrained variable bit rate as well
};

// Codec information flags.
enum {
    VX_CODEC_FLAG_ENCODER = 0x01,
    VX_CODEC_FLAG_DECODER = 0x02,
};

// Input selector of the encoder information.
enum {
    VX_CODEC_INPUT_HDMI = 1,
    VX_CODEC_INPUT_SDI = 2,
};

// One video stream.
typedef struct {
    uint32_t u32Reserved[2];
    uint32_t enPayLoad;   // 0 H.264, 1 H.265 (the decoder also knows 2, a JPEG picture)
    uint32_t enSize;      // resolution index
    uint32_t enRcMode;    // 0 CBR, 1 or 3 constrained VBR, 2 adaptive VBR
    uint32_t u32BitRate;  // kbit/s
    uint32_t u32SrcFps;
    uint32_t u32DstFps;
    uint32_t u32Gop;
    uint32_t u32VideoInterlaced;  // 1 interlaced
    // Read only by the decoder side.
    uint8_t u8LogoType;
    uint8_t u8SendData;  // 1: frames are fed to the decoder
    uint8_t u8ClearLastFrame;
} _vx_video_stream_info;

// One audio stream.
typedef struct {
    uint32_t enType;  // 2 AAC
    uint8_t u8Reserved;
    uint32_t u32Reserved;
    uint32_t u32SampleRate;  // of the encoder, Hz
    uint16_t u16SoundMode;   // 1 stereo
    uint32_t u32PtNumPerFrm;
    uint32_t u32ExpandFlag;
    uint32_t u32FrmNum;  // frames buffered by the input
    uint32_t u32Reserved2;
    uint32_t u32ClkSel;
} _vx_audio_info;

#define VX_AUDIO_TYPE_AAC 2

typedef struct {
    uint8_t u8InputType;                   // VX_CODEC_INPUT_*
    _vx_video_stream_info stVideoInfo[2];  // main stream, sub-stream
    uint32_t u32Tuning[8];                 // not read by the encode path
} _vx_venc_info;

typedef struct {
    uint8_t u8InputType;  // VX_CODEC_INPUT_*
    _vx_audio_info stAudioInfo;
} _vx_aenc_info;

typedef struct {
    _vx_venc_info stVEncInfo;
    _vx_aenc_info stAEncInfo;
} _vx_enc_info;

typedef struct {
    uint8_t u8Reserved;
    _vx_video_stream_info stVideoInfo[2];
} vx_vdec_info;

// The audio decoder information: one audio stream record, stored by the decoder side and not
// read (the audio outputs run fixed attributes).
typedef _vx_audio_info vx_adec_info;

typedef struct {
    uint8_t u8Flags;  // VX_CODEC_FLAG_*
    _vx_enc_info stEncInfo;
    vx_vdec_info stVDecInfo;
    vx_adec_info stADecInfo;
} _vx_codec_info;

// The status-screen text for the OSD: valid 1 shows the lines of text (separated by "\n"),
// valid 0 hides every overlay.
#define VX_RGN_INFO_TEXT_LEN 1024
typedef struct {
    int32_t valid;
    char text[VX_RGN_INFO_TEXT_LEN];
} _VX_RGN_INFO_S;

// Receives one encoded frame: (codec slot or encoder slot, stream type, header, context). The
// header is valid only during the call. The result is ignored.
typedef int (*vx_data_callback)(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                                _vx_frame_info* pstFrameInfo, void* pContext);

#endif
