#ifndef VX_PARAM_RECORDS_H
#define VX_PARAM_RECORDS_H

// Inside the transmitter's schema: each group's records as one block (the type-name texts that
// precede the items in the file, and the items), and their compiled-in defaults.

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

struct vx_codec_param_records {
    char avcodec_type[32];
    _vx_param_avcodecinfo avcodec_param;
};

struct vx_version_param_records {
    char version_param_type[32];
    _vx_param_versioninfo version_param;
};

extern const vx_device_param_records g_device_param_defaults;
extern const vx_factory_param_records g_factory_param_defaults;
extern const vx_codec_param_records g_codec_param_defaults;
extern const vx_version_param_records g_version_param_defaults;

// The network item of a box whose country is "RU"; g_factory_param_defaults holds the one of
// every other country.
extern const _vx_param_networkinfo g_networkinfo_default_ru;

// Channel lists per country: 2.4 GHz, first and second 5 GHz list. Unused rows are empty.
enum { VX_COUNTRY_CHANLIST_ROWS = 50, VX_COUNTRY_CHANLIST_EU = 2 };
extern const _vx_chnlist_info g_country_chanlist_factory[VX_COUNTRY_CHANLIST_ROWS]
                                                        [VX_PARAM_CHNLIST_COUNT];

// The four groups, registered with the front end by vx_param_register_groups().
extern vx_param_group_t g_device_param_group;
extern vx_param_group_t g_factory_param_group;
extern vx_param_group_t g_codec_param_group;
extern vx_param_group_t g_version_param_group;

#endif
