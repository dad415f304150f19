// The broadcast receiver's capture parsing, block assembly, timing, recovery, delivery and
// retransmission requests, on a capture of the test's own frames and a fake clock. Requests go
// from the receiver's bridge address (192.168.219.20) to a transmitter socket at
// 192.168.219.10:10000, in a network namespace of the test's own.
#include "WifiBroadcastReceiver.h"

#include "BroadcastBlocks.h"
#include "ByteIO.h"
#include "MessageHeader.h"
#include "WifiBroadcastReceiverPeer.h"
#include "vx_mediatrans_reciever.h"

#include "FakeClock.h"
#include "LogCapture.h"
#include "NetNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

using mediatest::Bytes;
using namespace std::chrono_literals;

namespace {

using vxtest::LogCapture;

// Frames handed to the receiver one at a time; its descriptor is readable while one waits.
class FakeCapture : public WifiCapture {
public:
    // Kept outside the capture because the receiver owns the capture object. The test fills in
    // frames and reads the counters here, so the state must outlive the receiver.
    struct State {
        std::deque<Bytes> frames;
        Bytes current;
        std::string device, mac;
        int pipe[2] = {-1, -1};
        // Makes Open fail; the attempt is still counted in opened.
        bool refuse = false;
        int opened = 0, closed = 0;
    };
    explicit FakeCapture(State& state) : m_state(state) {}

    int Open(const char* device, const std::string& mac) override
    {
        m_state.device = device;
        m_state.mac = mac;
        ++m_state.opened;
        // The pipe stands in for the capture's descriptor. It does not block, so a read with no
        // byte left returns at once.
        if (m_state.refuse || pipe2(m_state.pipe, O_NONBLOCK | O_CLOEXEC) != 0)
            return -1;
        // One byte for each waiting frame keeps the descriptor readable until as many frames are
        // taken. Frames queued after Open add no byte, so they do not make it readable.
        for (size_t i = 0; i < m_state.frames.size(); ++i)
            (void)!write(m_state.pipe[1], "f", 1);
        return m_state.pipe[0];
    }
    const uint8_t* Next(size_t* length) override
    {
        if (m_state.frames.empty())
            return nullptr;
        char byte;
        // Tests that call recv() without starting the receiver have no pipe, and then only the
        // queue counts.
        if (m_state.pipe[0] >= 0)
            (void)!read(m_state.pipe[0], &byte, 1);
        // The frame moves to the state before it leaves the queue, so the pointer returned stays
        // valid until the next call.
        m_state.current = m_state.frames.front();
        m_state.frames.pop_front();
        *length = m_state.current.size();
        return m_state.current.data();
    }
    std::string Error() override { return "no frame waits"; }
    void Close() override
    {
        for (int& fd : m_state.pipe) {
            if (fd >= 0)
                close(fd);
            // Resetting to -1 keeps a second Close from closing a descriptor number that may
            // belong to someone else by then.
            fd = -1;
        }
        ++m_state.closed;
    }

private:
    State& m_state;
};

// A request as the transmitter reads it: the sequence from the message header and the decoded
// body.
struct Request {
    uint16_t sequence;
    NackInfo body;
};

// A receiver with a fake capture, its record in a transport instance whose put-data callback
// keeps every payload, a transmitter socket for its requests and a fake clock.
class BroadcastReceiver : public testing::Test {
protected:
    void SetUp() override
    {
        VXTEST_REQUIRE_NETNS(m_ns);
        // The two ends of the pair play the two devices: br0 carries the receiver's bridge
        // address, br0peer the transmitter's.
        ASSERT_TRUE(m_ns.addVethPair("br0", "br0peer"));
        ASSERT_TRUE(m_ns.addAddress("br0", "192.168.219.20/24"));
        ASSERT_TRUE(m_ns.addAddress("br0peer", "192.168.219.10/24"));
        ASSERT_TRUE(m_ns.setUp("br0"));
        ASSERT_TRUE(m_ns.setUp("br0peer"));
        m_transmitter = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Bound to the fixed address and port because the receiver sends its requests there and
        // drops fragments that come from another port.
        sockaddr_in at = address("192.168.219.10", kNackPort);
        ASSERT_EQ(bind(m_transmitter, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);

        // The route of a payload: the receiver gets the record, the record leads to the instance,
        // and the instance holds the callback and this fixture as its user pointer.
        m_instance.stCfg.pfnPutData = put;
        m_instance.stCfg.pvUser = this;
        m_record.pstInst = &m_instance;
        m_record.pvHandle = &m_handle;
        m_receiver = std::make_shared<WifiBroadcastReceiver>(
            std::unique_ptr<WifiCapture>(new FakeCapture(m_capture)));
        // The two calls report success differently: Init with 0, registering with 1.
        ASSERT_EQ(m_receiver->Init(), 0);
        ASSERT_EQ(m_receiver->RegisterDataCallback(put, &m_record), 1);
    }
    void TearDown() override
    {
        // SetUp may have ended at a failed assertion before the receiver was made. Stop answers -1
        // for a receiver that was not started, which does not matter here.
        if (m_receiver) {
            m_receiver->Stop();
            m_receiver->UnInit();
        }
        if (m_transmitter >= 0)
            close(m_transmitter);
    }

    static sockaddr_in address(const char* text, uint16_t port)
    {
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, text, &at.sin_addr);
        return at;
    }
    static int put(void* handle, const void* data, unsigned length, void* user)
    {
        BroadcastReceiver* self = static_cast<BroadcastReceiver*>(user);
        // The handle must be the record's own, not the record or the instance.
        EXPECT_EQ(handle, &self->m_handle);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // Copies the bytes, so that the checks do not depend on how long the receiver keeps its
        // buffer.
        self->m_delivered.emplace_back(bytes, bytes + length);
        return 0;
    }

    // Gives access to the receiver's inner steps, so a test can feed fragments one by one without
    // starting it.
    WifiBroadcastReceiverPeer peer() { return WifiBroadcastReceiverPeer(*m_receiver); }
    // Tests that skip this run without a request socket, and their requests fail.
    void withRequestSocket() { ASSERT_GE(peer().openRequestSocket(), 0); }

    // The requests that reached the transmitter so far.
    std::vector<Request> requests()
    {
        std::vector<Request> all;
        for (;;) {
            pollfd entry = {m_transmitter, POLLIN, 0};
            // A timeout of 0 takes only what has arrived and does not wait. Each call therefore
            // returns the requests since the last one, while m_requests gathers them all.
            if (poll(&entry, 1, 0) != 1)
                break;
            uint8_t bytes[100];
            const ssize_t length = recv(m_transmitter, bytes, sizeof(bytes), 0);
            // Each request has the same length: 14 bytes in front and a body of 23.
            EXPECT_EQ(length, 37);
            Request request;
            request.sequence = ByteReader<uint16_t, 2>::ReadLittleEndian(bytes + 2);
            request.body.Deserialize(bytes + kMessageBodyOffset, kNackInfoSize);
            all.push_back(request);
            m_requests.push_back(request);
        }
        return all;
    }
    std::vector<uint64_t> requestedBlocks()
    {
        std::vector<uint64_t> ids;
        for (const Request& request : requests())
            ids.push_back(request.body.u64BlockIndex);
        return ids;
    }
    // Sends a fragment to the receiver's request socket, as the transmitter does.
    void sendBack(const Bytes& fragment, int from = -1)
    {
        // The receiver's request socket is bound to its bridge address, on the same port number
        // the transmitter uses.
        sockaddr_in to = address("192.168.219.20", kNackPort);
        ASSERT_EQ(sendto(from < 0 ? m_transmitter : from, fragment.data(), fragment.size(), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  ssize_t(fragment.size()));
        // Waits until the datagram can be read, so that the takeRetransmitted() that follows does
        // not run too early.
        pollfd entry = {peer().requestSocket(), POLLIN, 0};
        ASSERT_EQ(poll(&entry, 1, 5000), 1);
    }

    std::vector<Bytes> payloads(uint64_t block, size_t length = 100)
    {
        std::vector<Bytes> all;
        // Each length differs by one, 100 to 107 by default, so a fragment rebuilt with a
        // neighbour's length is noticed.
        for (uint8_t i = 0; i < 8; ++i)
            all.push_back(mediatest::blockPayload(block, i, length + i));
        return all;
    }

    // Declared first and so destroyed last, after the receiver that works within it.
    vxtest::NetNamespace m_ns;
    vxtest::FakeClock m_clock;
    int m_transmitter = -1;
    FakeCapture::State m_capture;
    vx_mediatrans_inst_t m_instance = {};
    vx_mediatrans_reciever_t m_record{};
    int m_handle = 0;
    std::shared_ptr<WifiBroadcastReceiver> m_receiver;
    std::vector<Bytes> m_delivered;
    std::vector<Request> m_requests;
};

// ---- captured frames ----

struct FrameCase {
    std::string name;
    Bytes frame;
    bool filed;           // the fragment reaches the block list
    // A data fragment keeps its 12-byte header, so 40 payload bytes give 52. A parity fragment is
    // filed without it, so 60 stay 60.
    size_t fragmentSize;  // its size there
    std::string log;      // a line logged, empty: none expected
    int8_t signal;        // the signal level afterwards
};

Bytes sampleFragment(uint64_t block = 1, uint8_t index = 0, size_t length = 40)
{
    return mediatest::broadcastFragment(block, index,
                                        mediatest::blockPayload(block, index, length));
}

// In the radiotap flags used below, 0x10 says that the frame ends with its checksum and 0x40 that
// the checksum was bad.
mediatest::CaptureRadiotap radiotap(bool withFlags, uint8_t flags, bool withSignal = false,
                                    int8_t signal = 0, uint8_t version = 0)
{
    mediatest::CaptureRadiotap header;
    header.withFlags = withFlags;
    header.flags = flags;
    header.withSignal = withSignal;
    header.signal = signal;
    header.version = version;
    return header;
}

class CapturedFrames : public BroadcastReceiver, public testing::WithParamInterface<FrameCase> {};

TEST_P(CapturedFrames, AreParsedIntoFragments)
{
    const FrameCase& c = GetParam();
    m_capture.frames.push_back(c.frame);
    LogCapture log;
    // A frame that is refused or ignored still counts as received: the answer is 0 in each of
    // these cases, and -1 is left for a capture that gives no frame.
    EXPECT_EQ(peer().recv(), 0);
    std::shared_ptr<WifiBlockPacket> block = peer().block(1);
    // Block 1 is the one that sampleFragment() fills by default. A frame that is dropped must not
    // even leave an empty block behind.
    ASSERT_EQ(block != nullptr, c.filed);
    if (c.filed) {
        ASSERT_EQ(block->fragments.size(), 1u);
        EXPECT_EQ(block->fragments.begin()->second->frag_size, c.fragmentSize);
    }
    // Every refusal logged in these cases contains "Fail", so without an expected line its absence
    // shows that the frame was dropped silently or filed.
    if (!c.log.empty())
        EXPECT_FALSE(log.find("root", c.log).empty()) << c.log;
    else
        EXPECT_TRUE(log.find("root", "Fail").empty());
    EXPECT_EQ(m_receiver->GetRssi(), c.signal);
}

// The sizes sit on the limits. Four checksum bytes at the end are cut off, which keeps 52 instead
// of 56. The short frame announces an 8-byte radiotap header and has 4 bytes left for the next
// one. A payload of 2300 gives a fragment of 2312, the longest taken; 2301 is one too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapturedFrames,
    testing::Values(
        FrameCase{"data_fragment", mediatest::capturedFrame(sampleFragment()), true, 52, "", 0},
        FrameCase{"parity_fragment_without_its_headers",
                  mediatest::capturedFrame(sampleFragment(1, 9, 60)), true, 60, "", 0},
        FrameCase{"signal_kept",
                  mediatest::capturedFrame(sampleFragment(), radiotap(false, 0, true, -42)), true,
                  52, "", -42},
        FrameCase{"fcs_cut_off",
                  mediatest::capturedFrame(sampleFragment(), radiotap(true, 0x10), 0x0801,
                                           Bytes{1, 2, 3, 4}),
                  true, 52, "", 0},
        FrameCase{"bad_fcs_dropped",
                  mediatest::capturedFrame(sampleFragment(), radiotap(true, 0x40)), false, 0,
                  "Failed to Got packet with bad fsc!", 0},
        FrameCase{"radiotap_version_1_refused",
                  mediatest::capturedFrame(sampleFragment(), radiotap(false, 0, false, 0, 1)),
                  false, 0, "Failed to parsing radiotap header!", 0},
        FrameCase{"short_ieee_header", Bytes{0, 0, 8, 0, 0, 0, 0, 0, 0x08, 0x01, 0, 0}, false, 0,
                  "Failied, Recv Short packet (ieee header)", 0},
        FrameCase{"other_frame_kind_silently",
                  mediatest::capturedFrame(sampleFragment(), {}, 0x0802), false, 0, "", 0},
        FrameCase{"fragment_index_above_19",
                  mediatest::capturedFrame(mediatest::broadcastFragment(1, 20, Bytes(40, 1))),
                  false, 0, "Failed, invalid fragmend index:20", 0},
        FrameCase{"keep_alive_ignored",
                  mediatest::capturedFrame(mediatest::broadcastFragment(0, 0, Bytes())), false, 0,
                  "", 0},
        FrameCase{"data_fragment_longer_than_a_symbol",
                  mediatest::capturedFrame(mediatest::broadcastFragment(1, 0, Bytes(2301, 1))),
                  false, 0, "", 0},
        FrameCase{"longest_data_fragment", mediatest::capturedFrame(sampleFragment(1, 0, 2300)),
                  true, 2312, "", 0}),
    [](const testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

TEST_F(BroadcastReceiver, NoFrameWaitingIsLogged)
{
    LogCapture log;
    // With nothing queued, Next returns null and the capture's own error text ends up in the log.
    EXPECT_EQ(peer().recv(), -1);
    EXPECT_FALSE(log.find("root", "Failed to pcap_next, error info:no frame waits").empty());
}

// ---- gaps between blocks ----

struct GapCase {
    std::string name;
    std::vector<uint64_t> arrivals;  // block index of each fragment (fragment 0)
    std::vector<uint64_t> held;      // blocks in the list afterwards
    std::vector<uint64_t> requested;
};

class BlockGaps : public BroadcastReceiver, public testing::WithParamInterface<GapCase> {};

TEST_P(BlockGaps, SkippedBlocksAreAskedForAsAWhole)
{
    const GapCase& c = GetParam();
    withRequestSocket();
    // Only fragment 0 of each block arrives, so no block completes and the list shows just what
    // the gaps did to it.
    for (uint64_t block : c.arrivals)
        peer().process(sampleFragment(block, 0));
    EXPECT_EQ(peer().blocks(), c.held);
    std::vector<Request> sent = requests();
    // Both lists must have the same length before the loop below may index them together.
    ASSERT_EQ(sent.size(), c.requested.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].body.u64BlockIndex, c.requested[i]);
        EXPECT_EQ(sent[i].body.u32Count, 8u);  // the whole block
        // A request for a skipped block starts at attempt 2, while one for a block partly held
        // starts at 1. Its later requests go on with 3 and 4.
        EXPECT_EQ(sent[i].body.u8Attempt, 2);
        // Request sequences start at 1 and rise by one with each request, whatever block it names.
        EXPECT_EQ(sent[i].sequence, i + 1);
    }
}

std::vector<uint64_t> range(uint64_t first, uint64_t last)
{
    std::vector<uint64_t> all;
    for (uint64_t i = first; i <= last; ++i)
        all.push_back(i);
    return all;
}

std::vector<uint64_t> join(std::vector<uint64_t> a, const std::vector<uint64_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A skipped block is put in the list as an empty placeholder and asked for at once. The list keeps
// at most 49 blocks after each arrival. In the long jump, 1 and 51 take two places, so 47
// placeholders fit: 4 to 50, while 2 and 3 are passed over. In the full list, 60 pushes out block
// 1 and leaves no room for 50 to 59.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockGaps,
    testing::Values(
        GapCase{"first_block_after_start_asks_nothing", {2}, {2}, {}},
        GapCase{"next_block", {1, 2}, {1, 2}, {}}, GapCase{"one_skipped", {1, 3}, {1, 2, 3}, {2}},
        GapCase{"two_skipped", {1, 4}, {1, 2, 3, 4}, {2, 3}},
        GapCase{"late_fragment_of_a_skipped_block_joins_it", {1, 3, 2}, {1, 2, 3}, {2}},
        GapCase{"older_block_discarded", {5, 4}, {5}, {}},
        GapCase{"block_zero_discarded", {0}, {}, {}},
        GapCase{"long_jump_asks_for_the_newest_the_list_has_room_for",
                {1, 51},
                join({1}, range(4, 51)),
                range(4, 50)},
        GapCase{"full_list_asks_for_none", join(range(1, 49), {60}), join(range(2, 49), {60}), {}}),
    [](const testing::TestParamInfo<GapCase>& info) { return info.param.name; });

// ---- blocks far from the window: a restarted transmitter or a stray frame ----

struct Arrival {
    uint64_t block;
    uint8_t fragment;
};

// Each case mixes a running stream with fragments whose block lies far from it, and tells whether
// they are taken as a new stream.
struct FarBlockCase {
    std::string name;
    std::vector<Arrival> arrivals;
    std::vector<uint64_t> held;  // blocks in the list afterwards
    size_t fragments;            // fragments the newest of them holds
    uint64_t strays;
    bool restarted;  // "the transmitter started again" was logged
};

class FarBlocks : public BroadcastReceiver, public testing::WithParamInterface<FarBlockCase> {};

// Far fragments are set aside until enough of them agree: two are not enough in these cases, four
// are. Once confirmed they are filed, so those that waited are not lost.
TEST_P(FarBlocks, StartANewStreamOnlyWhenConfirmed)
{
    const FarBlockCase& c = GetParam();
    withRequestSocket();
    LogCapture log;
    for (const Arrival& arrival : c.arrivals)
        peer().process(sampleFragment(arrival.block, arrival.fragment));
    EXPECT_EQ(peer().blocks(), c.held);
    // back() must not be called on an empty list.
    if (!c.held.empty()) {
        EXPECT_EQ(peer().fragments(c.held.back()).size(), c.fragments);
    }
    // Only fragments that stayed unconfirmed count as strays; a confirmed restart leaves the
    // figure at 0.
    EXPECT_EQ(m_receiver->GetStats().stray_fragments, c.strays);
    EXPECT_EQ(log.find("root", "the transmitter started again").empty(), !c.restarted);
    EXPECT_TRUE(requests().empty()) << "no block far away is asked for";
}

// About a million million blocks ahead: treated as an ordinary gap, it would fill the list with
// placeholders and push out the running stream.
const uint64_t kStrayBlock = uint64_t(1) << 40;

// Distance decides what a block behind the stream is: 4990 after 5000 is merely late and dropped
// without being counted, while 3 after 5001 is a stray. Two strays do not confirm each other,
// whether they lie on opposite sides of the stream or belong to one block. An outage of 400 blocks
// looks like a restart too, and block 100 is given up.
INSTANTIATE_TEST_SUITE_P(
    Cases, FarBlocks,
    testing::Values(
        // The new stream's block 0 is discarded as at any start; block 1 is the first kept.
        FarBlockCase{"restart_from_zero_after_a_short_run",
                     {{100, 0}, {101, 0}, {0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}},
                     {1},
                     3,
                     0,
                     true},
        FarBlockCase{"restart_after_a_long_run",
                     {{50000, 0}, {50001, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}},
                     {1},
                     4,
                     0,
                     true},
        FarBlockCase{"restart_across_two_blocks",
                     {{50000, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
                     {1, 2},
                     2,
                     0,
                     true},
        FarBlockCase{"lone_stray_far_ahead",
                     {{10, 0}, {11, 0}, {kStrayBlock, 0}, {12, 0}},
                     {10, 11, 12},
                     1,
                     1,
                     false},
        FarBlockCase{"lone_stray_far_behind",
                     {{5000, 0}, {5001, 0}, {3, 0}, {5002, 0}},
                     {5000, 5001, 5002},
                     1,
                     1,
                     false},
        FarBlockCase{"two_strays",
                     {{5000, 0}, {kStrayBlock, 0}, {3, 0}, {5001, 0}},
                     {5000, 5001},
                     1,
                     2,
                     false},
        FarBlockCase{"two_strays_of_one_block",
                     {{5000, 0}, {kStrayBlock, 0}, {kStrayBlock, 1}, {5001, 0}},
                     {5000, 5001},
                     1,
                     2,
                     false},
        FarBlockCase{"old_block_a_little_behind_is_no_stray",
                     {{5000, 0}, {4990, 0}, {5001, 0}},
                     {5000, 5001},
                     1,
                     0,
                     false},
        // An outage longer than the list: the link goes on from the blocks after it.
        FarBlockCase{"outage_beyond_the_window",
                     {{100, 0}, {500, 0}, {500, 1}, {501, 0}, {501, 1}},
                     {500, 501},
                     2,
                     0,
                     true}),
    [](const testing::TestParamInfo<FarBlockCase>& info) { return info.param.name; });

// The fragments sent back for the old stream's block 1 must not complete the new stream's.
TEST_F(BroadcastReceiver, RestartForgetsTheFragmentsSentBackForTheOldStream)
{
    withRequestSocket();
    const std::vector<Bytes> old = mediatest::codedBlock(1, payloads(1));
    // These two wait in the list of retransmitted fragments under block index 1, the index the new
    // stream will use again.
    for (uint8_t index : {6, 7}) {
        sendBack(old[index]);
        ASSERT_EQ(peer().takeRetransmitted(peer().requestSocket()), 0);
    }
    // Puts the stream at block 100, so that block 1 afterwards lies far behind it and means a
    // restart.
    peer().process(sampleFragment(100, 0));
    const std::vector<Bytes> fresh = mediatest::codedBlock(1, payloads(1, 300));
    // Six fragments of the new block: together with the two old ones they would make eight and
    // complete it with mixed data.
    for (uint8_t index = 0; index < 6; ++index)
        peer().process(fresh[index]);
    EXPECT_EQ(peer().blocks(), std::vector<uint64_t>{1});
    EXPECT_FALSE(peer().retransmitted(1));
    EXPECT_TRUE(m_delivered.empty()) << "the old stream's fragments completed the new block";
}

TEST_F(BroadcastReceiver, RepeatedFragmentKeepsTheFirstCopy)
{
    peer().process(mediatest::broadcastFragment(1, 3, Bytes(10, 0xAA)));
    // Same block and index, but another length and content, so the copy that was kept can be told
    // apart.
    peer().process(mediatest::broadcastFragment(1, 3, Bytes(20, 0xBB)));
    std::shared_ptr<WifiBlockPacket> block = peer().block(1);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->fragments.size(), 1u);
    EXPECT_EQ(block->fragments.at(3)->frag_size, 22u);
    // Byte 12 is the first payload byte after the header; the size of 22 is 12 plus the 10 bytes
    // of the first copy.
    EXPECT_EQ(block->fragments.at(3)->data.get()[12], 0xAA);
}

// ---- timing of requests ----

struct TimingStep {
    int atMs;           // time of the arriving fragment, from the block's first
    int requestsSoFar;  // requests for block 1 sent by then
    bool delivered;     // block 1 delivered by then
};

struct TimingCase {
    std::string name;
    int held;  // fragments of block 1 held (data fragments from 0 on)
    std::vector<TimingStep> steps;
};

class RequestTiming : public BroadcastReceiver, public testing::WithParamInterface<TimingCase> {};

// Block 1 keeps its first fragments; fragments of younger blocks arrive at the given times and
// step it.
TEST_P(RequestTiming, FollowsTheGrowingTimeout)
{
    const TimingCase& c = GetParam();
    withRequestSocket();
    // The whole block is coded, though only its first c.held fragments are handed over.
    std::vector<Bytes> block1 = mediatest::codedBlock(1, payloads(1));
    for (int i = 0; i < c.held; ++i)
        peer().process(block1[size_t(i)]);
    uint64_t younger = 2;
    int now = 0;
    int requestsForOne = 0;
    for (const TimingStep& step : c.steps) {
        // The steps give times from the start, while the clock moves by differences: from 50 to 79
        // it advances 29 ms.
        m_clock.advance(std::chrono::milliseconds(step.atMs - now));
        now = step.atMs;
        // The receiver looks at its timeouts only when a fragment comes in. Consecutive block
        // numbers leave no gap, so no placeholder request mixes in.
        peer().process(sampleFragment(younger++, 0));
        for (const Request& request : requests()) {
            // Counts requests for the oldest block alone, summed over all steps so far.
            if (request.body.u64BlockIndex == 1)
                ++requestsForOne;
        }
        EXPECT_EQ(requestsForOne, step.requestsSoFar) << "at " << step.atMs << " ms";
        EXPECT_EQ(!m_delivered.empty(), step.delivered) << "at " << step.atMs << " ms";
    }
}

// The first request goes out at 50 ms and the next three follow 30 ms apart. At 170 ms the block
// still waits, at 171 ms it is delivered as it is. The last case shows that an arrival brings at
// most one request: after 1000 ms of silence three are overdue, and the next three arrivals send
// one each.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTiming,
    testing::Values(TimingCase{"seven_fragments_asked_at_50_80_110_140_then_given_up",
                               7,
                               {{49, 0, false},
                                {50, 1, false},
                                {79, 1, false},
                                {80, 2, false},
                                {110, 3, false},
                                {139, 3, false},
                                {140, 4, false},
                                {169, 4, false},
                                {170, 4, false},
                                {171, 4, true}}},
                    TimingCase{"one_fragment_asked_as_often",
                               1,
                               {{50, 1, false},
                                {80, 2, false},
                                {110, 3, false},
                                {140, 4, false},
                                {170, 4, false},
                                {400, 4, true}}},
                    TimingCase{"nothing_happens_between_arrivals",
                               7,
                               {{1000, 1, false}, {1001, 2, false}, {1002, 3, false}}}),
    [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

TEST_F(BroadcastReceiver, GivenUpBlockDeliversItsDataFragmentsAndTheTimeoutReturnsTo50ms)
{
    withRequestSocket();
    std::vector<Bytes> block1 = mediatest::codedBlock(1, payloads(1));
    for (uint8_t i = 0; i < 7; ++i)
        peer().process(block1[i]);
    uint64_t younger = 2;
    // Six arrivals, each later than the longest wait, are enough for four requests and for giving
    // the block up.
    for (int step = 0; step < 6; ++step) {
        m_clock.advance(200ms);
        peer().process(sampleFragment(younger++, 0));
    }
    ASSERT_EQ(m_delivered.size(), 7u);
    // Without an eighth fragment nothing can be decoded, so the seven data fragments go out as
    // they came, in order.
    for (uint8_t i = 0; i < 7; ++i)
        EXPECT_EQ(m_delivered[i], payloads(1)[i]);
    // The wait is one value of the receiver, not of a block. Unless it fell back after a block was
    // given up, the next block would start with the longer wait.
    EXPECT_EQ(peer().timeoutUs(), 50000);
    std::vector<Request> sent = requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].body.u32Count, 1u);  // one fragment short of 8
    EXPECT_EQ(sent[0].body.u8Attempt, 1);
}

// The figures tell how each block was delivered: whole, rebuilt from parity, whole once it had
// been asked for again, or given up.
TEST_F(BroadcastReceiver, FiguresCountHowEachBlockWasDelivered)
{
    withRequestSocket();
    // Hands over only the listed fragments but returns the whole coded block, so that a missing
    // one can follow later.
    auto stepped = [&](uint64_t index, const std::vector<uint8_t>& fragments) {
        const std::vector<Bytes> block = mediatest::codedBlock(index, payloads(index));
        for (uint8_t i : fragments)
            peer().process(block[i]);
        return block;
    };
    stepped(1, {0, 1, 2, 3, 4, 5, 6, 7});
    // Six data and two parity fragments make eight: complete, but 6 and 7 have to be rebuilt.
    stepped(2, {0, 1, 2, 3, 4, 5, 8, 9});
    const std::vector<Bytes> third = stepped(3, {0, 1, 2, 3, 4, 5, 6});
    m_clock.advance(50ms);
    peer().process(sampleFragment(4, 0));  // block 3 is asked for
    ASSERT_FALSE(requests().empty());
    // The eighth fragment arrives only after the request, which puts block 3 under
    // blocks_after_request.
    peer().process(third[7]);
    for (int step = 0; step < 6; ++step) {  // block 4, one fragment, is given up
        m_clock.advance(200ms);
        peer().process(sampleFragment(5 + uint64_t(step), 0));
    }
    const WifiBroadcastStats stats = m_receiver->GetStats();
    // The block given up counts as delivered too, since its one data fragment went out: whole,
    // rebuilt, after a request and given up make four.
    EXPECT_EQ(stats.blocks_delivered, 4u);
    EXPECT_EQ(stats.blocks_rebuilt, 1u);
    EXPECT_EQ(stats.blocks_after_request, 1u);
    EXPECT_EQ(stats.blocks_given_up, 1u);
    EXPECT_EQ(stats.blocks_dropped, 0u);
}

TEST_F(BroadcastReceiver, PlaceholderIsAskedForTwiceMoreThenGivenUp)
{
    withRequestSocket();
    peer().process(sampleFragment(1, 0));
    peer().process(sampleFragment(3, 0));  // block 2 skipped: asked for at once
    EXPECT_EQ(requestedBlocks(), std::vector<uint64_t>{2});
    // Block 1 is the oldest and waits; complete it so that the placeholder comes first.
    for (uint8_t i = 1; i < 8; ++i)
        peer().process(sampleFragment(1, i));
    EXPECT_EQ(peer().blocks(), (std::vector<uint64_t>{2, 3}));
    // Removes the payloads of block 1, so that the check for no delivery below speaks of block 2
    // alone.
    m_delivered.clear();
    uint8_t next = 1;
    std::vector<uint8_t> attempts;
    // Block 3 gets at most fragments 1 to 6 besides its fragment 0, seven in all, so it cannot
    // complete and deliver anything itself.
    for (int step = 0; step < 6 && peer().block(2); ++step) {
        m_clock.advance(200ms);
        peer().process(sampleFragment(3, next++));
        for (const Request& request : requests())
            attempts.push_back(request.body.u8Attempt);
    }
    // The request at the gap was attempt 2, so only two more remain, where a block partly held
    // gets four.
    EXPECT_EQ(attempts, (std::vector<uint8_t>{3, 4}));
    EXPECT_FALSE(peer().block(2));
    EXPECT_TRUE(m_delivered.empty());  // a placeholder holds nothing to deliver
}

TEST_F(BroadcastReceiver, YoungerBlocksWaitBehindTheOldest)
{
    withRequestSocket();
    std::vector<Bytes> block1 = mediatest::codedBlock(1, payloads(1));
    std::vector<Bytes> block2 = mediatest::codedBlock(2, payloads(2));
    peer().process(block1[0]);
    // Block 2 is complete before block 1, but delivery keeps the order of the blocks and holds it
    // back.
    for (uint8_t i = 0; i < 8; ++i)
        peer().process(block2[i]);
    EXPECT_TRUE(m_delivered.empty());
    for (uint8_t i = 1; i < 8; ++i)
        peer().process(block1[i]);
    // Block 1 goes at its eighth fragment; block 2 at the next fragment that comes.
    EXPECT_EQ(m_delivered.size(), 8u);
    // A fragment that completes a block delivers only that block. The waiting block 2 needs one
    // more arrival, of whatever block, to go out.
    peer().process(sampleFragment(3, 0));
    EXPECT_EQ(m_delivered.size(), 16u);
    EXPECT_EQ(m_delivered[8], payloads(2)[0]);
}

TEST_F(BroadcastReceiver, FiftyBlocksDropTheOldestUndelivered)
{
    // The fiftieth block fills the list and block 1 leaves at once. Its fragment is lost, not
    // delivered, and 49 blocks remain.
    for (uint64_t block = 1; block <= 50; ++block)
        peer().process(sampleFragment(block, 0));
    EXPECT_EQ(peer().blocks(), range(2, 50));
    EXPECT_TRUE(m_delivered.empty());
}

TEST_F(BroadcastReceiver, WithoutRequestSocketRequestsFailAndBlocksAreGivenUpOnTime)
{
    // withRequestSocket() is left out on purpose: sending has no socket to use.
    std::vector<Bytes> block1 = mediatest::codedBlock(1, payloads(1));
    for (uint8_t i = 0; i < 7; ++i)
        peer().process(block1[i]);
    LogCapture log;
    uint64_t younger = 2;
    for (int step = 0; step < 6; ++step) {
        m_clock.advance(200ms);
        peer().process(sampleFragment(younger++, 0));
    }
    // A request that cannot be sent still uses up its attempt. Otherwise the block would wait
    // forever and hold back all younger ones.
    EXPECT_EQ(log.find("root", "Failed to send nack msg").size(), 4u);
    EXPECT_EQ(m_delivered.size(), 7u);
}

// ---- recovery and delivery ----

struct RecoveryCase {
    std::string name;
    std::vector<uint8_t> held;       // fragments of the block that arrive
    std::vector<uint8_t> delivered;  // data fragments delivered, in order
};

class Recovery : public BroadcastReceiver, public testing::WithParamInterface<RecoveryCase> {};

TEST_P(Recovery, AnyEightFragmentsRebuildTheData)
{
    const RecoveryCase& c = GetParam();
    withRequestSocket();
    // Longer payloads than the default, 300 to 307 bytes, again all of different length.
    std::vector<Bytes> block = mediatest::codedBlock(1, payloads(1, 300));
    for (uint8_t index : c.held)
        peer().process(block[index]);
    // A block short of 8 is given up after its requests; a fragment of block 2 steps it.
    for (int step = 0; step < 6 && peer().block(1); ++step) {
        // Runs only for a block that is still short. A complete one was delivered at its eighth
        // fragment and has left the list.
        m_clock.advance(200ms);
        peer().process(sampleFragment(2 + step, 0));
    }
    ASSERT_FALSE(peer().block(1));
    ASSERT_EQ(m_delivered.size(), c.delivered.size());
    for (size_t i = 0; i < c.delivered.size(); ++i)
        EXPECT_EQ(m_delivered[i], payloads(1, 300)[c.delivered[i]]) << "delivery " << i;
}

// Indexes 0 to 7 are data and 8 to 19 parity, and any eight restore the data in order. In the last
// case five data and two parity fragments make seven: nothing can be rebuilt, so the five go out
// and the gaps at 3, 6 and 7 stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, Recovery,
    testing::Values(
        RecoveryCase{"all_data_fragments", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
        RecoveryCase{"holes_6_and_7_from_parity_12_and_19",
                     {0, 1, 2, 3, 4, 5, 12, 19},
                     {0, 1, 2, 3, 4, 5, 6, 7}},
        RecoveryCase{"four_data_four_parity", {0, 2, 4, 6, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7}},
        RecoveryCase{"parity_only", {8, 9, 10, 11, 12, 13, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}},
        RecoveryCase{"seven_given_up_undecoded", {0, 1, 2, 4, 5, 8, 9}, {0, 1, 2, 4, 5}}),
    [](const testing::TestParamInfo<RecoveryCase>& info) { return info.param.name; });

TEST_F(BroadcastReceiver, PayloadAbove2200IsNotDelivered)
{
    std::vector<Bytes> all = payloads(1);
    // With its header this is 2213 bytes, which still fits a fragment, so it is filed and counts
    // towards the eight. Only delivery refuses it, as one byte above 2200.
    all[3] = Bytes(2201, 3);
    std::vector<Bytes> block = mediatest::codedBlock(1, all);
    for (uint8_t i = 0; i < 8; ++i)
        peer().process(block[i]);
    ASSERT_EQ(m_delivered.size(), 7u);
    // The refused payload leaves no empty entry: fragment 4 moves up to the place of fragment 3.
    EXPECT_EQ(m_delivered[3], all[4]);
}

TEST_F(BroadcastReceiver, DecodedFragmentNamingAParityIndexIsDropped)
{
    // Data fragment 7 of this block says it is fragment 9: rebuilt from parity, it is refused.
    std::vector<Bytes> data;
    for (uint8_t i = 0; i < 8; ++i)
        data.push_back(mediatest::broadcastFragment(1, i == 7 ? 9 : i, payloads(1)[i]));
    // Parity is computed over the fragments including their headers, so a rebuilt fragment brings
    // back its wrong index as well.
    std::vector<Bytes> block = mediatest::codedFragments(data);
    LogCapture log;
    // Fragment 7 is not sent: received directly, it would be filed under the index it names and
    // not be rebuilt.
    for (uint8_t i = 0; i < 7; ++i)
        peer().process(block[i]);
    // The first parity fragment is the eighth piece and starts the decoding.
    peer().process(block[8]);
    EXPECT_EQ(m_delivered.size(), 7u);
    EXPECT_FALSE(log.find("root", "恢复丢异常 block:1, fragment:9").empty());
}

TEST_F(BroadcastReceiver, AudioPiecesBypassTheBlocksInEveryStreamType)
{
    for (int type : {0, 1}) {
        m_receiver->SetStreamType(type);
        m_delivered.clear();
        // A slice with 32 bytes in front of 20 bytes of sound. It is delivered whole, those 32
        // bytes included.
        Bytes audio(32 + 20, 0x5A);
        audio[0] = 1;  // slice kind: audio
        audio[1] = 0;
        peer().process(mediatest::broadcastFragment(0, 0, audio));
        ASSERT_EQ(m_delivered.size(), 1u) << "type " << type;
        EXPECT_EQ(m_delivered[0], audio);
        // Audio comes as block 0, an index that is discarded for video, so it must be recognised
        // before the blocks are looked at.
        EXPECT_TRUE(peer().blocks().empty());
    }
    // One longer than a fragment buffer is dropped as every such fragment is.
    m_delivered.clear();
    // The payload alone fills the buffer; with the fragment header in front it is too long.
    Bytes longAudio(WifiBroadcastReceiver::kWifiFragmentBufferSize, 0x5A);
    longAudio[0] = 1;
    longAudio[1] = 0;
    peer().process(mediatest::broadcastFragment(0, 0, longAudio));
    EXPECT_TRUE(m_delivered.empty());
    // A video piece as block 0 is late, and discarded.
    Bytes video(32 + 20, 0x5A);
    // The same bytes except for the slice kind, so that kind alone decides whether block 0 is
    // delivered or discarded.
    video[0] = 0;
    m_delivered.clear();
    peer().process(mediatest::broadcastFragment(0, 0, video));
    EXPECT_TRUE(m_delivered.empty());
}

TEST_F(BroadcastReceiver, WithoutARecordNothingIsDelivered)
{
    ASSERT_EQ(m_receiver->UnRegisterDataCallback(put, &m_record), 1);
    std::vector<Bytes> block = mediatest::codedBlock(1, payloads(1));
    for (uint8_t i = 0; i < 8; ++i)
        peer().process(block[i]);
    EXPECT_TRUE(m_delivered.empty());
    // The block is still finished and leaves the list. Without a record the payloads are lost, not
    // kept for a later one.
    EXPECT_TRUE(peer().blocks().empty());
}

TEST_F(BroadcastReceiver, DataCallbackRegistersOnce)
{
    LogCapture log;
    // SetUp has registered already. The second attempt is refused with 0 and the first record
    // stays in use.
    EXPECT_EQ(m_receiver->RegisterDataCallback(put, &m_record), 0);
    EXPECT_FALSE(log.find("root", "Register WbcastData Callback error.").empty());
    // A null record is refused as well and does not remove the one registered.
    EXPECT_EQ(m_receiver->UnRegisterDataCallback(put, nullptr), 0);
    EXPECT_FALSE(log.find("root", "Unregister WbcastData Callback error.").empty());
}

// ---- requests and retransmitted fragments ----

TEST_F(BroadcastReceiver, RequestBytes)
{
    withRequestSocket();
    std::vector<Bytes> block = mediatest::codedBlock(7, payloads(7));
    // The first fragment goes through the capture path because only a captured frame carries a
    // signal level, and the request reports it.
    m_capture.frames.push_back(mediatest::capturedFrame(block[0], radiotap(false, 0, true, -50)));
    ASSERT_EQ(peer().recv(), 0);
    for (uint8_t i = 1; i < 5; ++i)
        peer().process(block[i]);
    m_clock.advance(50ms);
    // The sixth fragment arrives at 50 ms and triggers the request, and it is counted itself: two
    // are missing, not three.
    peer().process(block[5]);
    pollfd entry = {m_transmitter, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 5000), 1);
    uint8_t bytes[100];
    ASSERT_EQ(recv(m_transmitter, bytes, sizeof(bytes), 0), 37);
    // Numbers are little-endian. Counted from 0, byte 2 starts the sequence, 1; byte 17 the block,
    // 7; byte 25 the count, 2, as six of eight are held; byte 29 is the attempt, 1. Then come the
    // receiver's address in its written order, the port 0x2710, which is 10000, and the signal
    // level: 0xCE is -50 as a signed byte.
    const Bytes expected = {0xAA, 0xBB, 1, 0, 0,   0,   23,  0,  0,    0,    0,   0, 0,
                            0,    48,   0, 0, 7,   0,   0,   0,  0,    0,    0,   0, 2,
                            0,    0,    0, 1, 192, 168, 219, 20, 0x10, 0x27, 0xCE};
    EXPECT_EQ(Bytes(bytes, bytes + 37), expected);
}

TEST_F(BroadcastReceiver, RetransmittedFragmentsCompleteTheOldestBlock)
{
    withRequestSocket();
    std::vector<Bytes> block = mediatest::codedBlock(1, payloads(1));
    for (uint8_t i = 0; i < 6; ++i)
        peer().process(block[i]);
    // Parity 12 and data 6 bring the six fragments held to eight, so data 7 has to be rebuilt from
    // the parity.
    sendBack(block[12]);
    ASSERT_EQ(peer().takeRetransmitted(peer().requestSocket()), 0);
    sendBack(block[6]);
    ASSERT_EQ(peer().takeRetransmitted(peer().requestSocket()), 0);
    std::shared_ptr<WifiBlockPacket> kept = peer().retransmitted(1);
    ASSERT_TRUE(kept);
    // Fragments sent back are filed by the same rule as captured ones: parity loses its 12-byte
    // header, data keeps it.
    EXPECT_EQ(kept->fragments.at(12)->frag_size, block[12].size() - 12);
    EXPECT_EQ(kept->fragments.at(6)->frag_size, block[6].size());
    // Taking a fragment from the socket only stores it, even when it would complete the block.
    EXPECT_TRUE(m_delivered.empty());
    peer().process(sampleFragment(2, 0));  // the next block step merges them
    ASSERT_EQ(m_delivered.size(), 8u);
    EXPECT_EQ(m_delivered[7], payloads(1)[7]);
    EXPECT_TRUE(peer().retransmitted(1));  // the list keeps its entries
}

TEST_F(BroadcastReceiver, RetransmittedParityOf1000BytesIsKeptAs988)
{
    withRequestSocket();
    // The 12 header bytes make this a datagram of 1000 bytes, and they are not counted in the size
    // kept.
    sendBack(mediatest::broadcastFragment(4, 14, Bytes(988, 9)));
    ASSERT_EQ(peer().takeRetransmitted(peer().requestSocket()), 0);
    ASSERT_TRUE(peer().retransmitted(4));
    EXPECT_EQ(peer().retransmitted(4)->fragments.at(14)->frag_size, 988u);
}

TEST_F(BroadcastReceiver, FiftyFirstRetransmittedBlockPushesOutTheSmallest)
{
    withRequestSocket();
    // From 10 to 60 are 51 blocks. The list holds 50, and the smallest index goes, which here is
    // also the oldest.
    for (uint64_t block = 10; block <= 60; ++block) {
        sendBack(mediatest::broadcastFragment(block, 12, Bytes(50, 1)));
        ASSERT_EQ(peer().takeRetransmitted(peer().requestSocket()), 0);
    }
    EXPECT_EQ(peer().retransmittedCount(), 50u);
    EXPECT_FALSE(peer().retransmitted(10));
    EXPECT_TRUE(peer().retransmitted(11));
}

TEST_F(BroadcastReceiver, RetransmittedDatagramsFromElsewhereOrWithBadIndexAreDropped)
{
    withRequestSocket();
    int stranger = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The transmitter's own address, but another port: the source must match in both.
    sockaddr_in at = address("192.168.219.10", 10001);
    ASSERT_EQ(bind(stranger, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    sendBack(mediatest::broadcastFragment(4, 14, Bytes(50, 9)), stranger);
    // A datagram from elsewhere is dropped without being an error, whereas a bad index from the
    // transmitter itself gives -1 below.
    EXPECT_EQ(peer().takeRetransmitted(peer().requestSocket()), 0);
    close(stranger);
    EXPECT_FALSE(peer().retransmitted(4));
    LogCapture log;
    sendBack(mediatest::broadcastFragment(4, 20, Bytes(50, 9)));
    EXPECT_EQ(peer().takeRetransmitted(peer().requestSocket()), -1);
    EXPECT_FALSE(log.find("root", "##### Failed, invalid fragment index").empty());
    EXPECT_FALSE(peer().retransmitted(4));
}

TEST_F(BroadcastReceiver, RequestSocketWithoutBridgeAddressIsNotKept)
{
    // The receiver's address goes with the device, so there is no local address left to bind to.
    ASSERT_TRUE(m_ns.ip({"link", "del", "br0"}));
    LogCapture log;
    EXPECT_EQ(peer().openRequestSocket(), -1);
    EXPECT_FALSE(log.find("root", "Failed to get local ip").empty());
    // The failed attempt leaves no half-open socket behind for later requests to use.
    EXPECT_EQ(peer().requestSocket(), -1);
}

// ---- lifecycle ----

TEST_F(BroadcastReceiver, StartAndStop)
{
    LogCapture log;
    EXPECT_EQ(m_receiver->Start(""), -1);
    EXPECT_FALSE(log.find("root", "Failed to Init, broadcast_mac_addr is empty").empty());
    // An address written with colons is refused before the capture is opened, so opened is still
    // 0.
    EXPECT_EQ(m_receiver->Start("02:11:22:33:44:aa"), -1);
    EXPECT_EQ(m_capture.opened, 0);
    // After two failed starts the receiver counts as stopped.
    EXPECT_EQ(m_receiver->Stop(), -1);
    EXPECT_FALSE(log.find("root", "Already stop.").empty());

    ASSERT_EQ(m_receiver->Start(mediatest::kCaptureTransmitter), 0);
    EXPECT_EQ(m_capture.device, "wlan1");
    EXPECT_EQ(m_capture.mac, mediatest::kCaptureTransmitter);
    // The second start is refused and leaves the running capture alone: the Stop below still
    // succeeds and closes it once.
    EXPECT_EQ(m_receiver->Start(mediatest::kCaptureTransmitter), -1);
    EXPECT_FALSE(log.find("root", "Already start.").empty());
    EXPECT_EQ(m_receiver->Stop(), 0);
    EXPECT_EQ(m_capture.closed, 1);

    // When the capture cannot be opened, Start fails and the receiver stays stopped, as the last
    // Stop shows.
    m_capture.refuse = true;
    EXPECT_EQ(m_receiver->Start(mediatest::kCaptureTransmitter), -1);
    EXPECT_EQ(m_receiver->Stop(), -1);
}

TEST_F(BroadcastReceiver, BlocksStayAcrossStopAndStartAndGoWithClear)
{
    // The capture holds no frame, so starting and stopping adds no block of its own. Fragments are
    // fed in only while the receiver is stopped.
    ASSERT_EQ(m_receiver->Start(mediatest::kCaptureTransmitter), 0);
    ASSERT_EQ(m_receiver->Stop(), 0);
    peer().process(sampleFragment(5, 0));
    ASSERT_EQ(m_receiver->Start(mediatest::kCaptureTransmitter), 0);
    ASSERT_EQ(m_receiver->Stop(), 0);
    // Neither Start nor Stop empties the list; only Clear does.
    EXPECT_EQ(peer().blocks(), std::vector<uint64_t>{5});
    // After the stop, blocks up to 5 are no longer "seen": a fragment of block 3 makes its block.
    peer().process(sampleFragment(3, 0));
    // Without the stop in between, block 3 would be dropped as older than the first block held.
    EXPECT_EQ(peer().blocks(), (std::vector<uint64_t>{3, 5}));
    m_receiver->Clear();
    EXPECT_TRUE(peer().blocks().empty());
}

// ---- the capture filter ----

struct FilterCase {
    std::string name;
    int linkType;
};

class CaptureFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(CaptureFilter, MatchesOnlyTheTransmitter)
{
    const bool isRadiotap = GetParam().linkType == DLT_IEEE802_11_RADIO;
    // The filter text depends on the link type, because the same bytes of the frame lie at other
    // offsets when the capture library does not skip the radiotap header.
    const std::string filter = WifiCaptureFilter(mediatest::kCaptureTransmitter, isRadiotap);
    // A handle without a device is enough to compile a filter and run it over a frame in memory.
    pcap_t* dead = pcap_open_dead(GetParam().linkType, 4096);
    bpf_program program;
    ASSERT_EQ(pcap_compile(dead, &program, filter.c_str(), 1, 0), 0) << pcap_geterr(dead);
    Bytes frame = mediatest::capturedFrame(sampleFragment(), radiotap(false, 0, true, -40));
    pcap_pkthdr header = {};
    // The frame counts as captured in full; a shorter caplen would make reads beyond it fail and
    // the filter not match.
    header.caplen = header.len = bpf_u_int32(frame.size());
    EXPECT_NE(pcap_offline_filter(&program, &header, frame.data()), 0);
    Bytes stranger = frame;
    // frame[2] is the low byte of the radiotap length, which is where the 802.11 header starts.
    // Address 2 takes bytes 10 to 15 of that header. One bit changed there makes it a neighbouring
    // address.
    stranger[frame[2] + 15] ^= 1;  // address 2's last byte
    EXPECT_EQ(pcap_offline_filter(&program, &header, stranger.data()), 0);
    pcap_freecode(&program);
    pcap_close(dead);
}

// Both cases use the same frame with its radiotap header, so the filter for the Ethernet link type
// has to find the address behind that header itself.
INSTANTIATE_TEST_SUITE_P(Cases, CaptureFilter,
                         testing::Values(FilterCase{"radiotap", DLT_IEEE802_11_RADIO},
                                         FilterCase{"ethernet_of_the_simulated_link", DLT_EN10MB}),
                         [](const testing::TestParamInfo<FilterCase>& info) {
                             return info.param.name;
                         });

TEST(CaptureFilterText, RefusesAnythingButTwelveHexDigits)
{
    // The twelve digits are split into two bytes at offset 10 and four at offset 12, as a filter
    // can compare at most four bytes at once.
    EXPECT_EQ(WifiCaptureFilter("0211223344AA", true),
              "ether[0x0a:2]==0x0211 && ether[0x0c:4] == 0x223344AA");
    // The digits become part of the filter text, so anything else could change what it means. The
    // last two are twelve characters long: a check of the length alone would let them through. A
    // refusal gives an empty string.
    for (const char* text :
         {"", "0211223344a", "0211223344aaa", "02:11:22:33:4", "0211223344a ", "0211 or 1==1"})
        EXPECT_EQ(WifiCaptureFilter(text, true), "") << text;
}

}  // namespace
