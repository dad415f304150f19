#ifndef VX_VERSION_PARAM_H
#define VX_VERSION_PARAM_H

// Group 3 of either program's schema, "VersionParam.json": the version item (the program's
// vx_param_def.h).

#include "vx_param_group.h"

VX_PARAM_GROUP_DECLARE(vx_version_param)

extern vx_param_group_t g_version_param_group;

// The transmitter's, before the file is read: the product prefix of "dev_mode" by the boot
// environment's country.
void vx_version_param_load_env(void);

#endif
