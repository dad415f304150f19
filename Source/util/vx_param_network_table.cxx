/*
 * Builds the tree of element tables that ties the network record to its JSON object: the top table
 * leads to an array of objects, each object to a table of its own, and that table to an array of
 * channel numbers. The tables refer to the record and to members of this object by address, which
 * is why the object must stay in place and cannot be copied.
 */
#include "vx_param_network_table.h"

namespace {

// In the file each channel list holds a fixed number of slots, whatever its count says.
const uint32_t kChannelSlots[VX_PARAM_CHNLIST_COUNT] = {14, 12, 13};
// Index k picks the same list here, in kChannelSlots and in network.chnlist, so the three must
// keep one order.
const char* const kChannelKeys[VX_PARAM_CHNLIST_COUNT] = {"chnlist0", "chnlist1", "chnlist2"};

}  // namespace

// The initializer list runs before the body, so the "chnlist" entry refers to m_chnlistArray while
// that is still unfilled; the last statement of the body completes it. m_elems has room for
// exactly these 18 members and the end entry, so a new member needs a larger array.
vx_param_network_table::vx_param_network_table(_vx_param_networkinfo& network)
    : m_elems{
          vx_elem_int("wifimode", network.wifimode),
          vx_elem_int("transmode", network.transmode, 0, VX_PARAM_TRANSMODE_MAX),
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
          vx_elem_array("chnlist", m_chnlistArray),
          vx_elem_end(),
      }
{
    for (int k = 0; k < VX_PARAM_CHNLIST_COUNT; ++k) {
        _vx_chnlist_info& list = network.chnlist[k];
        // The slot count comes from the constant and not from chnum: list 1 carries 12 numbers
        // even when its count says 5, the unused ones being 0.
        m_channelArrays[k] = {VX_PARAM_KIND_INT, kChannelSlots[k], list.chnlist, 0,
                              VX_PARAM_CHANNEL_MAX};
        m_chnlistTables[k][0] = vx_elem_string("country", list.country);
        // A count beyond the record's slots would read past the list.
        m_chnlistTables[k][1] = vx_elem_int(
            "chnum", list.chnum, 0, int32_t(sizeof(list.chnlist) / sizeof(list.chnlist[0])));
        m_chnlistTables[k][2] = vx_elem_array(kChannelKeys[k], m_channelArrays[k]);
        m_chnlistTables[k][3] = vx_elem_end();
        m_chnlistElems[k] = m_chnlistTables[k];
    }
    m_chnlistArray = {VX_PARAM_KIND_OBJECT, VX_PARAM_CHNLIST_COUNT, m_chnlistElems};
}
