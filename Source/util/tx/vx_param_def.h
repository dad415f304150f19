/*
 * Fixes the byte layout of each transmitter item, with a compile-time size check on every record
 * that is passed whole. The receiver has its own header with the same guard and type names but
 * other fields, so a source file can use only one of the two.
 */
#ifndef VX_PARAM_DEF_H
#define VX_PARAM_DEF_H

// The transmitter's parameter items: the layout of their records, as read and written with
// vx_param_get() and vx_param_set() (the length passed is the record's size). The item numbers
// and the records both programs share are in vx_param_items.h.

#include "vx_param_items.h"

#include <stdint.h>

typedef struct _vx_param_debuginfo {
    int32_t networkmode;
    char dev_mode[32];
    int32_t LostFrame_mode;
    int32_t clearLastFrame;
} vx_param_debuginfo_t;
// 4 + 32 + 4 + 4 bytes, without padding.
static_assert(sizeof(_vx_param_debuginfo) == 44, "EM_DEBUG_PARAM_INFO");

typedef struct _vx_param_connect_dev {
    char devmode[32];
    char devid[32];  // MAC text; "112233445566" marks a free entry
    char ip[16];
    int32_t port;
    char reserved[32];  // part of the record, never in the file
} vx_param_connect_dev_t;

enum { VX_PARAM_CONNECT_DEV_COUNT = 8 };

typedef struct _vx_param_connect_relation {
    int32_t connectmode;
    int32_t maxconnectcount;
    int32_t connectcount;
    _vx_param_connect_dev dev[VX_PARAM_CONNECT_DEV_COUNT];
} vx_param_connect_relation_t;
// Three integers take 12 bytes and each of the 8 devices 116, so 12 + 8 * 116 = 940. The reserved
// bytes count too.
static_assert(sizeof(_vx_param_connect_relation) == 940, "EM_CONNECT_RELATION_PARAM_INFO");

typedef struct _vx_param_devinfo {
    char sn[32];
    char encrypt_code[33];
    char dev_id_24G[16];
    char dev_id_5G[16];
} vx_param_devinfo_t;
// All fields are characters, so the odd size of 97 needs no padding; an added integer would bring
// some in.
static_assert(sizeof(_vx_param_devinfo) == 97, "EM_FACTORY_DEV_PARAM_INFO");

typedef struct _vx_param_bind_mac {
    int32_t priority;
    int32_t group_id;
    char mac_24g[16];
    char mac_5g[16];
} vx_param_bind_mac_t;

enum { VX_PARAM_BIND_MAC_COUNT = 4 };

typedef struct _vx_param_bindinfo {
    int32_t bind_switch;
    _vx_param_bind_mac bind_mac[VX_PARAM_BIND_MAC_COUNT];
} vx_param_bindinfo_t;
// 4 bytes for the switch and 4 entries of 40 bytes each.
static_assert(sizeof(_vx_param_bindinfo) == 164, "EM_DEV_PARAM_BIND_INFO");

typedef struct _vx_param_netaddrinfo {
    char serverip_rx[16];
    char serverip_app[16];
    char serverip_5g[16];
    char broadcast_ip[16];
    int32_t serverport[VX_PARAM_SERVERPORT_COUNT];
    int32_t rtspport;
} vx_param_netaddrinfo_t;
static_assert(sizeof(_vx_param_netaddrinfo) == 84, "EM_NETADDR_PARAM_INFO");

typedef struct _vx_param_unirxinfo {
    int32_t status;
    char setip[16];
    int32_t streamport;
} vx_param_unirxinfo_t;

enum { VX_PARAM_UNIRX_COUNT = 2 };

typedef struct _vx_param_rxinfo {
    int32_t streammode;
    int32_t maxuniconnect;
    _vx_param_unirxinfo unirxinfo[VX_PARAM_UNIRX_COUNT];
} vx_param_rxinfo_t;
// Two integers, then 2 slots of 24 bytes: 8 + 48 = 56.
static_assert(sizeof(_vx_param_rxinfo) == 56, "EM_RXINFO_PARAM_INFO");

// The receiver's record is also 96 bytes but has logo_version in fourth place and no fpga_version.
// The size check cannot tell the two apart, so bytes from one must not be read as the other.
typedef struct _vx_param_versioninfo {
    char dev_mode[12];
    char hardware_version[12];
    char dev_version[12];
    char hiapp_version[12];
    char mcu_version[12];
    char mcubmp_version[12];
    char kernel_version[12];
    char fpga_version[12];
} vx_param_versioninfo_t;
static_assert(sizeof(_vx_param_versioninfo) == 96, "EM_VERSION_PARAM_INFO");

#endif
