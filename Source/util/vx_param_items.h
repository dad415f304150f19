#ifndef VX_PARAM_ITEMS_H
#define VX_PARAM_ITEMS_H

// What the parameter schemas of both programs share: the item numbers and the records that
// have one layout on the transmitter and on the receiver (user, network and codec items). Each
// program's vx_param_def.h adds its own records.

#include "vx_chnlist.h"

#include <stdint.h>

// Item numbers, per group.
enum {
    // group 0, device
    EM_USER_PARAM_INFO = 1,
    EM_CONNECT_RELATION_PARAM_INFO = 2,
    EM_FACTORY_DEV_PARAM_INFO = 3,
    EM_DEBUG_PARAM_INFO = 10,
    EM_DEV_PARAM_BIND_INFO = 15,
    // group 1, factory
    EM_FACTORY_FILE_PARAM = 6,
    EM_NETADDR_PARAM_INFO = 7,
    EM_RXINFO_PARAM_INFO = 8,
    // group 2, codec
    EM_AVCODEC_PARAM_INFO = 0,
    // group 3, version
    EM_VERSION_PARAM_INFO = 12,
};

// The serial number a box has before one is given to it.
#define VX_DEVICE_PARAM_DEFAULT_SN "1231231"

// Texts are NUL-terminated within their width; integers are 32-bit.

// Ranges of the integers that more than one item holds.
enum {
    VX_PARAM_PORT_MAX = 65535,     // UDP and TCP ports
    VX_PARAM_CHANNEL_MAX = 165,    // Wi-Fi channel numbers (0 for an empty slot)
    VX_PARAM_SWITCH_MAX = 1,       // switches: 0 off, 1 on
    VX_PARAM_TRANSMODE_MAX = 1,    // transport mode: 0 unicast, 1 broadcast
    VX_PARAM_RESOLUTION_MAX = 18,  // the encoders' table of picture sizes, from 0
    VX_PARAM_FRAME_RATE_MAX = 60,  // the encoders' source rate, frames/s
};

typedef struct _vx_param_userinfo {
    char username[16];
    char password[16];
    int32_t language;
    int32_t defLanguage;
    int32_t sencemode;
    int32_t logotype;
    int32_t fanmode;
} vx_param_userinfo_t;
static_assert(sizeof(_vx_param_userinfo) == 52, "EM_USER_PARAM_INFO");

enum { VX_PARAM_CHNLIST_COUNT = 3 };  // 2.4 GHz, 5 GHz broadcast, 5 GHz unicast

typedef struct _vx_param_networkinfo {
    int32_t wifimode;
    int32_t transmode;
    int32_t first_connect_status;
    int32_t autochangechnstatus;
    char ssid[12];
    char passwd[16];
    char ssid5G[12];
    char passwd5G[16];
    char broadcastmac[16];
    char local_ip[16];
    char local_subnetmask[16];
    char local_defaultgateway[16];
    char tel_ssid[12];
    char tel_passwd[16];
    char ssid_pre[12];
    int32_t group_id;
    char default_tx_5g_passwd[16];
    _vx_chnlist_info chnlist[VX_PARAM_CHNLIST_COUNT];
} vx_param_networkinfo_t;
static_assert(sizeof(_vx_param_networkinfo) == 556, "EM_FACTORY_FILE_PARAM");

enum { VX_PARAM_SERVERPORT_COUNT = 4 };

// One encoder channel of the codec item.
typedef struct _vx_param_venc_chn {
    int32_t video_encode_type;
    int32_t resolution;
    int32_t frame_rate;
    int32_t bit_rate;
    int32_t rc_mode;
    int32_t quality_level;
    int32_t gop;
    int32_t qos_flag;
} vx_param_venc_chn_t;

enum { VX_PARAM_VENC_CHN_COUNT = 3 };

typedef struct _vx_param_avcodecinfo {
    _vx_param_venc_chn chn[VX_PARAM_VENC_CHN_COUNT];
    int32_t audio_encode_type;
    int32_t audio_bit_width;
    int32_t audio_sample_rate;
    int32_t audio_sound_mode;
    int32_t media_send_type;
} vx_param_avcodecinfo_t;
static_assert(sizeof(_vx_param_avcodecinfo) == 116, "EM_AVCODEC_PARAM_INFO");

#endif
