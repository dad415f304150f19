/*
 * Ties one block of memory, g_records, to two ways of reaching it: by key name through the element
 * tables, and by item number through g_items. Both refer to the same fields, so there is no second
 * copy to keep in step. The descriptor joins the tables to the defaults and to the environment
 * hook, and the group built on it is what the generated vx_device_param functions work on.
 * Definitions run from the records up to the group because each one uses those above it.
 */
#include "vx_device_param.h"

#include "vx_param_env.h"
#include "vx_param_group_files.h"
#include "vx_param_records.h"

namespace {

const char* const kLogger = "root";

// The live values start as a full copy of the defaults, so each field has a value before a file is
// read.
vx_device_param_records g_records = g_device_param_defaults;

// These references are bound once. New values have to be copied into g_records in place, since the
// tables below depend on its address.
_vx_param_userinfo& user = g_records.user_param;
_vx_param_debuginfo& debug = g_records.debug_param;
_vx_param_connect_relation& relation = g_records.connect_relation_param;
_vx_param_devinfo& devinfo = g_records.dev_info_param;
_vx_param_bindinfo& bind = g_records.dev_bind_param;

// The password is entered as a secret element and the other text as plain strings. vx_elem_end()
// closes the list, so new fields go before it.
vx_param_elem_t g_userTable[] = {
    vx_elem_string("username", user.username), vx_elem_secret("password", user.password),
    vx_elem_int("language", user.language),    vx_elem_int("defLanguage", user.defLanguage),
    vx_elem_int("sencemode", user.sencemode),  vx_elem_int("logotype", user.logotype),
    vx_elem_int("fanmode", user.fanmode),      vx_elem_end(),
};

// LostFrame_onoff and LostFrame_tm belong to the receiver's record; the transmitter's debug record
// has neither.
vx_param_elem_t g_debugTable[] = {
    vx_elem_int("networkmode", debug.networkmode),
    vx_elem_string("dev_mode", debug.dev_mode),
    vx_elem_int("LostFrame_onoff", debug.LostFrame_onoff),
    vx_elem_int("LostFrame_tm", debug.LostFrame_tm),
    vx_elem_int("LostFrame_mode", debug.LostFrame_mode),
    vx_elem_int("clearLastFrame", debug.clearLastFrame),
    vx_elem_end(),
};

// The connected transmitter's reserved bytes are not in the file.
vx_param_elem_t g_relationTable[] = {
    vx_elem_int("connectmode", relation.connectmode),
    vx_elem_int("maxconnectcount", relation.maxconnectcount),
    vx_elem_int("connectcount", relation.connectcount),
    vx_elem_string("devmode_0", relation.dev.devmode),
    vx_elem_string("devid_0", relation.dev.devid),
    vx_elem_string("ip_0", relation.dev.ip),
    vx_elem_int("port_0", relation.dev.port, 0, VX_PARAM_PORT_MAX),
    vx_elem_end(),
};

// A key need not equal its field's name: "dev_id_2.4G" has a dot, which a C++ identifier cannot
// hold.
vx_param_elem_t g_devinfoTable[] = {
    vx_elem_string("sn", devinfo.sn),
    vx_elem_secret("encrypt_code", devinfo.encrypt_code),
    vx_elem_string("dev_id_2.4G", devinfo.dev_id_24G),
    vx_elem_string("dev_id_5G", devinfo.dev_id_5G),
    vx_elem_string("tx_ip", devinfo.tx_ip),
    vx_elem_end(),
};

vx_param_elem_t g_bindTable[] = {
    vx_elem_int("bind_switch", bind.bind_switch, 0, VX_PARAM_SWITCH_MAX),
    vx_elem_int("group_id", bind.group_id),
    vx_elem_string("tx_mac_24g", bind.tx_mac_24g),
    vx_elem_end(),
};

// The top level pairs a type string with each object, except dev_bind_param, which has none.
vx_param_elem_t g_fileTable[] = {
    vx_elem_string("user_param_type", g_records.user_param_type),
    vx_elem_object("user_param", g_userTable),
    vx_elem_string("debug_param_type", g_records.debug_param_type),
    vx_elem_object("debug_param", g_debugTable),
    vx_elem_string("connect_relation_param_type", g_records.connect_relation_param_type),
    vx_elem_object("connect_relation_param", g_relationTable),
    vx_elem_string("dev_info_param_type", g_records.dev_info_param_type),
    vx_elem_object("dev_info_param", g_devinfoTable),
    vx_elem_object("dev_bind_param", g_bindTable),
    vx_elem_end(),
};

// Each row gives an item's number, record, exact size and error text; the null row ends the list.
// For example, the debug item is 52 bytes long.
const vx_param_item_t g_items[] = {
    {EM_USER_PARAM_INFO, &user, sizeof(user), "bad parameter, user_param info!"},
    {EM_CONNECT_RELATION_PARAM_INFO, &relation, sizeof(relation),
     "bad parameter, connect relation parameter info!"},
    {EM_FACTORY_DEV_PARAM_INFO, &devinfo, sizeof(devinfo), "bad parameter, dev param info!"},
    {EM_DEBUG_PARAM_INFO, &debug, sizeof(debug), "bad parameter, debug param info!"},
    {EM_DEV_PARAM_BIND_INFO, &bind, sizeof(bind), "bad parameter, dev rx_bind_param info!"},
    {0, nullptr, 0, nullptr},
};

// One size serves both the live records and the defaults, so the two must keep the same type.
const vx_param_group_desc_t g_desc =
    vx_device_param_desc({g_fileTable, g_items, &g_records, &g_device_param_defaults,
                          sizeof(g_records), vx_device_param_load_env});

}  // namespace

vx_param_group_t g_device_param_group{&g_desc};

VX_PARAM_GROUP_FUNCTIONS(vx_device_param, g_device_param_group)

void vx_device_param_load_env(void)
{
    // Writes straight into g_records. The same three fields are also in g_userTable and
    // g_devinfoTable, so a later file load can replace them.
    vx_param_env_load_device(&user.logotype, &user.fanmode, devinfo.sn, kLogger);
}
