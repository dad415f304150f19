// The lines the Wi-Fi library's monitor threads read back from the board: the answer of the
// driver's read_reg file (register 0x210, "... = 0x..."), scanned into the register's value, and
// the output of "iw wlan1 info | grep type", read as wlan1's mode. The input is the output of
// each; the seeds are the lines of the box's stand-ins (the simulated driver's answers, iw's
// type lines).
#include "FuzzTarget.h"
#include "vx_exec.h"
#include "vx_netcfg_monitor.h"

#include <string.h>

#include <string>

namespace {

std::string typeLine(const std::string& type)
{
    vxfuzz::box().writeFile("/sim/radio/wlan1/type", type + "\n");
    std::string output;
    vxfuzz::require(vx_exec_capture({"iw", "dev", "wlan1", "info"}, &output) >= 0,
                    "the stand-in runs");
    const size_t at = output.find("\ttype ");
    vxfuzz::require(at != std::string::npos, "iw shows the type");
    return output.substr(at, output.find('\n', at) + 1 - at);
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // The simulated driver's answer to "echo 210 4 > read_reg" (sim/radiod).
    for (const char* value : {"0x00000000", "0x00002000", "0x00008000", "0xeaeaeaea"})
        seeds.add(std::string("reg-") + value, std::string("reg 0x210 = ") + value + "\n");
    for (const char* type : {"AP", "monitor", "managed"})
        seeds.add(std::string("type-") + type, typeLine(type));
    for (const char* word : {"=", "0x", "\ttype ", "monitor", "AP", "\n"})
        seeds.word(word);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t value = 0x5a5a5a5a;
    if (!vx_netcfg_reg_value_of_line(text.c_str(), &value))
        vxfuzz::require(value == 0x5a5a5a5a, "no value: the preset stays");
    vxfuzz::require(vx_netcfg_txdma_error(0xEAEAEAEA) == false, "no valid value, no error");
    const int mode = vx_netcfg_wlan_mode_of_output(text);
    vxfuzz::require(mode == (text.empty() ? -1 : mode) && mode >= -1 && mode <= 1,
                    "-1 without output, else 0 or 1");
    if (mode == 1)
        vxfuzz::require(text.substr(0, text.find('\n')).find("monitor") != std::string::npos,
                        "monitor on the first line");
    return 0;
}
