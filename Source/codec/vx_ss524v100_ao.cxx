/*
 * Configures and runs the playback devices and connects sources to them. A start takes a device
 * through disable, attributes, enable and channel enable; a stop takes the channel and then the
 * device down. The four bind and unbind calls all go through vx_ao_link and differ only in the
 * source they name and in the direction. After that the SDK moves the sound itself, so no samples
 * pass through this code, and no state is kept between calls.
 */
#include "vx_ss524v100_ao.h"

#include "vx_log.h"
#include "vx_soc_build.h"

#include "ss_mpi_ao.h"
#include "ss_mpi_sys.h"

static const char* const kLogger = "core.codec_ao";

enum {
    VX_AO_SAMPLE_RATE = 48000,
    VX_AO_FRAMES = 30,
    VX_AO_POINTS_PER_FRAME = 1024,
};

// Channels of a device, and the I2S type of each device: the HDMI path's inner bus, and in the
// receiver the external bus of the SDI serializer on device 0.
#if VX_RECEIVER_BUILD
static const uint32_t kChannelCount = 8;
static int32_t vx_ao_i2s_type(int32_t s32AoDev)
{
    return s32AoDev == VX_AO_DEV_HDMI ? SS_AIO_I2S_TYPE_INNER_HDMI : SS_AIO_I2S_TYPE_EXTERN;
}
#else
static const uint32_t kChannelCount = 2;
// The device number is ignored in this build: each device gets the HDMI path's bus type.
static int32_t vx_ao_i2s_type(int32_t)
{
    return SS_AIO_I2S_TYPE_INNER_HDMI;
}
#endif

// Start and stop both take the channel from here, so the channel that was enabled is the one
// disabled later. Callers that bind should use it too, or the source ends on a channel that does
// not play.
int32_t vx_ao_chn_of(int32_t s32AoDev)
{
    return s32AoDev == VX_AO_DEV_HDMI ? 0 : 1;
}

int vx_ao_start(int32_t s32AoDev, const vx_adec_info* pstInfo)
{
    (void)pstInfo;
    // Attributes are meant for a disabled device, so one still running from an earlier start is
    // switched off before it is set up again.
    int32_t s32Ret = ss_mpi_ao_disable(s32AoDev);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "--- ss_mpi_ao_disable(%d) failed with %#x", s32AoDev, s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "ot_mpi_ao_disable[%d] success.", s32AoDev);
    // Whatever the device had (nothing before its first start) is overwritten.
    ss_aio_attr stAttr = {};
    ss_mpi_ao_get_pub_attr(s32AoDev, &stAttr);
    stAttr.sample_rate = VX_AO_SAMPLE_RATE;
    stAttr.bit_width = SS_AUDIO_BIT_WIDTH_16;
    stAttr.work_mode = SS_AIO_MODE_I2S_MASTER;
    stAttr.snd_mode = SS_AUDIO_SOUND_MODE_STEREO;
    stAttr.expand_flag = 0;
    // The output can queue 30 * 1024 / 48000 = 0.64 s of sound. 1024 samples is also the length of
    // one AAC-LC frame.
    stAttr.frame_num = VX_AO_FRAMES;
    stAttr.point_num_per_frame = VX_AO_POINTS_PER_FRAME;
    stAttr.chn_cnt = kChannelCount;
    stAttr.clk_sel = 0;
    stAttr.i2s_type = vx_ao_i2s_type(s32AoDev);
    s32Ret = ss_mpi_ao_set_pub_attr(s32AoDev, &stAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "--- ss_mpi_ao_set_pub_attr(%d) failed with %#x", s32AoDev,
               s32Ret);
        return -1;
    }
    s32Ret = ss_mpi_ao_enable(s32AoDev);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "--- ss_mpi_ao_enable(%d) failed with %#x", s32AoDev, s32Ret);
        return -1;
    }
    const int32_t s32AoChn = vx_ao_chn_of(s32AoDev);
    s32Ret = ss_mpi_ao_enable_chn(s32AoDev, s32AoChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "--- ss_mpi_ao_enable_chn(%d) failed with %#x", s32AoChn,
               s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_ao_start success!");
    return 0;
}

int vx_ao_stop(int32_t s32AoDev)
{
    // The channel is disabled before the device that owns it; if that fails, the device is left
    // enabled.
    int32_t s32Ret = ss_mpi_ao_disable_chn(s32AoDev, vx_ao_chn_of(s32AoDev));
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_ao_disable_chn failed with %#x!", s32Ret);
        return -1;
    }
    s32Ret = ss_mpi_ao_disable(s32AoDev);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_ao_disable failed with %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_ao_stop success!");
    return 0;
}

// Binds (or unbinds) a source to output (device, channel); 0 or -1.
static int vx_ao_link(bool bBind, const ss_mpp_chn& stSrc, int32_t s32AoDev, int32_t s32AoChn,
                      const char* pszSuccess)
{
    // The output is the destination in both directions. An unbind must name the same source and
    // output as the bind did.
    ss_mpp_chn stDst = {SS_ID_AO, s32AoDev, s32AoChn};
    int32_t s32Ret = bBind ? ss_mpi_sys_bind(&stSrc, &stDst) : ss_mpi_sys_unbind(&stSrc, &stDst);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR,
               bBind ? "ss_mpi_sys_bind failed with %#x" : "ss_mpi_sys_unbind failed with %#x",
               s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "%s", pszSuccess);
    return 0;
}

int vx_ao_bindadec(int32_t s32AoDev, int32_t s32AoChn, int32_t s32AdecChn)
{
    // The decoder is addressed by its channel alone, so the device number in the source is 0.
    return vx_ao_link(true, ss_mpp_chn{SS_ID_ADEC, 0, s32AdecChn}, s32AoDev, s32AoChn,
                      "vx_ao_bindadec success!");
}

int vx_ao_unbindadec(int32_t s32AoDev, int32_t s32AoChn, int32_t s32AdecChn)
{
    return vx_ao_link(false, ss_mpp_chn{SS_ID_ADEC, 0, s32AdecChn}, s32AoDev, s32AoChn,
                      "vx_ao_unbindadec success!");
}

int vx_ao_bindai(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AoDev, int32_t s32AoChn)
{
    // This route takes the captured sound straight to the output, with no encoder or decoder in
    // between.
    return vx_ao_link(true, ss_mpp_chn{SS_ID_AI, s32AiDev, s32AiChn}, s32AoDev, s32AoChn,
                      "vx_ao_bindai success!");
}

int vx_ao_unbindai(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AoDev, int32_t s32AoChn)
{
    return vx_ao_link(false, ss_mpp_chn{SS_ID_AI, s32AiDev, s32AiChn}, s32AoDev, s32AoChn,
                      "vx_ao_unbindai success!");
}
