#ifndef VX_MEDIATRANS_SENDER_H
#define VX_MEDIATRANS_SENDER_H

// The media transport library's senders ("sys.mediatrans.sender").
//
// A unicast sender reads frames from one AV buffer channel on its own thread
// ("vx_mediatrans_send") and cuts each into normal-mode or application-mode datagrams for one
// destination (normal mode: also a second one). A frame is read into the sender's buffer behind
// 45 bytes of room (application mode puts the frame's description there) and sent from there,
// so it is never copied.
//
// Senders sit in the instance's sender list; the instance's main mutex guards the list and
// serialises creation and destruction. A sender's own mutex guards its channel handle: the
// thread reads under it and a channel switch closes and reopens the handle under it. A sender
// lives from its creation to its destruction by operation 1, by vx_mediatrans_destroy_all_sender
// or by the creation of another sender for the same destination.

#include "vx_mediatrans.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

class WifiBroadcastSender;

enum {
    VX_MEDIATRANS_SENDER_ROOM = 45,  // header room in front of the frame read
    VX_MEDIATRANS_SENDER_BUF = 3 << 20,
    VX_MEDIATRANS_SENDER_APP_BUF = 2 << 20,
    VX_MEDIATRANS_BROADCAST_ROOM = 42,  // header room in front of a broadcast sender's frame
};

// One sender, unicast or broadcast (then it holds the broadcast link's sender). Constructed
// with everything empty: no channel handle, no sockets, no thread.
struct vx_mediatrans_sender_t : vx_mediatrans_link_t {
    unsigned int u32Chn = 0;
    void* pChnHandle = nullptr;
    unsigned char u8AppMode = 0;
    std::shared_ptr<WifiBroadcastSender> pBroadcastSender;
    char szSrcAddr[16] = {};
    char szDstAddr[16] = {};
    unsigned short u16SrcPort = 0;
    unsigned short u16DstPort = 0;
    char szSrcAddr2[16] = {};
    char szDstAddr2[16] = {};
    unsigned short u16SrcPort2 = 0;
    unsigned short u16DstPort2 = 0;
    int s32Sock1 = -1;
    int s32Sock2 = -1;
    std::atomic<unsigned char> u8Running{0};
    unsigned long hThread = 0;
    bool bThreadStarted = false;
    pthread_mutex_t hMutex;
    bool bMutexInited = false;
    uint32_t u32FrameCnt = 0;
    uint32_t u32VideoFrameNo = 0;
    uint32_t u32AudioFrameNo = 0;
    std::unique_ptr<uint8_t[]> pu8Buf;
    uint8_t* pu8Data = nullptr;
    uint32_t u32BufSize = 0;
    uint32_t u32ReadMax = 0;
    vx_mediatrans_inst_t* pInst = nullptr;
    uint32_t u32SeqAbs = 0;
    uint32_t u32SecondDst = 0;
};

// Operation 0: creates a unicast sender for the endpoint (channel, application mode, second
// destination flag, the four endpoints), first releasing a sender of the same destination
// address and port. 0, or -1 after a logged failure with everything undone.
int vx_mediatrans_create_sender(vx_mediatrans_inst_t* instance,
                                const vx_mediatrans_endpoint_t* endpoint);

// Operation 1: stops and releases the first sender whose channel, destination address and port
// all match. 0, also when none matched; -1 for a null argument.
int vx_mediatrans_destroy_sender(vx_mediatrans_inst_t* instance,
                                 const vx_mediatrans_endpoint_t* endpoint);

// Operation 4: the first sender of the destination address and port reads the endpoint's
// channel from now on. 0, or -1 when no sender matches, it has no channel handle, or a callback
// is missing.
int vx_mediatrans_switch_sender_chn(vx_mediatrans_inst_t* instance,
                                    const vx_mediatrans_endpoint_t* endpoint);

// Stops and releases every sender of the instance. Always 0.
int vx_mediatrans_destroy_all_sender(vx_mediatrans_inst_t* instance);

// The broadcast sender: a sender record that holds a WifiBroadcastSender. Its thread
// ("vx_mediatrans_broadcast_send") reads frames from the endpoint's channel behind 42 bytes of
// room and cuts them into slice-mode pieces for the broadcast link: a video frame into a
// multiple of 8 pieces of at most 1440 bytes (one erasure-code block per 8), each copied with
// its header into a piece buffer; an audio frame into pieces of 1440 bytes, each sent in place
// behind its header. The piece counters (video and audio sequences and frame sequences) are
// process-wide and outlive senders. A piece the link refuses is logged and dropped; a failed
// read is logged (once until reads succeed again) and the thread reads on after 100 ms.

// Operation 6: releases a sender of the same destination, then creates a broadcast sender for
// the endpoint's channel with the MCS of its MCS text (40 MHz, long guard interval, STBC). 0,
// or -1 after a logged failure with everything undone (also when the link cannot start).
int vx_mediatrans_create_broadcast_sender(vx_mediatrans_inst_t* instance,
                                          const vx_mediatrans_endpoint_t* endpoint);
// Operation 7: stops and releases every broadcast sender. Always 0.
int vx_mediatrans_destroy_all_broadcast_sender(vx_mediatrans_inst_t* instance);
// Operation 12: the MCS of every broadcast sender's later frames. 0, or -1 for a null argument.
int vx_mediatrans_set_broadcast_mcs(vx_mediatrans_inst_t* instance, const int* mcs);
// Operation 13: empties every broadcast sender's parity cache and request record. 0, or -1 for
// a null instance.
int vx_mediatrans_broadcast_sender_restart(vx_mediatrans_inst_t* instance);

#endif
