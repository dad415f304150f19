#ifndef VX_NETCFG_RADIO_H
#define VX_NETCFG_RADIO_H

// The commands that set channels by the radio driver's files and iw, and read the driver's
// figures (receive rate, channel load) from its proc files.

#include "vx_netcfg.h"

#include <stdint.h>

#include <string>

// Command 6: channel 1 to 13 for the 2.4 GHz access point; another logs "set 2.4G wifi channel
// error". The file's rewrite and the restart run under the access point rewrite lock. Waits 1 s on
// the process clock either way. 0, or -1 for another channel or a failure.
int vx_netcfg_set_24g_channel(vx_netcfg_inst_t* inst, uint32_t channel);
// Command 7: channel 36 or more moves the 5 GHz access point by the driver's change_bss_chbw;
// a lower one logs "set 5G unicast wifi channel error". Waits 1 s on the process clock either
// way. 0, or -1 for a lower channel or when the driver file cannot be written.
int vx_netcfg_set_5g_channel(uint32_t channel);
// Command 8: channel 36 to 165 on the monitor interface wlan1 (iw, HT40+): 0, or -1 out of
// range ("set wifi channel error: channel:%d") or when iw refuses.
int vx_netcfg_set_monitor_channel(int channel);

// The rate code of a receive rate name as the driver prints it: "OFDM_6M" ... "OFDM_54M" 0 to
// 7, "VHT1SMCS0" ... "VHT1SMCS9" 10 to 19, "VHT2SMCS0" ... "VHT2SMCS9" 20 to 29, any other
// text 0. One line end at the end of the text is not part of the name.
int vx_netcfg_rate_code(const std::string& line);
// Command 23: the rate code of wlan1's receive rate (the driver's rx_rate line), -1 when the
// driver prints no such line.
int vx_netcfg_get_mcs(void);

// The channel load of the driver's CLM line (the text after "CLM:"): its decimal value.
uint32_t vx_netcfg_chanload_value(const std::string& line);
// Command 40: wlan1's channel load into *load: 0, or -1 ("param error." without a word; no CLM
// line).
int vx_netcfg_get_chanload(uint32_t* load);

#endif
