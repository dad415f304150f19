/*
 * Feeds a file to a decoder channel from a thread of its own and uses one such thread to show a
 * logo picture. VX_VDEC_SendStream reads a block at its file offset, lets VX_VDEC_FindPacket cut
 * one packet out of it, sends that and moves the offset on only when the decoder took it. The
 * parameter records stay with the caller and must outlive the threads, which hold pointers into
 * them. A thread is steered through eThreadCtrl, changed under s_stWakeLock so that a waiting
 * thread sees it; one condition variable serves all senders.
 */
#include "vx_ss524v100_vdec_send.h"

#include "ByteIO.h"
#include "ss_mpi_vdec.h"
#include "vx_log.h"
#include "vx_path.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

static const char* const kLogger = "core.video_decode";

enum {
    VX_LOGO_SEND_BUF_SIZE = 2073600,
    VX_VDEC_SEND_PASS_MS = 100,
    VX_VDEC_SEND_RETRY_US = 100,
};

// The logo start copies a path into buffers of VX_VDEC_FILE_NAME_LEN (100) bytes, so an entry has
// to stay below 100 characters although a row holds 128.
const char g_szLogoPath[VX_LOGO_TYPE_COUNT][VX_LOGO_PATH_LEN] = {
    "/tmp/app/res/osd/tavo.jpg",
    "/tmp/app/res/osd/vexa.jpg",
    "/tmp/app/res/osd/kirn.jpg",
};

static uint8_t s_u8LogoType = 0;
static VX_VDEC_THREAD_PARAM_S s_stLogoParam;
static pthread_t s_stLogoThread;
// Stays true when the thread has ended by itself, for example because the picture file is missing,
// so that the stop still joins it. No lock guards it: start and stop belong on one thread.
static bool s_bLogoRunning = false;

// Wakes the sending threads from their pass and pause waits when a state changes.
static std::mutex s_stWakeLock;
static std::condition_variable s_stWake;

int vx_ss524v100_set_logopath(uint32_t u32LogoType)
{
    s_u8LogoType = uint8_t(u32LogoType);
    printf("%s: set logotype %d \n", __func__, s_u8LogoType);
    return 0;
}

const char* vx_ss524v100_logopath(void)
{
    // The range is checked on reading, not when the type is stored; a running sender keeps the
    // path it copied at its start.
    if (s_u8LogoType >= VX_LOGO_TYPE_COUNT) {
        VX_LOG(kLogger, VX_LOG_ERROR, "logo type %d has no picture, the logo of type 0 is shown",
               s_u8LogoType);
        return g_szLogoPath[0];
    }
    return g_szLogoPath[s_u8LogoType];
}

// Sets a thread's state and wakes it.
static void vx_vdec_send_set_state(VX_VDEC_THREAD_PARAM_S* pstParam, int32_t s32State)
{
    {
        // The word is atomic, yet the store needs the lock: without it a change could fall between
        // a waiter's test and its sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> guard(s_stWakeLock);
        pstParam->eThreadCtrl = s32State;
    }
    s_stWake.notify_all();
}

void VX_VDEC_ThreadParam(int32_t s32Count, VX_VDEC_THREAD_PARAM_S* pstParam,
                         const char* pszFileFormat)
{
    for (int32_t i = 0; i < s32Count; ++i) {
        VX_VDEC_THREAD_PARAM_S& stParam = pstParam[i];
        // The entry number is the channel number too, so entry 0 feeds decoder channel 0.
        stParam.s32ChnId = i;
        stParam.enType = VX_VDEC_SEND_PT_JPEG;
        snprintf(stParam.cFileName, sizeof(stParam.cFileName), pszFileFormat, i);
        stParam.s32StreamMode = 1;
        stParam.s32MilliSec = 0;
        stParam.s32MinBufSize = VX_LOGO_SEND_BUF_SIZE;
        stParam.s32IntervalTime = 1;
        stParam.eThreadCtrl = VX_VDEC_SEND_RUN;
        stParam.u64PtsInit = 0;
        stParam.u64PtsIncrease = 0;
        stParam.bCircleSend = 1;
        stParam.s32Reserved[0] = 0;
        stParam.s32Reserved[1] = 0;
    }
}

int VX_VDEC_StartSendStream(int32_t s32Count, VX_VDEC_THREAD_PARAM_S* pstParam, pthread_t* pThreads)
{
    int s32Ret = 0;
    for (int32_t i = 0; i < s32Count; ++i)
        s32Ret = pthread_create(&pThreads[i], nullptr, VX_VDEC_SendStream, &pstParam[i]);
    return s32Ret;
}

void VX_VDEC_StopSendStream(int32_t s32Count, VX_VDEC_THREAD_PARAM_S* pstParam, pthread_t* pThreads)
{
    // All threads are told first and joined afterwards, so they wind down together instead of one
    // after another.
    for (int32_t i = 0; i < s32Count; ++i)
        vx_vdec_send_set_state(&pstParam[i], VX_VDEC_SEND_STOP);
    for (int32_t i = 0; i < s32Count; ++i)
        pthread_join(pThreads[i], nullptr);
}

int vx_ss524v100_send_video_data_test(void)
{
    if (s_bLogoRunning)
        return 0;
    // The path is a file name, never a format: it goes in as the argument of "%s".
    char szFormat[VX_VDEC_FILE_NAME_LEN];
    snprintf(szFormat, sizeof(szFormat), "%s", vx_ss524v100_logopath());
    // VX_VDEC_ThreadParam uses this copy as a printf format with one argument, so a percent sign
    // must not survive in it.
    for (char* p = szFormat; *p != '\0'; ++p)
        if (*p == '%')
            *p = '_';
    VX_VDEC_ThreadParam(1, &s_stLogoParam, szFormat);
    if (VX_VDEC_StartSendStream(1, &s_stLogoParam, &s_stLogoThread) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "the logo sender cannot be started");
        return -1;
    }
    s_bLogoRunning = true;
    return 0;
}

int vx_ss524v100_send_video_data_stop(void)
{
    if (!s_bLogoRunning)
        return 0;
    VX_VDEC_StopSendStream(1, &s_stLogoParam, &s_stLogoThread);
    s_bLogoRunning = false;
    return 0;
}

// ---- frame boundaries ----

static bool vx_start_code_at(const uint8_t* p, int32_t i, int32_t n)
{
    // In the four-byte form 00 00 00 01 the match falls on the second zero; the first one stays at
    // the end of the bytes before it.
    return i + 3 <= n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1;
}

// H.264: a slice that begins a picture (first macroblock 0), of a plain or extension NAL unit.
static bool vx_h264_frame_start(const uint8_t* p, int32_t i, int32_t n)
{
    if (!vx_start_code_at(p, i, n) || i + 4 >= n)
        return false;
    // 0x65 & 0x1F is 5. A first macroblock number of 0 is coded as a single 1 bit, hence the test
    // of the top bit in the byte after the NAL header: further slices of the same picture fail it.
    int type = p[i + 3] & 0x1F;
    if (type == 1 || type == 5)
        return (p[i + 4] & 0x80) != 0;
    if (type == 20)
        return i + 6 < n && (p[i + 6] & 0x80) != 0;
    return false;
}

static bool vx_h264_boundary(const uint8_t* p, int32_t i, int32_t n)
{
    if (!vx_start_code_at(p, i, n) || i + 3 >= n)
        return false;
    // SEI (6) and parameter sets (7, 8, 15) stand ahead of the picture they belong to, so the cut
    // is made in front of them.
    int type = p[i + 3] & 0x1F;
    return type == 6 || type == 7 || type == 8 || type == 15 || vx_h264_frame_start(p, i, n);
}

// H.265: a slice segment that begins a picture (its first-slice bit set).
static bool vx_h265_frame_start(const uint8_t* p, int32_t i, int32_t n)
{
    if (!vx_start_code_at(p, i, n) || i + 5 >= n)
        return false;
    uint8_t u8Header = p[i + 3];
    // The mask drops the lowest bit of the NAL type, pairing neighbouring types: an IDR header
    // 0x26 becomes 0x24, or 36, and counts as a slice, while a VPS header 0x40 is 64 and does not.
    bool bSlice = (u8Header & 0x7D) <= 42 || (u8Header & 0x1F) == 1;
    return bSlice && (p[i + 5] & 0x80) != 0;
}

static bool vx_h265_boundary(const uint8_t* p, int32_t i, int32_t n)
{
    if (!vx_start_code_at(p, i, n) || i + 3 >= n)
        return false;
    // By the same pairing 0x40 stands for VPS and SPS (0x40, 0x42), and 0x44 takes in the PPS.
    uint8_t u8Masked = p[i + 3] & 0x7D;
    return u8Masked == 0x40 || u8Masked == 0x44 || vx_h265_frame_start(p, i, n);
}

static bool vx_mpeg4_frame_start(const uint8_t* p, int32_t i, int32_t n)
{
    return vx_start_code_at(p, i, n) && i + 3 < n && p[i + 3] == 0xB6;
}

static bool vx_soi_at(const uint8_t* p, int32_t i, int32_t n)
{
    return i + 2 <= n && p[i] == 0xFF && p[i + 1] == 0xD8;
}

// JPEG: from the first SOI marker, past its APP segments, to the next SOI marker.
static bool vx_find_jpeg(const uint8_t* p, int32_t n, int32_t* ps32Start, int32_t* ps32Len)
{
    int32_t s32Start = 0;
    while (s32Start < n && !vx_soi_at(p, s32Start, n))
        ++s32Start;
    if (s32Start >= n)
        return false;
    int64_t s64Pos = s32Start + 2;
    // A segment's length counts its own two bytes but not the marker: FF E0 00 10 moves on by 2 +
    // 16 = 18. Skipping matters because an embedded thumbnail has its own SOI, which would end the
    // picture too early.
    while (s64Pos + 4 <= n && p[s64Pos] == 0xFF && p[s64Pos + 1] >= 0xE0 && p[s64Pos + 1] <= 0xEF)
        s64Pos += 2 + ByteReader<uint16_t, 2>::ReadBigEndian(p + s64Pos + 2);
    // Without another SOI the picture runs to the end of the read, so a picture has to fit the
    // thread's buffer.
    int32_t s32End = n;
    for (int64_t i = s64Pos; i < n; ++i)
        if (vx_soi_at(p, int32_t(i), n)) {
            s32End = int32_t(i);
            break;
        }
    *ps32Start = s32Start;
    *ps32Len = s32End - s32Start;
    return true;
}

typedef bool (*vx_code_test)(const uint8_t* p, int32_t i, int32_t n);

// A frame of a start-code stream: the packet runs from the start of the read to the first
// boundary after the frame start (searched from s32Skip bytes past it).
static bool vx_find_coded_frame(const uint8_t* p, int32_t n, vx_code_test pfnStart,
                                vx_code_test pfnBoundary, int32_t s32Skip, int32_t* ps32Len)
{
    int32_t s32Frame = 0;
    while (s32Frame < n && !pfnStart(p, s32Frame, n))
        ++s32Frame;
    if (s32Frame >= n)
        return false;
    *ps32Len = n;
    // The skip keeps the frame's own start code from counting as its end. Example for H.264:
    // parameter sets at 0, the first slice at 40, search from 48, next picture at 900: bytes 0 to
    // 899 go out, parameter sets included.
    for (int64_t i = int64_t(s32Frame) + s32Skip; i < n; ++i)
        if (pfnBoundary(p, int32_t(i), n)) {
            *ps32Len = int32_t(i);
            break;
        }
    return true;
}

bool VX_VDEC_FindPacket(uint32_t enType, const uint8_t* pu8Buf, int32_t s32ReadLen,
                        int32_t* ps32Start, int32_t* ps32Len)
{
    *ps32Start = 0;
    *ps32Len = s32ReadLen;
    if (pu8Buf == nullptr || s32ReadLen <= 0)
        return false;
    switch (enType) {
        case VX_VDEC_SEND_PT_JPEG:
        case VX_VDEC_SEND_PT_MJPEG:
            return vx_find_jpeg(pu8Buf, s32ReadLen, ps32Start, ps32Len);
        case VX_VDEC_SEND_PT_H264:
            return vx_find_coded_frame(pu8Buf, s32ReadLen, vx_h264_frame_start, vx_h264_boundary, 8,
                                       ps32Len);
        case VX_VDEC_SEND_PT_H265:
            return vx_find_coded_frame(pu8Buf, s32ReadLen, vx_h265_frame_start, vx_h265_boundary, 4,
                                       ps32Len);
        case VX_VDEC_SEND_PT_MPEG4:
            return vx_find_coded_frame(pu8Buf, s32ReadLen, vx_mpeg4_frame_start,
                                       vx_mpeg4_frame_start, 4, ps32Len);
        default:
            return true;  // the raw read
    }
}

// ---- the sending thread ----

static void vx_print_no_start_code(const VX_VDEC_THREAD_PARAM_S& stParam, int32_t s32ReadLen,
                                   int64_t s64UsedBytes)
{
    if (stParam.enType == VX_VDEC_SEND_PT_H264)
        printf("SAMPLE_TEST: chn %d can not find start code!s32ReadLen %d, s32UsedBytes %d. \n",
               stParam.s32ChnId, s32ReadLen, int(s64UsedBytes));
    else if (stParam.enType == VX_VDEC_SEND_PT_H265)
        printf("hevc can not find start code! %d s32ReadLen 0x%x +++++++++++++\n", stParam.s32ChnId,
               unsigned(s32ReadLen));
    else
        printf("SAMPLE_TEST: chn %d can not find start code! s32ReadLen %d, s32UsedBytes %d. \n",
               stParam.s32ChnId, s32ReadLen, int(s64UsedBytes));
}

// Waits out a pass, or while paused; returns at once when the thread is told to stop.
static void vx_vdec_send_wait(VX_VDEC_THREAD_PARAM_S* pstParam, bool bPass)
{
    std::unique_lock<std::mutex> guard(s_stWakeLock);
    // A notification meant for another thread, or a spurious one, fails this test and the wait
    // goes on; a pause set during a pass is noticed when the pass is over.
    auto stopped = [pstParam] { return pstParam->eThreadCtrl == VX_VDEC_SEND_STOP; };
    if (bPass)
        s_stWake.wait_for(guard, std::chrono::milliseconds(VX_VDEC_SEND_PASS_MS), stopped);
    else
        s_stWake.wait(guard, [pstParam] { return pstParam->eThreadCtrl != VX_VDEC_SEND_PAUSE; });
}

// Reads up to the buffer's size from the offset; 0 at the end of the file.
static int32_t vx_vdec_send_read(FILE* pFile, int64_t s64Offset, uint8_t* pu8Buf, int32_t s32Size)
{
    if (fseeko(pFile, off_t(s64Offset), SEEK_SET) != 0)
        return 0;
    return int32_t(fread(pu8Buf, 1, size_t(s32Size), pFile));
}

void* VX_VDEC_SendStream(void* pArg)
{
    VX_VDEC_THREAD_PARAM_S* pstParam = static_cast<VX_VDEC_THREAD_PARAM_S*>(pArg);
    prctl(PR_SET_NAME, "hi_SendStream", 0, 0, 0);
    FILE* pFile = fopen(vx_path(pstParam->cFileName).c_str(), "rb");
    if (pFile == nullptr) {
        printf("SAMPLE_TEST:can't open file %s in send stream thread:%d\n", pstParam->cFileName,
               pstParam->s32ChnId);
        VX_LOG(kLogger, VX_LOG_ERROR, "SAMPLE_TEST:can't open file %s in send stream thread:%d",
               pstParam->cFileName, pstParam->s32ChnId);
        return reinterpret_cast<void*>(intptr_t(-1));
    }
    printf("SAMPLE_TEST:chn %d, stream file:%s, bufsize: %d\n", pstParam->s32ChnId,
           pstParam->cFileName, pstParam->s32MinBufSize);
    int32_t s32BufSize = pstParam->s32MinBufSize;
    uint8_t* pu8Buf = s32BufSize > 0 ? static_cast<uint8_t*>(malloc(size_t(s32BufSize))) : nullptr;
    if (pu8Buf == nullptr) {
        printf("SAMPLE_TEST:can't alloc %d in send stream thread:%d\n", s32BufSize,
               pstParam->s32ChnId);
        fclose(pFile);
        return reinterpret_cast<void*>(intptr_t(-1));
    }
    const bool bPicture = pstParam->enType == VX_VDEC_SEND_PT_JPEG;
    int64_t s64UsedBytes = 0;
    uint64_t u64Pts = pstParam->u64PtsInit;
    int32_t s32Start = 0, s32Len = 0;
    bool bHavePicture = false;
    while (pstParam->eThreadCtrl != VX_VDEC_SEND_STOP) {
        if (pstParam->eThreadCtrl == VX_VDEC_SEND_PAUSE) {
            vx_vdec_send_wait(pstParam, false);
            continue;
        }
        // The offset is unchanged after a refusal, so reading again here yields the same packet; a
        // JPEG stays in the buffer and skips the read from then on.
        if (!bPicture || !bHavePicture) {
            int32_t s32ReadLen = vx_vdec_send_read(pFile, s64UsedBytes, pu8Buf, s32BufSize);
            if (s32ReadLen == 0) {
                if (pstParam->bCircleSend != 1)
                    break;
                // Only the offset returns to 0; timestamps keep counting across the loop.
                s64UsedBytes = 0;
                s32ReadLen = vx_vdec_send_read(pFile, 0, pu8Buf, s32BufSize);
                if (s32ReadLen == 0)
                    break;  // an empty file has nothing to send
            }
            // A missing frame start is reported but not fatal: the whole read is sent.
            if (!VX_VDEC_FindPacket(pstParam->enType, pu8Buf, s32ReadLen, &s32Start, &s32Len))
                vx_print_no_start_code(*pstParam, s32ReadLen, s64UsedBytes);
            bHavePicture = true;
        }
        ss_vdec_stream stStream = {};
        stStream.len = uint32_t(s32Len);
        stStream.pts = u64Pts;
        stStream.end_of_frame = pstParam->s32StreamMode == 1 ? 1 : 0;
        stStream.end_of_stream = 0;
        stStream.need_display = 1;
        stStream.addr = pu8Buf + s32Start;
        int32_t s32Ret =
            ot_mpi_vdec_send_stream(pstParam->s32ChnId, &stStream, pstParam->s32MilliSec);
        if (s32Ret != 0) {
            usleep(VX_VDEC_SEND_RETRY_US);
        } else {
            // Bytes skipped in front of the packet are consumed too: a start of 10 and a length of
            // 500 move the offset by 510.
            s64UsedBytes += int64_t(s32Start) + s32Len;
            u64Pts += pstParam->u64PtsIncrease;
            if (!bPicture)
                bHavePicture = false;
        }
        pstParam->s32Reserved[1] = 0;
        vx_vdec_send_wait(pstParam, true);
    }
    // Sent on a stop and at the end of the file alike.
    ss_vdec_stream stEnd = {};
    stEnd.end_of_stream = 1;
    ot_mpi_vdec_send_stream(pstParam->s32ChnId, &stEnd, 0);
    free(pu8Buf);
    fclose(pFile);
    return nullptr;
}
