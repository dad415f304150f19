#ifndef VX_SOC_H
#define VX_SOC_H

// The codec facade: the one entry into the SoC media layer. A caller initialises a codec slot
// with its codec information, starts and stops the slot's stream types one at a time and
// receives the encoded frames of each started type through its callback, on the encoder's
// threads. The facade has no lock: init, start, stop and deinit of a slot come from one thread
// at a time. Results are 0 on success and -1 on failure unless stated.

#include "vx_codec_info.h"
#include "vx_codec_size.h"

#include <stdint.h>

// Slot states (s_u8Init).
enum {
    VX_SOC_STATE_NONE = 0,
    VX_SOC_STATE_INITED = 1,
    VX_SOC_STATE_AUDIO_STARTED = 2,  // inited and an audio type started: no further start
};

// The logo type with which the decoder side starts its OSD region.
extern uint32_t g_u32LogoType;

int vx_interface_codec_init(uint32_t u32Chnl, const _vx_codec_info* pstCodecInfo);
// Starts one stream type of an initialised slot (state 1) and registers its callback. A type
// that is already started gives 0; a type above 3 is refused.
int vx_interface_codec_start(uint32_t u32Chnl, EM_STREAM_TYPE_T enType, vx_data_callback pCallBack,
                             void* pContext);
int vx_interface_codec_stop(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);
// Asks the encoder of a started video type (0 or 1) for an IDR frame.
int vx_interface_codec_requestidr(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);
int vx_interface_codec_deinit(uint32_t u32Chnl);
// Changes the bit rate (kbit/s) of a running encoder channel.
int vx_interface_codec_set_bitrate(uint32_t u32VencChn, uint32_t u32BitRate, uint32_t u32Cbr);
// Passes a video-function command to the decoder-side video layer.
int vx_interface_codec_set_videofunc(uint32_t u32Cmd, void* pData, int32_t s32Len);
// Hands one frame to the slot's video decoder while its feeding is enabled (stream index, frame,
// its length, PTS, frame type, and the display flag: 0 decodes it without showing it); 0 (-1 for
// a bad slot).
int vx_interface_codec_send_vdata(uint32_t u32Chnl, uint32_t u32Index, const uint8_t* pu8Data,
                                  uint32_t u32Len, uint64_t u64Pts, uint32_t u32FrameType,
                                  uint8_t u8Display);
// Hands one frame (ADTS) to the slot's audio decoder channel while the slot's feeding is
// enabled; -1 in every case.
int vx_interface_codec_send_adata(uint32_t u32Chnl, uint32_t u32AdecChn, const uint8_t* pu8Data,
                                  uint32_t u32Len, uint64_t u64Pts);
// The decoder's state value when the video type is started, else 0.
int vx_interface_codec_query_state(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);
// The audio decoder's state value when the audio type is started, else 0.
int vx_interface_audio_query_state(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);

// Frame delivery from the encoder modules: calls the callback stored for the stream type while
// that type is started, else drops the frame. pContext is the slot's callback area. Both give 0.
int vx_interface_codec_venc_cb(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                               _vx_frame_info* pstFrameInfo, void* pContext);
int vx_interface_codec_aenc_cb(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                               _vx_frame_info* pstFrameInfo, void* pContext);

int vx_interface_codec_set_LogoType(uint32_t u32LogoType);
// Hands the status-screen text to the OSD regions of the decoder side: 0, or -1 when the OSD
// refuses it. Nothing to renew in the transmitter build: 0.
int vx_interface_codec_renew_rgn(const _VX_RGN_INFO_S* pstRgnInfo);

#endif
