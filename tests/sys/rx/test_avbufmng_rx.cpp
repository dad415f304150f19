// The receiver's AV buffer manager: only channel 0 exists.
#include "VXAVBufMng.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Follows the manager from Init to CleanUp. Channel 1 is refused without a "bad param" message, so
// the refusal comes after the index check; channel 0 then opens, which shows that the manager
// itself works.
TEST(RxAVBufMng, OnlyChannelZeroExists)
{
    CVXAVBufMng* manager = CVXAVBufMng::instance();
    ASSERT_EQ(manager->Init(), 1);
    vxtest::LogCapture log;
    EXPECT_EQ(manager->open(1, VX_AVBUF_MODE_READ), nullptr);
    EXPECT_FALSE(log.contains("sys.avbufmng", log4cplus::ERROR_LOG_LEVEL, "bad param"))
        << "index 1 passes the check: there is no channel TX_SD";
    void* writer = manager->open(0, VX_AVBUF_MODE_WRITE);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(manager->close(writer), 0);
    EXPECT_EQ(manager->CleanUp(), 1);
    EXPECT_EQ(manager->open(0, VX_AVBUF_MODE_READ), nullptr) << "removed by CleanUp";
}

}  // namespace
