#ifndef VX_VERSION_PARAM_H
#define VX_VERSION_PARAM_H

// Group 3 of the transmitter, "VersionParam.json": the version item (vx_param_def.h).

#include "vx_param_group.h"

VX_PARAM_GROUP_DECLARE(vx_version_param)

// Before the file is read: the product prefix of "dev_mode" by the boot environment's country.
void vx_version_param_load_env(void);

#endif
