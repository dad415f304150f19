// The link after a transmitter that started again and after one stray datagram, in unicast and in
// broadcast mode (sim/boxpair), judged by what the receiver's HDMI output shows ("sim/vo_stats").
//
// Restart: the transmitter is killed (SIGKILL, as a power cut or a crash ends it) after 5 s of
// pictures and started again; the new one is killed after 60 s of pictures and started again.
// Each time the new transmitter's stream counts its slices, blocks and input frames from 0 again,
// and the receiver must show its pictures within 3 s of its start, its own start-up included (the
// output's figures are published once a second, so the time measured is at most a second late,
// never early). A new stream shows on the output as a picture numbered below the last one shown.
//
// Stray: one datagram far from the stream's window reaches the receiver (unicast: a video slice
// with a far sequence, from the transmitter's address; broadcast: one raw 802.11 frame of block
// 2^40 on the air); the pictures the output misses in the 5 s after it may be at most a second's.
#include "BoxPair.h"
#include "Emulation.h"
#include "Polling.h"
#include "Program.h"
#include "RealTime.h"
#include "SimStats.h"
#include "WifiFrame.h"
#include "vx_media_datagram.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Figures = std::map<std::string, uint64_t>;

const uint64_t kFramesPerSecond = 60;
// Pictures shown before the measurement begins: the link has settled.
const uint64_t kSettled = 120;
const auto kBackWithin = 3000ms;
const auto kStrayWindow = 5s;

struct Link {
    const char* name;
    vxtest::BoxPair::Mode mode;
};

uint64_t nowUs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// A video slice far ahead of any stream of the run, sent once from the transmitter's address to
// the receiver's 5 GHz media port. Inside the transmitter's network namespace.
bool sendForgedSlice()
{
    _vx_sysnet_slice_head head = {};
    head.u16Kind = VX_SYSNET_KIND_VIDEO;
    head.u16PayloadLen = 100;
    head.stVideo.u8Frametype = 0;
    head.stVideo.u8FrameStart = 1;
    head.stVideo.u8FrameEnd = 1;
    head.stVideo.u32Sequence = 0x7FFFFFF0u;
    head.stVideo.u16PayloadLen = 100;
    head.stVideo.u16HeadLen = VX_SYSNET_SLICE_INFO_LEN;
    head.stVideo.u32SeqOfFrame = 0x7FFFFFF0u;
    std::vector<uint8_t> slice(VX_SYSNET_SLICE_HEAD_LEN + 100, 0x5A);
    vx_sysnet_slice_head_wl(slice.data(), &head);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(40005);
    inet_pton(AF_INET, "192.168.218.20", &to.sin_addr);
    const ssize_t sent =
        sendto(fd, slice.data(), slice.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    close(fd);
    return sent == ssize_t(slice.size());
}

// One frame of block 2^40 with the transmitter's address, injected on its 5 GHz interface.
// Inside the transmitter's network namespace.
bool injectStrayFrame()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request = {};
    std::strncpy(request.ifr_name, "wlan1", IFNAMSIZ - 1);
    const bool named = ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    close(fd);
    if (!named)
        return false;
    IEEE80211Header_ ieee80211;
    ieee80211.SetTransmitterAddress(reinterpret_cast<const uint8_t*>(request.ifr_hwaddr.sa_data));
    const std::vector<uint8_t> payload(100, 0x5A);
    WifiFragmentInfo fragment;
    fragment.u64BlockIndex = uint64_t(1) << 40;
    fragment.pPayload = payload.data();
    fragment.u16Length = uint16_t(payload.size());
    std::vector<uint8_t> frame(WifiFrameLength(payload.size()));
    if (WifiWriteFrame(frame.data(), frame.size(), RadiotapHeader_(), ieee80211, 1, fragment) < 0)
        return false;
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pcap = pcap_open_live("wlan1", 4096, 0, 10, error);
    if (pcap == nullptr)
        return false;
    const bool injected = pcap_inject(pcap, frame.data(), frame.size()) == int(frame.size());
    pcap_close(pcap);
    return injected;
}

class LinkRecovery : public testing::TestWithParam<Link> {
protected:
    void SetUp() override
    {
        VX_SKIP_UNDER_EMULATION("two boxes encoding and decoding in real time");
        m_pair = std::make_unique<vxtest::BoxPair>(GetParam().mode);
        VXTEST_REQUIRE_BOXPAIR(*m_pair);
        m_pair->setInput(vxtest::BoxPair::kLightInput, vxtest::BoxPair::kLightInputMode);
        ASSERT_TRUE(m_pair->start(m_receiver, "rx1"));
        // Broadcast: the transmitter once the capture is open.
        if (GetParam().mode == vxtest::BoxPair::Mode::Broadcast) {
            ASSERT_TRUE(m_receiver.waitOutput("filter:", 60s)) << m_receiver.output();
        }
        startTransmitter();
        m_started = true;
        auto stamped = [&] { return output()["stamped"]; };
        ASSERT_TRUE(vxtest::eventually([&] { return stamped() > 0; }, 120s, 200ms))
            << "the receiver's output showed no picture of the input\n"
            << logs();
        ASSERT_TRUE(vxtest::eventuallyWhileProgressing([&] { return stamped() >= kSettled; },
                                                       stamped, 30s, 200ms))
            << logs();
    }

    void TearDown() override
    {
        if (!m_started)
            return;
        vxtest::stopWithSigint(*m_transmitter, "transmitter");
        vxtest::stopWithSigint(m_receiver, "receiver");
    }

    void startTransmitter()
    {
        m_transmitter = std::make_unique<vxtest::Program>(VX_TRANSMITTER);
        ASSERT_TRUE(m_pair->start(*m_transmitter, "tx"));
    }

    Figures output() const
    {
        return vxtest::simStatsLine(m_pair->readFile("rx1", "/sim/vo_stats"), "dev", 0);
    }
    Figures encoder() const
    {
        return vxtest::simStatsLine(m_pair->readFile("tx", "/sim/venc_stats"), "chn", 0);
    }

    std::string logs() const
    {
        return "receiver:\n" + m_receiver.output().substr(0, 20000) + "\ntransmitter:\n" +
               (m_transmitter ? m_transmitter->output().substr(0, 20000) : std::string());
    }

    // What one restart measured.
    struct Restart {
        std::chrono::milliseconds back{0};  // new transmitter started to its pictures shown
        uint64_t firstFrame = 0;            // the frame number of the first of them
        bool shown = false;
        std::string notJudged;  // why the stretch cannot be judged, empty when it can
    };

    // After two more seconds of pictures, kills the transmitter, starts a new one and waits
    // for its pictures on the output. A new encoder drops pictures while it starts: the
    // machine's service is judged by the old encoder's last two seconds and a stall probe over
    // those and the restart.
    Restart restartTransmitter()
    {
        Restart restart;
        const vxtest::StallProbe probe;
        Figures first = encoder();
        std::this_thread::sleep_for(2s);
        Figures then = encoder();
        const uint64_t dropped = then["dropped"] - first["dropped"];
        const uint64_t captured = then["frames"] - first["frames"] + dropped;
        const Figures before = output();
        const size_t restartsSeen = vxtest::countOf(m_receiver.output(), "started again");
        m_transmitter->signal(SIGKILL);
        int status = 0;
        EXPECT_TRUE(m_transmitter->waitExit(30s, &status));
        std::filesystem::remove(m_pair->path("tx", "/sim/venc_stats"));
        const uint64_t startedUs = nowUs();
        startTransmitter();
        // A picture numbered below the last one of the old stream: the new stream's (a picture
        // of the old stream shown again has the last one's number).
        uint64_t shownUs = 0;
        restart.shown = vxtest::eventually(
            [&] {
                const std::string text = m_pair->readFile("rx1", "/sim/vo_stats");
                Figures now = vxtest::simStatsLine(text, "dev", 0);
                if (now["last_frame"] >= before.at("last_frame"))
                    return false;
                shownUs = vxtest::simStatsTime(text);
                restart.firstFrame = now["last_frame"];
                return true;
            },
            60s, 20ms);
        if (!restart.shown)
            return restart;
        restart.back =
            std::chrono::milliseconds(shownUs > startedUs ? (shownUs - startedUs) / 1000 : 0);
        EXPECT_GT(vxtest::countOf(m_receiver.output(), "started again"), restartsSeen)
            << "the receiver did not take the new stream as one";
        restart.notJudged = vxtest::notJudged(captured, dropped, probe);
        return restart;
    }

    std::unique_ptr<vxtest::BoxPair> m_pair;
    vxtest::Program m_receiver{VX_RECEIVER};
    std::unique_ptr<vxtest::Program> m_transmitter;
    bool m_started = false;
};

TEST_P(LinkRecovery, TransmitterRestartShowsPicturesAgainWithinThreeSeconds)
{
    // The first transmitter has shown kSettled pictures; after 5 s of pictures it goes, the
    // last two of them in restartTransmitter. The second goes after 60 s: how long a receiver
    // takes to follow a restart must not grow with the old stream's uptime (under a sanitizer,
    // where that time is not judged, the second also goes after 5 s).
    const std::chrono::milliseconds longRun = vxtest::judgedStretch(60s);
    std::this_thread::sleep_for(3s - std::chrono::seconds(kSettled / kFramesPerSecond));
    const Restart afterShortRun = restartTransmitter();
    ASSERT_TRUE(afterShortRun.shown) << "no picture of the restarted transmitter\n" << logs();
    std::this_thread::sleep_for(longRun - 2s);
    const Restart afterLongRun = restartTransmitter();
    ASSERT_TRUE(afterLongRun.shown) << "no picture of the restarted transmitter\n" << logs();

    std::cout << GetParam().name << ": pictures of the restarted transmitter shown "
              << afterShortRun.back.count() << " ms after its start after a 5 s run (its frame "
              << afterShortRun.firstFrame << "), " << afterLongRun.back.count() << " ms after a "
              << longRun.count() / 1000 << " s run (its frame " << afterLongRun.firstFrame << ")\n";
    for (const Restart* restart : {&afterShortRun, &afterLongRun}) {
        if (!restart->notJudged.empty())
            GTEST_SKIP() << restart->notJudged;
    }
    EXPECT_LE(afterShortRun.back, kBackWithin) << "after a 5 s run\n" << logs();
    EXPECT_LE(afterLongRun.back, kBackWithin) << "after a 60 s run\n" << logs();
}

TEST_P(LinkRecovery, OneStrayDatagramCostsAtMostASecondOfPictures)
{
    const bool unicast = GetParam().mode == vxtest::BoxPair::Mode::Unicast;
    const std::string strayLog =
        unicast ? "1 stray video slices far from sequence" : "1 stray fragments far from block";
    const vxtest::StallProbe probe;
    const std::string before = m_pair->readFile("rx1", "/sim/vo_stats");
    const Figures encoderBefore = encoder();
    ASSERT_TRUE(m_pair->inNetwork("tx", unicast ? sendForgedSlice : injectStrayFrame))
        << "the stray datagram could not be sent";
    std::this_thread::sleep_for(kStrayWindow);
    const std::string after = m_pair->readFile("rx1", "/sim/vo_stats");
    const Figures encoderAfter = encoder();

    // The input makes a picture every 60th of a second: those of the span between the two
    // publications of the output, but those the encoder dropped, should all be shown.
    const uint64_t spanUs = vxtest::simStatsTime(after) - vxtest::simStatsTime(before);
    const uint64_t captured = spanUs * kFramesPerSecond / 1000000;
    const uint64_t dropped = encoderAfter.at("dropped") - encoderBefore.at("dropped");
    const uint64_t encoded = captured > dropped ? captured - dropped : 0;
    const uint64_t shown = vxtest::simStatsLine(after, "dev", 0).at("stamped") -
                           vxtest::simStatsLine(before, "dev", 0).at("stamped");
    const uint64_t missed = encoded > shown ? encoded - shown : 0;
    std::cout << GetParam().name << ": one stray datagram; in " << kStrayWindow.count() << " s "
              << encoded << " frames encoded, " << shown << " shown, " << missed << " missed\n";
    EXPECT_NE(m_receiver.output().find(strayLog), std::string::npos)
        << "the receiver did not drop the stray as such\n"
        << logs();
    VXTEST_JUDGE_ONLY_IN_REAL_TIME(captured, dropped, probe);
    EXPECT_LE(missed, kFramesPerSecond) << "the stray cost more than a second of pictures\n"
                                        << logs();
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkRecovery,
                         testing::Values(Link{"Unicast", vxtest::BoxPair::Mode::Unicast},
                                         Link{"Broadcast", vxtest::BoxPair::Mode::Broadcast}),
                         [](const testing::TestParamInfo<Link>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
