/*
 * Runs one decoding chain: decoder channel 0 feeds processing group 0, whose channel 0 goes to the
 * HDMI output and channel 1 to the BT.1120 output. Init builds the chain and keeps a copy of the
 * stream information; start binds the processing channels to the displays and lets received frames
 * through to the decoder; stop and uninit take this back in turn. Received frames are dropped
 * unless the chain is started. Text overlays on the processing group have their own started flag
 * and lock, and take their first caption from the stored information.
 */
#include "vx_ss524v100_video_decode.h"

#include "ss_mpi_vo.h"
#include "vx_log.h"
#include "vx_rgn_osd.h"
#include "vx_soc.h"
#include "vx_ss524v100_sys.h"
#include "vx_ss524v100_vdec.h"
#include "vx_ss524v100_vdec_send.h"
#include "vx_ss524v100_vo.h"
#include "vx_ss524v100_vpss.h"

#include <securec.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>

static const char* const kLogger = "core.video_decode";

enum {
    VX_DECODE_CHANNELS = 2,         // channels an init accepts
    VX_DECODE_UNINIT_CHANNELS = 3,  // channels an uninit accepts (those of every build)
    VX_DECODE_VDEC_CHN = 0,
    VX_DECODE_VPSS_GRP = 0,
    // Threshold of the queue query: a sum of 3 is returned silently, 4 or more is also printed.
    VX_DECODE_QUEUE_REPORT = 3,
};

// Set only when the whole chain is up and cleared only after the media system is down, so a failed
// init leaves it 0.
static uint8_t s_u8Init = 0;
// Not cleared by uninit: the logo path is set by the first init that gets that far, and a later
// init with another logo type does not change it.
static uint8_t s_u8LogoTypeStored = 0;
// Copy of what init was given. Start and stop read the payload type from it, and the overlay start
// reads the logo type.
static vx_vdec_info s_stVidDec;
// Written by start and stop on the control thread, read by the decoding thread.
static std::atomic<uint8_t> s_u8Started{0};

// Start and stop both decide by this value, so the JPEG sender is stopped under the same condition
// that started it.
static uint32_t payload_of_stored(void)
{
    return s_stVidDec.stVideoInfo[0].enPayLoad;
}

// ---- the steps of the chain ----

static int vx_plat_decode_sys_init(const ss_size* pstSize, uint32_t u32PayLoad,
                                   uint8_t u8LowLatency)
{
    if (vx_sys_init(pstSize, u32PayLoad, u8LowLatency) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_sys_init failed!!!");
        return -1;
    }
    if (vx_sys_vdec_initvbpool(pstSize, u32PayLoad) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_sys_vdec_initvbpool failed");
        // The media system is already up at this point; taking it down here means that a -1 leaves
        // the caller nothing to undo.
        vx_sys_uninit();
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "success!");
    return 0;
}

static int vx_plat_decode_sys_uninit(void)
{
    return vx_sys_uninit();
}

static int vx_plat_decode_vdec_start(const ss_size* pstSize, uint32_t u32PayLoad,
                                     uint8_t u8LowLatency)
{
    if (vx_vdec_init(VX_DECODE_VDEC_CHN, pstSize, u32PayLoad, u8LowLatency) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vdec_init failed");
        return -1;
    }
    if (vx_vdec_start(VX_DECODE_VDEC_CHN) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vdec_start failed");
        // Releases the channel that the init above created, so that the caller only has to undo
        // the media system.
        vx_vdec_uninit(VX_DECODE_VDEC_CHN);
        return -1;
    }
    return 0;
}

// Both steps are tried; -1 when either failed.
static int vx_plat_decode_vdec_stop(void)
{
    int s32Result = 0;
    if (vx_vdec_stop(VX_DECODE_VDEC_CHN) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vdec_stop failed");
        s32Result = -1;
    }
    if (vx_vdec_uninit(VX_DECODE_VDEC_CHN) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vdec_uninit failed");
        s32Result = -1;
    }
    return s32Result;
}

static int vx_plat_decode_vpss_start(const ss_size* pstSize, uint32_t enSize, uint8_t u8QuickSend)
{
    if (vx_vpss_create_grp(VX_DECODE_VPSS_GRP, pstSize) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_create_grp failed!");
        return -1;
    }
    if (vx_vpss_start_chn(VX_DECODE_VPSS_GRP, 0, pstSize, -1, -1, u8QuickSend) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_start_chn0 failed!");
        vx_vpss_destroy_grp(VX_DECODE_VPSS_GRP);
        return -1;
    }
    // Channel 1 feeds the BT.1120 output, which init runs at 1080p for a 4K stream, so this size
    // and the mode chosen there must change together. A 3840 x 2160 stream gives channel 0 the
    // full size and channel 1 1920 x 1080; at other sizes both channels take the stream's size.
    ss_size stChn1Size = *pstSize;
    if (enSize == VX_SIZE_3840X2160) {
        stChn1Size = ss_size{1920, 1080};
        VX_LOG(kLogger, VX_LOG_DEBUG, "vpss 4K ---> 1080");
    }
    if (vx_vpss_start_chn(VX_DECODE_VPSS_GRP, 1, &stChn1Size, -1, -1, u8QuickSend) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_start_chn1 failed!");
        vx_vpss_stop_chn(VX_DECODE_VPSS_GRP, 0);
        vx_vpss_destroy_grp(VX_DECODE_VPSS_GRP);
        return -1;
    }
    return 0;
}

// Every step is tried (a failing channel stop still destroys the group); -1 when any failed.
static int vx_plat_decode_vpss_stop(void)
{
    int s32Result = 0;
    if (vx_vpss_stop_chn(VX_DECODE_VPSS_GRP, 0) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_stop_chn failed!");
        s32Result = -1;
    }
    if (vx_vpss_stop_chn(VX_DECODE_VPSS_GRP, 1) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_stop_chn1 failed!");
        s32Result = -1;
    }
    if (vx_vpss_destroy_grp(VX_DECODE_VPSS_GRP) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_destroy_grp failed!");
        s32Result = -1;
    }
    return s32Result;
}

// ---- bring-up and release ----

int vx_plat_decode_video_init(uint32_t u32Chnl, const vx_vdec_info* pstVidDec)
{
    // Either accepted channel number builds the same chain, as the number is used for nothing but
    // this check. The checks come before any state is touched, so a rejected second init leaves
    // the running chain alone, although it returns -1.
    if (u32Chnl >= VX_DECODE_CHANNELS) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter, %d!", u32Chnl);
        return -1;
    }
    if (s_u8Init) {
        VX_LOG(kLogger, VX_LOG_WARN, "already inited");
        return -1;
    }
    if (pstVidDec == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    if (!s_u8LogoTypeStored) {
        vx_ss524v100_set_logopath(pstVidDec->stVideoInfo[0].u8LogoType);
        s_u8LogoTypeStored = 1;
    }
    memcpy_s(&s_stVidDec, sizeof(s_stVidDec), pstVidDec, sizeof(*pstVidDec));
    const _vx_video_stream_info& stInfo = s_stVidDec.stVideoInfo[0];
    // The field named reserved carries the low-latency flag. It goes to the system, decoder and
    // display set-up, and to the processing channels as their quick-send flag.
    const uint8_t u8LowLatency = s_stVidDec.u8Reserved;
    ss_size stSize = {};
    // A size code without a known width and height ends the init before any hardware step, so a
    // plain return is enough.
    if (vx_interface_codec_resolution2size(stInfo.enSize, &stSize.width, &stSize.height) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get picture size[%d] failed!", stInfo.enSize);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "----------pstVidDec->stVideoInfo[0].enSize:%d", stInfo.enSize);

    if (vx_plat_decode_sys_init(&stSize, stInfo.enPayLoad, u8LowLatency) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_hisi3521d_decode_sysinit failed!");
        return -1;
    }
    // From here on a failure jumps to the label of the last step that succeeded and falls through
    // the labels below it: a failed bind enters at undo_vpss, then stops the decoder, then the
    // system. A new step needs its own label in the matching place. C++ does not let a goto skip
    // an initialised variable in the same scope, so declare such variables above this point.
    if (vx_plat_decode_vdec_start(&stSize, stInfo.enPayLoad, u8LowLatency) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_hisi3521d_decode_vdecinit failed!");
        goto undo_sys;
    }
    if (vx_plat_decode_vpss_start(&stSize, stInfo.enSize, u8LowLatency) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_hisi3521d_decode_vpssinit failed!");
        goto undo_vdec;
    }
    if (vx_vpss_bind_vdec(VX_DECODE_VDEC_CHN, VX_DECODE_VPSS_GRP) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vdec_bind_vpss failed!");
        goto undo_vpss;
    }
    if (vx_vo_init(0, SS_VO_INTF_HDMI, stInfo.enSize, stInfo.u32SrcFps, stInfo.u32VideoInterlaced,
                   u8LowLatency) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vo_init OT_VO_INTF_HDMI failed!");
        goto undo_bind;
    }
    // The second output is held to 1080p when the stream is 4K; otherwise it uses the stream's own
    // size code. Frame rate and interlace flag are those of the HDMI output.
    if (vx_vo_init(1, SS_VO_INTF_BT1120,
                   stInfo.enSize == VX_SIZE_3840X2160 ? uint32_t(VX_SIZE_1920X1080) : stInfo.enSize,
                   stInfo.u32SrcFps, stInfo.u32VideoInterlaced, u8LowLatency) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vo_init OT_VO_INTF_BT1120 failed!");
        goto undo_vo;
    }
    s_u8Init = 1;
    return 0;

    // A failure undoes the steps already taken, last first; device 1 goes with the media system.
undo_vo:
    vx_vo_uninit();
undo_bind:
    vx_vpss_unbind_vdec(VX_DECODE_VDEC_CHN, VX_DECODE_VPSS_GRP);
undo_vpss:
    vx_plat_decode_vpss_stop();
undo_vdec:
    vx_plat_decode_vdec_stop();
undo_sys:
    vx_plat_decode_sys_uninit();
    return -1;
}

int vx_plat_decode_video_uninit(uint32_t u32Chnl)
{
    if (u32Chnl >= VX_DECODE_UNINIT_CHANNELS)
        return -1;
    VX_LOG(kLogger, VX_LOG_TRACE, "enter");
    // Nothing to release counts as success, so uninit may be called again or without an init.
    if (!s_u8Init) {
        VX_LOG(kLogger, VX_LOG_ERROR, "already init! s_u8Init:%d", s_u8Init);
        return 0;
    }
    // Failures are remembered rather than returned, so one failing step does not keep the later
    // ones from being tried. The consumers go first: displays, then the link between decoder and
    // processing group, then those two, and the media system last.
    int s32Result = 0;
    if (vx_vo_uninit() != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vo_uninit failed");
        s32Result = -1;
    }
    if (vx_vpss_unbind_vdec(VX_DECODE_VDEC_CHN, VX_DECODE_VPSS_GRP) != 0)
        s32Result = -1;
    if (vx_plat_decode_vdec_stop() != 0)
        s32Result = -1;
    if (vx_plat_decode_vpss_stop() != 0)
        s32Result = -1;
    if (vx_plat_decode_sys_uninit() != 0)
        return -1;  // still up: a later uninit tries again
    // Cleared even when an earlier step failed, because the media system is down by now: the call
    // then returns -1, yet a new init is accepted.
    s_u8Init = 0;
    if (s32Result != 0)
        return -1;
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_decode_video_uninit success");
    return 0;
}

// ---- the display ----

int vx_plat_decode_start_video(uint32_t u32Chnl, uint32_t u32Type, uint32_t u32Arg)
{
    // The three arguments are only logged; both outputs are started whatever they hold.
    VX_LOG(kLogger, VX_LOG_TRACE, "chn %d, type %d, arg %d", u32Chnl, u32Type, u32Arg);
    // Without the HDMI output the start is given up. The failures of the bindings and of the
    // second output below are only logged, so one working display is enough to go on.
    if (vx_vo_start(0, 0, 1) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vo_start failed!");
        return -1;
    }
    if (vx_vpss_bind_vo(VX_DECODE_VPSS_GRP, 0, 0, 0) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_bind_vo 0 failed!");
    else
        VX_LOG(kLogger, VX_LOG_TRACE, "vx_vpss_bind_vo ok. VPSS[%d:%d], VO[%d:%d]", 0, 0, 0, 0);
    if (vx_vo_start(1, 0, 0) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vo_start failed!");
    // Processing channel 1 goes to display device 1, as channel 0 went to device 0. Stop must
    // unbind the same pairs.
    if (vx_vpss_bind_vo(VX_DECODE_VPSS_GRP, 1, 1, 0) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_bind_vo 1 failed!");
    else
        VX_LOG(kLogger, VX_LOG_TRACE, "vx_vpss_bind_vo ok. VPSS[%d:%d], VO[%d:%d]", 0, 1, 1, 0);
    // For a JPEG stream the test sender is started as well, and its failure fails the start with
    // the displays left running and the started flag still 0.
    if (payload_of_stored() == VX_DECODE_PAYLOAD_JPEG) {
        VX_LOG(kLogger, VX_LOG_ERROR, "==================enter mjpg========================");
        if (vx_ss524v100_send_video_data_test() != 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "vx_hisi3521_send_video_data_test failed!");
            return -1;
        }
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "vx_plat_decode_start_video success!");
    // Set last, so that frames reach the decoder only after the display steps have been gone
    // through.
    s_u8Started = 1;
    return 0;
}

int vx_plat_decode_stop_video(uint32_t u32Chnl, uint32_t u32Type, uint32_t u32Arg)
{
    VX_LOG(kLogger, VX_LOG_TRACE, "chn %d, type %d, arg %d", u32Chnl, u32Type, u32Arg);
    // Cleared first, so that receive calls arriving from now on drop their frames while the chain
    // is taken apart.
    s_u8Started = 0;
    if (payload_of_stored() == VX_DECODE_PAYLOAD_JPEG) {
        VX_LOG(kLogger, VX_LOG_ERROR, "==================stop mjpg========================");
        vx_ss524v100_send_video_data_stop();
    }
    // Each display is unbound from its source before it is stopped. A failure of this first unbind
    // is only logged; a failure in one of the later steps returns at once and leaves the remaining
    // steps undone.
    if (vx_vpss_unbind_vo(VX_DECODE_VPSS_GRP, 0, 0, 0) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_unbind_vo 0 failed!");
    if (vx_vo_stop(0, 0, 1) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vo0_stop failed!");
        return -1;
    }
    if (vx_vpss_unbind_vo(VX_DECODE_VPSS_GRP, 1, 1, 0) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_unbind_vo failed!");
        return -1;
    }
    if (vx_vo_stop(1, 0, 0) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vo1_stop failed!");
        return -1;
    }
    return 0;
}

int vx_plat_decode_recv_video(uint32_t, uint32_t, const uint8_t* pu8Data, uint32_t u32Len, uint64_t,
                              uint32_t, uint8_t u8Display)
{
    // A frame that arrives before start or after stop is dropped and reported as 0, so the caller
    // cannot tell it from one that was sent.
    if (!s_u8Started)
        return 0;
    ss_vdec_stream stStream = {};
    // Each call is marked as one complete frame, so the caller must not hand over a frame in
    // pieces. The time stamp is 0 for every frame, and the unnamed arguments are ignored.
    stStream.end_of_frame = 1;
    stStream.end_of_stream = 0;
    stStream.need_display = u8Display;
    stStream.pts = 0;
    stStream.len = u32Len;
    stStream.addr = pu8Data;
    int32_t s32Ret = ot_mpi_vdec_send_stream(VX_DECODE_VDEC_CHN, &stStream, 0);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vdec_send_stream error(%#x)", s32Ret);
        return -1;
    }
    return 0;
}

int vx_plat_decode_query_state(uint32_t, uint32_t u32VdecChn)
{
    ss_vdec_chn_status stVdecStatus = {};
    if (ss_mpi_vdec_query_status(int32_t(u32VdecChn), &stVdecStatus) != 0)
        return -1;
    ss_vo_queue_status stVoStatus = {};
    if (ss_mpi_vo_query_chn_status(0, 0, &stVoStatus) != 0)
        return -1;
    // Adds the frames still waiting in the decoder to the buffers in use on the HDMI output; the
    // second output is not counted. With 2 waiting and 1 in use the result is 3, with 2 and 2 it
    // is 4 and a line is printed. A failed query gives -1, so callers must test for a negative
    // value before using the result as a count.
    int s32Waiting = int(stVdecStatus.left_stream_frames + stVoStatus.chn_buf_used);
    if (s32Waiting > VX_DECODE_QUEUE_REPORT)
        printf("------[VDEC] buff query : %d, [VO] buff query : %d\n",
               stVdecStatus.left_stream_frames, stVoStatus.chn_buf_used);
    return s32Waiting;
}

int vx_plat_decode_set_videofunc(int32_t s32Cmd, void* pData, int32_t s32Len)
{
    VX_LOG(kLogger, VX_LOG_TRACE, "recv cmd:%d", s32Cmd);
    // Only this command uses the data: its first byte is the value passed on, which is why at
    // least one byte is required.
    if (s32Cmd == VX_VIDEOFUNC_OUTPUT) {
        if (pData == nullptr || s32Len < 1) {
            VX_LOG(kLogger, VX_LOG_ERROR, "bad param, len:%d", s32Len);
            return -1;
        }
        uint8_t u8Pause = static_cast<const uint8_t*>(pData)[0];
        VX_LOG(kLogger, VX_LOG_TRACE, "vx_vo_set_output %d", u8Pause);
        // The devices are set in turn and the first failure returns, so when device 1 fails device
        // 0 already has the new value.
        for (int32_t s32Dev = 0; s32Dev < 2; ++s32Dev) {
            int s32Ret = vx_vo_set_output(s32Dev, 0, u8Pause);
            if (s32Ret != 0) {
                VX_LOG(kLogger, VX_LOG_ERROR, "vx_vo_set_output [LAYER:%d CHN:%d] failed with %#x!",
                       s32Dev, 0, s32Ret);
                return -1;
            }
        }
        return 0;
    }
    if (s32Cmd == VX_VIDEOFUNC_CLEAR_LAST_FRAME) {
        VX_LOG(kLogger, VX_LOG_TRACE, "Vo clear last frame.");
        // The result is not passed on; a caller that needs it gets it from vx_plat_clear_vo.
        vx_vo_clearlastframe();
        return 0;
    }
    // An unknown command is logged but still returns 0.
    VX_LOG(kLogger, VX_LOG_WARN, "not support cmd : %d", s32Cmd);
    return 0;
}

int vx_plat_clear_vo(void* pFlag)
{
    // The pointer serves only as a yes or no and is never read: any non-null value clears the last
    // frame too, null keeps it.
    return pFlag != nullptr ? vx_vo_clearlastframe() : vx_vo_clear_but_retain_last_frame();
}

// ---- the overlays ----

enum {
    VX_RGN_TARGET_VPSS = 7,
    VX_RGN_LINE_X = 50,
    VX_RGN_LINE_Y = 10,
    // Distance from one line's top to the next; it has to stay above the font size of 55 for the
    // lines to keep apart.
    VX_RGN_LINE_STEP = 60,
    VX_RGN_FONT_SIZE = 55,
    // Longest text copied for a line, counted in bytes, not characters; the rest of a longer line
    // is cut off.
    VX_RGN_LINE_MAX = 126,
};

static const uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// Whether the overlays run, and the lock that keeps start, stop and refresh apart (the control
// thread starts and stops them, the status-screen thread refreshes them).
static std::mutex s_stRgnLock;
static bool s_bRgnStarted = false;

// A text item at its line of the screen.
static vx_osd_info vx_rgn_text_item(uint32_t u32Line, const char* pszText, size_t uLen)
{
    // Starts zeroed because the copy below adds no terminator: the bytes after the copied text are
    // already 0 and end the string.
    vx_osd_info stItem = {};
    stItem.enable = 1;
    stItem.type = VX_OSD_TYPE_TEXT;
    stItem.alpha = 255;
    stItem.x = VX_RGN_LINE_X;
    stItem.y = VX_RGN_LINE_Y + VX_RGN_LINE_STEP * u32Line;
    stItem.outline = 0;
    stItem.fontSize = VX_RGN_FONT_SIZE;
    stItem.colour = kOpaqueWhite;
    stItem.outlineColour = kOpaqueWhite;
    memcpy_s(stItem.text, sizeof(stItem.text), pszText, std::min<size_t>(uLen, VX_RGN_LINE_MAX));
    return stItem;
}

// Logo types 0 and 1 have captions with a name; any other value gets the neutral text.
static const char* vx_rgn_caption(uint8_t u8LogoType)
{
    switch (u8LogoType) {
        case 0:
            return "TAVO Linking . . . ";
        case 1:
            return "VEXMOR Linking . . . ";
        default:
            return "Linking . . . ";
    }
}

int vx_plat_decode_start_rgn(uint32_t)
{
    std::lock_guard<std::mutex> guard(s_stRgnLock);
    // A second start changes nothing and returns 0, so the overlay module is initialised once per
    // start and stop pair.
    if (s_bRgnStarted) {
        VX_LOG(kLogger, VX_LOG_WARN, "rgn already start!!!");
        return 0;
    }
    VX_RGN_OSD_INIT(VX_RGN_TARGET_VPSS);
    vx_osd_config stConfig = {};
    stConfig.enable = 1;
    // The caption comes from the information stored by init, so init should run first; before it
    // the stored logo type is 0.
    const char* pszCaption = vx_rgn_caption(s_stVidDec.stVideoInfo[0].u8LogoType);
    // Only the first line is filled. The others stay zeroed, and so disabled, until a refresh
    // brings text.
    stConfig.items[0] = vx_rgn_text_item(0, pszCaption, strlen(pszCaption));
    VX_RGN_OSD_START(&stConfig);
    s_bRgnStarted = true;
    return 0;
}

int vx_plat_decode_stop_rgn(uint32_t)
{
    std::lock_guard<std::mutex> guard(s_stRgnLock);
    if (!s_bRgnStarted) {
        VX_LOG(kLogger, VX_LOG_WARN, "rgn already stop!!!");
        return 0;
    }
    // Reverse of the start, under the same lock, so no refresh can be under way while the overlays
    // are taken down.
    VX_RGN_OSD_STOP();
    VX_RGN_OSD_UNINIT();
    s_bRgnStarted = false;
    return 0;
}

int vx_plat_decode_refresh_rgn(const _VX_RGN_INFO_S* pstRgnInfo)
{
    if (pstRgnInfo == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    // Held until the refresh below has returned, so a stop on another thread has to wait for it.
    std::lock_guard<std::mutex> guard(s_stRgnLock);
    if (!s_bRgnStarted) {
        VX_LOG(kLogger, VX_LOG_WARN, "rgn already stop!!!");
        return 0;
    }
    vx_osd_config stConfig = {};
    // Passed on as given, but lines are filled in only for exactly 1. With 0 the configuration is
    // disabled and has no items, so a refresh can also switch the text off.
    stConfig.enable = uint32_t(pstRgnInfo->valid);
    if (pstRgnInfo->valid == 1) {
        // Lines are the text between line feeds; empty ones take no overlay.
        const char* pszText = pstRgnInfo->text;
        // The search is limited to the array's size, so a text that fills it without a terminator
        // ends at the array's end.
        const char* pszEnd = pszText + strnlen(pszText, sizeof(pstRgnInfo->text));
        uint32_t u32Line = 0;
        // Lines beyond the number of overlay items are left out. The text "A", two line feeds, "B"
        // gives A as item 0 at y 10 and B as item 1 at y 70: the empty line uses up neither an
        // item nor a screen row.
        while (pszText < pszEnd && u32Line < VX_OSD_MAXNUM) {
            const char* pszBreak =
                static_cast<const char*>(memchr(pszText, '\n', size_t(pszEnd - pszText)));
            const char* pszLineEnd = pszBreak != nullptr ? pszBreak : pszEnd;
            if (pszLineEnd > pszText) {
                stConfig.items[u32Line] =
                    vx_rgn_text_item(u32Line, pszText, size_t(pszLineEnd - pszText));
                ++u32Line;
            }
            // Steps over the line feed. Without one this lands on the end of the text and the loop
            // finishes, as it does after a line feed in last place.
            pszText = pszLineEnd + (pszBreak != nullptr ? 1 : 0);
        }
    }
    // The whole configuration is handed over each time. Items not filled above are zeroed, so a
    // text with fewer lines than the one before passes the surplus items as disabled.
    VX_RGN_OSD_REFRESH_ALL(&stConfig);
    return 0;
}
