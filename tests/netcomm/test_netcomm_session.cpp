// Control sessions on real sockets, in a private network namespace with the box's addresses,
// judged by the scripted peer (tests/peers/session_peer.py): how a byte stream is cut into
// frames, the replacement of a peer that reconnects, many peers at once, a peer that stops
// reading, UDP sessions, and the time-outs on the process clock (FakeClock).
#include "SessionFixture.h"

#include "FakeClock.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include "vx_socket.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using vxtest::Bytes;
using vxtest::Event;
using vxtest::Instance;
using vxtest::Recorder;
using vxtest::SessionPeer;

// The TCP port of server() and of the client configurations. The Silence test spells it out as the
// text 11114 in its connect command, so the two have to change together.
const uint16_t kPort = 11114;
const std::string kBox = vxtest::kBoxAddr;

// Each test gets a fresh network, clock and recorder. The helpers start a server and open
// connections one at a time, waiting on the recorder in between, so a test knows which session
// belongs to which connection.
class Sessions : public testing::Test {
protected:
    void SetUp() override
    {
        VXTEST_REQUIRE_NETNS(m_ns);
        ASSERT_TRUE(vxtest::MakeBoxNetwork(m_ns));
    }

    // A server of the protocol on the box address, started.
    std::unique_ptr<Instance> server(uint32_t protocol, uint32_t keepalive = 0)
    {
        std::unique_ptr<Instance> instance(new Instance(
            vxtest::Config(VX_NETCOMM_ROLE_SERVER, protocol, kPort, &m_recorder, keepalive),
            m_recorder));
        // An EXPECT, because ASSERT macros can't be used in a function that returns a value. When
        // the start fails the test is marked failed but still runs on with the instance.
        EXPECT_EQ(vx_netcomm_start(instance->get()), 0);
        return instance;
    }

    // The peer's connection NAME from its own address, once the server has built its session.
    void connect(SessionPeer& peer, const std::string& name, int address)
    {
        // The recorder's counts are cumulative, so the count is taken before connecting and the
        // wait is for one more. For a second connection built is 1 and the wait is for 2, which
        // the first connection's event can't satisfy.
        const size_t built = m_recorder.count(VX_NETCOMM_EVENT_CONNECTED);
        ASSERT_TRUE(peer.run("connect " + name + " " + kBox + " " + std::to_string(kPort) + " " +
                                 vxtest::PeerAddr(address),
                             "connected " + name))
            << peer.output();
        ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_CONNECTED, built + 1));
    }

    // Members are destroyed in reverse order, so the namespace outlives the clock and the
    // recorder. Instances keep a pointer to the recorder; they live in test bodies or derived
    // fixtures and so are gone before it.
    vxtest::NetNamespace m_ns;
    vxtest::FakeClock m_clock;
    Recorder m_recorder;
};

// ---- cutting the stream, per framing ----

struct CutFraming {
    // Serves both as the framing word in the peer's commands and as the suffix of the test's name,
    // so it has to be one the peer script knows and may hold only letters, digits and underscores.
    std::string name;
    uint32_t protocol;
};

// Runs each test once per framing against a started server with one connection, named c. The tests
// send frames as id:kind:payload, with the payload in hex, and compare what the recorder saw.
class StreamCutting : public Sessions, public testing::WithParamInterface<CutFraming> {
protected:
    void SetUp() override
    {
        Sessions::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns from that function alone. Without
        // this check a server would be started with no network set up for it.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_server = server(GetParam().protocol);
        connect(m_peer, "c", 0);
    }
    // Frames separated by spaces go out in a single send command: "0x11:0:0102 0x12:0:030405" is
    // two requests with payloads of two and three bytes.
    void send(const std::string& frames)
    {
        ASSERT_TRUE(m_peer.run("send c " + GetParam().name + " " + frames, "sent c"));
    }
    // Sends a marker frame (id 0x7E) and waits for it: whatever the peer sent before it has been
    // read and cut.
    void marker()
    {
        // Counted before sending, so that a marker from an earlier call doesn't end the wait at
        // once.
        const size_t before = requests(0x7E);
        send("0x7E:0:ee");
        ASSERT_TRUE(vxtest::eventually([&] { return requests(0x7E) > before; }));
    }
    // Counts events of whatever type carry this id, apart from the connected event; a response
    // with the id counts as well as a request.
    size_t requests(uint32_t id) const
    {
        size_t n = 0;
        for (const Event& e : m_recorder.events())
            if (e.event != VX_NETCOMM_EVENT_CONNECTED && e.id == id)
                ++n;
        return n;
    }
    // Requests and responses in the order of the recorder. The marker frame is among them, so
    // after marker() the expected size is one more than the frames under test.
    std::vector<Event> delivered() const
    {
        std::vector<Event> found;
        for (const Event& e : m_recorder.events())
            if (e.event == VX_NETCOMM_EVENT_REQUEST || e.event == VX_NETCOMM_EVENT_RESPONSE)
                found.push_back(e);
        return found;
    }

    SessionPeer m_peer;
    std::unique_ptr<Instance> m_server;
};

TEST_P(StreamCutting, TwoFramesInOneWriteGiveTwoEventsInOnePass)
{
    send("0x11:0:0102 0x12:0:030405");
    ASSERT_TRUE(vxtest::eventually([&] { return delivered().size() >= 2; }));
    const std::vector<Event> events = delivered();
    // The wait ends at two or more events; the exact count then catches an extra one already
    // recorded.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, 0x11u);
    EXPECT_EQ(events[0].payload, (Bytes{1, 2}));
    EXPECT_EQ(events[1].id, 0x12u);
    EXPECT_EQ(events[1].payload, (Bytes{3, 4, 5}));
    // Equal pass numbers show that the second frame was cut in the same pass as the first and did
    // not wait for more input.
    EXPECT_EQ(events[0].pass, events[1].pass);
}

TEST_P(StreamCutting, AFrameSplitAtEveryByteArrivesOnceWhole)
{
    ASSERT_TRUE(m_peer.run("bytewise c " + GetParam().name + " 0x21:0:a1a2a3a4", "sent c"));
    marker();
    const std::vector<Event> events = delivered();
    // The split frame and the marker. A piece delivered early, or the frame delivered twice, would
    // raise the count.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, 0x21u);
    EXPECT_EQ(events[0].payload, (Bytes{0xa1, 0xa2, 0xa3, 0xa4}));
}

TEST_P(StreamCutting, IdZeroIsConsumedUnseen)
{
    send("0:0:0102");
    marker();
    // The one event is the marker's. Its arrival also shows that the frame with id 0 was taken off
    // the stream and didn't block what followed.
    EXPECT_EQ(delivered().size(), 1u);
}

TEST_P(StreamCutting, AReplySentInsideTheCallbackArrives)
{
    Instance* instance = m_server.get();
    // The lambda captures the plain pointer by value, since the local variable ends with the test
    // body while the recorder still holds the callback. The instance itself belongs to the
    // fixture.
    m_recorder.onEvent([instance](const Event& e) {
        if (e.id == 0x31)
            instance->send(e.session, 0x32, Bytes{9, 8, 7}, 1);
    });
    send("0x31:0:01");
    // The peer prints ids in decimal: the reply's 0x32 reads as 50.
    ASSERT_TRUE(m_peer.run("recv c " + GetParam().name, "frame c 50"));
    // The generic framing carries the kind, here 1 for a response. For the other two framings the
    // peer prints a dash in its place.
    const std::string kind = GetParam().protocol == VX_NETCOMM_PROTOCOL_GENERIC ? "1" : "-";
    EXPECT_NE(m_peer.output().find("frame c 50 " + kind + " 090807"), std::string::npos)
        << m_peer.output();
}

INSTANTIATE_TEST_SUITE_P(Framings, StreamCutting,
                         testing::Values(CutFraming{"generic", VX_NETCOMM_PROTOCOL_GENERIC},
                                         CutFraming{"phonectrl", VX_NETCOMM_PROTOCOL_PHONECTRL},
                                         CutFraming{"upgrade", VX_NETCOMM_PROTOCOL_UPGRADE}),
                         [](const testing::TestParamInfo<CutFraming>& info) {
                             return info.param.name;
                         });

// A suite of its own, so that its tests can be instantiated for the generic framing alone; written
// on StreamCutting they would run for all three framings.
class GenericCutting : public StreamCutting {};

TEST_P(GenericCutting, TypeTwoIsConsumedUnseenAndAResponseIsEventFour)
{
    send("0x41:2:01 0x42:1:02");
    marker();
    const std::vector<Event> events = delivered();
    // The response 0x42 and the marker. The type 2 frame 0x41 leaves no event, yet the frame
    // behind it in the same write is still found.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, 0x42u);
    EXPECT_EQ(events[0].event, VX_NETCOMM_EVENT_RESPONSE);
}

TEST_P(GenericCutting, ABadHeaderDropsTheBufferAndTheNextGoodFrameArrives)
{
    // The bytes begin with aabb and have 16 bytes before the payload, like a good generic frame,
    // with 0x41 in the place of the id and 01ff after it. The header is expected to be refused, so
    // no event 0x41 may appear.
    ASSERT_TRUE(m_peer.run("raw c aabb000000010004000000000000004101ff", "sent c"));
    // The bad bytes have to be read and dropped before the good frame is sent. If both lay in the
    // buffer together, the good frame would be dropped with it. For the same reason marker() is
    // not used here.
    ASSERT_TRUE(m_server->settle());
    send("0x43:0:0a");
    ASSERT_TRUE(vxtest::eventually([&] { return delivered().size() >= 1; }));
    EXPECT_EQ(delivered().at(0).id, 0x43u);
    EXPECT_EQ(delivered().at(0).payload, Bytes{0x0a});
}

INSTANTIATE_TEST_SUITE_P(Generic, GenericCutting,
                         testing::Values(CutFraming{"generic", VX_NETCOMM_PROTOCOL_GENERIC}),
                         [](const testing::TestParamInfo<CutFraming>& info) {
                             return info.param.name;
                         });

// Separate from StreamCutting because the wrong checksum is a case of the upgrade framing.
class UpgradeCutting : public StreamCutting {};

TEST_P(UpgradeCutting, ABadChecksumAfterAGoodFrameIsDropped)
{
    send("0x51:0:01 0x52:0:02:badsum");
    marker();
    const std::vector<Event> events = delivered();
    // The good frame and the marker. The frame 0x52 gives no event, and the session still delivers
    // what comes after it.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, 0x51u);
    EXPECT_EQ(events[1].id, 0x7Eu);
}

INSTANTIATE_TEST_SUITE_P(Upgrade, UpgradeCutting,
                         testing::Values(CutFraming{"upgrade", VX_NETCOMM_PROTOCOL_UPGRADE}),
                         [](const testing::TestParamInfo<CutFraming>& info) {
                             return info.param.name;
                         });

// ---- peers ----

TEST_F(Sessions, AReconnectingPeerReplacesItsOldSession)
{
    std::unique_ptr<Instance> instance = server(VX_NETCOMM_PROTOCOL_GENERIC);
    // A session's address text is valid on the instance's thread until its event 2: it is read
    // in the callback.
    std::mutex addressMutex;
    // Written on the instance's thread and read by the test, hence the mutex. Each connected event
    // overwrites it, so after both connections it holds the address of the second session.
    std::string newAddress;
    Instance* raw = instance.get();
    m_recorder.onEvent([&](const Event& e) {
        if (e.event != VX_NETCOMM_EVENT_CONNECTED)
            return;
        const char* address = vx_netcomm_get_ipaddr(raw->get(), e.session);
        std::lock_guard<std::mutex> lock(addressMutex);
        // The null check is needed because assigning a null pointer to a std::string is undefined
        // behaviour.
        newAddress = address != nullptr ? address : "";
    });
    SessionPeer peer;
    // Both connections come from address 0. The shared source address is what makes the second one
    // a reconnect and not another peer.
    connect(peer, "old", 0);
    connect(peer, "new", 0);
    const std::vector<Event> events = m_recorder.events();
    // The order matters: the old session's disconnected event comes before the new session's
    // connected event. As connect() waits for the latter, all three are recorded by now.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event, VX_NETCOMM_EVENT_CONNECTED);
    EXPECT_EQ(events[1].event, VX_NETCOMM_EVENT_DISCONNECTED);
    EXPECT_EQ(events[1].session, events[0].session);
    EXPECT_EQ(events[2].event, VX_NETCOMM_EVENT_CONNECTED);
    ASSERT_TRUE(peer.run("expect_eof old", "eof old"));
    // The new session is the peer's.
    std::lock_guard<std::mutex> lock(addressMutex);
    EXPECT_EQ(newAddress, vxtest::PeerAddr(0));
}

TEST_F(Sessions, TwelvePeersOnTwelveAddressesAreAllDelivered)
{
    std::unique_ptr<Instance> instance = server(VX_NETCOMM_PROTOCOL_GENERIC);
    SessionPeer peer;
    // Each connection needs its own source address, since a second one from the same address would
    // replace the first session.
    for (int i = 0; i < 12; ++i)
        connect(peer, "p" + std::to_string(i), i);
    // command() is used here and no answer of the peer is awaited; the twelve request events below
    // show that the frames arrived. The ids are 0x100 to 0x10B.
    for (int i = 0; i < 12; ++i)
        peer.command("send p" + std::to_string(i) + " generic " + std::to_string(0x100 + i) +
                     ":0:01");
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_REQUEST, 12)) << peer.output();
    std::set<uint32_t> ids;
    for (const Event& e : m_recorder.of(VX_NETCOMM_EVENT_REQUEST))
        ids.insert(e.id);
    // Collected in a set because the order between sessions is not fixed. Twelve different ids
    // rule out one peer counted twice in place of another.
    EXPECT_EQ(ids.size(), 12u);
    EXPECT_EQ(m_recorder.count(VX_NETCOMM_EVENT_DISCONNECTED), 0u);
}

TEST_F(Sessions, APeerThatStopsReadingFailsItsSendAndOthersAreAnswered)
{
    std::unique_ptr<Instance> instance = server(VX_NETCOMM_PROTOCOL_GENERIC);
    Instance* raw = instance.get();
    m_recorder.onEvent([raw](const Event& e) {
        if (e.event == VX_NETCOMM_EVENT_REQUEST && e.id == 0x61)
            raw->send(e.session, 0x62, Bytes{1}, 1);
    });
    SessionPeer peer;
    const size_t built = m_recorder.count(VX_NETCOMM_EVENT_CONNECTED);
    // Written out because connect() has no way to pass the extra last argument.
    ASSERT_TRUE(peer.run(
        "connect stuck " + kBox + " " + std::to_string(kPort) + " " + vxtest::PeerAddr(0) + " 4096",
        "connected stuck"));
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_CONNECTED, built + 1));
    // Has to be taken before the other peer connects, while the newest connected event is still
    // this peer's.
    void* stuck = m_recorder.of(VX_NETCOMM_EVENT_CONNECTED).back().session;
    connect(peer, "other", 1);

    // Large frames to the peer that reads nothing, until one cannot go.
    std::atomic<int> failedAfter{-1};
    // The sends run on their own thread so that the test can talk to the other peer in the
    // meantime.
    std::thread sender([&] {
        const Bytes big(30000, 0x5A);
        // The bound ends the loop after 1000 frames of 30000 bytes, about 30 MB, even if no send
        // fails. failedAfter then stays at -1 and the check after the join reports it.
        for (int i = 0; i < 1000; ++i) {
            if (raw->send(stuck, 0x63, big) != 0) {
                failedAfter = i;
                return;
            }
        }
    });
    // Meanwhile the other peer is answered.
    ASSERT_TRUE(peer.run("send other generic 0x61:0:01", "sent other"));
    // The reply 0x62 is 98 in decimal, of kind 1, with the payload 01.
    ASSERT_TRUE(peer.run("recv other generic", "frame other 98 1 01")) << peer.output();
    sender.join();
    // Above 0 means that at least the first frame was accepted, so the failure comes from the peer
    // not reading and not from a session that never worked.
    EXPECT_GT(failedAfter.load(), 0);
    // The failed send closed the session.
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_DISCONNECTED, 1));
    EXPECT_EQ(m_recorder.of(VX_NETCOMM_EVENT_DISCONNECTED).at(0).session, stuck);
    // The closed session's pointer is used only as a handle here: a send to it has to report
    // failure.
    EXPECT_NE(raw->send(stuck, 0x63, Bytes{1}), 0);
}

// ---- UDP ----

class UdpSessions : public Sessions {
protected:
    // A phonectrl server with TCP on port 60007, UDP on port 60006 and a keepalive of 5000 ms. The
    // UDP tests send to 60006.
    std::unique_ptr<Instance> phone()
    {
        vx_netcomm_cfg_t cfg = vxtest::Config(VX_NETCOMM_ROLE_SERVER, VX_NETCOMM_PROTOCOL_PHONECTRL,
                                              60007, &m_recorder, 5000);
        cfg.u8UdpOn = 1;
        strncpy(cfg.szUdpAddr, vxtest::kBoxAddr, sizeof(cfg.szUdpAddr) - 1);
        cfg.u16UdpPort = 60006;
        std::unique_ptr<Instance> instance(new Instance(cfg, m_recorder));
        EXPECT_EQ(vx_netcomm_start(instance->get()), 0);
        return instance;
    }
};

TEST_F(UdpSessions, ADatagramIsARequestAndTheReplyGoesToItsSource)
{
    std::unique_ptr<Instance> instance = phone();
    Instance* raw = instance.get();
    m_recorder.onEvent([raw](const Event& e) {
        if (e.event == VX_NETCOMM_EVENT_REQUEST)
            raw->send(e.session, 0x0B, Bytes{0xCA, 0xFE});
    });
    SessionPeer peer;
    ASSERT_TRUE(peer.run("udp u " + vxtest::PeerAddr(3), "udp u"));
    ASSERT_TRUE(peer.run("sendto u " + kBox + " 60006 phonectrl 0x0A:0:112233", "sent u"));
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_REQUEST, 1));
    const Event e = m_recorder.of(VX_NETCOMM_EVENT_REQUEST).at(0);
    EXPECT_EQ(e.id, 0x0Au);
    EXPECT_EQ(e.payload, (Bytes{0x11, 0x22, 0x33}));
    ASSERT_TRUE(peer.run("recvfrom u phonectrl", "datagram u")) << peer.output();
    // The reply has to come from the address and port the request was sent to. Its id 0x0B is
    // printed as 11, and the payload as cafe.
    EXPECT_NE(peer.output().find("datagram u " + kBox + " 60006 11 cafe"), std::string::npos)
        << peer.output();
    // A UDP session is no TCP session.
    EXPECT_EQ(vx_netcomm_disconnect(instance->get(), e.session), -1);
}

TEST_F(UdpSessions, AThousandSourceAddressesStayWithinTheCap)
{
    std::unique_ptr<Instance> instance = phone();
    // A local route makes the whole range count as the host's own, so sockets can bind to each
    // source address without it being added to an interface.
    ASSERT_TRUE(m_ns.ip({"route", "add", "local", "10.1.0.0/16", "dev", "lo"}));
    uint8_t frame[64];
    const uint8_t tag[VX_NETCOMM_TAG_SIZE] = {'1'};
    const uint8_t payload[1] = {7};
    // Packed once and sent a thousand times: the datagrams are identical, and the source is what
    // tells them apart.
    const int length = vx_netcomm_prt_pack_phonectrldata(frame, 0x0C, payload, 1, tag, 1);
    size_t most = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string source =
            "10.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
        const int fd = vx_socket(VX_SOCK_UDP);
        ASSERT_GT(fd, 0);
        ASSERT_EQ(vx_bind(fd, VX_BIND_IPV4, source.c_str(), 0), 0);
        ASSERT_EQ(vx_udp_send(fd, frame, length, vxtest::kBoxAddr, 60006), length);
        vx_close(fd);
        // One at a time, so that the receiver's sessions are counted as it goes.
        ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_REQUEST, size_t(i) + 1));
        // The receiver's thread changes the session list, so its size is read under the list's
        // mutex. The lock ends with the loop body, before the next datagram is sent.
        std::lock_guard<std::mutex> lock(instance->get()->listMutex);
        most = std::max(most, instance->get()->udpSessions.size());
    }
    // Equality says two things: the list did fill up to the cap, and at no sample was it larger.
    // This needs more sources than the cap.
    EXPECT_EQ(most, size_t(VX_NETCOMM_MAX_UDP_SESSIONS));
}

// ---- the client ----

class ClientSessions : public Sessions {
protected:
    // The client begins to connect as soon as it is started, so a peer meant to accept it has to
    // be listening beforehand.
    std::unique_ptr<Instance> client(uint32_t protocol, const char* server = vxtest::kBoxAddr)
    {
        vx_netcomm_cfg_t cfg = vxtest::Config(VX_NETCOMM_ROLE_CLIENT, protocol, kPort, &m_recorder);
        strncpy(cfg.szAddr, server, sizeof(cfg.szAddr) - 1);
        std::unique_ptr<Instance> instance(new Instance(cfg, m_recorder));
        EXPECT_EQ(vx_netcomm_start(instance->get()), 0);
        return instance;
    }
};

TEST_F(ClientSessions, KeepaliveIsDueOneSecondAfterTheLastSend)
{
    SessionPeer peer;
    // Listening comes first so that the first attempt succeeds. After a failed one the client
    // pauses on the process clock, which this test has not yet moved.
    ASSERT_TRUE(peer.run("listen l " + kBox + " " + std::to_string(kPort), "listening l"));
    std::unique_ptr<Instance> instance = client(VX_NETCOMM_PROTOCOL_GENERIC);
    ASSERT_TRUE(peer.run("accept s l", "accepted s"));
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_CONNECTED, 1));
    void* session = m_recorder.of(VX_NETCOMM_EVENT_CONNECTED).at(0).session;
    // This send starts the second that is measured. The peer shows 0x18 as 24 and the two braces
    // as 7b7d.
    ASSERT_EQ(instance->send(session, 0x18, Bytes{'{', '}'}), 0);
    ASSERT_TRUE(peer.run("recv s generic", "frame s 24 0 7b7d")) << peer.output();
    // The server answers: a response is event 4 on the client.
    ASSERT_TRUE(peer.run("send s generic 0x19:1:01", "sent s"));
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_RESPONSE, 1));

    // The limit is approached from both sides: nothing at 999 ms, the event at 1000 ms. settle()
    // lets the instance act on the new time first, otherwise the count of 0 would prove nothing.
    m_clock.advance(std::chrono::milliseconds(999));
    ASSERT_TRUE(instance->settle());
    EXPECT_EQ(m_recorder.count(VX_NETCOMM_EVENT_KEEPALIVE), 0u);
    m_clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_KEEPALIVE, 1));
    EXPECT_EQ(m_recorder.of(VX_NETCOMM_EVENT_KEEPALIVE).at(0).id, 34u);
}

TEST_F(ClientSessions, AnUnreachableServerIsTriedEveryThreeSeconds)
{
    // The server's address answers nothing: connects wait for their time-out.
    ASSERT_TRUE(m_ns.nft({"add", "table", "ip", "vxtest"}));
    ASSERT_TRUE(m_ns.nft(
        {"add", "chain", "ip", "vxtest", "out", "{ type filter hook output priority 0 ; }"}));
    // Packets to this one address are dropped without an answer, so a connect is left waiting and
    // is not refused at once.
    ASSERT_TRUE(
        m_ns.nft({"add", "rule", "ip", "vxtest", "out", "ip", "daddr", "192.168.219.99", "drop"}));
    vxtest::LogCapture log;
    // Counts the failure lines logged so far, so after attempt n the number is n.
    auto failures = [&] {
        return log.find("sys.netcomm_session_client", "netcomm session client connect failure!")
            .size();
    };
    std::unique_ptr<Instance> instance = client(VX_NETCOMM_PROTOCOL_GENERIC, "192.168.219.99");
    for (size_t attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // The connect time-out...
        ASSERT_TRUE(instance->settle(4));
        // The clock moves only after the client has settled into its connect; moved earlier, part
        // of the 2000 ms would be lost to the attempt. 1999 and 1 ms of time-out and 1000 ms of
        // pause make the three seconds.
        m_clock.advance(std::chrono::milliseconds(1999));
        ASSERT_TRUE(instance->settle(4));
        // One millisecond before the time-out the current attempt must not have failed, so the log
        // still holds only the earlier failures.
        EXPECT_EQ(failures(), attempt - 1);
        m_clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(vxtest::eventually([&] { return failures() == attempt; })) << failures();
        // ... and the pause after it.
        m_clock.advance(std::chrono::milliseconds(1000));
    }
    EXPECT_EQ(m_recorder.count(VX_NETCOMM_EVENT_CONNECTED), 0u);
}

// ---- time-outs of a server session ----

struct SilenceCase {
    std::string name;
    // Lets a case place the session near a chosen clock value. 4294960 s is 7296 ms short of 2^32
    // ms, so event six at 5000 ms falls before that point and the close at 10000 ms falls 2704 ms
    // after it.
    time_t clockStart;     // seconds
    // In milliseconds. With 0 the session is expected to close after 10000 ms.
    uint32_t keepalive;    // of the configuration
    bool peerSends;        // whether the peer sends a frame after connecting
    int64_t closeAfterMs;  // when the session is closed
};

// Not derived from Sessions, because the clock has to be constructed with the start time of the
// case.
class Silence : public testing::Test, public testing::WithParamInterface<SilenceCase> {
protected:
    Silence() : m_clock(GetParam().clockStart) {}
    vxtest::NetNamespace m_ns;
    vxtest::FakeClock m_clock;
    Recorder m_recorder;
};

TEST_P(Silence, SilentPeerGetsEventSixFromFiveSecondsAndIsClosedAtTheKeepalive)
{
    VXTEST_REQUIRE_NETNS(m_ns);
    ASSERT_TRUE(vxtest::MakeBoxNetwork(m_ns));
    const SilenceCase& c = GetParam();
    Instance instance(vxtest::Config(VX_NETCOMM_ROLE_SERVER, VX_NETCOMM_PROTOCOL_GENERIC, kPort,
                                     &m_recorder, c.keepalive),
                      m_recorder);
    ASSERT_EQ(vx_netcomm_start(instance.get()), 0);
    SessionPeer peer;
    ASSERT_TRUE(peer.run("connect c " + kBox + " 11114 " + vxtest::PeerAddr(0), "connected c"));
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_CONNECTED, 1));
    if (c.peerSends) {
        ASSERT_TRUE(peer.run("send c generic 0x18:0:01", "sent c"));
        // The clock stands still until the frame has been received, so the silence is measured
        // from elapsed 0, just as it is from the accept when the peer sends nothing.
        ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_REQUEST, 1));
    }
    int64_t elapsed = 0;
    // Turns a time since the start into a step of the clock: after 4999, advanceTo(5000) moves it
    // by 1 ms. The times have to rise from call to call, or the clock would be asked to go back.
    auto advanceTo = [&](int64_t ms) {
        m_clock.advance(std::chrono::milliseconds(ms - elapsed));
        elapsed = ms;
    };
    advanceTo(4999);
    ASSERT_TRUE(instance.settle());
    EXPECT_EQ(m_recorder.count(VX_NETCOMM_EVENT_SILENT), 0u);
    advanceTo(5000);
    // Event six is expected only for a peer that has sent something. For the silent one the check
    // at the end of the test shows that none came up to the close.
    if (c.peerSends) {
        ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_SILENT, 1));
        // On every pass.
        ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_SILENT, 2));
    }
    // For the 7000 ms keepalive this moves the clock from 5000 to 6999. The session must still be
    // open there and close on the next millisecond.
    advanceTo(c.closeAfterMs - 1);
    ASSERT_TRUE(instance.settle());
    EXPECT_EQ(m_recorder.count(VX_NETCOMM_EVENT_DISCONNECTED), 0u);
    advanceTo(c.closeAfterMs);
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_DISCONNECTED, 1));
    // The event alone would not show that the socket was closed; the peer has to see the end of
    // the stream as well.
    ASSERT_TRUE(peer.run("expect_eof c", "eof c"));
    if (!c.peerSends) {
        EXPECT_EQ(m_recorder.count(VX_NETCOMM_EVENT_SILENT), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Silence,
    testing::Values(SilenceCase{"DefaultKeepalive", 1000, 0, true, 10000},
                    SilenceCase{"AcrossTwoToThe32Ms", 4294960, 0, true, 10000},
                    SilenceCase{"NeverSentClosedAtKeepaliveFromAccept", 1000, 0, false, 10000},
                    SilenceCase{"PhoneKeepalive", 1000, 7000, true, 7000}),
    [](const testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

}  // namespace
