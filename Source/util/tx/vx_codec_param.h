#ifndef VX_CODEC_PARAM_H
#define VX_CODEC_PARAM_H

// Group 2 of the transmitter, "CodecParam.json": the encoder item (vx_param_def.h).

#include "vx_param_group.h"

VX_PARAM_GROUP_DECLARE(vx_codec_param)

#endif
