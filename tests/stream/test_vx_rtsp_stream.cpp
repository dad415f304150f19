// RTP tracks and their packetisers: the packets each kind of frame becomes, read back at a
// loopback UDP receiver or from the far end of an interleaved track's socket pair; the clip's
// key frame; timestamps, sequence numbers and a send that a stalled client holds up.
#include "vx_rtsp_stream.h"

#include "LogCapture.h"
#include "MediaClip.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "RtpTrackPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using streamtest::Bytes;
using streamtest::RtpPacket;
using streamtest::TrackPeer;
using streamtest::Transport;

// A NAL unit of the given header byte(s) and length, its body counting up so that each byte's
// place shows, with a four-byte start code in front.
Bytes nal(std::initializer_list<uint8_t> header, size_t length)
{
    Bytes bytes(4 + length);
    bytes[3] = 1;
    std::copy(header.begin(), header.end(), bytes.begin() + 4);
    for (size_t i = header.size(); i < length; ++i)
        bytes[4 + i] = uint8_t(0x10 + i % 0xE0);  // never 0: no start code inside
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An ADTS frame of the length: the 7-byte header and a counting body.
Bytes adts(size_t length)
{
    Bytes frame = {0xFF, 0xF1, 0x4C, 0x80, uint8_t(length >> 3), uint8_t((length & 7) << 5 | 0x1F),
                   0xFC};
    for (size_t i = 7; i < length; ++i)
        frame.push_back(uint8_t(i));
    return frame;
}

// What one packet must be: payload size (after the RTP header), marker, first payload bytes.
struct ExpectedPacket {
    size_t payloadSize;
    bool marker;
    Bytes head;
};

struct PacketCase {
    const char* name;
    Transport transport;
    uint32_t kind;  // VX_RTSP_SEND_KIND_E
    Bytes frame;
    int payloadType;
    std::vector<ExpectedPacket> packets;
};

void PrintTo(const PacketCase& c, std::ostream* out)
{
    *out << c.name;
}

// The track's packets stay in the private namespace's loopback, on ports of their own.
class TrackTest : public testing::Test {
protected:
    void SetUp() override { VXTEST_REQUIRE_NETNS(m_ns); }

    vxtest::NetNamespace m_ns;
};

class Packets : public TrackTest, public testing::WithParamInterface<PacketCase> {};

TEST_P(Packets, FrameGivesPackets)
{
    const PacketCase& c = GetParam();
    TrackPeer peer(c.transport);
    ASSERT_NE(peer.track(), nullptr);
    // Exactly the frame's bytes on the heap, so that a read past its end shows under ASan.
    std::unique_ptr<uint8_t[]> frame(new uint8_t[c.frame.size()]);
    std::copy(c.frame.begin(), c.frame.end(), frame.get());
    ASSERT_EQ(vx_rtsp_stream_send_frame(peer.track(), c.kind, frame.get(), uint32_t(c.frame.size()),
                                        48000, 40000),
              int(c.frame.size()));
    const std::vector<RtpPacket> packets = peer.packets();
    ASSERT_EQ(packets.size(), c.packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        const RtpPacket& packet = packets[i];
        const ExpectedPacket& expected = c.packets[i];
        EXPECT_LE(packet.wire.size(), size_t(VX_RTP_PACKET_MAX)) << "packet " << i;
        EXPECT_EQ(packet.wire[peer.prefix()], 0x80) << "packet " << i;
        EXPECT_EQ(packet.payloadType, c.payloadType) << "packet " << i;
        EXPECT_EQ(packet.payload.size(), expected.payloadSize) << "packet " << i;
        EXPECT_EQ(packet.marker, expected.marker) << "packet " << i;
        ASSERT_GE(packet.payload.size(), expected.head.size());
        EXPECT_EQ(
            Bytes(packet.payload.begin(), packet.payload.begin() + long(expected.head.size())),
            expected.head)
            << "packet " << i;
        EXPECT_EQ(packet.sequence, uint16_t(i + 1));
        if (peer.prefix() != 0) {
            EXPECT_EQ(size_t(packet.wire[2] << 8 | packet.wire[3]), packet.wire.size() - 4);
        }
    }
}

const Bytes kUnit3000 = nal({0x65}, 3000);
const Bytes kHevcSlice = nal({0x02, 0x01}, 3000);

std::vector<PacketCase> packetCases()
{
    const Bytes aac307 = adts(307);
    return {
        // 1000 bytes with a four-byte start code: the 996-byte unit in one 1008-byte packet.
        {"H264SingleUnit",
         Transport::Udp,
         VX_RTSP_SEND_H264,
         nal({0x65}, 996),
         96,
         {{996, true, {0x65, 0x11}}}},
        // FU-A: indicator F and NRI of 0x65 with type 28, headers S, -, E with type 5.
        {"H264FuaUdp",
         Transport::Udp,
         VX_RTSP_SEND_H264,
         kUnit3000,
         96,
         {{2 + 1458, false, {0x7C, 0x85, 0x11}},
          {2 + 1458, false, {0x7C, 0x05}},
          {2 + 83, true, {0x7C, 0x45}}}},
        {"H264FuaInterleaved",
         Transport::Interleaved,
         VX_RTSP_SEND_H264,
         kUnit3000,
         96,
         {{2 + 1454, false, {0x7C, 0x85, 0x11}},
          {2 + 1454, false, {0x7C, 0x05}},
          {2 + 91, true, {0x7C, 0x45}}}},
        // Each unit alone, of its own type; the marker on the frame's last packet only.
        {"H264UnitsSplitAtStartCodes",
         Transport::Udp,
         VX_RTSP_SEND_H264,
         concat({nal({0x67}, 20), nal({0x68}, 4), nal({0x06}, 30), nal({0x65}, 1500)}),
         96,
         {{20, false, {0x67}},
          {4, false, {0x68}},
          {30, false, {0x06}},
          {2 + 1458, false, {0x7C, 0x85}},
          {2 + 41, true, {0x7C, 0x45}}}},
        // Three-byte start codes count as well.
        {"H264ThreeByteStartCodes",
         Transport::Udp,
         VX_RTSP_SEND_H264,
         Bytes({0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x01, 0x9B}),
         96,
         {{2, false, {0x41, 0x9A}}, {2, true, {0x01, 0x9B}}}},
        {"H264EndsInZero",
         Transport::Udp,
         VX_RTSP_SEND_H264,
         concat({nal({0x41}, 50), {0}}),
         96,
         {{51, true, {0x41}}}},
        {"H264EndsInTwoZeros",
         Transport::Udp,
         VX_RTSP_SEND_H264,
         concat({nal({0x41}, 50), {0, 0}}),
         96,
         {{52, true, {0x41}}}},
        {"H264EndsInStartCode",
         Transport::Udp,
         VX_RTSP_SEND_H264,
         concat({nal({0x41}, 50), {0, 0, 0, 1}}),
         96,
         {{50, true, {0x41}}}},
        {"H264NoStartCode",
         Transport::Udp,
         VX_RTSP_SEND_H264,
         Bytes({0, 0, 2, 0x41, 0, 0}),
         96,
         {}},
        // H.265: every unit that fits one packet carries the marker; fragmentation units with
        // payload header 0x62 0x01 and the unit's type.
        {"H265ParameterSetsAndSlice",
         Transport::Udp,
         VX_RTSP_SEND_H265,
         concat({nal({0x40, 0x01}, 24), nal({0x42, 0x01}, 40), nal({0x44, 0x01}, 8), kHevcSlice}),
         96,
         {{24, true, {0x40, 0x01}},
          {40, true, {0x42, 0x01}},
          {8, true, {0x44, 0x01}},
          {3 + 1457, false, {0x62, 0x01, 0x81}},
          {3 + 1457, false, {0x62, 0x01, 0x01}},
          {3 + 84, true, {0x62, 0x01, 0x41}}}},
        // 307 bytes: the 300-byte access unit behind AU-headers-length 16 and its size 300.
        {"Aac307",
         Transport::Udp,
         VX_RTSP_SEND_AAC,
         aac307,
         97,
         {{4 + 300, true, {0x00, 0x10, 0x09, 0x60, 7, 8}}}},
        {"AacInterleaved",
         Transport::Interleaved,
         VX_RTSP_SEND_AAC,
         aac307,
         97,
         {{4 + 300, true, {0x00, 0x10, 0x09, 0x60}}}},
        {"G711ALaw",
         Transport::Udp,
         VX_RTSP_SEND_G711A,
         Bytes(3000, 0xD5),
         8,
         {{1460, false, {0xD5}}, {1460, false, {0xD5}}, {80, true, {0xD5}}}},
        {"G711MuLawInterleaved",
         Transport::Interleaved,
         VX_RTSP_SEND_G711U,
         Bytes(160, 0xFF),
         0,
         {{160, true, {0xFF}}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Frames, Packets, testing::ValuesIn(packetCases()),
                         [](const testing::TestParamInfo<PacketCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TrackTest, SingleUnitPacketIs1008Bytes)
{
    TrackPeer peer(Transport::Udp);
    ASSERT_NE(peer.track(), nullptr);
    const Bytes frame = nal({0x65}, 996);
    ASSERT_EQ(vx_rtp_sendh264(peer.track(), frame.data(), uint32_t(frame.size()), 0), 1000);
    const std::vector<RtpPacket> packets = peer.packets();
    ASSERT_EQ(packets.size(), size_t(1));
    EXPECT_EQ(packets[0].wire.size(), size_t(1008));
    EXPECT_EQ(packets[0].payload, Bytes(frame.begin() + 4, frame.end()));
}

// The fragments of a unit, put back together behind its header byte, are the unit.
TEST_F(TrackTest, FragmentsRebuildTheUnit)
{
    for (Transport transport : {Transport::Udp, Transport::Interleaved}) {
        TrackPeer peer(transport);
        ASSERT_NE(peer.track(), nullptr);
        ASSERT_EQ(vx_rtp_sendh264(peer.track(), kUnit3000.data(), uint32_t(kUnit3000.size()), 0),
                  3004);
        Bytes unit = {uint8_t((0x7C & 0xE0) | 0x05)};
        for (const RtpPacket& packet : peer.packets())
            unit.insert(unit.end(), packet.payload.begin() + 2, packet.payload.end());
        EXPECT_EQ(unit, Bytes(kUnit3000.begin() + 4, kUnit3000.end()));
    }
}

// The clip's key frame: SPS, PPS and SEI each in a packet of their own, then each of the four
// slices as FU-A typed IDR slice; only the frame's last packet carries the marker.
TEST_F(TrackTest, ClipKeyFrameGoesUnitByUnit)
{
    const vxtest::ClipFrame& key = vxtest::mediaClip().video.at(0);
    ASSERT_TRUE(key.key);
    const std::vector<int> types = vxtest::h264NalTypes(key.data);
    ASSERT_EQ(types, std::vector<int>({7, 8, 6, 5, 5, 5, 5}));
    TrackPeer peer(Transport::Udp);
    ASSERT_NE(peer.track(), nullptr);
    ASSERT_EQ(vx_rtp_sendh264(peer.track(), key.data.data(), uint32_t(key.data.size()), key.pts),
              int(key.data.size()));
    const std::vector<RtpPacket> packets = peer.packets();
    ASSERT_GT(packets.size(), size_t(7));
    std::vector<int> unitTypes;  // of each unit, as a client that reassembles sees it
    for (size_t i = 0; i < packets.size(); ++i) {
        const Bytes& payload = packets[i].payload;
        EXPECT_EQ(packets[i].marker, i + 1 == packets.size()) << "packet " << i;
        const int type = payload[0] & 0x1F;
        if (type != 28) {
            unitTypes.push_back(type);
            continue;
        }
        EXPECT_EQ(payload[1] & 0x1F, 5) << "packet " << i;
        if (payload[1] & 0x80)
            unitTypes.push_back(payload[1] & 0x1F);
    }
    EXPECT_EQ(unitTypes, types);
}

TEST_F(TrackTest, TimestampsFollowTheClocks)
{
    TrackPeer video(Transport::Udp, 5000);
    TrackPeer audio(Transport::Udp, 5002);
    ASSERT_NE(video.track(), nullptr);
    ASSERT_NE(audio.track(), nullptr);
    const Bytes frame = nal({0x41}, 100);
    vx_rtp_sendh264(video.track(), frame.data(), uint32_t(frame.size()), 1000000);
    const Bytes aac = adts(307);
    vx_rtp_sendaac(audio.track(), aac.data(), uint32_t(aac.size()), 97, 48000, 1000000);
    EXPECT_EQ(video.packets().at(0).timestamp, 90000u);
    EXPECT_EQ(audio.packets().at(0).timestamp, 48000u);
}

TEST_F(TrackTest, H265TimestampMovesOnByThePtsDifference)
{
    TrackPeer peer(Transport::Udp);
    ASSERT_NE(peer.track(), nullptr);
    const Bytes frame = nal({0x02, 0x01}, 100);
    std::vector<uint32_t> timestamps;
    for (uint64_t pts : {5000000u, 5040000u, 5000000u}) {
        ASSERT_EQ(vx_rtp_sendh265(peer.track(), frame.data(), uint32_t(frame.size()), pts), 104);
        timestamps.push_back(peer.packets().at(0).timestamp);
    }
    EXPECT_EQ(timestamps, std::vector<uint32_t>({0, 3600, 0}));
}

TEST_F(TrackTest, SequenceStartsAtOneAndWraps)
{
    TrackPeer peer(Transport::Udp);
    ASSERT_NE(peer.track(), nullptr);
    const Bytes frame = nal({0x41}, 100);
    vx_rtp_sendh264(peer.track(), frame.data(), uint32_t(frame.size()), 0);
    EXPECT_EQ(peer.packets().at(0).sequence, 1);
    peer.track()->u32Seq = 65534;
    const Bytes three = concat({frame, frame, frame});
    vx_rtp_sendh264(peer.track(), three.data(), uint32_t(three.size()), 0);
    std::vector<uint16_t> sequences;
    for (const RtpPacket& packet : peer.packets())
        sequences.push_back(packet.sequence);
    EXPECT_EQ(sequences, std::vector<uint16_t>({65535, 0, 1}));
}

// An AAC frame too large for a packet is dropped, logged and counted as sent: the stream goes
// on with the next frame.
TEST_F(TrackTest, LargeAacFrameIsDroppedAndTheNextSent)
{
    vxtest::LogCapture log;
    TrackPeer peer(Transport::Udp);
    ASSERT_NE(peer.track(), nullptr);
    const Bytes large = adts(1500);
    const Bytes small = adts(307);
    const Bytes header = adts(7);
    EXPECT_EQ(
        vx_rtsp_stream_send_frame(peer.track(), VX_RTSP_SEND_AAC, large.data(), 1500, 48000, 0),
        1500);
    EXPECT_EQ(
        vx_rtsp_stream_send_frame(peer.track(), VX_RTSP_SEND_AAC, header.data(), 7, 48000, 21333),
        7);
    EXPECT_EQ(
        vx_rtsp_stream_send_frame(peer.track(), VX_RTSP_SEND_AAC, small.data(), 307, 48000, 42666),
        307);
    const std::vector<RtpPacket> packets = peer.packets();
    ASSERT_EQ(packets.size(), size_t(1));
    EXPECT_EQ(packets[0].payload.size(), size_t(304));
    EXPECT_EQ(packets[0].sequence, 1);
    EXPECT_EQ(log.find("rtsp.stream", "aac frame of 1500 bytes dropped").size(), size_t(1));
}

TEST_F(TrackTest, UnknownKindAndBadArgumentsFail)
{
    TrackPeer peer(Transport::Udp);
    ASSERT_NE(peer.track(), nullptr);
    const Bytes frame = nal({0x41}, 10);
    EXPECT_EQ(vx_rtsp_stream_send_frame(peer.track(), 5, frame.data(), 14, 48000, 0), -1);
    EXPECT_EQ(vx_rtp_sendh264(nullptr, frame.data(), 14, 0), -1);
    EXPECT_EQ(vx_rtp_sendh265(peer.track(), nullptr, 14, 0), -1);
    EXPECT_EQ(vx_rtp_sendg7xx(peer.track(), frame.data(), 0, 8, 8000, 0), -1);
    EXPECT_EQ(vx_rtsp_stream_send(peer.track(), frame.data(), 0), -1);
    EXPECT_EQ(vx_rtsp_stream_deinit(nullptr), -1);
    vx_rtsp_stream_t* track = nullptr;
    vx_rtsp_stream_cfg_t cfg = {};
    cfg.u32Kind = 7;
    EXPECT_EQ(vx_rtsp_stream_init(&track, &cfg), -1);
    EXPECT_EQ(track, nullptr);
    EXPECT_TRUE(peer.packets().empty());
}

// One table names each codec's frame payload type, send kind, RTP payload type and track.
TEST(Codecs, TableMapsPayloadTypesAndKinds)
{
    struct Row {
        uint32_t framePayloadType;
        uint32_t kind;
        int rtpPayloadType;
        uint32_t track;
    };
    for (const Row& row : {Row{96, VX_RTSP_SEND_H264, 96, 0}, Row{265, VX_RTSP_SEND_H265, 96, 0},
                           Row{8, VX_RTSP_SEND_G711A, 8, 1}, Row{0, VX_RTSP_SEND_G711U, 0, 1},
                           Row{97, VX_RTSP_SEND_AAC, 97, 1}}) {
        const vx_rtsp_codec_t* codec = vx_rtsp_codec_of_payload(row.framePayloadType);
        ASSERT_NE(codec, nullptr) << row.framePayloadType;
        EXPECT_EQ(uint32_t(codec->enSendKind), row.kind);
        EXPECT_EQ(codec->u8RtpPayloadType, row.rtpPayloadType);
        EXPECT_EQ(codec->u32Track, row.track);
        EXPECT_EQ(vx_rtsp_codec_of_kind(row.kind), codec);
    }
    EXPECT_EQ(vx_rtsp_codec_of_payload(23), nullptr);
    EXPECT_EQ(vx_rtsp_codec_of_kind(5), nullptr);
}

// A client that stops reading its interleaved connection: the send fails once it has made no
// progress for the bound, instead of waiting for ever.
TEST(StalledClient, InterleavedSendFailsWithinTheBound)
{
    vxtest::LogCapture log;
    TrackPeer peer(Transport::Interleaved);
    ASSERT_NE(peer.track(), nullptr);
    const int small = 4096;
    setsockopt(peer.track()->s32Sock, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    const Bytes frame = nal({0x65}, 4 * 1024 * 1024);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vx_rtp_sendh264(peer.track(), frame.data(), uint32_t(frame.size()), 0), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(VX_RTSP_SEND_WAIT_MS));
    EXPECT_LT(took, vxtest::realTimeLimit(std::chrono::seconds(30)));
    EXPECT_FALSE(log.find("rtsp.stream", "[RTSP Stream] send stalled for 1000 ms!!!").empty());
    EXPECT_FALSE(log.find("rtsp.stream", "[RTP Stream] send nal failure!!!").empty());
}

}  // namespace
