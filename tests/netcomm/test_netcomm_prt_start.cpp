// The first frame of each framing after the process starts carries sequence number 0. This
// program holds this one test, so that no other frame is packed before it.
#include "FramingCases.h"
#include "GoldenBytes.h"
#include "vx_netcomm_prt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(FramingSequence, EachFramingStartsAtZero)
{
    const Bytes payload = {0x01, 0x02, 0x03};
    const Bytes tag = vxtest::ManagerTag();
    uint8_t frame[64];

    // A hip response first: it carries 0 and leaves the counter at 0 for the first request.
    ASSERT_EQ(vx_netcomm_prt_pack_data(frame, 0x0102, nullptr, 0, 0, nullptr, 0), 32);
    ASSERT_EQ(vx_netcomm_prt_pack_data(frame, 0x0102, nullptr, 0, 1, nullptr, 0), 32);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        Bytes(frame, frame + 32), {0x44, 0x55, 0x01, 0x40, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

    ASSERT_EQ(vx_netcomm_prt_pack_generic_data(frame, 0x1234, payload.data(), 3, 0), 19);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        Bytes(frame, frame + 19), {0xAA, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x12, 0x34, 0x01, 0x02, 0x03}));

    ASSERT_EQ(vx_netcomm_prt_pack_phonectrldata(frame, 0x21, nullptr, 0, tag.data(), 1), 19);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        Bytes(frame, frame + 19), {0x03, 0x21, 0x00, 0x00, 0x00, 0x00, 0x01, '1', '2', '3', '4',
                                   '5', '6', '7', 0x00, 0x00, 0x00, 0x00, 0x00}));

    ASSERT_EQ(vx_netcomm_prt_pack_wifi_data(frame, 0x21, nullptr, 0, tag.data(), 1), 19);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        Bytes(frame, frame + 19), {0x01, 0x21, 0x00, 0x00, 0x00, 0x00, 0x01, '1', '2', '3', '4',
                                   '5', '6', '7', 0x00, 0x00, 0x00, 0x00, 0x00}));

    // And each counter goes on from there.
    ASSERT_EQ(vx_netcomm_prt_pack_generic_data(frame, 0x1234, nullptr, 0, 0), 16);
    EXPECT_EQ(frame[3], 0x01);
    ASSERT_EQ(vx_netcomm_prt_pack_data(frame, 0x0102, nullptr, 0, 1, nullptr, 0), 32);
    EXPECT_EQ(frame[10], 0x01);
}

}  // namespace
