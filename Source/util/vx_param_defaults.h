#ifndef VX_PARAM_DEFAULTS_H
#define VX_PARAM_DEFAULTS_H

// What the compiled-in defaults of both parameter schemas share: the Wi-Fi channel lists of the
// two regions, the country table that the factory file's start-up takes a box's lists from, and
// the network item. Included by each schema's defaults source, which the build gives the
// built-in credentials (cmake/Secrets.cmake).

#include "vx_param_items.h"

#include <stddef.h>

// A channel list in slot order; the count is the number of channels given.
template <typename... Channels>
constexpr _vx_chnlist_info vx_chnlist(const char (&country)[3], Channels... channels)
{
    return {{country[0], country[1], 0, 0},
            static_cast<int32_t>(sizeof...(Channels)),
            {static_cast<int32_t>(channels)...}};
}

// 2.4 GHz, 5 GHz broadcast and 5 GHz unicast lists of every region but "RU", and of "RU".
inline constexpr _vx_chnlist_info kVxChnlistsDefault[VX_PARAM_CHNLIST_COUNT] = {
    vx_chnlist("CN", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13),
    vx_chnlist("CN", 36, 44, 52, 60, 100, 108, 116, 124, 132, 140, 149, 157),
    vx_chnlist("CN", 36, 44, 52, 60, 104, 108, 116, 124, 132, 140, 149, 157, 165),
};
inline constexpr _vx_chnlist_info kVxChnlistsRu[VX_PARAM_CHNLIST_COUNT] = {
    vx_chnlist("RU", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13),
    vx_chnlist("RU", 36, 44, 149, 157),
    vx_chnlist("RU", 36, 40, 44, 48, 149, 153, 157, 165),
};

// Channel lists per country: 2.4 GHz, first and second 5 GHz list. Unused rows are empty.
enum { VX_COUNTRY_CHANLIST_ROWS = 50, VX_COUNTRY_CHANLIST_EU = 2 };
extern const _vx_chnlist_info g_country_chanlist_factory[VX_COUNTRY_CHANLIST_ROWS]
                                                        [VX_PARAM_CHNLIST_COUNT];

// Copies a text into a field at compile time; the static_asserts beside each use make sure it
// fits.
template <size_t N>
constexpr void vx_param_copy_text(char (&field)[N], const char* text)
{
    for (size_t i = 0; i + 1 < N && text[i] != 0; ++i)
        field[i] = text[i];
}

#if defined(VX_DEFAULT_SSID) && defined(VX_DEFAULT_WIFI_PASSPHRASE) && \
    defined(VX_DEFAULT_TX_5G_PASSPHRASE)
static_assert(sizeof(VX_DEFAULT_SSID) <= sizeof(_vx_param_networkinfo::ssid),
              "VX_DEFAULT_SSID too long");
static_assert(sizeof(VX_DEFAULT_SSID_RU) <= sizeof(_vx_param_networkinfo::ssid),
              "VX_DEFAULT_SSID_RU too long");
static_assert(sizeof(VX_DEFAULT_WIFI_PASSPHRASE) <= sizeof(_vx_param_networkinfo::passwd),
              "VX_DEFAULT_WIFI_PASSPHRASE too long");
static_assert(sizeof(VX_DEFAULT_TX_5G_PASSPHRASE) <=
                  sizeof(_vx_param_networkinfo::default_tx_5g_passwd),
              "VX_DEFAULT_TX_5G_PASSPHRASE too long");

// The network item of a box: its Wi-Fi mode and local address are the program's, its SSIDs,
// group prefix and channel lists the region's ("RU" or any other).
constexpr _vx_param_networkinfo vx_param_networkinfo_default(int32_t wifimode, const char* localIp,
                                                             bool ru)
{
    _vx_param_networkinfo item{};
    const char* ssid = ru ? VX_DEFAULT_SSID_RU : VX_DEFAULT_SSID;
    item.wifimode = wifimode;
    item.transmode = 0;
    item.first_connect_status = 1;
    item.autochangechnstatus = 1;
    vx_param_copy_text(item.ssid, ssid);
    vx_param_copy_text(item.passwd, VX_DEFAULT_WIFI_PASSPHRASE);
    vx_param_copy_text(item.ssid5G, ssid);
    vx_param_copy_text(item.passwd5G, VX_DEFAULT_WIFI_PASSPHRASE);
    vx_param_copy_text(item.broadcastmac, "AABBCCDDEEFF");
    vx_param_copy_text(item.local_ip, localIp);
    vx_param_copy_text(item.local_subnetmask, "255.255.255.0");
    vx_param_copy_text(item.local_defaultgateway, "192.168.219.1");
    vx_param_copy_text(item.tel_ssid, ssid);
    vx_param_copy_text(item.tel_passwd, VX_DEFAULT_WIFI_PASSPHRASE);
    vx_param_copy_text(item.ssid_pre, ru ? "QRT_GROUP" : "VXN_GROUP");
    item.group_id = 0;
    vx_param_copy_text(item.default_tx_5g_passwd, VX_DEFAULT_TX_5G_PASSPHRASE);
    for (int i = 0; i < VX_PARAM_CHNLIST_COUNT; ++i)
        item.chnlist[i] = ru ? kVxChnlistsRu[i] : kVxChnlistsDefault[i];
    return item;
}
#endif

#endif
