#ifndef VX_SS524V100_VIDEO_DECODE_H
#define VX_SS524V100_VIDEO_DECODE_H

// The decoding half of the media layer: from the decode information it brings up the display
// chain of channel 0 (media system and the decoder's pool, decoder channel 0, processing group 0
// with channel 0 at the picture size and channel 1 at most 1920 x 1080, output device 0 on HDMI
// and device 1 on BT.1120), starts and stops the display, feeds frames to the decoder and
// reports how many wait, and carries out the video functions (pause or resume the outputs,
// clear the last frame). With the JPEG payload (no source) the display shows the logo screen
// (vx_ss524v100_vdec_send.h). The OSD glue starts the overlays with the connection caption and
// gives them the status-screen lines.
//
// Init, start, stop and uninit come from one control thread at a time; the feed and the state
// query come from the decoding thread, which reads only the started flag. A failure part-way
// through the init undoes every step already taken. Results are 0, or -1 after a log line
// ("core.video_decode").

#include "vx_codec_info.h"

#include <stdint.h>

// Decode payloads (enPayLoad).
enum {
    VX_DECODE_PAYLOAD_H264 = 0,
    VX_DECODE_PAYLOAD_H265 = 1,
    VX_DECODE_PAYLOAD_JPEG = 2,  // the logo screen
};

// Video functions.
enum {
    VX_VIDEOFUNC_OUTPUT = 0,  // data[0] 1 pauses both outputs, any other resumes them
    VX_VIDEOFUNC_CLEAR_LAST_FRAME = 7,
};

// Brings the chain up for the information's first stream: channel below 2; -1 when already up.
int vx_plat_decode_video_init(uint32_t u32Chnl, const vx_vdec_info* pstVidDec);
// Takes the chain down (0 when it is not up): every step is tried, -1 when any failed. The
// chain counts as down once the media system is.
int vx_plat_decode_video_uninit(uint32_t u32Chnl);
// Starts both outputs on their processing channels, with the JPEG payload the logo sender too.
// The arguments are logged only.
int vx_plat_decode_start_video(uint32_t u32Chnl, uint32_t u32Type, uint32_t u32Arg);
// Stops the logo sender and both outputs; the decoder takes no frame from the first step on.
int vx_plat_decode_stop_video(uint32_t u32Chnl, uint32_t u32Type, uint32_t u32Arg);
// Hands one whole frame to decoder channel 0 without waiting while the display runs (0 without
// sending otherwise); -1 when the decoder refuses it. u8Display 0 decodes it without showing it.
// The index, PTS and key-frame flag are not read.
int vx_plat_decode_recv_video(uint32_t u32Chnl, uint32_t u32Index, const uint8_t* pu8Data,
                              uint32_t u32Len, uint64_t u64Pts, uint32_t u32KeyFrame,
                              uint8_t u8Display);
// Frames waiting: those the decoder channel has not decoded plus those output device 0 channel 0
// has not shown; -1 when either cannot be asked.
int vx_plat_decode_query_state(uint32_t u32Chnl, uint32_t u32VdecChn);
// A video function (VX_VIDEOFUNC_*); 0, -1 when an output cannot be paused or resumed or the
// data is missing.
int vx_plat_decode_set_videofunc(int32_t s32Cmd, void* pData, int32_t s32Len);
// Clears the outputs' buffers: with a flag the picture on screen too, else it stays.
int vx_plat_clear_vo(void* pFlag);

// Starts the overlays with the connection caption of the stored logo type. 0.
int vx_plat_decode_start_rgn(uint32_t u32LogoType);
// Ends the overlays started by vx_plat_decode_start_rgn. 0.
int vx_plat_decode_stop_rgn(uint32_t u32Arg);
// Shows the status-screen lines (up to eight, each its own overlay) or, with valid 0, hides
// every overlay. 0 (also while the overlays are not started); -1 without the info.
int vx_plat_decode_refresh_rgn(const _VX_RGN_INFO_S* pstRgnInfo);

#endif
