#ifndef VX_PARAM_H
#define VX_PARAM_H

// Front end of the parameter store: the persisted settings, addressed by group and item.
// Groups: 0 device, 1 factory, 2 codec, 3 version. Each program brings its own group modules
// (its schema) and registers them with vx_param_register_groups() before the first load.
enum {
    VX_PARAM_GROUP_DEVICE = 0,
    VX_PARAM_GROUP_FACTORY = 1,
    VX_PARAM_GROUP_CODEC = 2,
    VX_PARAM_GROUP_VERSION = 3,
    VX_PARAM_GROUP_COUNT = 4,
};

struct vx_param_group_t;

// Registers the program's group modules with the front end. Defined by each program's schema
// library; called once at start-up, before any other thread runs.
void vx_param_register_groups(void);

// Makes the group module serve a group number (null removes it). For the schema libraries.
void vx_param_register(unsigned group, vx_param_group_t* module);

// Loads one group: 0, or -1 for an unknown group or a group that could not be loaded.
int vx_param_init(unsigned group);

// Copies an item into buffer; length must be the item's size. 0, or -1 when refused (null
// buffer, unknown group or item, wrong length).
int vx_param_get(unsigned group, int item, void* buffer, int length);

// Replaces an item, writes its group's file and the backup. 0 (also when the record equals
// the one held: nothing is written then), or -1 when refused or when the file could not be
// written (the item keeps its previous value).
int vx_param_set(unsigned group, int item, const void* buffer, int length);

// Copies the group's file to its backup. 0 or -1.
int vx_param_backup(unsigned group);

// Reads an item of record type Record, lets change(record) alter it and writes it back: 0, or
// -1 when the read or the write is refused (the item then keeps its previous value).
template <typename Record, typename Change>
int vx_param_update(unsigned group, int item, Change change)
{
    Record record;
    if (vx_param_get(group, item, &record, int(sizeof(record))) != 0)
        return -1;
    change(record);
    return vx_param_set(group, item, &record, int(sizeof(record))) == 0 ? 0 : -1;
}

#endif
