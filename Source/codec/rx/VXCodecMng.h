#ifndef VXCODECMNG_H
#define VXCODECMNG_H

#include "Mutex.h"
#include "Singleton.h"
#include "Thread.h"
#include "vx_codec_info.h"
#include "vx_lostframe.h"
#include "vx_tx_info.h"

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class FrozenFrame;
struct _vx_frame_info;

// The input description the check builds from what the transmitter reports.
struct _vx_hip_inputinfo {
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t u32FrameRate;
    uint32_t u32Interlaced;
    uint32_t u32VideoPresent;
    int8_t s8H265;
};

// What the 800 ms check reads of the world: the transmitter information of the 5 GHz and the
// 2.4 GHz control sessions (as _getInputSource picks them) and whether the status screens are up.
struct _vx_check_input {
    _vx_tx_info stTx5G;
    _vx_tx_info stTx24G;
    int s32GuiInited;
};
typedef std::function<void(_vx_check_input* pstInput)> VXCheckInputSource;

// The receiver's codec manager: owns the decoding side. It brings the decoder, the video
// outputs and the audio output up and down through the codec facade, runs the decode thread
// that feeds them from AV buffer channel 0 "TX_HD" (H.264: the unicast datagrams; H.265: whole
// frames from the jitter buffer), and every 800 ms compares what the transmitter reports of its
// video source with what the decoder is set up for: a new picture size, frame rate, scan or
// codec restarts the decoder; a lost source freezes the last picture or shows the logo.
//
// Threads: its own worker (the 800 ms check), the decode thread, the control sessions (stream
// type, options, freeze), the screen manager (SetRgnData) and main (Init, Start, Stop, CleanUp).
// Start and Stop run one at a time under m_mutex; Stop joins the decode thread and is never
// called from it. The flags the decode thread reads are atomics. Only channel 0 is ever started.
// Init starts the check thread; CleanUp (and the destructor) end it.
class CVXCodecMng : public CThread, public CVXSingleton<CVXCodecMng> {
public:
    // 1 inited (also when already inited), 0 when the AV buffer channel cannot be opened
    // ("open avbuf error"), 255 when the user parameters cannot be read.
    int Init(uint32_t chn);
    // 1 started (or already), 0 failed or another channel than 0.
    int Start(uint32_t chn);
    // 1 stopped (or already), 0 for another channel than 0.
    int Stop(uint32_t chn);
    // Stops the check thread, stops a started channel and closes it; 1.
    int CleanUp(uint32_t chn);

    // 0 H.264 pieces, 1 H.265 frames; a change ends the running decode loop. 0.
    int SetStreamType(uint8_t u8StreamType);
    // 0 unchanged or stored, -1 when the parameter cannot be read or written.
    int SetClearLastFrame(uint8_t u8Value);
    int SetSceneMode(uint32_t u32Mode);
    int32_t GetSceneMode();
    int SetLogoType(uint8_t u8Type);
    // Pause the outputs on their last frame (0), or resume them and wait for an I frame (0);
    // -1 when the decoder is not started (or not H.264 / H.265).
    int FreezeLastFrame();
    int FreezingLastFrame();
    // Drops the channel's records and the outputs' last frame; the video function's result.
    int ClearStreamBuf(uint32_t chn);
    // Drops the records of channel 0 and waits for an IDR frame again; 0.
    int BufReset();
    void EnableSendFlag();
    // Hands the status-screen text to the OSD: the renew's result (0, or -1 refused).
    int SetRgnData(_VX_RGN_INFO_S* pstRgnInfo);

    // The 800 ms check of a channel (run by the worker thread).
    void _checkDecodeInfo(uint32_t chn);
    // Replaces what the check reads (tests); null restores the control sessions.
    void SetCheckInputSource(VXCheckInputSource source);
    // Re-reads the codec information defaults from the parameters: 0, or -1 (left zero).
    int _updateCodecParam();

    // The decode thread (ThreadProc1 chooses the loop by m_isH265).
    void ThreadProc1();
    static int DecodeThreadBody(CVXCodecMng* pMng);

    // What the decode side reports (status screens, tests).
    uint32_t DroppedCount() const { return m_u32DroppedCount.load(); }
    uint32_t PayLoad() const { return m_u32PayLoad.load(); }
    uint8_t ChnState(uint32_t chn) const { return chn < 2 ? m_u8ChnState[chn].load() : 0; }
    // A decode loop runs (or is about to end, its run flag cleared: then false).
    bool DecodeRunning() const { return m_bDecodeLoop.load() && m_u8DecodeRun[0].load() != 0; }
    _vx_codec_info CodecInfo();

private:
    friend class CVXSingleton<CVXCodecMng>;

    // Shared by the manager (VXCodecMng.cxx) and its decode thread (VXCodecDecode.cxx).
    static constexpr const char* kLogger = "sys.codec";
    static constexpr uint32_t kSlot = 0;  // the decoder's slot of the codec facade

    // m_u8ChnState.
    static constexpr uint8_t kStateNone = 0;
    static constexpr uint8_t kStateInited = 1;
    static constexpr uint8_t kStateStarted = 2;

    // enPayLoad of the decoder's element.
    static constexpr uint32_t kPayLoadH264 = 0;
    static constexpr uint32_t kPayLoadH265 = 1;
    static constexpr uint32_t kPayLoadLogo = 2;
    // Forces the next _setCodecInfo to apply the description.
    static constexpr uint32_t kPayLoadReapply = 3;

    CVXCodecMng();
    ~CVXCodecMng() override;

    void ThreadProc() override;
    void _getInputSource(_vx_tx_info* pstInfo, int link);
    int _setCodecInfo(uint32_t chn, const _vx_hip_inputinfo& stInput);
    int _restart(uint32_t chn);
    void _reportDeinitFailure();
    // Sets enPayLoad of the decoder's element and the copy the decode thread reads.
    void _setPayLoad(uint32_t u32PayLoad);

    // The loops (decode thread).
    void _getPieceFrame2Decode();
    void _getHevcFrame2Decode();
    void _dispatchVideo(const uint8_t* pu8Frame, uint32_t u32Len, const struct media_head_s& stHead,
                        uint8_t u8Display);
    void _dispatchAudio(const uint8_t* pu8Frame, uint32_t u32Len);
    bool _decodeEnabled();

public:
    uint32_t vx_udp_lostframe_query_sync(uint32_t chn);
    int vx_udp_lostframe_handle(uint32_t chn, const struct media_head_s& stHead);

private:
    std::atomic<uint32_t> m_u32WaitIFrame{0};
    int32_t m_s32SceneMode = 0;
    uint32_t m_u32DropThreshold = 3;
    std::atomic<uint8_t> m_u8ChnState[2] = {{0}, {0}};
    _vx_codec_info m_stCodecInfo = {};
    // enPayLoad of the decoder's element as the decode thread reads it.
    std::atomic<uint32_t> m_u32PayLoad{0};
    std::thread m_pDecodeThread[2];
    std::atomic<bool> m_bDecodeLoop{false};
    void* m_hAvBuf[2] = {nullptr, nullptr};
    std::atomic<uint8_t> m_u8DecodeRun[2] = {{0}, {0}};
    _vx_lostframe m_stLostFrame[2] = {};
    std::atomic<uint32_t> m_u32DroppedCount{0};
    int32_t m_s32LastViMode[2] = {0, 0};
    int32_t m_s32VideoPresent[2] = {0, 0};
    // Recursive: held around every start, stop and restart (restarts stop and start again).
    CMutex m_mutex{"codecmng"};
    std::atomic<bool> m_isH265{false};
    std::atomic<uint8_t> m_u8GotIdr{0};
    std::atomic<uint8_t> m_u8DecStarted{0};
    std::shared_ptr<FrozenFrame> m_pFrozenFrame;

    std::mutex m_sourceMutex;
    VXCheckInputSource m_checkSource;
};

#endif
