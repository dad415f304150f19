// Each program's schema serves the four groups of the parameter store: this source is built
// into both schema libraries, over the group modules of each.
#include "vx_codec_param.h"
#include "vx_device_param.h"
#include "vx_factory_param.h"
#include "vx_param.h"
#include "vx_version_param.h"

void vx_param_register_groups(void)
{
    vx_param_register(VX_PARAM_GROUP_DEVICE, &g_device_param_group);
    vx_param_register(VX_PARAM_GROUP_FACTORY, &g_factory_param_group);
    vx_param_register(VX_PARAM_GROUP_CODEC, &g_codec_param_group);
    vx_param_register(VX_PARAM_GROUP_VERSION, &g_version_param_group);
}
