// The start-up of the transmitter's radios: driver load, bridge, access point files, the start of
// the access points and the check of what the interfaces became.
#include "vx_log.h"
#include "vx_misc.h"
#include "vx_netcfg_ap.h"
#include "vx_netcfg_bodies.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_shell.h"
#include "vx_netcfg_utils.h"
#include "vx_path.h"

#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <thread>

namespace {

const char* const kLogger = "root";
// Counts repeats after the first load, so the driver is loaded up to four times.
const int kDriverReloads = 3;
const int64_t kDriverSettleMs = 5000;
// With the pause below this makes 10 s of sleeping; the time the check commands take comes on top.
const int kInterfaceLooks = 100;
const int64_t kInterfaceLookMs = 100;

// The board's scripts, with the box root in front.
std::string script(const char* name)
{
    return vx_path(std::string("/opt/config/") + name);
}

bool hasDfsRadio()
{
    // The marker file's presence switches the radio off. It is looked up on every call, not
    // remembered.
    return access(vx_path("/tmp/no_wlan2").c_str(), F_OK) != 0;
}

bool lineCheck(const std::string& command, const char* text)
{
    std::string output;
    if (!vx_netcfg_read_output(command, 4096, &output))
        return false;
    return vx_netcfg_first_line_holds(output, text);
}

// Whether every radio the box has is there (wlan2 only on a box with the DFS radio).
bool radiosPresent()
{
    // Each look runs a shell command, and the chain stops at the first interface that is missing.
    return vx_netcfg_iface_exists("wlan0") && vx_netcfg_iface_exists("wlan1") &&
           (!hasDfsRadio() || vx_netcfg_iface_exists("wlan2"));
}

void run(const std::string& command)
{
    // The result is dropped on purpose of the sequence: a step that fails, such as adding a bridge
    // that already exists, does not stop the start-up.
    vx_system_cmd(command.c_str(), 1);
}

// The 5 GHz start: the thread's name and the command line it runs.
void start5g(const char* name, const std::string& command)
{
    // Names the calling thread, so it has to run on the new thread itself. Linux keeps 15
    // characters: "start_5G_monitor" shows up as "start_5G_monito".
    prctl(PR_SET_NAME, name, 0, 0, 0);
    run(command);
    // Set once the command has returned, whatever its result was.
    vx_set_ap_monitor_status(1);
}

}  // namespace

bool vx_netcfg_first_line_holds(const std::string& output, const char* text)
{
    if (text == nullptr || output.empty())
        return false;
    // Without a line feed, find() gives npos and the whole output is the line. Output that begins
    // with a line feed has an empty first line and holds no name.
    const std::string line = output.substr(0, output.find('\n'));
    // This is a substring test: "wlan1" is also found in "wlan10", and an empty text is found in
    // any non-empty output.
    return line.find(text) != std::string::npos;
}

int vx_netcfg_iface_exists(const char* name)
{
    if (name == nullptr)
        return 0;
    // grep has already dropped the other lines, so the first line is the first match, and empty
    // output means the interface is missing.
    return lineCheck(std::string("ifconfig -a | grep ") + name, name) ? 1 : 0;
}

int vx_netcfg_check_wlan_status(const char* iface, const char* text)
{
    if (iface == nullptr || text == nullptr)
        return 0;
    // iw reports a line such as "type AP" or "type managed". The comparison is case-sensitive, so
    // text has to be spelled as iw prints it.
    return lineCheck(std::string("iw ") + iface + " info | grep type", text) ? 1 : 0;
}

void vx_netcfg_insmod_ko_by_country(vx_netcfg_inst_t* inst)
{
    unsigned plan = 0x76;
    {
        // The lock covers the comparisons too, because country points into the shared
        // configuration instead of a copy.
        VxNetcfgLock hold(inst);
        const char* country = inst->cfg.chnlist[0].country;
        // A limit of 4 takes in the terminator of the two-letter code, so this is an exact match:
        // "JP" fits and "JPX" does not.
        if (strncmp(country, "JP", 4) == 0 ||
            (strncmp(country, "CN", 4) == 0 && inst->cfg.role != 0))
            plan = 0x7d;
    }
    char command[64];
    // This text is for the log and shows the plain path; the command that runs is boxCommand, with
    // the box root in front.
    snprintf(command, sizeof(command), "%s 0x%0x", "/opt/config/run.sh ap init", plan);
    VX_LOG(kLogger, VX_LOG_DEBUG, "insmod ko: cmd[%s].", command);
    char planText[16];
    snprintf(planText, sizeof(planText), "0x%0x", plan);
    const std::string boxCommand = script("run.sh") + " ap init " + planText;
    run(boxCommand);
    // The first look follows the first load without a pause; later looks come 5 s after a reload.
    // If a radio stays missing, the loop ends after three reloads and about 15 s of waiting, and
    // the caller is not told.
    for (int attempt = 0; attempt < kDriverReloads; ++attempt) {
        if (radiosPresent()) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "wlan0/%s exist", "wlan1");
            return;
        }
        VX_LOG(kLogger, VX_LOG_DEBUG, "wlan0/%s no exist, time[%d] restart insmod ko cmd[%s]",
               "wlan1", attempt, command);
        run(boxCommand);
        vx_netcfg_sleep_ms(kDriverSettleMs);
    }
}

int vx_network_ap_init(vx_netcfg_inst_t* inst)
{
    run("ifconfig wlan0 up");
    // The bridge has to exist before it can get an address, and it needs the address before a
    // default route through it can be added.
    run("brctl addbr br0");
    run("ifconfig br0 192.168.219.10 netmask 255.255.255.0");
    run("route add default gw 192.168.219.1 dev br0");
    run("ifconfig wlan1 up");

    // One snapshot serves the whole start-up, so the files and the transport mode agree even if
    // the configuration changes meanwhile, and the lock is not held during slow commands.
    vx_netcfg_cfg_t cfg;
    {
        VxNetcfgLock hold(inst);
        cfg = inst->cfg;
    }
    // Has to come before the group file is written, since that writer takes its channels from the
    // stored list and not from an argument.
    vx_set_24G_ap_chanlist(&cfg.chnlist[0]);

    const std::string prefix = vx_netcfg_ssid_prefix();
    const std::string group = vx_netcfg_group_ssid(prefix, cfg.group_id);
    VX_LOG(kLogger, VX_LOG_DEBUG,
           "Group: setGroupApConfig realSsid[%s], passwd #define GROUP_MODE_PASSWD ",
           group.c_str());
    if (vx_set_wireless_24Gap_config_file(VX_HOSTAPD_24G_CONF, group.c_str(),
                                          vx_netcfg_group_passphrase()) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "GROUP: set config %s failed", VX_HOSTAPD_24G_CONF);

    char ssid[12] = {0};
    // The marker file decides the source of the SSID: present, the configured one is used; absent,
    // it is derived from wlan1's MAC.
    if (access(vx_path("/opt/config/pcSetSsid").c_str(), F_OK) == 0) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "pc set TelSsid already, no need to check ssid with MAC\n");
        memcpy(ssid, cfg.ssid5g_b, sizeof(cfg.ssid5g_b) - 1);
    } else {
        // The result is not needed: after a failure ssid is empty, the writer below refuses it,
        // and the existing file stays.
        vx_generate_ssidAndPasswd(ssid, "wlan1");
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "Group: set 5G ap ssid[%s]", ssid);
    // One byte more than the field, so a pass phrase that fills the field still ends in a zero.
    char passphrase[sizeof(cfg.passwd5g_b) + 1] = {0};
    memcpy(passphrase, cfg.passwd5g_b, sizeof(cfg.passwd5g_b));
    // Channel 0 lets hostapd choose at start-up, whereas a later rewrite by
    // vx_network_set_5g_ssid_pwd names a matched channel. The monitor file is tried only after
    // this one succeeds, so a refused SSID leaves both as they were.
    if (vx_set_wireless_5Gap_config_file(VX_HOSTAPD_5G_CONF, ssid, passphrase, &cfg.chnlist[2],
                                         0) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "Set wireless config file %s fail.", VX_HOSTAPD_5G_CONF);
    else if (vx_set_wireless_monitor_5G_ap_config_file(VX_HOSTAPD_5G_MONITOR_CONF, &cfg.chnlist[1],
                                                       0) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "Set wireless config file %s fail.",
               VX_HOSTAPD_5G_MONITOR_CONF);

    if (hasDfsRadio()) {
        char dfsSsid[12] = {0};
        vx_generate_ssidAndPasswd(dfsSsid, "wlan2");
        if (vx_set_wireless_dfs_ap_config_file(VX_HOSTAPD_DFS_CONF, dfsSsid, &cfg.chnlist[2]) != 0)
            VX_LOG(kLogger, VX_LOG_ERROR, "Set wireless config file %s fail.", VX_HOSTAPD_DFS_CONF);
    }

    const bool unicast = cfg.trans_mode == 0;
    const std::string restart = script("wlan_restart.sh");
    try {
        // wlan1 starts on its own thread while this one goes on with wlan0 and wlan2. The thread
        // may outlive this function: std::thread copies the command string, and the names are
        // literals.
        if (unicast)
            std::thread(start5g, "start_5G_ap", restart + " wlan1 ap").detach();
        else
            std::thread(start5g, "start_5G_monitor", restart + " wlan1 tx_monitor").detach();
    } catch (const std::system_error&) {
        VX_LOG(kLogger, VX_LOG_ERROR,
               unicast ? "create netcfg vx_network_start_5G_ap thread failure!"
                       : "create netcfg vx_network_start_5G_monitor thread failure!");
        // The files are already written here, but wlan0 and wlan2 have not been started.
        return -1;
    }

    vx_sync();
    run(restart + " wlan0 ap");
    if (hasDfsRadio())
        run(restart + " wlan2 ap");
    // A failed check is logged and the function still returns 0, so callers cannot read the state
    // of the radios from the result.
    if (vx_network_check_all_interface_status(cfg.trans_mode) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_network_check_all_interface_status failed, mode[%d]",
               cfg.trans_mode);
    VX_LOG(kLogger, VX_LOG_DEBUG, "vx_network_ap_init: over");
    return 0;
}

int vx_network_ap_deinit(vx_netcfg_inst_t*)
{
    return 0;
}

int vx_netcfg_monitor_init(vx_netcfg_inst_t* inst)
{
    if (inst == nullptr)
        return -1;
    // The driver comes first because the steps after it work on the interfaces it provides. The
    // null check above protects both calls, which read the configuration without testing inst.
    vx_netcfg_insmod_ko_by_country(inst);
    return vx_network_ap_init(inst);
}

int vx_netcfg_monitor_deinit(vx_netcfg_inst_t* inst)
{
    return vx_network_ap_deinit(inst);
}

int vx_network_check_all_interface_status(int mode)
{
    const char* wlan1Type = mode == 1 ? "monitor" : "AP";
    for (int look = 0; look < kInterfaceLooks; ++look) {
        // All interfaces must pass within the same look. Polling is needed because wlan1 is
        // brought up by a detached thread that nobody joins.
        if (vx_netcfg_check_wlan_status("wlan0", "AP") &&
            vx_netcfg_check_wlan_status("wlan1", wlan1Type) &&
            (!hasDfsRadio() || vx_netcfg_check_wlan_status("wlan2", "AP"))) {
            if (mode == 1)
                VX_LOG(kLogger, VX_LOG_DEBUG,
                       "Device mode is boardcast, interface wlan0 AP, %s monitor OK", "wlan1");
            else
                VX_LOG(kLogger, VX_LOG_DEBUG, "Device mode is unicast, interface wlan0/%s AP OK",
                       "wlan1");
            return 0;
        }
        VX_LOG(kLogger, VX_LOG_DEBUG, "[%s]check count[%d]",
               "vx_network_check_all_interface_status", look);
        vx_netcfg_sleep_ms(kInterfaceLookMs);
    }
    VX_LOG(kLogger, VX_LOG_ERROR, "[%s]:: failed mode[%d]", "vx_network_check_all_interface_status",
           mode);
    return -1;
}
