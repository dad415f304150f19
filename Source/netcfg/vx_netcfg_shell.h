#ifndef VX_NETCFG_SHELL_H
#define VX_NETCFG_SHELL_H

// What the Wi-Fi library's modules share to query the driver and the box: the driver's files,
// pipelines run through the box's shell, the numbers they print, and waits that a stop can cut
// short.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

// The host path of a file of the driver of wlan2 ("/proc/net/rtl88x2cu_detect_5G/wlan2/") or of
// wlan1 ("/proc/net/rtl88x2cu_5G/wlan1/"), for command lines.
std::string vx_netcfg_driver_file(const char* iface, const char* name);
// Runs a pipeline, its output cut to limit bytes into *text: false when it could not be run.
bool vx_netcfg_read_output(const std::string& command, size_t limit, std::string* text);
// The first output line of a pipeline (of its first 4096 bytes), without its line end: false
// when it printed nothing.
bool vx_netcfg_read_line(const std::string& command, std::string* line);
// The decimal number at the start of a text (blanks and a sign allowed), held within +-1000000;
// 0 for other text.
int32_t vx_netcfg_decimal(const char* text);
// Waits ms on the process clock while keep_waiting() holds (looked at every 10 ms): true when
// the whole time passed, false when it was cut short.
bool vx_netcfg_wait_ms(int64_t ms, const std::function<bool()>& keep_waiting);
// Waits ms on the process clock, in the same short steps (a moved test clock is seen soon).
void vx_netcfg_sleep_ms(int64_t ms);

#endif
