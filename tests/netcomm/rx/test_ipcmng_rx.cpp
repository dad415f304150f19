// The receiver's handler of local IPC messages acts on none of them.
#include "VXIpcMng.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace {

class RxIpcMessage : public testing::TestWithParam<uint32_t> {};

TEST_P(RxIpcMessage, AnyIdIsIgnored)
{
    const unsigned char body[4] = {1, 2, 3, 4};
    vxtest::LogCapture log;
    EXPECT_EQ(CVXIpcMng::_onMsgCallback(GetParam(), body, sizeof(body), CVXIpcMng::instance()), 0);
    // A return of 0 alone would not show that the message was ignored; the empty log shows that
    // the handler did not even complain about it.
    EXPECT_TRUE(log.lines().empty());
}

// The lowest id, one in between and the highest a uint32_t holds.
INSTANTIATE_TEST_SUITE_P(Ids, RxIpcMessage, testing::Values(0u, 181u, 0xFFFFFFFFu),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Id" + std::to_string(info.param);
                         });

TEST(RxIpcMessageRefusal, NullUserOrBufferIsABadParam)
{
    const unsigned char body[1] = {0};
    vxtest::LogCapture log;
    EXPECT_EQ(CVXIpcMng::_onMsgCallback(1, body, 1, nullptr), -1);
    EXPECT_EQ(CVXIpcMng::_onMsgCallback(1, nullptr, 0, CVXIpcMng::instance()), -1);
    // Each call above has one null argument and the other valid, and the two refusals together log
    // two lines.
    EXPECT_EQ(log.find("sys.ipcmng", "bad param").size(), 2u);
}

}  // namespace
