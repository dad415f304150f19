#ifndef VX_PARAM_H
#define VX_PARAM_H

// Front end of the parameter store: the persisted settings, addressed by group and item.
// Groups: 0 device, 1 factory, 2 codec, 3 version.
enum {
    VX_PARAM_GROUP_DEVICE = 0,
    VX_PARAM_GROUP_FACTORY = 1,
    VX_PARAM_GROUP_CODEC = 2,
    VX_PARAM_GROUP_VERSION = 3,
};

// Loads one group. Always 0.
int vx_param_init(unsigned group);

// Copies an item into buffer. 0 on success, -1 when the item is not there.
int vx_param_get(unsigned group, int item, void* buffer, int length);

#endif
