#ifndef VX_NETCFG_H
#define VX_NETCFG_H

// The Wi-Fi library of the boxes: it drives the Wi-Fi hardware (the board's Wi-Fi tools and the
// driver's proc files, by shell commands) for the Wi-Fi configuration manager.
//
// Model: one instance, made by vx_netcfg_init from a configuration record (copied whole), run by
// vx_netcfg_start and vx_netcfg_stop, freed by vx_netcfg_deinit, and driven by numbered commands
// through vx_netcfg_ctrl. The library never calls a manager: it reports and asks through the one
// event callback and user pointer of the configuration record. One instance per process; the
// lock that init creates guards the instance and the library-wide state, and is never held while
// an event is raised (a handler may call back into the library). The callback runs on whichever
// thread raises the event and must be safe for concurrent calls.
//
// States: 0 not initialised, 1 initialised, 2 started, 3 stopped. Commands are taken in every
// state between init and deinit.

#include "vx_chnlist.h"

#include <stdint.h>

// ---- shared vocabulary ----

// Radio selector.
typedef enum {
    EM_WIFI_MODE_24G = 0,  // the 2.4 GHz link, wlan0
    EM_WIFI_MODE_5G = 1,   // the 5 GHz link, wlan1
} VX_WIFI_MODE_E;

typedef enum {
    EM_SCAN_START = 0,
    EM_SCAN_STOP = 1,
} VX_SCAN_OP_E;

// Any other value is refused.
typedef enum {
    EM_PAIR_STOP = 0,
    EM_PAIR_START = 1,
} _VX_PAIR_OP;

typedef enum {
    EM_PAIR_STATUS_IDLE = 0,
    EM_PAIR_STATUS_STARTED = 1,
    EM_PAIR_STATUS_PAIRING = 2,  // time-out running
    EM_PAIR_STATUS_SUCCESS = 3,
    EM_PAIR_STATUS_FAILED = 4,
    EM_PAIR_STATUS_TIMEOUT = 5,
    EM_PAIR_STATUS_STOPPED = 6,
} _VX_PAIR_STATUS;

enum { VX_NETCFG_MAX_CHANNELS = 28 };

// The scan summary kept for the phone app: entry k is {k + 1, bad flag (1: busy), score (signal
// level figure, higher is worse)}; entries beyond the 5 GHz channel count are 0.
typedef struct _vx_chnscan_result2 {
    struct {
        uint8_t index;
        uint8_t bad;
        uint8_t score;
    } entry[VX_NETCFG_MAX_CHANNELS];
} vx_chnscan_result2_t;
static_assert(sizeof(vx_chnscan_result2_t) == 84, "the scan summary is an 84-byte record");

// One band of a scan request: the manager fills count and channels, the scan bad and score.
typedef struct _vx_netcfg_scan_band {
    uint32_t count;
    uint32_t channels[VX_NETCFG_MAX_CHANNELS];
    uint8_t bad[VX_NETCFG_MAX_CHANNELS];
    uint8_t score[VX_NETCFG_MAX_CHANNELS];
} vx_netcfg_scan_band_t;

// Command 2's argument: band 0 is 2.4 GHz, band 1 is 5 GHz.
typedef struct _vx_netcfg_scan_req {
    vx_netcfg_scan_band_t band[2];
} vx_netcfg_scan_req_t;
static_assert(sizeof(vx_netcfg_scan_req_t) == 344, "a scan request is a 344-byte record");

// Event 6's payload: the request with bad and score filled in, then the best and worst channels.
typedef struct _vx_netcfg_scan_result {
    vx_netcfg_scan_req_t req;
    uint32_t best[2];   // of band 0, of band 1
    uint32_t worst[2];  // of band 0, of band 1
} vx_netcfg_scan_result_t;
static_assert(sizeof(vx_netcfg_scan_result_t) == 360, "a scan result is a 360-byte record");

// Commands 16 to 19 and event 10. Texts are NUL-terminated when shorter than their field.
typedef struct _vx_netcfg_ssid_rec {
    uint8_t spare;  // a flag of the managers; the library ignores it
    char ssid[12];
    char passphrase[16];
} vx_netcfg_ssid_rec_t;
static_assert(sizeof(vx_netcfg_ssid_rec_t) == 29, "an SSID record is a 29-byte record");

// Commands 20 and 21 (21 reads a flag byte right after the record when the length holds it).
typedef struct _vx_netcfg_mac_rec {
    char ifname[8];  // "wlan0", "wlan1", "wlan2"
    char mac[16];    // 12 upper-case hex digits without separators
} vx_netcfg_mac_rec_t;
static_assert(sizeof(vx_netcfg_mac_rec_t) == 24, "a MAC record is a 24-byte record");

// Command 35. The library reads only the group id.
typedef struct _vx_netcfg_group_rec {
    uint8_t zero[28];
    char ssid_pre[12];
    char passwd[16];
    uint8_t group_id;
} vx_netcfg_group_rec_t;
static_assert(sizeof(vx_netcfg_group_rec_t) == 57, "a group id record is a 57-byte record");

// Command 41, kept in the library for command 42.
typedef struct _vx_netcfg_rx_bind {
    int32_t bind;  // 1 = bound
    int32_t group_id;
    char tx_mac[16];  // the transmitter's 2.4 GHz MAC, 12 upper-case hex digits
} vx_netcfg_rx_bind_t;
static_assert(sizeof(vx_netcfg_rx_bind_t) == 24, "a receiver bind record is a 24-byte record");

// Command 32: the MAC of an IP address from the ARP table.
typedef struct _vx_netcfg_peer_mac {
    char ip[16];
    char mac[32];
} vx_netcfg_peer_mac_t;

// Command 36: the 5 GHz network a receiver station joins.
typedef struct _vx_netcfg_sta_info {
    char ssid[12];
    char passphrase[16];
} vx_netcfg_sta_info_t;

// ---- commands (only the low byte of an id counts) ----

typedef enum {
    EM_NETCFG_START_PAIR = 0,
    EM_NETCFG_STOP_PAIR = 1,
    EM_NETCFG_START_SCAN = 2,
    EM_NETCFG_STOP_SCAN = 3,
    EM_NETCFG_SET_24G_CHANNEL = 6,
    EM_NETCFG_SET_5G_CHANNEL = 7,
    EM_NETCFG_SET_MONITOR_CHANNEL = 8,
    EM_NETCFG_GET_24G_CHANNEL = 9,
    EM_NETCFG_GET_5G_CHANNEL = 10,
    EM_NETCFG_GET_MONITOR_CHANNEL = 11,
    EM_NETCFG_GET_SSID = 14,
    EM_NETCFG_GET_24G_SSID_PWD = 16,
    EM_NETCFG_GET_APP_SSID_PWD = 17,
    EM_NETCFG_GET_5G_SSID_PWD = 18,
    EM_NETCFG_SET_5G_SSID_PWD = 19,
    EM_NETCFG_GET_MAC = 20,
    EM_NETCFG_SET_MAC = 21,
    EM_NETCFG_GET_MCS = 23,
    EM_NETCFG_GET_24G_RSSI = 30,
    EM_NETCFG_GET_5G_RSSI = 31,
    EM_NETCFG_GET_PEER_MAC = 32,
    EM_NETCFG_SET_GROUP_ID = 35,
    EM_NETCFG_SET_5G_STA_INFO = 36,
    EM_NETCFG_GET_DFS_CHANNEL = 37,
    EM_NETCFG_CHANGE_DFS_CHANNEL = 38,
    EM_NETCFG_LOGIN_FAILED = 39,
    EM_NETCFG_GET_CHANLOAD = 40,
    EM_NETCFG_SET_RX_BIND_INFO = 41,
    EM_NETCFG_BIND_RESTART_WPA_SUPPLICANT = 42,
    EM_NETCFG_REMOVE_NETWORK = 43,
} VX_NETCFG_CMD_E;

// ---- events to the user (a query's handler fills the data buffer) ----

typedef enum {
    EM_UCMD_GET_FACTORY_MAC = 0,
    EM_UCMD_GET_PAIR_STATUS = 2,
    EM_UCMD_SET_PAIR_STATUS = 3,
    EM_UCMD_CLOSE_NETCOMM = 4,
    EM_UCMD_OPEN_NETCOMM = 5,
    EM_UCMD_SCAN_RESULT = 6,
    EM_UCMD_GET_TRANS_MODE = 7,
    EM_UCMD_SET_MODE_RESULT = 8,
    EM_UCMD_GET_NETCOMM_STATUS = 9,
    EM_UCMD_GET_MEDIA_SSID = 10,
    EM_UCMD_UPDATE_LOCAL_IP = 11,
    EM_UCMD_GET_LOCAL_IP = 12,
    EM_UCMD_UPDATE_IP_ADDR = 13,
    EM_UCMD_GET_NETCOMM_INIT_STATUS = 14,
    EM_UCMD_GET_BIND_RESTART_FLAG = 15,
    EM_UCMD_SET_BIND_RESTART_FLAG = 16,
    EM_UCMD_NOTIFY_MODE = 17,
    EM_UCMD_EXCARD_STATUS = 18,
} VX_NETCFG_UCMD_E;

// The user's event handler: (event, data, length, user). Its result is not used.
typedef int (*vx_netcfg_event_cb)(VX_NETCFG_UCMD_E event, void* data, uint32_t len, void* user);

// The transmitter's configuration record; all that is not set is zero.
typedef struct _vx_netcfg_cfg {
    uint8_t role;            // 0 transmitter (own addresses end in .10), else receiver (.20)
    uint8_t group_id;        // from the network parameters
    int32_t trans_mode;      // 0 unicast, 1 broadcast
    uint8_t dfs_monitor_on;  // set and cleared at run time by the DFS monitoring
    char ssid5g_a[12];
    char passwd5g_a[16];
    char ssid5g_b[12];  // the pair the access point set-up reads
    char passwd5g_b[16];
    vx_chnlist_info_t chnlist[3];  // 2.4 GHz, 5 GHz broadcast, 5 GHz unicast
    vx_netcfg_event_cb event_cb;
    void* user;  // handed back to event_cb
} vx_netcfg_cfg_t;

typedef struct _vx_netcfg_inst vx_netcfg_inst_t;

// Makes the instance from the configuration into *handle and brings the radios up (driver load
// and access points), blocking the caller meanwhile: 0, or -1 ("bad param!" for a missing
// configuration or handle, "malloc failure!", "mutex create failure!").
int vx_netcfg_init(vx_netcfg_inst_t** handle, const vx_netcfg_cfg_t* cfg);
// Starts the monitor threads: 0 (also "already start"), or -1 (no handle; "not init").
int vx_netcfg_start(vx_netcfg_inst_t* handle);
// Stops the monitor threads and waits for them: 0 (also "already stop"), or -1 (no handle;
// "not init").
int vx_netcfg_stop(vx_netcfg_inst_t* handle);
// Waits for a running scan and the monitor threads, then frees the instance: 0, or -1 (no
// handle; "not init"). The handle is invalid afterwards.
int vx_netcfg_deinit(vx_netcfg_inst_t* handle);
// Runs command cmd (its low byte) with the caller's argument buffer, used only during the call:
// the command's result; -1 for a missing handle, an argument of the wrong length and an
// unsupported id ("not support cmd: #%02x!").
int vx_netcfg_ctrl(vx_netcfg_inst_t* handle, uint32_t cmd, void* data, int len);

#endif
