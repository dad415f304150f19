#ifndef VX_SS524V100_ADEC_SEND_H
#define VX_SS524V100_ADEC_SEND_H

// The audio file sender: a test facility that plays an encoded audio file into an audio decoder
// channel, for listening to the decoder and the outputs without a transmitter.
//
// Model. The file is "audio_chn<channel>.<extension>" in the working directory, the extension
// by payload type. One thread per decoder channel ("hi_AdecProc") reads the file 640 bytes at a
// time and sends each read to the channel, which takes the bytes as a stream cut anywhere; at
// the end of the file it starts again at its beginning. A read that the decoder has no room
// for waits until it has, sent again in slices of 100 ms so that a stop is seen within one
// slice. The thread owns the file from its start: it closes the file when it ends, which it
// does when told to stop, when the decoder refuses a send, or when the file yields nothing even
// from its beginning. Each channel's slot holds one thread at a time.

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

// The parameters of one channel's sending thread.
typedef struct {
    std::atomic<bool> bStart;  // running; cleared to stop it, and by the thread when it ends
    int32_t s32AdChn;          // the decoder channel
    FILE* pfd;                 // the file, owned by the thread
    pthread_t stAdPid;
    bool bJoinable;  // a thread was started and not yet joined
} VX_AUDIO_ADEC_THREAD_PARAM_S;

// Opens "audio_chn<s32AdChn>.<extension>" for reading: the open file, or null (logged).
// Extensions by payload type: 19 g711a, 20 g711u, 21 g726, 23 pcm, 37 aac, 49 adpcm, any other
// data.
FILE* VX_AUDIO_OpenAdecFile(int32_t s32AdChn, int32_t s32PayloadType);
// Starts the sending thread that plays the open file into decoder channel s32AdecChn and takes
// the file over: 0, or -1 for a null file, a channel outside the decoder's, a channel whose
// thread still runs, or a thread that cannot be started (the file then stays the caller's).
int vx_hisi_audio_CreatTrdFileAdec(int32_t s32AdecChn, FILE* pAdcFd);
// Tells the channel's sending thread to stop and joins it (within one 100 ms send slice): 0,
// or -1 for a channel outside the decoder's.
int vx_hisi_audio_DestroyTrdFileAdec(int32_t s32AdecChn);
// The sending thread (pArg: its VX_AUDIO_ADEC_THREAD_PARAM_S); returns null.
void* VX_COMM_AUDIO_AdecProc(void* pArg);

#endif
