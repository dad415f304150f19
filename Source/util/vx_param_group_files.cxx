/*
 * Builds the descriptions of three parameter groups by joining fixed file paths, logger, reading
 * rule and log texts with the parts a schema passes in. The initializers are positional, so each
 * value must stand at the place of its member in vx_param_group_desc_t. The pointers of the parts
 * are copied as they are, so the tables, records and defaults behind them must outlive the
 * returned description.
 */
#include "vx_param_group_files.h"

// The false stands for rereadOnGet, so a get does not read this file again.
vx_param_group_desc_t vx_device_param_desc(const vx_param_group_parts_t& parts)
{
    return {"root",
            "/tmp/cfgfs/param/DeviceParam.json",
            "/tmp/firmware/param_bak/DeviceParam_bak.json",
            parts.table,
            parts.items,
            parts.records,
            parts.defaults,
            parts.recordsSize,
            parts.loadEnv,
            false,
            "already init!",
            "default device param !!!!",
            "bad parameter!",
            "device_param type no exist, %d\n",
            "device_param type no exist %d \n"};
}

// The true stands for rereadOnGet: another writer's changes to this file show at the next get. The
// defaults text has a %s for the path.
vx_param_group_desc_t vx_factory_param_desc(const vx_param_group_parts_t& parts)
{
    return {"sys.factory_param",
            "/tmp/cfgfs/param/FactoryParam.json",
            "/tmp/firmware/param_bak/FactoryParam_bak.json",
            parts.table,
            parts.items,
            parts.records,
            parts.defaults,
            parts.recordsSize,
            parts.loadEnv,
            true,
            "already init!",
            "default json %s",
            "bad parameter!",
            "factory device_param type no exist\n",
            "factory device_param type no exist\n"};
}

// Both item texts come without a %d, which the description allows, so a log line does not tell the
// number asked for.
vx_param_group_desc_t vx_version_param_desc(const vx_param_group_parts_t& parts)
{
    return {"root",
            "/tmp/cfgfs/param/VersionParam.json",
            "/tmp/firmware/param_bak/VersionParam_bak.json",
            parts.table,
            parts.items,
            parts.records,
            parts.defaults,
            parts.recordsSize,
            parts.loadEnv,
            false,
            "already inited!",
            "default version param !!!!",
            "bad paramerter!",
            "device_param type no exist",
            "version param type no exist\n"};
}
