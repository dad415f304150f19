// The transmitter's compiled-in parameter values: what a box holds before its files exist.
// The built-in credentials come from the build (cmake/Secrets.cmake).
#include "vx_param_records.h"

#include <stddef.h>

namespace {

// A channel list in slot order; the count is the number of channels given.
template <typename... Channels>
constexpr _vx_chnlist_info chnlist(const char (&country)[3], Channels... channels)
{
    return {{country[0], country[1], 0, 0},
            static_cast<int32_t>(sizeof...(Channels)),
            {static_cast<int32_t>(channels)...}};
}

constexpr _vx_chnlist_info kCn24 = chnlist("CN", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
constexpr _vx_chnlist_info kCn5a =
    chnlist("CN", 36, 44, 52, 60, 100, 108, 116, 124, 132, 140, 149, 157);
constexpr _vx_chnlist_info kCn5b =
    chnlist("CN", 36, 44, 52, 60, 104, 108, 116, 124, 132, 140, 149, 157, 165);
constexpr _vx_chnlist_info kRu24 = chnlist("RU", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
constexpr _vx_chnlist_info kRu5a = chnlist("RU", 36, 44, 149, 157);
constexpr _vx_chnlist_info kRu5b = chnlist("RU", 36, 40, 44, 48, 149, 153, 157, 165);

// Copies a text into a field at compile time; the static_asserts below make sure it fits.
template <size_t N>
constexpr void copyText(char (&field)[N], const char* text)
{
    for (size_t i = 0; i + 1 < N && text[i] != 0; ++i)
        field[i] = text[i];
}

// The network item; its SSIDs, group prefix and channel lists depend on the region.
constexpr _vx_param_networkinfo networkinfo(const char* ssid, const char* ssidPre,
                                            const _vx_chnlist_info (&lists)[3])
{
    _vx_param_networkinfo item{};
    item.wifimode = 1;
    item.transmode = 0;
    item.first_connect_status = 1;
    item.autochangechnstatus = 1;
    copyText(item.ssid, ssid);
    copyText(item.passwd, VX_DEFAULT_WIFI_PASSPHRASE);
    copyText(item.ssid5G, ssid);
    copyText(item.passwd5G, VX_DEFAULT_WIFI_PASSPHRASE);
    copyText(item.broadcastmac, "AABBCCDDEEFF");
    copyText(item.local_ip, "192.168.219.10");
    copyText(item.local_subnetmask, "255.255.255.0");
    copyText(item.local_defaultgateway, "192.168.219.1");
    copyText(item.tel_ssid, ssid);
    copyText(item.tel_passwd, VX_DEFAULT_WIFI_PASSPHRASE);
    copyText(item.ssid_pre, ssidPre);
    item.group_id = 0;
    copyText(item.default_tx_5g_passwd, VX_DEFAULT_TX_5G_PASSPHRASE);
    for (int i = 0; i < VX_PARAM_CHNLIST_COUNT; ++i)
        item.chnlist[i] = lists[i];
    return item;
}

static_assert(sizeof(VX_DEFAULT_SSID) <= sizeof(_vx_param_networkinfo::ssid),
              "VX_DEFAULT_SSID too long");
static_assert(sizeof(VX_DEFAULT_SSID_RU) <= sizeof(_vx_param_networkinfo::ssid),
              "VX_DEFAULT_SSID_RU too long");
static_assert(sizeof(VX_DEFAULT_WIFI_PASSPHRASE) <= sizeof(_vx_param_networkinfo::passwd),
              "VX_DEFAULT_WIFI_PASSPHRASE too long");
static_assert(sizeof(VX_DEFAULT_TX_5G_PASSPHRASE) <=
                  sizeof(_vx_param_networkinfo::default_tx_5g_passwd),
              "VX_DEFAULT_TX_5G_PASSPHRASE too long");

constexpr _vx_chnlist_info kCnLists[3] = {kCn24, kCn5a, kCn5b};
constexpr _vx_chnlist_info kRuLists[3] = {kRu24, kRu5a, kRu5b};

#define VX_CONNECT_DEV_DEFAULT                               \
    {                                                        \
        "vxwh12312312", "112233445566", "192.168.9.2", 1234, \
        {                                                    \
            0                                                \
        }                                                    \
    }
#define VX_BIND_MAC_DEFAULT \
    {                       \
        0, 0, "", ""        \
    }
#define VX_VENC_CHN_DEFAULT(resolution, bitRate) \
    {                                            \
        1, resolution, 60, bitRate, 1, 0, 60, 0  \
    }

}  // namespace

const vx_device_param_records g_device_param_defaults = {
    "user_info",
    {"4826_tx", VX_DEFAULT_USER_PASSWORD, 0, 0, 1, 0, 1},
    "debugparam_info",
    {0, "4826_tx", 0, 1},
    "connected_relation_info",
    {0,
     4,
     0,
     {VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT,
      VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT,
      VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT}},
    "dev_info",
    {VX_DEVICE_PARAM_DEFAULT_SN, VX_DEFAULT_ENCRYPT_CODE, "112233445566", ""},
    {0, {VX_BIND_MAC_DEFAULT, VX_BIND_MAC_DEFAULT, VX_BIND_MAC_DEFAULT, VX_BIND_MAC_DEFAULT}},
};

const vx_factory_param_records g_factory_param_defaults = {
    "network_info",
    networkinfo(VX_DEFAULT_SSID, "VXN_GROUP", kCnLists),
    "netaddr_info",
    {"192.168.219.10",
     "192.168.218.10",
     "192.168.218.10",
     "192.168.218.255",
     {11114, 11115, 60007, 60008},
     5554},
    "meiatrans_info",
    {0, 2, {{0, "192.168.217.21", 7070}, {0, "192.168.217.31", 7071}}},
};

const _vx_param_networkinfo g_networkinfo_default_ru =
    networkinfo(VX_DEFAULT_SSID_RU, "QRT_GROUP", kRuLists);

const vx_codec_param_records g_codec_param_defaults = {
    "avcodec_info",
    {{VX_VENC_CHN_DEFAULT(1, 8000), VX_VENC_CHN_DEFAULT(1, 3000), VX_VENC_CHN_DEFAULT(2, 1024)},
     1,
     8,
     8,
     1,
     1},
};

const vx_version_param_records g_version_param_defaults = {
    "versioninfo_info",
    {"VXN_33_TX", "R270", "v1.0.5.6", "v1.0.5.6", "v1.0.2.7", "v1.0.1.6", "v4.19.90.6", "v1.0.0.6"},
};

const _vx_chnlist_info
    g_country_chanlist_factory[VX_COUNTRY_CHANLIST_ROWS][VX_PARAM_CHNLIST_COUNT] = {
        {kCn24, kCn5a, kCn5b},
        {chnlist("US", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), chnlist("US", 36, 44, 149, 157),
         chnlist("US", 36, 40, 44, 48, 149, 153, 157, 165)},
        {chnlist("EU", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13), chnlist("EU", 36, 44, 149, 157),
         chnlist("EU", 36, 40, 44, 48, 149, 153, 157, 165)},
        {chnlist("JP", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14), chnlist("JP", 36, 44),
         chnlist("JP", 36, 40, 44, 48)},
        {kRu24, kRu5a, kRu5b},
        {chnlist("IL", 3, 4, 5, 6, 7, 8, 9), chnlist("IL", 149, 157),
         chnlist("IL", 149, 153, 157, 165)},
        {chnlist("CH", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13),
         chnlist("CH", 36, 44, 52, 60, 100, 108, 116, 124, 132, 140),
         chnlist("CH", 36, 44, 52, 60, 104, 108, 116, 124, 132, 140)},
};
