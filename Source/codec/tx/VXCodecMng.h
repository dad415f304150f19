#ifndef VXCODECMNG_H
#define VXCODECMNG_H

#include "Mutex.h"
#include "Singleton.h"
#include "vx_input_info.h"
#include "vx_param_def.h"
#include "vx_soc.h"

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Encoder channel of a bit-rate or video-mode request.
enum _VX_STREAM_CHN : uint32_t {
    VX_STREAM_CHN_MAIN = 0,
    VX_STREAM_CHN_SUB = 1,
};

// Video-mode requests: the bit-rate presets (kbit/s) and the video-mode flag values.
enum VX_VIDEO_MODE : uint32_t {
    VX_VIDEO_MODE_CLEAR = 0,
    VX_VIDEO_MODE_SET1 = 1,
    VX_VIDEO_MODE_SET2 = 2,
    VX_VIDEO_MODE_2M = 2000,
    VX_VIDEO_MODE_3M = 3000,
    VX_VIDEO_MODE_4M = 4000,
    VX_VIDEO_MODE_6M = 6000,
    VX_VIDEO_MODE_8M = 8000,
    VX_VIDEO_MODE_10M = 10000,
    VX_VIDEO_MODE_12M = 12000,
};

// The transmitter's encoder manager. It keeps the codec information the SoC layer is started
// from, starts and stops the encoders when the video input changes, writes every encoded frame
// as one record into the AV buffer channels "TX_HD" (main stream and audio) and "TX_SD"
// (sub-stream and audio), applies the control plane's bit-rate, scene and video-mode requests
// and watches the encoders with a stall watchdog that reboots the box.
class CVXCodecMng : public CVXSingleton<CVXCodecMng> {
public:
    // Opens both channels for writing: 0, or -1 when a channel cannot be opened.
    int Init();
    // Closes both channels; 0.
    int CleanUp();
    // 1 started or already started, 0 on failure.
    int Start();
    // 1 stopped or already stopped, 0 not inited.
    int Stop();

    // Applies a new input (restarting the encoders when it changed); 0, or -1 for a null
    // description.
    int SetVideoInputInfo(const _vx_sysmnginput_info* pstInfo, uint32_t u32Len, uint8_t u8Restart);

    // The facade's frame callback; the context is the manager. -1 without a context.
    static int _encodeDataCallback(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                                   _vx_frame_info* pstFrameInfo, void* pContext);
    // Writes one record into the channel(s) of the stream type; 0.
    int _onEncodeDataCallback(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                              _vx_frame_info* pstFrameInfo);

    // kind 1: the cached item; kind 2: the item read from the codec file. 0 or the store's
    // result; -1 for another kind.
    int GetCodecPara(_vx_param_avcodecinfo& stParam, int kind);
    // flags bit 2: write the codec file; bit 1: copy into the cache.
    int SetCodecPara(const _vx_param_avcodecinfo& stParam, int flags);

    int SetClearLastFrame(uint8_t u8Value);
    uint8_t GetClearLastFrame();
    int SetSceneMode(int32_t s32Mode);
    int32_t GetSceneMode();
    void SetLimitBitRateFlag(uint8_t u8Flag);
    void SetBitRate(uint32_t u32BitRate, _VX_STREAM_CHN enChn);
    int SetVideoMode(VX_VIDEO_MODE enMode, _VX_STREAM_CHN enChn);
    void ClearStreamBuf();
    // Asks the main encoder for an IDR frame, at most one every 900 ms.
    void RequestIdrFrame();
    // Drops the records of both channels; 0.
    int BufReset();

    // The codec information as given to the SoC layer at the next start (a copy).
    _vx_codec_info GetCodecInfo();
    // Records written since the last start.
    int32_t VideoRecordCount() const
    {
        return m_s32VideoCodecCount.load(std::memory_order_relaxed);
    }
    int32_t AudioRecordCount() const
    {
        return m_s32AudioCodecCount.load(std::memory_order_relaxed);
    }

private:
    friend class CVXSingleton<CVXCodecMng>;
    CVXCodecMng();
    ~CVXCodecMng();

    void _updateCodecParam();
    void _updateDeviceParam();
    void _setCodecBitrate(uint32_t u32Chn, uint32_t u32BitRate);
    int _writeRecord(void* handle, const struct iovec* pstList, unsigned count);
    void _onTimer();
    // Waits for the next watchdog period (keeping the schedule across early wake-ups); false
    // once the encoders stop.
    bool _waitTimerPeriod(int64_t* ps64DeadlineMs);
    int _transMode();

    uint8_t m_u8Inited = 0;
    std::atomic<uint8_t> m_u8Started{0};
    void* m_pAvBufHandle[2] = {nullptr, nullptr};
    uint8_t m_u8VideoMode = 0;
    std::atomic<bool> m_bLimitBitRate{false};
    int32_t m_s32SceneMode = 0;
    CMutex m_mutex{"codecmng"};
    _vx_param_avcodecinfo m_stAvCodecParam;
    _vx_codec_info m_stCodecInfo;
    std::thread m_timerThread;
    std::atomic<int32_t> m_s32VideoCodecCount{0};
    std::atomic<int32_t> m_s32AudioCodecCount{0};
    std::atomic<uint64_t> m_u64LastIdrMs{0};

    // Start and Stop run one at a time.
    std::mutex m_startStopMutex;
    // Wakes the watchdog when the encoders stop.
    std::mutex m_timerMutex;
    std::condition_variable m_timerWake;
};

#endif
