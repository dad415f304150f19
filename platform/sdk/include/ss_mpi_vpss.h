#ifndef SS_MPI_VPSS_H
#define SS_MPI_VPSS_H

// Video processing (vpss): groups that take pictures from the unit bound to
// (SS_ID_VPSS, group, 0) and channels that scale them, convert them and thin out their rate.
// Each enabled channel hands its pictures to what is bound to (SS_ID_VPSS, group, channel).

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_VPSS_MAX_GRP 32
#define SS_VPSS_MAX_CHN 4
// Pictures a channel keeps for ss_mpi_vpss_get_chn_frame; older ones are dropped.
#define SS_VPSS_CHN_QUEUE_DEPTH 2

typedef struct {
    uint32_t max_width;  // largest picture the group accepts
    uint32_t max_height;
    int32_t pixel_format;  // of the pictures coming in
    int32_t dynamic_range;
    ss_frame_rate_ctrl frame_rate;  // rate control of the group's input
    int32_t nr_en;
} ss_vpss_grp_attr;

typedef enum {
    SS_VPSS_CHN_MODE_AUTO = 0,  // pictures keep the size of the group's input
    SS_VPSS_CHN_MODE_USER = 1,  // pictures are scaled to width x height
} ss_vpss_chn_mode;

typedef struct {
    int32_t mirror_en;
    int32_t flip_en;
    int32_t chn_mode;  // ss_vpss_chn_mode
    uint32_t width;
    uint32_t height;
    int32_t video_format;
    int32_t frame_queue_en;  // 1: keep the latest pictures for ss_mpi_vpss_get_chn_frame
    int32_t pixel_format;    // SS_PIXEL_FORMAT_YUV_SP_420 or SS_PIXEL_FORMAT_YVU_SP_420
    int32_t compress_mode;
    int32_t dynamic_range;
    ss_frame_rate_ctrl frame_rate;
} ss_vpss_chn_attr;

// Creates a group (SS_ERR_EXIST when it exists, SS_ERR_ILLEGAL_PARAM for a zero size).
SS_MPI_API(int32_t, vpss_create_grp, (int32_t grp, const ss_vpss_grp_attr* attr));
// Destroys a stopped group (SS_ERR_NOT_PERM while started, SS_ERR_UNEXIST when there is none).
SS_MPI_API(int32_t, vpss_destroy_grp, (int32_t grp));
// Starts or stops the group's processing (SS_ERR_UNEXIST when there is no group).
SS_MPI_API(int32_t, vpss_start_grp, (int32_t grp));
SS_MPI_API(int32_t, vpss_stop_grp, (int32_t grp));
// The channel's attributes: those last set, zero before.
SS_MPI_API(int32_t, vpss_get_chn_attr, (int32_t grp, int32_t chn, ss_vpss_chn_attr* attr));
SS_MPI_API(int32_t, vpss_set_chn_attr, (int32_t grp, int32_t chn, const ss_vpss_chn_attr* attr));
// Enables a channel whose attributes are set (SS_ERR_NOT_CONFIG); enabling an enabled channel
// succeeds.
SS_MPI_API(int32_t, vpss_enable_chn, (int32_t grp, int32_t chn));
SS_MPI_API(int32_t, vpss_disable_chn, (int32_t grp, int32_t chn));
// Quick send: the channel hands each picture on as soon as it is made, ahead of the group's
// schedule (SS_ERR_UNEXIST without the group). Allowed while the channel is disabled
// (SS_ERR_NOT_PERM).
SS_MPI_API(int32_t, vpss_enable_quick_send, (int32_t grp, int32_t chn));
// The group keeps no backup of the last picture it took in (SS_ERR_UNEXIST without the group).
SS_MPI_API(int32_t, vpss_disable_backup_frame, (int32_t grp));
// Takes the oldest kept picture of a channel, waiting up to timeout_ms (-1: no limit);
// SS_ERR_BUF_EMPTY when none came. The picture stays valid until it is released.
SS_MPI_API(int32_t, vpss_get_chn_frame,
           (int32_t grp, int32_t chn, ss_video_frame_info* frame, int32_t timeout_ms));
// Gives back a picture taken with ss_mpi_vpss_get_chn_frame (also after its group is gone).
SS_MPI_API(int32_t, vpss_release_chn_frame,
           (int32_t grp, int32_t chn, const ss_video_frame_info* frame));

SS_MPI_END_DECLS

#endif
