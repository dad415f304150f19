// The codec manager with the real AV buffer manager over the simulated SDK, from a 1920x1080p60
// HDMI input: what a reader of each channel gets.
#include "AudioSequence.h"
#include "CodecMngFixture.h"
#include "Emulation.h"
#include "HostTool.h"
#include "Polling.h"
#include "ss_sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using vxtest::CodecMngTest;

// One and a half seconds of 1080p60; under the emulator, where both channels encode some thirty
// times slower, half a second.
const unsigned kVideoFrames = vxtest::underEmulation() ? 30 : 90;
// The longest wait for the next record (natively; the emulator stretches it).
const auto kReadTimeout = 10s;

struct ChannelCase {
    unsigned channel;
    const char* name;
};

class CodecMngStream : public CodecMngTest, public testing::WithParamInterface<ChannelCase> {};

TEST_P(CodecMngStream, ReaderGetsHeaderedFramesInSequenceThatFfprobeDecodes)
{
    const ChannelCase c = GetParam();
    void* reader = openReader(c.channel);
    ASSERT_NE(reader, nullptr);
    vxtest::AudioSequence audioSeq;  // from before the encoders start
    ASSERT_EQ(applyInput(1920, 1080, 60, false), 0);

    const std::string file = m_box.path("/tmp/stream_" + std::string(c.name));
    std::ofstream out(file, std::ios::binary);
    const unsigned readTimeoutMs = unsigned(vxtest::realTimeLimit(kReadTimeout).count());
    unsigned video = 0;
    unsigned audio = 0;
    bool haveVideo = false;
    uint32_t lastVideo = 0;
    uint32_t codec = 0;
    while (video < kVideoFrames) {
        std::vector<unsigned char> record = readRecord(reader, readTimeoutMs);
        ASSERT_GE(record.size(), sizeof(_vx_frame_info)) << "no record within the time-out";
        _vx_frame_info header;
        memcpy(&header, record.data(), sizeof(header));
        ASSERT_EQ(header.u8Magic1, VX_FRAME_MAGIC);
        ASSERT_EQ(header.u8Magic2, VX_FRAME_MAGIC);
        ASSERT_EQ(record.size(), sizeof(header) + header.u32FrameLen);
        if (header.u8FrameType == VX_FRAME_TYPE_AUDIO) {
            EXPECT_GE(audioSeq.next(header.u32Seq), 0) << "audio " << header.u32Seq;
            ++audio;
            continue;
        }
        if (haveVideo)
            EXPECT_EQ(header.u32Seq, lastVideo + 1) << "video";
        else
            EXPECT_EQ(header.u8FrameType, VX_FRAME_TYPE_I) << "the stream begins with a key frame";
        haveVideo = true;
        lastVideo = header.u32Seq;
        codec = header.u32Codec;
        out.write(reinterpret_cast<const char*>(record.data() + sizeof(header)),
                  std::streamsize(header.u32FrameLen));
        ++video;
    }
    out.close();
    EXPECT_GT(audio, 0u) << "audio goes into every channel";
    // Audio frames lost on a loaded machine are counted, not failed on; each one must be a frame
    // the encoder lost for want of a free buffer.
    RecordProperty("audio_frames_lost", std::to_string(audioSeq.skipped()));
    if (audioSeq.skipped() != 0)
        std::printf("audio: %llu of %u frames lost by the audio encoder\n",
                    static_cast<unsigned long long>(audioSeq.skipped()),
                    audio + unsigned(audioSeq.skipped()));
    EXPECT_LE(audioSeq.skipped(), audioSeq.encoderLost()) << "audio records missing";

    const char* format = codec == VX_FRAME_CODEC_H265 ? "hevc" : "h264";
    std::string probe = vxtest::hostOutput(
        std::string("ffprobe -v error -f ") + format +
        " -count_frames -show_entries stream=codec_name,width,height,nb_read_frames"
        " -of default=nw=1 '" +
        file + "' 2>&1");
    EXPECT_NE(probe.find("width=1920"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=1080"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(kVideoFrames)), std::string::npos)
        << probe;
    EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;
}

INSTANTIATE_TEST_SUITE_P(Channels, CodecMngStream,
                         testing::Values(ChannelCase{0, "TX_HD"}, ChannelCase{1, "TX_SD"}),
                         [](const testing::TestParamInfo<ChannelCase>& info) {
                             return std::string(info.param.name);
                         });

// The board's debug tap: with the setting in the box root, each encoder channel's stream lands in
// a file that ffprobe opens, and the counts of both channels are published.
TEST_F(CodecMngTest, DebugTapKeepsWhatEachChannelEncodes)
{
    m_box.writeFile("/sim/venc_tap", "");
    sssim::VencStats before[2] = {sssim::venc_stats(0), sssim::venc_stats(1)};
    ASSERT_EQ(applyInput(1920, 1080, 60, false), 0);
    auto encoded = [&](int chn) { return sssim::venc_stats(chn).frames - before[chn].frames; };
    // A few frames suffice; the encoders may be slow to start and slow to encode (sanitizers,
    // emulation, a loaded machine): the wait lasts as long as frames keep coming.
    ASSERT_TRUE(
        vxtest::eventuallyWhileProgressing([&] { return encoded(0) >= 5 && encoded(1) >= 5; },
                                           [&] { return encoded(0) + encoded(1); }, 60s));
    ASSERT_TRUE(vxtest::eventually([&] {
        return m_box.readFile("/sim/venc_stats").find("\nchn 1 codec ") != std::string::npos;
    }));
    applyInput(0, 0, 0, false, VX_VIDEO_SOURCE_NONE);

    _vx_codec_info info = m_codec->GetCodecInfo();
    for (int chn = 0; chn < 2; ++chn) {
        bool h265 = info.stEncInfo.stVEncInfo.stVideoInfo[chn].enPayLoad == 1;
        std::string file =
            m_box.path("/sim/venc" + std::to_string(chn) + (h265 ? ".h265" : ".h264"));
        std::string probe = vxtest::hostOutput(
            "ffprobe -v error -show_entries stream=codec_name,width,height -of default=nw=1 '" +
            file + "' 2>&1");
        EXPECT_NE(probe.find(h265 ? "codec_name=hevc" : "codec_name=h264"), std::string::npos)
            << file << ": " << probe;
        EXPECT_NE(probe.find("width=1920"), std::string::npos) << probe;
        EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;
    }
}

}  // namespace
