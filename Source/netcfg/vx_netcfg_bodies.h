#ifndef VX_NETCFG_BODIES_H
#define VX_NETCFG_BODIES_H

// The work behind the frame and its commands that the library's other modules do: the monitor
// threads, the channel scan and DFS radio, the access points, the interface, station and
// pairing utilities, group id and binding. The frame has checked the instance and the argument
// lengths before it calls one. Until a module is in this build, its functions log that they are
// not available and give -1.

#include "vx_netcfg_inst.h"

// Radio bring-up (vx_netcfg_ap.h): init loads the driver and sets up the access points on the
// caller's thread (0, or -1 when the 5 GHz start thread cannot be made); deinit undoes nothing.
int vx_netcfg_monitor_init(vx_netcfg_inst_t* inst);
int vx_netcfg_monitor_deinit(vx_netcfg_inst_t* inst);

// Monitor threads: vx_netcfg_monitor.h.

// Pairing (WPS on the 5 GHz access point).
int vx_netcfg_start_pair(vx_netcfg_inst_t* inst);
int vx_netcfg_stop_pair(vx_netcfg_inst_t* inst);

// Channel scan and DFS radio (vx_netcfg_scan.h): start stores the scan's context in inst->scan
// (-1 while a scan runs); stop ends the scan, waits for its thread and frees the context.
int vx_netcfg_start_scan(vx_netcfg_inst_t* inst, const vx_netcfg_scan_req_t* req);
int vx_netcfg_stop_scan(vx_netcfg_inst_t* inst);
int vx_netcfg_get_dfs_channel(void);
int vx_netcfg_change_dfs_channel(vx_netcfg_inst_t* inst);

// Access points (vx_netcfg_ap.h). Command 6: the fixed-channel 2.4 GHz file with the group
// access point's SSID and pass phrase. Command 19: the 5 GHz file with the record's SSID and pass
// phrase, the unicast list and the matched channel, then the access point's restart, under the
// access point rewrite lock; a bad value is refused before the file is touched.
int vx_network_set_24g_fixed_channel(uint32_t channel);
int vx_network_set_5g_ssid_pwd(vx_netcfg_inst_t* inst, const vx_netcfg_ssid_rec_t* rec);

// Interface utilities: vx_netcfg_utils.h.

// Station, pairing and binding utilities.
int vx_netcfg_get_peer_mac(vx_netcfg_peer_mac_t* rec);
int vx_netcfg_set_group_id(const vx_netcfg_group_rec_t* rec);
int vx_netcfg_set_5g_sta_info(const vx_netcfg_sta_info_t* rec);
int vx_netcfg_login_failed(uint8_t first);
int vx_netcfg_bind_restart_wpa_supplicant(const vx_netcfg_rx_bind_t* bind);
int vx_netcfg_remove_network(void);

#endif
