/*
 * Creates hardware encoder channels, feeds each from a processing channel and passes the encoded
 * frames to a callback. vx_venc_create_chn picks one of three rate-control setups, which creates
 * the SDK channel and tunes it, then binds and starts it. vx_venc_start_chn launches the thread
 * that waits on the channel's descriptor, describes each frame in the context's header, calls back
 * and gives the buffer back. The contexts in g_stStreamCtx are shared between these calls and the
 * thread. The order is create, start, stop, destroy: the stop joins the thread, the destroy does
 * not.
 */
#include "vx_ss524v100_venc.h"

#include "ss_mpi_sys.h"
#include "vx_log.h"
#include "vx_wait.h"
#include "vx_path.h"
#include "vx_codec_size.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

static const char* const kLogger = "core.venc";

namespace {

constexpr uint32_t kVencChnCount = 2;
// Encoder channels of the pipeline (channel c encodes processing group c, channel 0).
vx_venc_stream_ctx g_stStreamCtx[kVencChnCount];

// Constrained variable bit rate keeps its long-term minimum this far below the rate.
constexpr uint32_t kLongTermMinGap = 3000;

bool isH265(const _vx_video_stream_info* pstVideoInfo)
{
    return pstVideoInfo->enPayLoad == VX_PAYLOAD_H265;
}

// rate - 3000, no lower than the floor (0: only kept from wrapping).
uint32_t longTermMin(uint32_t u32BitRate, uint32_t u32Floor)
{
    // In unsigned arithmetic a rate below 3000 would wrap, hence the test. 8000 gives 5000; 4000
    // gives 1000, which a floor of 3000 raises to 3000.
    uint32_t u32Min = u32BitRate > kLongTermMinGap ? u32BitRate - kLongTermMinGap : 0;
    return u32Min < u32Floor ? u32Floor : u32Min;
}

// Runs at channel creation, not at a thread start, so the GOP position and the I-frame count carry
// on over a stop and a new start. It drops the thread handle, so no reader may be running.
void clearStreamCtx(vx_venc_stream_ctx* pstCtx)
{
    pstCtx->u8Running = 0;
    pstCtx->u32VencChn = 0;
    pstCtx->stFrameInfo = _vx_frame_info{};
    pstCtx->thread = pthread_t{};
    pstCtx->pfnCallback = nullptr;
    pstCtx->pvContext = nullptr;
}

// The six QP limits of constant bit rate and the files that override them.
struct QpLimits {
    uint32_t u32MaxIProp, u32MinIProp, u32MaxQp, u32MinQp, u32MaxIQp, u32MinIQp;
};

QpLimits defaultQpLimits(uint32_t u32VencChn, bool bH265)
{
    if (u32VencChn == 1)
        return QpLimits{20, 1, 48, 15, 48, 15};
    return bH265 ? QpLimits{10, 1, 51, 5, 51, 22} : QpLimits{20, 1, 48, 20, 48, 20};
}

const char* const kMaxIPropFile = "/tmp/cfgfs/param/MaxIProp.ini";
const char* const kMinIPropFile = "/tmp/cfgfs/param/MinIProp.ini";
const char* const kMaxQpFile = "/tmp/cfgfs/param/MaxQp.ini";
const char* const kMinQpFile = "/tmp/cfgfs/param/MinQp.ini";
const char* const kMaxIQpFile = "/tmp/cfgfs/param/MaxIQp.ini";
const char* const kMinIQpFile = "/tmp/cfgfs/param/MinIQp.ini";

void fillVencAttr(ss_venc_attr* pstAttr, const _vx_video_stream_info* pstVideoInfo,
                  uint32_t u32Width, uint32_t u32Height, uint32_t u32Profile)
{
    bool bH265 = isH265(pstVideoInfo);
    pstAttr->type = bH265 ? SS_PT_H265 : SS_PT_H264;
    // Largest and actual size are set alike, and the buffer takes two bytes per pixel: 1920 x 1080
    // gives 4147200.
    pstAttr->max_pic_width = u32Width;
    pstAttr->max_pic_height = u32Height;
    pstAttr->pic_width = u32Width;
    pstAttr->pic_height = u32Height;
    pstAttr->buf_size = u32Width * u32Height * 2;
    pstAttr->profile = u32Profile;
    pstAttr->is_by_frame = 1;
    pstAttr->rcn_ref_share_buf_en = bH265 ? 0 : 1;
    pstAttr->frame_buf_ratio = 100;
}

// The rate attributes that every mode's record begins with, and the normal-P GOP.
template <typename Rates>
void fillRates(Rates* pstRates, uint32_t u32Gop, uint32_t u32StatsTime,
               const _vx_video_stream_info* pstVideoInfo, ss_venc_gop_attr* pstGop,
               int32_t s32IpQpDelta)
{
    // A template because the three modes have record types of their own that share these field
    // names. The GOP arrives as a parameter, as one caller scales it.
    pstRates->gop = u32Gop;
    pstRates->stats_time = u32StatsTime;
    pstRates->src_frame_rate = pstVideoInfo->u32SrcFps;
    pstRates->dst_frame_rate = pstVideoInfo->u32DstFps;
    pstGop->gop_mode = SS_VENC_GOP_MODE_NORMAL_P;
    pstGop->normal_p.ip_qp_delta = s32IpQpDelta;
}

// Each rate-control mode's own failure texts (channel and code).
struct RcMessages {
    const char* pszCreate;
    const char* pszGetParam;
    const char* pszSetParam;
};

// Creates the channel; the SDK's code on failure, logged.
int32_t createChn(uint32_t u32VencChn, const ss_venc_chn_attr* pstAttr, const RcMessages& stMsg)
{
    int32_t s32Ret = ss_mpi_venc_create_chn(int32_t(u32VencChn), pstAttr);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, stMsg.pszCreate, u32VencChn, s32Ret);
    return s32Ret;
}

// The channel's rate-control parameters as the encoder holds them (zero after a logged failure).
ss_venc_rc_param readRcParam(uint32_t u32VencChn, const RcMessages& stMsg)
{
    ss_venc_rc_param stParam = {};
    int32_t s32Ret = ss_mpi_venc_get_rc_param(int32_t(u32VencChn), &stParam);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, stMsg.pszGetParam, u32VencChn, s32Ret);
    // Set here because each rate-control mode starts from this record, and writeRcParam later
    // writes it as a whole.
    stParam.first_frame_start_qp = -1;
    return stParam;
}

// Writes the parameters; a failure is logged and the channel keeps the encoder's defaults.
void writeRcParam(uint32_t u32VencChn, const ss_venc_rc_param& stParam, const RcMessages& stMsg)
{
    int32_t s32Ret = ss_mpi_venc_set_rc_param(int32_t(u32VencChn), &stParam);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, stMsg.pszSetParam, u32VencChn, s32Ret);
}

const RcMessages kCbrMessages = {"ot_mpi_venc_create_chn [%d] faild with %#x! ===",
                                 "ot_mpi_venc_get_rc_param [%d] faild with %#x! ===",
                                 "ot_mpi_venc_set_rc_param [%d] faild with %#x!"};
const RcMessages kAvbrMessages = {"hi_mpi_venc_create_chn [%d] faild with %#x! ===",
                                  "---AVBR--- hi_mpi_venc_get_rc_param [%d] faild with %#x! ===",
                                  "hi_mpi_venc_set_rc_param [%d] faild with %#x!"};
const RcMessages kCvbrMessages = {"ss_mpi_venc_create_chn [%d] faild with %#x! ===",
                                  "hi_mpi_venc_get_rc_param [%d] faild with %#x! ===",
                                  "hi_mpi_venc_set_rc_param [%d] faild with %#x!"};

// Constant bit rate: the channel is created here; the QP limits come from the files.
int32_t vx_venc_set_cbr_param(uint32_t u32VencChn, const _vx_video_stream_info* pstVideoInfo,
                              ss_venc_chn_attr* pstAttr)
{
    // The order is fixed by the SDK objects: attributes are needed to create the channel, and its
    // parameters can be read, changed and written back only once it exists.
    bool bH265 = isH265(pstVideoInfo);
    ss_venc_cbr* pstCbr = bH265 ? &pstAttr->rc_attr.h265_cbr : &pstAttr->rc_attr.h264_cbr;
    pstAttr->rc_attr.rc_mode = bH265 ? SS_VENC_RC_MODE_H265_CBR : SS_VENC_RC_MODE_H264_CBR;
    // H.265 stretches the GOP thirtyfold: 60 becomes 1800, while H.264 keeps 60. The stream thread
    // later reads the stretched value back and puts it into the frame header.
    fillRates(pstCbr, bH265 ? pstVideoInfo->u32Gop * 30 : pstVideoInfo->u32Gop, 1, pstVideoInfo,
              &pstAttr->gop_attr, bH265 ? 1 : -1);
    pstCbr->bit_rate = pstVideoInfo->u32BitRate;
    if (bH265)
        VX_LOG(kLogger, VX_LOG_TRACE,
               "===H265===[%d] rc_mode:H265_CBR gop:%u, stats_time:%d, src_frame_rate:%d, "
               "dst_frame_rate:%u, bit_rate:%u",
               u32VencChn, pstCbr->gop, pstCbr->stats_time, pstCbr->src_frame_rate,
               pstCbr->dst_frame_rate, pstCbr->bit_rate);
    else
        VX_LOG(kLogger, VX_LOG_TRACE,
               "[%d] rc_mode:H264_CBR gop:%u, stats_time:%d, src_frame_rate:%d, "
               "dst_frame_rate:%u, bit_rate:%u",
               u32VencChn, pstCbr->gop, pstCbr->stats_time, pstCbr->src_frame_rate,
               pstCbr->dst_frame_rate, pstCbr->bit_rate);
    int32_t s32Ret = createChn(u32VencChn, pstAttr, kCbrMessages);
    if (s32Ret != 0)
        return s32Ret;
    ss_venc_rc_param stParam = readRcParam(u32VencChn, kCbrMessages);
    stParam.row_qp_delta = u32VencChn == 1 ? 1 : 3;
    ss_venc_param_cbr* pstCbrParam = bH265 ? &stParam.h265_cbr : &stParam.h264_cbr;
    pstCbrParam->max_reencode_times = 2;
    QpLimits stDefault = defaultQpLimits(u32VencChn, bH265);
    // The files are read at each creation, so an edited file takes effect with the next channel
    // created, not on a running one. This limit is read for 3840 x 2160 H.264 too; the five below
    // are not.
    vx_venc_read_param_file(vx_path(kMaxIPropFile).c_str(), &pstCbrParam->max_i_proportion,
                            stDefault.u32MaxIProp);
    // A 3840 x 2160 H.264 stream keeps the encoder's own QP limits.
    if (bH265 || pstVideoInfo->enSize != VX_SIZE_3840X2160) {
        vx_venc_read_param_file(vx_path(kMinIPropFile).c_str(), &pstCbrParam->min_i_proportion,
                                stDefault.u32MinIProp);
        vx_venc_read_param_file(vx_path(kMaxQpFile).c_str(), &pstCbrParam->max_qp,
                                stDefault.u32MaxQp);
        vx_venc_read_param_file(vx_path(kMinQpFile).c_str(), &pstCbrParam->min_qp,
                                stDefault.u32MinQp);
        vx_venc_read_param_file(vx_path(kMaxIQpFile).c_str(), &pstCbrParam->max_i_qp,
                                stDefault.u32MaxIQp);
        vx_venc_read_param_file(vx_path(kMinIQpFile).c_str(), &pstCbrParam->min_i_qp,
                                stDefault.u32MinIQp);
    }
    writeRcParam(u32VencChn, stParam, kCbrMessages);
    return 0;
}

const uint32_t kAvbrThresholds[SS_VENC_TEXTURE_THRESHOLDS] = {0, 0, 0, 0,  3,  3,  5,  5,
                                                              8, 8, 8, 15, 20, 20, 25, 25};

// Adaptive variable bit rate.
int32_t vx_venc_set_avbr_param(uint32_t u32VencChn, const _vx_video_stream_info* pstVideoInfo,
                               ss_venc_chn_attr* pstAttr)
{
    // The configured rate acts as the ceiling here, not as the target, and the statistics time is
    // 2 where the other two modes use 1. As with constant bit rate, the channel has to be created
    // before its parameters can be read.
    bool bH265 = isH265(pstVideoInfo);
    ss_venc_avbr* pstAvbr = bH265 ? &pstAttr->rc_attr.h265_avbr : &pstAttr->rc_attr.h264_avbr;
    pstAttr->rc_attr.rc_mode = bH265 ? SS_VENC_RC_MODE_H265_AVBR : SS_VENC_RC_MODE_H264_AVBR;
    fillRates(pstAvbr, pstVideoInfo->u32Gop, 2, pstVideoInfo, &pstAttr->gop_attr, 2);
    pstAvbr->max_bit_rate = pstVideoInfo->u32BitRate;
    if (bH265)
        VX_LOG(kLogger, VX_LOG_TRACE,
               "[%d]AVBR stH265Avbr===gop:%u dst_frame_rate:%u, max_bit_rate:%u", u32VencChn,
               pstAvbr->gop, pstAvbr->dst_frame_rate, pstAvbr->max_bit_rate);
    else
        VX_LOG(kLogger, VX_LOG_TRACE,
               "[%d]AVBR stH264Avbr===gop:%u dst_frame_rate:%u, max_bit_rate:%u", u32VencChn,
               pstAvbr->gop, pstAvbr->dst_frame_rate, pstAvbr->max_bit_rate);
    int32_t s32Ret = createChn(u32VencChn, pstAttr, kAvbrMessages);
    if (s32Ret != 0)
        return s32Ret;
    ss_venc_rc_param stParam = readRcParam(u32VencChn, kAvbrMessages);
    stParam.row_qp_delta = 1;
    if (bH265) {
        // Saved before the assignment below, which replaces the whole record; the value goes back
        // in as its last field.
        int32_t s32QpMapMode = stParam.h265_avbr.qpmap_mode;  // left as the encoder has it
        // The values go in by position, so they depend on the field order of the SDK's record:
        // inserting or moving one shifts the rest.
        stParam.h265_avbr = ss_venc_param_h265_avbr{90, 100, 1,  2, 25,  35, 0,           48,
                                                    15, 48,  15, 0, 100, 0,  s32QpMapMode};
        VX_LOG(kLogger, VX_LOG_TRACE, "---AVBR--- min_qp:%d, max_qp:%d, min_i_qp:%d, max_i_qp:%d",
               15, 48, 15, 48);
    } else {
        for (int i = 0; i < SS_VENC_TEXTURE_THRESHOLDS; ++i) {
            stParam.threshold_i[i] = kAvbrThresholds[i];
            stParam.threshold_p[i] = kAvbrThresholds[i];
            stParam.threshold_b[i] = kAvbrThresholds[i];
        }
        stParam.h264_avbr =
            ss_venc_param_h264_avbr{90, 100, 1, 2, 0, 50, 35, 0, 51, 16, 51, 16, 0, 100, 0};
        VX_LOG(kLogger, VX_LOG_TRACE, "---AVBR--- max_qp:%d, max_qp:%d, min_i_qp:%d, max_i_qp:%d",
               51, 51, 16, 51);
    }
    writeRcParam(u32VencChn, stParam, kAvbrMessages);
    return 0;
}

// Constrained variable bit rate.
int32_t vx_venc_set_cvbr_param(uint32_t u32VencChn, const _vx_video_stream_info* pstVideoInfo,
                               ss_venc_chn_attr* pstAttr)
{
    bool bH265 = isH265(pstVideoInfo);
    ss_venc_cvbr* pstCvbr = bH265 ? &pstAttr->rc_attr.h265_cvbr : &pstAttr->rc_attr.h264_cvbr;
    pstAttr->rc_attr.rc_mode = bH265 ? SS_VENC_RC_MODE_H265_CVBR : SS_VENC_RC_MODE_H264_CVBR;
    fillRates(pstCvbr, pstVideoInfo->u32Gop, 1, pstVideoInfo, &pstAttr->gop_attr, -1);
    pstCvbr->max_bit_rate = pstVideoInfo->u32BitRate;
    pstCvbr->short_term_stats_time = 1;
    pstCvbr->long_term_stats_time = 1;
    pstCvbr->long_term_max_bit_rate = pstVideoInfo->u32BitRate;
    // The floor separates the codecs: at a rate of 4000 H.265 gets a minimum of 1000 and H.264 one
    // of 3000; at 8000 both get 5000.
    pstCvbr->long_term_min_bit_rate =
        longTermMin(pstVideoInfo->u32BitRate, bH265 ? 0 : kLongTermMinGap);
    VX_LOG(kLogger, VX_LOG_TRACE, "[%d]CVBR===u32BitRate:%u u32Gop:%u dst_frame_rate:%u",
           u32VencChn, pstVideoInfo->u32BitRate, pstCvbr->gop, pstCvbr->dst_frame_rate);
    int32_t s32Ret = createChn(u32VencChn, pstAttr, kCvbrMessages);
    if (s32Ret != 0)
        return s32Ret;
    ss_venc_rc_param stParam = readRcParam(u32VencChn, kCvbrMessages);
    stParam.row_qp_delta = 1;
    ss_venc_param_cvbr* pstCvbrParam = bH265 ? &stParam.h265_cvbr : &stParam.h264_cvbr;
    pstCvbrParam->max_i_proportion = u32VencChn == 1 ? 100 : 80;
    pstCvbrParam->min_i_proportion = 1;
    // Three cases share these limits: H.265 on either channel and H.264 on channel 1. H.264 on
    // channel 0 changes only the minimum I QP and keeps the encoder's other QP limits.
    if (u32VencChn == 1 || bH265) {
        pstCvbrParam->max_reencode_times = 2;
        pstCvbrParam->qpmap_en = 0;
        pstCvbrParam->max_qp = 47;
        pstCvbrParam->min_qp = 15;
        pstCvbrParam->max_i_qp = 47;
        pstCvbrParam->min_i_qp = 15;
        if (!bH265)
            pstCvbrParam->save_bitrate_en = 1;  // the thirteenth word of the H.264 record
    } else {
        pstCvbrParam->min_i_qp = 12;
    }
    writeRcParam(u32VencChn, stParam, kCvbrMessages);
    return 0;
}

// Failures only warn, and channel creation goes on. The record is read first so that fields other
// than the four set below keep the encoder's values.
void setIntraRefresh(uint32_t u32VencChn)
{
    ss_venc_intra_refresh stRefresh = {};
    int32_t s32Ret = ss_mpi_venc_get_intra_refresh(int32_t(u32VencChn), &stRefresh);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_WARN, "ot_mpi_venc_get_intra_refresh[%d] failed, %#x!", u32VencChn,
               s32Ret);
    stRefresh.refresh_en = 1;
    stRefresh.refresh_mode = 0;
    stRefresh.refresh_num = 16;
    stRefresh.req_i_qp = 15;
    s32Ret = ss_mpi_venc_set_intra_refresh(int32_t(u32VencChn), &stRefresh);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_WARN, "ot_mpi_venc_set_intra_refresh[%d] failed, %#x!", u32VencChn,
               s32Ret);
    VX_LOG(kLogger, VX_LOG_TRACE, "mode:%d, u8RefreshEnable:%d, refresh_num:%d, request_i_qp:%d",
           stRefresh.refresh_mode, stRefresh.refresh_en, stRefresh.refresh_num, stRefresh.req_i_qp);
}

// H.265 writes back the settings it has just read, without a change; H.264 forces both transform
// modes to 2. The result is the code of the write, and vx_venc_create_chn destroys the channel
// when it is not 0.
int32_t setTransform(uint32_t u32VencChn, bool bH265)
{
    int32_t s32Chn = int32_t(u32VencChn);
    int32_t s32Ret;
    if (bH265) {
        ss_venc_h265_trans stTrans = {};
        ss_mpi_venc_get_h265_trans(s32Chn, &stTrans);
        s32Ret = ss_mpi_venc_set_h265_trans(s32Chn, &stTrans);
        if (s32Ret != 0)
            VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_set_h265_trans failed[%d], %#x!", u32VencChn,
                   s32Ret);
    } else {
        ss_venc_h264_trans stTrans = {};
        ss_mpi_venc_get_h264_trans(s32Chn, &stTrans);
        stTrans.intra_trans_mode = 2;
        stTrans.inter_trans_mode = 2;
        s32Ret = ss_mpi_venc_set_h264_trans(s32Chn, &stTrans);
        if (s32Ret != 0)
            VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_set_h264_trans failed[%d], %#x!", u32VencChn,
                   s32Ret);
    }
    return s32Ret;
}

// The first pack tells an intra frame: the parameter sets stand in front of it, beginning with the
// VPS for H.265 and the SPS for H.264. The codec comes from the frame header, which the stream
// thread fills before its first fetch.
bool isParameterSet(const _vx_frame_info& stInfo, const ss_venc_pack& stPack)
{
    if (stInfo.u32Codec == VX_FRAME_CODEC_H265)
        return stPack.data_type.h265_type == SS_H265_NALU_VPS;
    return stPack.data_type.h264_type == SS_H264_NALU_SPS;
}

// Takes a frame whose packs do not fit the table and gives it back unseen.
void dropStream(uint32_t u32VencChn, uint32_t u32PackCount)
{
    // A table of the needed size is made for this one frame, as the thread's own holds
    // VX_FRAME_MAX_PACKS. Fetching is what makes the release possible, and the release is what
    // gives the encoder its buffer back.
    std::vector<ss_venc_pack> packs(u32PackCount);
    ss_venc_stream stStream = {};
    stStream.pack = packs.data();
    stStream.pack_cnt = u32PackCount;
    int32_t s32Ret = ss_mpi_venc_get_stream(int32_t(u32VencChn), &stStream, 1);
    if (s32Ret == 0)
        s32Ret = ss_mpi_venc_release_stream(int32_t(u32VencChn), &stStream);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_get_stream failed with %#x!", s32Ret);
}

}  // namespace

vx_venc_stream_ctx* vx_venc_stream_context(uint32_t u32VencChn)
{
    return u32VencChn < kVencChnCount ? &g_stStreamCtx[u32VencChn] : nullptr;
}

// Returns 0 in every case: a file that cannot be opened or is empty leaves the default. A file
// whose text has no leading number gives 0, not the default, since atoi returns 0 for it.
int vx_venc_read_param_file(const char* pszPath, uint32_t* pu32Value, uint32_t u32Default)
{
    *pu32Value = u32Default;
    int fd = open(pszPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char szText[33] = {};
    ssize_t s32Len = read(fd, szText, 32);
    if (s32Len > 0) {
        szText[s32Len] = '\0';
        *pu32Value = uint32_t(atoi(szText));
    }
    close(fd);
    return 0;
}

// Binds or unbinds processing (group, channel) -> encoder channel.
static int linkVpss(bool bBind, uint32_t u32VencChn, int32_t s32VpssGrp, int32_t s32VpssChn)
{
    ss_mpp_chn stSrc = {SS_ID_VPSS, s32VpssGrp, s32VpssChn};
    ss_mpp_chn stDst = {SS_ID_VENC, 0, int32_t(u32VencChn)};
    int32_t s32Ret = bBind ? ss_mpi_sys_bind(&stSrc, &stDst) : ss_mpi_sys_unbind(&stSrc, &stDst);
    if (s32Ret != 0) {
        VX_LOG(
            kLogger, VX_LOG_ERROR,
            bBind ? "ot_mpi_sys_bind failed with %#x!\n" : "ot_mpi_sys_unbind failed with %#x!\n",
            s32Ret);
        return -1;
    }
    return 0;
}

int vx_venc_bindvpss(uint32_t u32VencChn, int32_t s32VpssGrp, int32_t s32VpssChn)
{
    return linkVpss(true, u32VencChn, s32VpssGrp, s32VpssChn);
}

int vx_venc_unbindvpss(uint32_t u32VencChn, int32_t s32VpssGrp, int32_t s32VpssChn)
{
    return linkVpss(false, u32VencChn, s32VpssGrp, s32VpssChn);
}

// A step that fails once the channel exists undoes the ones before it in reverse order, so a
// caller needs no vx_venc_destroy_chn after -1. The stream context is cleared at the very end, on
// success alone, and is then ready for vx_venc_start_chn.
int vx_venc_create_chn(uint32_t u32VencChn, const _vx_video_stream_info* pstVideoInfo,
                       uint32_t u32Profile)
{
    vx_venc_stream_ctx* pstCtx = vx_venc_stream_context(u32VencChn);
    uint32_t u32Width = 0, u32Height = 0;
    if (pstCtx == nullptr || pstVideoInfo == nullptr ||
        vx_interface_codec_resolution2size(pstVideoInfo->enSize, &u32Width, &u32Height) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Get picture size failed!");
        return -1;
    }
    bool bH265 = isH265(pstVideoInfo);
    ss_venc_chn_attr stAttr = {};
    fillVencAttr(&stAttr.venc_attr, pstVideoInfo, u32Width, u32Height, u32Profile);
    int32_t s32Ret;
    switch (pstVideoInfo->enRcMode) {
        case VX_RC_MODE_CBR:
            s32Ret = vx_venc_set_cbr_param(u32VencChn, pstVideoInfo, &stAttr);
            break;
        case VX_RC_MODE_AVBR:
            s32Ret = vx_venc_set_avbr_param(u32VencChn, pstVideoInfo, &stAttr);
            break;
        case VX_RC_MODE_CVBR:
        case VX_RC_MODE_CVBR2:
            s32Ret = vx_venc_set_cvbr_param(u32VencChn, pstVideoInfo, &stAttr);
            break;
        default:
            VX_LOG(kLogger, VX_LOG_ERROR, "rc mode[%u] not support!", pstVideoInfo->enRcMode);
            return -1;
    }
    // Creating the channel is the only step whose failure comes back from the three setups, so
    // there is nothing to destroy here.
    if (s32Ret != 0)
        return -1;
    if (u32VencChn == 0 && !bH265)
        setIntraRefresh(u32VencChn);
    if (setTransform(u32VencChn, bH265) != 0) {
        ss_mpi_venc_destroy_chn(int32_t(u32VencChn));
        return -1;
    }
    // The processing group has the same number as the encoder channel; vx_venc_destroy_chn relies
    // on this when it unbinds.
    int32_t s32Grp = int32_t(u32VencChn);
    if (vx_venc_bindvpss(u32VencChn, s32Grp, 0) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_venc_bindvpss failed[%d] vpss(%d), %#x!", u32VencChn,
               s32Grp, -1);
        ss_mpi_venc_destroy_chn(int32_t(u32VencChn));
        return -1;
    }
    ss_venc_start_param stStart = {-1};
    s32Ret = ss_mpi_venc_start_chn(int32_t(u32VencChn), &stStart);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_start_chn failed[%d], %#x!", u32VencChn, s32Ret);
        vx_venc_unbindvpss(u32VencChn, s32Grp, 0);
        ss_mpi_venc_destroy_chn(int32_t(u32VencChn));
        return -1;
    }
    clearStreamCtx(pstCtx);
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_venc_create_chn [%d] successed.", u32VencChn);
    return 0;
}

int vx_venc_start_chn(uint32_t u32VencChn, vx_venc_stream_cb pfnCallback, void* pvContext)
{
    vx_venc_stream_ctx* pstCtx = vx_venc_stream_context(u32VencChn);
    if (pstCtx == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // A second start keeps the running thread with its first callback and context; the new ones
    // are ignored, and the result is 0.
    if (pstCtx->u8Running) {
        VX_LOG(kLogger, VX_LOG_WARN, "already start");
        return 0;
    }
    // Everything the thread reads has to be in the context before pthread_create, the flag
    // included: with the flag set later the thread could find 0 and leave its loop at once.
    pstCtx->u32VencChn = u32VencChn;
    pstCtx->pfnCallback = pfnCallback;
    pstCtx->pvContext = pvContext;
    pstCtx->u8Running = 1;
    int s32Ret = pthread_create(&pstCtx->thread, nullptr, vx_venc_get_stream_proc, pstCtx);
    if (s32Ret != 0) {
        // Taken back so that a later start is not answered with "already start" and a stop does
        // not join a thread that was not created.
        pstCtx->u8Running = 0;
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_venc_startget_onestream failed[%d], %#x!", u32VencChn,
               s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_venc_start_chn[%d] successed.", u32VencChn);
    return 0;
}

int vx_venc_stop_chn(uint32_t u32VencChn)
{
    vx_venc_stream_ctx* pstCtx = vx_venc_stream_context(u32VencChn);
    if (pstCtx == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // The thread does not clear the flag when it ends on an error, so this join still collects it;
    // until then a start reports it as running. The join can take about a second, the length of
    // one wait, plus a callback in progress. Afterwards no callback runs. A callback must not call
    // this, as the thread would be joining itself.
    if (pstCtx->u8Running) {
        pstCtx->u8Running = 0;
        pthread_join(pstCtx->thread, nullptr);
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_venc_stop_chn[%d] successed.", u32VencChn);
    return 0;
}

// Undoes vx_venc_create_chn in reverse: stop the encoder, unbind, destroy. The reader thread is
// not touched, so vx_venc_stop_chn has to come first. A failed unbind is logged by linkVpss and
// does not hold up the destroy; a failed stop ends the call before the unbind and the destroy.
int vx_venc_destroy_chn(uint32_t u32VencChn)
{
    int32_t s32Chn = int32_t(u32VencChn);
    int32_t s32Ret = ss_mpi_venc_stop_chn(s32Chn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_stop_chn vechn[%d] failed with %#x!", s32Chn,
               s32Ret);
        return -1;
    }
    vx_venc_unbindvpss(u32VencChn, s32Chn, 0);
    s32Ret = ss_mpi_venc_destroy_chn(s32Chn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_destroy_chn vechn[%d] failed with %#x!\n",
               s32Chn, s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_venc_destroy_chn [%d]successed.", s32Chn);
    return 0;
}

// Reads the channel's attributes, changes the rate fields and writes the record back, so size, GOP
// and frame rates stay as created. Failures come back as the SDK's own code, not as -1.
int vx_venc_set_bitrate(uint32_t u32VencChn, uint32_t u32BitRate, int bCbr)
{
    int32_t s32Chn = int32_t(u32VencChn);
    ss_venc_chn_attr stAttr = {};
    int32_t s32Ret = ss_mpi_venc_get_chn_attr(s32Chn, &stAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "hi_mpi_venc_get_chn_attr [%d] faild with %#x!", s32Chn,
               s32Ret);
        return s32Ret;
    }
    ss_venc_rc_attr& stRc = stAttr.rc_attr;
    // The H.264 member is written for H.265 as well. This relies on the records of rc_attr sharing
    // their storage, as the stream thread does when it reads frame rate and GOP through h264_cbr.
    switch (stRc.rc_mode) {
        case SS_VENC_RC_MODE_H264_CBR:
        case SS_VENC_RC_MODE_H265_CBR:
            stRc.h264_cbr.bit_rate = u32BitRate;
            break;
        case SS_VENC_RC_MODE_H264_AVBR:
        case SS_VENC_RC_MODE_H265_AVBR:
            stRc.h264_avbr.max_bit_rate = u32BitRate;
            break;
        default:
            stRc.h264_cvbr.max_bit_rate = u32BitRate;
            break;
    }
    bool bCvbr =
        stRc.rc_mode == SS_VENC_RC_MODE_H264_CVBR || stRc.rc_mode == SS_VENC_RC_MODE_H265_CVBR;
    // With bCbr set, or in another mode, the long-term limits stay. Here the floor of 3000 holds
    // for both codecs: a rate of 6500 gives a minimum of 3500, a rate of 4000 gives 3000.
    if (bCbr == 0 && bCvbr) {
        stRc.h264_cvbr.long_term_max_bit_rate = u32BitRate;
        stRc.h264_cvbr.long_term_min_bit_rate = longTermMin(u32BitRate, kLongTermMinGap);
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "==== vbr 设置码率, max_bit_rate:%d,  long_term_max_bit_rate:%d, "
               "long_term_min_bit_rate:%d ====",
               stRc.h264_cvbr.max_bit_rate, stRc.h264_cvbr.long_term_max_bit_rate,
               stRc.h264_cvbr.long_term_min_bit_rate);
    }
    s32Ret = ss_mpi_venc_set_chn_attr(s32Chn, &stAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "hi_mpi_venc_set_chn_attr [%d] faild with %#x!", s32Chn,
               s32Ret);
        return s32Ret;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "=== set venc bitrate : %d", u32BitRate);
    return 0;
}

int vx_venc_request_idr(uint32_t u32VencChn)
{
    int32_t s32Ret = ss_mpi_venc_request_idr(int32_t(u32VencChn), 0);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "hi_mpi_venc_request_idr failure!");
        return -1;
    }
    return 0;
}

int vx_venc_fill_frame_info(vx_venc_stream_ctx* pstCtx, const ss_venc_stream* pstStream)
{
    _vx_frame_info& stInfo = pstCtx->stFrameInfo;
    if (pstStream->pack_cnt >= 2 && isParameterSet(stInfo, pstStream->pack[0])) {
        stInfo.u32FrameSeqOfGop = 0;
        stInfo.u32IFrameCount = stInfo.u32IFrameCount + 1;
        stInfo.u8FrameType = VX_FRAME_TYPE_I;
    } else {
        stInfo.u32FrameSeqOfGop = stInfo.u32FrameSeqOfGop + 1;
        stInfo.u8FrameType = VX_FRAME_TYPE_P;
    }
    if (stInfo.u32Codec == VX_FRAME_CODEC_H265) {
        stInfo.u8EndFlag = 1;
        stInfo.u8StartFlag = 1;
    }
    stInfo.u16PackCount = uint16_t(pstStream->pack_cnt);
    uint32_t u32Total = 0;
    // The thread drops larger frames beforehand; the bound keeps any other caller from writing
    // past the table.
    for (uint32_t i = 0; i < pstStream->pack_cnt && i < VX_FRAME_MAX_PACKS; ++i) {
        const ss_venc_pack& stPack = pstStream->pack[i];
        // The stream buffer lies below 4 GiB: the address fits the table's 32 bits.
        stInfo.stPack[i].u32Addr = uint32_t(uintptr_t(stPack.addr + stPack.offset));
        // The offset counts bytes to be skipped at the front of a pack: a length of 1000 with
        // offset 40 gives 960 bytes, beginning at the address stored above. The same 960 enters
        // the frame's total.
        stInfo.stPack[i].u32Len = stPack.len - stPack.offset;
        u32Total += stPack.len - stPack.offset;
    }
    uint64_t u64Pts = pstStream->pack_cnt > 0 ? pstStream->pack[0].pts : 0;
    stInfo.u64Pts = u64Pts;
    // Multiplying first keeps the precision: 33333 gives 299997 / 100 = 2999. The factor 0.09
    // turns microseconds into 90 kHz ticks, 1000000 into 90000.
    stInfo.u64MediaPts = u64Pts * 9 / 100;
    stInfo.u32Seq = pstStream->seq;
    stInfo.u32FrameLen = u32Total;
    // The header and the pack addresses are valid only during the call: the header is overwritten
    // by the next frame, and the thread releases the packs right after. A callback that needs the
    // data longer has to copy it.
    if (pstCtx->pfnCallback != nullptr)
        pstCtx->pfnCallback(pstCtx->u32VencChn, &stInfo, pstCtx->pvContext);
    return 0;
}

void* vx_venc_get_stream_proc(void* pvContext)
{
    vx_venc_stream_ctx* pstCtx = static_cast<vx_venc_stream_ctx*>(pvContext);
    uint32_t u32Chn = pstCtx->u32VencChn;
    int32_t s32Chn = int32_t(u32Chn);
    // The name with a one-digit channel is 15 characters, so with its terminator it fills the 16
    // bytes that Linux allows a thread name.
    char szName[16];
    snprintf(szName, sizeof(szName), "/mnt/vx_stream%d", s32Chn);
    prctl(PR_SET_NAME, szName);

    // The header's codec, GOP and frame rate come from the channel itself, not from the creation
    // parameters, and are read once: vx_venc_set_bitrate changes none of them.
    ss_venc_chn_attr stAttr = {};
    int32_t s32Ret = ss_mpi_venc_get_chn_attr(s32Chn, &stAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_get_chn_attr file[%d] failed, ret:%#x!", s32Chn,
               s32Ret);
        return nullptr;
    }
    int32_t s32Fd = ss_mpi_venc_get_fd(s32Chn);
    if (s32Fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_get_fd file[%d] failed, ret:%#x!", s32Chn,
               s32Fd);
        return nullptr;
    }
    _vx_frame_info& stInfo = pstCtx->stFrameInfo;
    stInfo.u8Magic1 = VX_FRAME_MAGIC;
    stInfo.u8Magic2 = VX_FRAME_MAGIC;
    bool bH265 = stAttr.venc_attr.type == SS_PT_H265;
    stInfo.u32Codec = bH265 ? VX_FRAME_CODEC_H265 : VX_FRAME_CODEC_H264;
    stInfo.u32Reserved = 0;
    // Every rate-control record begins with the GOP, the statistics time and the frame rates.
    stInfo.u32FrameRate = stAttr.rc_attr.h264_cbr.dst_frame_rate;
    stInfo.u32Gop = stAttr.rc_attr.h264_cbr.gop;

    // One table serves the whole loop and is refilled with each frame, which works because a frame
    // is described, handed on and released before the next is fetched.
    ss_venc_pack* pstPacks = new (std::nothrow) ss_venc_pack[VX_FRAME_MAX_PACKS];
    if (pstPacks == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "malloc failure!!!!");
        return nullptr;
    }
    while (pstCtx->u8Running) {
        // Bounded to 1 s, so that a cleared running flag is seen within a second.
        int s32Ready = vx_wait_fd(s32Fd, VX_WAIT_READ, 1000);
        if (s32Ready < 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "select failed!");
            break;
        }
        if (s32Ready == 0)
            continue;
        ss_venc_chn_status stStatus = {};
        s32Ret = ss_mpi_venc_query_status(s32Chn, &stStatus);
        if (s32Ret != 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_query_status file[%d] failed, ret:%#x!",
                   s32Chn, s32Ret);
            continue;
        }
        if (stStatus.cur_packs == 0) {
            VX_LOG(kLogger, VX_LOG_WARN, "NOTE: Current frame is NULL!");
            continue;
        }
        if (stStatus.cur_packs > VX_FRAME_MAX_PACKS) {
            // The frame cannot be described by the header: it is dropped, the channel goes on.
            VX_LOG(kLogger, VX_LOG_ERROR, "vb buf full!");
            dropStream(u32Chn, stStatus.cur_packs);
            continue;
        }
        ss_venc_stream stStream = {};
        stStream.pack = pstPacks;
        stStream.pack_cnt = stStatus.cur_packs;
        s32Ret = ss_mpi_venc_get_stream(s32Chn, &stStream, 1);
        if (s32Ret != 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_venc_get_stream failed with %#x!", s32Ret);
            continue;
        }
        // The release must follow the callback, as the packs still point into the encoder's
        // buffer; each successful fetch needs one.
        vx_venc_fill_frame_info(pstCtx, &stStream);
        ss_mpi_venc_release_stream(s32Chn, &stStream);
    }
    VX_LOG(kLogger, VX_LOG_WARN, "exit!");
    delete[] pstPacks;
    return nullptr;
}
