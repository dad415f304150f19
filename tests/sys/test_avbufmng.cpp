/*
 * Tests the AV buffer manager with its two channels, TX_HD at index 0 and TX_SD at index 1. The
 * manager is one shared instance, so the fixture initialises it before each test and cleans it up
 * afterwards; the channels are also probed by name through the vx_bufchan functions. Init and
 * CleanUp report success as 1, while close and reset return 0 and failures give -1.
 */
#include "VXAVBufMng.h"

#include "LogCapture.h"
#include "vx_bufchan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vxtest::LogCapture;

const char* const kLogger = "sys.avbufmng";

// The manager initialised for each test and cleaned up afterwards.
class AVBufMng : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_manager->Init(), 1); }
    void TearDown() override { EXPECT_EQ(m_manager->CleanUp(), 1); }

    // Sends the text as a single record entry and returns the manager's result: the byte count, or
    // -1. The cast is needed only because iovec has no const pointer.
    int write(void* writer, const std::string& text)
    {
        struct iovec entry = {const_cast<char*>(text.data()), text.size()};
        return m_manager->write(writer, &entry, 1);
    }
    // Returns an empty string both for an error and when nothing came, so an empty result alone
    // does not tell them apart. A read takes at most 64 bytes; the default time-out is 0.
    std::string read(void* reader, unsigned timeout = 0)
    {
        char buffer[64];
        struct iovec entry = {buffer, sizeof(buffer)};
        int n = m_manager->read(reader, &entry, 1, timeout);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    CVXAVBufMng* m_manager = CVXAVBufMng::instance();
};

// One refused open. logsBadParam tells the two kinds of refusal apart: arguments outside the
// accepted range are logged as "bad param", while others pass that check and still yield no
// handle.
struct OpenCase {
    unsigned index;
    unsigned mode;
    bool logsBadParam;
};

class AVBufMngOpen : public AVBufMng, public testing::WithParamInterface<OpenCase> {};

TEST_P(AVBufMngOpen, RefusesWhatNoChannelCanOpen)
{
    const OpenCase c = GetParam();
    LogCapture log;
    EXPECT_EQ(m_manager->open(c.index, static_cast<VX_AVBUF_MODE_E>(c.mode)), nullptr);
    EXPECT_EQ(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad param"), c.logsBadParam);
}

// Index 2 and mode 4 are out of range and logged. Modes 0 and 3 pass the check on existing
// channels, yet open returns null without that message.
INSTANTIATE_TEST_SUITE_P(Table, AVBufMngOpen,
                         testing::Values(OpenCase{2, VX_AVBUF_MODE_READ, true},
                                         OpenCase{0, 4, true}, OpenCase{0, 0, false},
                                         OpenCase{1, 3, false}),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                             // Test names may hold only letters, digits and underscores; index and
                             // mode together keep them distinct, as in Channel0_Mode4.
                             return "Channel" + std::to_string(info.param.index) + "_Mode" +
                                    std::to_string(info.param.mode);
                         });

TEST_F(AVBufMng, InitTwiceKeepsOneOfEachChannel)
{
    LogCapture log;
    EXPECT_EQ(m_manager->Init(), 1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "already inited"));
    // Creating a channel under a name already in use fails, so -1 proves that the channel is
    // there.
    EXPECT_EQ(vx_bufchan_mkfifo("TX_HD", 100), -1) << "TX_HD exists";
    EXPECT_EQ(vx_bufchan_mkfifo("TX_SD", 100), -1) << "TX_SD exists";
}

// Uses no fixture, because it must start with the manager not initialised: the first CleanUp still
// returns 1 but logs "not inited". Every other test has to leave the shared instance cleaned up
// for this to hold.
TEST(AVBufMngLifecycle, CleanUpRemovesTheChannels)
{
    CVXAVBufMng* manager = CVXAVBufMng::instance();
    LogCapture log;
    EXPECT_EQ(manager->CleanUp(), 1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "not inited"));
    EXPECT_EQ(manager->Init(), 1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "CVXAVBufMng Init OK"));
    EXPECT_EQ(manager->CleanUp(), 1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "CVXAVBufMng CleanUp OK"));
    EXPECT_EQ(manager->open(0, VX_AVBUF_MODE_READ), nullptr);
    // Removing a name that no longer exists fails, so -1 here shows that CleanUp has already
    // removed both channels.
    EXPECT_EQ(vx_bufchan_unlink("TX_HD"), -1);
    EXPECT_EQ(vx_bufchan_unlink("TX_SD"), -1);
}

TEST_F(AVBufMng, ChannelSizesAreThoseOfTheTable)
{
    void* hd = m_manager->open(0, VX_AVBUF_MODE_WRITE);
    void* sd = m_manager->open(1, VX_AVBUF_MODE_WRITE);
    ASSERT_NE(hd, nullptr);
    ASSERT_NE(sd, nullptr);
    // The largest record is the channel size less 4 bytes. For TX_SD, of 0x400000 = 4194304 bytes,
    // 4194301 are refused and 4194300 accepted; TX_HD takes 8388604.
    std::string big(0x800000 - 4, 'h');
    EXPECT_EQ(write(hd, big), 0x800000 - 4);
    big.resize(0x400000 - 3);
    EXPECT_EQ(write(sd, big), -1);
    big.resize(0x400000 - 4);
    EXPECT_EQ(write(sd, big), 0x400000 - 4);
    m_manager->close(hd);
    m_manager->close(sd);
}

TEST_F(AVBufMng, WriterOnOneChannelErasesOnlyThatChannel)
{
    void* hdWriter = m_manager->open(0, VX_AVBUF_MODE_WRITE);
    void* sdWriter = m_manager->open(1, VX_AVBUF_MODE_WRITE);
    void* hdReader = m_manager->open(0, VX_AVBUF_MODE_READ);
    void* sdReader = m_manager->open(1, VX_AVBUF_MODE_READ);
    ASSERT_EQ(write(hdWriter, "hd frame"), 8);
    ASSERT_EQ(write(sdWriter, "sd frame"), 8);

    // Opening another writer is what erases the channel. The record written above is still unread
    // at this point, so the empty read below can only come from the erasure.
    void* second = m_manager->open(0, VX_AVBUF_MODE_WRITE);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(read(hdReader), "") << "TX_HD was erased";
    EXPECT_EQ(read(sdReader), "sd frame") << "TX_SD keeps its records";
    ASSERT_EQ(write(second, "new"), 3);
    // The reader opened before the erasure stays usable and gets the new record.
    EXPECT_EQ(read(hdReader, 100), "new");

    EXPECT_EQ(m_manager->reset(sdReader), 0);
    for (void* handle : {hdWriter, sdWriter, hdReader, sdReader, second})
        EXPECT_EQ(m_manager->close(handle), 0);
}

TEST_F(AVBufMng, NullHandleIsABadParam)
{
    LogCapture log;
    char buffer[4];
    struct iovec entry = {buffer, sizeof(buffer)};
    EXPECT_EQ(m_manager->close(nullptr), -1);
    EXPECT_EQ(m_manager->read(nullptr, &entry, 1, 0), -1);
    EXPECT_EQ(m_manager->write(nullptr, &entry, 1), -1);
    EXPECT_EQ(m_manager->reset(nullptr), -1);
    // Exactly one message for each of the four calls above; the count is taken before the next
    // refused read could add to it.
    EXPECT_EQ(log.find(kLogger, "bad param").size(), 4u);

    void* reader = m_manager->open(1, VX_AVBUF_MODE_READ);
    // 0x80000000 is one more than the largest int. The handle is valid here, so the refusal is due
    // to the count alone.
    EXPECT_EQ(m_manager->read(reader, &entry, 0x80000000u, 0), -1) << "count out of range";
    EXPECT_EQ(m_manager->close(reader), 0);
}

}  // namespace
