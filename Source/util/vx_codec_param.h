#ifndef VX_CODEC_PARAM_H
#define VX_CODEC_PARAM_H

// Group 2 of both programs, "CodecParam.json": the encoder item (vx_param_items.h). The
// receiver keeps the same file as the transmitter.

#include "vx_param_group.h"

VX_PARAM_GROUP_DECLARE(vx_codec_param)

extern vx_param_group_t g_codec_param_group;

#endif
