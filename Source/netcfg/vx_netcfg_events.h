#ifndef VX_NETCFG_EVENTS_H
#define VX_NETCFG_EVENTS_H

// The events that the library's own modules raise to the user. Each is raised only when the
// configuration holds a callback, outside the library lock; each returns 0, or -1 for a missing
// instance or word.

#include "vx_netcfg.h"

// Event 7 with the caller's word: the user writes the transport mode into *mode.
int vx_netcfg_get_transmode(vx_netcfg_inst_t* inst, int* mode);
// Event 8 with a copy of mode: wlan1 has reached that transport mode.
int vx_netcfg_notify_transmode(vx_netcfg_inst_t* inst, int mode);
// Event 6 with the 360-byte result of a channel scan.
int vx_netcfg_notify_scan_result(vx_netcfg_inst_t* inst, const vx_netcfg_scan_result_t* result);
// Event 17 with a copy of mode: the Wi-Fi mode the library reports.
int vx_netcfg_notify_mode(vx_netcfg_inst_t* inst, int mode);
// Event 15 with the caller's word: the user writes the bind restart flag into *flag.
int vx_netcfg_get_bind_restart_flag(vx_netcfg_inst_t* inst, int* flag);
// Event 16 with the caller's word: the new bind restart flag.
int vx_netcfg_set_bind_restart_flag(vx_netcfg_inst_t* inst, int* flag);
// Event 9 with an 8-byte buffer zeroed first; its second word, the control sessions' connect
// status, goes into *status (0 when the user does not answer).
int vx_get_netcomm_connect_status(vx_netcfg_inst_t* inst, int* status);
// Any event with the caller's buffer (the address and control-session events of the interface
// utilities).
int vx_netcfg_raise_event(vx_netcfg_inst_t* inst, VX_NETCFG_UCMD_E event, void* data, uint32_t len);
// Event 14 with a word preset to 0: the word as the user left it (1 once the 2.4 GHz session
// manager is initialised), 0 without an instance.
int vx_get_netcomm_init_status(vx_netcfg_inst_t* inst);

#endif
