/*
 * Ties the encoder settings in memory to their JSON file through a parameter group. The element
 * tables name the members of one static record, which starts out as a copy of the constant
 * defaults. The descriptor brings together the file paths, tables, record and defaults, and the
 * group defined at the end refers to it.
 */
#include "vx_codec_param.h"

#include "vx_log.h"
#include "vx_param_items.h"

#include <stdint.h>

namespace {

struct vx_codec_param_records {
    char avcodec_type[32];
    _vx_param_avcodecinfo avcodec_param;
};

// The values are positional and must follow the member order of the channel struct.
// VX_VENC_CHN_DEFAULT(2, 1024) becomes {1, 2, 60, 1024, 1, 0, 60, 0}.
#define VX_VENC_CHN_DEFAULT(resolution, bitRate) \
    {                                            \
        1, resolution, 60, bitRate, 1, 0, 60, 0  \
    }

const vx_codec_param_records g_codec_param_defaults = {
    "avcodec_info",
    {{VX_VENC_CHN_DEFAULT(1, 8000), VX_VENC_CHN_DEFAULT(1, 3000), VX_VENC_CHN_DEFAULT(2, 1024)},
     1,
     8,
     8,
     1,
     1},
};

// Must stay below the defaults: objects of one source file are initialised in the order of their
// definitions, and this one copies the other.
vx_codec_param_records g_records = g_codec_param_defaults;

_vx_param_avcodecinfo& avcodec = g_records.avcodec_param;

// What the encoders take of a channel: a resolution index of their table of 19 picture sizes,
// a destination frame rate up to their source rate of 60 frames/s, and a positive bit rate
// (kbit/s) and GOP length. Outside these a channel encodes nothing.
#define VX_VENC_CHN_ELEMS(k)                                                      \
    vx_elem_int("chn" #k "_video_encode_type", avcodec.chn[k].video_encode_type), \
        vx_elem_int("chn" #k "_resolution", avcodec.chn[k].resolution, 0,         \
                    VX_PARAM_RESOLUTION_MAX),                                     \
        vx_elem_int("chn" #k "_frame_rate", avcodec.chn[k].frame_rate, 1,         \
                    VX_PARAM_FRAME_RATE_MAX),                                     \
        vx_elem_int("chn" #k "_bit_rate", avcodec.chn[k].bit_rate, 1),            \
        vx_elem_int("chn" #k "_rc_mode", avcodec.chn[k].rc_mode),                 \
        vx_elem_int("chn" #k "_quality_level", avcodec.chn[k].quality_level),     \
        vx_elem_int("chn" #k "_gop", avcodec.chn[k].gop, 1),                      \
        vx_elem_int("chn" #k "_qos_flag", avcodec.chn[k].qos_flag)

// The channel number has to be a plain digit, because the macro pastes it into the key as well as
// the index: 2 gives "chn2_gop" together with avcodec.chn[2].gop.
vx_param_elem_t g_avcodecTable[] = {
    VX_VENC_CHN_ELEMS(0),
    VX_VENC_CHN_ELEMS(1),
    VX_VENC_CHN_ELEMS(2),
    vx_elem_int("audio_encode_type", avcodec.audio_encode_type),
    vx_elem_int("audio_bit_width", avcodec.audio_bit_width),
    vx_elem_int("audio_sample_rate", avcodec.audio_sample_rate),
    vx_elem_int("audio_sound_mode", avcodec.audio_sound_mode),
    vx_elem_int("media_send_type", avcodec.media_send_type),
    vx_elem_end(),
};

vx_param_elem_t g_fileTable[] = {
    vx_elem_string("avcodec_type", g_records.avcodec_type),
    vx_elem_object("avcodec_param", g_avcodecTable),
    vx_elem_end(),
};

const vx_param_item_t g_items[] = {
    {EM_AVCODEC_PARAM_INFO, &avcodec, sizeof(avcodec), "bad parameter, avcodec info!"},
    {0, nullptr, 0, nullptr},
};

// Positional as well. The record and its defaults have the same type, so the one size given here
// fits both.
const vx_param_group_desc_t g_desc = {
    "root",
    "/tmp/cfgfs/param/CodecParam.json",
    "/tmp/firmware/param_bak/CodecParam_bak.json",
    g_fileTable,
    g_items,
    &g_records,
    &g_codec_param_defaults,
    sizeof(g_records),
    nullptr,
    false,
    "already inited!",
    "default codec param !!!!",
    "bad paramerter!",
    "device_param type no exist",
    "device_param type no exist\n",
};

}  // namespace

// Stands outside the unnamed namespace because the header declares it extern for other sources.
vx_param_group_t g_codec_param_group{&g_desc};

VX_PARAM_GROUP_FUNCTIONS(vx_codec_param, g_codec_param_group)
