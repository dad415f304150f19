#ifndef VX_NETCFG_AP_H
#define VX_NETCFG_AP_H

// The transmitter's access points: the hostapd files of its three radios, the SSIDs they carry
// and the channel a rewritten 5 GHz file starts on.
//
// Files: five writers, each for one kind of file, write the lines hostapd reads in a fixed
// order. A file is replaced whole (a new file beside it, mode 0600 since it holds a pass
// phrase, renamed over it and flushed), so that a reader never sees half a file and the old one
// stays when anything fails. Before a byte is written the SSID and pass phrase are checked
// (vx_netcfg_ap_ssid_ok, vx_netcfg_ap_passphrase_ok): a writer refuses a value that the access
// point or its stations could not use, and the file stays as it was. Paths are box paths.
// Every writer gives 0, or -1 (refused, or the file could not be replaced). The pass phrases
// are never logged.
//
// The callers that rewrite a file and then restart its access point hold the instance's access
// point rewrite lock (VxNetcfgApRewrite) across both, so that no rewrite comes between another
// one and its restart.

#include "vx_chnlist.h"
#include "vx_netcfg.h"

#include <stdint.h>

#include <string>

// The box paths of the files.
extern const char* const VX_HOSTAPD_24G_CONF;         // group access point on wlan0
extern const char* const VX_HOSTAPD_24G_FIXED_CONF;   // 2.4 GHz access point on a fixed channel
extern const char* const VX_HOSTAPD_5G_CONF;          // 5 GHz access point on wlan1
extern const char* const VX_HOSTAPD_5G_MONITOR_CONF;  // hidden access point of broadcast mode
extern const char* const VX_HOSTAPD_DFS_CONF;         // hidden DFS access point on wlan2

// ---- values ----

enum {
    VX_NETCFG_AP_SSID_MAX = 11,
    VX_NETCFG_AP_PASSPHRASE_MIN = 8,
    VX_NETCFG_AP_PASSPHRASE_MAX = 15
};

// An SSID of 1 to 11 printable characters; a null text is refused.
bool vx_netcfg_ap_ssid_ok(const char* ssid);
// A pass phrase of 8 to 15 printable characters; a null text is refused.
bool vx_netcfg_ap_passphrase_ok(const char* passphrase);

// The prefix of generated SSIDs: "QRT_" when the boot environment's country code begins with
// "RU", else "VXN_".
std::string vx_netcfg_ssid_prefix(void);
// The group access point's SSID: group id 24 or less gives the prefix and the letter 'A' + id,
// above 24 the prefix and the decimal id.
std::string vx_netcfg_group_ssid(const std::string& prefix, uint8_t group_id);
// The SSID made of an interface's MAC (12 hex digits): the prefix, "33" and the MAC from its
// eighth digit on, cut to 11 characters.
std::string vx_netcfg_mac_ssid(const std::string& prefix, const char* mac);
// The MAC-derived SSID of an interface into ssid (12 bytes, NUL-terminated), logged "ssid: %s".
// 0, or -1 with "Get %s mac fail." when the MAC cannot be read (ssid then stays empty).
int vx_generate_ssidAndPasswd(char* ssid, const char* ifname);

// The SSID and pass phrase of an SSID record as NUL-terminated texts. A field filled to its end
// has no NUL: its text is one character longer than a valid value, and the checks refuse it.
typedef struct _vx_netcfg_ap_texts {
    char ssid[sizeof(vx_netcfg_ssid_rec_t::ssid) + 1];
    char passphrase[sizeof(vx_netcfg_ssid_rec_t::passphrase) + 1];
} vx_netcfg_ap_texts_t;
vx_netcfg_ap_texts_t vx_netcfg_ap_texts(const vx_netcfg_ssid_rec_t* rec);

// ---- files ----

// The group access point's built-in pass phrase (the receivers join with the same); never to be
// logged.
const char* vx_netcfg_group_passphrase(void);

// The 2.4 GHz channel list of the group file, set at start from the configuration.
void vx_set_24G_ap_chanlist(const vx_chnlist_info_t* list);

int vx_set_wireless_24Gap_config_file(const char* path, const char* ssid, const char* passwd);
int vx_24Gap_fix_channel_config_file(const char* path, const char* ssid, const char* passwd,
                                     uint32_t channel);
// channel: only its low byte is written.
int vx_set_wireless_5Gap_config_file(const char* path, const char* ssid, const char* passwd,
                                     const vx_chnlist_info_t* list, uint32_t channel);
// The list's 165 is left out.
int vx_set_wireless_monitor_5G_ap_config_file(const char* path, const vx_chnlist_info_t* list,
                                              uint32_t channel);
// The list's channels from 49 to 148 when it holds any, else all of them.
int vx_set_wireless_dfs_ap_config_file(const char* path, const char* ssid,
                                       const vx_chnlist_info_t* list);

// ---- channel ----

// The channel a rewritten wlan1 file starts on: wlan1's current channel (0 before the 5 GHz
// start command) when the configuration's list for the mode (1: broadcast, 0: unicast) holds it;
// 104 for a current 100 and 100 for a current 104 when the list holds that one; else 36.
uint8_t vx_netcfg_get_channel_match_mode(vx_netcfg_inst_t* inst, int mode);

// ---- start-up ----
//
// The library's start brings the radios up: the driver is loaded with the country's channel
// plan ("/opt/config/run.sh ap init"), then the bridge, the five files and the access points
// follow ("/opt/config/wlan_restart.sh"), and the interfaces are checked. A box with
// "/tmp/no_wlan2" has no DFS radio: wlan2 is then neither waited for nor checked.

// Whether a command's first output line holds the text (false when it printed nothing). The
// reader of the two line checks below; it takes any text.
bool vx_netcfg_first_line_holds(const std::string& output, const char* text);
// 1 when the first line of "ifconfig -a | grep NAME" holds the name, else 0.
int vx_netcfg_iface_exists(const char* name);
// 1 when the first line of "iw IF info | grep type" holds the text ("AP", "monitor"), else 0.
int vx_netcfg_check_wlan_status(const char* iface, const char* text);

// Loads the driver: plan 0x7d for channel list 0 of country "JP", or "CN" on a receiver, else
// 0x76; loaded again up to three times, 5 s apart on the process clock, while an interface is
// missing. The start-up goes on regardless.
void vx_netcfg_insmod_ko_by_country(vx_netcfg_inst_t* inst);
// The start-up sequence: bridge, files, the detached thread that starts wlan1 as access point
// (transport mode 0) or monitor, the other access points and the interface check. 0, or -1 when
// the thread cannot be made.
int vx_network_ap_init(vx_netcfg_inst_t* inst);
int vx_network_ap_deinit(vx_netcfg_inst_t* inst);  // nothing to undo: 0
// Up to 100 looks 100 ms apart until wlan0 and wlan2 are access points and wlan1 is a monitor
// (mode 1) or an access point: 0, or -1 after 10 s (logged only).
int vx_network_check_all_interface_status(int mode);

#endif
