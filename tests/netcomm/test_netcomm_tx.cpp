// What the codec manager uses of the session, Wi-Fi and IPC managers: the input state, the
// transport mode and the message to the local upgrade service; and the receivers' stream
// requests the session managers read from the box root.
#include "BoxRoot.h"
#include "LogCapture.h"
#include "StreamRequests.h"
#include "VXIpcMng.h"
#include "VXNetCfgMng.h"
#include "VXNetCommMng.h"
#include "vx_socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using vxtest::LogCapture;

// The stored pair is read back through the out parameters, and the debug line shows that status
// and mode are not swapped on the way in.
TEST(NetCommMng, InputInfoIsWhatWasLastStored)
{
    // The capture is opened before the store because the line it looks for is written during
    // SetInputInfo itself.
    LogCapture log;
    CVXNetCommMng* manager = CVXNetCommMng::instance();
    manager->SetInputInfo(1, 16);
    EXPECT_TRUE(log.contains("sys.netcommmng", log4cplus::DEBUG_LOG_LEVEL,
                             "u32VidSrcStatus:1 u32ViMode:16"));
    uint32_t status = 0, mode = 0;
    ASSERT_EQ(manager->GetInputInfo(&status, &mode), 0);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(mode, 16u);
    // Either pointer being null is enough for -1, even when the other one could be filled.
    EXPECT_EQ(manager->GetInputInfo(nullptr, &mode), -1);
    EXPECT_EQ(manager->GetInputInfo(&status, nullptr), -1);
    EXPECT_TRUE(log.contains("sys.netcommmng", log4cplus::ERROR_LOG_LEVEL, "bad param."));
    // The pair lives in the manager that instance() hands out, so it is put back to zero for tests
    // that run later in the process.
    manager->SetInputInfo(0, 0);
}

// Who may ask the broadcast sender for retransmissions: the receivers of the 2.4 GHz sessions.
TEST(NetCommMng, KnowsOnlyTheReceiversOfItsSessions)
{
    CVXNetCommMng* manager = CVXNetCommMng::instance();
    CVXNetCommMng::Receiver receiver;
    receiver.strAddr = "192.168.219.20";
    manager->UpdateReceiver(receiver);
    EXPECT_TRUE(manager->KnowsReceiver("192.168.219.20"));
    EXPECT_FALSE(manager->KnowsReceiver("192.168.219.66"));
    // This address is the stored one without its last digit; a lookup that compared only the
    // leading characters would wrongly accept it.
    EXPECT_FALSE(manager->KnowsReceiver("192.168.219.2"));
    EXPECT_FALSE(manager->KnowsReceiver(nullptr));
    manager->RemoveAllReceivers();
    EXPECT_FALSE(manager->KnowsReceiver("192.168.219.20"));
}

TEST(NetCfgMng, TransModeIsUnicastUntilSet)
{
    LogCapture log;
    CVXNetCfgMng* manager = CVXNetCfgMng::instance();
    // Starting from -1 proves that the 0 below was written by GetTransMode and is not a leftover.
    int mode = -1;
    ASSERT_EQ(manager->GetTransMode(&mode), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(manager->SetTransMode(1), 0);
    ASSERT_EQ(manager->GetTransMode(&mode), 0);
    EXPECT_EQ(mode, 1);
    // Only 0 and 1 are accepted here. The next line sets 0 again, since the first check of this
    // test relies on nobody having left another mode behind.
    EXPECT_EQ(manager->SetTransMode(2), -1);
    EXPECT_EQ(manager->SetTransMode(0), 0);
    EXPECT_EQ(manager->GetTransMode(nullptr), -1);
    EXPECT_TRUE(log.contains("sys.netcfgmng", log4cplus::ERROR_LOG_LEVEL, "Bad param."));
}

TEST(IpcMng, MessageWithoutListeningPeerFails)
{
    vxtest::BoxRoot box;
    LogCapture log;
    EXPECT_EQ(CVXIpcMng::instance()->SendMsg(VX_IPC_ID_UPGRADE, 181, nullptr, 0), -1);
    EXPECT_TRUE(log.contains("sys.ipcmng", log4cplus::ERROR_LOG_LEVEL, "IPC send fail"));
    EXPECT_EQ(CVXIpcMng::instance()->SendMsg(7, 181, nullptr, 0), -1) << "unknown peer";
    EXPECT_EQ(CVXIpcMng::instance()->SendMsg(VX_IPC_ID_UPGRADE, 181, nullptr, 4), -1)
        << "a length without data";
}

TEST(IpcMng, MessageReachesTheUpgradeService)
{
    vxtest::BoxRoot box;
    // The socket has to exist before the send: as the test above shows, a message without a
    // listening peer fails.
    int service = vx_create_local_udpsvr("/tmp/upgradeUnixUdp");
    ASSERT_GT(service, 0);
    const unsigned char data[3] = {0xAA, 0xBB, 0xCC};
    ASSERT_EQ(CVXIpcMng::instance()->SendMsg(VX_IPC_ID_UPGRADE, 0x01020304, data, 3), 0);
    unsigned char datagram[32];
    int n = vx_local_udp_recv(service, nullptr, 0, datagram, sizeof(datagram));
    // The command comes first as four bytes, lowest first (0x01020304 gives 04 03 02 01), then the
    // length 3 in the same order, then the data: 4 + 4 + 3 = 11 bytes.
    const unsigned char expected[11] = {0x04, 0x03, 0x02, 0x01, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC};
    // The length is asserted before the compare, so memcmp never looks at bytes that were not
    // received.
    ASSERT_EQ(n, 11);
    EXPECT_EQ(memcmp(datagram, expected, sizeof(expected)), 0);
    vx_close(service);
}

struct RequestsCase {
    const char* name;
    std::optional<std::string> content;  // none: no file
    std::vector<std::pair<std::string, int>> expected;
    bool skippedLogged;
};

class RequestedStreamsFile : public testing::TestWithParam<RequestsCase> {};

TEST_P(RequestedStreamsFile, KeepsTheWellFormedLines)
{
    const char* const setting = "/sim/unicast_receivers";
    vxtest::BoxRoot box;
    // Without content no file is written at all, which is a different case from an empty file.
    if (GetParam().content)
        box.writeFile(setting, *GetParam().content);
    LogCapture log;
    std::vector<std::pair<std::string, int>> got;
    for (const StreamRequest& request : RequestedStreams(setting, "sys.netcomm5gmng"))
        got.emplace_back(request.address, request.streamType);
    EXPECT_EQ(got, GetParam().expected);
    // Compared for equality, so a case with false also demands that the error is absent.
    EXPECT_EQ(log.contains("sys.netcomm5gmng", log4cplus::ERROR_LOG_LEVEL,
                           "/sim/unicast_receivers: line skipped, not <IPv4 address> <0|1>"),
              GetParam().skippedLogged);
}

// GoodLines has a blank line and a last line without a newline, and neither counts as malformed.
// NulInAddress passes its length, 14 + 1 + 4 = 19, because a plain literal would end at the NUL; a
// parser that stopped there would see a good address and miss the x behind it.
INSTANTIATE_TEST_SUITE_P(
    Lines, RequestedStreamsFile,
    testing::Values(
        RequestsCase{"MissingFile", std::nullopt, {}, false},
        RequestsCase{"GoodLines",
                     "192.168.218.20 1\n\n10.0.0.7 0",
                     {{"192.168.218.20", 1}, {"10.0.0.7", 0}},
                     false},
        RequestsCase{"MalformedLine", "192.168.218 1\n10.0.0.7 0\n", {{"10.0.0.7", 0}}, true},
        RequestsCase{"TypeOutOfRange", "192.168.218.20 2\n", {}, true},
        RequestsCase{"ExtraField", "192.168.218.20 1 5\n10.0.0.7 0\n", {{"10.0.0.7", 0}}, true},
        RequestsCase{"NulInAddress", std::string("192.168.218.20\0x 1\n", 19), {}, true}),
    [](const testing::TestParamInfo<RequestsCase>& info) { return std::string(info.param.name); });

}  // namespace
