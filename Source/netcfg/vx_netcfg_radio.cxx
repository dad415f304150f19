#include "vx_netcfg_radio.h"

#include "vx_log.h"
#include "vx_misc.h"
#include "vx_netcfg_bodies.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_shell.h"
#include "vx_path.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

const char* const kLogger = "system.netcfg";
const char* const kMonitorIface = "wlan1";

// The host path of one of wlan1's driver files.
std::string driverFile(const char* name)
{
    return vx_netcfg_driver_file(kMonitorIface, name);
}

const char* const kRateNames[] = {
    "OFDM_6M",   "OFDM_9M",   "OFDM_12M",  "OFDM_18M",  "OFDM_24M",  "OFDM_36M",
    "OFDM_48M",  "OFDM_54M",  nullptr,     nullptr,     "VHT1SMCS0", "VHT1SMCS1",
    "VHT1SMCS2", "VHT1SMCS3", "VHT1SMCS4", "VHT1SMCS5", "VHT1SMCS6", "VHT1SMCS7",
    "VHT1SMCS8", "VHT1SMCS9", "VHT2SMCS0", "VHT2SMCS1", "VHT2SMCS2", "VHT2SMCS3",
    "VHT2SMCS4", "VHT2SMCS5", "VHT2SMCS6", "VHT2SMCS7", "VHT2SMCS8", "VHT2SMCS9",
};

}  // namespace

int vx_netcfg_set_24g_channel(vx_netcfg_inst_t* inst, uint32_t word)
{
    const uint32_t channel = word & 0xff;
    int ret = -1;
    if (channel >= 1 && channel <= 13) {
        VxNetcfgApRewrite hold(inst);
        ret = vx_network_set_24g_fixed_channel(channel);
        if (ret == 0)
            ret = vx_system_cmd(
                (vx_path("/opt/config/wlan_restart.sh") + " wlan1 app_restart").c_str(), 1);
    } else {
        VX_LOG(kLogger, VX_LOG_ERROR, "set 2.4G wifi channel error");
    }
    vx_netcfg_sleep_ms(1000);  // the settle time after a channel change
    return ret;
}

int vx_netcfg_set_5g_channel(uint32_t word)
{
    const uint32_t channel = word & 0xff;
    int ret = -1;
    if (channel >= 36) {
        char command[512];
        snprintf(command, sizeof(command), "echo %u 0 0 /> %s", channel,
                 driverFile("change_bss_chbw").c_str());
        ret = vx_system_cmd(command, 1);
    } else {
        VX_LOG(kLogger, VX_LOG_ERROR, "set 5G unicast wifi channel error");
    }
    vx_netcfg_sleep_ms(1000);  // the settle time after a channel change
    return ret;
}

int vx_netcfg_set_monitor_channel(int channel)
{
    if (channel < 36 || channel > 165) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set wifi channel error: channel:%d", channel);
        return -1;
    }
    char command[64];
    snprintf(command, sizeof(command), "iw dev %s set channel %d HT40+", kMonitorIface, channel);
    return vx_system_cmd(command, 1);
}

int vx_netcfg_rate_code(const std::string& line)
{
    std::string name = line;
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    for (size_t code = 0; code < sizeof(kRateNames) / sizeof(kRateNames[0]); ++code)
        if (kRateNames[code] != nullptr && name == kRateNames[code])
            return int(code);
    return 0;
}

int vx_netcfg_get_mcs(void)
{
    std::string line;
    if (!vx_netcfg_read_line(
            "cat " + driverFile("trx_info_debug") + " | grep rx_rate | awk -F' ' '{print $3}'",
            &line))
        return -1;
    return vx_netcfg_rate_code(line);
}

uint32_t vx_netcfg_chanload_value(const std::string& line)
{
    return uint32_t(strtoul(line.c_str(), nullptr, 10));
}

int vx_netcfg_get_chanload(uint32_t* load)
{
    if (load == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error.");
        return -1;
    }
    std::string line;
    if (!vx_netcfg_read_line(
            "cat " + driverFile("chan_load") + " | grep CLM | awk -F':|,' '{print $2}'", &line))
        return -1;
    *load = vx_netcfg_chanload_value(line);
    return 0;
}
