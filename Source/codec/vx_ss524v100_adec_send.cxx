/*
 * Plays a file into a decoder channel from a thread of its own. The caller opens the file by
 * channel and payload type, then hands it to the start, which fills the channel's slot and
 * launches the thread; the thread loops over reading and sending until it is stopped or fails. The
 * slot is shared by both sides: bStart carries the stop request one way and the thread's own end
 * the other way, while bJoinable is touched only under the lock. Starting again after a thread has
 * ended by itself needs no stop in between.
 */
#include "vx_ss524v100_adec_send.h"

#include "ss_mpi_adec.h"
#include "vx_log.h"

#include <stdlib.h>
#include <sys/prctl.h>

#include <mutex>

static const char* const kLogger = "core.decode_adec";

enum {
    // Must not be smaller than VX_ADEC_SEND_READ_SIZE, since each read fills the buffer from its
    // start with up to that many bytes.
    VX_ADEC_SEND_BUF_SIZE = 16 * 1024,
    VX_ADEC_SEND_READ_SIZE = 640,
    // A send waits for room in slices of this length, so that a stop ends it within one.
    VX_ADEC_SEND_SLICE_MS = 100,
};

// Static, so each slot begins with both flags false and stays valid for the thread that holds a
// pointer to it.
static VX_AUDIO_ADEC_THREAD_PARAM_S s_stAdecParam[SS_ADEC_MAX_CHN];
// Serialises the starts and stops of the channels' threads.
static std::mutex s_stAdecLock;

static const char* vx_adec_file_extension(int32_t s32PayloadType)
{
    switch (s32PayloadType) {
        case 19:
            return "g711a";
        case 20:
            return "g711u";
        case 21:
            return "g726";
        case 23:
            return "pcm";
        case SS_PT_AAC:
            return "aac";
        case 49:
            return "adpcm";
        default:
            return "data";
    }
}

FILE* VX_AUDIO_OpenAdecFile(int32_t s32AdChn, int32_t s32PayloadType)
{
    char szFileName[64];
    // Channel 0 with payload type 20 gives "audio_chn0.g711u". Even the longest int32_t value with
    // a five-letter extension needs only 27 bytes with the terminator.
    snprintf(szFileName, sizeof(szFileName), "audio_chn%d.%s", s32AdChn,
             vx_adec_file_extension(s32PayloadType));
    FILE* pFile = fopen(szFileName, "rb");
    if (pFile == nullptr) {
        printf("%s: open file %s failed\n", __func__, szFileName);
        VX_LOG(kLogger, VX_LOG_ERROR, "%s: open file %s failed", __func__, szFileName);
        return nullptr;
    }
    printf("open stream file:\"%s\" for adec ok\n", szFileName);
    return pFile;
}

static bool vx_adec_send_channel_valid(int32_t s32AdecChn)
{
    return s32AdecChn >= 0 && s32AdecChn < SS_ADEC_MAX_CHN;
}

// Joins the slot's thread, if one was started. Under s_stAdecLock.
static void vx_adec_send_join(VX_AUDIO_ADEC_THREAD_PARAM_S& stParam)
{
    if (!stParam.bJoinable)
        return;
    // Cleared before the join, because both loops of the thread test it; joining first would wait
    // for a thread that has no reason to end.
    stParam.bStart = false;
    pthread_join(stParam.stAdPid, nullptr);
    stParam.bJoinable = false;
}

int vx_hisi_audio_CreatTrdFileAdec(int32_t s32AdecChn, FILE* pAdcFd)
{
    if (pAdcFd == nullptr)
        return -1;
    if (!vx_adec_send_channel_valid(s32AdecChn)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad decoder channel %d", s32AdecChn);
        return -1;
    }
    std::lock_guard<std::mutex> guard(s_stAdecLock);
    VX_AUDIO_ADEC_THREAD_PARAM_S& stParam = s_stAdecParam[s32AdecChn];
    // bJoinable with bStart already false means that the thread has ended or is on its last step,
    // so the slot can be joined and used again.
    if (stParam.bJoinable && stParam.bStart) {
        VX_LOG(kLogger, VX_LOG_ERROR, "decoder channel %d already plays a file", s32AdecChn);
        return -1;
    }
    vx_adec_send_join(stParam);  // a thread that ended by itself
    // The slot is filled before the thread exists: the thread reads it at once, and would leave
    // its loop immediately if bStart were still false.
    stParam.bStart = true;
    stParam.s32AdChn = s32AdecChn;
    stParam.pfd = pAdcFd;
    if (pthread_create(&stParam.stAdPid, nullptr, VX_COMM_AUDIO_AdecProc, &stParam) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "the sending thread of decoder channel %d cannot start",
               s32AdecChn);
        // bJoinable is still false at this point, so a later stop will not join a thread that was
        // never created.
        stParam.bStart = false;
        stParam.pfd = nullptr;
        return -1;
    }
    stParam.bJoinable = true;
    return 0;
}

int vx_hisi_audio_DestroyTrdFileAdec(int32_t s32AdecChn)
{
    if (!vx_adec_send_channel_valid(s32AdecChn))
        return -1;
    std::lock_guard<std::mutex> guard(s_stAdecLock);
    vx_adec_send_join(s_stAdecParam[s32AdecChn]);
    return 0;
}

// The next read of the file, from its beginning again at its end: the bytes read, 0 when even
// the beginning yields nothing (an empty or unreadable file).
static size_t vx_adec_send_read(FILE* pFile, uint8_t* pu8Buf)
{
    // A short read counts as data: a file of 1500 bytes gives 640, 640 and 220 bytes, and the next
    // call reads 0 and goes back to the beginning.
    size_t u32Read = fread(pu8Buf, 1, VX_ADEC_SEND_READ_SIZE, pFile);
    if (u32Read > 0)
        return u32Read;
    clearerr(pFile);
    if (fseek(pFile, 0, SEEK_SET) != 0)
        return 0;
    return fread(pu8Buf, 1, VX_ADEC_SEND_READ_SIZE, pFile);
}

// Sends one read, waiting for room while the thread runs: the SDK's result, or 0 when a stop
// came first.
static int32_t vx_adec_send_stream(VX_AUDIO_ADEC_THREAD_PARAM_S& stParam, uint8_t* pu8Buf,
                                   size_t u32Len)
{
    ss_audio_stream stStream = {};
    stStream.stream = pu8Buf;
    stStream.len = uint32_t(u32Len);
    while (stParam.bStart) {
        int32_t s32Ret =
            ot_mpi_adec_send_stream(stParam.s32AdChn, &stStream, VX_ADEC_SEND_SLICE_MS);
        // Only the "no buffer" code leads to another try with the same bytes; any other result, 0
        // included, goes back to the caller.
        if (s32Ret != SS_ERR(SS_ID_ADEC, SS_ERR_NO_BUF))
            return s32Ret;
    }
    // A stop is no failure: with 0 the thread logs nothing and then leaves its own loop on the
    // same flag.
    return 0;
}

void* VX_COMM_AUDIO_AdecProc(void* pArg)
{
    VX_AUDIO_ADEC_THREAD_PARAM_S& stParam = *static_cast<VX_AUDIO_ADEC_THREAD_PARAM_S*>(pArg);
    prctl(PR_SET_NAME, "hi_AdecProc", 0, 0, 0);
    uint8_t* pu8Buf = static_cast<uint8_t*>(malloc(VX_ADEC_SEND_BUF_SIZE));
    if (pu8Buf == nullptr) {
        printf("%s: malloc failed!\n", __func__);
        VX_LOG(kLogger, VX_LOG_ERROR, "%s: malloc failed!", __func__);
    }
    // A failed allocation skips the loop instead of returning, so that the file is still closed
    // below.
    while (pu8Buf != nullptr && stParam.bStart) {
        size_t u32Len = vx_adec_send_read(stParam.pfd, pu8Buf);
        if (u32Len == 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "%s: the file of decoder channel %d holds nothing",
                   __func__, stParam.s32AdChn);
            break;
        }
        int32_t s32Ret = vx_adec_send_stream(stParam, pu8Buf, u32Len);
        if (s32Ret != 0) {
            printf("%s: ot_mpi_adec_send_stream(%d) failed with %#x!\n", __func__, stParam.s32AdChn,
                   s32Ret);
            VX_LOG(kLogger, VX_LOG_ERROR, "%s: ot_mpi_adec_send_stream(%d) failed with %#x!",
                   __func__, stParam.s32AdChn, s32Ret);
            break;
        }
    }
    free(pu8Buf);
    fclose(stParam.pfd);
    stParam.pfd = nullptr;
    // Comes last, after the file is closed and pfd is cleared, since a start that sees false goes
    // on to join this thread and refill the slot.
    stParam.bStart = false;
    return nullptr;
}
