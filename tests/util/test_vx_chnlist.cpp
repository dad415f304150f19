// The Wi-Fi channel list is sent to peers as it lies in memory: the same bytes on every build.
#include "vx_chnlist.h"

#include "GoldenBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(ChnlistRecord, KeepsItsWireLayout)
{
    _vx_chnlist_info list;
    std::memset(&list, 0, sizeof(list));
    std::memcpy(list.country, "EU", 3);
    list.chnum = 0x01020304;
    list.chnlist[0] = 0x11223344;
    list.chnlist[27] = -2;

    std::vector<uint8_t> golden = {
        'E',  'U',  0,    0,     // country
        0x04, 0x03, 0x02, 0x01,  // chnum, little-endian
        0x44, 0x33, 0x22, 0x11,  // chnlist[0]
    };
    golden.insert(golden.end(), 26 * 4, 0);                 // chnlist[1] to chnlist[26]
    golden.insert(golden.end(), {0xfe, 0xff, 0xff, 0xff});  // chnlist[27], two's complement
    EXPECT_TRUE(vxtest::hasGoldenBytes(list, golden));
}

}  // namespace
