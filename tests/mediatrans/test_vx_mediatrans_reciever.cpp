// The media receivers of the transport library: unicast receivers on loopback inside a network
// namespace of the test's own, with a transmitter at 127.0.0.2 and a stranger at 127.0.0.3.
#include "vx_mediatrans_reciever.h"

#include "NackModule.h"
#include "vx_mediatrans.h"

#include "BoxRoot.h"
#include "LogCapture.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vxtest::LogCapture;
using Bytes = std::vector<uint8_t>;

const char* const kLogger = "sys.mediatrans.reciever";
// All three addresses are on loopback, so one namespace can hold both ends and the receiver can
// still tell senders apart by source address.
const char* const kLocal = "127.0.0.1";
const char* const kTransmitter = "127.0.0.2";
const char* const kStranger = "127.0.0.3";

// A slice-mode video piece with a payload of the given bytes.
Bytes slicePiece(uint8_t fill, uint16_t payload = 10)
{
    _vx_sysnet_slice_head head = {};
    head.u16Kind = VX_SYSNET_KIND_VIDEO;
    head.u16PayloadLen = payload;
    // The payload length stands in the common head and again in the video part; both are set to
    // the same value.
    head.stVideo.u16PayloadLen = payload;
    head.stVideo.u16HeadLen = VX_SYSNET_SLICE_INFO_LEN;
    // The whole buffer is filled first and the header then written over its front, so the fill
    // value shows up in the payload and tells one test datagram from another.
    Bytes bytes(VX_SYSNET_SLICE_HEAD_LEN + payload, fill);
    vx_sysnet_slice_head_wl(bytes.data(), &head);
    return bytes;
}

using mediatest::Peer;

// Whether a thread of the process has the name (as the system keeps it: 15 characters).
bool threadRunning(const std::string& name)
{
    bool found = false;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* task = readdir(tasks)) {
        // A thread may end between the listing and this read, and "." and ".." are listed too. The
        // file then does not open, comm stays empty and nothing matches.
        std::string comm;
        std::getline(std::ifstream(std::string("/proc/self/task/") + task->d_name + "/comm"), comm);
        // The wanted name is cut the same way before comparing: "5G_vx_mediatrans_recieve" becomes
        // "5G_vx_mediatran".
        found = found || comm == name.substr(0, 15);
    }
    closedir(tasks);
    return found;
}

// One instance in a namespace of the test's own, with the datagrams its put-data callback got.
class Receivers : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes before everything else, because sockets and threads belong to the namespace they
        // are created in.
        VXTEST_REQUIRE_NETNS(m_ns);
        // The NACK thread is made anew inside the namespace, by the first receiver.
        NackModule::destroyInstance();
        vx_mediatrans_cfg_t cfg = {};
        cfg.pfnOpenForWrite = open;
        cfg.pfnClose = closeHandle;
        cfg.pfnPutData = put;
        // Only the put callback gets this pointer back; open and closeHandle have no user argument
        // and work on static members.
        cfg.pvUser = this;
        ASSERT_EQ(vx_mediatrans_init(&m_instance, &cfg), 0);
    }
    // Deinit comes first so that no receiver is left using the fixture. The unicast flag and the
    // NACK module belong to the whole process and are reset so that the next test starts from the
    // same state.
    void TearDown() override
    {
        if (m_instance != nullptr) {
            EXPECT_EQ(vx_mediatrans_deinit(m_instance), 0);
        }
        vx_mediatrans_set_unicast(0);
        NackModule::destroyInstance();
    }

    vx_mediatrans_inst_t* inst() { return static_cast<vx_mediatrans_inst_t*>(m_instance); }
    // Both ends use the same port number, so a Peer that plays the transmitter has to bind to
    // kTransmitter with the receiver's port.
    static vx_mediatrans_endpoint_t endpoint(unsigned short port)
    {
        vx_mediatrans_endpoint_t ep = {};
        strcpy(ep.szSrcAddr, kTransmitter);
        ep.u16SrcPort = port;
        strcpy(ep.szDstAddr, kLocal);
        ep.u16DstPort = port;
        return ep;
    }
    int create(unsigned short port)
    {
        vx_mediatrans_endpoint_t ep = endpoint(port);
        return vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_CREATE_RECEIVER, &ep, 0);
    }
    int destroy(unsigned short port)
    {
        vx_mediatrans_endpoint_t ep = endpoint(port);
        return vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_DESTROY_RECEIVER, &ep, 0);
    }
    // Walks the ring from stReceivers back to itself, in list order. The cast holds only as long
    // as the link is at the very start of the receiver record.
    std::vector<vx_mediatrans_reciever_t*> records()
    {
        std::vector<vx_mediatrans_reciever_t*> all;
        for (vx_mediatrans_link_t* link = inst()->stReceivers.next; link != &inst()->stReceivers;
             link = link->next)
            all.push_back(reinterpret_cast<vx_mediatrans_reciever_t*>(link));
        return all;
    }
    // Returns a copy made under the lock, since receiver threads may append at any moment.
    std::vector<Bytes> received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    // Waits for at least this many datagrams. A test that needs an exact number has to check the
    // size itself afterwards.
    bool receivedCount(size_t count)
    {
        return vxtest::eventually([&] { return received().size() >= count; });
    }

    // The address of a slot serves as the handle, so a test can tell from the pointer which
    // channel was opened. The remainder keeps the index within the four slots.
    static void* open(unsigned int chn) { return &s_handles[chn % 4]; }
    static int closeHandle(void*)
    {
        ++s_closed;
        return 0;
    }
    // Runs on the receivers' threads, possibly several at once, so both vectors grow under one
    // lock and entry i of each belongs to the same datagram.
    static int put(void* handle, const void* data, unsigned int length, void* user)
    {
        Receivers* self = static_cast<Receivers*>(user);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_handles.push_back(handle);
        self->m_received.emplace_back(bytes, bytes + length);
        return 0;
    }

    vxtest::NetNamespace m_ns;
    void* m_instance = nullptr;
    std::mutex m_mutex;
    std::vector<Bytes> m_received;
    std::vector<void*> m_handles;
    static int s_handles[4];
    // Never reset between tests, so a test notes the value at its start and checks the difference.
    // Atomic because a close may come from another thread than the test's.
    static std::atomic<int> s_closed;
};

int Receivers::s_handles[4];
std::atomic<int> Receivers::s_closed{0};

struct LinkCase {
    std::string name;
    unsigned short port;
    // The full name; threadRunning() cuts it to the length the system keeps.
    const char* thread;
    const char* log;
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class Link : public Receivers, public testing::WithParamInterface<LinkCase> {};

TEST_P(Link, HandsOnDatagramsFromTheTransmitter)
{
    const LinkCase& c = GetParam();
    LogCapture log;
    Peer transmitter(kTransmitter, c.port);
    ASSERT_TRUE(transmitter.bound());
    ASSERT_EQ(create(c.port), 0);
    // Polled, since the new thread may not have its name yet when create() returns.
    EXPECT_TRUE(vxtest::eventually([&] { return threadRunning(c.thread); }));
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, c.log));
    // The space after the port ends the number, so a longer port that begins with the same digits
    // would not match.
    EXPECT_TRUE(log.contains("root", log4cplus::DEBUG_LOG_LEVEL,
                             "registerSendCallback = " + std::to_string(c.port) + " "));

    // Sent only after create() has returned: a datagram for a port nobody has bound is lost.
    transmitter.sendTo(kLocal, c.port, slicePiece(0x5A));
    ASSERT_TRUE(receivedCount(1));
    EXPECT_EQ(received()[0], slicePiece(0x5A));
    // All the ports tried here open channel 0, whichever link they belong to.
    EXPECT_EQ(m_handles[0], &s_handles[0]);
}

// Of the ports tried, only 40006 takes the 24G path; 40007 is treated as 5G just like 40005.
INSTANTIATE_TEST_SUITE_P(
    Ports, Link,
    testing::Values(
        LinkCase{"link_5g", 40005, "5G_vx_mediatrans_recieve", "##### 5G 从 127.0.0.1:40005 收流"},
        LinkCase{"other_port_is_5g", 40007, "5G_vx_mediatrans_recieve",
                 "##### 5G 从 127.0.0.1:40007 收流"},
        LinkCase{"link_24g", 40006, "24G_vx_mediatrans_recieve", "##### 24G 127.0.0.1:40006 收流"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST_F(Receivers, DropsDatagramsFromAnotherAddressOrInNoMediaLayout)
{
    Peer transmitter(kTransmitter, 40005);
    Peer stranger(kStranger, 40005);
    ASSERT_TRUE(stranger.bound());
    ASSERT_EQ(create(40005), 0);
    // Well formed but from the wrong address, so only the source check can drop it.
    stranger.sendTo(kLocal, 40005, slicePiece(1));
    // Comes from the right address, but these four bytes are the request that the receiving side
    // itself sends as feedback, not a media piece.
    transmitter.sendTo(kLocal, 40005, Bytes{0, 0, 0x27, 0x12});
    transmitter.sendTo(kLocal, 40005, Bytes{});  // an empty datagram does not end the thread
    // Sent last to the same socket, so its arrival shows that the three datagrams before it have
    // been dealt with. Its payload of 9 bytes also sets it apart from the default 10.
    transmitter.sendTo(kLocal, 40005, slicePiece(2, 9));
    ASSERT_TRUE(receivedCount(1));
    EXPECT_EQ(received()[0], slicePiece(2, 9));
    // The stranger's piece, the four-byte datagram and the empty one are each counted once.
    EXPECT_EQ(records()[0]->u32Dropped, 3u);
}

TEST_F(Receivers, TimeOutHandsNothingOnAndIsLoggedOnThe5GLink)
{
    vxtest::BoxRoot box;
    // The file's presence is the switch, its content is empty. It is written before the receiver
    // is created, so the first time-out can already be logged.
    box.writeFile("/tmp/debug_recv_timeout", "");
    LogCapture log;
    ASSERT_EQ(create(40005), 0);
    EXPECT_TRUE(
        vxtest::eventually([&] { return !log.find(kLogger, "##### RX 5G 接收超时").empty(); }));
    EXPECT_TRUE(received().empty());
}

TEST_F(Receivers, DropSwitchHandsNothingOn)
{
    vxtest::BoxRoot box;
    // Turns off handing on for the 24G link alone; the 5G receiver made below serves as the
    // control.
    box.writeFile("/tmp/debug_drop_24g", "");
    Peer transmitter(kTransmitter, 40006);
    ASSERT_EQ(create(40006), 0);
    ASSERT_EQ(create(40005), 0);
    transmitter.sendTo(kLocal, 40006, slicePiece(3));
    transmitter.sendTo(kLocal, 40005, slicePiece(4));
    ASSERT_TRUE(receivedCount(1));
    // The two links have threads of their own, so the 5G piece may arrive before the 24G one has
    // been looked at. The wait gives a wrongly passed piece time to show up.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0], slicePiece(4));
}

struct FlagCase {
    std::string name;
    unsigned char unicast;
    // The transmitter port that must get the request; quietPort is the other link's, which must
    // stay silent.
    unsigned short sendingPort;
    unsigned short quietPort;
};

void PrintTo(const FlagCase& c, std::ostream* out)
{
    *out << c.name;
}

class Feedback : public Receivers, public testing::WithParamInterface<FlagCase> {};

TEST_P(Feedback, GoesOnlyThroughTheLinkTheUnicastFlagChooses)
{
    const FlagCase& c = GetParam();
    // Both peers are bound before anything is sent, because feedback goes back to the endpoint's
    // source address and port.
    Peer sending(kTransmitter, c.sendingPort);
    Peer quiet(kTransmitter, c.quietPort);
    ASSERT_EQ(create(40005), 0);
    ASSERT_EQ(create(40006), 0);
    // The flag is set after both receivers exist, so the choice depends on the flag and not on
    // which link is there: 0 sends through 40006, 1 through 40005.
    vx_mediatrans_set_unicast(c.unicast);
    NackModule::getInstance().AddIFrameRequest();
    EXPECT_EQ(sending.receive(30s), (Bytes{0, 0, 0x27, 0x12}));
    // Checked only after the request has reached the other peer, so a short wait is enough to show
    // that no second copy went out.
    EXPECT_TRUE(quiet.receive(200ms).empty());
}

INSTANTIATE_TEST_SUITE_P(Flag, Feedback,
                         testing::Values(FlagCase{"clear_sends_on_24g", 0, 40006, 40005},
                                         FlagCase{"set_sends_on_5g", 1, 40005, 40006}),
                         [](const testing::TestParamInfo<FlagCase>& info) {
                             return info.param.name;
                         });

// The flag picks 5G while only a 24G receiver exists: the request does not reach the transmitter's
// 5G port.
TEST_F(Receivers, LinkWithoutReceiverSendsNothing)
{
    Peer transmitter(kTransmitter, 40005);
    ASSERT_EQ(create(40006), 0);
    vx_mediatrans_set_unicast(1);
    NackModule::getInstance().AddIFrameRequest();
    EXPECT_TRUE(transmitter.receive(200ms).empty());
}

TEST_F(Receivers, CreatingTheSameReceiverTwiceReplacesIt)
{
    LogCapture log;
    int closedBefore = s_closed;
    ASSERT_EQ(create(40005), 0);
    ASSERT_EQ(create(40005), 0);
    EXPECT_EQ(records().size(), 1u);
    // One close for two creations: the first receiver's handle is given back and the second's is
    // still open.
    EXPECT_EQ(s_closed - closedBefore, 1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL,
                             "##### vx_mediatrans_create_reciever:: destory 127.0.0.1:40005 "));
    // Looked up without polling, so the first receiver's thread must have ended before the second
    // create() returned.
    EXPECT_EQ(log.find(kLogger, "exit success!").size(), 1u);

    ASSERT_EQ(destroy(40005), 0);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(s_closed - closedBefore, 2);
    EXPECT_EQ(destroy(40005), 0);  // none left: nothing to do
}

TEST_F(Receivers, DeinitFreesEveryReceiver)
{
    int closedBefore = s_closed;
    ASSERT_EQ(create(40005), 0);
    ASSERT_EQ(create(40006), 0);
    EXPECT_EQ(vx_mediatrans_deinit(m_instance), 0);
    // Cleared so that TearDown does not deinit the same instance a second time.
    m_instance = nullptr;
    EXPECT_EQ(s_closed - closedBefore, 2);
}

// Receivers made, replaced and destroyed while datagrams arrive and feedback goes out.
TEST_F(Receivers, CreateReplaceDestroyWhileDatagramsArriveAndFeedbackIsSent)
{
    Peer transmitter5G(kTransmitter, 40005);
    Peer transmitter24G(kTransmitter, 40006);
    std::atomic<bool> going{true};
    // The thread uses the peers and the flag by reference, so it has to be joined before they go
    // out of scope.
    std::thread traffic([&] {
        while (going) {
            transmitter5G.sendTo(kLocal, 40005, slicePiece(5));
            transmitter24G.sendTo(kLocal, 40006, slicePiece(6));
            NackModule::getInstance().AddIFrameRequest();
            NackModule::getInstance().AddNack(std::vector<uint32_t>{1, 2, 3});
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 8; ++round) {
        // Alternates the link that carries feedback, so that both get requests while their
        // receivers come and go.
        vx_mediatrans_set_unicast(round % 2);
        // EXPECT and not ASSERT: an early return would destroy a thread that is still joinable,
        // which ends the process.
        EXPECT_EQ(create(40005), 0);
        EXPECT_EQ(create(40006), 0);
        EXPECT_EQ(create(40005), 0);
        EXPECT_EQ(destroy(40006), 0);
    }
    going = false;
    traffic.join();
    // Each round replaces the 5G receiver left by the one before and destroys its 24G receiver, so
    // one record remains at the end.
    EXPECT_EQ(records().size(), 1u);
}

struct RefusalCase {
    std::string name;
    // False takes the open callback away before creation; true keeps it, so that the port alone is
    // the reason for refusal.
    bool openCallback;
    unsigned short port;
    const char* log;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class Refusal : public Receivers, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, LeavesNoRecord)
{
    const RefusalCase& c = GetParam();
    // Changes the configuration inside the live instance, as the fixture has already run init with
    // a valid callback.
    if (!c.openCallback)
        inst()->stCfg.pfnOpenForWrite = nullptr;
    LogCapture log;
    EXPECT_EQ(create(c.port), -1);
    // A refused creation must not leave a half-made record in the list, where later walks and
    // deinit would meet it.
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(log.find(kLogger, c.log).empty());
    EXPECT_FALSE(log.find(kLogger, "fail!").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(RefusalCase{"no_open_callback", false, 40005, "openRead function is NULL!!"},
                    RefusalCase{"port_zero", true, 0, "bad mediatrans reciever port(0)"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(Receivers, BroadcastOperationsWithoutBroadcastReceiverLeaveTheBuffers)
{
    vx_mediatrans_endpoint_t ep = endpoint(40005);
    ASSERT_EQ(create(40005), 0);
    LogCapture log;
    // Any value other than 0 will do: a holder with no frame yet would write 0, so a 7 that
    // survives shows that the buffer was not touched.
    signed char signal = 7;
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_BROADCAST_SIGNAL, &signal, 0), 0);
    EXPECT_EQ(signal, 7);
    double rate = 0.5;
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_BROADCAST_LOSS_RATE, &rate, 0), 0);
    EXPECT_EQ(rate, 0.5);
    // A null result buffer is an error even with no broadcast receiver, whereas a valid one gives
    // 0.
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_BROADCAST_LOSS_RATE, nullptr, 0), -1);
    EXPECT_FALSE(log.find(kLogger, "Failed, parameter error").empty());
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_START_BROADCAST_RECEIVER, &ep, 0), 0);
    EXPECT_FALSE(log.find(kLogger, "=== start ===").empty());
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_DESTROY_BROADCAST_RECEIVER, &ep, 0), 0);
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_RESTART_BROADCAST_RECEIVER, nullptr, 0),
              0);
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_STOP_BROADCAST_RECEIVER, nullptr, 0), 0);
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_RESTART_BROADCAST_RECEIVER, nullptr, 0),
              0);
    // The same stop call gives 0 with a live instance, so the -1 here is due to the null instance
    // alone.
    EXPECT_EQ(vx_mediatrans_ctrl(nullptr, VX_MEDIATRANS_STOP_BROADCAST_RECEIVER, nullptr, 0), -1);
}

TEST_F(Receivers, BroadcastHolderIsMadeBesideTheUnicastReceiversAndReplacedAlone)
{
    ASSERT_EQ(create(40005), 0);
    LogCapture log;
    ASSERT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_CREATE_BROADCAST_RECEIVER, nullptr, 0),
              0);
    EXPECT_TRUE(vxtest::eventually([] { return threadRunning("wb_vx_mediatrans_recieve"); }));
    EXPECT_FALSE(log.find(kLogger, "============ CreateWifiBroadcastReceiver =========").empty());
    ASSERT_EQ(records().size(), 2u);
    // New records go to the end of the list, so the unicast receiver is at index 0 and the
    // broadcast holder at index 1.
    EXPECT_FALSE(records()[0]->pBroadcast);
    ASSERT_TRUE(records()[1]->pBroadcast);
    EXPECT_EQ(records()[1]->u32Chn, 0u);
    EXPECT_EQ(records()[1]->pvHandle, &s_handles[0]);

    // A second holder replaces the first; the unicast receiver stays.
    ASSERT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_CREATE_BROADCAST_RECEIVER, nullptr, 0),
              0);
    ASSERT_EQ(records().size(), 2u);
    // The unicast record is still first, so the replacement took out the old holder only.
    EXPECT_EQ(records()[0]->u16DstPort, 40005);
    EXPECT_TRUE(records()[1]->pBroadcast);

    signed char signal = 7;
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_BROADCAST_SIGNAL, &signal, 1), 0);
    EXPECT_EQ(signal, 0);  // no frame yet
    double rate = 0.5;
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_BROADCAST_LOSS_RATE, &rate, 1), 0);
    // The 0.5 is overwritten, unlike in the case without a holder, where the buffer keeps its
    // value.
    EXPECT_EQ(rate, 0.0);
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_RESTART_BROADCAST_RECEIVER, nullptr, 0),
              0);

    // Called here and not left to TearDown, so that the check below can see the thread gone. That
    // check does not poll, so the thread must have ended when deinit returns.
    EXPECT_EQ(vx_mediatrans_deinit(m_instance), 0);
    m_instance = nullptr;
    EXPECT_FALSE(threadRunning("wb_vx_mediatrans_recieve"));
}

TEST_F(Receivers, BroadcastStartRefusesAnAddressTextThatIsNotTwelveHexDigits)
{
    ASSERT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_CREATE_BROADCAST_RECEIVER, nullptr, 0),
              0);
    vx_mediatrans_endpoint_t ep = {};
    // Exactly twelve characters long, so a check of the length alone would let it through; it
    // fails because not all of them are hexadecimal digits.
    strcpy(ep.szText, "0211' or 1=1");
    LogCapture log;
    // The call still returns 0, so the refusal has to be read from the log and from what did not
    // start.
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_START_BROADCAST_RECEIVER, &ep, 0), 0);
    EXPECT_FALSE(log.find("root", "Failed to Init, broadcast_mac_addr is not 12 hexadecimal digits")
                     .empty());
    // Neither a filter was logged nor a capture thread started, so the refusal came before the
    // text was put to use.
    EXPECT_TRUE(log.find("root", "filter:").empty());
    EXPECT_FALSE(threadRunning("WifiRecv"));
}

}  // namespace
