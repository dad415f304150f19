// The kernel's route file ("/proc/net/route"), read by vx_get_localgatewayip for an interface's
// default gateway and for the gateway of one destination.
#include "FuzzTarget.h"
#include "vx_socket.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

const char* const kPath = "/proc/net/route";

// The kernel prints each row padded with blanks to 127 characters before its line end.
std::string paddedRow(const std::string& text)
{
    return text + std::string(text.size() < 127 ? 127 - text.size() : 0, ' ') + "\n";
}

// An address as the kernel prints it: the 32-bit word it holds in network order.
unsigned addressWord(const char* address)
{
    struct in_addr value = {};
    inet_pton(AF_INET, address, &value);
    return value.s_addr;
}

// One route as the kernel prints it.
std::string routeRow(const char* interface, const char* destination, const char* gateway,
                     unsigned flags, int metric, const char* mask)
{
    char row[128];
    snprintf(row, sizeof(row), "%s\t%08X\t%08X\t%04X\t%d\t%u\t%d\t%08X\t%d\t%u\t%u", interface,
             addressWord(destination), addressWord(gateway), flags, 0, 0u, metric,
             addressWord(mask), 0, 0u, 0u);
    return paddedRow(row);
}

const unsigned kUp = 0x1;
const unsigned kGateway = 0x2;

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    const std::string heading = paddedRow(
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT");
    const std::string defaultRoute =
        routeRow("wlan0", "0.0.0.0", "192.168.219.1", kUp | kGateway, 0, "0.0.0.0");
    const std::string subnet = routeRow("br0", "192.168.219.0", "0.0.0.0", kUp, 0, "255.255.255.0");
    const std::string viaGateway =
        routeRow("br0", "10.0.0.0", "192.168.219.254", kUp | kGateway, 100, "255.0.0.0");
    const std::string down = routeRow("wlan1", "0.0.0.0", "192.168.218.1", kGateway, 0, "0.0.0.0");
    seeds.add("heading-only", heading);
    seeds.add("default-route", heading + defaultRoute);
    seeds.add("box-table", heading + subnet + viaGateway + defaultRoute + down);
    for (const char* word : {"wlan0", "br0", "\t", "00000000", "0003", "0001", "FFFFFFFF"})
        seeds.word(word);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxfuzz::box().writeFile(kPath, std::string(reinterpret_cast<const char*>(data), size));
    char gateway[16];
    if (vx_get_localgatewayip("wlan0", nullptr, nullptr, gateway, sizeof(gateway)) == 0)
        vxfuzz::require(memchr(gateway, '\0', sizeof(gateway)) != nullptr,
                        "the gateway text is NUL-terminated within the buffer");
    if (vx_get_localgatewayip("br0", "10.0.0.0", "255.0.0.0", gateway, sizeof(gateway)) == 0)
        vxfuzz::require(memchr(gateway, '\0', sizeof(gateway)) != nullptr,
                        "the gateway text is NUL-terminated within the buffer");
    return 0;
}
