/*
 * Keeps recent copies of the picture on the video output and sends the newest one back to the
 * outputs on request. A capture maps the output's luma and chroma planes, appends their rows one
 * by one to the ring, then unmaps the planes and gives the picture back. A send goes the other
 * way: the newest full buffer is copied to the send buffer, from there into a mapped pool block,
 * and that block's picture goes to both layers. Buffers are made by the first capture, so a send
 * before it fails.
 */
#include "FrozenFrame.h"

#include "ss_mpi_sys.h"
#include "ss_mpi_vo.h"
#include "vx_clock.h"
#include "vx_log.h"
#include "vx_path.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace {

const char* const kLogger = "core.frozen_frame";

constexpr int32_t kVoLayerHdmi = 0;
constexpr int32_t kVoLayerBt1120 = 1;
constexpr int32_t kVoChn = 0;
constexpr int32_t kGetFrameTimeoutMs = 16;
constexpr int32_t kSendFrameTimeoutMs = 20;
// The pause between two rounds of the capture thread; the time a capture takes comes on top of it.
constexpr auto kCatchPeriod = std::chrono::milliseconds(200);
constexpr int kOutputPixelFormat = SS_PIXEL_FORMAT_YUV_SP_420;
// A picture of luma alone: it has no chroma plane to map.
constexpr int32_t kPixelFormatLumaOnly = 42;
constexpr int32_t kReleaseRefused = -4;

// Luma bytes, chroma bytes and chroma rows of a picture as the output lays it out; all 0 for a
// format that is not copied.
struct YuvPlaneSizes {
    uint32_t u32Luma = 0;
    uint32_t u32Chroma = 0;
    uint32_t u32ChromaRows = 0;
};

// Luma and chroma sizes use the stride, because they are the lengths to map, while CopyBytes uses
// the width. For a 1920x1080 4:2:0 picture with stride 1984, luma is 1984 * 1080 = 2142720 bytes
// and chroma 1984 * 540 = 1071360.
YuvPlaneSizes GetYuvPlaneSizes(const ss_video_frame& frame)
{
    YuvPlaneSizes sizes;
    switch (frame.pixel_format) {
        case SS_PIXEL_FORMAT_YUV_SP_422:
            sizes.u32ChromaRows = frame.height;
            break;
        case SS_PIXEL_FORMAT_YUV_SP_420:
        case SS_PIXEL_FORMAT_YVU_SP_420:
            sizes.u32ChromaRows = frame.height / 2;
            break;
        default:
            return sizes;
    }
    sizes.u32Luma = frame.stride[0] * frame.height;
    sizes.u32Chroma = frame.stride[1] * sizes.u32ChromaRows;
    return sizes;
}

// Bytes of one copy: its rows stored width bytes long.
int CopyBytes(const ss_video_frame& frame, const YuvPlaneSizes& sizes)
{
    if (sizes.u32Luma == 0)
        return 0;
    // A semi-planar chroma row interleaves both components and is therefore as long as a luma row.
    // 1920x1080 in 4:2:0 gives 1920 * (1080 + 540) = 3110400 bytes; in 4:2:2 it gives 1920 * (1080
    // + 1080) = 4147200.
    return static_cast<int>(frame.width * (frame.height + sizes.u32ChromaRows));
}

// Asked again on each use, so creating or removing the file switches the extra log lines while the
// process runs.
bool DebugFileExists(const char* boxPath)
{
    return access(vx_path(boxPath).c_str(), F_OK) == 0;
}

}  // namespace

// ---- YuvFrameBuf ----

YuvFrameBuf::YuvFrameBuf(int capacity)
    : m_s32Capacity(std::max(capacity, 0)),
      m_pData(new (std::nothrow) uint8_t[static_cast<size_t>(m_s32Capacity)]())
{
}

void YuvFrameBuf::AppendData(const uint8_t* data, int length)
{
    // In the ring a full front buffer is the oldest copy coming round again; its first new row
    // wipes it here.
    if (IsFull())
        Clear();
    if (data == nullptr || length < 1 || !m_pData || m_s32Used + length > m_s32Capacity)
        return;
    std::memcpy(m_pData.get() + m_s32Used, data, static_cast<size_t>(length));
    m_s32Used += length;
    SetTime();
}

void YuvFrameBuf::Clear()
{
    m_s32Used = 0;
    m_u32Time = 0;
    if (m_pData)
        std::memset(m_pData.get(), 0, static_cast<size_t>(m_s32Capacity));
}

YuvFrameBuf& YuvFrameBuf::operator=(const YuvFrameBuf& other)
{
    if (this == &other)
        return *this;
    // An array of the right size is reused, so repeated sends of one picture size allocate
    // nothing. If a new array cannot be made the capacity becomes 0, which SendLastFrame tests
    // after the copy.
    if (m_s32Capacity != other.m_s32Capacity || !m_pData) {
        m_pData.reset(new (std::nothrow) uint8_t[static_cast<size_t>(other.m_s32Capacity)]());
        m_s32Capacity = m_pData ? other.m_s32Capacity : 0;
    }
    if (m_pData && other.m_pData)
        std::memcpy(m_pData.get(), other.m_pData.get(), static_cast<size_t>(m_s32Capacity));
    m_u32Time = other.m_u32Time;
    m_s32Used = m_s32Capacity;
    return *this;
}

void YuvFrameBuf::SetTime()
{
    struct timespec now = vx_clock_realtime();
    // The product is formed in 64 bits and only then cut to 32, so the stamp wraps about every
    // 49.7 days.
    m_u32Time = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

// ---- CatchedYuvFrames ----

int CatchedYuvFrames::Init(int size)
{
    m_lstFrames.clear();
    for (uint32_t i = 0; i < m_u32RingSize; ++i) {
        auto buffer = std::make_shared<YuvFrameBuf>(size);
        if (buffer->Data() == nullptr)
            return -1;
        m_lstFrames.push_back(std::move(buffer));
    }
    m_u8Cleared = 0;
    return 0;
}

void CatchedYuvFrames::Clear()
{
    m_u8Cleared = 1;
    for (const std::shared_ptr<YuvFrameBuf>& buffer : m_lstFrames)
        buffer->Clear();
}

// With buffers A, B, C the first copy fills A and the order becomes B, C, A; the second fills B
// and gives C, A, B. Rotation happens only on the row that fills the buffer, so the back never
// holds a copy in progress.
int CatchedYuvFrames::AppendData(const uint8_t* data, int length, int)
{
    if (data == nullptr || length < 1)
        return -1;
    if (m_lstFrames.empty())
        return 0;
    std::shared_ptr<YuvFrameBuf> front = m_lstFrames.front();
    front->AppendData(data, length);
    if (front->IsFull()) {
        m_lstFrames.pop_front();
        m_lstFrames.push_back(std::move(front));
    }
    return 0;
}

int CatchedYuvFrames::GetData(YuvFrameBuf& out)
{
    if (m_u8Cleared != 0 || m_lstFrames.empty())
        return -1;
    // The back buffer is the newest complete copy once one has completed.
    const YuvFrameBuf& newest = *m_lstFrames.back();
    // Until the first copy completes, and after a Clear, the back buffer is not full and must not
    // be handed out.
    if (newest.Capacity() == 0 || !newest.IsFull())
        return -1;
    out = newest;
    return 0;
}

// ---- VideoBlockFrame ----

VideoBlockFrame::VideoBlockFrame(int width, int height, int lumaStride, int chromaStride, int size,
                                 int pixelFormat)
    : m_s32Width(width),
      m_s32Height(height),
      m_s32LumaStride(lumaStride),
      m_s32ChromaStride(chromaStride),
      m_s32BlockSize(size),
      m_s32PixelFormat(pixelFormat)
{
    ss_vb_blk blk = ot_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, static_cast<uint64_t>(size), nullptr);
    if (blk == SS_VB_INVALID_HANDLE)
        return;
    m_s32Block = static_cast<int>(blk);
    uint64_t u64Phys = ot_mpi_vb_handle_to_phys_addr(blk);
    m_u64PhysAddr = u64Phys;
    m_pVirtAddr = static_cast<uint8_t*>(ot_mpi_sys_mmap(u64Phys, static_cast<uint32_t>(size)));
    // The block stays held although it is not mapped; the destructor returns it, and SetData does
    // nothing without a mapping.
    if (m_pVirtAddr == nullptr)
        return;
    uint32_t u32Pool = ot_mpi_vb_handle_to_pool_id(blk);
    if (u32Pool == SS_VB_INVALID_POOL_ID) {
        // Must run before the fields below are reset, since the unmapping needs the real block
        // size.
        _Release();
        m_s32Width = m_s32Height = m_s32LumaStride = m_s32ChromaStride = m_s32BlockSize = -1;
        m_s32PoolId = -1;
        m_u64PhysAddr = 0;
        return;
    }
    m_s32PoolId = static_cast<int>(u32Pool);
}

VideoBlockFrame::~VideoBlockFrame()
{
    _Release();
}

// Unmaps before the block goes back to its pool. The markers are reset, so a second call, such as
// the destructor's after a failed constructor, does nothing.
void VideoBlockFrame::_Release()
{
    if (m_pVirtAddr != nullptr)
        ot_mpi_sys_munmap(m_pVirtAddr, static_cast<uint32_t>(m_s32BlockSize));
    m_pVirtAddr = nullptr;
    if (m_s32Block != -1)
        ot_mpi_vb_release_blk(static_cast<ss_vb_blk>(m_s32Block));
    m_s32Block = -1;
}

// Only the scan field and the module id come from captured. Its addresses belong to the video
// output's own picture, so the description is built from zero around this block.
void VideoBlockFrame::SetData(const uint8_t* data, int length, const ss_video_frame_info& captured)
{
    if (data == nullptr || length < 1 || length > m_s32BlockSize || m_pVirtAddr == nullptr)
        return;
    std::memset(&m_stFrameInfo, 0, sizeof(m_stFrameInfo));
    ss_video_frame& frame = m_stFrameInfo.frame;
    frame.width = static_cast<uint32_t>(m_s32Width);
    frame.height = static_cast<uint32_t>(m_s32Height);
    frame.field = captured.frame.field;
    frame.pixel_format = m_s32PixelFormat;
    frame.stride[0] = static_cast<uint32_t>(m_s32LumaStride);
    frame.stride[1] = static_cast<uint32_t>(m_s32ChromaStride);
    // The chroma offset matches the copy's layout because rows are stored without padding: for
    // 1920x1080, chroma starts at byte 2073600.
    const uint32_t u32LumaBytes = frame.width * frame.height;
    frame.phys_addr[0] = m_u64PhysAddr;
    frame.virt_addr[0] = m_pVirtAddr;
    frame.phys_addr[1] = m_u64PhysAddr + u32LumaBytes;
    frame.virt_addr[1] = m_pVirtAddr + u32LumaBytes;
    frame.time_ref = 0;
    m_stFrameInfo.pool_id = static_cast<uint32_t>(m_s32PoolId);
    m_stFrameInfo.blk = static_cast<ss_vb_blk>(m_s32Block);
    m_stFrameInfo.mod_id = captured.mod_id;
    std::memcpy(m_pVirtAddr, data, static_cast<size_t>(length));
}

// ---- FrozenFrame ----

FrozenFrame::~FrozenFrame()
{
    // The thread uses the members, so it must be joined before they go; destroying a joinable
    // std::thread would also terminate the process.
    StopCatchYuv();
}

void FrozenFrame::StartCatchYuv()
{
    if (m_thread.joinable())
        return;
    // Reset before the thread starts; a flag left set by an earlier stop would end the new loop at
    // once.
    m_bStop.store(false);
    m_thread = std::thread(&FrozenFrame::_CatchThread, this);
}

bool FrozenFrame::StopCatchYuv()
{
    {
        // Setting the flag under the wait's lock keeps it from changing between the thread's test
        // and its sleep, where the notification would be lost and the stop would take a whole
        // pause.
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_bStop.store(true);
    }
    m_wake.notify_all();
    const bool bRunning = m_thread.joinable();
    // Joined before m_mutex is taken: the capture thread needs that mutex to finish its round, so
    // holding it here would deadlock.
    if (bRunning)
        m_thread.join();
    // The output picture's pool block goes back before the media system that owns the pools
    // is taken down (a block still held keeps it from exiting, and the decoder from starting
    // again); the next capture makes the buffers anew.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pOutputFrame.reset();
    // Differs from the size of the next picture, which makes CacheYuvFrame call _MakeBuffers.
    // Until then SendLastFrame finds no output picture and returns 0 without sending.
    m_s32FrameSize = -1;
    return bRunning;
}

void FrozenFrame::ClearCatchYuv()
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "clear catch yuv!!");
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pFrames)
        m_pFrames->Clear();
}

void FrozenFrame::_CatchThread()
{
    prctl(PR_SET_NAME, "CatchVoYuv");
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Lifts the block set by ClearCatchYuv. The emptied buffers still yield nothing until a
        // new copy completes.
        if (m_pFrames)
            m_pFrames->SetCleared(0);
    }
    while (!m_bStop.load()) {
        if (m_bEnable.load()) {
            if (DebugFileExists("/tmp/debug_vovo"))
                VX_LOG(kLogger, VX_LOG_DEBUG, "===== cached vo =====");
            CacheYuvFrame();
        }
        std::unique_lock<std::mutex> wait(m_wakeLock);
        // Returns as soon as a stop is signalled; the predicate also covers spurious wake-ups.
        m_wake.wait_for(wait, kCatchPeriod, [this] { return m_bStop.load(); });
    }
}

bool FrozenFrame::_MakeBuffers(const ss_video_frame& frame, int s32FrameSize)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "==== yuvSize : %d =====", s32FrameSize);
    // The copies hold their rows width bytes long: so does the picture sent back.
    const int s32Width = static_cast<int>(frame.width);
    // The new object takes its pool block before reset destroys the old one, so on a change of
    // size two blocks are held for a moment.
    m_pOutputFrame.reset(new (std::nothrow)
                             VideoBlockFrame(s32Width, static_cast<int>(frame.height), s32Width,
                                             s32Width, s32FrameSize, kOutputPixelFormat));
    if (!m_pOutputFrame) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to new VideoBlockFrame");
        return false;
    }
    // A ring cleared before the size changed stays cleared.
    const bool bWasCleared = m_pFrames && m_pFrames->IsCleared();
    m_pFrames.reset(new (std::nothrow) CatchedYuvFrames);
    if (!m_pFrames || m_pFrames->Init(s32FrameSize) < 0) {
        m_pFrames.reset();
        return false;
    }
    if (bWasCleared)
        m_pFrames->SetCleared(1);
    m_pSendBuf.reset(new (std::nothrow) YuvFrameBuf(s32FrameSize));
    if (!m_pSendBuf || m_pSendBuf->Data() == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to new YuvFrameBuf");
        m_pSendBuf.reset();
        return false;
    }
    m_s32FrameSize = s32FrameSize;
    return true;
}

// Needs m_mutex held and a ring made for this picture size. For 1920x1080 in 4:2:0 it appends 1080
// + 540 rows, and the last one completes the buffer.
void FrozenFrame::_CopyRows(const ss_video_frame& frame, const uint8_t* pLuma,
                            const uint8_t* pChroma, uint32_t u32ChromaRows)
{
    const int s32Width = static_cast<int>(frame.width);
    for (uint32_t row = 0; row < frame.height; ++row)
        m_pFrames->AppendData(pLuma + size_t(row) * frame.stride[0], s32Width, m_s32FrameSize);
    if (pChroma == nullptr)
        return;
    for (uint32_t row = 0; row < u32ChromaRows; ++row)
        m_pFrames->AppendData(pChroma + size_t(row) * frame.stride[1], s32Width, m_s32FrameSize);
}

// Once a picture has been obtained, each early exit is a break, so the unmapping and the release
// below still run. The mutex is held throughout, including the wait for the picture.
int FrozenFrame::CacheYuvFrame()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ss_video_frame_info stInfo;
    std::memset(&stInfo, 0, sizeof(stInfo));
    // No picture within the time limit counts as an ordinary round, not as an error.
    if (ss_mpi_vo_get_chn_frame(kVoLayerHdmi, kVoChn, &stInfo, kGetFrameTimeoutMs) != 0)
        return 0;
    const ss_video_frame& frame = stInfo.frame;
    const YuvPlaneSizes sizes = GetYuvPlaneSizes(frame);
    const int s32FrameSize = CopyBytes(frame, sizes);
    uint8_t* pLuma = nullptr;
    uint8_t* pChroma = nullptr;
    do {
        if (s32FrameSize != m_s32FrameSize && !_MakeBuffers(frame, s32FrameSize))
            break;
        if (frame.time_ref == m_u64LastTimeRef)
            break;  // the same picture is not copied twice
        // Recorded before the mapping, so a picture that fails to map is not tried again.
        m_u64LastTimeRef = frame.time_ref;
        if (DebugFileExists("/tmp/debug_vo_pts"))
            VX_LOG(kLogger, VX_LOG_DEBUG, "vo yuv pts : %u, time_ref : %u",
                   static_cast<uint32_t>(frame.pts), frame.time_ref);
        pLuma = static_cast<uint8_t*>(ot_mpi_sys_mmap(frame.phys_addr[0], sizes.u32Luma));
        if (pLuma == nullptr) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Failed to ss_mpi_sys_mmap");
            break;
        }
        if (frame.pixel_format != kPixelFormatLumaOnly) {
            pChroma = static_cast<uint8_t*>(ot_mpi_sys_mmap(frame.phys_addr[1], sizes.u32Chroma));
            if (pChroma == nullptr) {
                VX_LOG(kLogger, VX_LOG_ERROR, "Failed to ss_mpi_sys_mmap");
                break;
            }
        }
        _CopyRows(frame, pLuma, pChroma, sizes.u32ChromaRows);
        // Stored after the rows, so the description belongs to a picture whose copy is complete.
        m_pFrames->SetFrameInfo(stInfo);
    } while (false);

    if (pChroma != nullptr)
        ot_mpi_sys_munmap(pChroma, sizes.u32Chroma);
    if (pLuma != nullptr)
        ot_mpi_sys_munmap(pLuma, sizes.u32Luma);
    if (frame.phys_addr[0] == 0)
        return 0;
    int32_t s32Ret = ss_mpi_vo_release_chn_frame(kVoLayerHdmi, kVoChn, &stInfo);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to ss_mpi_vo_release_chn_frame, ret:%#x", s32Ret);
        return kReleaseRefused;
    }
    return 0;
}

int FrozenFrame::SendLastFrame()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    VX_LOG(kLogger, VX_LOG_DEBUG, "VideoOutput::SendLastFrame()");
    if (!m_pSendBuf || !m_pFrames) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, parameter error");
        return -1;
    }
    ss_video_frame_info stCaptured;
    m_pFrames->GetFrameInfo(stCaptured);
    // Nothing to show, because the ring is cleared, no copy is complete or the capture was
    // stopped, is not an error for the caller.
    if (m_pFrames->GetData(*m_pSendBuf) != 0 || m_pSendBuf->Capacity() == 0 || !m_pOutputFrame)
        return 0;
    m_pOutputFrame->SetData(m_pSendBuf->Data(), m_pSendBuf->Capacity(), stCaptured);
    // The layers are served independently: a refusal by one is logged, the other still gets the
    // picture, and the result stays 0.
    for (int32_t s32Layer : {kVoLayerHdmi, kVoLayerBt1120}) {
        int32_t s32Ret =
            ss_mpi_vo_send_frame(s32Layer, kVoChn, &m_pOutputFrame->GetData(), kSendFrameTimeoutMs);
        if (s32Ret != 0)
            VX_LOG(kLogger, VX_LOG_ERROR, "Failed to ss_mpi_vo_send_frame, ret:%#x", s32Ret);
    }
    return 0;
}
