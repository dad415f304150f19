#ifndef SS_MPI_AO_H
#define SS_MPI_AO_H

// Audio output (ao): playback devices (I2S: device 0 the external port, device 1 the HDMI
// output's audio) and their channels.
//
// A device is given its public attributes (ss_aio_attr of ss_mpi_ai.h) and enabled; an enabled
// channel of it takes the frames bound to (SS_ID_AO, device, channel), keeps up to frame_num of
// them (its buffers) and plays one per frame period of the device. A full channel takes no more
// frames until one is played or its buffers are cleared: the unit that feeds it waits.
//
// The simulated board's outputs play into files of the box root (see ss_sim.h): device d writes
// every frame it plays to "sim/ao<d>.wav" (begun anew when the device is enabled) and counts
// them. Frames of several channels of a device that play in the same period are mixed.

#include "ss_mpi_ai.h"
#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_AO_MAX_DEV 2
#define SS_AO_MAX_CHN 8

// A channel's buffers: all of them, those free and those holding a frame still to play.
typedef struct {
    uint32_t chn_total_num;
    uint32_t chn_free_num;
    uint32_t chn_busy_num;
} ss_ao_chn_state;

// Allowed only while the device is disabled (SS_ERR_NOT_PERM). chn_cnt: 1 to SS_AO_MAX_CHN.
SS_MPI_API(int32_t, ao_set_pub_attr, (int32_t dev, const ss_aio_attr* attr));
// SS_ERR_NOT_CONFIG before the attributes were set.
SS_MPI_API(int32_t, ao_get_pub_attr, (int32_t dev, ss_aio_attr* attr));
// Needs the public attributes (SS_ERR_NOT_CONFIG); enabling an enabled device succeeds.
SS_MPI_API(int32_t, ao_enable, (int32_t dev));
// Stops playback and disables every channel of the device (their frames are lost); disabling a
// disabled device succeeds.
SS_MPI_API(int32_t, ao_disable, (int32_t dev));
// Starts a channel of an enabled device (SS_ERR_NOT_PERM otherwise, SS_ERR_INVALID_CHN for a
// channel at or above chn_cnt); enabling an enabled channel succeeds.
SS_MPI_API(int32_t, ao_enable_chn, (int32_t dev, int32_t chn));
// Stops a channel; its frames are lost. Disabling a disabled channel succeeds.
SS_MPI_API(int32_t, ao_disable_chn, (int32_t dev, int32_t chn));
// The buffers of an enabled channel (SS_ERR_NOT_PERM when it is not enabled).
SS_MPI_API(int32_t, ao_query_chn_status, (int32_t dev, int32_t chn, ss_ao_chn_state* state));
// Drops every frame an enabled channel still holds (SS_ERR_NOT_PERM when it is not enabled).
SS_MPI_API(int32_t, ao_clr_chn_buf, (int32_t dev, int32_t chn));

SS_MPI_END_DECLS

#endif
