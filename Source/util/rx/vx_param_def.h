#ifndef VX_PARAM_DEF_H
#define VX_PARAM_DEF_H

// The receiver's parameter items: the layout of their records, as read and written with
// vx_param_get() and vx_param_set() (the length passed is the record's size). The item numbers
// and the records both programs share are in vx_param_items.h.

#include "vx_param_items.h"

#include <stdint.h>

typedef struct _vx_param_debuginfo {
    int32_t networkmode;
    char dev_mode[32];
    int32_t LostFrame_onoff;
    int32_t LostFrame_tm;
    int32_t LostFrame_mode;
    int32_t clearLastFrame;
} vx_param_debuginfo_t;
static_assert(sizeof(_vx_param_debuginfo) == 52, "EM_DEBUG_PARAM_INFO");

// The transmitter this receiver was last connected to.
typedef struct _vx_param_connect_dev {
    char devmode[32];
    char devid[32];  // MAC text
    char ip[16];
    int32_t port;
    char reserved[32];  // part of the record, never in the file
} vx_param_connect_dev_t;

typedef struct _vx_param_connect_relation {
    int32_t connectmode;
    int32_t maxconnectcount;
    int32_t connectcount;
    _vx_param_connect_dev dev;
} vx_param_connect_relation_t;
static_assert(sizeof(_vx_param_connect_relation) == 128, "EM_CONNECT_RELATION_PARAM_INFO");

typedef struct _vx_param_devinfo {
    char sn[32];
    char encrypt_code[33];
    char dev_id_24G[16];  // MAC of wlan0
    char dev_id_5G[16];   // MAC of wlan1
    char tx_ip[16];
} vx_param_devinfo_t;
static_assert(sizeof(_vx_param_devinfo) == 113, "EM_FACTORY_DEV_PARAM_INFO");

// The receiver's binding to one transmitter (rx_bind_param).
typedef struct _vx_param_bindinfo {
    int32_t bind_switch;
    int32_t group_id;
    char tx_mac_24g[16];
} vx_param_bindinfo_t;
static_assert(sizeof(_vx_param_bindinfo) == 24, "EM_DEV_PARAM_BIND_INFO");

typedef struct _vx_param_netaddrinfo {
    char serverip_rx[16];
    char serverip_app[16];
    char serverip_5g[16];
    char broadcast_ip[16];
    int32_t serverport[VX_PARAM_SERVERPORT_COUNT];
} vx_param_netaddrinfo_t;
static_assert(sizeof(_vx_param_netaddrinfo) == 80, "EM_NETADDR_PARAM_INFO");

typedef struct _vx_param_rxinfo {
    int32_t streammode;
} vx_param_rxinfo_t;
static_assert(sizeof(_vx_param_rxinfo) == 4, "EM_RXINFO_PARAM_INFO");

typedef struct _vx_param_versioninfo {
    char dev_mode[12];
    char hardware_version[12];
    char dev_version[12];
    char logo_version[12];
    char hiapp_version[12];
    char mcu_version[12];
    char mcubmp_version[12];
    char kernel_version[12];
} vx_param_versioninfo_t;
static_assert(sizeof(_vx_param_versioninfo) == 96, "EM_VERSION_PARAM_INFO");

#endif
