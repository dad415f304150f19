#ifndef VX_TEST_MEDIACLIP_H
#define VX_TEST_MEDIACLIP_H

// The tests' media clip, as an encoder and the audio input hand it to the stream code: two
// seconds made by the host's ffmpeg (tests/support/make-media-clip), cut into frames with their
// presentation times.
//   - video: H.264 access units (Annex B start codes), 25 a second, no B frames, so that decode
//     and presentation order agree; a key frame each second holds SPS, PPS and four slices, the
//     first also the encoder's SEI; the other frames four slices each;
//   - audio: ADTS AAC-LC frames (7-byte header, 1024 samples), 48 kHz stereo;
//   - alaw, ulaw: G.711 at 8 kHz, mono, in 20 ms frames of 160 bytes.
//
// The clip is made once per test run: CTest's fixture "MediaClip" (vx_add_test(... CLIP))
// makes it in the build tree before the tests that use it; a test program run on its own makes
// it there when it is missing.

#include <cstdint>
#include <string>
#include <vector>

namespace vxtest {

struct ClipFrame {
    std::vector<uint8_t> data;
    uint64_t pts;  // microseconds from the clip's start
    bool key;      // video: holds an IDR slice
};

struct MediaClip {
    std::string folder;  // clip.h264, clip.aac, clip.alaw, clip.ulaw
    std::vector<ClipFrame> video;
    std::vector<ClipFrame> audio;
    std::vector<ClipFrame> alaw;
    std::vector<ClipFrame> ulaw;
};

enum {
    kClipFramesPerSecond = 25,
    kClipSlicesPerFrame = 4,
    kClipAudioRate = 48000,
    kClipAudioSamplesPerFrame = 1024,
    kClipG711FrameBytes = 160,
};

// The clip of this run; a failed test (and an empty clip) when ffmpeg could not make it.
const MediaClip& mediaClip();

// The NAL unit types of an Annex B frame, in order.
std::vector<int> h264NalTypes(const std::vector<uint8_t>& frame);

}  // namespace vxtest

#endif
