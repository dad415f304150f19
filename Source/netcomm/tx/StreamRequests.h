#ifndef STREAMREQUESTS_H
#define STREAMREQUESTS_H

#include <stdint.h>

#include <string>
#include <vector>

// Stand-in of the receivers' logins and stream requests until the session protocol is built:
// the receivers of a box-root setting, one "<IPv4 address> <stream type>" per line (1 the H.265
// main stream, 0 the sub-stream).
struct StreamRequest {
    std::string address;
    uint8_t streamType;
};

// The requests of the setting's lines in order; a line that is not an IPv4 address and a stream
// type of 0 or 1 is logged (with logger) and skipped, an empty line skipped. None without the
// file.
std::vector<StreamRequest> RequestedStreams(const char* setting, const char* logger);

#endif
