#ifndef VX_NETCFG_SCAN_H
#define VX_NETCFG_SCAN_H

// Channel scan and the DFS radio wlan2.
//
// Scan (commands 2 and 3): one scan at a time per instance. Command 2 copies the request into a
// context that the instance owns (inst->scan) and starts the scan thread: it asks the user for
// the transport mode (event 7), triggers a site survey of the driver, waits 5 s, reads the
// survey and the ACS list with the channel loads, scores the channels of both bands and reports
// the result (event 6), then marks the context done. Command 3 and deinit end a scan that runs
// (the survey wait ends with it), join its thread and free the context; a new command 2 frees a
// done one. The survey and ACS files are wlan2's, wlan1's on a box with "/tmp/no_wlan2".
//
// Scores are signal level figures (higher is worse) that saturate at 255: survey points per
// access point heard on the channel (21 below 66, 11 below 76, 7 below 86, else 2; the figure is
// the signal in -dBm) and, on the 5 GHz band, 21 load points for a load above 9. A score above
// 19 marks the channel bad. Best channel of a band: the first with the lowest score below 100;
// worst: the first with the highest score above 0; 0 when none is.
//
// DFS (commands 37 and 38 and the monitor thread "netcfg_DFS_5G"): command 37 reads wlan2's
// channel; a DFS change moves wlan2 to the least loaded allowed channel. One DFS change runs at
// a time; while one runs the monitor pauses (the configuration's DFS monitoring byte is clear),
// and every exit sets the byte again. The monitor reads wlan2's channel load every second and
// starts a change once the load has stayed at or above the threshold of "/opt/config/chanload.ini"
// (25 when missing or not a positive number) for more than 4999 ms. Its waits (1 s; 60 s while
// wlan2 has no load figure, under CAC or non-occupancy) and the change's survey wait end at
// vx_netcfg_stop. Logger "system.scan".

#include "vx_netcfg_inst.h"
#include "vx_netcfg_shell.h"

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

enum {
    VX_NETCFG_SURVEY_MAX = 500,  // survey pairs kept of one survey
    VX_NETCFG_ACS_MAX = 28,      // ACS and channel plan pairs kept
    VX_NETCFG_SCORE_MAX = 255,
};

// One pair of a driver table: {channel, signal figure}, {channel, load} or {channel, flag}.
typedef struct _vx_netcfg_chan_pair {
    int32_t channel;
    int32_t value;
} vx_netcfg_chan_pair_t;

typedef struct _vx_netcfg_survey_list {
    int count;
    vx_netcfg_chan_pair_t pair[VX_NETCFG_SURVEY_MAX];
} vx_netcfg_survey_list_t;

typedef struct _vx_netcfg_acs_list {
    int count;
    vx_netcfg_chan_pair_t pair[VX_NETCFG_ACS_MAX];
} vx_netcfg_acs_list_t;

// ---- parsers of the driver's text (as its pipelines print it) ----

// The survey's "channel signal" lines after the header line (the first holding "ch"): a channel
// below 36 and a line without a channel, a blank or a "-" before its signal are skipped, and so
// is a last line without its line end (text cut short). The figure of "-67" is 67. Without a
// header the list stays empty ("cat auto scan wifi result failure"). At most 500 pairs.
void vx_netcfg_scan_parse_survey(const char* text, size_t len, vx_netcfg_survey_list_t* list);
// "channel value" lines (the ACS list's {channel, load}, the channel plan's {channel, flag}):
// at most 28 pairs; a line that holds no two numbers and a last line without its line end are
// skipped. Values beyond +-1000000 are held there.
void vx_netcfg_scan_parse_acs(const char* text, size_t len, vx_netcfg_acs_list_t* list);

// ---- scoring ----

// Adds the survey points and, for transport mode 0 (unicast) or 1 (broadcast: a load weighed
// 70/30 with the next pair's), the load points of the 5 GHz band to the request's scores.
void vx_netcfg_scan_score_channels(vx_netcfg_scan_req_t* req, const vx_netcfg_survey_list_t* survey,
                                   const vx_netcfg_acs_list_t* acs, int trans_mode);
// The result of a scored request: the request, then the best and worst channel of each band.
void vx_netcfg_scan_pick_channels(const vx_netcfg_scan_req_t* req, vx_netcfg_scan_result_t* result);

// ---- DFS choice ----

// Combines the loads of the pairs at even positions with the pair after each (unicast: 100 takes
// its partner's load, another channel gives its own, 165 is left alone; broadcast: 165 and its
// partner get 150, another pair both get 70/30 of the two), a lone last pair keeping its load
// (165 in broadcast mode gets 150), then sorts by load, lowest first, in a stable order.
void vx_netcfg_dfs_sort_acs(vx_netcfg_acs_list_t* acs, int trans_mode);
// The new channel for wlan2 from the sorted pairs at even positions: not the DFS channel d, not
// d - 4, not the link channel u; in the broadcast list (mode 1) or the unicast list, where a
// listed 104 also takes 100; with flag 0 in the plan. Unicast 100 becomes 104. 0 when none is.
int vx_netcfg_dfs_pick_channel(const vx_netcfg_acs_list_t* sorted, const vx_netcfg_acs_list_t* plan,
                               const vx_chnlist_info_t* list, int trans_mode, int dfs_channel,
                               int link_channel);

// ---- the DFS monitor ----

// The monitor's load timer: running since a monotonic time.
typedef struct _vx_netcfg_dfs_timer {
    bool running;
    int64_t since_ms;
} vx_netcfg_dfs_timer_t;

// One pass of the DFS monitor (the byte clear: nothing): reads wlan2's load and the threshold,
// runs a DFS change when the load has been high for more than 4999 ms. Returns how long to wait
// before the next pass, in ms.
int vx_netcfg_dfs_monitor_pass(vx_netcfg_inst_t* inst, vx_netcfg_dfs_timer_t* timer);
// The thread "netcfg_DFS_5G": sets the DFS monitoring byte, then passes while the monitor run
// flag is set.
void vx_netcfg_DFS_5G(vx_netcfg_inst_t* inst);

#endif
