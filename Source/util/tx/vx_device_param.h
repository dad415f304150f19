#ifndef VX_DEVICE_PARAM_H
#define VX_DEVICE_PARAM_H

// Group 0 of the transmitter, "DeviceParam.json": user, debug, connect-relation, device-info
// and bind items (vx_param_def.h).

#include "vx_param_group.h"

VX_PARAM_GROUP_DECLARE(vx_device_param)

// Before the file is read: logo type, fan mode and serial number from the boot environment.
void vx_device_param_load_env(void);

#endif
