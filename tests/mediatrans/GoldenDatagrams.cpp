/*
 * Pairs frames cut at boundary lengths with the exact bytes each resulting datagram must have. The
 * expected side is spelled out as hex text joined with pattern data from frameData, so it owes
 * nothing to the cutters being checked. Each case holds a closure that runs its cutter only when
 * the caller invokes it, and the counters expected afterwards. The feedback cases are plain data:
 * 32-bit words beside their serialized bytes.
 */
#include "GoldenDatagrams.h"

#include <cstdlib>
#include <sstream>

namespace mediatest {

// Bytes from hexadecimal pairs separated by blanks.
Bytes hex(const std::string& text)
{
    Bytes bytes;
    std::istringstream pairs(text);
    std::string pair;
    // Extraction skips runs of blanks, so the tables can use double blanks to set fields apart.
    // Each token gives exactly one byte: "d4 c3" gives two, while "d4c3" would keep only the low
    // byte, 0xC3.
    while (pairs >> pair)
        bytes.push_back(uint8_t(std::strtoul(pair.c_str(), nullptr, 16)));
    return bytes;
}

// Takes the left side by value, so chains such as hex(...) + head + data append to a temporary and
// leave the shared header bytes unchanged. Bytes is an alias of std::vector, so argument-dependent
// lookup does not search this namespace; callers outside it must bring the operator in.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Low byte first: 1427 is 0x593 and gives 93 05 00 00.
Bytes le32(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// Normal mode advances only the first counter, so the second stays 0 in the expected results.
const Counters kNormalStart = {0xA1B2C3D4, 0};
// The start flag steps the frame sequence before the header is written, so video cases that carry
// it show 05 03 02 01 even in their first piece.
const Counters kSliceStart = {0x0A0B0C0D, 0x01020304};

namespace {

// The PTS of videoHead and audioHead.
Bytes videoPts()
{
    return hex("88 77 66 55 44 33 22 11");
}

Bytes audioPts()
{
    // Differs from the video PTS in every byte position, so a mix-up of the two shows.
    return hex("98 87 76 65 54 43 32 21");
}

// The frame header of videoHead in normal mode: H.265, I frame, frame rate and GOP cut to
// 8 bits, PTS, index in GOP and GOP counter cut to 16 bits, frame number 0x99AABBCC.
Bytes videoFrameHead()
{
    // 24 bytes in all. They count towards the first piece and the frame total: 24 + 1430 = 1454 =
    // 0x05AE, written as ae 05.
    return hex("02 01 19 78") + videoPts() + hex("cc bb  ee dd  cc bb aa 99  00 00 00 00");
}

// videoHead's first 36 bytes in application mode.
Bytes videoHead36(uint32_t len)
{
    // Unlike the normal-mode header, this one keeps the narrow fields at 32 bits, so the high
    // bytes 02, 0a and 01 of the GOP, index and counter appear. These 36 bytes are cut as part of
    // the stream, so only the first datagram has them.
    return hex("02 00 00 00") + le32(len) + hex("01 00 00 00  19 01 00 00") + videoPts() +
           hex("78 02 00 00  cc bb 0a 00  ee dd 01 00");
}

media_head_s plainPFrame(uint32_t len)
{
    media_head_s head = videoHead(len);
    head.u32FrameType = 0;
    head.u8StartFlag = 0;
    head.u8EndFlag = 0;
    return head;
}

}  // namespace

// The closures run after this function has returned, so they capture by value. A frame's length
// stands both in frameLen and in the head passed to the cutter; change the two together, along
// with the length fields and frameData ranges in the expected bytes.
std::vector<GoldenCase> goldenCases()
{
    const uint16_t video = VX_SYSNET_KIND_VIDEO;
    const uint16_t audio = VX_SYSNET_KIND_AUDIO;
    const uint16_t unicast = VX_SYSNET_SLICE_PAYLOAD_MAX;
    const Bytes kVideoFrameHead = videoFrameHead();
    const Bytes kVideoPts = videoPts();
    const Bytes kAudioPts = audioPts();
    // The lengths sit on either side of a split. In normal mode 1431 data bytes make a total of
    // 1455 (af 05): the first piece carries 1454 of them, the second the last byte without a frame
    // header, and the sequence moves on by two. In application mode the length field includes its
    // own 9-byte header: 9 + 36 + 1427 = 1472 = 0x05C0. The byte after the leading 01 has 0x80 on
    // the first datagram and 0x40 on the last, hence c0 for a lone one. That mode takes no
    // counters, so its expected ones stay zero.
    return {
        // Normal mode: 1430 bytes fill the first piece exactly (T = 1454).
        {"normal_video_1430",
         Layout::Normal,
         1430,
         [=] { return cutNormal(videoHead(1430), video, kNormalStart); },
         {hex("00 00  d4 c3 b2 a1  01 00  66 55  ae 05  01 00  ae 05 00 00") + kVideoFrameHead +
          frameData(0, 1430)},
         {0xA1B2C3D5, 0}},
        {"normal_video_1431",
         Layout::Normal,
         1431,
         [=] { return cutNormal(videoHead(1431), video, kNormalStart); },
         {hex("00 00  d4 c3 b2 a1  01 00  66 55  ae 05  02 00  af 05 00 00") + kVideoFrameHead +
              frameData(0, 1430),
          hex("00 00  d5 c3 b2 a1  02 00  66 55  01 00  02 00  af 05 00 00") +
              frameData(1430, 1431)},
         {0xA1B2C3D6, 0}},
        {"normal_sequence_wraps",
         Layout::Normal,
         1431,
         [=] {
             // Starts at the largest value: the first datagram carries ff ff ff ff, the second 0,
             // and the counter left for the next frame is 1.
             return cutNormal(videoHead(1431), video, {0xFFFFFFFF, 0});
         },
         {hex("00 00  ff ff ff ff  01 00  66 55  ae 05  02 00  af 05 00 00") + kVideoFrameHead +
              frameData(0, 1430),
          hex("00 00  00 00 00 00  02 00  66 55  01 00  02 00  af 05 00 00") +
              frameData(1430, 1431)},
         {1, 0}},
        // Audio sets only the PTS and the frame number of the frame header.
        {"normal_audio_100",
         Layout::Normal,
         100,
         [=] { return cutNormal(audioHead(100), audio, kNormalStart); },
         {hex("01 00  d4 c3 b2 a1  01 00  66 55  7c 00  01 00  7c 00 00 00") + hex("00 00 00 00") +
          kAudioPts + hex("00 00 00 00  cc bb aa 99  00 00 00 00") + frameData(0, 100)},
         {0xA1B2C3D5, 0}},
        {"normal_empty_frame",
         Layout::Normal,
         0,
         [=] { return cutNormal(videoHead(0), video, kNormalStart); },
         {hex("00 00  d4 c3 b2 a1  01 00  66 55  18 00  01 00  18 00 00 00") + kVideoFrameHead},
         {0xA1B2C3D5, 0}},

        // Application mode: 1427 bytes fill one datagram (T = 1463).
        {"app_video_1427",
         Layout::App,
         1427,
         [=] { return cutApp(videoHead(1427), VX_SYSNET_APP_KIND_VIDEO); },
         {hex("01  c0  01  c0 05  66 55  00 00") + videoHead36(1427) + frameData(0, 1427)},
         {}},
        {"app_video_2890",
         Layout::App,
         2890,
         [=] { return cutApp(videoHead(2890), VX_SYSNET_APP_KIND_VIDEO); },
         {hex("01  80  01  c0 05  66 55  00 00") + videoHead36(2890) + frameData(0, 1427),
          hex("01  40  01  c0 05  66 55  01 00") + frameData(1427, 2890)},
         {}},
        {"app_audio_10",
         Layout::App,
         10,
         [=] { return cutApp(audioHead(10), VX_SYSNET_APP_KIND_AUDIO); },
         {hex("01  c0  02  37 00  66 55  00 00") +
          hex("01 00 00 00  0a 00 00 00  02 00 00 00  00 00 00 00") + kAudioPts +
          hex("00 00 00 00  00 00 00 00  00 00 00 00") + frameData(0, 10)},
         {}},

        // Slice mode: 1454 bytes are one piece that starts and ends the frame.
        {"slice_video_1454",
         Layout::Slice,
         1454,
         [=] { return cutSliceVideo(videoHead(1454), unicast, kSliceStart); },
         {hex("00 00  ae 05  01 01 01  0d 0c 0b 0a  ae 05  1c 00  05 03 02 01") + kVideoPts +
          hex("00  00 00 00 00") + frameData(0, 1454)},
         {0x0A0B0C0E, 0x01020305}},
        {"slice_video_1455",
         Layout::Slice,
         1455,
         [=] { return cutSliceVideo(videoHead(1455), unicast, kSliceStart); },
         {hex("00 00  ae 05  01 01 00  0d 0c 0b 0a  ae 05  1c 00  05 03 02 01") + kVideoPts +
              hex("00  00 00 00 00") + frameData(0, 1454),
          hex("00 00  01 00  01 00 01  0e 0c 0b 0a  01 00  1c 00  05 03 02 01") + kVideoPts +
              hex("00  00 00 00 00") + frameData(1454, 1455)},
         {0x0A0B0C0F, 0x01020305}},
        // Without the frame's start and end flags no piece starts or ends it, and the frame
        // sequence stays.
        {"slice_video_without_flags",
         Layout::Slice,
         100,
         [=] { return cutSliceVideo(plainPFrame(100), unicast, kSliceStart); },
         {hex("00 00  64 00  00 00 00  0d 0c 0b 0a  64 00  1c 00  04 03 02 01") + kVideoPts +
          hex("00  00 00 00 00") + frameData(0, 100)},
         {0x0A0B0C0E, 0x01020304}},
        {"slice_broadcast_1441",
         Layout::Slice,
         1441,
         [=] {
             // The limit is passed in, so the same cutter splits at 1440 (a0 05) here and at 1454
             // for unicast. Both pieces carry frame sequence 0x01020305, since it steps once per
             // frame, while the datagram sequence steps per piece.
             return cutSliceVideo(videoHead(1441), VX_SYSNET_SLICE_BROADCAST_PAYLOAD_MAX,
                                  kSliceStart);
         },
         {hex("00 00  a0 05  01 01 00  0d 0c 0b 0a  a0 05  1c 00  05 03 02 01") + kVideoPts +
              hex("00  00 00 00 00") + frameData(0, 1440),
          hex("00 00  01 00  01 00 01  0e 0c 0b 0a  01 00  1c 00  05 03 02 01") + kVideoPts +
              hex("00  00 00 00 00") + frameData(1440, 1441)},
         {0x0A0B0C0F, 0x01020305}},
        // Every audio piece starts and ends a frame and carries the frame sequence given.
        {"slice_audio_1455",
         Layout::Slice,
         1455,
         [=] { return cutSliceAudio(audioHead(1455), unicast, kSliceStart); },
         {hex("01 00  ae 05  24 23 22 21  0d 0c 0b 0a  01 01") + kAudioPts +
              hex("00 00 00 00 00 00 00 00 00 00") + frameData(0, 1454),
          hex("01 00  01 00  24 23 22 21  0e 0c 0b 0a  01 01") + kAudioPts +
              hex("00 00 00 00 00 00 00 00 00 00") + frameData(1454, 1455)},
         {0x0A0B0C0F, 0x01020304}},
    };
}

// Feedback words are big-endian, unlike the datagram headers: 10001 is 0x2711 and gives 00 00 27
// 11. Each word takes four bytes, so a zero argument still shows up as four zero bytes.
std::vector<FeedbackWriteCase> feedbackWriteCases()
{
    return {
        {"retransmit_alone", {10001}, hex("00 00 27 11")},
        {"retransmit_two", {10001, 5, 0x01020304}, hex("00 00 27 11  00 00 00 05  01 02 03 04")},
        {"i_frame_request", {10002}, hex("00 00 27 12")},
        {"loss_zero", {10003, 0}, hex("00 00 27 13  00 00 00 00")},
        {"loss_500", {10003, 500}, hex("00 00 27 13  00 00 01 f4")},
    };
}

}  // namespace mediatest
