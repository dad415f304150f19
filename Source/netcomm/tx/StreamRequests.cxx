/*
 * Turns a settings file into receiver addresses with stream types. Each line is parsed on its own,
 * so a bad one costs only itself, and a file that cannot be opened gives an empty list.
 */
#include "StreamRequests.h"

#include "vx_log.h"
#include "vx_path.h"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

std::vector<StreamRequest> RequestedStreams(const char* setting, const char* logger)
{
    std::vector<StreamRequest> requests;
    std::ifstream in(vx_path(setting));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address;
        int type = -1;
        // Catches a third word: the check below wants this read to fail, so "<address> 1 x" is
        // rejected.
        std::string rest;
        struct in_addr parsed;
        if (!(fields >> address))
            continue;  // an empty line
        // A NUL byte would end the address its users see (c_str()) before the field does.
        if (!(fields >> type) || (fields >> rest) || (type != 0 && type != 1) ||
            address.find('\0') != std::string::npos ||
            inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
            VX_LOG(logger, VX_LOG_ERROR, "%s: line skipped, not <IPv4 address> <0|1>", setting);
            continue;
        }
        requests.push_back({address, static_cast<uint8_t>(type)});
    }
    return requests;
}
