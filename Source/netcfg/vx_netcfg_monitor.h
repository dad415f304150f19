#ifndef VX_NETCFG_MONITOR_H
#define VX_NETCFG_MONITOR_H

// The monitor threads of the transmitter's Wi-Fi library, started by vx_netcfg_start and
// stopped by vx_netcfg_stop, each passing once a second while the instance's monitor run flag
// is set:
// - "netcfg_monitor_4G": the wired adapter eth1 (its DHCP client, or a plain member of the
//   bridge once DHCP has failed 22 times in a row), wlan0's membership of br0, br0's address,
//   and the transmit DMA of the 2.4 GHz radio;
// - "netcfg_monitor_5G": keeps wlan1 in the manager's transport mode (access point for 0,
//   monitor for 1) and reports a confirmed mode (event 8); in unicast it watches wlan1's
//   address and the transmit DMA of the 5 GHz radio;
// - "netcfg_DFS_5G": the DFS radio (vx_netcfg_scan.h).
// Every wait of the threads ends at vx_netcfg_stop, so that a stop joins them within a pass.
// What the threads last saw of eth1, wlan0 and wlan1's mode is kept for the process's lifetime
// (across a stop and a start). A DMA repair of a radio is followed by a wait before the next
// one of that radio: 10 s, doubling up to 60 s while the error lasts, none after a clean read.
// Every rewrite of a wlan1 file with its script runs under the instance's access point rewrite
// lock. Logger "sys.netcfgmonitor".
//
// The readers of command output (vx_netcfg_reg_value_of_line, vx_netcfg_wlan_mode_of_output)
// take any text: it comes from outside.

#include "vx_netcfg.h"

#include <stdint.h>

#include <string>

// ---- threads ----

// Sets the run flag and makes the three threads (2.4 GHz, 5 GHz, DFS): 0, or -1 ("bad param"
// without an instance; "create netcfg monitor thread failure!" or "create netcfg DFS thread
// failure!", the threads already made keep running).
int vx_netcfg_monitor_start(vx_netcfg_inst_t* inst);
// Clears the run flag and waits for the threads: 0, or -1 ("bad param").
int vx_netcfg_monitor_stop(vx_netcfg_inst_t* inst);

// ---- wlan1's mode ----

// Switches wlan1 to monitor (mode not 0) or access point (0): vx_netcfg_ap_change_mode_set.
// Always 0.
int vx_netcfg_set_wlan_mode(vx_netcfg_inst_t* inst, int mode);
// Up to 10 tries, once the user says the 2.4 GHz session manager is initialised (event 14): a
// wlan1 already in the mode ends it (0); else the mode's file is rewritten with the matched
// channel and "run.sh ap utob CHANNEL" or "run.sh ap btou" runs, and the next try confirms it.
// A failed script waits 1 s before the next try. -1 after 10 tries ("[%s]change mode failed,
// mode[%d]") or when the file cannot be written.
int vx_netcfg_ap_change_mode_set(vx_netcfg_inst_t* inst, int mode);
// wlan1's mode from "iw wlan1 info | grep type": 1 monitor, 0 another type; -1 ("Popen fail:
// %s.") when it printed nothing.
int vx_netcfg_get_wlan_mode(int* mode);
// The mode of that command's output: 1 when its first line holds "monitor", 0 for another
// line, -1 for no output.
int vx_netcfg_wlan_mode_of_output(const std::string& output);

// ---- the driver's registers ----

// Reads a register of wlan1's radio (radio 1) or wlan0's (another radio) through the driver's
// read_reg file: the request "ADDRESS WIDTH" (hex address) written, then the answer's first
// line read into *value ("%*[^=]=%x"). No line: "Popen fail.", *value unchanged. 0, or -1 (no
// value pointer, or no line).
int vx_netcfg_read_reg(uint32_t address, int width, uint32_t* value, int radio);
// The value of a read_reg answer line ("... = 0x2000"): true when the line holds one.
bool vx_netcfg_reg_value_of_line(const char* line, uint32_t* value);
// Whether a value of register 0x210 reports a transmit DMA overflow or checksum error (bits
// 0x2000 or 0x8000); 0xEAEAEAEA is no valid value and reports none.
bool vx_netcfg_txdma_error(uint32_t value);

// Forgets what the threads last saw (eth1, wlan0, wlan1's mode), as a new process starts:
// for the tests, which run many starts in one process.
void vx_netcfg_monitor_forget_last_seen(void);

#endif
