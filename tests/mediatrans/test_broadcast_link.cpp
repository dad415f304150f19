// The broadcast link end to end: the transmitter's broadcast sender and the receiver's broadcast
// receiver, each in a network namespace of its own, joined as the simulated boxes are.
//
//   transmitter: wlan1 ──veth── air ─(nftables ingress: random loss, then fwd)─> wlan1air
//                                                                        ──veth── wlan1: receiver
//   transmitter: lan 192.168.219.10 ──veth── br0 192.168.219.20: receiver (requests, resent
//                                                                          fragments by UDP)
//
// A capture sees a frame before any ingress rule of its interface, so the loss rule sits on a
// relay interface of the receiver's namespace and forwards what it lets through to the veth pair
// whose end is the receiver's wlan1. The frames arrive with link type Ethernet, which the
// receiver takes only with the box root's simulation setting. Pieces are judged by what the
// data callback gets: every piece, once, in order.
#include "WifiBroadcastReceiver.h"
#include "WifiBroadcastSender.h"
#include "vx_mediatrans_reciever.h"

#include "ByteIO.h"
#include "Emulation.h"
#include "LogCapture.h"
#include "NetNamespace.h"
#include "Polling.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const char* const kTransmitterMac = "02:11:22:33:44:55";
const char* const kTransmitterMacText = "021122334455";
constexpr size_t kPieceSize = 1400;
const char* const kMtu = "4096";

Bytes piece(uint32_t sequence)
{
    Bytes bytes(kPieceSize);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(sequence * 13 + i);
    bytes[0] = bytes[1] = 0;  // slice kind 0: video
    ByteWriter<uint32_t, 4>::WriteLittleEndian(&bytes[2], sequence);
    return bytes;
}

uint32_t sequenceOf(const Bytes& bytes)
{
    return bytes.size() >= 6 ? ByteReader<uint32_t, 4>::ReadLittleEndian(&bytes[2]) : 0;
}

class BroadcastLink : public testing::Test {
protected:
    void SetUp() override
    {
        VX_SKIP_UNDER_EMULATION("libpcap captures on a veth pair");
        VXTEST_REQUIRE_NETNS(m_tx);
        VXTEST_REQUIRE_NETNS(m_rx);
        if (!m_rx.nft({"list", "tables"}))
            GTEST_SKIP() << "needs nftables' nft (scripts/setup)";
        ASSERT_TRUE(m_tx.ip({"link", "add", "wlan1", "type", "veth", "peer", "name", "air"}));
        ASSERT_TRUE(m_tx.ip({"link", "set", "wlan1", "address", kTransmitterMac}));
        ASSERT_TRUE(m_tx.moveInterface("air", m_rx));
        ASSERT_TRUE(m_tx.addVethPair("lan", "br0"));
        ASSERT_TRUE(m_tx.moveInterface("br0", m_rx));
        ASSERT_TRUE(m_tx.addAddress("lan", "192.168.219.10/24"));
        ASSERT_TRUE(m_rx.addVethPair("wlan1", "wlan1air"));
        ASSERT_TRUE(m_rx.addAddress("br0", "192.168.219.20/24"));
        // The longest frame (a parity fragment of a block of 2200-byte pieces) fits, as on the
        // air.
        ASSERT_TRUE(m_tx.ip({"link", "set", "wlan1", "mtu", kMtu}));
        for (const char* interface : {"air", "wlan1", "wlan1air"})
            ASSERT_TRUE(m_rx.ip({"link", "set", interface, "mtu", kMtu}));
        for (const char* interface : {"wlan1", "lan"})
            ASSERT_TRUE(m_tx.setUp(interface));
        for (const char* interface : {"air", "wlan1", "wlan1air", "br0"})
            ASSERT_TRUE(m_rx.setUp(interface));
        ASSERT_TRUE(m_rx.nft({"add", "table", "netdev", "link"}));
        ASSERT_TRUE(m_rx.nft({"add", "chain", "netdev", "link", "relay",
                              "{ type filter hook ingress device air priority 0; }"}));
        setLoss(0);
        std::ofstream(std::string(std::getenv("VX_ROOT")) + "/sim/wlan1_ethernet") << "1\n";

        ASSERT_TRUE(m_tx.enter());
        m_sender = std::make_shared<WifiBroadcastSender>();
        // The receiver is the one the 2.4 GHz sessions know.
        m_sender->SetRequesterCheck(
            [](const char* address) { return std::string(address) == "192.168.219.20"; });
        ASSERT_EQ(m_sender->Init(), 0);

        ASSERT_TRUE(m_rx.enter());
        m_instance.stCfg.pfnPutData = put;
        m_instance.stCfg.pvUser = this;
        m_record.pstInst = &m_instance;
        m_receiver = std::make_shared<WifiBroadcastReceiver>();
        ASSERT_EQ(m_receiver->Init(), 0);
        m_receiver->RegisterDataCallback(put, &m_record);
        ASSERT_EQ(m_receiver->Start(kTransmitterMacText), 0);
        m_running = true;
        m_feeder = std::thread([this] { feed(); });
    }
    void TearDown() override
    {
        m_running = false;
        if (m_feeder.joinable())
            m_feeder.join();
        if (m_receiver) {
            m_receiver->Stop();
            m_receiver->UnRegisterDataCallback(put, &m_record);
            m_receiver->UnInit();
        }
        if (m_sender)
            m_sender->UnInit();
        const char* root = std::getenv("VX_ROOT");
        std::remove((std::string(root) + "/sim/wlan1_ethernet").c_str());
    }

    // Random loss of percent on the air (100: nothing gets through). One transaction: the relay
    // never stands without its forwarding rule.
    void setLoss(int percent)
    {
        std::string rules = "flush chain netdev link relay; ";
        if (percent >= 100)
            rules += "add rule netdev link relay drop; ";
        else if (percent > 0)
            rules += "add rule netdev link relay numgen random mod 100 < " +
                     std::to_string(percent) + " drop; ";
        rules += "add rule netdev link relay fwd to wlan1air";
        ASSERT_TRUE(m_rx.nft({rules}));
    }

    // The transmitter's input: pieces numbered from 1, one about every 300 µs, until the test
    // ends, so that the receiver's block steps (which run on arriving fragments) go on.
    void feed()
    {
        while (m_running) {
            const uint32_t sequence = m_sent + 1;
            const Bytes bytes = piece(sequence);
            // A piece the sender's queue refused is offered again.
            if (m_sender->InputData(bytes.data(), uint32_t(bytes.size()), 0) > 0)
                m_sent = sequence;
            std::this_thread::sleep_for(300us);
        }
    }

    static int put(void*, const void* data, unsigned length, void* user)
    {
        BroadcastLink* self = static_cast<BroadcastLink*>(user);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        Bytes received(bytes, bytes + length);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        const uint32_t sequence = sequenceOf(received);
        if (received != piece(sequence))
            ++self->m_corrupt;
        self->m_delivered.push_back(sequence);
        self->m_deliveredAt.push_back(std::chrono::steady_clock::now());
        return 0;
    }

    std::vector<uint32_t> delivered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delivered;
    }
    // Waits until a piece after last was delivered (pieces come in order: those up to last
    // are then final) and returns the pieces of first to last that never came.
    std::vector<uint32_t> missing(uint32_t first, uint32_t last)
    {
        EXPECT_TRUE(vxtest::eventuallyWhileProgressing(
            [&] {
                std::vector<uint32_t> all = delivered();
                return !all.empty() && all.back() > last;
            },
            [&] { return deliveredCount(); }));
        std::vector<uint32_t> all = delivered();
        std::vector<uint32_t> absent;
        size_t at = 0;
        for (uint32_t sequence = first; sequence <= last; ++sequence) {
            while (at < all.size() && all[at] < sequence)
                ++at;
            if (at == all.size() || all[at] != sequence)
                absent.push_back(sequence);
        }
        return absent;
    }
    size_t deliveredCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delivered.size();
    }
    void report(const std::string& what)
    {
        const WifiBroadcastStats stats = m_receiver->GetStats();
        std::printf(
            "%s: pieces sent %u, delivered %zu; blocks delivered %llu, rebuilt from parity "
            "%llu, given up %llu, dropped %llu; requests %llu asking for %llu fragments\n",
            what.c_str(), unsigned(m_sent.load()), deliveredCount(),
            static_cast<unsigned long long>(stats.blocks_delivered),
            static_cast<unsigned long long>(stats.blocks_rebuilt),
            static_cast<unsigned long long>(stats.blocks_given_up),
            static_cast<unsigned long long>(stats.blocks_dropped),
            static_cast<unsigned long long>(stats.requests),
            static_cast<unsigned long long>(stats.fragments_asked));
    }

    vxtest::NetNamespace m_tx;
    vxtest::NetNamespace m_rx;
    std::shared_ptr<WifiBroadcastSender> m_sender;
    std::shared_ptr<WifiBroadcastReceiver> m_receiver;
    vx_mediatrans_inst_t m_instance = {};
    vx_mediatrans_reciever_t m_record{};
    std::thread m_feeder;
    std::atomic<bool> m_running{false};
    std::atomic<uint32_t> m_sent{0};
    std::mutex m_mutex;
    std::vector<uint32_t> m_delivered;
    std::vector<std::chrono::steady_clock::time_point> m_deliveredAt;
    int m_corrupt = 0;
};

struct LossCase {
    std::string name;
    int percent;
};

class LinkLoss : public BroadcastLink, public testing::WithParamInterface<LossCase> {};

TEST_P(LinkLoss, EveryPieceArrivesOnceInOrder)
{
    setLoss(GetParam().percent);
    const std::vector<uint32_t> absent = missing(1, 2000);
    report(GetParam().name);
    EXPECT_TRUE(absent.empty()) << absent.size() << " pieces lost, the first " << absent[0];
    std::vector<uint32_t> all = delivered();
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_LT(all[i - 1], all[i]) << "delivery " << i;
    std::lock_guard<std::mutex> lock(m_mutex);
    EXPECT_EQ(m_corrupt, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkLoss,
                         testing::Values(LossCase{"no_loss", 0}, LossCase{"loss_5_percent", 5},
                                         LossCase{"loss_10_percent", 10},
                                         LossCase{"loss_20_percent", 20}),
                         [](const testing::TestParamInfo<LossCase>& info) {
                             return info.param.name;
                         });

// The link comes back by itself: pieces sent after five seconds of total loss are delivered
// again, whole. How soon the first one came, and how many of the next 2000 a loaded machine made
// the receiver give up, are reported (the receiver's own time-outs are real time).
TEST_F(BroadcastLink, RecoversByItselfAfterFiveSecondsOfTotalLoss)
{
    ASSERT_TRUE(missing(1, 500).empty());
    setLoss(100);
    std::this_thread::sleep_for(5s);
    setLoss(0);
    const auto restored = std::chrono::steady_clock::now();
    const uint32_t firstAfter = m_sent + 1;
    const std::vector<uint32_t> absent = missing(firstAfter, firstAfter + 2000);
    std::chrono::steady_clock::time_point at;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_delivered.size(); ++i) {
            if (m_delivered[i] >= firstAfter) {
                at = m_deliveredAt[i];
                break;
            }
        }
        EXPECT_EQ(m_corrupt, 0);
    }
    EXPECT_LT(absent.size(), size_t(2000)) << "nothing came after the loss";
    const auto recovery = std::chrono::duration_cast<std::chrono::milliseconds>(at - restored);
    report("after total loss");
    std::printf(
        "first piece sent after the loss delivered %lld ms after the link came back; "
        "%zu of the next 2000 pieces given up\n",
        static_cast<long long>(recovery.count()), absent.size());
}

// Frames of a veth end have link type Ethernet: only the box root's simulation setting lets the
// receiver take them, and then with the filter that finds the 802.11 header itself.
TEST(BroadcastCapture, EthernetLinkTypeOnlyWithTheSimulationSetting)
{
    VX_SKIP_UNDER_EMULATION("libpcap captures on a veth pair");
    vxtest::NetNamespace ns;
    VXTEST_REQUIRE_NETNS(ns);
    ASSERT_TRUE(ns.addVethPair("wlan1", "wlan1air"));
    ASSERT_TRUE(ns.setUp("wlan1"));
    const std::string setting = std::string(std::getenv("VX_ROOT")) + "/sim/wlan1_ethernet";
    std::remove(setting.c_str());
    std::shared_ptr<WifiBroadcastReceiver> receiver = std::make_shared<WifiBroadcastReceiver>();
    ASSERT_EQ(receiver->Init(), 0);
    {
        vxtest::LogCapture log;
        EXPECT_EQ(receiver->Start(kTransmitterMacText), -1);
        EXPECT_FALSE(log.find("root", "Failed to unknown encapsulation on").empty());
    }
    std::ofstream(setting) << "1\n";
    {
        vxtest::LogCapture log;
        EXPECT_EQ(receiver->Start(kTransmitterMacText), 0);
        EXPECT_FALSE(
            log.find("root", "filter:ether[3] == 0 && ether[ether[2] + 0x0a:2]==0x0211").empty());
        EXPECT_EQ(receiver->Stop(), 0);
    }
    std::remove(setting.c_str());
    receiver->UnInit();
}

TEST(BroadcastCapture, WithoutWlan1StartFails)
{
    VX_SKIP_UNDER_EMULATION("libpcap captures on a veth pair");
    vxtest::NetNamespace ns;
    VXTEST_REQUIRE_NETNS(ns);
    std::shared_ptr<WifiBroadcastReceiver> receiver = std::make_shared<WifiBroadcastReceiver>();
    ASSERT_EQ(receiver->Init(), 0);
    vxtest::LogCapture log;
    EXPECT_EQ(receiver->Start(kTransmitterMacText), -1);
    EXPECT_FALSE(log.find("root", "Failed to pcap_activate, error info:").empty());
    EXPECT_EQ(receiver->Stop(), -1);
    receiver->UnInit();
}

}  // namespace
