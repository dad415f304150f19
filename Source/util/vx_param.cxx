/*
 * Routes each parameter call to the module held in a four-slot table, indexed by group number, and
 * passes that module's result back. Registration fills the table without a lock, so it has to
 * finish before other threads call in. A slot that holds null takes the same -1 path as a number
 * past the end of the table.
 */
#include "vx_param.h"

#include "vx_log.h"
#include "vx_param_group.h"

namespace {

const char* const kLogger = "sys.param";

// Written once at start-up by the program's schema, before other threads run.
vx_param_group_t* g_groups[VX_PARAM_GROUP_COUNT];

vx_param_group_t* groupOf(unsigned group)
{
    // The index is unsigned, so a negative number from a caller wraps to a huge value and fails
    // this one comparison.
    return group < VX_PARAM_GROUP_COUNT ? g_groups[group] : nullptr;
}

vx_param_group_t* groupOrLog(unsigned group)
{
    vx_param_group_t* module = groupOf(group);
    if (module == nullptr)
        VX_LOG(kLogger, VX_LOG_DEBUG, "no find get param file type error\n");
    return module;
}

}  // namespace

void vx_param_register(unsigned group, vx_param_group_t* module)
{
    if (group < VX_PARAM_GROUP_COUNT)
        g_groups[group] = module;
}

int vx_param_init(unsigned group)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "enter param init");
    vx_param_group_t* module = groupOf(group);
    if (module == nullptr) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "param data type error\n");
        return -1;
    }
    return vx_param_group_init(module);
}

int vx_param_get(unsigned group, int item, void* buffer, int length)
{
    if (buffer == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    // Item number and length go on unchecked; the module compares them with its item table.
    vx_param_group_t* module = groupOrLog(group);
    return module ? vx_param_group_get(module, item, buffer, length) : -1;
}

int vx_param_set(unsigned group, int item, const void* buffer, int length)
{
    if (buffer == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    vx_param_group_t* module = groupOrLog(group);
    return module ? vx_param_group_set(module, item, buffer, length) : -1;
}

int vx_param_backup(unsigned group)
{
    vx_param_group_t* module = groupOrLog(group);
    return module ? vx_param_group_backup(module) : -1;
}
