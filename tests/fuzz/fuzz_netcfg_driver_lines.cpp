// The Wi-Fi driver's proc files of wlan1 as the Wi-Fi library reads them: the receive rate
// (trx_info_debug, its rx_rate line) by command 23 and the channel load (chan_load, its CLM
// line) by command 40, each through its shell pipeline and line reader. The input is both files.
#include "FuzzTarget.h"
#include "vx_netcfg_radio.h"

#include <cstdlib>
#include <string>

namespace {

const std::string kDriver = "/proc/net/rtl88x2cu_5G/wlan1/";

// What the simulated driver writes for the figures (sim/radiod write).
void driverFiles(vxfuzz::Seeds& seeds, const std::string& name, const std::string& rxRate,
                 const std::string& channelLoad)
{
    const vxtest::BoxRoot& box = vxfuzz::box();
    box.writeFile("/sim/radio/wlan1/rx_rate", rxRate + "\n");
    box.writeFile("/sim/radio/wlan1/clm", channelLoad + "\n");
    const std::string command = "'" VX_SIM_DIR "/radiod' write '" + box.dir() + "'";
    vxfuzz::require(std::system(command.c_str()) == 0, "the driver writes its files");
    seeds.add(name + "-trx", box.readFile(kDriver + "trx_info_debug"));
    seeds.add(name + "-load", box.readFile(kDriver + "chan_load"));
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    driverFiles(seeds, "none", "", "");
    driverFiles(seeds, "ofdm", "OFDM_54M", "0");
    driverFiles(seeds, "vht1", "VHT1SMCS0", "45");
    driverFiles(seeds, "vht2", "VHT2SMCS9", "100");
    driverFiles(seeds, "other", "MCS7", "4294967295");
    for (const char* word : {"rx_rate", "CLM", "OFDM_", "VHT1SMCS", "VHT2SMCS", " = ", ":", ","})
        seeds.word(word);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    vxfuzz::box().writeFile(kDriver + "trx_info_debug", text);
    vxfuzz::box().writeFile(kDriver + "chan_load", text);
    const int code = vx_netcfg_get_mcs();
    vxfuzz::require(code >= -1 && code <= 29, "a rate code, or -1 without a line");
    uint32_t load = 0;
    const int got = vx_netcfg_get_chanload(&load);
    vxfuzz::require(got == 0 || got == -1, "0 with a load, or -1 without a line");
    return 0;
}
