/*
 * Publishes a single record of version strings as a parameter group, reachable by file key and by
 * item number. Both routes lead to g_records, which starts from the defaults.
 */
#include "vx_version_param.h"

#include "vx_param_group_files.h"
#include "vx_param_records.h"

namespace {

vx_version_param_records g_records = g_version_param_defaults;

_vx_param_versioninfo& version = g_records.version_param;

// Each field is 12 bytes, which leaves 11 characters beside the terminator. The eight fields make
// up the 96-byte item.
vx_param_elem_t g_versionTable[] = {
    vx_elem_string("dev_mode", version.dev_mode),
    vx_elem_string("hardware_version", version.hardware_version),
    vx_elem_string("dev_version", version.dev_version),
    vx_elem_string("logo_version", version.logo_version),
    vx_elem_string("hiapp_version", version.hiapp_version),
    vx_elem_string("mcu_version", version.mcu_version),
    vx_elem_string("mcubmp_version", version.mcubmp_version),
    vx_elem_string("kernel_version", version.kernel_version),
    vx_elem_end(),
};

vx_param_elem_t g_fileTable[] = {
    vx_elem_string("version_param_type", g_records.version_param_type),
    vx_elem_object("version_param", g_versionTable),
    vx_elem_end(),
};

const vx_param_item_t g_items[] = {
    {EM_VERSION_PARAM_INFO, &version, sizeof(version), "bad parameter, version param info!"},
    {0, nullptr, 0, nullptr},
};

// The last entry is null because this group takes nothing from the environment.
const vx_param_group_desc_t g_desc = vx_version_param_desc(
    {g_fileTable, g_items, &g_records, &g_version_param_defaults, sizeof(g_records), nullptr});

}  // namespace

vx_param_group_t g_version_param_group{&g_desc};

VX_PARAM_GROUP_FUNCTIONS(vx_version_param, g_version_param_group)
