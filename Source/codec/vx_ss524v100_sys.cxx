/*
 * Sets up the media system and the picture buffers it works with. vx_sys_init works out the size
 * of one picture, clears away what an earlier run left, and then configures and starts first the
 * buffer pools and then the system. vx_sys_vdec_initvbpool adds a separate pool for the video
 * decoder; it has to come after vx_sys_init, which drops every module pool. vx_sys_uninit takes
 * everything down again. The state lives in the SDK, and the build decides the pixel format, the
 * number of blocks and whether a scheduling mode is set.
 */
#include "vx_ss524v100_sys.h"

#include "vx_log.h"
#include "vx_soc_build.h"

#include <limits.h>

static const char* const kLogger = "codec.sys";

enum {
    VX_SYS_COMMON_BLOCKS = 12,
    VX_SYS_COMMON_BLOCKS_UP_TO_1080P = 20,  // the receiver's, for pictures up to 1920 x 1080
    VX_SYS_MAX_POOLS = 64,
    VX_SYS_ALIGN = 16,
    VX_SYS_VDEC_BLOCKS = 5,
    VX_SYS_VDEC_POOLS = 2,
};

static uint64_t vx_align_up(uint64_t value, uint64_t align)
{
    // Rounds up to a multiple, which need not be a power of two: 1080 with 16 gives 1095 / 16 =
    // 68, times 16 = 1088. An align of 0 would divide by zero.
    return (value + align - 1) / align * align;
}

// Returns the bytes of one picture, or -1 for a null size, an unknown format, an alignment other
// than 16, 32 or 64, or a result that does not fit in an int.
int vx_sys_calc_pic_buf_size(const ss_size* pstSize, int enPixelFormat, uint32_t u32Align,
                             int bCompress)
{
    if (pstSize == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    if (enPixelFormat != VX_SYS_PIXEL_FORMAT_422 && enPixelFormat != VX_SYS_PIXEL_FORMAT_420) {
        VX_LOG(kLogger, VX_LOG_ERROR, "pixel format[%d] input failed!", enPixelFormat);
        return -1;
    }
    if (u32Align != 16 && u32Align != 32 && u32Align != 64) {
        VX_LOG(kLogger, VX_LOG_ERROR, "system align width[%d] input failed!", u32Align);
        return -1;
    }
    // 704-wide pictures occupy the buffers of 720-wide ones.
    uint64_t u64Width = pstSize->width == 704 ? 720 : pstSize->width;
    uint64_t u64AlignWidth = vx_align_up(u64Width, u32Align);
    uint64_t u64AlignHeight = vx_align_up(pstSize->height, u32Align);
    bool b422 = enPixelFormat == VX_SYS_PIXEL_FORMAT_422;
    // 4:2:2 takes 2 bytes per pixel and 4:2:0 takes 1.5. For 1920 x 1080 aligned to 16 that is
    // 1920 * 1088 * 2 = 4177920 bytes, or 3133440 bytes.
    uint64_t u64Size =
        b422 ? u64AlignWidth * u64AlignHeight * 2 : u64AlignWidth * u64AlignHeight * 3 / 2;
    // Compression adds a fixed number of bytes per aligned line: 1088 lines add 34816 bytes in
    // 4:2:2 and 26112 in 4:2:0.
    if (bCompress == 1)
        u64Size += u64AlignHeight * (b422 ? 32 : 24);
    // The sum is kept in 64 bits so that this check sees the true size before it is narrowed to
    // the int result.
    if (u64Size > INT_MAX) {
        VX_LOG(kLogger, VX_LOG_ERROR, "picture %ux%u too large", pstSize->width, pstSize->height);
        return -1;
    }
    return int(u64Size);
}

// Leaves every module pool and destroys every pool, whatever exists; results do not matter.
static void vx_sys_release_pools(void)
{
    // Modules leave their pools before the pools are destroyed. Errors are expected for the
    // numbers that were not in use.
    for (int32_t s32Uid = 0; s32Uid < SS_VB_UID_MAX; ++s32Uid)
        ss_mpi_vb_exit_mod_common_pool(s32Uid);
    for (uint32_t u32Pool = 0; u32Pool < SS_VB_MAX_POOLS; ++u32Pool)
        ss_mpi_vb_destroy_pool(u32Pool);
}

#if VX_RECEIVER_BUILD
// The receiver's pictures are 4:2:0 and its pool holds more of them when they are small.
static const int kPoolPixelFormat = VX_SYS_PIXEL_FORMAT_420;

static uint32_t vx_sys_common_blocks(const ss_size* pstSize)
{
    // Both sides must fit: 1920 x 1080 gets 20 blocks, about 63 MB, while 3840 x 2160 gets 12,
    // about 149 MB. An upright 1080 x 1920 picture also gets 12.
    return pstSize->width <= 1920 && pstSize->height <= 1080 ? VX_SYS_COMMON_BLOCKS_UP_TO_1080P
                                                             : VX_SYS_COMMON_BLOCKS;
}

// The scheduling mode of the media system: quick for a low-latency display, else normal.
static int vx_sys_set_schedule_mode(uint8_t u8LowLatency)
{
    int32_t s32Mode = SS_SCHEDULE_NORMAL;
    int32_t s32Ret = ss_mpi_sys_get_schedule_mode(&s32Mode);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_sys_get_schedule_mode failed! %#x!", s32Ret);
        return -1;
    }
    // Only the value 1 selects the quick mode; any other value means normal.
    s32Mode = u8LowLatency == 1 ? SS_SCHEDULE_QUICK : SS_SCHEDULE_NORMAL;
    s32Ret = ss_mpi_sys_set_schedule_mode(s32Mode);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to set set_schedule_mode OT_SCHEDULE_QUICK");
        return -1;
    }
    return 0;
}
#else
static const int kPoolPixelFormat = VX_SYS_PIXEL_FORMAT_422;

static uint32_t vx_sys_common_blocks(const ss_size*)
{
    return VX_SYS_COMMON_BLOCKS;
}
#endif

int vx_sys_init(const ss_size* pstSize, uint32_t u32PayLoad, uint8_t u8LowLatency)
{
    (void)u32PayLoad;
    // This also rejects a null size, before the lines below read it.
    int s32BlkSize = vx_sys_calc_pic_buf_size(pstSize, kPoolPixelFormat, VX_SYS_ALIGN, 0);
    if (s32BlkSize < 0)
        return -1;
    VX_LOG(kLogger, VX_LOG_TRACE, "=====u32Height:%d u32Width:%d======= u32BlkSize:%d",
           pstSize->height, pstSize->width, s32BlkSize);

    // Whatever a previous run left behind goes first.
    ot_mpi_sys_exit();
    // The pools go after the system that uses them and before the buffer module is shut down.
    vx_sys_release_pools();
    ss_mpi_vb_exit();

    ss_vb_cfg stVbCfg = {};
    stVbCfg.max_pool_cnt = VX_SYS_MAX_POOLS;
    // One shared pool, with blocks that each hold one uncompressed picture.
    stVbCfg.common_pool[0].blk_size = uint64_t(s32BlkSize);
    stVbCfg.common_pool[0].blk_cnt = vx_sys_common_blocks(pstSize);
    // The pool layout must be known before ot_mpi_vb_init, which reserves the memory, and the
    // buffers must exist before the system starts.
    int32_t s32Ret = ot_mpi_vb_set_cfg(&stVbCfg);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vb_set_cfg failed s32Ret  %#x", s32Ret);
        return -1;
    }
    s32Ret = ot_mpi_vb_init();
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vb_init failed %#x!", s32Ret);
        return -1;
    }
    ss_sys_cfg stSysCfg = {};
    stSysCfg.align = VX_SYS_ALIGN;
    s32Ret = ot_mpi_sys_set_cfg(&stSysCfg);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_sys_init failed %#x!", s32Ret);
        // The buffer module is already running here, so it is shut down again before the failure
        // is returned.
        ss_mpi_vb_exit();
        return -1;
    }
    s32Ret = ot_mpi_sys_init();
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_sys_init failed! %#x!", s32Ret);
        ss_mpi_vb_exit();
        return -1;
    }
#if VX_RECEIVER_BUILD
    if (vx_sys_set_schedule_mode(u8LowLatency) != 0)
        return -1;
#else
    (void)u8LowLatency;
#endif
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_sys_init successed");
    return 0;
}

int vx_sys_uninit(void)
{
    // A failure here is only logged, so that the buffers are still released. The result depends on
    // ss_mpi_vb_exit alone.
    int32_t s32Ret = ss_mpi_sys_exit();
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_WARN, "ss_mpi_sys_exit failed: %#x", s32Ret);
    vx_sys_release_pools();
    s32Ret = ss_mpi_vb_exit();
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_WARN, "ss_mpi_vb_exit failed: %#x", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_sys_uninit successed");
    return 0;
}

int vx_sys_vdec_initvbpool(const ss_size* pstSize, uint32_t u32PayLoad)
{
    if (pstSize == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    // Every payload gets the same pool; an unknown one is only reported.
    if (u32PayLoad > 2)
        VX_LOG(kLogger, VX_LOG_ERROR, "uPayLoad is error : %d", u32PayLoad);
    uint64_t u64Width = vx_align_up(pstSize->width, 64);
    uint64_t u64Height = vx_align_up(pstSize->height, 64);
    // For 1920 x 1080 the aligned size is 1920 x 1088. The divisions drop their remainders: 1151 /
    // 2 / 32 * 32 = 544 and 3967 / 128 / 16 * 16 = 16, so 8704 bytes are added. Regrouping the
    // terms would change the result.
    uint64_t u64Header = ((u64Height + 63) / 2 / 32 * 32) * ((u64Width + 2047) / 128 / 16 * 16);
    // Continuing the example, (2088960 + 8704) * 3 / 2 = 3146496, already a multiple of 256.
    uint64_t u64BlkSize = vx_align_up((u64Width * u64Height + u64Header) * 3 / 2, 256);

    // The decoder's old pool is left first, so that the new layout can replace it when this is
    // called again for another size.
    int32_t s32Ret = ss_mpi_vb_exit_mod_common_pool(SS_VB_UID_VDEC);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vb_exit_mod_common_pool failed! s32Ret  %#x", s32Ret);
        return -1;
    }
    ss_vb_cfg stVbCfg = {};
    stVbCfg.max_pool_cnt = VX_SYS_VDEC_POOLS;
    stVbCfg.common_pool[0].blk_size = u64BlkSize;
    stVbCfg.common_pool[0].blk_cnt = VX_SYS_VDEC_BLOCKS;
    s32Ret = ss_mpi_vb_set_mod_pool_cfg(SS_VB_UID_VDEC, &stVbCfg);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vb_set_mod_pool_cfg failed! s32Ret  %#x", s32Ret);
        return -1;
    }
    s32Ret = ss_mpi_vb_init_mod_common_pool(SS_VB_UID_VDEC);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vb_init_mod_common_pool failed! s32Ret  %#x", s32Ret);
        return -1;
    }
    return 0;
}
