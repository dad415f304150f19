// What players make of the server's bytes: ffmpeg, given the server's session description with
// the test's ports, receives the clip as RTP over UDP and decodes every frame without an error;
// tshark reads the RTP packets of the clip with no sequence error and FU-A bits that agree.
#include "vx_rtsp_parser.h"
#include "vx_rtsp_stream.h"

#include "BoxRoot.h"
#include "HostTool.h"
#include "MediaClip.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "Program.h"
#include "RtpTrackPeer.h"
#include "RtspCapture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using streamtest::RtpPacket;
using streamtest::TrackPeer;
using streamtest::Transport;

const unsigned short kVideoPort = 5000;
const unsigned short kAudioPort = 5002;

// The session description the server's DESCRIBE carries, with the media ports of the test and
// the loopback address, as a player that set up UDP tracks on those ports would use it.
std::string sdpForPorts(const vx_rtsp_sdp_video_t* video, const vx_rtsp_sdp_audio_t* audio)
{
    vx_rtsp_request_t request = {};
    std::strcpy(request.szUrl, "rtsp://127.0.0.1/live");
    char response[VX_RTSP_MSG_SIZE];
    if (vx_rtsp_parser_describe(&request, response, sizeof(response), video, audio) <= 0)
        return std::string();
    std::string sdp = response;
    sdp = sdp.substr(sdp.find("\r\n\r\n") + 4);
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = sdp.find(from);
        if (at != std::string::npos)
            sdp.replace(at, from.size(), to);
    };
    replace("c=IN IP4 0.0.0.0", "c=IN IP4 127.0.0.1");
    replace("m=video 0 ", "m=video " + std::to_string(kVideoPort) + " ");
    replace("m=audio 0 ", "m=audio " + std::to_string(video ? kAudioPort : kVideoPort) + " ");
    return sdp;
}

// Whether a UDP socket of this network namespace is bound to the port.
bool udpPortBound(unsigned short port)
{
    std::ifstream table("/proc/net/udp");
    char hex[8];
    std::snprintf(hex, sizeof(hex), ":%04X ", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local.size() > 5 && local.compare(local.size() - 5, 5, std::string(hex + 0, 5)) == 0)
            return true;
    }
    return false;
}

// The lines of ffmpeg's frame checksums for one stream index.
size_t framesOf(const std::string& framecrc, int stream)
{
    size_t count = 0;
    std::istringstream lines(framecrc);
    std::string line;
    const std::string prefix = std::to_string(stream) + ",";
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            ++count;
    }
    return count;
}

// The checksums of one stream's frames, in order.
std::vector<std::string> checksumsOf(const std::string& framecrc, int stream)
{
    std::vector<std::string> checksums;
    std::istringstream lines(framecrc);
    std::string line;
    const std::string prefix = std::to_string(stream) + ",";
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            checksums.push_back(line.substr(line.rfind(',') + 1));
    }
    return checksums;
}

struct PlayerCase {
    const char* name;
    bool video;
    vx_rtsp_sdp_audio_t audio;
    uint32_t audioKind;
    uint32_t audioClock;
};

void PrintTo(const PlayerCase& c, std::ostream* out)
{
    *out << c.name;
}

class Ffmpeg : public testing::TestWithParam<PlayerCase> {
protected:
    void SetUp() override { VXTEST_REQUIRE_NETNS(m_ns); }

    vxtest::NetNamespace m_ns;
    vxtest::BoxRoot m_box;
};

// One frame of the clip for a track, in the order of presentation.
struct Scheduled {
    const vxtest::ClipFrame* frame;
    vx_rtsp_stream_t* track;
    uint32_t kind;
    uint32_t clock;
};

TEST_P(Ffmpeg, DecodesEveryFrameOfTheClip)
{
    const PlayerCase& c = GetParam();
    const vxtest::MediaClip& clip = vxtest::mediaClip();
    ASSERT_FALSE(clip.video.empty());
    const std::vector<vxtest::ClipFrame>& audio =
        c.audioKind == VX_RTSP_SEND_AAC
            ? clip.audio
            : (c.audioKind == VX_RTSP_SEND_G711A ? clip.alaw : clip.ulaw);
    const size_t videoFrames = c.video ? clip.video.size() : 0;
    const int audioStream = c.video ? 1 : 0;
    const vx_rtsp_sdp_video_t video = {96, 2048, nullptr};
    const std::string sdpPath = m_box.path("/tmp/clip.sdp");
    {
        std::ofstream out(sdpPath);
        out << sdpForPorts(c.video ? &video : nullptr, &c.audio);
    }
    // The decoded frames' checksums on standard output, one line a frame and stream, as many
    // frames as the clip has: ffmpeg then ends by itself.
    std::vector<std::string> arguments = {"-nostdin",     "-v", "error", "-protocol_whitelist",
                                          "file,udp,rtp", "-i", sdpPath};
    if (c.video)
        arguments.insert(arguments.end(), {"-frames:v", std::to_string(videoFrames)});
    arguments.insert(arguments.end(),
                     {"-frames:a", std::to_string(audio.size()), "-f", "framecrc", "-"});
    vxtest::Program ffmpeg("/usr/bin/ffmpeg", arguments, vxtest::Program::Run::HostTool);
    ASSERT_TRUE(ffmpeg.start());
    ASSERT_TRUE(vxtest::eventually(
        [&] { return udpPortBound(kVideoPort) && (!c.video || udpPortBound(kAudioPort)); },
        std::chrono::seconds(30), std::chrono::milliseconds(20)))
        << ffmpeg.errors();

    vx_rtsp_stream_cfg_t cfg = {};
    cfg.u32Kind = VX_RTSP_STREAM_UDP;
    std::strcpy(cfg.szPeerAddr, "127.0.0.1");
    std::strcpy(cfg.szLocalAddr, "127.0.0.1");
    vx_rtsp_stream_t* videoTrack = nullptr;
    vx_rtsp_stream_t* audioTrack = nullptr;
    cfg.as32ClientPort[0] = c.video ? kAudioPort : kVideoPort;
    cfg.as32ClientPort[1] = cfg.as32ClientPort[0] + 1;
    ASSERT_EQ(vx_rtsp_stream_init(&audioTrack, &cfg), 0);
    if (c.video) {
        cfg.as32ClientPort[0] = kVideoPort;
        cfg.as32ClientPort[1] = kVideoPort + 1;
        ASSERT_EQ(vx_rtsp_stream_init(&videoTrack, &cfg), 0);
    }
    std::vector<Scheduled> schedule;
    if (c.video) {
        for (const vxtest::ClipFrame& frame : clip.video)
            schedule.push_back({&frame, videoTrack, VX_RTSP_SEND_H264, 90000});
    }
    for (const vxtest::ClipFrame& frame : audio)
        schedule.push_back({&frame, audioTrack, c.audioKind, c.audioClock});
    std::stable_sort(schedule.begin(), schedule.end(), [](const Scheduled& a, const Scheduled& b) {
        return a.frame->pts < b.frame->pts;
    });
    // At twice the clip's pace, so that the player's socket buffers never overflow.
    const auto start = std::chrono::steady_clock::now();
    for (const Scheduled& s : schedule) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(s.frame->pts / 2));
        ASSERT_EQ(vx_rtsp_stream_send_frame(s.track, s.kind, s.frame->data.data(),
                                            uint32_t(s.frame->data.size()), s.clock, s.frame->pts),
                  int(s.frame->data.size()));
    }
    // ffmpeg holds the clip's last frames (in its parser, in its muxer's interleaving) until
    // later ones come: the clip's first frames follow as the stream goes on, a key frame first,
    // until ffmpeg has its count and ends.
    const uint64_t clipEnd = schedule.back().frame->pts + 40000;
    int status = 0;
    bool ended = false;
    for (size_t i = 0; !ended && i < 400; ++i) {
        if (c.video) {
            const vxtest::ClipFrame& frame = clip.video[i % 25];
            vx_rtsp_stream_send_frame(videoTrack, VX_RTSP_SEND_H264, frame.data.data(),
                                      uint32_t(frame.data.size()), 90000, clipEnd + frame.pts);
        }
        const vxtest::ClipFrame& sound = audio[i % audio.size()];
        vx_rtsp_stream_send_frame(audioTrack, c.audioKind, sound.data.data(),
                                  uint32_t(sound.data.size()), c.audioClock, clipEnd + sound.pts);
        // A short look (waitExit stretches it under the emulator): ffmpeg runs natively.
        ended = ffmpeg.waitExit(std::chrono::milliseconds(15), &status);
    }
    vx_rtsp_stream_deinit(audioTrack);
    if (videoTrack != nullptr)
        vx_rtsp_stream_deinit(videoTrack);
    ASSERT_TRUE(ended || ffmpeg.waitExit(std::chrono::seconds(30), &status)) << ffmpeg.errors();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string out = ffmpeg.output();
    if (c.video) {
        EXPECT_EQ(framesOf(out, 0), videoFrames) << out;
        // The pictures are the clip's own, as ffmpeg decodes its file.
        const std::string direct = vxtest::hostOutput("ffmpeg -nostdin -v error -i '" +
                                                      clip.folder + "/clip.h264' -f framecrc -");
        EXPECT_EQ(checksumsOf(out, 0), checksumsOf(direct, 0));
    }
    EXPECT_EQ(framesOf(out, audioStream), audio.size()) << out;
    EXPECT_EQ(ffmpeg.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Clip, Ffmpeg,
    testing::Values(PlayerCase{"H264AndAac", true, {97, 48000, 2}, VX_RTSP_SEND_AAC, 48000},
                    PlayerCase{"Pcma", false, {8, 8000, 1}, VX_RTSP_SEND_G711A, 8000},
                    PlayerCase{"Pcmu", false, {0, 8000, 1}, VX_RTSP_SEND_G711U, 8000}),
    [](const testing::TestParamInfo<PlayerCase>& info) { return std::string(info.param.name); });

// The clip's video packets as tshark reads them (RTP on the client's port, payload type 96 as
// H.264): sequence numbers without a gap or an error, and FU-A runs that start with S, end with
// E, keep their unit's type, and the marker on each frame's last packet only.
TEST(Tshark, ReadsTheClipsPacketsWithoutAnError)
{
    if (streamtest::tsharkPath().empty())
        GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    vxtest::NetNamespace ns;
    VXTEST_REQUIRE_NETNS(ns);
    vxtest::BoxRoot box;
    const vxtest::MediaClip& clip = vxtest::mediaClip();
    ASSERT_FALSE(clip.video.empty());
    std::vector<streamtest::CapturedPacket> captured;
    size_t frames = 0;
    // One track for the whole clip, as a session keeps it.
    TrackPeer peer(Transport::Udp);
    ASSERT_NE(peer.track(), nullptr);
    for (const vxtest::ClipFrame& frame : clip.video) {
        ASSERT_EQ(vx_rtp_sendh264(peer.track(), frame.data.data(), uint32_t(frame.data.size()),
                                  frame.pts),
                  int(frame.data.size()));
        for (const RtpPacket& packet : peer.packets(std::chrono::milliseconds(20)))
            captured.push_back({false, 18888, TrackPeer::kClientPort, packet.wire});
        ++frames;
    }
    const std::string capture = box.path("/tmp/rtp.pcap");
    ASSERT_TRUE(streamtest::writeCapture(capture, captured));
    const std::string decodeAs = "-d udp.port==5000,rtp -d rtp.pt==96,h264";
    const auto rows =
        streamtest::tsharkRows(capture,
                               {"rtp.seq", "rtp.marker", "rtp.timestamp", "h264.nal_unit_hdr",
                                "h264.nal_unit_type", "h264.start.bit", "h264.end.bit"},
                               decodeAs);
    ASSERT_EQ(rows.size(), captured.size());
    int runType = -1;  // the type of the FU-A run in progress
    size_t units = 0;  // that tshark saw begin, each alone or as an FU-A run
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        EXPECT_EQ(row[0], std::to_string((i + 1) & 0xFFFF)) << "packet " << i;
        const bool frameEnds = i + 1 == rows.size() || rows[i + 1][2] != row[2];
        EXPECT_EQ(row[1], frameEnds ? "1" : "0") << "packet " << i;
        // The packet's own type (28 for FU-A), then an FU-A's unit type, S and E bits.
        if (row[3] != "28") {
            EXPECT_EQ(runType, -1) << "a unit inside an FU-A run, packet " << i;
            EXPECT_FALSE(row[3].empty()) << "packet " << i;
            ++units;
            continue;
        }
        const int type = std::stoi(row[4]);
        if (row[5] == "1") {
            EXPECT_EQ(runType, -1) << "a new run inside a run, packet " << i;
            runType = type;
            ++units;
        }
        EXPECT_EQ(type, runType) << "packet " << i;
        if (row[6] == "1")
            runType = -1;
    }
    EXPECT_EQ(runType, -1) << "a run left open";
    size_t clipUnits = 0;
    for (const vxtest::ClipFrame& frame : clip.video)
        clipUnits += vxtest::h264NalTypes(frame.data).size();
    EXPECT_EQ(units, clipUnits);

    // tshark's own stream analysis: no packet lost, no sequence error.
    const std::string streams =
        vxtest::hostOutput(streamtest::tsharkPath() + " -n -q -r '" + capture + "' " + decodeAs +
                           " -z rtp,streams 2>/dev/null");
    EXPECT_NE(streams.find(" 0 (0.0%)"), std::string::npos) << streams;
    EXPECT_EQ(streams.find("Wrong sequence"), std::string::npos) << streams;
    EXPECT_EQ(frames, clip.video.size());
}

}  // namespace
