#include "vx_netcfg_utils.h"

#include "vx_log.h"
#include "vx_misc.h"
#include "vx_netcfg_events.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_shell.h"
#include "vx_path.h"
#include "vx_socket.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>

namespace {

const char* const kLogger = "sys.netcfgutils4019";
const int kMaxCommandLength = 1024;
const int kDhcpReads = 21;
const int kMaxStations = 4;
const char* const kHostapd24g = "/opt/config/hostapd_wlan0.conf";
const char* const kHostapd5g = "/opt/config/hostapd_wlan1.conf";
const char* const kNetmask = "255.255.255.0";

std::atomic<int> g_5g_ap_monitor_status{0};
// Whether a DHCP run is going on a link: the last of the two to finish ends the clients.
std::atomic<int> g_dhcp_24g_running{0};
std::atomic<int> g_dhcp_5g_running{0};

// The first output line of a query command, line feed included; false without one.
bool readLine(const std::string& command, char* line, int size)
{
    return vx_netcfg_popen_getline_check(command.c_str(), int(command.size()), line, size) == 0;
}

// Copies the text into a fixed field of size bytes, NUL-padded; a text as long as the field
// fills it without a NUL.
void putField(char* field, size_t size, const std::string& text)
{
    memset(field, 0, size);
    memcpy(field, text.data(), std::min(size, text.size()));
}

// The value of the first line of a hostapd file that holds the key, at most max characters.
bool confValue(const char* conf, const char* key, size_t max, std::string* value)
{
    const std::string command = "cat " + vx_path(conf) + " | grep " + key;
    char line[256];
    if (!readLine(command, line, sizeof(line))) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_netcfg_get_pwd cmd:cat %s | grep %s error", conf, key);
        return false;
    }
    return vx_netcfg_conf_value(line, max, value);
}

bool isPlainName(const char* name, size_t max)
{
    const size_t length = strnlen(name, max + 1);
    if (length == 0 || length > max)
        return false;
    return std::all_of(name, name + length, [](char c) { return isalnum((unsigned char)c); });
}

bool isProcessName(const char* name)
{
    if (*name == '\0')
        return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (!isalnum((unsigned char)*c) && strchr("._/-", *c) == nullptr)
            return false;
    return true;
}

// The fallback address of the role on a network ("192.168.219." or "192.168.218.").
void fallbackAddress(vx_netcfg_inst_t* inst, const char* network, char address[16])
{
    uint8_t role;
    {
        VxNetcfgLock lock(inst);
        role = inst->cfg.role;
    }
    memset(address, 0, 16);
    snprintf(address, 16, "%s%s", network, role == 0 ? "10" : "20");
}

int runCommand(const std::string& command)
{
    return vx_system_cmd(command.c_str(), 1);
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = char(toupper((unsigned char)c));
    return text;
}

// The first and second blank-separated words of a line, as awk splits it.
void firstWords(const std::string& line, std::string* first, std::string* second)
{
    std::istringstream words(line);
    first->clear();
    second->clear();
    words >> *first >> *second;
}

}  // namespace

// ---- command output ----

int vx_netcfg_first_line(const std::string& output, char* buf, int buflen)
{
    if (buf == nullptr || buflen <= 0)
        return -1;
    memset(buf, 0, size_t(buflen));
    if (output.empty())
        return -1;
    const size_t end = output.find('\n');
    const size_t line = end == std::string::npos ? output.size() : end + 1;
    const size_t taken = std::min(line, size_t(buflen - 1));
    memcpy(buf, output.data(), taken);
    return taken > 0 ? 0 : -1;
}

int vx_netcfg_popen_getline_check(const char* cmd, int cmdlen, char* buf, int buflen)
{
    if (cmdlen < 0 || cmdlen > kMaxCommandLength) {
        VX_LOG(kLogger, VX_LOG_ERROR, "input command length error");
        return -1;
    }
    if (cmd == nullptr || buf == nullptr || buflen <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    memset(buf, 0, size_t(buflen));
    std::string output;
    if (vx_shell_run(cmd, &output) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "popen error!!!");
        return -1;
    }
    return vx_netcfg_first_line(output, buf, buflen);
}

int CheckPidState(const char* name)
{
    if (name == nullptr || !isProcessName(name)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "CheckPidState: bad process name");
        return -1;
    }
    char line[32];
    const std::string count = std::string("ps | grep ") + name + " | grep -v grep | wc -l";
    if (!readLine(count, line, sizeof(line)))
        return -1;
    const int processes = atoi(line);
    if (processes != 0) {
        const char* slash = strrchr(name, '/');
        runCommand(std::string("killall -kill ") + (slash != nullptr ? slash + 1 : name));
    }
    return processes;
}

// ---- addresses ----

int vx_netcfg_iface_config(vx_netcfg_inst_t*, const char* ifname, int dhcp, const char* addr,
                           const char* netmask, const char* gateway)
{
    if (ifname == nullptr)
        return -1;
    char command[256];
    if (dhcp == 1) {
        snprintf(command, sizeof(command), "udhcpc -q -i %s &", ifname);
    } else if (addr == nullptr || netmask == nullptr) {
        return -1;
    } else if (strcmp(ifname, "wlan1") != 0) {
        if (gateway == nullptr)
            return -1;
        snprintf(command, sizeof(command),
                 "ifconfig %s %s netmask %s; route add default gw %s dev %s", ifname, addr, netmask,
                 gateway, ifname);
    } else {
        snprintf(command, sizeof(command), "ifconfig %s %s netmask %s", ifname, addr, netmask);
    }
    // Not checked: off br0's network the default route fails, and the address stays.
    runCommand(command);
    return 0;
}

int vx_netcfg_setip(vx_netcfg_inst_t* inst)
{
    if (inst == nullptr)
        return -1;
    char address[16];
    fallbackAddress(inst, "192.168.219.", address);
    // The gateway lies on the 5 GHz network, as the board has always set it.
    vx_netcfg_iface_config(inst, "br0", 0, address, kNetmask, "192.168.218.1");
    vx_netcfg_raise_event(inst, EM_UCMD_UPDATE_LOCAL_IP, address, sizeof(address));
    return 0;
}

int vx_netcfg_set_ipaddr(vx_netcfg_inst_t* inst)
{
    if (inst == nullptr)
        return -1;
    char address[16];
    fallbackAddress(inst, "192.168.218.", address);
    vx_netcfg_iface_config(inst, "wlan1", 0, address, kNetmask, "192.168.217.1");
    vx_netcfg_raise_event(inst, EM_UCMD_UPDATE_IP_ADDR, address, sizeof(address));
    return 0;
}

int vx_netcfg_changeip(vx_netcfg_inst_t* inst, const char* ifname, int link)
{
    if (inst == nullptr || ifname == nullptr)
        return 0;
    int32_t linkWord = link;
    vx_netcfg_raise_event(inst, EM_UCMD_CLOSE_NETCOMM, &linkWord, sizeof(linkWord));
    VX_LOG(kLogger, VX_LOG_DEBUG,
           "------------------------start %s udhcpc----------------------------", ifname);
    std::atomic<int>& running =
        strcmp(ifname, "wlan1") == 0 ? g_dhcp_5g_running : g_dhcp_24g_running;
    running = 1;
    vx_netcfg_iface_config(inst, ifname, 1, nullptr, nullptr, nullptr);
    vx_netcfg_sleep_ms(1000);

    int result = 0;
    for (int read = 0; read < kDhcpReads; ++read) {
        char address[16] = {0};
        // No address yet (or an empty one): the client gets a second more.
        if (vx_get_localipaddr(ifname, address, sizeof(address)) != 0 || address[0] == '\0') {
            vx_netcfg_sleep_ms(1000);
            continue;
        }
        vx_netcfg_raise_event(inst, link == 1 ? EM_UCMD_UPDATE_IP_ADDR : EM_UCMD_UPDATE_LOCAL_IP,
                              address, sizeof(address));
        {
            VxNetcfgLock lock(inst);
            memcpy(link == 1 ? inst->second_ip : inst->first_ip, address, sizeof(address));
        }
        vx_netcfg_raise_event(inst, EM_UCMD_OPEN_NETCOMM, &linkWord, sizeof(linkWord));
        VX_LOG(kLogger, VX_LOG_DEBUG, "[%s] get szCurIp:[%s] ok", ifname, address);
        result = 1;
        break;
    }

    running = 0;
    const int flags = g_dhcp_24g_running + g_dhcp_5g_running;
    if (flags == 0)
        CheckPidState("udhcpc");
    VX_LOG(kLogger, VX_LOG_DEBUG,
           "------------------------[%s]: kill udhcpc  [flag]:%d----------------------------",
           ifname, flags);
    return result;
}

// ---- bridge ----

int vx_remove_bridge(void)
{
    runCommand("brctl delif br0 eth1");
    return runCommand("ifconfig eth1 down");
}

int vx_add_bridge_wlan0(void)
{
    return runCommand("brctl addif br0 wlan0");
}

int vx_remove_bridge_wlan0(void)
{
    return runCommand("brctl delif br0 wlan0");
}

// ---- access point files ----

void vx_set_ap_monitor_status(int status)
{
    g_5g_ap_monitor_status = status;
    VX_LOG(kLogger, VX_LOG_DEBUG, "vx_set_ap_monitor_status:: set g_5g_ap_monitor_status[%d]\r\n",
           status);
}

int vx_get_ap_monitor_status(void)
{
    return g_5g_ap_monitor_status;
}

bool vx_netcfg_conf_value(const char* line, size_t max, std::string* value)
{
    if (line == nullptr || value == nullptr)
        return false;
    // "%*[^=]" takes at least one character before the '='.
    const char* equals = strchr(line, '=');
    if (equals == nullptr || equals == line)
        return false;
    const char* start = equals + 1;
    const size_t length = std::min(strcspn(start, "\n"), max);
    if (length == 0)
        return false;
    value->assign(start, length);
    return true;
}

int vx_netcfg_get_ssid(char* text, int len)
{
    if (text == nullptr || len <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "netcfg get ssid param error");
        return -1;
    }
    std::string ssid;
    if (!confValue(kHostapd24g, "ssid", sizeof(vx_netcfg_ssid_rec_t::ssid) - 1, &ssid))
        return -1;
    putField(text, std::min(size_t(len), sizeof(vx_netcfg_ssid_rec_t::ssid)), ssid);
    return 0;
}

int vx_netcfg_get_ssid_pwd(vx_netcfg_ssid_rec_t* rec, int len, int selector)
{
    if (rec == nullptr || len != int(sizeof(*rec))) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    const char* conf = selector == 0 ? kHostapd24g : kHostapd5g;
    std::string passphrase;
    std::string ssid;
    // The passphrase is never logged.
    if (!confValue(conf, "wpa_passphrase", sizeof(rec->passphrase), &passphrase) ||
        !confValue(conf, "ssid", sizeof(rec->ssid) - 1, &ssid))
        return -1;
    putField(rec->passphrase, sizeof(rec->passphrase), passphrase);
    putField(rec->ssid, sizeof(rec->ssid), ssid);
    return 0;
}

// ---- MACs ----

int vx_get_dev_mac(const char* ifname, char* dest, int size)
{
    if (ifname == nullptr || dest == nullptr || size < 16)
        return -1;
    char mac[18] = {0};
    if (vx_get_localmacaddr(ifname, mac, sizeof(mac), 0) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get_mac ioctl error");
        return -1;
    }
    memset(dest, 0, size_t(size));
    memcpy(dest, mac, strlen(mac));
    VX_LOG(kLogger, VX_LOG_DEBUG, "%s mac:%s", ifname, dest);
    return 0;
}

int vx_netcfg_get_mac(vx_netcfg_mac_rec_t* rec, int len)
{
    if (rec == nullptr || len <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    char ifname[sizeof(rec->ifname) + 1] = {0};
    memcpy(ifname, rec->ifname, sizeof(rec->ifname));
    return vx_get_dev_mac(ifname, rec->mac, sizeof(rec->mac));
}

int vx_netcfg_set_mac(const vx_netcfg_mac_rec_t* rec, int len)
{
    if (rec == nullptr || len <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    char ifname[sizeof(rec->ifname) + 1] = {0};
    memcpy(ifname, rec->ifname, sizeof(rec->ifname));
    if (!isPlainName(ifname, 15)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set mac: bad interface name");
        return -1;
    }
    const size_t digits = strnlen(rec->mac, sizeof(rec->mac));
    if (digits != 12 || !std::all_of(rec->mac, rec->mac + digits,
                                     [](char c) { return isxdigit((unsigned char)c) != 0; })) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set %s mac: not 12 hex digits", ifname);
        return -1;
    }
    const uint8_t flag =
        len > int(sizeof(*rec)) ? reinterpret_cast<const uint8_t*>(rec)[sizeof(*rec)] : 0;

    char pairs[6][3] = {};
    for (int i = 0; i < 6; ++i)
        memcpy(pairs[i], rec->mac + 2 * i, 2);
    if (flag == 1) {
        // The first octet plus 2, without a leading zero.
        const unsigned first = (unsigned(strtoul(pairs[0], nullptr, 16)) + 2) % 256;
        snprintf(pairs[0], sizeof(pairs[0]), "%X", first);
    }
    char mac[18];
    snprintf(mac, sizeof(mac), "%s:%s:%s:%s:%s:%s", pairs[0], pairs[1], pairs[2], pairs[3],
             pairs[4], pairs[5]);
    VX_LOG(kLogger, VX_LOG_DEBUG, "set %s mac: %s", ifname, mac);
    char command[128];
    snprintf(command, sizeof(command), "ifconfig %s down;ifconfig %s hw ether %s;ifconfig %s up",
             ifname, ifname, mac, ifname);
    return runCommand(command) == 0 ? 0 : -1;
}

// ---- channel and signal ----

int vx_netcfg_channel_of_line(const char* line, uint32_t* channel)
{
    if (line == nullptr || channel == nullptr)
        return -1;
    const char* found = strstr(line, "channel");
    unsigned number = 0;
    if (found == nullptr || sscanf(found, "channel %u", &number) != 1)
        return -1;
    *channel = number;
    return 0;
}

int vx_netcfg_get_wifi_channel(uint32_t* dest, int len, int mode)
{
    if (dest == nullptr || len < int(sizeof(*dest))) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get channel param error");
        return -1;
    }
    if (mode != 0 && g_5g_ap_monitor_status == 0) {
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "vx_netcfg_get_wifi_channel:: g_5g_ap_monitor_status == 0 not ok, channel 0");
        *dest = 0;
        return 0;
    }
    char command[64];
    snprintf(command, sizeof(command), "iw dev %s info | grep channel",
             mode != 0 ? "wlan1" : "wlan0");
    char line[256];
    *dest = 0;
    if (!readLine(command, line, sizeof(line))) {
        VX_LOG(kLogger, VX_LOG_ERROR, "netcfg get wifi channel cmd:%s error", command);
        return -1;
    }
    return vx_netcfg_channel_of_line(line, dest);
}

int vx_netcfg_station_signal(const std::string& dump, const char* mac, int len)
{
    if (mac == nullptr || len <= 0)
        return 0;
    const std::string wanted(mac, strnlen(mac, size_t(len)));
    std::istringstream lines(dump);
    int stations = 0;
    bool matched = false;    // the current block is the wanted station's
    bool hasSignal = false;  // its first "signal:" line was seen
    for (std::string line; std::getline(lines, line);) {
        std::string first, second;
        firstWords(line, &first, &second);
        if (first == "Station") {
            if (++stations > kMaxStations)
                break;
            matched = upper(second).compare(0, size_t(len), wanted) == 0;
            hasSignal = false;
        } else if (matched && !hasSignal && first == "signal:") {
            hasSignal = true;
            const char* minus = strchr(line.c_str(), '-');
            if (minus != nullptr) {
                const long dbm = strtol(minus + 1, nullptr, 10);
                return -int(std::min(std::max(dbm, 0L), long(INT_MAX)));
            }
        }
    }
    return 0;
}

int vx_netcfg_get_rssi(const char* mac, int len, int mode)
{
    if (mac == nullptr || len < 17) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error.");
        return -1;
    }
    char command[64];
    snprintf(command, sizeof(command), "iw dev %s station dump", mode == 1 ? "wlan1" : "wlan0");
    std::string dump;
    if (vx_shell_run(command, &dump) < 0 || dump.empty()) {
        VX_LOG(kLogger, VX_LOG_ERROR, "netcfg get rssi cmd:%s error", command);
        return -1;
    }
    return vx_netcfg_station_signal(dump, mac, len);
}

int vx_start_wpa_5G(const char*)
{
    const int ret = runCommand(vx_path("/opt/config/wlan_restart.sh") + " wlan1 sta");
    usleep(10 * 1000);
    return ret;
}
