// The transmitter's schema serves the four groups of the parameter store.
#include "vx_param.h"
#include "vx_param_records.h"

void vx_param_register_groups(void)
{
    vx_param_register(VX_PARAM_GROUP_DEVICE, &g_device_param_group);
    vx_param_register(VX_PARAM_GROUP_FACTORY, &g_factory_param_group);
    vx_param_register(VX_PARAM_GROUP_CODEC, &g_codec_param_group);
    vx_param_register(VX_PARAM_GROUP_VERSION, &g_version_param_group);
}
