#ifndef FROZENFRAME_H
#define FROZENFRAME_H

// A copy of the picture that the receiver's video output shows, so that the last good picture
// can be shown again on both outputs.
//
// A capture thread ("CatchVoYuv") takes the current picture of video layer 0, channel 0 every
// 200 ms and, when it is a new one (another time reference), copies its rows into a ring of
// three buffers: luma rows, then chroma rows, each width bytes long (the bytes between the width
// and the stride are left out), so that every copy fills exactly one buffer. The front buffer is
// the one being filled; a full buffer moves to the back, which is thus the newest complete copy.
// The ring, the send buffer and the output picture are made for the size of the picture
// captured, and made anew when a picture of another size comes or after the capture stopped
// (which gives the output picture's pool block back).
//
// SendLastFrame builds a picture in a pool block from the newest complete copy and sends it to
// video layers 0 and 1 (HDMI and BT.1120). ClearCatchYuv empties the ring; nothing can be taken
// out of it then until the capture thread is started again.
//
// CacheYuvFrame, SendLastFrame and ClearCatchYuv hold the object's mutex for their whole run, so
// that a send never sees a half-written ring. StartCatchYuv and StopCatchYuv are called from one
// thread (the codec manager's); EnableCatchYuv from any.

#include "ss_mpi_common.h"

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// One copy of a picture: capacity bytes, used of them filled.
class YuvFrameBuf {
public:
    explicit YuvFrameBuf(int capacity);

    // Appends length bytes behind the used ones (a full buffer is cleared first) and stamps the
    // time. Null data, a length below 1, a buffer without its array or data that would not fit
    // leave the buffer unchanged.
    void AppendData(const uint8_t* data, int length);
    bool IsFull() const { return m_s32Used == m_s32Capacity; }
    // Used 0, time 0, every byte 0.
    void Clear();
    // Copies capacity, time and every byte; used becomes the capacity.
    YuvFrameBuf& operator=(const YuvFrameBuf& other);
    // Stamps the wall-clock time in milliseconds (truncated to 32 bits).
    void SetTime();

    int Capacity() const { return m_s32Capacity; }
    int Used() const { return m_s32Used; }
    uint32_t Time() const { return m_u32Time; }
    const uint8_t* Data() const { return m_pData.get(); }

private:
    int m_s32Capacity;
    int m_s32Used = 0;
    std::shared_ptr<uint8_t[]> m_pData;
    uint32_t m_u32Time = 0;
};

// The ring of three copies and the description of the picture last copied.
class CatchedYuvFrames {
public:
    // Makes the three buffers of size bytes, each cleared, and lets data out again: 0, or -1
    // when a buffer cannot be made.
    int Init(int size);
    // Clears every buffer; no data comes out until SetCleared(0) or Init.
    void Clear();
    void SetCleared(uint8_t u8Cleared) { m_u8Cleared = u8Cleared; }
    uint8_t IsCleared() const { return m_u8Cleared; }
    // Appends to the front buffer; a buffer that is full afterwards moves to the back. total is
    // not used. -1 for null data or a length below 1, else 0.
    int AppendData(const uint8_t* data, int length, int total);
    void SetFrameInfo(const ss_video_frame_info& info) { m_stFrameInfo = info; }
    void GetFrameInfo(ss_video_frame_info& info) const { info = m_stFrameInfo; }
    // Copies the newest complete buffer into out: 0, or -1 while cleared or before a copy has
    // completed.
    int GetData(YuvFrameBuf& out);

private:
    std::list<std::shared_ptr<YuvFrameBuf>> m_lstFrames;
    uint32_t m_u32RingSize = 3;
    ss_video_frame_info m_stFrameInfo{};
    uint8_t m_u8Cleared = 0;
};

// A picture in a block of the SDK's common pools, for the video output.
class VideoBlockFrame {
public:
    // Takes and maps a block of size bytes; without a usable block the object sends nothing.
    VideoBlockFrame(int width, int height, int lumaStride, int chromaStride, int size,
                    int pixelFormat);
    ~VideoBlockFrame();
    VideoBlockFrame(const VideoBlockFrame&) = delete;
    VideoBlockFrame& operator=(const VideoBlockFrame&) = delete;

    // Copies length bytes (luma rows, then chroma rows from width × height on) into the block
    // and describes the picture, taking scan, format, compression and colour from captured.
    // Null data, a length below 1 or above the block, or no mapped block: nothing happens.
    void SetData(const uint8_t* data, int length, const ss_video_frame_info& captured);
    const ss_video_frame_info& GetData() const { return m_stFrameInfo; }

private:
    void _Release();

    int m_s32Block = -1;
    int m_s32Width;
    int m_s32Height;
    int m_s32LumaStride;
    int m_s32ChromaStride;
    int m_s32BlockSize;
    uint64_t m_u64PhysAddr = 0;  // the SDK's physical address of the block
    uint8_t* m_pVirtAddr = nullptr;
    ss_video_frame_info m_stFrameInfo{};
    int m_s32PoolId = -1;
    int m_s32PixelFormat;
};

class FrozenFrame {
public:
    FrozenFrame() = default;
    // Stops the capture thread, then releases the output picture's block.
    ~FrozenFrame();
    FrozenFrame(const FrozenFrame&) = delete;
    FrozenFrame& operator=(const FrozenFrame&) = delete;

    // Starts the capture thread; a running one is left running.
    void StartCatchYuv();
    // Stops and joins the capture thread: whether there was one.
    bool StopCatchYuv();
    // While false the thread keeps running and skips its captures.
    void EnableCatchYuv(bool bEnable) { m_bEnable.store(bEnable); }
    // One capture: 0, or -4 when the video output refused the release of its picture.
    int CacheYuvFrame();
    // Sends the newest complete copy to video layers 0 and 1: -1 when nothing was captured yet,
    // else 0.
    int SendLastFrame();
    // Empties the ring (logged).
    void ClearCatchYuv();

private:
    void _CatchThread();
    // Makes the ring, the send buffer and the output picture for pictures of that size: false
    // (logged) when one cannot be made.
    bool _MakeBuffers(const ss_video_frame& frame, int s32FrameSize);
    // Copies the rows of a mapped picture into the ring.
    void _CopyRows(const ss_video_frame& frame, const uint8_t* pLuma, const uint8_t* pChroma,
                   uint32_t u32ChromaRows);

    std::shared_ptr<CatchedYuvFrames> m_pFrames;
    std::shared_ptr<YuvFrameBuf> m_pSendBuf;
    std::thread m_thread;
    std::atomic<bool> m_bEnable{true};
    std::atomic<bool> m_bStop{false};
    std::unique_ptr<VideoBlockFrame> m_pOutputFrame;
    uint64_t m_u64LastTimeRef = 0;
    std::mutex m_mutex;
    // Wakes the capture thread from its pause when it is to stop.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    int m_s32FrameSize = -1;  // bytes of one copy; -1 before the first capture (and after a stop)
};

#endif
