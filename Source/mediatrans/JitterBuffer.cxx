/*
 * Turns single slices into whole frames: a get call reads the slice, screens its sequence against
 * the current window, admits it into a payload store and a frame map, then tries to deliver the
 * head frame of that map. Video and audio keep separate stores, maps and guards but share the
 * reset, so a reset caused by one drops both. The video path also feeds a loss window and a
 * continuity count, which decides when a head frame is complete and what goes to the NACK port.
 * Screening must precede admission, and storing a payload must precede the continuity scan.
 */
#include "JitterBuffer.h"

#include "NackModule.h"
#include "vx_clock.h"
#include "vx_log.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

const char* const kLogger = "root";
// Present, they log every slice that arrives.
const char* const kVideoDebugFile = "/tmp/debug_jitterbuffer_video";
const char* const kAudioDebugFile = "/tmp/debug_jitterbuffer_audio";

const uint16_t kIFrameTimeoutMs = 300;
const uint8_t kGapLimitAfterReset = 20;
// The span of sequences the held slices may cover: above the most video slices held, so that
// only a stream far out of order meets it. Audio packets come some fifty a second.
const size_t kVideoSlots = 16384;
const size_t kAudioSlots = 1024;
// Room for a loss window's sequences at some 60 Mbit/s.
const size_t kLossSequencesReserved = 8192;
// More held video slices than this request an I frame and reset the buffer.
const size_t kMaxHeldSlices = 9000;
// A slice sequence further than this below the continuous ones, or further above them than the
// buffer holds, lies far outside the window: a new stream (the transmitter started again, or
// its counter wrapped) once the slices after it confirm it, else a stray slice. Slices a little
// below are late copies, dropped as old. Audio packets come some fifty a second.
const uint32_t kFarBehind = 512;
const uint32_t kAudioFarBehind = 32;
// How far each slice of a run confirming a new stream may lie from the one before it.
const uint64_t kRunSpan = 64;
const std::chrono::milliseconds kLossWindow(1000);
// The header starts recentLossRates with five entries and closeLossWindow pops at most one per
// push, so lowering this value alone would not shorten the history.
const size_t kLossWindowsKept = 5;
// NACK goes off when every kept window lost more than this, on when every one lost less.
const double kNackOffLoss = 0.26;
// Rates between the two limits change nothing: with NACK off, a single kept window at 0.20 is
// enough to keep it off.
const double kNackOnLoss = 0.15;
const uint8_t kFrameTypeI = 1;
const uint8_t kFrameTypeAudio = 2;

bool isSet(TimePoint time)
{
    return time != TimePoint();
}

bool hasPassed(TimePoint now, TimePoint since, std::chrono::milliseconds span)
{
    return now - since >= span;
}

// Adds sequence to the ascending distinct sequences, where it is not yet; cursor: where the one
// before was placed. Slices come mostly in order: the place is at the end, or right after the
// one before (a run of copies, a stream numbered again).
void insertSequence(std::vector<uint32_t>& sequences, size_t& cursor, uint32_t sequence)
{
    // Callers may clear the vector without touching the cursor, so the cursor is only trusted
    // after the bounds test. When that test and the comparison hold, a larger or equal element
    // lies further on, so cursor + 1 is a valid index. Example: {10, 11, 20} with the cursor at 1
    // and sequence 12 gives place 2, and 12 goes in before 20.
    size_t place;
    if (sequences.empty() || sequences.back() < sequence)
        place = sequences.size();
    else if (cursor < sequences.size() && sequences[cursor] < sequence &&
             sequence <= sequences[cursor + 1])
        place = cursor + 1;
    else
        place = size_t(std::lower_bound(sequences.begin(), sequences.end(), sequence) -
                       sequences.begin());
    // Moved for duplicates too, so that a run of copies keeps finding its place without the binary
    // search.
    cursor = place;
    if (place == sequences.size() || sequences[place] != sequence)
        sequences.insert(sequences.begin() + std::ptrdiff_t(place), sequence);
}

// The process's NACK module; made on first use.
class ModuleNack : public JitterBuffer::NackPort {
public:
    int getNackCount() override { return NackModule::getInstance().getNackCount(); }
    void AddNack(const std::set<uint32_t>& sequences) override
    {
        NackModule::getInstance().AddNack(sequences);
    }
    void RemoveNack(const uint32_t& sequence) override
    {
        NackModule::getInstance().RemoveNack(sequence);
    }
    void ClearNack() override { NackModule::getInstance().ClearNack(); }
    void AddIFrameRequest() override { NackModule::getInstance().AddIFrameRequest(); }
    void SendLossPktRate(uint32_t rate) override
    {
        NackModule::getInstance().SendLossPktRate(rate);
    }
    void setNackEnable(bool enable) override { NackModule::getInstance().setNackEnable(enable); }
    void SyncNetMode(int mode) override { NackModule::getInstance().SyncNetMode(mode); }
};

// All refusals give the caller the same result; only the log tells the causes apart.
int refuseSlice(VX_SYSNET_CHECK_E check, const _vx_sysnet_slice_head& head)
{
    if (check == VX_SYSNET_CHECK_HEAD_LEN)
        VX_LOG(kLogger, VX_LOG_ERROR, "failed size not correct! recvlen[%u],reallen[%u]",
               unsigned(head.stVideo.u16HeadLen), unsigned(VX_SYSNET_SLICE_INFO_LEN));
    else if (check == VX_SYSNET_CHECK_KIND)
        VX_LOG(kLogger, VX_LOG_ERROR, "slice of kind %u refused here", unsigned(head.u16Kind));
    else
        VX_LOG(kLogger, VX_LOG_ERROR, "slice refused: %s", vx_sysnet_check_text(check));
    return JitterBuffer::kBadSlice;
}

// Whether every sequence from first up to, not including, end is held. The walk ends at the
// first one missing, whatever the distance between the two.
bool holdsEvery(const SliceStore& slices, uint32_t first, uint32_t end)
{
    // An empty range counts as held: for a single-packet frame, where first equals end, nothing is
    // looked up here, and the caller has to test the start slice itself.
    for (uint64_t expected = first; expected < end; ++expected)
        if (!slices.holds(uint32_t(expected)))
            return false;
    return true;
}

// Erases every slice before the one of the sequence, all of them when it is not held.
void eraseBefore(SliceStore& slices, uint32_t sequence)
{
    if (slices.holds(sequence))
        slices.eraseBelow(sequence);
    else
        slices.clear();
}

SliceStore::Hold holdSlice(SliceStore& slices, uint32_t sequence, const vx_sysnet_slice_t& piece)
{
    return slices.hold(sequence, piece.pu8Payload, piece.stHead.u16PayloadLen);
}

}  // namespace

std::unique_ptr<JitterBuffer> JitterBuffer::instance;
std::mutex JitterBuffer::instanceMtx;

JitterBuffer::Frame::Frame(uint8_t start, uint8_t end, uint32_t first, uint32_t last, uint8_t type)
    : frameType(type), hasStart(start), hasEnd(end), seqStart(first), seqEnd(last)
{
}

JitterBuffer& JitterBuffer::getInstance()
{
    // Holds no state and looks the module up on each call, so the one adapter can serve the
    // successive buffers made after destroyInstance.
    static ModuleNack moduleNack;
    std::lock_guard<std::mutex> lock(instanceMtx);
    if (!instance)
        instance.reset(new JitterBuffer(moduleNack));
    return *instance;
}

// References obtained from getInstance dangle after this, so no thread may still be using the
// buffer or holding its mtx. The next getInstance makes a fresh buffer in its initial state.
void JitterBuffer::destroyInstance()
{
    std::lock_guard<std::mutex> lock(instanceMtx);
    instance.reset();
}

JitterBuffer::JitterBuffer(NackPort& port)
    : nack(port),
      audioBuffer(kAudioSlots, VX_SYSNET_SLICE_PAYLOAD_MAX),
      videoBuffer(kVideoSlots, VX_SYSNET_SLICE_PAYLOAD_MAX),
      videoGuard(kRunSpan),
      audioGuard(kRunSpan),
      videoDebug(kVideoDebugFile),
      audioDebug(kAudioDebugFile)
{
    lossSequences.reserve(kLossSequencesReserved);
}

void JitterBuffer::start() {}

void JitterBuffer::stop() {}

void JitterBuffer::SubscribeEvent() {}

// Runs in the middle of a get call as well as before one. Iterators and references into the frame
// maps are invalid afterwards, so callers return or pass values by copy.
void JitterBuffer::reset()
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "reset");
    lastAudioSeq = 0;
    audioDelivered = false;
    audioFrameMap.clear();
    audioBuffer.clear();
    nack.ClearNack();
    iFrameFound = 0;
    iFrameSeq = 0;
    maxSeqNum = 0;
    continueSeqNum = 0;
    // With no sequence counted, screening is skipped and the next admitted video slice becomes the
    // new baseline, whatever its number.
    videoSeqStarted = false;
    videoFrameMap.clear();
    videoBuffer.clear();
    needIFrameCheck = 1;
    // Unset rather than now: the time-out starts at the first check after the reset, not at the
    // reset itself.
    videoInfo.lastFrameTime = TimePoint();
    iFrameTimeoutMs = kIFrameTimeoutMs;
    nackGapLimit = kGapLimitAfterReset;
    // Any reset satisfies a pending request, whichever path caused it.
    resetRequest = false;
    videoGuard.clear();
    audioGuard.clear();
}

void JitterBuffer::SendResetResult()
{
    resetRequest = true;
}

// The pending reset is made before the slice is read, so this slice is already judged against the
// emptied state. The kind is compared only once the slice has read correctly; a length error
// therefore takes precedence over a wrong kind.
VX_SYSNET_CHECK_E JitterBuffer::receive(const uint8_t* slice, uint32_t sliceLen, uint16_t kind,
                                        vx_sysnet_slice_t* piece)
{
    if (resetRequest)
        reset();
    VX_SYSNET_CHECK_E check = vx_sysnet_read_slice(slice, sliceLen, piece);
    if (check == VX_SYSNET_CHECK_OK && piece->stHead.u16Kind != kind)
        check = VX_SYSNET_CHECK_KIND;
    return check;
}

int JitterBuffer::getVideoFrame(const uint8_t* slice, uint32_t sliceLen, uint8_t* frame,
                                uint32_t frameSize, uint8_t& frameType)
{
    now = vx_clock_steady_coarse();
    vx_sysnet_slice_t piece;
    const VX_SYSNET_CHECK_E check = receive(slice, sliceLen, VX_SYSNET_KIND_VIDEO, &piece);
    const _vx_sysnet_slice_videoInfo& info = piece.stHead.stVideo;
    if (videoDebug.on(now))
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "u8Frametype %ld  u8FrameStart %ld  u8FrameEnd %ld u32SeqOfFrame %u packetDataLen "
               "%u u32Sequence %u videoFrameMapsize %u videoBuffersize %u",
               long(info.u8Frametype), long(info.u8FrameStart), long(info.u8FrameEnd),
               info.u32SeqOfFrame, sliceLen, info.u32Sequence, unsigned(videoFrameMap.size()),
               unsigned(videoBuffer.size()));
    if (check != VX_SYSNET_CHECK_OK)
        return refuseSlice(check, piece.stHead);
    // Before the first counted slice there is no window to measure a distance from. Far slices
    // stop here and so do not reach the loss window, where one stray number would stretch the span
    // and look like a huge loss.
    if (videoSeqStarted && !screenVideo(slice, sliceLen, piece))
        return kFarSequence;
    const int admitted = admitVideo(piece);
    if (admitted != 0)
        return admitted;

    // The map cannot be empty here: admitVideo returns 0 only after noteSlice has put the slice
    // into a frame.
    const Frames::iterator head = videoFrameMap.begin();
    const Frame& next = head->second;
    // The continuity count stands in for a walk over the slices: once it has reached the frame's
    // end, nothing up to there is still awaited. A frame with both flags but a hole in the middle
    // stays pending, because the count stops before the hole.
    if (next.hasStart && next.hasEnd && continueSeqNum >= next.seqEnd) {
        if (!videoBuffer.holds(next.seqStart)) {
            VX_LOG(kLogger, VX_LOG_ERROR,
                   "not found in buffer, continueSeqNum = %u SeqStart = %u videoBuffirst = %u",
                   continueSeqNum, next.seqStart, videoBuffer.lowest());
            reset();
            return kVideoStartLost;
        }
        // The size is measured before anything is copied, so a frame that is too large leaves the
        // output buffer untouched.
        const uint64_t bytes = videoBuffer.bytes(next.seqStart, next.seqEnd);
        if (!fits(bytes, frame, frameSize))
            return dropTooLarge(head->first, bytes, frameSize);
        const uint32_t length = videoBuffer.take(next.seqStart, next.seqEnd, frame);
        // next refers into the map node, so the type has to be read before the erase.
        frameType = next.frameType;
        videoFrameMap.erase(head);
        // Each delivery restarts the time-out that checkIFrameRequest measures.
        videoInfo.lastFrameTime = now;
        return int(length);
    }
    checkIFrameRequest(iFrameTimeoutMs);
    return kVideoPending;
}

int JitterBuffer::admitVideo(const vx_sysnet_slice_t& piece)
{
    const _vx_sysnet_slice_videoInfo& info = piece.stHead.stVideo;
    const uint32_t sequence = info.u32Sequence;
    // Retransmitted copies do not count: their first sending was counted lost.
    if (info.u8Retrans != 1)
        calculatePacketLossRate(sequence);
    // A time-out of 0 has passed as soon as it is checked, so the request is not delayed. The flag
    // is cleared after the call because checkIFrameRequest may reset the buffer, which sets it
    // again.
    if (needIFrameCheck) {
        checkIFrameRequest(0);
        needIFrameCheck = 0;
    }

    if (!iFrameFound) {
        if (info.u8Frametype == 0) {
            if (iFrameSeq == 0) {
                checkIFrameRequest(iFrameTimeoutMs);
                return kWaitIFrame;
            }
            if (info.u32SeqOfFrame < iFrameSeq) {
                VX_LOG(kLogger, VX_LOG_ERROR, "video seq %u not IFrame, drop it", sequence);
                return kWaitIFrame;
            }
        } else if (info.u8Frametype == kFrameTypeI) {
            if (info.u8Retrans != 0 && (iFrameSeq == 0 || info.u32SeqOfFrame < iFrameSeq))
                return kWaitIFrame;
            iFrameSeq = info.u32SeqOfFrame;
            iFrameFound = info.u8FrameEnd != 0;
        }
    }
    // Comes after the loss count and the I-frame wait, so an old slice that was not marked as
    // retransmitted still counts as received in the loss window.
    if (videoSeqStarted && sequence <= continueSeqNum)
        return kVideoOld;

    if (holdSlice(videoBuffer, sequence, piece) == SliceStore::kOutOfSpan) {
        VX_LOG(kLogger, VX_LOG_ERROR,
               "video seq %u too far from the held slices %u and on, buffer reset", sequence,
               videoBuffer.lowest());
        nack.AddIFrameRequest();
        reset();
        return kWaitIFrame;
    }
    // Frame and payload are both recorded before the continuity count moves: its scan would
    // otherwise report this very slice as missing.
    noteSlice(videoFrameMap, info.u32SeqOfFrame, info.u8FrameStart, info.u8FrameEnd, sequence,
              info.u8Frametype);
    isContinuousSequence(sequence);
    return 0;
}

// The order of the two sequences is tested before subtracting, since the unsigned difference would
// wrap. With continueSeqNum 10000, sequences 9488 to 19000 are in the window, while 9487 and 19001
// are far. An in-window slice also ends any run the guard was collecting.
bool JitterBuffer::screenVideo(const uint8_t* slice, uint32_t sliceLen,
                               const vx_sysnet_slice_t& piece)
{
    const uint32_t sequence = piece.stHead.stVideo.u32Sequence;
    const bool behind = sequence < continueSeqNum && continueSeqNum - sequence > kFarBehind;
    const bool ahead = sequence > continueSeqNum && sequence - continueSeqNum > kMaxHeldSlices;
    if (!behind && !ahead) {
        dropStrays(videoGuard, "video", continueSeqNum);
        return true;
    }
    // A new stream starts with slices sent for the first time, never with copies asked for.
    if (piece.stHead.stVideo.u8Retrans != 0 || !videoGuard.confirms(sequence, slice, sliceLen))
        return false;
    // The run has to be taken out first, because restartStream resets the buffer and that clears
    // the guard.
    const std::vector<NewStreamGuard::Held> run = videoGuard.takeRun();
    restartStream(sequence, continueSeqNum);
    for (const NewStreamGuard::Held& held : run) {
        vx_sysnet_slice_t earlier;
        if (vx_sysnet_read_slice(held.bytes.data(), uint32_t(held.bytes.size()), &earlier) ==
            VX_SYSNET_CHECK_OK)
            admitVideo(earlier);
    }
    return true;
}

int JitterBuffer::getAudioFrame(const uint8_t* slice, uint32_t sliceLen, uint8_t* frame,
                                uint32_t frameSize, uint8_t& frameType)
{
    now = vx_clock_steady_coarse();
    vx_sysnet_slice_t piece;
    const VX_SYSNET_CHECK_E check = receive(slice, sliceLen, VX_SYSNET_KIND_AUDIO, &piece);
    const _vx_sysnet_slice_audioInfo& info = piece.stHead.stAudio;
    if (audioDebug.on(now))
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "u8FrameStart %ld  u8FrameEnd %ld u32SeqOfFrame %u packetDataLen %u             "
               "u32Sequence %u audioFrameMapsize %u audioBuffersize %u",
               long(info.u8FrameStart), long(info.u8FrameEnd), info.u32SeqOfFrame, sliceLen,
               info.u32Sequence, unsigned(audioFrameMap.size()), unsigned(audioBuffer.size()));
    if (check != VX_SYSNET_CHECK_OK)
        return refuseSlice(check, piece.stHead);
    // lastAudioSeq means nothing until a frame has been delivered, so packets before that are
    // taken without screening.
    if (audioDelivered && !screenAudio(slice, sliceLen, piece))
        return kFarSequence;
    const int admitted = admitAudio(piece);
    if (admitted != 0)
        return admitted;

    // The head frame is complete when every packet from its start up to its end is held.
    const Frames::iterator head = audioFrameMap.begin();
    const Frame& next = head->second;
    // Audio keeps no continuity count, so the packets are looked up one by one. The walk leaves
    // out the end packet, whose arrival hasEnd already records, and for a one-packet frame such as
    // 40 to 40 it checks nothing, which is why the start is tested separately.
    if (next.hasStart && next.hasEnd && holdsEvery(audioBuffer, next.seqStart, next.seqEnd)) {
        if (!audioBuffer.holds(next.seqStart)) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Starting key not found in buffer");
            // Given up, so that the frames behind it still come.
            audioFrameMap.erase(head);
            return kAudioStartLost;
        }
        const uint64_t bytes = audioBuffer.bytes(next.seqStart, next.seqEnd);
        if (!fits(bytes, frame, frameSize))
            return dropTooLarge(head->first, bytes, frameSize);
        const uint32_t length = audioBuffer.take(next.seqStart, next.seqEnd, frame);
        frameType = kFrameTypeAudio;
        // Packets up to this sequence are refused from now on, so late copies cannot rebuild the
        // delivered frame.
        lastAudioSeq = next.seqEnd;
        audioDelivered = true;
        audioFrameMap.erase(head);
        return int(length);
    }

    // Incomplete: everything older than the newest complete frame is given up.
    const Frames::reverse_iterator latest = std::find_if(
        audioFrameMap.rbegin(), audioFrameMap.rend(), [](const Frames::value_type& entry) {
            return entry.second.hasStart && entry.second.hasEnd;
        });
    // Complete here means both flags are set; packets between them may still be missing.
    // std::next(latest).base() is the forward iterator to that same frame, so the erase stops just
    // before it. With frames 5, 6 and 7 held and only 6 having both flags, 5 goes, and 6 becomes
    // the head that the next call examines.
    if (latest != audioFrameMap.rend()) {
        const uint32_t start = latest->second.seqStart;
        audioFrameMap.erase(audioFrameMap.begin(), std::next(latest).base());
        eraseBefore(audioBuffer, start);
    }
    return kAudioPending;
}

int JitterBuffer::admitAudio(const vx_sysnet_slice_t& piece)
{
    const _vx_sysnet_slice_audioInfo& info = piece.stHead.stAudio;
    const uint32_t sequence = info.u32Sequence;
    if (audioDelivered && sequence <= lastAudioSeq)
        return kAudioOld;
    if (holdSlice(audioBuffer, sequence, piece) == SliceStore::kOutOfSpan) {
        // Far from the frames held, which are given up: nothing after them completes them.
        audioFrameMap.clear();
        audioBuffer.clear();
        // The emptied store has no held slice to be far from, so the packet that did not fit now
        // starts the new span.
        holdSlice(audioBuffer, sequence, piece);
    }
    noteSlice(audioFrameMap, info.u32SeqOfFrame, info.u8FrameStart, info.u8FrameEnd, sequence, 0);
    return 0;
}

// Works like screenVideo, but without a test for retransmitted copies, and measured from the last
// delivered end. With lastAudioSeq 100, packet 68 passes and is then refused as old by admitAudio,
// while 67 is far and goes to the guard.
bool JitterBuffer::screenAudio(const uint8_t* slice, uint32_t sliceLen,
                               const vx_sysnet_slice_t& piece)
{
    const uint32_t sequence = piece.stHead.stAudio.u32Sequence;
    const bool behind = sequence < lastAudioSeq && lastAudioSeq - sequence > kAudioFarBehind;
    const bool ahead = sequence > lastAudioSeq && sequence - lastAudioSeq > kMaxHeldSlices;
    if (!behind && !ahead) {
        dropStrays(audioGuard, "audio", lastAudioSeq);
        return true;
    }
    if (!audioGuard.confirms(sequence, slice, sliceLen))
        return false;
    const std::vector<NewStreamGuard::Held> run = audioGuard.takeRun();
    restartStream(sequence, lastAudioSeq);
    for (const NewStreamGuard::Held& held : run) {
        vx_sysnet_slice_t earlier;
        if (vx_sysnet_read_slice(held.bytes.data(), uint32_t(held.bytes.size()), &earlier) ==
            VX_SYSNET_CHECK_OK)
            admitAudio(earlier);
    }
    return true;
}

// closeLossWindow reads the first and last sequence, so an empty window must not reach it. A
// closed window is followed by one that is open but empty; if a silent second passes, that one is
// discarded here and the last measured rate stays.
void JitterBuffer::checkLossWindow()
{
    now = vx_clock_steady_coarse();
    if (!isSet(lossWindowStart) || !hasPassed(now, lossWindowStart, kLossWindow))
        return;
    if (lossSequences.empty()) {
        // Nothing arrived in it: no measurement; the next slice opens a window.
        lossWindowStart = TimePoint();
        return;
    }
    closeLossWindow();
}

double JitterBuffer::GetLostRate()
{
    return lostRate;
}

void JitterBuffer::SyncNetMode(int mode)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "JitterBuffer SyncNetMode:: set mode: %d", mode);
    netMode = mode;
    nack.SyncNetMode(mode);
}

void JitterBuffer::addIFrameRequest()
{
    // Only marks the wish; the request itself goes out in admitVideo and is subject to the NACK
    // state checked in checkIFrameRequest.
    needIFrameCheck = 1;
}

// A new frame takes the slice's sequence as both bounds, and the flagged slices then correct them.
// Arriving as 11, 10 with the start flag, 12 with the end flag, the bounds go from 11..11 to
// 10..11 to 10..12. The type stays that of the first slice to arrive.
void JitterBuffer::noteSlice(Frames& frames, uint32_t frameSeq, uint8_t start, uint8_t end,
                             uint32_t sequence, uint8_t type)
{
    // Slices come mostly in order: of the newest frame, or of a new one after it.
    Frames::iterator found = frames.empty() ? frames.end() : std::prev(frames.end());
    if (found == frames.end() || found->first != frameSeq)
        found =
            found == frames.end() || frameSeq > found->first ? frames.end() : frames.find(frameSeq);
    if (found == frames.end()) {
        // The end is only a hint: a late frame with a lower sequence is still placed in order, so
        // begin() remains the oldest frame.
        frames.emplace_hint(frames.end(), frameSeq, Frame(start, end, sequence, sequence, type));
        return;
    }
    Frame& frame = found->second;
    if (start == 1) {
        frame.hasStart = 1;
        frame.seqStart = sequence;
    }
    if (end == 1) {
        frame.hasEnd = 1;
        frame.seqEnd = sequence;
    }
    frame.seqEnd = std::max(frame.seqEnd, sequence);
}

bool JitterBuffer::fits(uint64_t bytes, const uint8_t* frame, uint32_t frameSize)
{
    // An empty frame needs no buffer, so a null pointer is accepted for it. The INT_MAX bound is
    // there because the get calls return the length as an int.
    return bytes == 0 || (frame != nullptr && bytes <= frameSize && bytes <= uint64_t(INT_MAX));
}

// The frame's key and size arrive by value, since the reset destroys the map entry they came from.
// An audio frame that is too large ends here as well and thereby restarts video.
int JitterBuffer::dropTooLarge(uint32_t frameSeq, uint64_t bytes, uint32_t frameSize)
{
    VX_LOG(kLogger, VX_LOG_ERROR,
           "frame %u of %llu bytes does not fit the output buffer of %u bytes, dropped", frameSeq,
           static_cast<unsigned long long>(bytes), frameSize);
    reset();
    nack.AddIFrameRequest();
    return kFrameTooLarge;
}

void JitterBuffer::restartStream(uint32_t sequence, uint32_t last)
{
    VX_LOG(kLogger, VX_LOG_WARN, "sequence %u far from %u: the stream started again", sequence,
           last);
    reset();
    // The last window's sequences belong to the old stream.
    lossSequences.clear();
    // Unset, so that the first slice of the new stream opens the window. Keeping old and new
    // sequences together would count the whole distance between the streams as lost.
    lossWindowStart = TimePoint();
}

void JitterBuffer::dropStrays(NewStreamGuard& guard, const char* kind, uint32_t window)
{
    const size_t dropped = guard.inWindow();
    if (dropped != 0)
        VX_LOG(kLogger, VX_LOG_WARN, "%zu stray %s slices far from sequence %u dropped", dropped,
               kind, window);
}

// Moves the count of slices that have arrived without a gap and reports the gaps. It relies on the
// slice being in videoBuffer already.
int JitterBuffer::isContinuousSequence(uint32_t sequence)
{
    if (!videoSeqStarted) {
        videoSeqStarted = true;
        maxSeqNum = sequence;
        continueSeqNum = sequence;
        return 1;
    }
    if (nack.getNackCount() != 0)
        nack.RemoveNack(sequence);
    if (sequence <= continueSeqNum)
        return 0;
    maxSeqNum = std::max(maxSeqNum, sequence);
    // Advances by one even when later slices are held; the next scan picks those up. With the
    // count at 4 and 6 and 7 held, slice 5 moves it to 5, and slice 8 then moves it through 6 and
    // 7 to 8.
    if (sequence == continueSeqNum + 1) {
        continueSeqNum = sequence;
        return 1;
    }
    // Up to the highest one seen: present slices move the continuous count until the first gap,
    // absent ones are missing; at most nackGapLimit of them are collected.
    std::set<uint32_t> missing;
    const size_t limit = nackGapLimit;
    bool gap = false;
    // With the count at 10 and 12 and 14 held, the scan collects 11 and 13 and the count stays at
    // 10. The lowest gaps come first, so the limit cuts off the newest ones, and sequences still
    // absent are handed over again at the next scan. The 64-bit index lets the loop end even when
    // maxSeqNum is the largest 32-bit value.
    for (uint64_t i = uint64_t(continueSeqNum) + 1; i <= maxSeqNum && missing.size() < limit; ++i) {
        if (videoBuffer.holds(uint32_t(i))) {
            if (!gap)
                continueSeqNum = uint32_t(i);
        } else {
            gap = true;
            missing.insert(uint32_t(i));
        }
    }
    nack.AddNack(missing);
    return 1;
}

void JitterBuffer::calculatePacketLossRate(uint32_t sequence)
{
    // Inserted before the window may close: the slice that ends a window is counted in it, and
    // closeLossWindow finds at least one sequence.
    insertSequence(lossSequences, lossCursor, sequence);
    if (!isSet(lossWindowStart))
        lossWindowStart = now;
    if (hasPassed(now, lossWindowStart, kLossWindow))
        closeLossWindow();
}

// Loss is what is absent between the lowest and highest sequence seen; slices lost before the
// first or after the last go unnoticed. With 95 distinct sequences from 100 to 199, total is 100,
// lost is 5, the rate is 0.05 and the port receives 500. The 64-bit sum keeps the + 1 from
// wrapping over a full 32-bit span.
void JitterBuffer::closeLossWindow()
{
    const uint64_t total = uint64_t(lossSequences.back()) - lossSequences.front() + 1;
    const uint64_t lost = total - lossSequences.size();
    const double rate = double(lost) / double(total);
    lostRate = rate;
    if (rate > 0)
        VX_LOG(kLogger, VX_LOG_DEBUG, "Packets loss rate: %.2f ,  total packets:%d lost packets:%d",
               rate, int(total), int(lost));
    {
        std::lock_guard<std::mutex> lock(lossRatesMtx);
        recentLossRates.push_back(rate);
        if (recentLossRates.size() > kLossWindowsKept)
            recentLossRates.pop_front();
    }
    nack.SendLossPktRate(uint32_t(rate * 10000));
    lossSequences.clear();
    lossWindowStart = now;
}

void JitterBuffer::checkIFrameRequest(uint32_t timeoutMs)
{
    if (videoBuffer.size() > kMaxHeldSlices) {
        nack.AddIFrameRequest();
        reset();
        return;
    }
    if (!isSet(videoInfo.lastFrameTime))
        videoInfo.lastFrameTime = now;
    if (!hasPassed(now, videoInfo.lastFrameTime, std::chrono::milliseconds(timeoutMs))) {
        if (headIsIFrame != 1)
            headIsIFrame = flushUntilLatestIFrame();
        return;
    }
    bool allHeavy;
    bool allLight;
    {
        std::lock_guard<std::mutex> lock(lossRatesMtx);
        allHeavy = std::all_of(recentLossRates.begin(), recentLossRates.end(),
                               [](double rate) { return rate > kNackOffLoss; });
        allLight = std::all_of(recentLossRates.begin(), recentLossRates.end(),
                               [](double rate) { return rate < kNackOnLoss; });
    }
    // The history starts with five zeros, so a new buffer cannot get here before five heavy
    // windows have been measured. Neither switching NACK off nor switching it back on sends an
    // I-frame request in the same pass.
    if (allHeavy) {
        nack.setNackEnable(false);
        nackDisabled = 1;
    } else if (nackDisabled) {
        if (allLight) {
            nackDisabled = 0;
            nack.setNackEnable(true);
        }
    } else {
        nack.AddIFrameRequest();
        VX_LOG(kLogger, VX_LOG_DEBUG, "send IFrame Requests, videoFrame = %u videoBufsize = %u",
               unsigned(videoFrameMap.size()), unsigned(videoBuffer.size()));
    }
    // The next check starts the time-out again.
    videoInfo.lastFrameTime = TimePoint();
    headIsIFrame = flushUntilLatestIFrame();
}

uint8_t JitterBuffer::flushUntilLatestIFrame()
{
    // An I frame to skip to lies behind the first frame.
    if (videoFrameMap.size() < 2)
        return 0;
    const Frames::reverse_iterator latest = std::find_if(
        videoFrameMap.rbegin(), videoFrameMap.rend(),
        [](const Frames::value_type& entry) { return entry.second.frameType == kFrameTypeI; });
    if (latest == videoFrameMap.rend() || std::next(latest) == videoFrameMap.rend())
        return 0;
    const uint32_t key = latest->first;
    const uint32_t start = latest->second.seqStart;
    VX_LOG(kLogger, VX_LOG_DEBUG,
           "found IFrame, videoFrame = %u curFrame = %u IFrame = %u, videoBufsize = %u",
           unsigned(videoFrameMap.size()), videoFrameMap.begin()->first, key,
           unsigned(videoBuffer.size()));
    nack.ClearNack();
    continueSeqNum = start;
    videoFrameMap.erase(videoFrameMap.begin(), std::next(latest).base());
    eraseBefore(videoBuffer, start);
    // Audio held so far is given up together with the skipped video; lastAudioSeq stays, so
    // packets already delivered are still refused.
    audioFrameMap.clear();
    audioBuffer.clear();
    return 1;
}

void printTimestamp(const char* text)
{
    const struct timespec now = vx_clock_realtime();
    struct tm local = {};
    char date[32] = "";
    // If the local time cannot be worked out or formatted, the date is left empty and the line is
    // still printed. Nanoseconds are cut, not rounded, to milliseconds: 250900000 prints as .250.
    if (localtime_r(&now.tv_sec, &local) == nullptr ||
        strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &local) == 0)
        date[0] = '\0';
    printf("%s.%03ld - %s\n", date, static_cast<long>(now.tv_nsec / 1000000),
           text != nullptr ? text : "");
}
