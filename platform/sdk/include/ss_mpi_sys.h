#ifndef SS_MPI_SYS_H
#define SS_MPI_SYS_H

// The media system (sys) and the video buffer pools (vb).
//
// Bring-up order: ss_mpi_vb_set_cfg, ss_mpi_vb_init, ss_mpi_sys_set_cfg, ss_mpi_sys_init.
// Release: ss_mpi_sys_exit (which also stops every unit still running and drops every binding),
// then ss_mpi_vb_exit. Leaving a part that is not up succeeds.

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

typedef struct {
    uint32_t align;  // line alignment of pictures: 16, 32 or 64
} ss_sys_cfg;

// Sets the media system's configuration; allowed while the system is down.
SS_MPI_API(int32_t, sys_set_cfg, (const ss_sys_cfg* cfg));
// Starts the media system. Needs the pools up (SS_ERR_NOT_READY) and a configuration
// (SS_ERR_NOT_CONFIG); a second start gives SS_ERR_EXIST.
SS_MPI_API(int32_t, sys_init, (void));
// Stops every unit, drops every binding and leaves the media system.
SS_MPI_API(int32_t, sys_exit, (void));
// Binds a source to a destination: every picture the source makes is handed to the
// destination. A destination has at most one source (SS_ERR_EXIST); a source may feed several.
SS_MPI_API(int32_t, sys_bind, (const ss_mpp_chn* src, const ss_mpp_chn* dst));
// Removes a binding made by ss_mpi_sys_bind (SS_ERR_UNEXIST when there is none).
SS_MPI_API(int32_t, sys_unbind, (const ss_mpp_chn* src, const ss_mpp_chn* dst));
// Sets the PTS clock so that it reads pts_base (microseconds) now; it then runs with the
// monotonic clock.
SS_MPI_API(int32_t, sys_init_pts_base, (uint64_t pts_base));
// Adjusts the running PTS clock to read pts (microseconds) now.
SS_MPI_API(int32_t, sys_sync_pts, (uint64_t pts));
// The PTS clock now, in microseconds.
SS_MPI_API(int32_t, sys_get_cur_pts, (uint64_t * pts));
typedef enum {
    SS_SCHEDULE_NORMAL = 0,
    SS_SCHEDULE_QUICK = 1,  // pictures pass the units with the least delay
} ss_schedule_mode;

// The media system's scheduling mode (SS_SCHEDULE_NORMAL when the system comes up). Both need
// the media system up (SS_ERR_NOT_READY); a mode other than the two gives SS_ERR_ILLEGAL_PARAM.
SS_MPI_API(int32_t, sys_get_schedule_mode, (int32_t * mode));
SS_MPI_API(int32_t, sys_set_schedule_mode, (int32_t mode));
// Maps size bytes of a pool block at a physical address into the process; NULL when the
// range lies in no block.
SS_MPI_API(void*, sys_mmap, (uint64_t phys_addr, uint32_t size));
// Ends a mapping made by ss_mpi_sys_mmap.
SS_MPI_API(int32_t, sys_munmap, (void* virt_addr, uint32_t size));

#define SS_VB_MAX_POOLS 768
#define SS_VB_MAX_COMMON_POOLS 16

typedef struct {
    uint64_t blk_size;  // bytes per block
    uint32_t blk_cnt;   // blocks in the pool; 0 leaves the entry unused
} ss_vb_pool_cfg;

// Common pools: shared by every unit that takes its buffers from the common pools.
typedef struct {
    uint32_t max_pool_cnt;  // at most SS_VB_MAX_POOLS pools in all
    ss_vb_pool_cfg common_pool[SS_VB_MAX_COMMON_POOLS];
} ss_vb_cfg;

// Module pools: the common pools of one unit that keeps its own (by ss_vb_uid).
typedef enum {
    SS_VB_UID_VI = 0,
    SS_VB_UID_VPSS = 1,
    SS_VB_UID_VENC = 3,
    SS_VB_UID_VDEC = 4,
    SS_VB_UID_VO = 6,
    SS_VB_UID_MAX = 25,
} ss_vb_uid;

// Sets the configuration of the common pools; allowed while the pools are down.
SS_MPI_API(int32_t, vb_set_cfg, (const ss_vb_cfg* cfg));
SS_MPI_API(int32_t, vb_get_cfg, (ss_vb_cfg * cfg));
// Creates the common pools of the configuration (SS_ERR_NOT_CONFIG without one, SS_ERR_EXIST
// when up).
SS_MPI_API(int32_t, vb_init, (void));
// Releases every pool. SS_ERR_NOT_PERM while the media system is up; SS_ERR_BUSY while a block
// is still held (a taken block or a picture not released).
SS_MPI_API(int32_t, vb_exit, (void));
// Creates a private pool; returns its id or SS_VB_INVALID_POOL_ID.
SS_MPI_API(uint32_t, vb_create_pool, (const ss_vb_pool_cfg* cfg));
// Destroys a private pool (SS_ERR_UNEXIST for an id that is not one, SS_ERR_BUSY while a block
// is held).
SS_MPI_API(int32_t, vb_destroy_pool, (uint32_t pool));
// Takes a free block of at least size bytes: from the given pool, or, with
// SS_VB_INVALID_POOL_ID, from the smallest common pool that fits. SS_VB_INVALID_HANDLE when none.
SS_MPI_API(ss_vb_blk, vb_get_blk, (uint32_t pool, uint64_t size, const char* mmz_name));
SS_MPI_API(int32_t, vb_release_blk, (ss_vb_blk blk));
// The physical address of a block, 0 for a bad handle.
SS_MPI_API(uint64_t, vb_handle_to_phys_addr, (ss_vb_blk blk));
// The pool of a block, SS_VB_INVALID_POOL_ID for a bad handle.
SS_MPI_API(uint32_t, vb_handle_to_pool_id, (ss_vb_blk blk));
// Sets the configuration of a unit's module pools (uid below SS_VB_UID_MAX).
SS_MPI_API(int32_t, vb_set_mod_pool_cfg, (int32_t uid, const ss_vb_cfg* cfg));
// Creates the module pools of a unit (SS_ERR_NOT_CONFIG without a configuration).
SS_MPI_API(int32_t, vb_init_mod_common_pool, (int32_t uid));
// Releases the module pools of a unit; succeeds when there are none.
SS_MPI_API(int32_t, vb_exit_mod_common_pool, (int32_t uid));

SS_MPI_END_DECLS

#endif
