#ifndef VX_SS524V100_VDEC_SEND_H
#define VX_SS524V100_VDEC_SEND_H

// The file-driven stream sender of the video decoder and the logo screen built on it.
//
// A sending thread ("hi_SendStream") reads an elementary-stream file and feeds it to a decoder
// channel, one packet per 100 ms pass, cut at the frame boundaries of its payload (JPEG, MJPEG,
// H.264, H.265, MPEG-4; any other payload is sent as it is read). A refused packet is sent again
// in the next pass. With looping the file starts again at its end; a JPEG picture is read once
// and sent again at every pass. When the thread is told to stop it sends an empty end-of-stream
// packet and ends. The state word is the only field shared with the thread: 0 run, 1 pause (the
// thread waits, and a stop still ends it at once), 2 stop.
//
// The logo screen: when a receiver has no source its display shows the logo of the configured
// brand, a JPEG file of the box, sent to decoder channel 0 by one such thread.

#include <pthread.h>
#include <stdint.h>

#include <atomic>

enum {
    VX_VDEC_SEND_RUN = 0,
    VX_VDEC_SEND_PAUSE = 1,
    VX_VDEC_SEND_STOP = 2,
};

// SDK payload types the sender cuts into frames.
enum {
    VX_VDEC_SEND_PT_JPEG = 26,
    VX_VDEC_SEND_PT_H264 = 96,
    VX_VDEC_SEND_PT_MPEG4 = 230,
    VX_VDEC_SEND_PT_H265 = 265,
    VX_VDEC_SEND_PT_MJPEG = 1002,
};

#define VX_VDEC_FILE_NAME_LEN 100
#define VX_LOGO_TYPE_COUNT 3
#define VX_LOGO_PATH_LEN 128

// The parameters of one sending thread.
typedef struct {
    int32_t s32ChnId;
    uint32_t enType;  // SDK payload type
    char cFileName[VX_VDEC_FILE_NAME_LEN];
    int32_t s32StreamMode;  // 1: whole frames (end-of-frame set)
    int32_t s32MilliSec;    // send time-out
    int32_t s32MinBufSize;  // bytes read at a time
    int32_t s32IntervalTime;
    std::atomic<int32_t> eThreadCtrl;  // VX_VDEC_SEND_*
    uint64_t u64PtsInit;
    uint64_t u64PtsIncrease;
    int32_t bCircleSend;  // 1: start the file again at its end
    int32_t s32Reserved[2];
} VX_VDEC_THREAD_PARAM_S;

// The logo pictures by logo type (box paths).
extern const char g_szLogoPath[VX_LOGO_TYPE_COUNT][VX_LOGO_PATH_LEN];

// Stores the logo type whose picture the logo screen shows. 0.
int vx_ss524v100_set_logopath(uint32_t u32LogoType);
// Starts the logo screen's sender. 0, or -1 when its thread cannot be started.
int vx_ss524v100_send_video_data_test(void);
// Stops the logo screen's sender and joins it. 0.
int vx_ss524v100_send_video_data_stop(void);
// The box path of the stored logo type's picture; a type outside the table gives the picture of
// type 0 (logged).
const char* vx_ss524v100_logopath(void);

// Fills the parameters of count sending threads for the logo screen's settings, each with the
// file name formatted by pszFileFormat (a printf format taking the entry number).
void VX_VDEC_ThreadParam(int32_t s32Count, VX_VDEC_THREAD_PARAM_S* pstParam,
                         const char* pszFileFormat);
// Starts one sending thread per entry; the result of the last pthread_create.
int VX_VDEC_StartSendStream(int32_t s32Count, VX_VDEC_THREAD_PARAM_S* pstParam,
                            pthread_t* pThreads);
// Tells every entry to stop and joins the threads.
void VX_VDEC_StopSendStream(int32_t s32Count, VX_VDEC_THREAD_PARAM_S* pstParam,
                            pthread_t* pThreads);
// The sending thread (pstParam: a VX_VDEC_THREAD_PARAM_S); (void*)0 at the end, (void*)-1 when
// the file or the buffer is missing.
void* VX_VDEC_SendStream(void* pstParam);

// Where the next packet of a read lies: [*ps32Start, *ps32Start + *ps32Len) of the s32ReadLen
// bytes read, cut by payload type. False when no frame start was found: the packet is then the
// whole read.
bool VX_VDEC_FindPacket(uint32_t enType, const uint8_t* pu8Buf, int32_t s32ReadLen,
                        int32_t* ps32Start, int32_t* ps32Len);

#endif
