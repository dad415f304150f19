// The transmitter's stand-in of its receivers' stream requests: one "<IPv4 address> <stream
// type 0|1>" per line in "/sim/unicast_receivers" (and the same in "/sim/receivers_24g"), read
// by RequestedStreams.
#include "FuzzTarget.h"
#include "StreamRequests.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char* const kPath = "/sim/unicast_receivers";
const char* const kLogger = "sys.netcomm5gmng";

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // As the box-pair and demo scripts write it: one receiver per line, "<address> <type>".
    const std::vector<std::string> lines = {"192.168.218.20 1\n", "192.168.219.20 0\n",
                                            "10.0.0.255 1\n"};
    for (size_t i = 0; i < lines.size(); ++i)
        seeds.add("receiver" + std::to_string(i), lines[i]);
    seeds.add("receivers", lines[0] + lines[1] + lines[2]);
    seeds.add("empty-line-between", lines[0] + "\n" + lines[1]);
    seeds.add("no-line-end", "192.168.218.20 1");
    for (const char* word : {"192.168.", ".", " 0", " 1", "\n"})
        seeds.word(word);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    vxfuzz::box().writeFile(kPath, input);
    const std::vector<StreamRequest> requests = RequestedStreams(kPath, kLogger);
    vxfuzz::require(requests.size() <= size_t(std::count(input.begin(), input.end(), '\n')) + 1,
                    "at most one request a line");
    size_t from = 0;
    for (const StreamRequest& request : requests) {
        struct in_addr parsed;
        vxfuzz::require(inet_pton(AF_INET, request.address.c_str(), &parsed) == 1 &&
                            request.address.find('\0') == std::string::npos,
                        "an IPv4 address and nothing else");
        vxfuzz::require(request.streamType == 0 || request.streamType == 1, "stream type 0 or 1");
        // The addresses come from the input, in its order.
        const size_t at = input.find(request.address, from);
        vxfuzz::require(at != std::string::npos, "an address of the input, in order");
        from = at + request.address.size();
    }
    return 0;
}
