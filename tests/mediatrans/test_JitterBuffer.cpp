// The jitter buffer driven by slice scripts on a fake clock: each scenario is a list of steps
// (a slice arrives, time passes, the loss window is checked, a reset is asked for), each with
// what the buffer must give back, ask of the NACK module and log; and the debug time line.
#include "JitterBuffer.h"

#include "FakeClock.h"
#include "LogCapture.h"
#include "vx_media_datagram.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

const uint32_t kOutputSize = 3 * 1024 * 1024;  // the transport manager's frame buffer
const uint8_t kI = 1;
const uint8_t kP = 0;
const uint8_t kAudioType = 2;

// Every call of the buffer into the NACK module as a line of text ("nack 101..110",
// "remove 101", "clear", "iframe", "loss 3000", "nack off", ...). The pending sequences are
// kept as the module keeps them, for getNackCount.
class NackRecorder : public JitterBuffer::NackPort {
public:
    int getNackCount() override { return int(m_pending.size()); }
    void AddNack(const std::set<uint32_t>& sequences) override
    {
        m_pending.insert(sequences.begin(), sequences.end());
        m_calls.push_back("nack " + ranges(sequences));
    }
    void RemoveNack(const uint32_t& sequence) override
    {
        m_pending.erase(sequence);
        m_calls.push_back("remove " + std::to_string(sequence));
    }
    void ClearNack() override
    {
        m_pending.clear();
        m_calls.push_back("clear");
    }
    void AddIFrameRequest() override { m_calls.push_back("iframe"); }
    void SendLossPktRate(uint32_t rate) override
    {
        m_calls.push_back("loss " + std::to_string(rate));
    }
    void setNackEnable(bool enable) override { m_calls.push_back(enable ? "nack on" : "nack off"); }
    void SyncNetMode(int mode) override { m_calls.push_back("mode " + std::to_string(mode)); }

    // The calls since the last take.
    Calls take() { return std::exchange(m_calls, Calls()); }

private:
    // "101..110,115", or "none".
    static std::string ranges(const std::set<uint32_t>& sequences)
    {
        std::string text;
        for (auto it = sequences.begin(); it != sequences.end();) {
            uint32_t first = *it;
            uint32_t last = first;
            for (++it; it != sequences.end() && *it == last + 1; ++it)
                last = *it;
            text += (text.empty() ? "" : ",") + std::to_string(first);
            if (last != first)
                text += ".." + std::to_string(last);
        }
        return text.empty() ? "none" : text;
    }

    std::set<uint32_t> m_pending;
    Calls m_calls;
};

// Flags of a slice.
enum : uint8_t {
    kStart = 1,
    kEnd = 2,
    kRetrans = 4,
};

// One slice as the transmitter cuts it, or spoilt on purpose.
struct Slice {
    Slice() = default;
    Slice(uint16_t sliceKind, uint32_t sequence, uint32_t frame, uint8_t frameType,
          uint8_t sliceFlags)
        : kind(sliceKind), seq(sequence), frameSeq(frame), type(frameType), flags(sliceFlags)
    {
    }

    uint16_t kind = VX_SYSNET_KIND_VIDEO;
    uint32_t seq = 0;
    uint32_t frameSeq = 0;
    uint8_t type = 0;
    uint8_t flags = 0;
    uint16_t length = 4;  // payload bytes
    uint16_t headLen = VX_SYSNET_SLICE_INFO_LEN;
    int declared = -1;  // payload length in the header, when not the real one

    Slice& bytes(uint16_t payload)
    {
        length = payload;
        return *this;
    }
    Slice& infoLength(uint16_t value)
    {
        headLen = value;
        return *this;
    }
    Slice& declares(uint16_t payload)
    {
        declared = payload;
        return *this;
    }
};

Slice vI(uint32_t seq, uint32_t frameSeq, uint8_t flags = 0)
{
    return {VX_SYSNET_KIND_VIDEO, seq, frameSeq, kI, flags};
}

Slice vP(uint32_t seq, uint32_t frameSeq, uint8_t flags = 0)
{
    return {VX_SYSNET_KIND_VIDEO, seq, frameSeq, kP, flags};
}

Slice audio(uint32_t seq, uint32_t frameSeq, uint8_t flags = kStart | kEnd)
{
    return {VX_SYSNET_KIND_AUDIO, seq, frameSeq, 0, flags};
}

// The payload of a slice: its bytes differ from slice to slice.
Bytes payloadOf(const Slice& slice)
{
    Bytes payload(slice.length);
    for (size_t k = 0; k < payload.size(); ++k)
        payload[k] = uint8_t(slice.seq * 13 + k * 7 + slice.kind + 1);
    return payload;
}

Bytes datagramOf(const Slice& slice)
{
    const Bytes payload = payloadOf(slice);
    const uint16_t declared = slice.declared >= 0 ? uint16_t(slice.declared) : slice.length;
    _vx_sysnet_slice_head head = {};
    head.u16Kind = slice.kind;
    head.u16PayloadLen = declared;
    if (slice.kind == VX_SYSNET_KIND_AUDIO) {
        head.stAudio.u32SeqOfFrame = slice.frameSeq;
        head.stAudio.u32Sequence = slice.seq;
        head.stAudio.u8FrameStart = (slice.flags & kStart) ? 1 : 0;
        head.stAudio.u8FrameEnd = (slice.flags & kEnd) ? 1 : 0;
    } else {
        head.stVideo.u8Frametype = slice.type;
        head.stVideo.u8FrameStart = (slice.flags & kStart) ? 1 : 0;
        head.stVideo.u8FrameEnd = (slice.flags & kEnd) ? 1 : 0;
        head.stVideo.u32Sequence = slice.seq;
        head.stVideo.u16PayloadLen = declared;
        head.stVideo.u16HeadLen = slice.headLen;
        head.stVideo.u32SeqOfFrame = slice.frameSeq;
        head.stVideo.u8Retrans = (slice.flags & kRetrans) ? 1 : 0;
    }
    Bytes datagram(VX_SYSNET_SLICE_HEAD_LEN);
    vx_sysnet_slice_head_wl(datagram.data(), &head);
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

enum class Act { VideoCall, AudioCall, Advance, CheckLossWindow, ResetRequest };

// One step of a script and what it must give.
struct Step {
    explicit Step(Act what, const Slice& sent = Slice()) : act(what), slice(sent) {}

    Act act;
    Slice slice;
    std::chrono::milliseconds time{0};
    bool checksResult = false;
    int result = 0;               // of a get call; a frame's length when it delivers
    std::vector<uint32_t> frame;  // the slices whose payloads make the frame delivered
    uint8_t frameType = 0;
    Calls calls;         // NACK calls that come, in this order, among the step's
    Calls never;         // no call of the step starts with one of these
    std::string logged;  // a log line of the step contains this
    int strays = -1;     // the buffer's stray count after the step, when checked

    Step gives(int code) const
    {
        Step step = *this;
        step.checksResult = true;
        step.result = code;
        return step;
    }
    // The frame of these slices (of the step's own kind, as last sent) comes out.
    Step delivers(std::vector<uint32_t> slices, uint8_t type) const
    {
        Step step = *this;
        step.checksResult = true;
        step.frame = std::move(slices);
        step.frameType = type;
        return step;
    }
    Step asks(Calls expected) const
    {
        Step step = *this;
        step.calls = std::move(expected);
        return step;
    }
    Step asksNo(Calls forbidden) const
    {
        Step step = *this;
        step.never = std::move(forbidden);
        return step;
    }
    // No NACK call at all.
    Step asksNothing() const { return asksNo({""}); }
    Step logs(std::string text) const
    {
        Step step = *this;
        step.logged = std::move(text);
        return step;
    }
    Step counts(int strayCount) const
    {
        Step step = *this;
        step.strays = strayCount;
        return step;
    }
};

Step video(const Slice& slice)
{
    return Step(Act::VideoCall, slice);
}

Step audioCall(const Slice& slice)
{
    return Step(Act::AudioCall, slice);
}

Step advance(std::chrono::milliseconds time)
{
    Step step(Act::Advance);
    step.time = time;
    return step;
}

Step lossCheck()
{
    return Step(Act::CheckLossWindow);
}

Step resetRequest()
{
    return Step(Act::ResetRequest);
}

using Script = std::vector<Step>;

Script operator+(Script first, const Script& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One loss window of P slices, each its own frame, from first on: received slices of total
// sequences arrive, the last one a second after the others, so that it closes the window.
Script lossWindow(uint32_t first, uint32_t received, uint32_t total, Step closer)
{
    Script script;
    for (uint32_t seq = first; seq < first + received - 1; ++seq)
        script.push_back(video(vP(seq, seq, kStart | kEnd)));
    script.push_back(advance(1000ms));
    const uint32_t last = first + total - 1;
    closer.slice = vP(last, last, kStart | kEnd);
    script.push_back(closer);
    return script;
}

struct Scenario {
    const char* name;
    Script script;
    uint32_t outputSize = kOutputSize;
};

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

std::string describe(const Step& step)
{
    switch (step.act) {
        case Act::VideoCall:
        case Act::AudioCall:
            return std::string(step.act == Act::VideoCall ? "video call, " : "audio call, ") +
                   (step.slice.kind == VX_SYSNET_KIND_AUDIO ? "audio" : "video") + " slice " +
                   std::to_string(step.slice.seq) + " of frame " +
                   std::to_string(step.slice.frameSeq);
        case Act::Advance:
            return "advance " + std::to_string(step.time.count()) + " ms";
        case Act::CheckLossWindow:
            return "loss window check";
        case Act::ResetRequest:
            return "reset request";
    }
    return "";
}

// Whether expected comes within calls, in order.
bool inOrderWithin(const Calls& expected, const Calls& calls)
{
    size_t next = 0;
    for (const std::string& call : calls)
        if (next < expected.size() && call == expected[next])
            ++next;
    return next == expected.size();
}

std::string joined(const Calls& calls)
{
    std::string text;
    for (const std::string& call : calls)
        text += (text.empty() ? "" : " | ") + call;
    return "[" + text + "]";
}

class JitterScript : public testing::TestWithParam<Scenario> {
protected:
    void run(size_t index, const Step& step)
    {
        m_log.clear();
        int result = 0;
        uint8_t frameType = 0xEE;
        switch (step.act) {
            case Act::VideoCall:
            case Act::AudioCall: {
                const Bytes datagram = datagramOf(step.slice);
                m_sent[{step.slice.kind, step.slice.seq}] = payloadOf(step.slice);
                std::lock_guard<std::mutex> lock(m_buffer.mtx);
                result =
                    step.act == Act::VideoCall
                        ? m_buffer.getVideoFrame(datagram.data(), uint32_t(datagram.size()),
                                                 m_output.data(), GetParam().outputSize, frameType)
                        : m_buffer.getAudioFrame(datagram.data(), uint32_t(datagram.size()),
                                                 m_output.data(), GetParam().outputSize, frameType);
                break;
            }
            case Act::Advance:
                m_clock.advance(step.time);
                break;
            case Act::CheckLossWindow: {
                std::lock_guard<std::mutex> lock(m_buffer.mtx);
                m_buffer.checkLossWindow();
                break;
            }
            case Act::ResetRequest:
                m_buffer.SendResetResult();
                break;
        }
        const Calls calls = m_nack.take();
        if (step.checksResult)
            check(index, step, result, frameType);
        EXPECT_TRUE(inOrderWithin(step.calls, calls))
            << "step " << index << " (" << describe(step) << "): expected " << joined(step.calls)
            << " within " << joined(calls);
        for (const std::string& forbidden : step.never)
            for (const std::string& call : calls)
                EXPECT_NE(call.rfind(forbidden, 0), 0u)
                    << "step " << index << " (" << describe(step) << "): " << call;
        if (step.strays >= 0) {
            std::lock_guard<std::mutex> lock(m_buffer.mtx);
            EXPECT_EQ(m_buffer.strays(), uint64_t(step.strays))
                << "step " << index << " (" << describe(step) << "): strays";
        }
        if (!step.logged.empty()) {
            EXPECT_FALSE(m_log.find("root", step.logged).empty())
                << "step " << index << " (" << describe(step) << "): no log line with \""
                << step.logged << "\"";
        }
    }

    void check(size_t index, const Step& step, int result, uint8_t frameType)
    {
        const std::string where = "step " + std::to_string(index) + " (" + describe(step) + ")";
        if (step.frame.empty()) {
            EXPECT_EQ(result, step.result) << where;
            return;
        }
        Bytes expected;
        for (uint32_t seq : step.frame) {
            const Bytes& payload = m_sent.at({step.slice.kind, seq});
            expected.insert(expected.end(), payload.begin(), payload.end());
        }
        ASSERT_EQ(result, int(expected.size())) << where;
        EXPECT_EQ(Bytes(m_output.begin(), m_output.begin() + result), expected) << where;
        EXPECT_EQ(frameType, step.frameType) << where;
    }

    vxtest::FakeClock m_clock;
    vxtest::LogCapture m_log;
    NackRecorder m_nack;
    JitterBuffer m_buffer{m_nack};
    Bytes m_output = Bytes(kOutputSize);
    std::map<std::pair<uint16_t, uint32_t>, Bytes> m_sent;
};

TEST_P(JitterScript, Runs)
{
    const Script& script = GetParam().script;
    for (size_t i = 0; i < script.size() && !HasFatalFailure(); ++i)
        run(i, script[i]);
}

// I frame 99 (delivered), then window A closed by slice 100 a second later, so that the five
// windows after it are all measured from their first slice.
Script heavyThenLightWindows()
{
    Script script = {video(vI(99, 99, kStart | kEnd)).delivers({99}, kI), advance(1000ms),
                     video(vP(100, 100, kStart | kEnd)).asks({"loss 0"})};
    uint32_t first = 101;
    // Five windows losing 3 of 10: every timed-out check before the fifth still asks for an I
    // frame; the fifth switches NACK off instead.
    for (int window = 1; window <= 5; ++window, first += 10) {
        Step closer = video(vP(0, 0)).gives(JitterBuffer::kVideoPending);
        closer = window < 5 ? closer.asks({"loss 3000", "iframe"})
                            : closer.asks({"loss 3000", "nack off"}).asksNo({"iframe"});
        script = script + lossWindow(first, 7, 10, closer);
    }
    // Five windows losing 1 of 10: no I-frame request while NACK is off; the fifth switches it
    // on again.
    for (int window = 1; window <= 5; ++window, first += 10) {
        Step closer = video(vP(0, 0)).asksNo({"iframe"});
        closer = window < 5 ? closer.asks({"loss 1000"}).asksNo({"iframe", "nack on"})
                            : closer.asks({"loss 1000", "nack on"});
        script = script + lossWindow(first, 9, 10, closer);
    }
    return script;
}

// An I frame of 9001 slices that never ends: the check after the last one finds more than 9000
// held.
Script overflowingIFrame()
{
    Script script = {video(vI(100, 1, kStart)).gives(JitterBuffer::kVideoPending)};
    for (uint32_t seq = 101; seq < 9100; ++seq)
        script.push_back(video(vI(seq, 1)).gives(JitterBuffer::kVideoPending).asksNo({"iframe"}));
    script.push_back(
        video(vI(9100, 1)).gives(JitterBuffer::kVideoPending).asks({"iframe", "clear"}));
    script.push_back(
        video(vP(9101, 2, kStart | kEnd)).gives(JitterBuffer::kWaitIFrame).asks({"iframe"}));
    return script;
}

// An I frame that never ends, 8000 slices of it held, then a slice in the window but 16384 or
// more sequences above its first: the buffer cannot hold both, so it starts again.
Script sliceBeyondTheHeldSpan()
{
    Script script = {video(vI(100, 1, kStart)).gives(JitterBuffer::kVideoPending)};
    for (uint32_t seq = 101; seq < 8100; ++seq)
        script.push_back(video(vI(seq, 1)).gives(JitterBuffer::kVideoPending).asksNo({"iframe"}));
    script.push_back(video(vP(8099 + 9000, 2, kStart | kEnd))
                         .gives(JitterBuffer::kWaitIFrame)
                         .asks({"iframe", "clear"}));
    script.push_back(
        video(vP(8099 + 9001, 3, kStart | kEnd)).gives(JitterBuffer::kWaitIFrame).asks({"iframe"}));
    return script;
}

const uint32_t kTop = 0xFFFFFFFFu;

const Scenario kScenarios[] = {
    {"PSliceFirstRequestsAnIFrameAtOnceThenEvery300ms",
     {video(vP(100, 7, kStart | kEnd)).gives(JitterBuffer::kWaitIFrame).asks({"iframe"}),
      video(vP(101, 8, kStart | kEnd)).gives(JitterBuffer::kWaitIFrame).asksNo({"iframe"}),
      advance(299ms),
      video(vP(102, 9, kStart | kEnd)).gives(JitterBuffer::kWaitIFrame).asksNo({"iframe"}),
      advance(1ms),
      video(vP(103, 10, kStart | kEnd)).gives(JitterBuffer::kWaitIFrame).asks({"iframe"})}},
    {"IFrameOfThreeSlicesAfterReset",
     {resetRequest(),
      video(vI(100, 50, kStart)).gives(JitterBuffer::kVideoPending).asks({"clear", "iframe"}),
      video(vI(101, 50)).gives(JitterBuffer::kVideoPending),
      video(vI(102, 50, kEnd)).delivers({100, 101, 102}, kI)}},
    {"RetransmittedSliceFillsTheGapFrameComesWithTheNextSlice",
     {video(vI(100, 50, kStart)).gives(JitterBuffer::kVideoPending),
      video(vI(102, 50, kEnd)).gives(JitterBuffer::kVideoPending).asks({"nack 101"}),
      video(vI(101, 50, kRetrans)).gives(JitterBuffer::kVideoPending).asks({"remove 101"}),
      video(vP(103, 51, kStart)).delivers({100, 101, 102}, kI)}},
    {"GapOf50CollectsTenAfterConstruction",
     {video(vI(100, 1, kStart | kEnd)).delivers({100}, kI),
      video(vP(151, 2, kStart | kEnd)).gives(JitterBuffer::kVideoPending).asks({"nack 101..110"})}},
    {"GapOf50CollectsTwentyAfterReset",
     {resetRequest(), video(vI(100, 1, kStart | kEnd)).delivers({100}, kI),
      video(vP(151, 2, kStart | kEnd)).gives(JitterBuffer::kVideoPending).asks({"nack 101..120"})}},
    {"FiveHeavyWindowsSwitchNackOffFiveLightOnesOnAgain", heavyThenLightWindows()},
    {"LossWindowClosesOnTimeAndAnEmptyOneIsNotMeasured",
     {video(vI(100, 1, kStart | kEnd)).delivers({100}, kI),
      video(vP(101, 2, kStart | kEnd)).delivers({101}, kP),
      video(vP(102, 3, kStart | kEnd)).delivers({102}, kP),
      video(vP(104, 5, kStart | kEnd)).gives(JitterBuffer::kVideoPending).asks({"nack 103"}),
      advance(999ms), lossCheck().asksNo({"loss"}), advance(1ms), lossCheck().asks({"loss 2000"}),
      advance(1000ms), lossCheck().asksNo({"loss"}), advance(5000ms),
      video(vP(103, 4, kStart | kEnd | kRetrans)).delivers({103}, kP).asksNo({"loss"}),
      video(vP(105, 6, kStart | kEnd)).delivers({104}, kP).asksNo({"loss"}), advance(1000ms),
      lossCheck().asks({"loss 0"})}},
    {"Over9000HeldSlicesRequestAnIFrameAndReset", overflowingIFrame()},
    {"SliceBeyondTheHeldSpanRequestsAnIFrameAndResets", sliceBeyondTheHeldSpan()},
    // An audio packet 1024 or more sequences from the held ones gives them up.
    {"AudioPacketFarFromTheHeldOnesGivesThemUp",
     {audioCall(audio(10, 1, kStart)).gives(JitterBuffer::kAudioPending),
      audioCall(audio(1034, 2, kStart | kEnd)).delivers({1034}, kAudioType),
      audioCall(audio(1033, 1, kEnd)).gives(JitterBuffer::kAudioOld)}},
    {"AudioFrameWithALostPacketIsGivenUpForALaterCompleteOne",
     {audioCall(audio(10, 1, kStart)).gives(JitterBuffer::kAudioPending),
      audioCall(audio(12, 1, kEnd)).gives(JitterBuffer::kAudioPending),
      audioCall(audio(13, 2)).gives(JitterBuffer::kAudioPending),
      audioCall(audio(14, 3)).delivers({13}, kAudioType),
      audioCall(audio(12, 1, kEnd)).gives(JitterBuffer::kAudioOld)}},
    // Packet 33, sent under frame 2, also fills frame 1's range and goes out with it: frame 2
    // then lacks its start and is given up, so that the frames behind it still come.
    {"AudioFrameWhoseFirstPacketIsGoneIsGivenUp",
     {audioCall(audio(35, 1, kEnd)).gives(JitterBuffer::kAudioPending),
      audioCall(audio(30, 1, kStart)).gives(JitterBuffer::kAudioPending),
      audioCall(audio(31, 1, 0)).gives(JitterBuffer::kAudioPending),
      audioCall(audio(32, 1, 0)).gives(JitterBuffer::kAudioPending),
      audioCall(audio(34, 1, 0)).gives(JitterBuffer::kAudioPending),
      audioCall(audio(33, 2)).delivers({30, 31, 32, 33, 34, 35}, kAudioType),
      audioCall(audio(36, 3))
          .gives(JitterBuffer::kAudioStartLost)
          .logs("Starting key not found in buffer"),
      audioCall(audio(37, 4)).delivers({36}, kAudioType)}},
    {"AudioPacketNotAboveTheLastFrameDeliveredIsOld",
     {audioCall(audio(0, 0)).delivers({0}, kAudioType),
      audioCall(audio(20, 5)).delivers({20}, kAudioType),
      audioCall(audio(20, 6)).gives(JitterBuffer::kAudioOld),
      audioCall(audio(19, 6)).gives(JitterBuffer::kAudioOld),
      audioCall(audio(21, 6)).delivers({21}, kAudioType)}},
    {"InfoLength27IsRefusedAndNothingStored",
     {video(vI(100, 1, kStart | kEnd).infoLength(27))
          .gives(JitterBuffer::kBadSlice)
          .asksNothing()
          .logs("failed size not correct! recvlen[27],reallen[28]"),
      video(vI(100, 1, kStart | kEnd)).delivers({100}, kI)}},
    {"LengthsThatDisagreeWithTheDatagramAreRefused",
     {video(vI(100, 1, kStart | kEnd).declares(5)).gives(JitterBuffer::kBadSlice).asksNothing(),
      video(vI(100, 1, kStart | kEnd).bytes(VX_SYSNET_SLICE_PAYLOAD_MAX + 1))
          .gives(JitterBuffer::kBadSlice),
      audioCall(audio(7, 1).declares(3)).gives(JitterBuffer::kBadSlice),
      audioCall(vI(100, 1, kStart | kEnd)).gives(JitterBuffer::kBadSlice).logs("refused"),
      video(audio(7, 1)).gives(JitterBuffer::kBadSlice).asksNothing(),
      video(vI(100, 1, kStart | kEnd)).delivers({100}, kI),
      audioCall(audio(7, 1)).delivers({7}, kAudioType)}},
    // A broadcast frame whose rest after its full blocks is shorter than 8 bytes ends in empty
    // pieces: they belong to the frame like any other.
    {"EmptyPiecesAreJoinedIntoTheirFrame",
     {video(vI(100, 1, kStart).bytes(1440)).gives(JitterBuffer::kVideoPending),
      video(vI(101, 1).bytes(0)).gives(JitterBuffer::kVideoPending),
      video(vI(102, 1, kEnd).bytes(0)).delivers({100, 101, 102}, kI)}},
    {"FrameLargerThanTheOutputBufferIsDroppedAndResets",
     {video(vI(100, 1, kStart).bytes(1454)).gives(JitterBuffer::kVideoPending),
      video(vI(101, 1).bytes(1454)).gives(JitterBuffer::kVideoPending),
      video(vI(102, 1, kEnd).bytes(1454))
          .gives(JitterBuffer::kFrameTooLarge)
          .asks({"clear", "iframe"})
          .logs("does not fit the output buffer of 4000 bytes"),
      video(vP(103, 2, kStart | kEnd)).gives(JitterBuffer::kWaitIFrame).asks({"iframe"}),
      video(vI(104, 3, kStart).bytes(1454)).gives(JitterBuffer::kVideoPending),
      video(vI(105, 3).bytes(1454)).gives(JitterBuffer::kVideoPending),
      video(vI(106, 3, kEnd).bytes(1092)).delivers({104, 105, 106}, kI)},
     4000},
    // A skip that found nothing is tried again at every check; after one that succeeded, only
    // once the time-out has run out.
    {"StuckHeadSkipsToTheNewestIFrame",
     {video(vI(100, 1, kStart | kEnd)).delivers({100}, kI),
      video(vP(101, 2, kStart)).gives(JitterBuffer::kVideoPending),
      video(vP(103, 2, kEnd)).gives(JitterBuffer::kVideoPending).asks({"nack 102"}),
      video(vI(104, 3, kStart | kEnd))
          .gives(JitterBuffer::kVideoPending)
          .asks({"clear"})
          .asksNo({"iframe"})
          .logs("found IFrame"),
      video(vP(105, 4, kStart | kEnd)).delivers({104}, kI),
      video(vP(106, 5, kStart | kEnd)).delivers({105}, kP),
      video(vP(107, 6, kStart)).delivers({106}, kP),
      video(vP(109, 6, kEnd)).gives(JitterBuffer::kVideoPending).asks({"nack 108"}),
      video(vI(110, 7, kStart | kEnd)).gives(JitterBuffer::kVideoPending).asksNo({"clear"}),
      advance(300ms),
      video(vP(111, 8, kStart | kEnd))
          .gives(JitterBuffer::kVideoPending)
          .asks({"iframe", "clear"})
          .logs("found IFrame"),
      video(vP(112, 9, kStart | kEnd)).delivers({110}, kI)}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, JitterScript, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

// The debug line: local time to the millisecond, then the text; no text is an empty one.
TEST(JitterBufferDebug, PrintTimestampWritesTheLocalTimeAndTheText)
{
    const char* zone = getenv("TZ");
    const std::string previous = zone != nullptr ? zone : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    vxtest::FakeClock clock;
    clock.setRealtime({1767269045, 7999999});  // 2026-01-01 12:04:05.007999999 UTC
    testing::internal::CaptureStdout();
    printTimestamp("slice 17");
    printTimestamp(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "2026-01-01 12:04:05.007 - slice 17\n2026-01-01 12:04:05.007 - \n");
    if (zone != nullptr)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A stream that ran for a while: its I frame at first, then P frames up to last, each one slice.
Script streamUpTo(uint32_t first, uint32_t last)
{
    Script script = {video(vI(first, first, kStart | kEnd)).delivers({first}, kI)};
    for (uint32_t seq = first + 1; seq <= last; ++seq)
        script.push_back(video(vP(seq, seq, kStart | kEnd)).delivers({seq}, kP));
    return script;
}

// The first I frame of a restarted transmitter, slices first .. first + 3 of frame 1: the first
// three are held, the fourth confirms the new stream, the buffer resets and the frame comes.
Script restartedAt(uint32_t first)
{
    return {video(vI(first, 1, kStart)).gives(JitterBuffer::kFarSequence).asksNo({"clear"}),
            video(vI(first + 1, 1)).gives(JitterBuffer::kFarSequence),
            video(vI(first + 2, 1)).gives(JitterBuffer::kFarSequence),
            video(vI(first + 3, 1, kEnd))
                .delivers({first, first + 1, first + 2, first + 3}, kI)
                .asks({"clear", "iframe"})
                .logs("started again")
                .counts(0),
            video(vP(first + 4, 2, kStart | kEnd)).delivers({first + 4}, kP)};
}

// Where a slice far from the window belongs to a restarted transmitter and where it is a stray.
const Scenario kNewStreamScenarios[] = {
    {"RestartFromZeroAfterAShortRun", streamUpTo(1000, 1003) + restartedAt(0)},
    {"RestartFromZeroAfterALongRun",
     streamUpTo(5000000, 5000001) +
         Script{video(vP(4999990, 800, kStart | kEnd)).gives(JitterBuffer::kVideoOld)} +
         restartedAt(0)},
    {"RestartAfterAShortRunLostInTheLossFigure",
     streamUpTo(1000, 1001) + restartedAt(0) +
         Script{advance(1000ms), video(vP(5, 3, kStart | kEnd)).asks({"loss 0"})}},
    {"WrapOfTheSliceSequenceIsANewStream",
     {video(vI(kTop - 1, 70, kStart)).gives(JitterBuffer::kVideoPending),
      video(vI(kTop, 70, kEnd)).delivers({kTop - 1, kTop}, kI),
      video(vP(0, 71, kStart | kEnd)).gives(JitterBuffer::kFarSequence),
      video(vP(1, 72, kStart | kEnd)).gives(JitterBuffer::kFarSequence),
      video(vP(2, 73, kStart | kEnd)).gives(JitterBuffer::kFarSequence),
      video(vP(3, 74, kStart | kEnd)).gives(JitterBuffer::kWaitIFrame).asks({"clear", "iframe"}),
      video(vI(4, 75, kStart | kEnd)).delivers({4}, kI), advance(1000ms),
      lossCheck().asks({"loss 0"})}},
    {"LoneSliceFarAheadIsDroppedAndCounted",
     streamUpTo(100, 102) + Script{video(vP(102 + 9001, 50000, kStart | kEnd))
                                       .gives(JitterBuffer::kFarSequence)
                                       .asksNothing(),
                                   video(vP(103, 103, kStart | kEnd))
                                       .delivers({103}, kP)
                                       .asksNo({"clear"})
                                       .logs("1 stray video slices far from sequence 102 dropped")
                                       .counts(1),
                                   advance(1000ms),
                                   video(vP(104, 104, kStart | kEnd)).asks({"loss 0"})}},
    {"LoneSliceFarBehindIsDroppedAndCounted",
     streamUpTo(5000, 5001) +
         Script{video(vI(0, 1, kStart | kEnd)).gives(JitterBuffer::kFarSequence).asksNothing(),
                video(vP(5002, 5002, kStart | kEnd)).delivers({5002}, kP).counts(1)}},
    {"SliceALittleBehindIsOldNotStray",
     streamUpTo(5000, 5001) +
         Script{video(vP(5000 - 511, 1, kStart | kEnd)).gives(JitterBuffer::kVideoOld),
                video(vP(5002, 5002, kStart | kEnd)).delivers({5002}, kP).counts(0)}},
    {"TwoStraySlicesOfDifferentPlacesAreDropped",
     streamUpTo(5000, 5001) +
         Script{video(vP(900000, 9, kStart | kEnd)).gives(JitterBuffer::kFarSequence),
                video(vP(7, 9, kStart | kEnd)).gives(JitterBuffer::kFarSequence).counts(1),
                video(vP(5002, 5002, kStart | kEnd)).delivers({5002}, kP).counts(2)}},
    {"TwoStraySlicesInARowAreDropped",
     streamUpTo(5000, 5001) +
         Script{video(vP(900000, 9, kStart | kEnd)).gives(JitterBuffer::kFarSequence),
                video(vP(900001, 10, kStart | kEnd)).gives(JitterBuffer::kFarSequence),
                video(vP(5002, 5002, kStart | kEnd))
                    .delivers({5002}, kP)
                    .asksNo({"clear"})
                    .logs("2 stray video slices")
                    .counts(2)}},
    {"BurstOfLossIsNoRestart",
     streamUpTo(100, 101) +
         Script{video(vP(101 + 3000, 3000, kStart | kEnd))
                    .gives(JitterBuffer::kVideoPending)
                    .asks({"nack 102..111"})
                    .asksNo({"clear"}),
                video(vP(101 + 3001, 3001, kStart | kEnd)).gives(JitterBuffer::kVideoPending)}},
    {"RetransmittedSlicesNeverStartANewStream",
     streamUpTo(5000, 5001) +
         Script{video(vI(0, 1, kStart | kRetrans)).gives(JitterBuffer::kFarSequence),
                video(vI(1, 1, kRetrans)).gives(JitterBuffer::kFarSequence),
                video(vI(2, 1, kRetrans)).gives(JitterBuffer::kFarSequence),
                video(vI(3, 1, kEnd | kRetrans)).gives(JitterBuffer::kFarSequence).asksNothing(),
                video(vP(5002, 5002, kStart | kEnd)).delivers({5002}, kP)}},
    {"AudioRestartFromZeroAfterAShortRun",
     {audioCall(audio(300, 300)).delivers({300}, kAudioType),
      audioCall(audio(301, 301)).delivers({301}, kAudioType),
      audioCall(audio(0, 0)).gives(JitterBuffer::kFarSequence),
      audioCall(audio(1, 1)).gives(JitterBuffer::kFarSequence),
      audioCall(audio(2, 2)).gives(JitterBuffer::kFarSequence),
      audioCall(audio(3, 3)).delivers({0}, kAudioType).asks({"clear"}).logs("started again"),
      audioCall(audio(4, 4)).delivers({1}, kAudioType)}},
    {"LoneAudioPacketFarAheadIsDropped",
     {audioCall(audio(300, 300)).delivers({300}, kAudioType),
      audioCall(audio(300 + 9001, 9301)).gives(JitterBuffer::kFarSequence),
      audioCall(audio(301, 301)).delivers({301}, kAudioType).counts(1)}},
};

INSTANTIATE_TEST_SUITE_P(NewStream, JitterScript, testing::ValuesIn(kNewStreamScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
