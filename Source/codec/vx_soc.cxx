/*
 * Gives the codec manager one interface to the encoder and decoder of each slot. Init brings up
 * the side named by the flags, start and stop run single stream types on that side, and deinit
 * releases it. s_u8Init holds the state of each slot, while s_stSlot keeps the callbacks and
 * settings that later calls and the encoder threads read. Encoded frames come back through the two
 * codec callbacks, which look up the stream and pass the frame to the callback given at start;
 * data to decode goes in through the send functions.
 */
#include "vx_soc.h"

#include "vx_soc_build.h"
#include "vx_log.h"
#include "vx_ss524v100_audio_decode.h"
#include "vx_ss524v100_audio_encode.h"
#include "vx_ss524v100_video_decode.h"
#include "vx_ss524v100_video_encode.h"

#include <securec.h>

#include <atomic>

static const char* const kLogger = "core.soc";

// One stream type of a slot: what start stored and whether the type runs. The encoder threads
// read the started flag while the codec manager's thread sets and clears it.
struct vx_soc_stream {
    // Handed to the callback as the stream type, in place of the type the encoder thread reported.
    uint8_t u8Type = 0;
    std::atomic<uint8_t> u8Started{0};
    vx_data_callback pCallBack = nullptr;
    void* pContext = nullptr;
};

// u8Flags is stored after a successful init and decides which side the later calls address.
// stAudioInfo is filled for encoder slots alone.
struct vx_soc_slot {
    uint8_t u8Flags = 0;
    vx_soc_stream stVideo[2];  // stream types 0 and 1
    vx_soc_stream stAudio[2];  // stream types 2 and 3
    _vx_video_stream_info stVideoInfo[2] = {};
    _vx_audio_info stAudioInfo = {};
};

// Read when video starts on decoder slot 0, so a new value does not affect regions that are
// already running.
uint32_t g_u32LogoType = 0;

static uint8_t s_u8Init[VX_SOC_SLOT_COUNT];
// Encoder threads are given pointers into this table as their context; static storage keeps them
// valid for the life of the program.
static vx_soc_slot s_stSlot[VX_SOC_SLOT_COUNT];

static bool is_video(EM_STREAM_TYPE_T enType)
{
    return enType == EM_STREAM_TYPE_MAIN || enType == EM_STREAM_TYPE_SUB;
}

static bool is_audio(EM_STREAM_TYPE_T enType)
{
    return enType == EM_STREAM_TYPE_AUDIO || enType == EM_STREAM_TYPE_AUDIO2;
}

// The slot's record of a stream type, nullptr for a type above 3.
static vx_soc_stream* slot_stream(vx_soc_slot& stSlot, EM_STREAM_TYPE_T enType)
{
    if (is_video(enType))
        return &stSlot.stVideo[enType];
    // Audio types are shifted to start at 0, so type 3 uses stAudio[1].
    if (is_audio(enType))
        return &stSlot.stAudio[enType - EM_STREAM_TYPE_AUDIO];
    return nullptr;
}

static bool is_encoder(const vx_soc_slot& stSlot)
{
    return (stSlot.u8Flags & VX_CODEC_FLAG_ENCODER) != 0;
}

static bool bad_slot(uint32_t u32Chnl)
{
    // Callers index s_u8Init and s_stSlot right after this test, so it has to come first in each
    // of them.
    if (u32Chnl < VX_SOC_SLOT_COUNT)
        return false;
    VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter, %d!", u32Chnl);
    return true;
}

// Undoes a failed init: every side of the slot, each of which tolerates not being up.
static void release_all_sides(uint32_t u32Chnl)
{
    vx_plat_encode_video_uninit(u32Chnl);
    vx_plat_encode_audio_uninit(u32Chnl);
    vx_plat_decode_audio_uninit(u32Chnl);
    vx_plat_decode_video_uninit(u32Chnl);
}

// Brings up the side the flags name; the failure message, or nullptr on success.
static const char* init_sides(uint32_t u32Chnl, const _vx_codec_info* pstCodecInfo,
                              vx_soc_slot& stSlot)
{
    const size_t videoInfoBytes = sizeof(stSlot.stVideoInfo);
    // The encoder flag is tested first and wins when both flags are set. Stream settings are
    // copied after video and audio are both up, so a failed init leaves the slot's earlier copy in
    // place.
    if (pstCodecInfo->u8Flags & VX_CODEC_FLAG_ENCODER) {
        const _vx_enc_info& stEnc = pstCodecInfo->stEncInfo;
        if (vx_plat_encode_video_init(u32Chnl, &stEnc.stVEncInfo) != 0)
            return "vx_plat_encode_video_init failure!";
        if (vx_plat_encode_audio_init(u32Chnl, &stEnc.stAEncInfo) != 0)
            return "vx_plat_encode_audio_init failure!";
        memcpy_s(stSlot.stVideoInfo, videoInfoBytes, stEnc.stVEncInfo.stVideoInfo,
                 sizeof(stEnc.stVEncInfo.stVideoInfo));
        memcpy_s(&stSlot.stAudioInfo, sizeof(stSlot.stAudioInfo), &stEnc.stAEncInfo.stAudioInfo,
                 sizeof(stEnc.stAEncInfo.stAudioInfo));
        return nullptr;
    }
    if (pstCodecInfo->u8Flags & VX_CODEC_FLAG_DECODER) {
        if (vx_plat_decode_video_init(u32Chnl, &pstCodecInfo->stVDecInfo) != 0)
            return "vx_plat_decode_video_init failure!";
        if (vx_plat_decode_audio_init(u32Chnl, &pstCodecInfo->stADecInfo) != 0)
            return "vx_plat_encode_audio_init failure!";
        // feeds_decoder later reads u8SendData from this copy, so the caller's structure need not
        // outlive the init.
        memcpy_s(stSlot.stVideoInfo, videoInfoBytes, pstCodecInfo->stVDecInfo.stVideoInfo,
                 sizeof(pstCodecInfo->stVDecInfo.stVideoInfo));
        return nullptr;
    }
    return "not support codec type!";
}

int vx_interface_codec_init(uint32_t u32Chnl, const _vx_codec_info* pstCodecInfo)
{
    if (bad_slot(u32Chnl))
        return -1;
    if (pstCodecInfo == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_WARN, "s_u8Init[%d] = %d!", u32Chnl, s_u8Init[u32Chnl]);
    // A second init leaves the running codec and its settings as they are and reports success.
    if (s_u8Init[u32Chnl] == VX_SOC_STATE_INITED) {
        VX_LOG(kLogger, VX_LOG_WARN, "already inited!");
        return 0;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "pstCodecInfo->stEncInfo.stVEncInfo.stVideoInfo[0].enSize:%d",
           pstCodecInfo->stEncInfo.stVEncInfo.stVideoInfo[0].enSize);
    VX_LOG(kLogger, VX_LOG_WARN, "codec start init");
    vx_soc_slot& stSlot = s_stSlot[u32Chnl];
    if (const char* pszFailure = init_sides(u32Chnl, pstCodecInfo, stSlot)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "%s", pszFailure);
        VX_LOG(kLogger, VX_LOG_ERROR, "ERROR!!!");
        // Init may have failed after the video side came up, so the sides are released before
        // returning and the slot keeps its earlier state.
        release_all_sides(u32Chnl);
        return -1;
    }
    // Stored before the state is set, so a slot marked as initialised has the flags that
    // is_encoder reads.
    stSlot.u8Flags = pstCodecInfo->u8Flags;
    s_u8Init[u32Chnl] = VX_SOC_STATE_INITED;
    VX_LOG(kLogger, VX_LOG_TRACE, "Successed!!!");
    return 0;
}

// Starts a video type on the slot's side; 0 or -1.
static int start_video(uint32_t u32Chnl, vx_soc_slot& stSlot, EM_STREAM_TYPE_T enType)
{
    if (is_encoder(stSlot)) {
        VX_LOG(kLogger, VX_LOG_TRACE, "u32Chnl: %d , pstCallBack :%p", u32Chnl,
               reinterpret_cast<void*>(stSlot.stVideo[enType].pCallBack));
        // The context is the whole stVideo array, not one stream; vx_interface_codec_venc_cb picks
        // the entry by stream type.
        if (vx_plat_encode_video_start(u32Chnl, enType, vx_interface_codec_venc_cb,
                                       stSlot.stVideo) != 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "video encode start failre!");
            // Stopping after a failed start clears whatever part of the stream had come up.
            vx_plat_encode_video_stop(u32Chnl, enType);
            return -1;
        }
        return 0;
    }
    if (vx_plat_decode_start_video(u32Chnl, enType, 0) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "video decode start failre!");
        vx_plat_decode_stop_video(u32Chnl, enType, 0);
        return -1;
    }
    // The OSD regions belong to slot 0 alone. Their result is not checked, so video counts as
    // started without them.
    if (u32Chnl == 0)
        vx_plat_decode_start_rgn(g_u32LogoType);
    return 0;
}

// Starts an audio type on the slot's side; 0 or -1.
static int start_audio(uint32_t u32Chnl, vx_soc_slot& stSlot, EM_STREAM_TYPE_T enType)
{
    const bool bEncoder = is_encoder(stSlot);
    // The encoder is started per stream type and gets the stAudio array as context. The decoder's
    // audio is started per slot, so enType plays no part there.
    int s32Ret = bEncoder ? vx_plat_encode_audio_start(u32Chnl, enType, vx_interface_codec_aenc_cb,
                                                       stSlot.stAudio)
                          : vx_plat_decode_start_audio(u32Chnl);
    if (s32Ret == 0)
        return 0;
    VX_LOG(kLogger, VX_LOG_ERROR, "audio start failre!");
    if (bEncoder)
        vx_plat_encode_audio_stop(u32Chnl, enType);
    else
        vx_plat_decode_stop_audio(u32Chnl);
    return -1;
}

int vx_interface_codec_start(uint32_t u32Chnl, EM_STREAM_TYPE_T enType, vx_data_callback pCallBack,
                             void* pContext)
{
    if (bad_slot(u32Chnl))
        return -1;
#if !VX_RECEIVER_BUILD
    // The receiver decodes without a callback; the transmitter's encoded frames need one.
    if (pCallBack == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_data_callback : bad parameter");
        return -1;
    }
#endif
    // This accepts VX_SOC_STATE_INITED and no other state. An audio start moves the slot on from
    // it, so the video types have to be started before audio. Stopping a decoder's audio brings
    // the state back; an encoder slot needs a deinit and a new init.
    if (s_u8Init[u32Chnl] != VX_SOC_STATE_INITED) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_interface_codec_start:no init!!!, %d[%d]",
               s_u8Init[u32Chnl], u32Chnl);
        return -1;
    }
    vx_soc_slot& stSlot = s_stSlot[u32Chnl];
    vx_soc_stream* pstStream = slot_stream(stSlot, enType);
    if (pstStream == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    if (pstStream->u8Started) {
        VX_LOG(kLogger, VX_LOG_WARN, "already started %d", enType);
        return 0;
    }
    // Callback, context and type are written before the atomic flag, so an encoder thread that
    // sees the flag set also sees these values.
    pstStream->pCallBack = pCallBack;
    pstStream->pContext = pContext;
    pstStream->u8Type = uint8_t(enType);
    // The flag is set before the stream's thread starts, so that no frame is dropped.
    pstStream->u8Started = 1;
    int s32Ret = is_video(enType) ? start_video(u32Chnl, stSlot, enType)
                                  : start_audio(u32Chnl, stSlot, enType);
    if (s32Ret != 0) {
        // Taken back so that a later start tries again instead of returning as already started.
        pstStream->u8Started = 0;
        return -1;
    }
    if (is_audio(enType))
        s_u8Init[u32Chnl] = VX_SOC_STATE_AUDIO_STARTED;
    VX_LOG(kLogger, VX_LOG_DEBUG, "vx_interface_codec_start status:%d chn[%d] u8Type:%d ",
           s_u8Init[u32Chnl], u32Chnl, enType);
    return 0;
}

// Hands a frame to the callback stored for the stream, when the stream is started.
static int deliver_frame(uint32_t u32Chnl, const vx_soc_stream* pstStream,
                         _vx_frame_info* pstFrameInfo)
{
    // The flag is tested for each frame, so frames that arrive after a stop has cleared it are
    // dropped. The frame is passed on as a pointer, without a copy.
    if (pstStream->u8Started && pstStream->pCallBack != nullptr)
        pstStream->pCallBack(u32Chnl, EM_STREAM_TYPE_T(pstStream->u8Type), pstFrameInfo,
                             pstStream->pContext);
    return 0;
}

int vx_interface_codec_venc_cb(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                               _vx_frame_info* pstFrameInfo, void* pContext)
{
    // The type is checked before it is used as an index into the two-entry array behind pContext.
    if (pContext == nullptr || !is_video(enType))
        return 0;
    return deliver_frame(u32Chnl, &static_cast<const vx_soc_stream*>(pContext)[enType],
                         pstFrameInfo);
}

int vx_interface_codec_aenc_cb(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                               _vx_frame_info* pstFrameInfo, void* pContext)
{
    if (pContext == nullptr || !is_audio(enType))
        return 0;
    // pContext points to the first audio stream, so type 2 maps to entry 0 and type 3 to entry 1.
    return deliver_frame(
        u32Chnl, &static_cast<const vx_soc_stream*>(pContext)[enType - EM_STREAM_TYPE_AUDIO],
        pstFrameInfo);
}

int vx_interface_codec_stop(uint32_t u32Chnl, EM_STREAM_TYPE_T enType)
{
    if (bad_slot(u32Chnl))
        return -1;
    // This only logs; the started flag below decides whether there is anything to stop.
    if (s_u8Init[u32Chnl] == VX_SOC_STATE_NONE)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_interface_codec_stop ch:%d no init!!!", u32Chnl);
    vx_soc_slot& stSlot = s_stSlot[u32Chnl];
    vx_soc_stream* pstStream = slot_stream(stSlot, enType);
    if (pstStream == nullptr || !pstStream->u8Started) {
        VX_LOG(kLogger, VX_LOG_WARN, "already stoped %d", enType);
        return 0;
    }
    // Cleared before the stream's thread is joined: no frame is handed over after this.
    pstStream->u8Started = 0;
    if (is_video(enType)) {
        if (is_encoder(stSlot)) {
            vx_plat_encode_video_stop(u32Chnl, enType);
        } else {
            // The regions are stopped before the video beneath them, the reverse of the order in
            // start_video.
            if (u32Chnl == 0)
                vx_plat_decode_stop_rgn(0);
            vx_plat_decode_stop_video(u32Chnl, enType, 0);
        }
    } else if (is_encoder(stSlot)) {
        VX_LOG(kLogger, VX_LOG_TRACE, "enter stop audio");
        vx_plat_encode_audio_stop(u32Chnl, enType);  // the slot state stays 2 until deinit
    } else {
        vx_plat_decode_stop_audio(u32Chnl);
        // Back to the state vx_interface_codec_start accepts, so the decoder's streams can be
        // started again without a new init.
        s_u8Init[u32Chnl] = VX_SOC_STATE_INITED;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "vx_interface_codec_stop chn[%d] u8Type:%d ", u32Chnl, enType);
    return 0;
}

int vx_interface_codec_requestidr(uint32_t u32Chnl, EM_STREAM_TYPE_T enType)
{
    if (bad_slot(u32Chnl))
        return -1;
    if (s_u8Init[u32Chnl] == VX_SOC_STATE_NONE) {
        VX_LOG(kLogger, VX_LOG_WARN, "not init!");
        return -1;
    }
    if (!is_video(enType)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    // A key frame can be asked of a running stream only; a stopped one gives -1.
    if (!s_stSlot[u32Chnl].stVideo[enType].u8Started) {
        VX_LOG(kLogger, VX_LOG_WARN, "not started %d", enType);
        return -1;
    }
#if !VX_RECEIVER_BUILD
    vx_plat_encode_request_idr(u32Chnl, enType);  // the receiver has no encoder to ask
#endif
    return 0;
}

#if VX_RECEIVER_BUILD
// Releases the slot's decoders: both are tried, so that a failing audio decoder does not keep
// the video chain up; 0, or -1 when either failed.
static int release_sides(uint32_t u32Chnl)
{
    int s32Ret = 0;
    // A failure is recorded and the video decoder is still released; the caller learns of it
    // through the -1 at the end.
    if (vx_plat_decode_audio_uninit(u32Chnl) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to uninit audio decoder");
        s32Ret = -1;
    }
    if (vx_plat_decode_video_uninit(u32Chnl) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to uninit video decoder");
        s32Ret = -1;
    }
    return s32Ret;
}
#else
// Releases the slot's encoders; 0, or -1 at the first that fails.
static int release_sides(uint32_t u32Chnl)
{
    // When the audio encoder fails, the video encoder is left up and the slot keeps its state, so
    // a repeated deinit starts again with audio.
    if (vx_plat_encode_audio_uninit(u32Chnl) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to uninit audio encoder");
        return -1;
    }
    if (vx_plat_encode_video_uninit(u32Chnl) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to uninit video encoder");
        return -1;
    }
    return 0;
}
#endif

int vx_interface_codec_deinit(uint32_t u32Chnl)
{
    if (bad_slot(u32Chnl))
        return -1;
    if (s_u8Init[u32Chnl] == VX_SOC_STATE_NONE)
        VX_LOG(kLogger, VX_LOG_WARN, "already deinited!");
    // The sides are released even for a slot that was not initialised. The started flags are not
    // cleared here, so streams have to be stopped first; otherwise a start after the next init
    // finds the flag set and returns without starting.
    if (release_sides(u32Chnl) != 0)
        return -1;
    VX_LOG(kLogger, VX_LOG_WARN, "codec deinited!");
    s_u8Init[u32Chnl] = VX_SOC_STATE_NONE;
    return 0;
}

int vx_interface_codec_set_bitrate(uint32_t u32VencChn, uint32_t u32BitRate, uint32_t u32Cbr)
{
    // Goes straight to the encoder: the slot's state is not consulted and the settings stored at
    // init are not updated.
    if (vx_plat_encode_set_bitrate(u32VencChn, u32BitRate, u32Cbr) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_plat_encode_set_bitrate fail!!!");
        return -1;
    }
    return 0;
}

int vx_interface_codec_set_videofunc(uint32_t u32Cmd, void* pData, int32_t s32Len)
{
    if (vx_plat_decode_set_videofunc(int32_t(u32Cmd), pData, s32Len) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_plat_decode_set_videofunc fail!!!");
        return -1;
    }
    return 0;
}

// Whether the slot's decoder takes frames: a decoder slot, up, with its feeding enabled.
static bool feeds_decoder(uint32_t u32Chnl)
{
    // Indexes the table without a check, so callers test bad_slot first. The u8SendData of video
    // stream 0 governs the feeding of audio as well as video.
    const vx_soc_slot& stSlot = s_stSlot[u32Chnl];
    return s_u8Init[u32Chnl] != VX_SOC_STATE_NONE && !is_encoder(stSlot) &&
           (stSlot.u8Flags & VX_CODEC_FLAG_DECODER) && stSlot.stVideoInfo[0].u8SendData == 1;
}

int vx_interface_codec_send_vdata(uint32_t u32Chnl, uint32_t u32Index, const uint8_t* pu8Data,
                                  uint32_t u32Len, uint64_t u64Pts, uint32_t u32FrameType,
                                  uint8_t u8Display)
{
    if (bad_slot(u32Chnl))
        return -1;
    // A frame for a slot that takes none is dropped and still gives 0, so the result does not show
    // whether it was decoded.
    if (feeds_decoder(u32Chnl))
        vx_plat_decode_recv_video(u32Chnl, u32Index, pu8Data, u32Len, u64Pts, u32FrameType,
                                  u8Display);
    return 0;
}

int vx_interface_codec_send_adata(uint32_t u32Chnl, uint32_t u32AdecChn, const uint8_t* pu8Data,
                                  uint32_t u32Len, uint64_t u64Pts)
{
    (void)u64Pts;  // the outputs play the frames as they come
    // bad_slot has to stand first, as feeds_decoder would index past the table for a slot out of
    // range.
    if (!bad_slot(u32Chnl) && feeds_decoder(u32Chnl))
        vx_plat_decode_recv_audio(u32Chnl, u32AdecChn, pu8Data, u32Len);
    return -1;
}

int vx_interface_codec_query_state(uint32_t u32Chnl, EM_STREAM_TYPE_T enType)
{
    if (bad_slot(u32Chnl))
        return -1;
    // The decoder is asked only about a started stream; a stopped stream or an audio type reads 0.
    if (is_video(enType) && s_stSlot[u32Chnl].stVideo[enType].u8Started)
        return vx_plat_decode_query_state(u32Chnl, enType);
    return 0;
}

int vx_interface_audio_query_state(uint32_t u32Chnl, EM_STREAM_TYPE_T enType)
{
    if (bad_slot(u32Chnl))
        return -1;
    // Type 2 tests stAudio[0] and type 3 stAudio[1], but the decoder is passed the unshifted type.
    if (is_audio(enType) && s_stSlot[u32Chnl].stAudio[enType - EM_STREAM_TYPE_AUDIO].u8Started)
        return vx_plat_decode_audio_query_state(u32Chnl, uint32_t(enType));
    return 0;
}

int vx_interface_codec_set_LogoType(uint32_t u32LogoType)
{
    g_u32LogoType = u32LogoType;
    return 0;
}

int vx_interface_codec_renew_rgn(const _VX_RGN_INFO_S* pstRgnInfo)
{
#if VX_RECEIVER_BUILD
    // Negative results count as failure; zero and positive ones are reported as 0.
    if (vx_plat_decode_refresh_rgn(pstRgnInfo) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_plat_decode_refresh_rgn failed!");
        return -1;
    }
#else
    (void)pstRgnInfo;  // the transmitter shows no status screens
#endif
    return 0;
}
