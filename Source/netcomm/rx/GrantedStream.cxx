/*
 * Builds the transmitter record from one line of a setting file, starting from defaults and
 * replacing them only when the whole line is valid.
 */
#include "GrantedStream.h"

#include "vx_input_info.h"
#include "vx_log.h"
#include "vx_path.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {
const uint8_t kMainStream = 1;
const VX_VI_MODE_E kDefaultMode = 15;  // 1920 x 1080p60
const char* const kStreamSetting = "/sim/transmitter_stream";
}  // namespace

_vx_tx_info GrantedStream(const char* logger)
{
    _vx_tx_info info = {1, 1, uint32_t(kDefaultMode), kMainStream};
    std::ifstream in(vx_path(kStreamSetting));
    if (!in)
        return info;
    std::string line, rest;
    std::getline(in, line);
    std::istringstream fields(line);
    int type = -1, mode = -1;
    // Reading into rest has to fail: "1 15 x" has a third field and is refused, as is an empty
    // line.
    if (!(fields >> type >> mode) || (fields >> rest) || (type != 0 && type != 1) || mode < 0) {
        VX_LOG(logger, VX_LOG_ERROR, "%s: not <stream type 0|1> <video mode>", kStreamSetting);
        return info;
    }
    info.bVideoSrcStatus = mode == 0 ? 0 : 1;
    info.u32VideoMode = uint32_t(mode);
    info.u32StreamType = uint32_t(type);
    return info;
}
