/*
 * Describes the transmitter's encoder settings: three video channels, the audio format and the
 * send type, all in one record. The file form is flat, with the channel number inside each key
 * instead of nested objects. The descriptor links these keys, the item number and the defaults to
 * the same g_records.
 */
#include "vx_codec_param.h"

#include "vx_param_records.h"

namespace {

vx_codec_param_records g_records = g_codec_param_defaults;

_vx_param_avcodecinfo& avcodec = g_records.avcodec_param;

// The argument serves as both key text and index: VX_VENC_CHN_ELEMS(1) yields "chn1_gop" bound to
// avcodec.chn[1].gop. Pass a plain digit, because # turns a macro's name into text without
// expanding it. The list has no trailing comma; the place of use adds it.
#define VX_VENC_CHN_ELEMS(k)                                                      \
    vx_elem_int("chn" #k "_video_encode_type", avcodec.chn[k].video_encode_type), \
        vx_elem_int("chn" #k "_resolution", avcodec.chn[k].resolution),           \
        vx_elem_int("chn" #k "_frame_rate", avcodec.chn[k].frame_rate),           \
        vx_elem_int("chn" #k "_bit_rate", avcodec.chn[k].bit_rate),               \
        vx_elem_int("chn" #k "_rc_mode", avcodec.chn[k].rc_mode),                 \
        vx_elem_int("chn" #k "_quality_level", avcodec.chn[k].quality_level),     \
        vx_elem_int("chn" #k "_gop", avcodec.chn[k].gop),                         \
        vx_elem_int("chn" #k "_qos_flag", avcodec.chn[k].qos_flag)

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

// The values are matched by position, and many neighbours are strings, so a swap would still
// compile. The null pointer stands where other groups name their environment hook.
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

vx_param_group_t g_codec_param_group{&g_desc};

VX_PARAM_GROUP_FUNCTIONS(vx_codec_param, g_codec_param_group)
