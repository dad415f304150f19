/*
 * Turns SSIDs, pass phrases and channel lists into hostapd files and picks the channel wlan1
 * restarts on. Each public writer fills an ApFile from twoGhzFile or fiveGhzFile, adjusts its
 * channel fields and hands it to writeFile, which checks the values, renders them with fileText
 * and replaces the file. The group file's channel list is shared state behind its own mutex, so
 * vx_set_24G_ap_chanlist has to run before that file is written; the 5 GHz writers get their list
 * as an argument. The functions that take an instance copy its list under the instance lock and
 * work on the copy.
 */
#include "vx_netcfg_ap.h"

#include "vx_log.h"
#include "vx_misc.h"
#include "vx_netcfg_bodies.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_utils.h"
#include "vx_param_env.h"
#include "vx_path.h"
#include "vx_replace_file.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>

#if !defined(VX_GROUP_MODE_PASSWD) || !defined(VX_MONITOR_AP_SSID) || \
    !defined(VX_MONITOR_AP_PASSWD) || !defined(VX_DFS_AP_PASSWD) || !defined(VX_HOSTAPD_UUID)
#error "the access points' built-in values come from the build settings (cmake/Secrets.cmake)"
#endif

const char* const VX_HOSTAPD_24G_CONF = "/opt/config/hostapd_wlan0.conf";
const char* const VX_HOSTAPD_24G_FIXED_CONF = "/opt/config/hostapd_wlan0_m.conf";
const char* const VX_HOSTAPD_5G_CONF = "/opt/config/hostapd_wlan1.conf";
const char* const VX_HOSTAPD_5G_MONITOR_CONF = "/opt/config/hostapd_wlan1_m.conf";
const char* const VX_HOSTAPD_DFS_CONF = "/opt/config/hostapd_wlan2.conf";

namespace {

const char* const kLogger = "root";
const size_t kFileLimit = 1024;  // the largest file content a writer makes

std::mutex g_24g_list_mutex;
// Guarded by g_24g_list_mutex. All zero until the first set, which still yields a chanlist line,
// an empty one, because the first entry 0 is below 15.
vx_chnlist_info_t g_24g_list;  // the group file's 2.4 GHz list

bool printable(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A line feed (0x0a) is refused here, and it must be: fileText puts the value on a line of
        // its own, so a line feed would start another hostapd setting. Bytes from 0x80 up pass, so
        // UTF-8 text is accepted and counted in bytes.
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool textOk(const char* text, size_t min, size_t max)
{
    if (text == nullptr)
        return false;
    // Looking one byte past max is enough to tell "too long" without reading on: with max 11, a
    // text of 40 characters measures 12 and fails.
    const size_t length = strnlen(text, max + 1);
    return length >= min && length <= max && printable(text, length);
}

// The differences between the five files; every other line is the same in all of them.
struct ApFile {
    const char* interface = "wlan0";
    bool short_error = false;  // a failure logs "%s is error!!!", not "fopen %s is error!!!"
    bool bridge = false;
    char hw_mode = 'g';
    int ieee80211ac = 0;
    std::string ssid;
    std::string channel = "0";
    bool acs_num_scans = false;
    bool has_chanlist = false;
    std::string chanlist;  // the channels, each behind a blank (none: the line stays empty)
    int ignore_broadcast_ssid = 0;
    // The group file and the wlan1 file narrow this to [SHORT-GI-20]; the fixed-channel, monitor
    // and DFS files keep both.
    const char* ht_capab = "[SHORT-GI-20][SHORT-GI-40]";
    // Borrowed, not copied: the caller's text has to live until writeFile returns. Null is allowed
    // here and refused there.
    const char* passphrase = nullptr;
};

// An access point of wlan0 in the bridge.
ApFile twoGhzFile(const char* ssid, const char* passphrase)
{
    ApFile f;
    f.short_error = true;
    f.bridge = true;
    // A std::string must not be built from null. The empty text used instead fails the
    // one-character minimum in writeFile, so a null SSID ends as a refusal.
    f.ssid = ssid ? ssid : "";
    f.passphrase = passphrase;
    return f;
}

// A 5 GHz access point, choosing its channel among a list.
ApFile fiveGhzFile(const char* interface, const char* ssid, const char* passphrase,
                   const std::string& channel)
{
    ApFile f;
    f.interface = interface;
    f.hw_mode = 'a';
    f.ieee80211ac = 1;
    f.ssid = ssid ? ssid : "";
    f.channel = channel;
    f.acs_num_scans = true;
    f.passphrase = passphrase;
    return f;
}

// Expects values that writeFile has already checked. A null passphrase would be undefined
// behaviour in the line() call below, and a line feed in a value would break the file's
// one-setting-per-line form.
std::string fileText(const ApFile& f)
{
    std::string text;
    auto line = [&text](const char* key, const std::string& value) {
        text.append(key).append("=").append(value).append("\n");
    };
    line("interface", f.interface);
    if (f.bridge)
        line("bridge", "br0");
    line("driver", "nl80211");
    line("logger_syslog", "-1");
    line("logger_syslog_level", "2");
    line("logger_stdout", "-1");
    line("logger_stdout_level", "2");
    line("ctrl_interface", "/var/run/hostapd");
    line("ctrl_interface_group", "0");
    line("ssid", f.ssid);
    line("hw_mode", std::string(1, f.hw_mode));
    line("ieee80211n", "1");
    line("ieee80211ac", std::to_string(f.ieee80211ac));
    line("wme_enabled", "1");
    line("wmm_enabled", "1");
    line("channel", f.channel);
    if (f.acs_num_scans)
        line("acs_num_scans", "2");
    if (f.has_chanlist)
        line("chanlist", f.chanlist);
    line("beacon_int", "100");
    line("dtim_period", "2");
    line("max_num_sta", "100");
    line("macaddr_acl", "0");
    line("auth_algs", "1");
    line("ignore_broadcast_ssid", std::to_string(f.ignore_broadcast_ssid));
    line("ht_capab", f.ht_capab);
    line("ieee8021x", "0");
    line("eapol_key_index_workaround", "0");
    line("eap_server", "1");
    line("wpa", "3");
    line("wpa_passphrase", f.passphrase);
    line("wpa_key_mgmt", "WPA-PSK");
    line("wpa_pairwise", "CCMP");
    line("wpa_group_rekey", "86400");
    line("wps_state", "2");
    line("uuid", VX_HOSTAPD_UUID);
    line("config_methods",
         "push_button display virtual_display virtual_push_button physical_push_button");
    line("device_name", "RTL8192CU");
    line("manufacturer", "Realtek");
    line("model_name", "RTW_SOFTAP");
    line("model_number", "WLAN_CU");
    line("serial_number", "12345");
    line("device_type", "6-0050F204-1");
    line("os_version", "01020300");
    return text;
}

// Checks the file's values and replaces the file. ssidMax: 11 for a given SSID, hostapd's 32
// for the hidden access point's built-in one.
int writeFile(const char* path, const ApFile& f, size_t ssidMax = VX_NETCFG_AP_SSID_MAX)
{
    if (path == nullptr)
        return -1;
    // Both checks come before fileText, so a refused value costs no file access and the pass
    // phrase is known to be non-null when the text is built.
    if (!textOk(f.ssid.c_str(), 1, ssidMax)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "%s: ssid refused, file unchanged", path);
        return -1;
    }
    if (!vx_netcfg_ap_passphrase_ok(f.passphrase)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "%s: passphrase refused, file unchanged", path);
        return -1;
    }
    const std::string text = fileText(f);
    // Exactly 1024 bytes is refused too, so the largest file written has 1023.
    if (text.size() >= kFileLimit) {
        VX_LOG(kLogger, VX_LOG_ERROR, "%s: content too long, file unchanged", path);
        return -1;
    }
    if (vx_replace_file_bytes(vx_path(path), 0600, text.data(), text.size()) != VX_REPLACE_DONE) {
        if (f.short_error)
            VX_LOG(kLogger, VX_LOG_DEBUG, "%s is error!!!", path);
        else
            VX_LOG(kLogger, VX_LOG_DEBUG, "fopen %s is error!!!", path);
        return -1;
    }
    vx_sync();
    return 0;
}

// " %d" for each of the list's first count channels that keep() takes.
template <typename Keep>
std::string channelText(const vx_chnlist_info_t& list, Keep keep)
{
    // Each number gets a leading blank, so 36, 40 and 165 with a keep() that drops 165 give " 36
    // 40" and the file line "chanlist= 36 40". Nothing kept gives an empty text.
    std::string text;
    // The list's own count is not relied on: a negative one counts as 0 and 40 counts as 28, so
    // the loop reads at most 28 entries.
    const int32_t count = list.chnum < 0 ? 0 : std::min<int32_t>(list.chnum, 28);
    for (int32_t i = 0; i < count; ++i)
        if (keep(list.chnlist[i]))
            text += " " + std::to_string(list.chnlist[i]);
    return text;
}

// Judges the list by its first entry alone: 36 or more means a 5 GHz list, while a zeroed list or
// one that begins with a 2.4 GHz channel means no chanlist line. chnum is not looked at, so a
// first entry of 36 with a count of 0 gives an empty line.
bool fiveGhzList(const vx_chnlist_info_t* list)
{
    return list != nullptr && list->chnlist[0] > 35;
}

}  // namespace

bool vx_netcfg_ap_ssid_ok(const char* ssid)
{
    return textOk(ssid, 1, VX_NETCFG_AP_SSID_MAX);
}

bool vx_netcfg_ap_passphrase_ok(const char* passphrase)
{
    return textOk(passphrase, VX_NETCFG_AP_PASSPHRASE_MIN, VX_NETCFG_AP_PASSPHRASE_MAX);
}

std::string vx_netcfg_ssid_prefix(void)
{
    char country[VX_PARAM_ENV_TEXT];
    vx_param_env_country(country);
    return vx_param_env_is_ru(country) ? "QRT_" : "VXN_";
}

std::string vx_netcfg_group_ssid(const std::string& prefix, uint8_t group_id)
{
    // Ids 0 to 24 give 'A' to 'Y' and 25 already gives "25", so 'Z' does not occur. Id 3 makes
    // "VXN_D"; the largest id makes "VXN_255", well inside the 11 characters.
    if (group_id <= 24)
        return prefix + char('A' + group_id);
    return prefix + std::to_string(group_id);
}

std::string vx_netcfg_mac_ssid(const std::string& prefix, const char* mac)
{
    std::string ssid = prefix + "33";
    // The length test keeps mac + 7 inside the text and the subtraction from wrapping.
    // "001122334455" adds "34455", so "VXN_" gives "VXN_3334455", exactly 11 characters; a MAC of
    // seven digits or fewer adds nothing and leaves "VXN_33".
    if (mac != nullptr && strnlen(mac, 12) > 7)
        ssid.append(mac + 7, strnlen(mac, 12) - 7);
    // The cut matters for longer prefixes, and vx_generate_ssidAndPasswd depends on it for its
    // 12-byte buffer.
    return ssid.substr(0, VX_NETCFG_AP_SSID_MAX);
}

int vx_generate_ssidAndPasswd(char* ssid, const char* ifname)
{
    if (ssid == nullptr || ifname == nullptr)
        return -1;
    // Cleared before the MAC is read, so a caller that ignores -1 holds an empty SSID, which the
    // writers refuse, instead of leftover bytes.
    memset(ssid, 0, 12);
    char mac[16] = {0};
    if (vx_get_dev_mac(ifname, mac, sizeof(mac)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Get %s mac fail.", ifname);
        return -1;
    }
    const std::string text = vx_netcfg_mac_ssid(vx_netcfg_ssid_prefix(), mac);
    // At most 11 bytes are copied, so the twelfth stays zero and ends the text.
    memcpy(ssid, text.data(), text.size());
    VX_LOG(kLogger, VX_LOG_DEBUG, "ssid: %s\n", ssid);
    return 0;
}

const char* vx_netcfg_group_passphrase(void)
{
    return VX_GROUP_MODE_PASSWD;
}

void vx_set_24G_ap_chanlist(const vx_chnlist_info_t* list)
{
    std::lock_guard<std::mutex> hold(g_24g_list_mutex);
    // Null resets the list to the start state instead of being ignored.
    if (list == nullptr)
        memset(&g_24g_list, 0, sizeof(g_24g_list));
    else
        g_24g_list = *list;
}

int vx_set_wireless_24Gap_config_file(const char* path, const char* ssid, const char* passwd)
{
    vx_chnlist_info_t list;
    {
        // Only the copy is made under the mutex; formatting, logging and the file replacement run
        // without it.
        std::lock_guard<std::mutex> hold(g_24g_list_mutex);
        list = g_24g_list;
    }
    ApFile f = twoGhzFile(ssid, passwd);
    f.channel = "0";
    f.acs_num_scans = true;
    // A first entry below 15 marks a 2.4 GHz list. One that begins with 36 leaves the chanlist
    // line out, and hostapd then chooses without that restriction.
    f.has_chanlist = list.chnlist[0] < 15;
    if (f.has_chanlist) {
        // Entries of 0 are skipped as unused: 1, 0, 6 becomes " 1 6".
        f.chanlist = channelText(list, [](int32_t c) { return c != 0; });
        VX_LOG(kLogger, VX_LOG_DEBUG, "Group: set 24G ap channel list: [%s]\r\n",
               f.chanlist.c_str());
    }
    f.ht_capab = "[SHORT-GI-20]";
    return writeFile(path, f);
}

int vx_24Gap_fix_channel_config_file(const char* path, const char* ssid, const char* passwd,
                                     uint32_t channel)
{
    // With a fixed channel there is nothing to choose, so acs_num_scans and chanlist stay out of
    // the file.
    ApFile f = twoGhzFile(ssid, passwd);
    f.channel = std::to_string(channel);
    return writeFile(path, f);
}

int vx_set_wireless_5Gap_config_file(const char* path, const char* ssid, const char* passwd,
                                     const vx_chnlist_info_t* list, uint32_t channel)
{
    // Keeps the low byte: 292 is written as 36. A result of 0 leaves the choice to hostapd.
    ApFile f = fiveGhzFile("wlan1", ssid, passwd, std::to_string(channel & 0xff));
    f.has_chanlist = fiveGhzList(list);
    if (f.has_chanlist) {
        f.chanlist = channelText(*list, [](int32_t) { return true; });
        VX_LOG(kLogger, VX_LOG_DEBUG, "Group: set 5G ap channel list: [%s]\r\n",
               f.chanlist.c_str());
    }
    f.ht_capab = "[SHORT-GI-20]";
    return writeFile(path, f);
}

int vx_set_wireless_monitor_5G_ap_config_file(const char* path, const vx_chnlist_info_t* list,
                                              uint32_t channel)
{
    // SSID and pass phrase come from the build settings, so callers decide just the list and the
    // channel. Here the channel is written whole, not cut to its low byte.
    ApFile f =
        fiveGhzFile("wlan1", VX_MONITOR_AP_SSID, VX_MONITOR_AP_PASSWD, std::to_string(channel));
    f.has_chanlist = fiveGhzList(list);
    if (f.has_chanlist) {
        f.chanlist = channelText(*list, [](int32_t c) { return c != 165; });
        VX_LOG(kLogger, VX_LOG_DEBUG, "Group: set %s channel list: [%s]\r\n", path ? path : "",
               f.chanlist.c_str());
    }
    f.ignore_broadcast_ssid = 1;
    return writeFile(path, f, 32);
}

int vx_set_wireless_dfs_ap_config_file(const char* path, const char* ssid,
                                       const vx_chnlist_info_t* list)
{
    ApFile f = fiveGhzFile("wlan2", ssid, VX_DFS_AP_PASSWD, "0");
    f.has_chanlist = fiveGhzList(list);
    if (f.has_chanlist) {
        f.chanlist = channelText(*list, [](int32_t c) { return c >= 49 && c <= 148; });
        // Falls back to the whole list so that hostapd is not handed an empty one: 36, 52, 100,
        // 149 gives " 52 100", but 36, 149 has nothing from 49 to 148 and gives " 36 149".
        if (f.chanlist.empty())
            f.chanlist = channelText(*list, [](int32_t) { return true; });
        VX_LOG(kLogger, VX_LOG_DEBUG, "Group: set 5G ap channel list: [%s]\r\n",
               f.chanlist.c_str());
    }
    f.ignore_broadcast_ssid = 1;
    return writeFile(path, f);
}

uint8_t vx_netcfg_get_channel_match_mode(vx_netcfg_inst_t* inst, int mode)
{
    // Mode 1 takes list 1; every other value takes list 2. inst must not be null, since its
    // configuration is read right away.
    const int listIndex = mode == 1 ? 1 : 2;
    vx_chnlist_info_t list;
    {
        VxNetcfgLock hold(inst);
        list = inst->cfg.chnlist[listIndex];
    }
    uint32_t current = 0;  // 0 before the 5 GHz start command
    // A failed query counts as no current channel, which normally leads to the 36 at the end.
    if (vx_netcfg_get_wifi_channel(&current, sizeof(current), EM_WIFI_MODE_5G) != 0)
        current = 0;
    VX_LOG(kLogger, VX_LOG_DEBUG, "get_channel_match_mode:: get channel [%u][%d][%d]", current,
           listIndex, list.chnum);
    const int32_t count = list.chnum < 0 ? 0 : std::min<int32_t>(list.chnum, 28);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t channel = uint32_t(list.chnlist[i]);
        // The first hit in list order wins. With current channel 100, a list of 36, 104 returns
        // 104, and a list holding 104 before 100 also returns 104 although 100 itself is there.
        if (channel == current || (current == 100 && channel == 104) ||
            (current == 104 && channel == 100))
            return uint8_t(channel);
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "get_channel_match_mode:: can't get match channel, set 36");
    // Returned without looking whether the list holds 36.
    return 36;
}

vx_netcfg_ap_texts_t vx_netcfg_ap_texts(const vx_netcfg_ssid_rec_t* rec)
{
    vx_netcfg_ap_texts_t texts;
    // Each text is one byte longer than its record field, and the copies below fill only the
    // field's length, so this zero is the terminator even for a full field. A null record gives
    // two empty texts, which the checks refuse.
    memset(&texts, 0, sizeof(texts));
    if (rec != nullptr) {
        memcpy(texts.ssid, rec->ssid, sizeof(rec->ssid));
        memcpy(texts.passphrase, rec->passphrase, sizeof(rec->passphrase));
    }
    return texts;
}

// Rewrites the file and leaves the access point running as it is: no restart happens here, and the
// rewrite lock is not taken.
int vx_network_set_24g_fixed_channel(uint32_t channel)
{
    vx_netcfg_ssid_rec_t rec;
    if (vx_netcfg_get_ssid_pwd(&rec, sizeof(rec), 0) != 0)
        return -1;
    const vx_netcfg_ap_texts_t texts = vx_netcfg_ap_texts(&rec);
    return vx_24Gap_fix_channel_config_file(VX_HOSTAPD_24G_FIXED_CONF, texts.ssid, texts.passphrase,
                                            channel);
}

int vx_network_set_5g_ssid_pwd(vx_netcfg_inst_t* inst, const vx_netcfg_ssid_rec_t* rec)
{
    if (inst == nullptr || rec == nullptr)
        return -1;
    const vx_netcfg_ap_texts_t texts = vx_netcfg_ap_texts(rec);
    // The writer would refuse the same values, but checking here avoids waiting for the rewrite
    // lock and querying the channel for a request that cannot succeed.
    if (!vx_netcfg_ap_ssid_ok(texts.ssid) || !vx_netcfg_ap_passphrase_ok(texts.passphrase)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set 5G ssid and passphrase: bad value, file unchanged");
        return -1;
    }
    // Held until the function returns, over both the rewrite and the restart. The instance lock is
    // taken inside it, so code that needs both should keep this order.
    VxNetcfgApRewrite hold(inst);
    vx_chnlist_info_t list;
    {
        // The scope ends before vx_netcfg_get_channel_match_mode is called, because that function
        // takes the same lock itself.
        VxNetcfgLock state(inst);
        list = inst->cfg.chnlist[2];
    }
    // Mode 0 selects list 2, the same list copied above, so the start channel and the chanlist
    // line come from one list.
    const uint8_t channel = vx_netcfg_get_channel_match_mode(inst, 0);
    if (vx_set_wireless_5Gap_config_file(VX_HOSTAPD_5G_CONF, texts.ssid, texts.passphrase, &list,
                                         channel) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Set wireless config file %s fail.", VX_HOSTAPD_5G_CONF);
        return -1;
    }
    const std::string command = vx_path("/opt/config/wlan_restart.sh") + " wlan1 no_acs_ap";
    // The file has been replaced by now, so -1 from here means new values on disk with a failed
    // restart, unlike the earlier failures, which keep the old file.
    if (vx_system_cmd(command.c_str(), 1) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "cmd:%s  fail.",
               "/opt/config/wlan_restart.sh wlan1 no_acs_ap");
        return -1;
    }
    return 0;
}
