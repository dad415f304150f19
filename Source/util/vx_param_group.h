#ifndef VX_PARAM_GROUP_H
#define VX_PARAM_GROUP_H

// The one engine behind every parameter group of both programs. A group module describes its
// file (element table, items, compiled-in defaults, log texts) in a vx_param_group_desc_t and
// gets loading, reading, writing, backup and restore from here.
//
// Loading: the working file when it is good, else its backup when that is good, else the
// defaults; the file and the backup are then brought up to date with the records. When the
// defaults replace a broken file, the broken one is kept beside it as "<file>.broken" and the
// reason is logged as a warning ("using defaults"). Each integer holds only the values of its
// range (its element table entry) and each text ends within its width: a set with a value
// outside is refused, and at a load such a value is replaced by the default with a warning (a
// file's value is not even read, vx_json_transfer.h), so that it never reaches the files.
//
// Every write replaces a file without ever leaving it truncated (vx_json_transfer's
// json_write_file), the working file first and then its backup. Writers of one group exclude
// each other: the threads of a process by the group's mutex, processes by an exclusive flock on
// "<working file>.lock" beside the group's file, held for the whole write.

#include "vx_json_transfer.h"

#include <stddef.h>

#include <mutex>
#include <string>

// One item of a group, addressed by its number.
struct vx_param_item_t {
    int id;
    void* record;
    int size;
    const char* badLengthText;  // logged when a caller's length is not the size
};

struct vx_param_group_desc_t {
    const char* logger;
    const char* file;              // box path of the working file
    const char* backup;            // box path of its backup
    const vx_param_elem_t* table;  // the whole file, in the order of its members
    const vx_param_item_t* items;  // ended by an entry with a null record
    void* records;                 // the group's records, type names included, as one block
    const void* defaults;          // their compiled-in values
    size_t recordsSize;
    void (*loadEnv)(void);  // adjusts the defaults from the boot environment; may be null
    bool rereadOnGet;       // reads the file again at each get (another writer may change it)
    // The group's own log texts.
    const char* alreadyLoadedText;
    const char* defaultsText;   // may show the path (%s)
    const char* badBufferText;  // null buffer or length 0 at a set
    const char* getNoItemText;  // may show the item number (%d)
    const char* setNoItemText;  // may show the item number (%d)
};

struct vx_param_group_t {
    explicit vx_param_group_t(const vx_param_group_desc_t* description) : desc(description) {}

    const vx_param_group_desc_t* const desc;
    std::mutex mutex;
    std::string workPath;  // box path chosen at load: the working file or its backup
    bool loaded = false;
};

int vx_param_group_init(vx_param_group_t* group);
int vx_param_group_uninit(vx_param_group_t* group);
int vx_param_group_get(vx_param_group_t* group, int item, void* buffer, int length);
int vx_param_group_set(vx_param_group_t* group, int item, const void* buffer, int length);
int vx_param_group_backup(vx_param_group_t* group);   // file -> backup
int vx_param_group_restore(vx_param_group_t* group);  // backup -> file
void vx_param_group_print(vx_param_group_t* group);

// Defines a group module's functions <prefix>_init, _uninit, _get, _set, _backup, _restore and
// _print over its vx_param_group_t.
#define VX_PARAM_GROUP_FUNCTIONS(prefix, group)                    \
    int prefix##_init(void)                                        \
    {                                                              \
        return vx_param_group_init(&(group));                      \
    }                                                              \
    int prefix##_uninit(void)                                      \
    {                                                              \
        return vx_param_group_uninit(&(group));                    \
    }                                                              \
    int prefix##_get(int item, void* buffer, int length)           \
    {                                                              \
        return vx_param_group_get(&(group), item, buffer, length); \
    }                                                              \
    int prefix##_set(int item, const void* buffer, int length)     \
    {                                                              \
        return vx_param_group_set(&(group), item, buffer, length); \
    }                                                              \
    int prefix##_backup(void)                                      \
    {                                                              \
        return vx_param_group_backup(&(group));                    \
    }                                                              \
    int prefix##_restore(void)                                     \
    {                                                              \
        return vx_param_group_restore(&(group));                   \
    }                                                              \
    void prefix##_print(void)                                      \
    {                                                              \
        vx_param_group_print(&(group));                            \
    }

// Declares the same functions.
#define VX_PARAM_GROUP_DECLARE(prefix)                          \
    int prefix##_init(void);                                    \
    int prefix##_uninit(void);                                  \
    int prefix##_get(int item, void* buffer, int length);       \
    int prefix##_set(int item, const void* buffer, int length); \
    int prefix##_backup(void);                                  \
    int prefix##_restore(void);                                 \
    void prefix##_print(void);

#endif
