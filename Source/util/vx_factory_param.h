#ifndef VX_FACTORY_PARAM_H
#define VX_FACTORY_PARAM_H

// Group 1 of either program's schema, "FactoryParam.json": network, network-address and
// receiver items (the program's vx_param_def.h). Reads its file again at each get: the factory
// tools may change it.

#include "vx_param_group.h"

VX_PARAM_GROUP_DECLARE(vx_factory_param)

extern vx_param_group_t g_factory_param_group;

// Before the file is read: the region's network record, the country's channel lists and the
// 5 GHz SSID from the serial code, all from the boot environment.
void vx_factory_param_load_env(void);

#endif
