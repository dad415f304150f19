#ifndef SS_MPI_AI_H
#define SS_MPI_AI_H

// Audio input (ai): capture devices (I2S) and their channels.
//
// A device is given its public attributes and enabled; an enabled channel of it delivers one
// frame of point_num_per_frame samples per frame period to whatever is bound to
// (SS_ID_AI, device, channel).
//
// The simulated board's audio input is a tone whose frequency steps every second (see ss_sim.h),
// captured at 16 bits; every channel of the device carries the same samples.

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_AI_MAX_DEV 2
#define SS_AI_MAX_CHN 2

typedef enum {
    SS_AUDIO_BIT_WIDTH_8 = 0,
    SS_AUDIO_BIT_WIDTH_16 = 1,  // the only width the simulated input captures
    SS_AUDIO_BIT_WIDTH_24 = 2,
} ss_audio_bit_width;

typedef enum {
    SS_AIO_MODE_I2S_MASTER = 0,
    SS_AIO_MODE_I2S_SLAVE = 1,
} ss_aio_mode;

typedef enum {
    SS_AUDIO_SOUND_MODE_MONO = 0,
    SS_AUDIO_SOUND_MODE_STEREO = 1,
} ss_audio_snd_mode;

typedef enum {
    SS_AIO_I2S_TYPE_INNER_CODEC = 0,
    SS_AIO_I2S_TYPE_INNER_HDMI = 1,
    SS_AIO_I2S_TYPE_EXTERN = 2,  // an external chip drives the bus
} ss_aio_i2s_type;

// Public attributes of a device.
typedef struct {
    uint32_t sample_rate;          // 8000 to 48000 samples per second
    int32_t bit_width;             // ss_audio_bit_width
    int32_t work_mode;             // ss_aio_mode
    int32_t snd_mode;              // ss_audio_snd_mode
    uint32_t expand_flag;          // 8-bit samples expanded to 16: 0 or 1
    uint32_t frame_num;            // frames buffered per channel, 2 to 50
    uint32_t point_num_per_frame;  // samples per channel in one frame, 80 to 2048
    uint32_t chn_cnt;              // channels of the device, 1 or 2
    uint32_t clk_sel;              // clock select: 0 or 1
    int32_t i2s_type;              // ss_aio_i2s_type
} ss_aio_attr;

// One captured frame: 16-bit samples, one plane per sound channel (left, right).
typedef struct {
    int32_t bit_width;  // ss_audio_bit_width
    int32_t snd_mode;   // ss_audio_snd_mode
    int16_t* virt_addr[2];
    uint32_t len;         // bytes of each plane
    uint64_t time_stamp;  // microseconds of the SDK's PTS clock at capture
    uint32_t seq;         // frame number of the capture
} ss_audio_frame;

// Allowed only while the device is disabled (SS_ERR_NOT_PERM).
SS_MPI_API(int32_t, ai_set_pub_attr, (int32_t dev, const ss_aio_attr* attr));
SS_MPI_API(int32_t, ai_get_pub_attr, (int32_t dev, ss_aio_attr* attr));
// Needs the public attributes (SS_ERR_NOT_CONFIG); enabling an enabled device succeeds.
SS_MPI_API(int32_t, ai_enable, (int32_t dev));
// Stops the device and the capture of its channels; disabling a disabled device succeeds.
SS_MPI_API(int32_t, ai_disable, (int32_t dev));
// Starts capture on a channel of an enabled device (SS_ERR_NOT_PERM otherwise, SS_ERR_INVALID_CHN
// for a channel at or above chn_cnt); enabling an enabled channel succeeds.
SS_MPI_API(int32_t, ai_enable_chn, (int32_t dev, int32_t chn));
// Stops capture; disabling a disabled channel succeeds.
SS_MPI_API(int32_t, ai_disable_chn, (int32_t dev, int32_t chn));

SS_MPI_END_DECLS

#endif
