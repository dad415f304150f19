/*
 * Describes the receiver's network, address and stream settings as one parameter group. The
 * element tables and the item list refer to the same g_records, and the descriptor adds the
 * defaults and a hook that fills the network part from the environment.
 */
#include "vx_factory_param.h"

#include "vx_log.h"
#include "vx_param_env.h"
#include "vx_param_network_table.h"
#include "vx_param_group_files.h"
#include "vx_param_records.h"

namespace {

const char* const kLogger = "sys.factory_param";

vx_factory_param_records g_records = g_factory_param_defaults;

_vx_param_networkinfo& network = g_records.networkinfo;
_vx_param_netaddrinfo& netaddr = g_records.netaddrinfo;
_vx_param_rxinfo& rxinfo = g_records.rxinfo;

// Must be defined before g_fileTable, whose initialiser calls elems(): objects in one source file
// are initialised in order of definition.
vx_param_network_table g_networkTable(network);

// The count is the same constant that sizes the record's array, and the range 0 to
// VX_PARAM_PORT_MAX goes with the whole array.
vx_param_array_t g_serverportArray = {VX_PARAM_KIND_INT, VX_PARAM_SERVERPORT_COUNT,
                                      netaddr.serverport, 0, VX_PARAM_PORT_MAX};

vx_param_elem_t g_netaddrTable[] = {
    vx_elem_string("serverip_rx", netaddr.serverip_rx),
    vx_elem_string("serverip_app", netaddr.serverip_app),
    vx_elem_string("serverip_5g", netaddr.serverip_5g),
    vx_elem_string("broadcast_ip", netaddr.broadcast_ip),
    vx_elem_array("serverport", g_serverportArray),
    vx_elem_end(),
};

vx_param_elem_t g_rxinfoTable[] = {
    vx_elem_int("streammode", rxinfo.streammode),
    vx_elem_end(),
};

vx_param_elem_t g_fileTable[] = {
    vx_elem_string("network_param_type", g_records.network_param_type),
    vx_elem_object("networkinfo", g_networkTable.elems()),
    vx_elem_string("netaddr_param_type", g_records.netaddr_param_type),
    vx_elem_object("netaddrinfo", g_netaddrTable),
    vx_elem_string("mediatrans_param_type", g_records.mediatrans_param_type),
    vx_elem_object("rxinfo", g_rxinfoTable),
    vx_elem_end(),
};

// The sizes are those of the receiver's layouts: 80 bytes for the address item and 4 for the
// stream item.
const vx_param_item_t g_items[] = {
    {EM_FACTORY_FILE_PARAM, &network, sizeof(network), "bad parameter, dev param info!"},
    {EM_NETADDR_PARAM_INFO, &netaddr, sizeof(netaddr), "bad parameter, dev param info!"},
    {EM_RXINFO_PARAM_INFO, &rxinfo, sizeof(rxinfo), "bad parameter, dev param info!"},
    {0, nullptr, 0, nullptr},
};

const vx_param_group_desc_t g_desc =
    vx_factory_param_desc({g_fileTable, g_items, &g_records, &g_factory_param_defaults,
                           sizeof(g_records), vx_factory_param_load_env});

}  // namespace

vx_param_group_t g_factory_param_group{&g_desc};

VX_PARAM_GROUP_FUNCTIONS(vx_factory_param, g_factory_param_group)

void vx_factory_param_load_env(void)
{
    // Passes both candidate default sets, the general one and the ru one, along with the record to
    // fill. The address and stream records are not touched here.
    vx_param_env_load_network(&network, g_factory_param_defaults.networkinfo,
                              g_networkinfo_default_ru, kLogger);
}
