#ifndef VX_PARAM_RECORDS_H
#define VX_PARAM_RECORDS_H

// Inside each program's schema (with that program's vx_param_def.h): each group's records as one
// block (the type-name texts that precede the items in the file, and the items), and their
// compiled-in defaults.

#include "vx_param_def.h"
#include "vx_param_group.h"

struct vx_device_param_records {
    char user_param_type[32];
    _vx_param_userinfo user_param;
    char debug_param_type[32];
    _vx_param_debuginfo debug_param;
    char connect_relation_param_type[32];
    _vx_param_connect_relation connect_relation_param;
    char dev_info_param_type[32];
    _vx_param_devinfo dev_info_param;
    _vx_param_bindinfo dev_bind_param;
};

struct vx_factory_param_records {
    char network_param_type[128];
    _vx_param_networkinfo networkinfo;
    char netaddr_param_type[128];
    _vx_param_netaddrinfo netaddrinfo;
    char mediatrans_param_type[128];
    _vx_param_rxinfo rxinfo;
};

struct vx_version_param_records {
    char version_param_type[32];
    _vx_param_versioninfo version_param;
};

extern const vx_device_param_records g_device_param_defaults;
extern const vx_factory_param_records g_factory_param_defaults;
extern const vx_version_param_records g_version_param_defaults;

// The network item of a box whose country is "RU"; g_factory_param_defaults holds the one of
// every other country.
extern const _vx_param_networkinfo g_networkinfo_default_ru;

#endif
