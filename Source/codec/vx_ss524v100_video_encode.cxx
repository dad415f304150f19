/*
 * Runs the capture and encode chain. Init brings up the media system, the PTS clock, the video
 * input and two processing groups bound to that input; start then opens encoder channel 0 or 1,
 * whose frames reach the registered callback through vx_plat_encode_video_stream_cb. All functions
 * work on one static state, of which only the clock's run flag is under a lock. Init has to come
 * before start, because start takes the encoder settings from the copy init stores. Uninit goes
 * the other way: running channels, then groups, then the input and the media system.
 */
#include "vx_ss524v100_video_encode.h"

#include "ss_mpi_sys.h"
#include "vx_clock.h"
#include "vx_log.h"
#include "vx_codec_size.h"
#include "vx_ss524v100_sys.h"
#include "vx_ss524v100_venc.h"
#include "vx_ss524v100_vi.h"
#include "vx_ss524v100_vpss.h"
#include "vx_soc_build.h"

#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

static const char* const kLogger = "core.video_enc";

namespace {

constexpr uint32_t kVencChnCount = 2;
constexpr uint32_t kSlotCount = VX_SOC_SLOT_COUNT;

// One entry per encoder channel, indexed by channel number. Start fills in the receiver; the
// stream callback reads it for each frame, so it must be complete before the encoder runs.
struct VencChnState {
    uint32_t u32Started;
    uint32_t u32Slot;
    vx_data_callback pfnCallback;
    void* pvContext;
};

// The PTS clock: sets the SDK's PTS to the wall clock once a second.
struct PtsClock {
    // Guards bRun and is the mutex wake waits on; the thread object itself is handled outside it.
    std::mutex lock;
    std::condition_variable wake;
    bool bRun = false;
    std::thread thread;
};

// Index 0 of stVEncInfo.stVideoInfo and of stChn belongs to the main stream, index 1 to the
// sub-stream.
struct VideoEncodeState {
    uint8_t u8Inited = 0;
    _vx_venc_info stVEncInfo = {};
    // Input device, 0 or 2, chosen in init; the bind, unbind and teardown steps all have to use
    // this same number.
    int32_t s32ViDev = 0;
    VencChnState stChn[kVencChnCount] = {};
    PtsClock stClock;
};

VideoEncodeState& state()
{
    // Built on the first call, which C++ makes thread-safe for a local static.
    static VideoEncodeState s_stState;
    return s_stState;
}

uint64_t toUs(const struct timespec& stTime)
{
    // Widened to 64 bits before multiplying, so the product cannot overflow a 32-bit time_t. For
    // example 2 s and 500000000 ns give 2000000 + 500000 = 2500000 us; a remainder below 1 us is
    // cut off.
    return uint64_t(stTime.tv_sec) * 1000000u + uint64_t(stTime.tv_nsec) / 1000u;
}

// Stream type -> encoder channel: 0 and 2 -> 0, 1 -> 1; -1 for any other.
int32_t typeToChn(EM_STREAM_TYPE_T enType)
{
    // An audio type shares channel 0 with the main stream. Callers must test for -1 before using
    // the result as an index.
    switch (enType) {
        case EM_STREAM_TYPE_MAIN:
        case EM_STREAM_TYPE_AUDIO:
            return 0;
        case EM_STREAM_TYPE_SUB:
            return 1;
        default:
            VX_LOG(kLogger, VX_LOG_ERROR, "EM_STREAM_TYPE_T->error :%d", int(enType));
            return -1;
    }
}

void clockProc()
{
    prctl(PR_SET_NAME, "vx_clock_sync");
    PtsClock& stClock = state().stClock;
    std::unique_lock<std::mutex> guard(stClock.lock);
    while (stClock.bRun) {
        // The wait gives up the lock while sleeping. It returns true as soon as bRun is cleared,
        // which ends the thread without a last sync, and false after a full second, which leads to
        // the sync below. The first sync therefore comes one second after the start.
        if (stClock.wake.wait_for(guard, std::chrono::seconds(1), [&] { return !stClock.bRun; }))
            break;
        ss_mpi_sys_sync_pts(toUs(vx_clock_realtime()));
    }
}

int startPtsClock()
{
    PtsClock& stClock = state().stClock;
    {
        std::lock_guard<std::mutex> guard(stClock.lock);
        // A second start while the clock runs changes nothing, so the running thread object is not
        // assigned over.
        if (stClock.bRun)
            return 0;
        // The base is the monotonic time; the thread later moves the PTS to the wall clock.
        ss_mpi_sys_init_pts_base(toUs(vx_clock_monotonic()));
        // Set before the thread exists: clockProc tests it first and would return at once if it
        // were still false.
        stClock.bRun = true;
    }
    try {
        stClock.thread = std::thread(clockProc);
    } catch (const std::system_error&) {
        VX_LOG(kLogger, VX_LOG_ERROR, "clock sync thread create failure!!!");
        std::lock_guard<std::mutex> guard(stClock.lock);
        // Taken back so that a later start tries again instead of reporting a running clock.
        stClock.bRun = false;
        return -1;
    }
    return 0;
}

void stopPtsClock()
{
    PtsClock& stClock = state().stClock;
    {
        // Changing the flag under the lock keeps the wake-up from being lost between clockProc's
        // test and its sleep.
        std::lock_guard<std::mutex> guard(stClock.lock);
        stClock.bRun = false;
    }
    stClock.wake.notify_all();
    // Joined after the lock is released, since clockProc needs the lock to wake up and leave. When
    // the thread was never created it is not joinable and the call does nothing more.
    if (stClock.thread.joinable())
        stClock.thread.join();
}

// Video input device d, channel 0 at the picture size; the media system first.
int viStart(const ss_size& stSize)
{
    VideoEncodeState& s = state();
    if (vx_sys_init(&stSize) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "system init failed!");
        return -1;
    }
    startPtsClock();  // the pipeline runs on without it
    if (vx_vi_create(s.s32ViDev) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vi_create fail");
        stopPtsClock();
        vx_sys_uninit();
        return -1;
    }
    if (vx_vi_start_chnl(s.s32ViDev, 0, stSize.width, stSize.height,
                         s.stVEncInfo.stVideoInfo[0].u32VideoInterlaced) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vi_start_chnl fail");
        // From here the steps are undone in reverse order, so a failed start leaves nothing for
        // the caller to take down.
        vx_vi_destroy(s.s32ViDev);
        stopPtsClock();
        vx_sys_uninit();
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat3521d_vi_start successed.");
    return 0;
}

// Every step of the input's teardown; -1 when any failed.
int viStop()
{
    // A failed step is noted and the next one still runs, so one error does not leave the rest of
    // the input up.
    VideoEncodeState& s = state();
    int s32Result = 0;
    if (vx_vi_stop_chnl(s.s32ViDev, 0) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vi_stop_chnl failed!");
        s32Result = -1;
    }
    if (vx_vi_destroy(s.s32ViDev) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vi_destroy failed!");
        s32Result = -1;
    }
    // The clock thread calls into the media system, so it has to be gone before that is released.
    stopPtsClock();
    if (vx_sys_uninit() != 0)
        s32Result = -1;
    if (s32Result != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_plat3521d_en_vi_stop failed");
    else
        VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat3521d_vi_stop successed.");
    return s32Result;
}

// Binds the input to a group; false after logging the failure.
bool bindGroup(int32_t s32Grp)
{
    int32_t s32ViDev = state().s32ViDev;
    if (vx_vpss_bindvi(s32Grp, 0, s32ViDev, 0) != 0)
        return false;
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_vpss_bindvi VPSS[%d:%d], VI[%d:%d]", s32Grp, 0, s32ViDev, 0);
    return true;
}

// Both groups at the picture size (group 1 thinned to the sub-stream's rate), both bound to the
// input: group 1 first. A failure stops the input and releases the media system, which takes
// down what remained of the groups.
int vpssStart(const ss_size& stSize)
{
    // The chain below stops at the first step that fails. Group 0 gets -1 for both rates, while
    // group 1 gets the sub-stream's source and target rates.
    const _vx_video_stream_info& stSub = state().stVEncInfo.stVideoInfo[1];
    bool bOk = false;
    if (vx_vpss_create_grp(0, &stSize) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_create_grp failed!");
    else if (vx_vpss_start_chn(0, 0, &stSize, -1, -1) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_start_chn failed!");
    else if (vx_vpss_create_grp(1, &stSize) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_create_grp failed!");
    else if (vx_vpss_start_chn(1, 0, &stSize, int32_t(stSub.u32SrcFps), int32_t(stSub.u32DstFps)) !=
             0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_start_chn(grp:%d chl:%d) failed!", 1, 0);
    else if (!bindGroup(1))
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_bindvi(grp:%d chn:%d) fail!!!", 1, 0);
    else if (!bindGroup(0))
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_bindvi(chn:%d) fail!!!", 0);
    else
        bOk = true;
    if (!bOk) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_destroy_grp");
        // This also undoes viStart, so the caller must not stop the input again after a failure
        // here.
        viStop();
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat3521d_vpss_start successed.");
    return 0;
}

// Every step of the groups' teardown; -1 when any failed.
int vpssStop()
{
    int32_t s32ViDev = state().s32ViDev;
    int s32Result = 0;
    // Both groups are unbound before either is stopped, so neither is still fed by the input while
    // it goes away.
    for (int32_t s32Grp : {1, 0}) {
        if (vx_vpss_unbindvi(s32Grp, 0, s32ViDev, 0) != 0) {
            VX_LOG(kLogger, VX_LOG_WARN, "vx_vpss_unbindvi(%d) failed!", s32Grp);
            s32Result = -1;
        }
        VX_LOG(kLogger, VX_LOG_TRACE, "vx_vpss_unbindvi VPSS[%d:%d], VI[%d:%d]", s32Grp, 0,
               s32ViDev, 0);
    }
    for (int32_t s32Grp : {1, 0}) {
        if (vx_vpss_stop_chn(s32Grp, 0) != 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_stop_chn failed!");
            s32Result = -1;
        }
        if (vx_vpss_destroy_grp(s32Grp) != 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "vx_vpss_destroy_grp failed!");
            s32Result = -1;
        }
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat3521d_vpss_stop successed.");
    return s32Result;
}

// Ends and destroys the channel of a stream type; the started flag is cleared.
void stopChannel(uint32_t u32Chn)
{
    vx_venc_stop_chn(u32Chn);
    vx_venc_destroy_chn(u32Chn);
    // Cleared whatever the two calls return, so uninit does not stop the same channel again.
    state().stChn[u32Chn].u32Started = 0;
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat3521d_venc_stop end!!!");
}

}  // namespace

int vx_plat_encode_video_stream_cb(uint32_t u32VencChn, _vx_frame_info* pstFrameInfo,
                                   void* pvContext)
{
    (void)pvContext;
    // Channel 1 is reported as the sub-stream, any other as the main stream. The slot and context
    // come from what start stored, not from the argument; without a callback the frame is dropped
    // and the result is still 0.
    EM_STREAM_TYPE_T enType = u32VencChn == 1 ? EM_STREAM_TYPE_SUB : EM_STREAM_TYPE_MAIN;
    const VencChnState& stChn = state().stChn[u32VencChn == 1 ? 1 : 0];
    if (stChn.pfnCallback != nullptr)
        stChn.pfnCallback(stChn.u32Slot, enType, pstFrameInfo, stChn.pvContext);
    return 0;
}

int vx_plat_encode_video_init(uint32_t u32Slot, const _vx_venc_info* pstVEncInfo)
{
    VideoEncodeState& s = state();
    // The slot is only checked against the range here; there is one chain, whatever the slot.
    if (u32Slot >= kSlotCount) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter, %d!", u32Slot);
        return -1;
    }
    if (s.u8Inited) {
        VX_LOG(kLogger, VX_LOG_WARN, "already inited");
        return -1;
    }
    if (pstVEncInfo == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    // Kept because later steps read it: viStart the interlaced flag, vpssStart the sub-stream's
    // rates, and start the settings of its channel.
    s.stVEncInfo = *pstVEncInfo;
    s.s32ViDev = pstVEncInfo->u8InputType == 2 ? 2 : 0;
    VX_LOG(kLogger, VX_LOG_TRACE, "pstVideEncInfo:%d", pstVEncInfo->stVideoInfo[0].enPayLoad);
    uint32_t u32Width = 0, u32Height = 0;
    // The main stream's size sets the input and both groups. An unknown size ends the init before
    // any device is touched.
    if (vx_interface_codec_resolution2size(pstVEncInfo->stVideoInfo[0].enSize, &u32Width,
                                           &u32Height) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get picture size[%d] failed!",
               pstVEncInfo->stVideoInfo[0].enSize);
        return -1;
    }
    ss_size stSize = {u32Width, u32Height};
    if (viStart(stSize) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_vi_stop_chnl");
        return -1;
    }
    if (vpssStart(stSize) != 0)
        return -1;
    // Set only once the whole chain is up, so a failed init can be tried again.
    s.u8Inited = 1;
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_encode_video_init successed.");
    return 0;
}

int vx_plat_encode_video_start(uint32_t u32Slot, EM_STREAM_TYPE_T enType,
                               vx_data_callback pfnCallback, void* pvContext)
{
    int32_t s32Chn = typeToChn(enType);
    if (s32Chn < 0)
        return -1;
    VideoEncodeState& s = state();
    uint32_t u32Chn = uint32_t(s32Chn);
    VencChnState& stChn = s.stChn[u32Chn];
    // The receiver is stored before the encoder starts, as the first frame may arrive before
    // vx_venc_start_chn returns.
    stChn.u32Slot = u32Slot;
    stChn.pfnCallback = pfnCallback;
    stChn.pvContext = pvContext;
    stChn.u32Started = 1;
    const _vx_video_stream_info& stInfo = s.stVEncInfo.stVideoInfo[u32Chn];
    // H.265 gets the main profile; any other payload is given the H.264 high profile.
    uint32_t u32Profile = stInfo.enPayLoad == VX_PAYLOAD_H265 ? uint32_t(SS_H265_PROFILE_MAIN)
                                                              : uint32_t(SS_H264_PROFILE_HIGH);
    bool bOk = vx_venc_create_chn(u32Chn, &stInfo, u32Profile) == 0;
    if (bOk && vx_venc_start_chn(u32Chn, vx_plat_encode_video_stream_cb, nullptr) != 0) {
        // The channel was created but did not start, so it is destroyed here; a failed create has
        // nothing to destroy.
        vx_venc_destroy_chn(u32Chn);
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_plat3521d_venc_start error!!!\n");
        bOk = false;
    }
    if (!bOk) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_plat3521d_venc_start: error!!!");
        stChn.u32Started = 0;
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_encode_video_start successed.");
    return 0;
}

int vx_plat_encode_video_stop(uint32_t u32Slot, EM_STREAM_TYPE_T enType)
{
    (void)u32Slot;
    // Lets only main and sub through, so the cast below gets 0 or 1; a -1 would turn into
    // 4294967295 and index far outside stChn.
    if (enType > EM_STREAM_TYPE_SUB) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    stopChannel(uint32_t(typeToChn(enType)));
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_encode_video_stop successed.");
    return 0;
}

int vx_plat_encode_request_idr(uint32_t u32Slot, EM_STREAM_TYPE_T enType)
{
    (void)u32Slot;
    VideoEncodeState& s = state();
    if (!s.u8Inited) {
        VX_LOG(kLogger, VX_LOG_WARN, "not inited");
        return -1;
    }
    int32_t s32Chn = typeToChn(enType);
    if (s32Chn < 0)
        return -1;
    // A key frame can be asked only of a running channel.
    if (!s.stChn[s32Chn].u32Started) {
        VX_LOG(kLogger, VX_LOG_ERROR, "not started");
        return -1;
    }
    vx_venc_request_idr(uint32_t(s32Chn));
    return 0;
}

int vx_plat_encode_set_bitrate(uint32_t u32VencChn, uint32_t u32BitRate, int bCbr)
{
    if (vx_venc_set_bitrate(u32VencChn, u32BitRate, bCbr) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_venc_set_bitrate fail!!!");
        return -1;
    }
    return 0;
}

int vx_plat_encode_set_videofunc(int s32Cmd, const void* pData, int s32Len, int bCbr)
{
    VX_LOG(kLogger, VX_LOG_TRACE, "recv cmd:%d", s32Cmd);
    // Negative lengths have to go here, because the later cast to size_t would turn -1 into a huge
    // value that passes the size check.
    if (pData == nullptr || s32Len < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param, len:%d", s32Len);
        return -1;
    }
    if (s32Cmd != VX_VIDEOFUNC_SET_BITRATE) {
        // An unknown command is logged and counts as handled.
        VX_LOG(kLogger, VX_LOG_WARN, "not support cmd : %d", s32Cmd);
        return 0;
    }
    uint32_t u32BitRate = 0;
    if (size_t(s32Len) < sizeof(u32BitRate)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param, len:%d", s32Len);
        return -1;
    }
    // Copied bytewise, as pData need not be aligned for a 32-bit value. A length of 3 was refused
    // above; with 8, only the first four bytes are read.
    std::memcpy(&u32BitRate, pData, sizeof(u32BitRate));
    // The command carries no channel, so the rate goes to channel 0, the main stream.
    vx_plat_encode_set_bitrate(0, u32BitRate, bCbr);
    return 0;
}

int vx_plat_encode_video_uninit(uint32_t u32Slot)
{
    if (u32Slot >= kSlotCount)
        return -1;
    VX_LOG(kLogger, VX_LOG_TRACE, "enter");
    VideoEncodeState& s = state();
    // Nothing to take down counts as success, so a repeated uninit returns 0.
    if (!s.u8Inited)
        return 0;
    // A channel still running goes first: nothing may encode while its input goes away.
    for (uint32_t u32Chn = 0; u32Chn < kVencChnCount; ++u32Chn)
        if (s.stChn[u32Chn].u32Started)
            stopChannel(u32Chn);
    // The groups go before the input because they must be unbound from it while it still exists. A
    // failure here does not keep viStop from running.
    int s32Result = vpssStop();
    if (viStop() != 0)
        s32Result = -1;
    // Cleared even when a step failed: the result reports the failure, and a new init is accepted.
    s.u8Inited = 0;
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_encode_uninit success");
    return s32Result;
}
