/*
 * Reads the load of wlan2 and moves it to a quieter channel when the load stays high. The monitor
 * thread repeats a pass that measures the load, times how long it has been at or above the
 * threshold, and starts a change after about five seconds. A change surveys the channels, reads
 * the current channels of wlan2 and wlan1, the channel plan and the survey's loads, then sorts and
 * picks. Changes run one at a time, and the monitoring byte in the shared configuration is cleared
 * meanwhile, so that passes do nothing.
 */
#include "TimeMs.h"
#include "vx_log.h"
#include "vx_misc.h"
#include "vx_netcfg_bodies.h"
#include "vx_netcfg_scan.h"

#include <string.h>
#include <sys/prctl.h>

#include <algorithm>
#include <mutex>

namespace {

const char* const kLogger = "system.scan";
const char* const kDfsIface = "wlan2";
const char* const kLinkIface = "wlan1";
const size_t kDfsReadLimit = 256;
const int kDefaultThreshold = 25;

// One DFS change at a time: the monitor's and command 38's.
std::mutex g_dfsChange;

// awk keeps the word after "channel", so iw's "channel 36 (5180 MHz)" gives "36".
std::string channelCommand(const char* iface)
{
    return std::string("iw dev ") + iface + " info | grep channel | awk '{print $2}'";
}

std::string clmCommand()
{
    return "cat " + vx_netcfg_driver_file(kDfsIface, "chan_load") + " | grep CLM";
}

// The channel of wlan2 as iw shows it: false when iw prints no channel line.
bool dfsChannel(int* channel)
{
    const std::string command = channelCommand(kDfsIface);
    std::string line;
    if (!vx_netcfg_read_line(command, &line)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_netcfg_get_pwd cmd:%s error", command.c_str());
        return false;
    }
    *channel = vx_netcfg_decimal(line.c_str());
    return true;
}

// The count is clamped to the array's size before the search, so a bad chnum cannot run past
// chnlist. Channel 0 and negative ones are refused first, since an unused entry may hold 0.
bool listHolds(const vx_chnlist_info_t& list, int channel)
{
    const int count = std::max(0, std::min<int>(list.chnum, VX_NETCFG_MAX_CHANNELS));
    return channel > 0 &&
           std::find(list.chnlist, list.chnlist + count, channel) != list.chnlist + count;
}

// A channel passes only when the plan names it with value 0. One that the plan lacks is refused,
// so an empty plan allows nothing.
bool planAllows(const vx_netcfg_acs_list_t& plan, int channel)
{
    for (int i = 0; i < plan.count; ++i)
        if (plan.pair[i].channel == channel && plan.pair[i].value == 0)
            return true;
    return false;
}

// Clears the DFS monitoring byte for a change and sets it again on every exit (changes run one
// at a time, so none is left paused by another).
class DfsMonitorPause {
public:
    explicit DfsMonitorPause(vx_netcfg_inst_t* inst) : m_inst(inst)
    {
        VxNetcfgLock lock(m_inst);
        m_inst->cfg.dfs_monitor_on = 0;
    }
    ~DfsMonitorPause()
    {
        VxNetcfgLock lock(m_inst);
        m_inst->cfg.dfs_monitor_on = 1;
    }
    DfsMonitorPause(const DfsMonitorPause&) = delete;
    DfsMonitorPause& operator=(const DfsMonitorPause&) = delete;

private:
    vx_netcfg_inst_t* m_inst;
};

// Both driver tables come through here: awk has already cut each line down to a channel and one
// number, and kDfsReadLimit bounds how much of that text is read.
void readPairs(const std::string& command, vx_netcfg_acs_list_t* list)
{
    std::string text;
    vx_netcfg_read_output(command, kDfsReadLimit, &text);
    vx_netcfg_scan_parse_acs(text.data(), text.size(), list);
}

}  // namespace

// ---- DFS choice ----

void vx_netcfg_dfs_sort_acs(vx_netcfg_acs_list_t* acs, int trans_mode)
{
    // Entries are taken two by two as the halves of a 40 MHz pair, so the list must arrive in
    // channel order with partners next to each other, such as 36 and 40. After this loop both
    // halves normally share one value.
    for (int i = 0; i < acs->count; i += 2) {
        vx_netcfg_chan_pair_t& first = acs->pair[i];
        vx_netcfg_chan_pair_t* second = i + 1 < acs->count ? &acs->pair[i + 1] : nullptr;
        if (trans_mode == 1) {
            if (first.channel == 165) {
                // No 40 MHz partner above 165.
                first.value = 150;
                if (second != nullptr)
                    *second = {165, 150};
            } else if (second != nullptr) {
                // Broadcast weighs the first half 7 to 3 against the second: loads 20 and 40 give
                // (140 + 120) / 10 = 26 for both, in whole numbers.
                first.value = (7 * first.value + 3 * second->value) / 10;
                second->value = first.value;
            }
        } else if (first.channel != 165 && second != nullptr) {
            // Outside broadcast one half's load stands for the pair: the first one's, except for
            // 100, where 104 counts because the pick turns 100 into 104. With 100 at 50 and 104 at
            // 10, both become 10.
            if (first.channel == 100)
                first.value = second->value;
            else
                second->value = first.value;
        }
    }
    // The sort must be stable: partners with equal values then stay side by side in their old
    // order, which lets the pick step over pairs.
    std::stable_sort(acs->pair, acs->pair + acs->count,
                     [](const vx_netcfg_chan_pair_t& a, const vx_netcfg_chan_pair_t& b) {
                         return a.value < b.value;
                     });
    for (int i = 0; i < acs->count; ++i)
        VX_LOG(kLogger, VX_LOG_DEBUG, "channel:%d chanload:%d", acs->pair[i].channel,
               acs->pair[i].value);
}

// Walks the sorted list from the lowest load and returns the first channel that is not in use, is
// in the mode's channel list and is allowed by the plan; 0 when none is left. Only every second
// entry is looked at, so the list must come from vx_netcfg_dfs_sort_acs.
int vx_netcfg_dfs_pick_channel(const vx_netcfg_acs_list_t* sorted, const vx_netcfg_acs_list_t* plan,
                               const vx_chnlist_info_t* list, int trans_mode, int dfs_channel,
                               int link_channel)
{
    const bool broadcast = trans_mode == 1;
    for (int i = 0; i < sorted->count; i += 2) {
        const int c = sorted->pair[i].channel;
        // Subtracting 4 finds the pair that wlan2 already uses when it sits on the upper half: on
        // 40, the entry 36 is passed over too.
        if (c == dfs_channel || c == dfs_channel - 4 || c == link_channel)
            continue;
        const bool listed = broadcast
                                ? listHolds(list[1], c)
                                : listHolds(list[2], c) || (c == 100 && listHolds(list[2], 104));
        if (!listed || !planAllows(*plan, c))
            continue;
        // The list may hold 104 alone, yet the plan is asked about 100, the entry that stands for
        // the pair; only the result is changed.
        return !broadcast && c == 100 ? 104 : c;
    }
    return 0;
}

// ---- commands 37 and 38 ----

int vx_netcfg_get_dfs_channel(void)
{
    std::string clm;
    // The load line is read first because its absence is taken as a running CAC, and then no
    // channel is reported, even if iw would show one.
    if (!vx_netcfg_read_line(clmCommand(), &clm)) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "%s under CAC", kDfsIface);
        return -1;
    }
    int channel = 0;
    if (!dfsChannel(&channel))
        return -1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "DFS interface current channel: %d", channel);
    if (channel <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get DFS(%s) channel error %d", kDfsIface, channel);
        return -1;
    }
    return channel;
}

int vx_netcfg_change_dfs_channel(vx_netcfg_inst_t* inst)
{
    // Declared before the pause, so it is released after it: the monitoring byte is set again
    // before the next change can clear it.
    std::lock_guard<std::mutex> oneAtATime(g_dfsChange);
    DfsMonitorPause pause(inst);

    // The survey's wait ends when the monitors that ran at its start are stopped.
    const bool monitorsRan = inst->monitor_run;
    vx_system_cmd(("echo 1 > " + vx_netcfg_driver_file(kDfsIface, "survey_info")).c_str(), 1);
    // The survey gets 5 s to fill the acs table read below. If no monitors ran at the start, as
    // may happen for a command, the condition stays true and the full wait is kept; otherwise a
    // stop ends it and nothing is changed.
    if (!vx_netcfg_wait_ms(5000,
                           [inst, monitorsRan] { return !monitorsRan || inst->monitor_run; })) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "DFS channel change stopped");
        return -1;
    }

    int dfs = 0;
    if (!dfsChannel(&dfs))
        return -1;
    if (dfs < 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get DFS(%s) channel error %d", kDfsIface, dfs);
        return -1;
    }
    const std::string linkCommand = channelCommand(kLinkIface);
    std::string linkLine;
    if (!vx_netcfg_read_line(linkCommand, &linkLine)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "cmd:%s error", linkCommand.c_str());
        return -1;
    }
    const int link = vx_netcfg_decimal(linkLine.c_str());

    vx_netcfg_acs_list_t plan;
    readPairs("cat " + vx_netcfg_driver_file(kDfsIface, "chan_plan") +
                  " | awk '$1>14&&$1<170 {print $1,$3}'",
              &plan);
    vx_netcfg_acs_list_t acs;
    readPairs(
        "cat " + vx_netcfg_driver_file(kDfsIface, "acs") + " | awk '$2>14&&$2<170 {print $2,$4}'",
        &acs);
    int transMode;
    vx_chnlist_info_t lists[3];
    {
        // Mode and lists are copied together under the lock, so they belong to the same
        // configuration, and the sorting and the driver command then run without it.
        VxNetcfgLock lock(inst);
        transMode = inst->cfg.trans_mode;
        memcpy(lists, inst->cfg.chnlist, sizeof(lists));
    }
    vx_netcfg_dfs_sort_acs(&acs, transMode);
    const int channel = vx_netcfg_dfs_pick_channel(&acs, &plan, lists, transMode, dfs, link);
    if (channel == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "no channel for DFS(%s) to change to", kDfsIface);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "s32AltChannel:%d", channel);
    char command[512];
    snprintf(command, sizeof(command), "echo %d 0 0 /> %s", channel,
             vx_netcfg_driver_file(kDfsIface, "change_bss_chbw").c_str());
    return vx_system_cmd(command, 1);
}

// ---- the DFS monitor ----

int vx_netcfg_dfs_monitor_pass(vx_netcfg_inst_t* inst, vx_netcfg_dfs_timer_t* timer)
{
    {
        VxNetcfgLock lock(inst);
        if (!inst->cfg.dfs_monitor_on)
            return 1000;
    }
    std::string line;
    // Without a load line there is nothing to measure, so the next look comes a minute later
    // instead of a second.
    if (!vx_netcfg_read_line(clmCommand() + " | awk -F':|,' '{print $2}'", &line)) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "%s under CAC or NOP", kDfsIface);
        return 60 * 1000;
    }
    const int load = std::max(0, std::min(vx_netcfg_decimal(line.c_str()), int32_t(255)));
    int threshold = kDefaultThreshold;
    _vx_ini_readparam("/opt/config/chanload.ini", &threshold, kDefaultThreshold);
    if (threshold <= 0)
        threshold = kDefaultThreshold;  // 0 would move the radio on every load

    // One reading below the threshold restarts the count, so short peaks do not move the radio.
    // With 25, the readings 30, 30, 24, 30 begin a new five seconds at the last one.
    if (load < threshold) {
        timer->running = false;
    } else if (!timer->running) {
        timer->running = true;
        timer->since_ms = GetMonoTimeMs();
    } else if (GetMonoTimeMs() - timer->since_ms > 4999) {
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "DFS current channel need to be switched because of interferens");
        // Called with the library lock free, since the change takes it itself and lasts at least
        // the survey's 5 s.
        vx_netcfg_change_dfs_channel(inst);
        // Cleared whether or not the change worked, so another attempt needs five more seconds of
        // high load.
        timer->running = false;
    }
    return 1000;
}

void vx_netcfg_DFS_5G(vx_netcfg_inst_t* inst)
{
    prctl(PR_SET_NAME, "netcfg_DFS_5G", 0, 0, 0);
    {
        VxNetcfgLock lock(inst);
        inst->cfg.dfs_monitor_on = 1;
    }
    vx_netcfg_dfs_timer_t timer = {false, 0};
    // The timer lives outside the loop because the high load is counted across passes; the pass
    // chooses the wait before the next one.
    while (inst->monitor_run) {
        const int wait = vx_netcfg_dfs_monitor_pass(inst, &timer);
        vx_netcfg_wait_ms(wait, [inst] { return inst->monitor_run.load(); });
    }
}
