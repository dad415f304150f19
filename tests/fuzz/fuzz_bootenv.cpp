// The boot-environment value reader: what fw_printenv printed, read by vx_env_param_get for each
// variable the firmware asks for, with the buffer size it asks with.
#include "BootEnv.h"
#include "FuzzTarget.h"
#include "vx_exec.h"
#include "vx_misc.h"
#include "vx_param_env.h"

#include <string.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Lookup {
    const char* prefix;
    size_t size;
};

// The transmitter's parameter schema reads these; the serial code into 64 bytes.
const Lookup kLookups[] = {
    {"CountryCode=", VX_PARAM_ENV_TEXT},
    {"pclogo=", VX_PARAM_ENV_TEXT},
    {"fan=", VX_PARAM_ENV_TEXT},
    {"sncode=", 64},
};

// What the box's fw_printenv prints for this environment.
std::string printedEnvironment(const std::map<std::string, std::string>& environment)
{
    std::string printed;
    if (!vxtest::setBootEnv(environment) || vx_exec_capture({"fw_printenv"}, &printed) != 0)
        throw std::runtime_error("fw_printenv failed");
    return printed;
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    std::string printed;
    if (vx_exec_capture({"fw_printenv"}, &printed) != 0)
        throw std::runtime_error("fw_printenv failed");
    seeds.add("new-box", printed);
    seeds.add(
        "russian-box",
        printedEnvironment(
            {{"CountryCode", "RU"}, {"sncode", "SN2406A7B9C"}, {"pclogo", "2"}, {"fan", "0"}}));
    // A value with blanks and a name inside it, and a long variable before the last one.
    seeds.add("busy-box", printedEnvironment({{"pclogo", "2"},
                                              {"logo", "1"},
                                              {"bootargs", "console=ttyAMA0 logo=9"},
                                              {"sncode", "AB12 34"},
                                              {"aaa_filler", std::string(3000, 'x')},
                                              {"zz_last", "end"}}));
    seeds.add("empty", printedEnvironment({}));
    for (const Lookup& lookup : kLookups)
        seeds.word(lookup.prefix);
    for (const char* token : {"\n", "\r\n", " ", "=", "bootargs=", "logo="})
        seeds.word(token);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string printed(reinterpret_cast<const char*>(data), size);
    for (const Lookup& lookup : kLookups) {
        std::vector<char> value(lookup.size, '#');
        int result = vx_env_param_find(printed, lookup.prefix, value.data(), value.size());
        vxfuzz::require(result == 0 || result == -2, "found (0) or not there (-2)");
        if (result == 0)
            vxfuzz::require(memchr(value.data(), '\0', value.size()) != nullptr,
                            "the value is NUL-terminated within the buffer");
        else
            vxfuzz::require(value == std::vector<char>(lookup.size, '#'),
                            "a variable not there leaves the buffer untouched");
    }
    return 0;
}
