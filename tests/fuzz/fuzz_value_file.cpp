// A value file: one decimal number, read by _vx_ini_readparam as the broadcast MCS reader does
// ("/opt/config/mcs.ini", default 2).
#include "FuzzTarget.h"
#include "vx_misc.h"

#include <climits>
#include <string>

namespace {

const char* const kPath = "/opt/config/mcs.ini";

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // As the other subsystems and the board's scripts write them: decimal text, with or
    // without a line end.
    for (int value : {0, 2, 7, 25, -1, INT_MAX, INT_MIN}) {
        std::string text = std::to_string(value);
        seeds.add("value" + text, text);
        seeds.add("line" + text, text + "\n");
    }
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxfuzz::box().writeFile(kPath, std::string(reinterpret_cast<const char*>(data), size));
    int value = 0;
    vxfuzz::require(_vx_ini_readparam(kPath, &value, 2) == 0, "always 0");
    if (size == 0)
        vxfuzz::require(value == 2, "an empty file keeps the default");
    return 0;
}
