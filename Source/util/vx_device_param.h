#ifndef VX_DEVICE_PARAM_H
#define VX_DEVICE_PARAM_H

// Group 0 of either program's schema, "DeviceParam.json": user, debug, connect-relation,
// device-info and bind items (the program's vx_param_def.h).

#include "vx_param_group.h"

VX_PARAM_GROUP_DECLARE(vx_device_param)

extern vx_param_group_t g_device_param_group;

// Before the file is read: logo type, fan mode and serial number from the boot environment.
void vx_device_param_load_env(void);

#endif
