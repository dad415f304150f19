#ifndef VX_PARAM_GROUP_FILES_H
#define VX_PARAM_GROUP_FILES_H

// What the device, factory and version groups of both programs' schemas share: their files,
// backups, loggers, reading rule and log texts. Each schema brings the rest of the description.

#include "vx_param_group.h"

struct vx_param_group_parts_t {
    const vx_param_elem_t* table;
    const vx_param_item_t* items;
    void* records;
    const void* defaults;
    size_t recordsSize;
    void (*loadEnv)(void);  // may be null
};

vx_param_group_desc_t vx_device_param_desc(const vx_param_group_parts_t& parts);
vx_param_group_desc_t vx_factory_param_desc(const vx_param_group_parts_t& parts);
vx_param_group_desc_t vx_version_param_desc(const vx_param_group_parts_t& parts);

#endif
