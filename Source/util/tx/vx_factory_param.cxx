/*
 * Describes the transmitter's network, address and receiver-slot settings, and derives the network
 * part from the boot environment. Nested tables map the file's objects and arrays onto g_records,
 * which the item list exposes by number. The environment hook works in layers: regional defaults
 * first, then the country's channel lists, then a 5 GHz SSID made from the serial code. That order
 * matters because the first layer replaces the whole network record.
 */
#include "vx_factory_param.h"

#include "vx_log.h"
#include "vx_param_env.h"
#include "vx_param_records.h"

#include <securec.h>

#include <string.h>

namespace {

const char* const kLogger = "sys.factory_param";

// Starts as a copy of the defaults; the tables below hold on to its fields, so it is updated in
// place.
vx_factory_param_records g_records = g_factory_param_defaults;

_vx_param_networkinfo& network = g_records.networkinfo;
_vx_param_netaddrinfo& netaddr = g_records.netaddrinfo;
_vx_param_rxinfo& rxinfo = g_records.rxinfo;

// In the file each channel list holds a fixed number of slots, whatever its count says.
vx_param_array_t g_channelArrays[VX_PARAM_CHNLIST_COUNT] = {
    {VX_PARAM_KIND_INT, 14, network.chnlist[0].chnlist},
    {VX_PARAM_KIND_INT, 12, network.chnlist[1].chnlist},
    {VX_PARAM_KIND_INT, 13, network.chnlist[2].chnlist},
};

// Builds the table for one channel list. The number also goes into the inner key, so list 1 keeps
// its channels under "chnlist1", while the outer array is plain "chnlist".
#define VX_CHNLIST_TABLE(k)                                                \
    {                                                                      \
        vx_elem_string("country", network.chnlist[k].country),             \
            vx_elem_int("chnum", network.chnlist[k].chnum),                \
            vx_elem_array("chnlist" #k, g_channelArrays[k]), vx_elem_end() \
    }

// The second dimension is 4: three fields and the end marker. A new field in the macro needs a
// larger dimension.
vx_param_elem_t g_chnlistTables[VX_PARAM_CHNLIST_COUNT][4] = {
    VX_CHNLIST_TABLE(0), VX_CHNLIST_TABLE(1), VX_CHNLIST_TABLE(2)};
// An array of objects is described by one table pointer per entry, so each entry can lead to its
// own part of the record.
const vx_param_elem_t* g_chnlistElems[VX_PARAM_CHNLIST_COUNT] = {
    g_chnlistTables[0], g_chnlistTables[1], g_chnlistTables[2]};
// For the object kind the data is this list of tables; for the integer kind it is the numbers
// themselves.
vx_param_array_t g_chnlistArray = {VX_PARAM_KIND_OBJECT, VX_PARAM_CHNLIST_COUNT, g_chnlistElems};

// The four password fields are entered as secret elements. The channel lists come last as a nested
// array of objects.
vx_param_elem_t g_networkTable[] = {
    vx_elem_int("wifimode", network.wifimode),
    vx_elem_int("transmode", network.transmode),
    vx_elem_int("first_connect_status", network.first_connect_status),
    vx_elem_int("autochangechnstatus", network.autochangechnstatus),
    vx_elem_string("ssid", network.ssid),
    vx_elem_secret("passwd", network.passwd),
    vx_elem_string("ssid5G", network.ssid5G),
    vx_elem_secret("passwd5G", network.passwd5G),
    vx_elem_string("broadcastmac", network.broadcastmac),
    vx_elem_string("local_ip", network.local_ip),
    vx_elem_string("local_subnetmask", network.local_subnetmask),
    vx_elem_string("local_defaultgateway", network.local_defaultgateway),
    vx_elem_string("tel_ssid", network.tel_ssid),
    vx_elem_secret("tel_passwd", network.tel_passwd),
    vx_elem_string("ssid_pre", network.ssid_pre),
    vx_elem_int("group_id", network.group_id),
    vx_elem_secret("default_tx_5g_passwd", network.default_tx_5g_passwd),
    vx_elem_array("chnlist", g_chnlistArray),
    vx_elem_end(),
};

// Gives no range, so only the count and the storage are set here.
vx_param_array_t g_serverportArray = {VX_PARAM_KIND_INT, VX_PARAM_SERVERPORT_COUNT,
                                      netaddr.serverport};

vx_param_elem_t g_netaddrTable[] = {
    vx_elem_string("serverip_rx", netaddr.serverip_rx),
    vx_elem_string("serverip_app", netaddr.serverip_app),
    vx_elem_string("serverip_5g", netaddr.serverip_5g),
    vx_elem_string("broadcast_ip", netaddr.broadcast_ip),
    vx_elem_array("serverport", g_serverportArray),
    vx_elem_int("rtspport", netaddr.rtspport),
    vx_elem_end(),
};

// Both entries use the same keys, unlike the channel lists; only the position in the array tells
// them apart.
#define VX_UNIRX_TABLE(k)                                                            \
    {                                                                                \
        vx_elem_int("status", rxinfo.unirxinfo[k].status),                           \
            vx_elem_string("setip", rxinfo.unirxinfo[k].setip),                      \
            vx_elem_int("streamport", rxinfo.unirxinfo[k].streamport), vx_elem_end() \
    }

// Three fields and the end marker fill the 4 places of each table.
vx_param_elem_t g_unirxTables[VX_PARAM_UNIRX_COUNT][4] = {VX_UNIRX_TABLE(0), VX_UNIRX_TABLE(1)};
const vx_param_elem_t* g_unirxElems[VX_PARAM_UNIRX_COUNT] = {g_unirxTables[0], g_unirxTables[1]};
vx_param_array_t g_unirxArray = {VX_PARAM_KIND_OBJECT, VX_PARAM_UNIRX_COUNT, g_unirxElems};

// The array is described with VX_PARAM_UNIRX_COUNT slots, that is 2, whatever maxuniconnect holds.
vx_param_elem_t g_rxinfoTable[] = {
    vx_elem_int("streammode", rxinfo.streammode),
    vx_elem_int("maxuniconnect", rxinfo.maxuniconnect),
    vx_elem_array("unirxinfo", g_unirxArray),
    vx_elem_end(),
};

vx_param_elem_t g_fileTable[] = {
    vx_elem_string("network_param_type", g_records.network_param_type),
    vx_elem_object("networkinfo", g_networkTable),
    vx_elem_string("netaddr_param_type", g_records.netaddr_param_type),
    vx_elem_object("netaddrinfo", g_netaddrTable),
    vx_elem_string("mediatrans_param_type", g_records.mediatrans_param_type),
    vx_elem_object("rxinfo", g_rxinfoTable),
    vx_elem_end(),
};

// The sizes come from the transmitter's layouts, so the address item is 84 bytes and the receiver
// item 56. The null row ends the list.
const vx_param_item_t g_items[] = {
    {EM_FACTORY_FILE_PARAM, &network, sizeof(network), "bad parameter, dev param info!"},
    {EM_NETADDR_PARAM_INFO, &netaddr, sizeof(netaddr), "bad parameter, dev param info!"},
    {EM_RXINFO_PARAM_INFO, &rxinfo, sizeof(rxinfo), "bad parameter, dev param info!"},
    {0, nullptr, 0, nullptr},
};

// Filled by position, so the order must follow the descriptor's declaration. The hook can be named
// here because the header declares it before its definition below.
const vx_param_group_desc_t g_desc = {
    kLogger,
    "/tmp/cfgfs/param/FactoryParam.json",
    "/tmp/firmware/param_bak/FactoryParam_bak.json",
    g_fileTable,
    g_items,
    &g_records,
    &g_factory_param_defaults,
    sizeof(g_records),
    vx_factory_param_load_env,
    true,
    "already init!",
    "default json %s",
    "bad parameter!",
    "factory device_param type no exist\n",
    "factory device_param type no exist\n",
};

// The country's row of the channel table; the "EU" row when the country has none.
const _vx_chnlist_info* countryRow(const char* code)
{
    // The first matching row wins, so the order of rows matters if a country appears twice.
    for (int row = 0; row < VX_COUNTRY_CHANLIST_ROWS; ++row) {
        const _vx_chnlist_info* lists = g_country_chanlist_factory[row];
        // Only the row's first list is checked, and a row with a blank country is skipped. Two
        // characters are compared, so a code such as "USA" matches a "US" row.
        if (lists[0].country[0] != '\0' && strncmp(lists[0].country, code, 2) == 0) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "_onMsgSetCountryChn:: find country[%d][%s]!", row, code);
            return lists;
        }
    }
    // The result points into the shared table, so callers copy from it and do not change it.
    return g_country_chanlist_factory[VX_COUNTRY_CHANLIST_EU];
}

}  // namespace

vx_param_group_t g_factory_param_group{&g_desc};

VX_PARAM_GROUP_FUNCTIONS(vx_factory_param, g_factory_param_group)

void vx_factory_param_load_env(void)
{
    char code[VX_PARAM_ENV_TEXT];
    vx_param_env_country(code);
    bool ru = vx_param_env_is_ru(code);
    // Assigning the whole record discards earlier values, including the SSIDs and channel lists,
    // so the finer settings have to follow.
    network = ru ? g_networkinfo_default_ru : g_factory_param_defaults.networkinfo;
    // An empty code is not "RU", so the general defaults are already in place and stay complete,
    // with their own channel lists and 5 GHz SSID.
    if (code[0] == '\0')
        return;
    VX_LOG(kLogger, VX_LOG_DEBUG, "CountryCode = %s", code);
    const _vx_chnlist_info* lists = countryRow(code);
    // Copies each list whole, with its country, count and channels, in place of the regional
    // default.
    for (int i = 0; i < VX_PARAM_CHNLIST_COUNT; ++i)
        network.chnlist[i] = lists[i];

    // The 5 GHz SSID: the region's prefix and the last 7 characters of the serial code.
    char serial[VX_PARAM_ENV_TEXT];
    // Skips the first 4 characters of the serial tail: "ABCD1234567" gives "VXN_1234567", or
    // "QRT_1234567" for RU. Without a usable serial the default SSID stays. A longer name is cut
    // to fit the field.
    if (vx_param_env_serial(serial))
        snprintf_s(network.ssid5G, sizeof(network.ssid5G), sizeof(network.ssid5G) - 1, "%s%s",
                   ru ? "QRT_" : "VXN_", serial + 4);
}
