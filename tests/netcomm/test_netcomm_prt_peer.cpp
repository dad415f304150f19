// The control framings against the independent peer (tests/peers/framings.py, written from the
// header layouts alone): over a table of random ids, kinds, flags, tags and payloads (empty and
// the largest) the firmware packs the peer's bytes, the peer reads the firmware's frames and the
// firmware reads the peer's.
#include "FramingCases.h"
#include "GoldenBytes.h"
#include "HostTool.h"
#include "vx_netcomm_prt.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vxtest::Framing;
using vxtest::FramingMessage;
using vxtest::Unpacked;
using Bytes = std::vector<uint8_t>;
using vxtest::Hex;
using vxtest::Unhex;

const char* const kPython = "/usr/bin/python3";

// The messages of one framing's table: random fields from a fixed seed (the generator's raw
// output, the same on every build), the payload lengths 0, the largest and some in between.
std::vector<FramingMessage> Messages(const Framing& framing)
{
    std::mt19937 random(0x46u + static_cast<uint32_t>(framing.headerSize));
    // The wifi packer cuts what is longer than its largest payload: one case shows that.
    const size_t longest = framing.name == "wifi" ? 2000 : framing.maxPayload;
    std::vector<size_t> lengths = {0, framing.maxPayload, longest, 1, 2, 255, 256};
    for (int i = 0; i < 12; ++i)
        lengths.push_back(random() % (framing.maxPayload + 1));
    std::vector<FramingMessage> messages;
    for (size_t length : lengths) {
        FramingMessage m;
        m.id = framing.name == "generic" ? random() & 0xFFFF : random();
        m.kind = static_cast<uint8_t>(random() % 3);
        m.flag = static_cast<uint8_t>(random());
        for (int i = 0; i < VX_NETCOMM_TAG_SIZE; ++i)
            m.tag.push_back(static_cast<uint8_t>(random()));
        for (size_t i = 0; i < length; ++i)
            m.payload.push_back(static_cast<uint8_t>(random()));
        messages.push_back(m);
    }
    return messages;
}

// What a reader of the framing gets back from a message.
uint32_t IdOnWire(const Framing& framing, uint32_t id)
{
    return framing.name == "generic" || framing.name == "hip" ? id & 0xFFFF : id & 0xFF;
}
int KindOnWire(const Framing& framing, uint8_t kind)
{
    if (framing.name == "generic")
        return kind & 0x0F;
    if (framing.name == "hip")
        return kind == 1 ? 1 : 0;
    return -1;
}
Bytes PayloadOnWire(const Framing& framing, const Bytes& payload)
{
    if (framing.name == "wifi" && payload.size() > VX_NETCOMM_WIFI_MAX_PAYLOAD)
        return Bytes(payload.begin(), payload.begin() + VX_NETCOMM_WIFI_MAX_PAYLOAD);
    return payload;
}

// The peer's start line: the next sequence number of the generic, hip, phonectrl and wifi
// counters, as the next frame of each will carry it.
std::string StartLine()
{
    std::string line = "start";
    for (const char* name : {"generic", "hip", "phonectrl", "wifi"}) {
        for (const Framing& framing : vxtest::Framings()) {
            if (framing.name != name)
                continue;
            const FramingMessage probe{1, 1, 0, vxtest::ManagerTag(), {}};
            uint8_t frame[64];
            framing.pack(frame, probe, nullptr, 0);
            line += " " + std::to_string(vxtest::SequenceOf(frame, framing.sequence) + 1);
        }
    }
    return line;
}

class FramingPeer : public testing::TestWithParam<Framing> {};

TEST_P(FramingPeer, BothSidesSpeakTheSameFrames)
{
    const Framing& framing = GetParam();
    ASSERT_EQ(access(kPython, X_OK), 0) << kPython << " is missing: run scripts/setup";
    const std::vector<FramingMessage> messages = Messages(framing);
    std::vector<Bytes> frames;
    const std::string cases =
        testing::TempDir() + "framings_" + framing.name + "_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(cases);
        out << StartLine() << "\n";
        for (const FramingMessage& m : messages) {
            Bytes buffer(VX_NETCOMM_MAX_FRAME_SIZE + 2048);
            const int length = framing.pack(buffer.data(), m, m.payload.data(),
                                            static_cast<uint32_t>(m.payload.size()));
            ASSERT_GT(length, 0);
            buffer.resize(length);
            frames.push_back(buffer);
            out << framing.name << " " << m.id << " " << int(m.kind) << " " << int(m.flag) << " "
                << Hex(m.tag) << " " << Hex(m.payload) << " " << Hex(buffer) << "\n";
        }
    }
    const std::string answers =
        vxtest::hostOutput(std::string(kPython) + " " VX_PEERS_DIR "/framings.py < " + cases);
    std::remove(cases.c_str());

    std::istringstream lines(answers);
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ", payload of " +
                     std::to_string(messages[i].payload.size()) + " bytes");
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "the peer answered " << i << " cases";
        std::istringstream fields(line);
        std::string peerFrame, size, id, kind, payload;
        fields >> peerFrame >> size >> id >> kind >> payload;
        const FramingMessage& m = messages[i];
        const Bytes expectedPayload = PayloadOnWire(framing, m.payload);
        const int expectedKind = KindOnWire(framing, m.kind);

        // The same bytes from both packers.
        EXPECT_EQ(peerFrame, Hex(frames[i]));

        // The peer reads the firmware's frame.
        EXPECT_EQ(size, std::to_string(frames[i].size()));
        EXPECT_EQ(id, std::to_string(IdOnWire(framing, m.id)));
        EXPECT_EQ(kind, expectedKind < 0 ? "-" : std::to_string(expectedKind));
        EXPECT_EQ(payload, Hex(expectedPayload));

        // The firmware reads the peer's frame.
        const Bytes theirs = Unhex(peerFrame);
        const Unpacked u = framing.unpack(theirs.data(), static_cast<uint32_t>(theirs.size()));
        EXPECT_EQ(u.result, static_cast<int>(theirs.size()));
        EXPECT_EQ(u.id, IdOnWire(framing, m.id));
        if (expectedKind >= 0) {
            EXPECT_EQ(u.kind, expectedKind);
        }
        ASSERT_EQ(u.payloadLen, expectedPayload.size());
        EXPECT_EQ(Bytes(u.payload, u.payload + u.payloadLen), expectedPayload);
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, FramingPeer, testing::ValuesIn(vxtest::Framings()),
                         [](const testing::TestParamInfo<Framing>& info) {
                             return info.param.name;
                         });

}  // namespace
