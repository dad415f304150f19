// The receiver's Wi-Fi manager: the transmitter's transport information in broadcast mode
// starts broadcast reception and leaves its MAC text for later starts.
#include "VXNetCfgMng.h"

#include "LogCapture.h"
#include "VXAVBufMng.h"
#include "VXMediaTransMng.h"
#include "vx_tx_info.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

class RxNetCfgBroadcast : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CVXAVBufMng::instance()->Init(), 1);
        ASSERT_EQ(CVXMediaTransMng::instance()->Init(), 1);
    }
    void TearDown() override
    {
        EXPECT_EQ(CVXMediaTransMng::instance()->CleanUp(), 1);
        CVXAVBufMng::instance()->CleanUp();
    }
    // Whether a line ending in "mac:<text>" was logged.
    static bool loggedMac(const vxtest::LogCapture& log, const std::string& mac)
    {
        const std::string text = "mac:" + mac;
        for (const vxtest::LogLine& line : log.find("sys.netcfgmng", text))
            if (line.message.size() >= text.size() &&
                line.message.compare(line.message.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }

    CVXNetCfgMng* m_netcfg = CVXNetCfgMng::instance();
};

TEST_F(RxNetCfgBroadcast, TransportInformationStartsReceptionAndKeepsTheMac)
{
    _vx_network_5G_info info = {};
    info.s32TransMode = 1;
    memcpy(info.szMac, "AABBCCDDEEFF", 12);
    memcpy(info.szPasswd, "secret-phrase", 13);
    vxtest::LogCapture log;
    EXPECT_EQ(m_netcfg->HandleBrocastSta(&info), 0);
    EXPECT_TRUE(loggedMac(log, "AABBCCDDEEFF"));
    EXPECT_TRUE(log.find("sys.mediatransmng", "Fail to start reciver.").empty());
    // The next start of reception (the station side's mode result) takes the kept text.
    log.clear();
    const int mode = 1;
    EXPECT_EQ(m_netcfg->_handleSetModeResult(&mode, sizeof(mode)), 1);
    EXPECT_TRUE(loggedMac(log, "AABBCCDDEEFF"));
    for (const vxtest::LogLine& line : log.lines())
        EXPECT_EQ(line.message.find("secret-phrase"), std::string::npos);
    EXPECT_EQ(CVXMediaTransMng::instance()->SetReceiverMode(0), 0);
}

// A MAC field filled to its end without a terminator gives a text of 15 characters; a missing
// record is refused.
TEST_F(RxNetCfgBroadcast, FullMacFieldIsCutAndNoRecordIsRefused)
{
    _vx_network_5G_info info = {};
    info.s32TransMode = 1;
    memset(info.szMac, 'A', sizeof(info.szMac));
    vxtest::LogCapture log;
    EXPECT_EQ(m_netcfg->HandleBrocastSta(&info), 0);
    EXPECT_TRUE(loggedMac(log, std::string(15, 'A')));
    EXPECT_EQ(m_netcfg->HandleBrocastSta(nullptr), -1);
    EXPECT_FALSE(log.find("sys.netcfgmng", "bad param.").empty());
}

}  // namespace
