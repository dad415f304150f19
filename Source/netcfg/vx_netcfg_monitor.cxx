/*
 * Keeps the wired adapter, the bridge and the two access point radios in their wanted state by
 * polling once a second. One thread compares the presence of eth1 and wlan0 with what it last saw
 * and acts on a change; the other asks the user for the transport mode, switches wlan1 and reads
 * back the mode reached. Both repair addresses and transmit DMA errors, with growing gaps between
 * DMA repairs. The work is done by shell commands, and a run flag ends loops and waits. A switch
 * or repair that rewrites wlan1's file holds the rewrite lock until its script has run.
 */
#include "vx_netcfg_monitor.h"

#include "TimeMs.h"
#include "vx_log.h"
#include "vx_misc.h"
#include "vx_netcfg_ap.h"
#include "vx_netcfg_bodies.h"
#include "vx_netcfg_events.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_scan.h"
#include "vx_netcfg_shell.h"
#include "vx_netcfg_utils.h"
#include "vx_path.h"
#include "vx_socket.h"

#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace {

const char* const kLogger = "sys.netcfgmonitor";
const int64_t kPassMs = 1000;
const uint32_t kTxdmaRegister = 0x210;
const uint32_t kNoValue = 0xEAEAEAEA;
const int64_t kFirstRepairWaitMs = 10 * 1000;
const int64_t kLongestRepairWaitMs = 60 * 1000;
const int kModeTries = 10;
const int kEth1DhcpAgain = 10;    // the failed read of eth1's address that restarts DHCP
const int kEth1Failures = 21;     // the failed reads after which eth1 joins the bridge
const int kAddressFailures = 10;  // failed reads of an address before it is set again

// What the threads last saw, for the process's lifetime.
std::atomic<int> g_eth1Present{0};
// These start as absent and unknown, so an interface that is there on the first pass counts as
// newly arrived.
std::atomic<int> g_wlan0Present{0};
std::atomic<int> g_wlan1Mode{-1};

// Waits ms on the process clock, cut short by a stop: false when stopped.
bool pause(vx_netcfg_inst_t* inst, int64_t ms)
{
    return vx_netcfg_wait_ms(ms, [inst] { return inst->monitor_run.load(); });
}

int run(const std::string& command)
{
    return vx_system_cmd(command.c_str(), 1);
}

// A board script's command line, with the box root in front.
std::string script(const char* nameAndArguments)
{
    return vx_path(std::string("/opt/config/") + nameAndArguments);
}

// Only the existence of operstate is tested, not its text: an interface that is down still counts
// as present.
bool ifacePresent(const char* name)
{
    return access(vx_path(std::string("/sys/class/net/") + name + "/operstate").c_str(), F_OK) == 0;
}

bool readAddress(const char* iface, std::string* address)
{
    char ip[32] = {0};
    if (vx_get_localipaddr(iface, ip, sizeof(ip)) != 0)
        return false;
    *address = ip;
    return true;
}

void raiseExcardStatus(vx_netcfg_inst_t* inst, int32_t status)
{
    vx_netcfg_raise_event(inst, EM_UCMD_EXCARD_STATUS, &status, sizeof(status));
}

// An interface's fixed address, kept: a foreign or empty one is set again at once, a missing
// one after 12 failed reads in a row.
struct AddressWatch {
    const char* iface;
    const char* network;  // the text the address holds
    int (*repair)(vx_netcfg_inst_t* inst);
    int failures;
};

// The count is compared before it is raised, so with a limit of 10 the twelfth failed read is the
// one that repairs. A successful read clears it, whatever the address.
void watchAddress(vx_netcfg_inst_t* inst, AddressWatch* watch)
{
    std::string address;
    if (!readAddress(watch->iface, &address)) {
        if (watch->failures++ > kAddressFailures) {
            watch->repair(inst);
            pause(inst, 200);
            watch->failures = 0;
        }
        return;
    }
    watch->failures = 0;
    if (address.find(watch->network) == std::string::npos)
        watch->repair(inst);
}

// When a radio's transmit DMA may be repaired again: after a repair, 10 s, doubling up to 60 s
// while the error lasts; at once after a clean read.
struct DmaRepair {
    // 0 means that no repair is pending a wait, so the next error is repaired at once.
    int64_t wait_ms;
    int64_t next_ms;
};

// Whether the radio's register 0x210 reports an error that is due for repair.
bool dmaRepairDue(int radio, DmaRepair* repair)
{
    uint32_t value = 0;
    vx_netcfg_read_reg(kTxdmaRegister, 4, &value, radio);
    // No valid value says nothing about the radio, so the wait and its deadline are kept rather
    // than reset as after a clean read.
    if (value == kNoValue)
        return false;
    if (!vx_netcfg_txdma_error(value)) {
        *repair = DmaRepair{0, 0};
        return false;
    }
    const int64_t now = GetMonoTimeMs();
    if (repair->wait_ms != 0 && now < repair->next_ms)
        return false;
    // With an error that lasts, the repairs fall at about 0, 10, 30, 70 and 130 s: the waits are
    // 10, 20, 40 and then 60, where doubling to 80 is cut off.
    repair->wait_ms = repair->wait_ms == 0 ? kFirstRepairWaitMs
                                           : std::min(repair->wait_ms * 2, kLongestRepairWaitMs);
    // The deadline is set before the repair is tried, so a repair that fails also waits its turn.
    repair->next_ms = now + repair->wait_ms;
    return true;
}

void check24gTxdma(DmaRepair* repair)
{
    if (!dmaRepairDue(0, repair))
        return;
    VX_LOG(kLogger, VX_LOG_ERROR,
           "handle_wifi_tx_24g_dma:: TXDMA overflow or CHKSUM_ERR, need FORCE_RESTART_24G_AP");
    if (run(script("wlan_restart.sh wlan0 tx_24g_restart")) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "handle_wifi_tx_24g_dma cmd fail: %s",
               "/opt/config/wlan_restart.sh wlan0 tx_24g_restart");
}

// Returns a copy made under the library lock, so the file writers can use the list without holding
// it.
vx_chnlist_info_t listOf(vx_netcfg_inst_t* inst, int index)
{
    VxNetcfgLock lock(inst);
    return inst->cfg.chnlist[index];
}

// Rewrites hostapd_wlan1.conf with its own SSID and pass phrase, the unicast list and the channel
// matched in it; the caller holds the rewrite lock. who: the log line's prefix.
bool rewriteUnicastFile(vx_netcfg_inst_t* inst, const char* who)
{
    const uint8_t channel = vx_netcfg_get_channel_match_mode(inst, 0);
    vx_netcfg_ssid_rec_t rec;
    memset(&rec, 0, sizeof(rec));
    vx_netcfg_get_ssid_pwd(&rec, sizeof(rec), 1);  // a missing line leaves texts the writer refuses
    const vx_netcfg_ap_texts_t texts = vx_netcfg_ap_texts(&rec);
    VX_LOG(kLogger, VX_LOG_DEBUG, "%s get_channel_match_mode:: channel[%d] ssid[%s]", who, channel,
           texts.ssid);
    const vx_chnlist_info_t list = listOf(inst, 2);
    if (vx_set_wireless_5Gap_config_file(VX_HOSTAPD_5G_CONF, texts.ssid, texts.passphrase, &list,
                                         channel) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Set wireless config file %s fail.", VX_HOSTAPD_5G_CONF);
        return false;
    }
    return true;
}

void check5gTxdma(vx_netcfg_inst_t* inst, DmaRepair* repair)
{
    if (!dmaRepairDue(1, repair))
        return;
    VX_LOG(kLogger, VX_LOG_ERROR,
           "handle_tx_5g_wifi_dma:: TXDMA overflow or CHKSUM_ERR, need AP_MONITOR_BTOU");
    // Held over the rewrite and both scripts. The DMA reset comes before the access point restart,
    // and the restart runs even if the reset fails.
    VxNetcfgApRewrite hold(inst);
    if (!rewriteUnicastFile(inst, "handle_tx_5g_wifi_dma"))
        return;
    for (const char* command : {"run.sh txdma reset wifi", "run.sh ap btou"})
        if (run(script(command)) != 0)
            VX_LOG(kLogger, VX_LOG_ERROR, "handle_tx_5g_wifi_dma cmd fail: /opt/config/%s",
                   command);
}

// Ends eth1's DHCP client: every process whose ps line holds both "udhcpc" and "eth1".
void endEth1Dhcp()
{
    // "grep -v grep" drops the pipeline's own processes and the shell running it, whose command
    // lines hold the same words and would otherwise be killed too.
    run("for pid in $(ps | grep udhcpc | grep eth1 | grep -v grep | awk '{print $1}'); do "
        "kill $pid; done");
}

void monitor24g(vx_netcfg_inst_t* inst)
{
    prctl(PR_SET_NAME, "netcfg_monitor_4G", 0, 0, 0);
    AddressWatch bridge = {"br0", "192.168.219", vx_netcfg_setip, 0};
    DmaRepair dma = {0, 0};
    bool dhcpPending = false;
    int eth1Failures = 0;
    while (inst->monitor_run) {
        const int eth1 = ifacePresent("eth1") ? 1 : 0;
        // exchange stores the new state while comparing it with the old one, so each arrival or
        // departure is handled in one pass only.
        if (eth1 != g_eth1Present.exchange(eth1)) {
            if (eth1) {
                VX_LOG(kLogger, VX_LOG_DEBUG, "network--- %s exist, create br", "eth1");
                run("ifconfig eth1 up");
                vx_netcfg_iface_config(inst, "eth1", 1, nullptr, nullptr, nullptr);
                // Set only on arrival; from here the address reads below are counted against the
                // DHCP client just started.
                dhcpPending = true;
                eth1Failures = 0;
                raiseExcardStatus(inst, 1);
            } else {
                VX_LOG(kLogger, VX_LOG_DEBUG, "network--- %s not exist, remove br", "eth1");
                vx_remove_bridge();
                run("ifconfig eth1 down");
                run("ping 192.168.219.55 -c 2 -W 2 &");
                raiseExcardStatus(inst, 0);
            }
        }
        const int wlan0 = ifacePresent("wlan0") ? 1 : 0;
        if (wlan0 != g_wlan0Present.exchange(wlan0)) {
            if (wlan0) {
                VX_LOG(kLogger, VX_LOG_DEBUG, "network--- %s exist, create br", "wlan0");
                vx_add_bridge_wlan0();
            } else {
                VX_LOG(kLogger, VX_LOG_DEBUG, "network--- %s not exist, remove br", "wlan0");
                vx_remove_bridge_wlan0();
            }
        }
        watchAddress(inst, &bridge);
        // dhcpPending stays true after a lease, so an address lost later is counted again from 0.
        // The tenth failed read in a row starts DHCP once more; the count then climbs to 21, and
        // the next failure puts eth1 into the bridge.
        if (eth1 && dhcpPending) {
            std::string address;
            if (readAddress("eth1", &address)) {
                eth1Failures = 0;
            } else if (eth1Failures < kEth1Failures) {
                if (++eth1Failures == kEth1DhcpAgain)
                    vx_netcfg_iface_config(inst, "eth1", 1, nullptr, nullptr, nullptr);
            } else {
                // No lease: eth1 becomes a plain member of the bridge.
                pause(inst, 200);
                eth1Failures = 0;
                // The client is ended before eth1 joins br0, so that a late lease cannot give an
                // address to a bridge member. DHCP is then left alone until eth1 goes and comes
                // back.
                endEth1Dhcp();
                run("brctl addif br0 eth1");
                dhcpPending = false;
            }
        }
        check24gTxdma(&dma);
        pause(inst, kPassMs);
    }
}

void monitor5g(vx_netcfg_inst_t* inst)
{
    prctl(PR_SET_NAME, "netcfg_monitor_5G", 0, 0, 0);
    AddressWatch wlan1 = {"wlan1", "192.168.218", vx_netcfg_set_ipaddr, 0};
    DmaRepair dma = {0, 0};
    while (inst->monitor_run) {
        int mode = -1;  // the manager's transport mode; -1 while it does not answer
        vx_netcfg_get_transmode(inst, &mode);
        // Mode 2 switches nothing: it is recorded as 0 and reported on every pass. A following
        // request for 0 therefore finds no change, while one for 1 does.
        if (mode == 2) {
            g_wlan1Mode = 0;
            vx_netcfg_notify_mode(inst, 0);
        } else if (mode >= 0 && mode != g_wlan1Mode) {
            vx_netcfg_set_wlan_mode(inst, mode);
            int reached = -1;
            // The switch's own result is not passed on, so iw is asked what wlan1 really is. When
            // it gives no answer the old record stays, and the next pass tries again.
            if (vx_netcfg_get_wlan_mode(&reached) != 0) {
                VX_LOG(kLogger, VX_LOG_ERROR, "Get wlan type fail.");
                pause(inst, kPassMs);
                continue;
            }
            // The mode reached is stored, not the one asked for, so a switch that fell short still
            // differs on the next pass and is repeated. Event 8 goes out only when both agree, and
            // for mode 0 after the address has been set.
            g_wlan1Mode = reached;
            if (mode == 0)
                vx_netcfg_set_ipaddr(inst);
            if (reached == mode)
                vx_netcfg_notify_transmode(inst, mode);
        }
        // The driver check and the address watch apply to the access point only; in other modes
        // their counts rest.
        if (mode == 0) {
            check5gTxdma(inst, &dma);
            watchAddress(inst, &wlan1);
        }
        pause(inst, kPassMs);
    }
}

// The thread is made first and moved into its slot under the lock, so a failed creation leaves the
// slot as it was. The slot must hold no running thread: assigning over a joinable std::thread ends
// the process, so a start needs a stop before the next one.
template <typename Body>
bool makeThread(std::thread* thread, Body body, vx_netcfg_inst_t* inst)
{
    try {
        std::thread made(body, inst);
        VxNetcfgLock lock(inst);
        *thread = std::move(made);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

// ---- threads ----

int vx_netcfg_monitor_start(vx_netcfg_inst_t* inst)
{
    if (inst == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // Set before the threads exist, because each loop tests it first and would end at once if it
    // were still false.
    inst->monitor_run = true;
    if (!makeThread(&inst->monitor_24g, monitor24g, inst) ||
        !makeThread(&inst->monitor_5g, monitor5g, inst)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "create netcfg monitor thread failure!");
        return -1;
    }
    if (!makeThread(&inst->monitor_dfs, vx_netcfg_DFS_5G, inst)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "create netcfg DFS thread failure!");
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "create netcfg monitor thread success!");
    return 0;
}

// The handles are moved out under the lock, so a second stop finds empty ones and returns 0
// without joining. A monitor thread must not call this, as it would join itself.
int vx_netcfg_monitor_stop(vx_netcfg_inst_t* inst)
{
    if (inst == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // Joined outside the library lock: the threads take it.
    std::thread threads[3];
    {
        VxNetcfgLock lock(inst);
        inst->monitor_run = false;
        threads[0] = std::move(inst->monitor_24g);
        threads[1] = std::move(inst->monitor_5g);
        threads[2] = std::move(inst->monitor_dfs);
    }
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
    return 0;
}

// ---- wlan1's mode ----

int vx_netcfg_set_wlan_mode(vx_netcfg_inst_t* inst, int mode)
{
    vx_netcfg_ap_change_mode_set(inst, mode == 0 ? 0 : 1);
    return 0;
}

int vx_netcfg_ap_change_mode_set(vx_netcfg_inst_t* inst, int mode)
{
    const char* const self = "vx_netcfg_ap_change_mode_set";
    for (int attempt = 0; attempt < kModeTries; ++attempt) {
        // Waiting for the session manager uses up tries as well: if it is not ready for ten
        // seconds, all ten are gone and no script has run.
        if (vx_get_netcomm_init_status(inst) != 1) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "[%s]check count[%d]", self, attempt);
            if (!pause(inst, 1000))
                return -1;
            continue;
        }
        VX_LOG(kLogger, VX_LOG_DEBUG, "netcomm init status is ok");
        int status = 0;
        if (mode == 1) {
            // The check at the top of a try also confirms the script run by the try before it. A
            // normal switch thus takes two tries, and a script run in the tenth is not confirmed
            // here and ends in -1.
            if (vx_netcfg_check_wlan_status("wlan1", "monitor")) {
                VX_LOG(kLogger, VX_LOG_DEBUG, "AP_MONITOR_UTOB ok");
                return 0;
            }
            // The lock ends with this branch, so neither the one-second wait below nor the event
            // raised by the next try happens while it is held.
            VxNetcfgApRewrite hold(inst);
            const uint8_t channel = vx_netcfg_get_channel_match_mode(inst, 1);
            VX_LOG(kLogger, VX_LOG_DEBUG, "AP_MONITOR_UTOB get_channel_match_mode:: channel[%d]",
                   channel);
            const vx_chnlist_info_t list = listOf(inst, 1);
            if (vx_set_wireless_monitor_5G_ap_config_file(VX_HOSTAPD_5G_MONITOR_CONF, &list,
                                                          channel) != 0) {
                VX_LOG(kLogger, VX_LOG_ERROR, "Set wireless config file %s fail.",
                       VX_HOSTAPD_5G_MONITOR_CONF);
                return -1;
            }
            // The text without the box root is kept for the log, and the command that runs has the
            // root put in front.
            char command[64];
            snprintf(command, sizeof(command), "%s %d", "/opt/config/run.sh ap utob", channel);
            status = run(vx_path(command));
            if (status != 0)
                VX_LOG(kLogger, VX_LOG_ERROR, "cmd fail: %s", command);
        } else {
            // Both are required: wlan1 may have the access point type with no hostapd_1 process
            // running to serve it.
            if (vx_check_process_exist("hostapd_1") == 1 &&
                vx_netcfg_check_wlan_status("wlan1", "AP")) {
                VX_LOG(kLogger, VX_LOG_DEBUG, "AP_MONITOR_BTOU ok");
                return 0;
            }
            VxNetcfgApRewrite hold(inst);
            if (!rewriteUnicastFile(inst, "AP_MONITOR_BTOU"))
                return -1;
            status = run(script("run.sh ap btou"));
            if (status != 0)
                VX_LOG(kLogger, VX_LOG_ERROR, "cmd fail: %s", "/opt/config/run.sh ap btou");
        }
        VX_LOG(kLogger, VX_LOG_DEBUG, "[%s]check count[%d]", self, attempt);
        // A failed script is not run again at once.
        if (status != 0 && !pause(inst, 1000))
            return -1;
    }
    VX_LOG(kLogger, VX_LOG_ERROR, "[%s]change mode failed, mode[%d]", self, mode);
    return -1;
}

int vx_netcfg_wlan_mode_of_output(const std::string& output)
{
    if (output.empty())
        return -1;
    return vx_netcfg_first_line_holds(output, "monitor") ? 1 : 0;
}

// *mode is written only on success, so a caller's preset value survives a failure.
int vx_netcfg_get_wlan_mode(int* mode)
{
    if (mode == nullptr)
        return -1;
    const char* const command = "iw wlan1 info | grep type";
    std::string output;
    vx_netcfg_read_output(command, 4096, &output);
    const int reached = vx_netcfg_wlan_mode_of_output(output);
    if (reached < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Popen fail: %s.", command);
        return -1;
    }
    *mode = reached;
    VX_LOG(kLogger, VX_LOG_ERROR, "type:%d", reached);
    return 0;
}

// ---- the driver's registers ----

bool vx_netcfg_reg_value_of_line(const char* line, uint32_t* value)
{
    if (line == nullptr || value == nullptr)
        return false;
    unsigned int read = 0;
    // The part before "=" is skipped and not counted, so 1 means that a hex number was read:
    // "0x210 = 0x2000" gives 8192. At least one character must precede the "=". The local variable
    // keeps *value unchanged when nothing matches.
    if (sscanf(line, "%*[^=]=%x", &read) != 1)
        return false;
    *value = read;
    return true;
}

bool vx_netcfg_txdma_error(uint32_t value)
{
    // The explicit test is needed because 0xEAEAEAEA has both error bits set and would otherwise
    // look like an overflow on each invalid read.
    return value != kNoValue && (value & (0x2000 | 0x8000)) != 0;
}

// The request and the answer go through one file per radio, so two reads of the same radio must
// not overlap; the monitors keep to this, with radio 0 read by one thread and radio 1 by the
// other. *value must be set beforehand: a line without a number leaves it as it was, still returns
// 0, and the value is then used for the log.
int vx_netcfg_read_reg(uint32_t address, int width, uint32_t* value, int radio)
{
    if (value == nullptr)
        return -1;
    const char* const file =
        radio == 1 ? "/proc/net/rtl88x2cu_5G/wlan1/read_reg" : "/proc/net/rtl88x2cu/wlan0/read_reg";
    char request[128];
    snprintf(request, sizeof(request), "echo %x %d > %s", address, width, file);
    char boxRequest[512];
    snprintf(boxRequest, sizeof(boxRequest), "echo %x %d > %s", address, width,
             vx_path(file).c_str());
    run(boxRequest);
    std::string line;
    if (!vx_netcfg_read_line("cat " + vx_path(file), &line)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Popen fail.");
        return -1;
    }
    vx_netcfg_reg_value_of_line(line.c_str(), value);
    if ((*value & 0xffff) != 0)
        VX_LOG(kLogger, VX_LOG_DEBUG, "vx_netcfg_read_reg:: [%d][%s] [%s][0x%x]\r\n", radio,
               request, line.c_str(), *value);
    return 0;
}

// Meant to be called while the monitors are stopped, since a running pass would store its own
// findings again.
void vx_netcfg_monitor_forget_last_seen(void)
{
    g_eth1Present = 0;
    g_wlan0Present = 0;
    g_wlan1Mode = -1;
}
