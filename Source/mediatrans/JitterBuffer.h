#ifndef JITTER_BUFFER_H
#define JITTER_BUFFER_H

// The receiver's reassembly of H.265 video frames and AAC audio frames from slice-mode pieces
// (a 32-byte slice header and a payload, vx_media_datagram.h), whether they came over a unicast
// link or the broadcast link.
//
// Model. The receive path hands over one slice at a time, holding mtx. Slice payloads are held
// by slice sequence, frames by frame sequence; a frame is delivered, lowest frame sequence
// first, once its start and end slices and every slice up to its end have arrived. It is copied
// into the caller's output buffer, its slices are freed at once (their room kept for the next
// ones). At most one frame comes out per call: a frame whose gap a retransmitted slice fills
// comes out with a later slice.
//
// Video. After construction and after every reset the buffer waits for an I frame: the first
// slice asks the transmitter for one at once, P slices are dropped, and every 300 ms without a
// delivered frame a further request goes out. Missing slice sequences are handed to the NACK
// module for retransmission (at most 10 per slice after construction, 20 after any reset);
// retransmitted copies fill the gaps. A head frame that stays incomplete for 300 ms makes the
// buffer request an I frame and skip to the newest I frame it holds. Once a second the loss of
// the slices received in that second is measured and reported; when five such windows in a row
// lost more than 26 % NACK is switched off (no I frame is requested meanwhile), when five in a
// row lost less than 15 % it is switched on again. More than 9000 held slices, a slice 16384
// or more sequences away from a held one (SliceStore.h), or a frame larger than the output
// buffer, request an I frame and reset the buffer.
//
// Restarts. A slice sequence far outside the window (more than 512 below the continuous ones,
// or more above them than the buffer holds) is not taken: it is held by a NewStreamGuard. When
// the next slices confirm it (four far ones in a row, each close to the one before: a restart
// of the transmitter or a wrap of the 32-bit counter) the buffer resets, starts a new loss
// window and takes the held slices as the start of the new stream; the reset asks for an I
// frame. A far slice the next ones do not confirm is a stray: dropped and counted, nothing else
// changes. Audio packets are screened the same way against the last audio frame delivered
// (more than 32 below it, or far above it). Retransmitted copies never start a new stream.
//
// Audio needs no I frame, no NACK and no loss figure: a frame is delivered when its slices are
// there; an incomplete frame is given up as soon as a later frame is complete, and so are the
// frames held when a packet comes 1024 or more sequences away from their slices.
//
// Time is the process-wide monotonic clock at its coarse resolution (vx_clock.h), read once per
// call: every time-out here is a few hundred milliseconds. Requests to the transmitter go
// through a NackPort: the process's buffer (getInstance) uses NackModule, a test its own.
//
// Results of the get calls: the length of a frame delivered (> 0), or one of the negative
// codes below. Every length and count of a slice is checked against the bytes given before the
// slice is used; a malformed slice changes nothing.

#include "DebugSwitch.h"
#include "NewStreamGuard.h"
#include "SliceStore.h"
#include "vx_media_datagram.h"

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class JitterBuffer {
public:
    // What the buffer asks of the NACK module (NackModule.h says what each call does).
    class NackPort {
    public:
        virtual ~NackPort() = default;
        virtual int getNackCount() = 0;
        virtual void AddNack(const std::set<uint32_t>& sequences) = 0;
        virtual void RemoveNack(const uint32_t& sequence) = 0;
        virtual void ClearNack() = 0;
        virtual void AddIFrameRequest() = 0;
        // rate: the loss fraction times 10000.
        virtual void SendLossPktRate(uint32_t rate) = 0;
        virtual void setNackEnable(bool enable) = 0;
        virtual void SyncNetMode(int mode) = 0;
    };

    // One frame being assembled.
    struct Frame {
        Frame(uint8_t start, uint8_t end, uint32_t first, uint32_t last, uint8_t type = 0);
        uint8_t frameType;  // 1 I frame, 0 P frame; audio frames 0
        uint8_t hasStart;   // the slice with the start flag has arrived
        uint8_t hasEnd;     // the slice with the end flag has arrived
        uint32_t seqStart;  // the start slice's sequence once it is there, else the first one's
        uint32_t seqEnd;    // the end slice's sequence, raised by any higher one
    };

    struct VideoInfo {
        // When the last video frame was delivered; the zero time point means "not set".
        std::chrono::steady_clock::time_point lastFrameTime;
    };

    // Results of getVideoFrame and getAudioFrame below 1.
    enum Result : int {
        kAudioStartLost = -4,  // the audio frame's first slice is not held
        kAudioPending = -5,    // audio slice held, no frame complete (older frames given up)
        kBadSlice = -6,        // malformed slice (lengths, kind, u16HeadLen): nothing changed
        kWaitIFrame = -7,      // waiting for the first I frame after a reset: slice dropped
        kVideoStartLost = -8,  // the frame's first slice is not held: buffer reset
        kVideoPending = -9,    // video slice held, no frame complete
        kVideoOld = -10,       // slice sequence not above the continuous ones: dropped
        kAudioOld = -11,       // audio sequence not above the last audio frame delivered
        kFrameTooLarge = -12,  // the frame does not fit the output buffer: dropped, buffer
                               // reset, I frame requested
        kFarSequence = -13,    // sequence far outside the window: held until the slices after
                               // it confirm a new stream, dropped as stray when they do not
    };

    // The process's buffer, made on first use, with NackModule behind it.
    static JitterBuffer& getInstance();
    static void destroyInstance();

    // A buffer of its own with the given NACK module (which must outlive it).
    explicit JitterBuffer(NackPort& nack);
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // No effect.
    void start();
    void stop();
    void SubscribeEvent();

    // Forgets every held slice and frame and waits for an I frame again. The loss window and
    // rates, the NACK switch and the result of the last skip survive.
    void reset();
    // Asks for a reset at the next slice; safe from any thread without mtx.
    void SendResetResult();

    // slice: sliceLen bytes, the 32-byte slice header and the payload. frame: the output
    // buffer of frameSize bytes. > 0: a complete frame of that many bytes is in frame and
    // frameType is set (1 I, 0 P; 2 for audio); 0 for a frame whose end lies before its start
    // (never sent so), given up; else a Result. The caller holds mtx.
    int getVideoFrame(const uint8_t* slice, uint32_t sliceLen, uint8_t* frame, uint32_t frameSize,
                      uint8_t& frameType);
    int getAudioFrame(const uint8_t* slice, uint32_t sliceLen, uint8_t* frame, uint32_t frameSize,
                      uint8_t& frameType);

    // Closes the loss window when its second is over, also while no video slice arrives; a
    // window that saw no slice is not measured. The caller holds mtx and calls it at least once
    // a second.
    void checkLossWindow();

    // The loss rate of the last window measured, 0.0 .. 1.0.
    double GetLostRate();
    // Slices dropped as strays far from the window so far, video and audio. The caller holds
    // mtx.
    uint64_t strays() const { return videoGuard.strays() + audioGuard.strays(); }
    // Stored and handed to the NACK module.
    void SyncNetMode(int mode);
    // The next video slice requests an I frame at once.
    void addIFrameRequest();

    // The buffer's lock: held by the caller around every get call and checkLossWindow.
    std::mutex mtx;

private:
    using Frames = std::map<uint32_t, Frame>;

    // Makes a reset asked for since the last slice, then reads the slice, which must be of the
    // given kind.
    VX_SYSNET_CHECK_E receive(const uint8_t* slice, uint32_t sliceLen, uint16_t kind,
                              vx_sysnet_slice_t* piece);
    // Adds the slice to the frame keyed frameSeq (a new frame of the given type when absent).
    static void noteSlice(Frames& frames, uint32_t frameSeq, uint8_t start, uint8_t end,
                          uint32_t sequence, uint8_t type);
    // Whether a frame of that many bytes fits the output buffer.
    static bool fits(uint64_t bytes, const uint8_t* frame, uint32_t frameSize);
    // Logs the frame that does not fit, resets the buffer and asks for an I frame.
    int dropTooLarge(uint32_t frameSeq, uint64_t bytes, uint32_t frameSize);
    // Takes a well-formed slice into the held ones, as far as the I-frame wait and the window
    // let it: 0 when taken, else kWaitIFrame, kVideoOld or kAudioOld.
    int admitVideo(const vx_sysnet_slice_t& piece);
    int admitAudio(const vx_sysnet_slice_t& piece);
    // Whether the slice may go on to admitVideo (admitAudio): in the window, or confirming a new
    // stream, whose earlier slices are then taken after a reset. False: held or dropped.
    bool screenVideo(const uint8_t* slice, uint32_t sliceLen, const vx_sysnet_slice_t& piece);
    bool screenAudio(const uint8_t* slice, uint32_t sliceLen, const vx_sysnet_slice_t& piece);
    // A new stream from sequence on, after last: resets the buffer, starts a new loss window.
    void restartStream(uint32_t sequence, uint32_t last);
    // A slice in the window came: the far ones held were strays.
    void dropStrays(NewStreamGuard& guard, const char* kind, uint32_t window);
    // 1 when the slice was taken into the continuity count, 0 when it is old.
    int isContinuousSequence(uint32_t sequence);
    void calculatePacketLossRate(uint32_t sequence);
    void closeLossWindow();
    void checkIFrameRequest(uint32_t timeoutMs);
    // 1 when the buffer skipped to the newest held I frame, 0 when there was nothing to skip.
    uint8_t flushUntilLatestIFrame();

    NackPort& nack;
    // The process clock's time as the get call or checkLossWindow being served started: every
    // time-out of the call is measured against it.
    std::chrono::steady_clock::time_point now;
    SliceStore audioBuffer;     // audio slice payloads by packet sequence
    Frames audioFrameMap;       // audio frames by audio frame sequence
    SliceStore videoBuffer;     // video slice payloads by slice sequence
    Frames videoFrameMap;       // video frames by frame sequence
    uint32_t lastAudioSeq = 0;  // end of the last audio frame delivered
    // Whether an audio frame has been delivered since the last reset, so that lastAudioSeq
    // holds one's end (an audio sequence 0 is a valid first packet).
    bool audioDelivered = false;
    VideoInfo videoInfo;
    uint8_t iFrameFound = 0;      // the end slice of the first I frame after a reset has arrived
    uint32_t iFrameSeq = 0;       // that I frame's frame sequence; 0 = none seen yet
    uint8_t needIFrameCheck = 1;  // the next video slice requests an I frame at once
    uint8_t headIsIFrame = 1;     // result of the last skip to the newest I frame
    uint32_t continueSeqNum = 0;  // every video slice up to here has arrived (or been given up)
    uint32_t maxSeqNum = 0;       // highest video slice sequence seen
    // Whether a video slice has been counted since the last reset, so that the two above hold
    // sequences (a slice sequence 0 is a valid first slice).
    bool videoSeqStarted = false;
    // Slice sequences received in the current loss window, ascending, each once.
    std::vector<uint32_t> lossSequences;
    size_t lossCursor = 0;                                  // where the last one was placed in it
    std::chrono::steady_clock::time_point lossWindowStart;  // zero = no window open
    std::atomic<bool> resetRequest{false};
    std::atomic<double> lostRate{0.0};  // loss rate of the last window measured
    std::deque<double> recentLossRates = std::deque<double>(5, 0.0);  // oldest first
    std::mutex lossRatesMtx;  // guards recentLossRates; taken after mtx
    std::atomic<uint16_t> iFrameTimeoutMs{300};
    std::atomic<uint8_t> nackGapLimit{10};  // most missing sequences collected per slice
    uint8_t nackDisabled = 0;               // NACK switched off because of heavy loss
    std::atomic<int> netMode{0};
    NewStreamGuard videoGuard;  // far video slices held until confirmed or dropped
    NewStreamGuard audioGuard;
    DebugSwitch videoDebug;  // present, every video slice is logged
    DebugSwitch audioDebug;

    static std::unique_ptr<JitterBuffer> instance;
    static std::mutex instanceMtx;
};

// A debug aid: writes the local wall-clock time with milliseconds, " - " and the text (none for
// nullptr) as one line to standard output, e.g. "2026-01-01 12:00:00.250 - slice 17".
void printTimestamp(const char* text);

#endif
