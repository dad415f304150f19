#ifndef VX_MEDIATRANS_RECIEVER_H
#define VX_MEDIATRANS_RECIEVER_H

// The receiving side of the media transport library ("sys.mediatrans.reciever").
//
// A unicast receiver is a UDP socket bound to the endpoint's destination address and port and
// a thread that hands every media datagram to the instance's put-data callback. Port 40006 is
// the 2.4 GHz link ("24G_vx_mediatrans_recieve"), every other port the 5 GHz link
// ("5G_vx_mediatrans_recieve"). A datagram is handed on only when it comes from the
// transmitter address the endpoint names (its source address) and passes the datagram readers
// (normal or slice layout, vx_media_datagram.h); any other is counted in u32Dropped and dropped.
// The thread waits at most 300 ms for a datagram, so that a stop is seen within that time.
//
// Each unicast receiver registers its link's feedback sender with the NACK module under its
// destination port: Send5GRequest sends while the unicast flag (operation 17) is set,
// Send24GRequest while it is clear, each from the link's socket to the transmitter's address at
// the local media port. The registration ends with the receive thread.
//
// The broadcast receiver holder: a record (channel 0) that holds the instance's raw 802.11
// broadcast receiver (WifiBroadcastReceiver.h), which captures in its own thread and hands each
// payload to the instance's put-data callback with this record's handle. The holder's own thread
// ("wb_vx_mediatrans_recieve") only waits. Operations 15 and 16 start and stop the capture;
// 10, 11 and 14 query or empty it; an instance without one leaves the caller's buffer unchanged.
// A broadcast receiver is stopped before it is freed.
//
// Creation and destruction run under the instance mutex; a record is always stopped (its thread
// joined) before it is freed.

#include "vx_mediatrans.h"

#include <atomic>
#include <memory>

class WifiBroadcastReceiver;

// One receiver of an instance, linked into its receiver list.
struct vx_mediatrans_reciever_t {
    vx_mediatrans_link_t stLink;  // first: the list holds the records by it
    unsigned int u32Chn;
    void* pvHandle;                                     // from the open-for-write callback
    std::shared_ptr<WifiBroadcastReceiver> pBroadcast;  // empty for a unicast receiver
    char szSrcAddr[16];
    unsigned short u16SrcPort;
    char szDstAddr[16];
    unsigned short u16DstPort;
    char szSrcAddr2[16];
    unsigned short u16SrcPort2;
    char szDstAddr2[16];
    unsigned short u16DstPort2;
    int s32Sock;
    std::atomic<unsigned char> u8Running;
    pthread_t hThread;
    unsigned char* pu8DataBuf;             // VX_MEDIATRANS_RECIEVER_BUF bytes
    int s32DataLen;                        // the last datagram
    std::atomic<unsigned int> u32Dropped;  // datagrams refused: other sender or bad layout
    vx_mediatrans_inst_t* pstInst;
};

enum {
    VX_MEDIATRANS_RECIEVER_BUF = 0x300000,
    VX_MEDIATRANS_RECIEVE_MAX = 1500,  // bytes read of one datagram
    VX_MEDIATRANS_24G_PORT = 40006,
};

// The operations of vx_mediatrans_ctrl; each returns 0 or -1 (see vx_mediatrans.h for the
// argument of each).
int vx_mediatrans_create_reciever(vx_mediatrans_inst_t* instance, void* endpoint);
int vx_mediatrans_destroy_reciever(vx_mediatrans_inst_t* instance, void* endpoint);
int vx_mediatrans_create_broadcast_reciever(vx_mediatrans_inst_t* instance, void* argument);
int vx_mediatrans_destroy_broadcast_reciever(vx_mediatrans_inst_t* instance, void* endpoint);
int vx_mediatrans_get_broadcast_rssi(vx_mediatrans_inst_t* instance, void* signal);
int vx_mediatrans_get_broadcast_lost_rate(vx_mediatrans_inst_t* instance, void* rate);
int vx_mediatrans_broadcast_reciever_restart(vx_mediatrans_inst_t* instance, void* argument);
int vx_mediatrans_broadcast_reciever_start(vx_mediatrans_inst_t* instance, void* endpoint);
int vx_mediatrans_broadcast_reciever_stop(vx_mediatrans_inst_t* instance, void* argument);

// Stops and frees every receiver of the instance (vx_mediatrans_deinit). 0, -1 for null.
int vx_mediatrans_destroy_all_reciever(vx_mediatrans_inst_t* instance);

// Whether a received datagram may be handed on: it passes the normal or the slice reader.
bool vx_mediatrans_reciever_accepts(const unsigned char* datagram, int length);

#endif
