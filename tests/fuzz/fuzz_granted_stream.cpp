// The receiver's stand-in of its transmitter's stream answer: one line "<stream type 0|1>
// <video mode>" in "/sim/transmitter_stream", read by GrantedStream (default "1 15").
#include "FuzzTarget.h"
#include "GrantedStream.h"

#include <climits>
#include <string>

namespace {

const char* const kPath = "/sim/transmitter_stream";
const char* const kLogger = "sys.netcomm5gmng";

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // As the box-pair and demo scripts write it: "<type> <mode>" and a line end; no source (0),
    // modes of the codec's table (720p60, 1080p60, 576p50, 2160p30) and one beyond it.
    for (int type : {0, 1}) {
        for (int mode : {0, 14, 15, 35, 62, 63}) {
            const std::string line = std::to_string(type) + " " + std::to_string(mode);
            seeds.add("type" + std::to_string(type) + "-mode" + std::to_string(mode), line + "\n");
        }
    }
    seeds.add("no-line-end", "1 15");
    seeds.add("largest-mode", "1 " + std::to_string(INT_MAX) + "\n");
    seeds.word(" ");
    seeds.word("\n");
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxfuzz::box().writeFile(kPath, std::string(reinterpret_cast<const char*>(data), size));
    const _vx_tx_info info = GrantedStream(kLogger);
    vxfuzz::require(info.bConnectStatus == 1, "the session is logged in");
    vxfuzz::require(info.u32StreamType == 0 || info.u32StreamType == 1, "stream type 0 or 1");
    vxfuzz::require(info.u32VideoMode <= uint32_t(INT_MAX), "a mode the codec's int holds");
    vxfuzz::require(info.bVideoSrcStatus == (info.u32VideoMode != 0 ? 1 : 0),
                    "a source exactly when the mode is not 0");
    if (size == 0)
        vxfuzz::require(info.u32StreamType == 1 && info.u32VideoMode == 15,
                        "an empty file gives the main stream of 1080p60");
    return 0;
}
