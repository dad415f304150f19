#ifndef VX_NETCFG_UTILS_H
#define VX_NETCFG_UTILS_H

// The Wi-Fi library's network interface utilities: the first line of a command's output, a
// process check that ends what it finds, the fixed fallback addresses of the two networks
// (192.168.219.0/24 on br0, 192.168.218.0/24 on wlan1; .10 for the transmitter, .20 for a
// receiver), an address by DHCP with the events around it, the bridge membership of eth1 and
// wlan0, the SSID and passphrase of an access point file, interface MACs, and the channel and a
// station's signal of a link. Every command runs through the box's shell and is waited for;
// every line is logged under "sys.netcfgutils4019". No lock is taken: the library-wide values
// here (the 5 GHz access point's monitor status, the two DHCP-running flags) are atomics.
//
// The readers of command output (vx_netcfg_first_line, vx_netcfg_channel_of_line,
// vx_netcfg_station_signal, vx_netcfg_conf_value) take any text: it comes from outside.

#include "vx_netcfg.h"

#include <stdint.h>

#include <string>

// ---- command output ----

// Runs command (cmdlen its length, 0 to 1024) and reads the first line of its output into buf
// as fgets would: at most buflen - 1 characters, the line feed kept when it fits, NUL-terminated
// and the rest of buf zeroed. 0 when a line was read; -1 for a length out of range ("input
// command length error"), a missing argument, a command that could not be run or printed
// nothing.
int vx_netcfg_popen_getline_check(const char* cmd, int cmdlen, char* buf, int buflen);
// The same cut of an output already read: 0, or -1 when output is empty or buf unusable.
int vx_netcfg_first_line(const std::string& output, char* buf, int buflen);

// Counts the box's processes whose ps line holds name and, when there are any, ends them
// ("killall -kill" with the name's last path component). The count; -1 for a null name, a name
// of other characters than letters, digits and "._/-", or when ps cannot be run.
int CheckPidState(const char* name);

// ---- addresses ----

// br0 gets the fallback address of the role (with the default route through 192.168.218.1),
// then event 11 carries the address (16-byte text). 0, or -1 without an instance.
int vx_netcfg_setip(vx_netcfg_inst_t* inst);
// wlan1 gets the fallback address of the role (no route), then event 13 carries it. 0, or -1.
int vx_netcfg_set_ipaddr(vx_netcfg_inst_t* inst);

// DHCP on the interface for link 0 (2.4 GHz, br0) or 1 (5 GHz, wlan1): event 4 with the link,
// the client started, then up to 21 reads of the interface's address a second apart (on the
// process clock). An address raises event 13 (link 1) or 11 (link 0) with it, is kept in the
// instance and raises event 5 with the link. The last of the two links to finish ends the DHCP
// clients. 1 when an address was obtained, else 0.
int vx_netcfg_changeip(vx_netcfg_inst_t* inst, const char* ifname, int link);

// DHCP flag 1: starts the DHCP client on the interface in the background. Otherwise sets the
// address and netmask, and for any interface but wlan1 the default route through gateway.
// Commands not checked: 0 (-1 for a missing argument).
int vx_netcfg_iface_config(vx_netcfg_inst_t* inst, const char* ifname, int dhcp, const char* addr,
                           const char* netmask, const char* gateway);

// ---- bridge br0: the result of the (last) command, 0 or -1 ----

int vx_remove_bridge(void);  // eth1 out of the bridge and down
int vx_add_bridge_wlan0(void);
int vx_remove_bridge_wlan0(void);

// ---- access point files ----

// The 5 GHz access point's monitor status (0: the access point is not up, its channel is not
// read), set to 1 once the start of wlan1 has been issued; it stays 1 afterwards.
void vx_set_ap_monitor_status(int status);
int vx_get_ap_monitor_status(void);

// The SSID of the 2.4 GHz access point (hostapd_wlan0.conf) into text: at most min(len, 12)
// characters, the rest of them NUL. 0, or -1 (null text; no ssid line).
int vx_netcfg_get_ssid(char* text, int len);
// SSID and passphrase of an access point file into the record: selector 0 the 2.4 GHz file
// (hostapd_wlan0.conf), 1 and 2 the 5 GHz file (hostapd_wlan1.conf). A full 16-character
// passphrase fills its field without a NUL. 0, or -1 ("Bad param." for a null record or a
// length other than 29; a line missing); the record is unchanged on failure.
int vx_netcfg_get_ssid_pwd(vx_netcfg_ssid_rec_t* rec, int len, int selector);

// The value of a "key=value" line as the readers scan it ("%*[^=]=%<max>[^\n]"): at most max
// characters after the first '=', up to the line end. False when the line has no '=', nothing
// before it or nothing after it.
bool vx_netcfg_conf_value(const char* line, size_t max, std::string* value);

// ---- MACs ----

// The interface's hardware address as 12 upper-case hex digits into dest (size at least 16).
// 0, or -1 ("get_mac ioctl error" when it cannot be read).
int vx_get_dev_mac(const char* ifname, char* dest, int size);
// Command 20: the MAC of the record's interface into its MAC field. 0, or -1.
int vx_netcfg_get_mac(vx_netcfg_mac_rec_t* rec, int len);
// Command 21: sets the record's interface to the record's MAC (12 hex digits), its first octet
// plus 2 (printed "%X") when the flag byte after the record is 1. A name that is not a plain
// interface name (letters and digits, at most 15) or a MAC that is not 12 hex digits is refused
// before any command. 0, or -1 (refused, or the command failed).
int vx_netcfg_set_mac(const vx_netcfg_mac_rec_t* rec, int len);

// ---- channel and signal ----

// The channel of wlan0 (mode 0) or wlan1 (any other mode) as iw shows it, into *dest (0 when
// unreadable). While the 5 GHz access point's monitor status is 0, wlan1 gives channel 0 and
// result 0. 0, or -1 (no destination, no output, no channel on the line).
int vx_netcfg_get_wifi_channel(uint32_t* dest, int len, int mode);
// The channel number after the first "channel" of an iw line: 0, or -1 without one.
int vx_netcfg_channel_of_line(const char* line, uint32_t* channel);

// The signal (dBm, negative) of the station whose MAC text begins with the first len characters
// of mac, among the first four stations of wlan0's (mode 0) or wlan1's (mode 1) station list.
// 0 when not found; -1 for a null MAC, a length below 17 ("param error.") or no station list.
int vx_netcfg_get_rssi(const char* mac, int len, int mode);
// The same search in a station dump as iw prints it: a block from each "Station" line, its
// signal from the block's first "signal:" line.
int vx_netcfg_station_signal(const std::string& dump, const char* mac, int len);

// Starts the 5 GHz station (path not used). The command's result, 0 or -1.
int vx_start_wpa_5G(const char* path);

#endif
