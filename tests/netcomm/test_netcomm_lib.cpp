// The control-protocol library's face: the lifecycle of an instance, refusals, the signal-level
// thresholds on the process clock, and the cutting of a byte stream at every byte.
#include "SessionFixture.h"

#include "BoxRoot.h"
#include "FakeClock.h"
#include "FramingCases.h"
#include "LogCapture.h"
#include "vx_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

namespace {

using vxtest::Bytes;
using vxtest::Event;
using vxtest::Instance;
using vxtest::Recorder;

// ---- lifecycle ----

class Lifecycle : public testing::Test {
protected:
    void SetUp() override
    {
        VXTEST_REQUIRE_NETNS(m_ns);
        ASSERT_TRUE(vxtest::MakeBoxNetwork(m_ns));
    }
    vx_netcomm_cfg_t phoneConfig()
    {
        vx_netcomm_cfg_t cfg = vxtest::Config(VX_NETCOMM_ROLE_SERVER, VX_NETCOMM_PROTOCOL_PHONECTRL,
                                              60007, &m_recorder);
        cfg.u8UdpOn = 1;
        strncpy(cfg.szUdpAddr, vxtest::kBoxAddr, sizeof(cfg.szUdpAddr) - 1);
        cfg.u16UdpPort = 60006;
        return cfg;
    }
    vxtest::NetNamespace m_ns;
    // As a fixture member it outlives the instances, which are local to the test bodies, so a
    // callback raised while an instance is being deinitialised still finds it.
    Recorder m_recorder;
    vxtest::LogCapture m_log;
};

TEST_F(Lifecycle, StartTwiceStopTwiceAndRestart)
{
    Instance instance(phoneConfig(), m_recorder);
    ASSERT_EQ(vx_netcomm_start(instance.get()), 0);
    // A repeated start or stop counts as success and returns 0; only the log tells it from the
    // first one.
    EXPECT_EQ(vx_netcomm_start(instance.get()), 0);
    EXPECT_TRUE(
        m_log.contains("sys.netcomm", log4cplus::ERROR_LOG_LEVEL, "netcomm already started!"));
    EXPECT_EQ(vx_netcomm_stop(instance.get()), 0);
    EXPECT_EQ(vx_netcomm_stop(instance.get()), 0);
    EXPECT_TRUE(
        m_log.contains("sys.netcomm", log4cplus::WARN_LOG_LEVEL, "netcomm already stoped!!!"));
    // The ports are free again: a restart binds them.
    ASSERT_EQ(vx_netcomm_start(instance.get()), 0);
    // Two and not three: the first start and the restart log success, the redundant start in
    // between does not.
    EXPECT_EQ(m_log.find("sys.netcomm", "netcomm start successed!!").size(), 2u);
}

TEST_F(Lifecycle, AStartThatCannotBindFailsAndLeavesTheInstanceStartable)
{
    Instance first(phoneConfig(), m_recorder);
    ASSERT_EQ(vx_netcomm_start(first.get()), 0);
    Recorder other;
    Instance second(phoneConfig(), other);
    // The first instance holds both the TCP and the UDP port of the same configuration. The failed
    // start must leave the state at INITED, since the same handle is started again once the ports
    // are free.
    EXPECT_EQ(vx_netcomm_start(second.get()), -1);
    EXPECT_EQ(second.get()->s32State.load(), VX_NETCOMM_STATE_INITED);
    ASSERT_EQ(vx_netcomm_stop(first.get()), 0);
    EXPECT_EQ(vx_netcomm_start(second.get()), 0);
}

TEST_F(Lifecycle, ASessionOfAnotherInstanceIsRefused)
{
    Instance server(
        vxtest::Config(VX_NETCOMM_ROLE_SERVER, VX_NETCOMM_PROTOCOL_GENERIC, 11114, &m_recorder),
        m_recorder);
    ASSERT_EQ(vx_netcomm_start(server.get()), 0);
    vxtest::SessionPeer peer;
    ASSERT_TRUE(
        peer.run(std::string("connect c ") + vxtest::kBoxAddr + " 11114 " + vxtest::PeerAddr(0),
                 "connected c"));
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_CONNECTED, 1));
    void* session = m_recorder.of(VX_NETCOMM_EVENT_CONNECTED).at(0).session;

    Recorder other;
    Instance foreign(
        vxtest::Config(VX_NETCOMM_ROLE_SERVER, VX_NETCOMM_PROTOCOL_GENERIC, 11115, &other), other);
    // The pointer is a live session, but of the other instance. Each call has to compare the owner
    // and refuse, although the session itself would be usable.
    EXPECT_EQ(vx_netcomm_disconnect(foreign.get(), session), -1);
    EXPECT_EQ(foreign.send(session, 1, Bytes{1}), -1);
    EXPECT_EQ(vx_netcomm_get_ipaddr(foreign.get(), session), nullptr);
    // The session is untouched.
    EXPECT_EQ(vx_netcomm_get_ipaddr(server.get(), session), vxtest::PeerAddr(0));
    // A wrongly accepted disconnect would be carried out on the server's thread, so a count of 0
    // means something only after that thread has made a whole pass.
    ASSERT_TRUE(server.settle());
    EXPECT_EQ(m_recorder.count(VX_NETCOMM_EVENT_DISCONNECTED), 0u);
    // Its own instance closes it.
    EXPECT_EQ(vx_netcomm_disconnect(server.get(), session), 0);
    // The close is reported by an event and not by the return value of the call. After it the old
    // pointer must be refused even by the instance that owned it.
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_DISCONNECTED, 1));
    EXPECT_EQ(server.send(session, 1, Bytes{1}), -1);
}

TEST_F(Lifecycle, StopAfterAUdpSocketFailureJoinsAndCloses)
{
    // The peer first, so that it holds none of the instance's sockets.
    vxtest::SessionPeer peer;
    Instance instance(phoneConfig(), m_recorder);
    ASSERT_EQ(vx_netcomm_start(instance.get()), 0);
    ASSERT_TRUE(
        peer.run(std::string("connect c ") + vxtest::kBoxAddr + " 60007 " + vxtest::PeerAddr(0),
                 "connected c"));
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_CONNECTED, 1));
    // The UDP socket turns into something that is no socket: the next receive fails.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // dup2 closes the socket and puts the pipe's read end under the same descriptor number, so the
    // instance goes on using the number unaware. The byte written next makes the descriptor
    // readable, and a socket receive on a pipe fails with ENOTSOCK.
    ASSERT_GE(dup2(pipeFds[0], instance.get()->s32UdpFd), 0);
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    // The whole instance ends: its TCP session too.
    ASSERT_TRUE(m_recorder.waitCount(VX_NETCOMM_EVENT_DISCONNECTED, 1));
    // The instance reaches STOPPED by itself here, without a call to stop.
    ASSERT_TRUE(vxtest::eventually(
        [&] { return instance.get()->s32State.load() == VX_NETCOMM_STATE_STOPPED; }));
    EXPECT_EQ(vx_netcomm_stop(instance.get()), 0);
    // A std::thread that has run to its end stays joinable until it is joined, and assigning to or
    // destroying a joinable one terminates the process. Stop therefore has to join and close even
    // when the state is already STOPPED, or the restart below could not work.
    EXPECT_FALSE(instance.get()->tcpThread.joinable());
    EXPECT_FALSE(instance.get()->udpThread.joinable());
    EXPECT_EQ(instance.get()->s32UdpFd, -1);
    EXPECT_EQ(instance.get()->s32TcpFd, -1);
    // The descriptor made by dup2 belonged to the instance; these two are the test's own and are
    // closed separately.
    close(pipeFds[0]);
    close(pipeFds[1]);
    // And it starts again.
    EXPECT_EQ(vx_netcomm_start(instance.get()), 0) << [&] {
        // Runs only when the start failed, as gtest evaluates the streamed message on failure
        // alone; it then shows the whole captured log.
        std::string text;
        for (const vxtest::LogLine& line : m_log.lines())
            text += line.logger + " " + line.message + "\n";
        return text;
    }();
}

TEST(NetcommRefusals, NullArgumentsAndUnknownSettings)
{
    vx_netcomm_handle_t handle = nullptr;
    EXPECT_EQ(vx_netcomm_init(&handle, nullptr), -1);
    Recorder recorder;
    // Protocol 4 is the unknown setting; the rest of the configuration is filled in as usual, so
    // the refusal is due to the protocol.
    vx_netcomm_cfg_t cfg = vxtest::Config(VX_NETCOMM_ROLE_SERVER, 4, 1, &recorder);
    EXPECT_EQ(vx_netcomm_init(&handle, &cfg), -1);
    EXPECT_EQ(vx_netcomm_start(nullptr), -1);
    EXPECT_EQ(vx_netcomm_stop(nullptr), -1);
    EXPECT_EQ(vx_netcomm_deinit(nullptr), -1);
    EXPECT_EQ(vx_netcomm_send(nullptr, nullptr), -1);
    EXPECT_EQ(vx_netcomm_disconnect(nullptr, nullptr), -1);
    EXPECT_EQ(vx_netcomm_get_ipaddr(nullptr, nullptr), nullptr);
}

TEST(NetcommRefusals, AFrameLargerThanTheBufferIsNotSent)
{
    Recorder recorder;
    vx_netcomm_cfg_t cfg =
        vxtest::Config(VX_NETCOMM_ROLE_SERVER, VX_NETCOMM_PROTOCOL_UPGRADE, 1, &recorder);
    Instance instance(cfg, recorder);
    // A session record the instance holds, without a socket behind it.
    vx_netcomm_session session;
    session.pInstance = instance.get();
    vx_netcomm_msg_t msg;
    memset(&msg, 0, sizeof(msg));
    // One byte more than fits: header and payload together come to VX_NETCOMM_MAX_FRAME_SIZE + 1.
    const Bytes payload(VX_NETCOMM_MAX_FRAME_SIZE - VX_NETCOMM_UPGRADE_HEADER_SIZE + 1, 1);
    msg.pSession = &session;
    msg.pPayload = payload.data();
    msg.u32PayloadLen = static_cast<uint32_t>(payload.size());
    // Calls the session's send directly, so the refusal comes from the size check and not from the
    // lookup of the session in the instance.
    EXPECT_EQ(vx_netcomm_session_send(&session, &msg), -1);
}

// ---- signal level ----

struct RssiStep {
    // Counted from the start of the case and not from the step before, so steps with the same
    // value run without moving the clock.
    int64_t afterMs;  // since the first call
    int32_t rssi;
    int zone;
    int level;
};

struct RssiCase {
    std::string name;
    std::string rssi3;  // content of "rssi3.ini"; empty: no file
    std::vector<RssiStep> steps;
};

class SignalLevel : public testing::TestWithParam<RssiCase> {};

TEST_P(SignalLevel, ZonesAndLevels)
{
    const RssiCase& c = GetParam();
    // Stands in for the process clock, so the waits of 3000 ms and more take no real time and end
    // on the exact millisecond.
    vxtest::FakeClock clock;
    const std::string file = vx_path(VX_RSSI3_FILE);
    // The file moves a zone boundary, so one left behind would change the results of the other
    // cases; it is removed before and after each.
    std::remove(file.c_str());
    if (!c.rssi3.empty()) {
        FILE* out = fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr) << file;
        fputs(c.rssi3.c_str(), out);
        fclose(out);
    }
    // Zeroed once and then passed through all steps, so each call sees the zone and level that the
    // one before it left.
    _vx_session_mode_flag flag;
    memset(&flag, 0, sizeof(flag));
    int64_t elapsed = 0;
    for (const RssiStep& step : c.steps) {
        SCOPED_TRACE("at " + std::to_string(step.afterMs) + " ms, " + std::to_string(step.rssi) +
                     " dBm");
        // Only the difference is advanced: steps at 3001 and 4000 move the clock by 999 ms.
        clock.advance(std::chrono::milliseconds(step.afterMs - elapsed));
        elapsed = step.afterMs;
        flag.s32Rssi = step.rssi;
        ASSERT_EQ(vx_netcomm_get_rssi_level(&flag), 0);
        EXPECT_EQ(flag.u8Zone, step.zone);
        EXPECT_EQ(flag.u8Level, step.level);
    }
    std::remove(file.c_str());
}

// A zone includes its lower edge: -70 is zone 1 and -71 zone 0. The zone changes at once, the
// level only after more than 3000 ms. In the drop case the level is 5 when the signal falls to
// zone 0 at 4000; the wait starts anew there, so 7000 still gives 5 and 7001 gives 125. The file
// holds the boundary without its sign: "80" makes -80 zone 1 and -81 zone 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalLevel,
    testing::Values(RssiCase{"Boundaries",
                             "",
                             {{0, -71, 0, 0},
                              {0, -70, 1, 0},
                              {0, -51, 1, 0},
                              {0, -50, 2, 0},
                              {0, -41, 2, 0},
                              {0, -40, 3, 0},
                              {0, 0, 3, 0}}},
                    RssiCase{"LevelFollowsAfterMoreThan3000Ms",
                             "",
                             {{0, -45, 2, 0}, {3000, -45, 2, 0}, {3001, -45, 2, 5}}},
                    RssiCase{"ADropRestartsTheTimer",
                             "",
                             {{0, -45, 2, 0},
                              {3001, -45, 2, 5},
                              {4000, -75, 0, 5},
                              {7000, -75, 0, 5},
                              {7001, -75, 0, 125}}},
                    RssiCase{
                        "Rssi3FileMovesTheZoneZeroBoundary",
                        "80",
                        {{0, -75, 1, 0}, {0, -80, 1, 0}, {0, -81, 0, 0}, {3001, -81, 0, 125}}}),
    [](const testing::TestParamInfo<RssiCase>& info) { return info.param.name; });

TEST(SignalLevel, RefusesASignalAboveZeroAndANullRecord)
{
    _vx_session_mode_flag flag;
    memset(&flag, 0, sizeof(flag));
    // The smallest refused value; 0 itself is accepted, as the last step of the Boundaries case
    // shows.
    flag.s32Rssi = 1;
    EXPECT_EQ(vx_netcomm_get_rssi_level(&flag), -1);
    EXPECT_EQ(vx_netcomm_get_rssi_level(nullptr), -1);
}

TEST(Thresholds, DefaultsAndFiles)
{
    char text[16];
    ASSERT_EQ(vx_get_lost_rate_threshold(text, sizeof(text)), 0);
    EXPECT_STREQ(text, "50");
    // Without a file the last argument is returned as text. Once the file exists its content wins,
    // and the line end of "35\n" is not handed on.
    ASSERT_EQ(vx_get_rssi_param(text, sizeof(text), VX_RSSI1_FILE, 40), 0);
    EXPECT_STREQ(text, "40");
    const std::string file = vx_path(VX_RSSI1_FILE);
    FILE* out = fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs("35\n", out);
    fclose(out);
    ASSERT_EQ(vx_get_rssi_param(text, sizeof(text), VX_RSSI1_FILE, 40), 0);
    EXPECT_STREQ(text, "35");
    // Removed so that a later test in the same process gets the default again.
    std::remove(file.c_str());
    EXPECT_EQ(vx_get_rssi_param(nullptr, 4, VX_RSSI1_FILE, 40), -1);
    EXPECT_EQ(vx_get_lost_rate_threshold(nullptr, 4), -1);
}

// ---- cutting at every byte ----

struct Cut {
    std::vector<vx_netcomm_cut_frame> frames;
    std::vector<Bytes> payloads;
};

// The payload bytes are copied during the callback, and the checks read that copy, so nothing
// depends on how long frame.payload stays valid.
void Collect(const vx_netcomm_cut_frame& frame, void* context)
{
    Cut* cut = static_cast<Cut*>(context);
    cut->frames.push_back(frame);
    cut->payloads.emplace_back(frame.payload, frame.payload + frame.payloadLen);
}

bool Always(void*)
{
    return true;
}

class EveryByte : public testing::TestWithParam<vxtest::Framing> {};

TEST_P(EveryByte, AFrameSplitAnywhereArrivesOnceAfterItsLastPart)
{
    const vxtest::Framing& framing = GetParam();
    // Has to come before the choice of the protocol, whose last branch takes a name it does not
    // know as wifi.
    if (framing.name == "hip")
        GTEST_SKIP() << "hip frames come as datagrams";
    const uint32_t protocol = framing.name == "generic"     ? VX_NETCOMM_PROTOCOL_GENERIC
                              : framing.name == "phonectrl" ? VX_NETCOMM_PROTOCOL_PHONECTRL
                              : framing.name == "upgrade"   ? VX_NETCOMM_PROTOCOL_UPGRADE
                                                            : VX_NETCOMM_PROTOCOL_WIFI;
    const vxtest::FramingMessage m{0x33, 0, 1, vxtest::ManagerTag(), {1, 2, 3, 4, 5}};
    // The packer is not told this size, so the array must hold the longest header plus the
    // payload: an upgrade frame takes 60 + 5 bytes. A longer test payload may need a larger array.
    uint8_t frame[128];
    const int length = framing.pack(frame, m, m.payload.data(), 5);
    ASSERT_GT(length, 0);
    // From 1 to length - 1, so that neither part is empty; the cuts fall inside the header as well
    // as inside the payload.
    for (int split = 1; split < length; ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        std::vector<uint8_t> buffer(VX_NETCOMM_MAX_FRAME_SIZE);
        int32_t buffered = 0;
        Cut cut;
        ASSERT_TRUE(vx_netcomm_stream_append(buffer.data(), &buffered, frame, split));
        vx_netcomm_stream_cut(buffer.data(), &buffered, protocol, true, Collect, Always, &cut);
        // An incomplete frame must neither be delivered nor lose bytes: the count still equals the
        // part appended, ready for the rest to be added behind it.
        EXPECT_TRUE(cut.frames.empty());
        EXPECT_EQ(buffered, split);
        ASSERT_TRUE(
            vx_netcomm_stream_append(buffer.data(), &buffered, frame + split, length - split));
        vx_netcomm_stream_cut(buffer.data(), &buffered, protocol, true, Collect, Always, &cut);
        ASSERT_EQ(cut.frames.size(), 1u);
        EXPECT_EQ(cut.frames[0].msgId, 0x33u);
        EXPECT_EQ(cut.payloads[0], m.payload);
        // The delivered frame has been taken out of the buffer; a count left above 0 would put old
        // bytes in front of the next frame.
        EXPECT_EQ(buffered, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, EveryByte, testing::ValuesIn(vxtest::Framings()),
                         [](const testing::TestParamInfo<vxtest::Framing>& info) {
                             return info.param.name;
                         });

TEST(StreamBuffer, BytesBeyondTheBufferAreRefused)
{
    std::vector<uint8_t> buffer(VX_NETCOMM_MAX_FRAME_SIZE);
    const std::vector<uint8_t> bytes(VX_NETCOMM_MAX_FRAME_SIZE, 0);
    int32_t buffered = 0;
    ASSERT_TRUE(vx_netcomm_stream_append(buffer.data(), &buffered, bytes.data(), 30000));
    // 30000 + 721 is one byte over the buffer's size. The refusal is for the block as a whole: the
    // count stays at 30000 with no partial copy counted, which is why 720 bytes then still fit
    // exactly.
    EXPECT_FALSE(vx_netcomm_stream_append(buffer.data(), &buffered, bytes.data(), 721));
    EXPECT_EQ(buffered, 30000);
    EXPECT_TRUE(vx_netcomm_stream_append(buffer.data(), &buffered, bytes.data(), 720));
}

}  // namespace
