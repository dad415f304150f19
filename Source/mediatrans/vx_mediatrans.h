#ifndef VX_MEDIATRANS_H
#define VX_MEDIATRANS_H

// The media transport library through which both programs create and drive their media
// senders and receivers.
//
// A user creates one transport instance with a table of data callbacks (vx_mediatrans_init)
// and then drives it through one control call with an operation number (vx_mediatrans_ctrl).
// The library never calls its user by name: its own threads (senders, broadcast slicer,
// receivers) call back through the table, so each user makes its callbacks safe for that.
// The instance's main mutex serialises the creation and destruction of senders and receivers.
//
// Every entry point returns 0 or -1 and logs its failures ("sys.mediatrans").

#include "vx_media_datagram.h"

#include <pthread.h>

// The data callbacks. A handle is what the open callbacks return for a channel.
typedef void* (*vx_mediatrans_open_fn)(unsigned int chn);
typedef int (*vx_mediatrans_close_fn)(void* handle);
typedef int (*vx_mediatrans_put_fn)(void* handle, const void* data, unsigned int length,
                                    void* user);
typedef int (*vx_mediatrans_get_fn)(void* handle, void* buffer, unsigned int maximum, void* user,
                                    media_head_s* head);
typedef int (*vx_mediatrans_connect_status_fn)(int* status);
typedef int (*vx_mediatrans_catch_fn)(const void* data, unsigned int length, void* user);
// Whether an address (IPv4 text) is a receiver of the stream: non-zero for one.
typedef int (*vx_mediatrans_known_peer_fn)(const char* address);

// The callback table, copied into the instance at creation. The connect-status slot is only
// held: a manager may store a callback into the instance's copy later; no operation calls it.
typedef struct {
    vx_mediatrans_open_fn pfnOpenForRead;
    vx_mediatrans_open_fn pfnOpenForWrite;
    vx_mediatrans_close_fn pfnClose;
    vx_mediatrans_put_fn pfnPutData;  // every datagram or assembled frame received
    vx_mediatrans_get_fn pfnGetData;  // the next frame to send, with its description
    vx_mediatrans_connect_status_fn pfnConnectStatus;
    vx_mediatrans_catch_fn pfnCatchFrame;
    void* pvUser;  // handed to the data callbacks
    // Who may ask a broadcast sender for retransmissions; null: no one.
    vx_mediatrans_known_peer_fn pfnKnownRequester;
} vx_mediatrans_cfg_t;

// What an operation is about. Callers zero it and fill what the operation reads. Addresses are
// IPv4 texts.
typedef struct {
    unsigned int u32Chn;        // the AV buffer channel a sender reads, or a receiver index
    char szText[16];            // broadcast receiver start: the transmitter's MAC, 12 hex digits
    char szMcs[8];              // broadcast sender creation
    unsigned char u8AppMode;    // unicast sender: application mode
    unsigned int u32SecondDst;  // unicast sender: 1 also sends to the second destination
    char szSrcAddr[16];
    unsigned short u16SrcPort;
    char szSrcAddr2[16];
    unsigned short u16SrcPort2;
    char szDstAddr[16];
    unsigned short u16DstPort;
    char szDstAddr2[16];
    unsigned short u16DstPort2;
    unsigned int u32StreamType;  // broadcast receiver start: 1 lets audio bypass the blocks
} vx_mediatrans_endpoint_t;

// The operations of vx_mediatrans_ctrl and their arguments.
typedef enum {
    VX_MEDIATRANS_CREATE_SENDER = 0,                // endpoint
    VX_MEDIATRANS_DESTROY_SENDER = 1,               // endpoint: channel, destination address, port
    VX_MEDIATRANS_CREATE_RECEIVER = 2,              // endpoint
    VX_MEDIATRANS_DESTROY_RECEIVER = 3,             // endpoint
    VX_MEDIATRANS_SWITCH_SENDER_CHN = 4,            // endpoint: channel, destination address, port
    VX_MEDIATRANS_NONE = 5,                         // -
    VX_MEDIATRANS_CREATE_BROADCAST_SENDER = 6,      // endpoint with the MCS text
    VX_MEDIATRANS_DESTROY_BROADCAST_SENDER = 7,     // not read
    VX_MEDIATRANS_CREATE_BROADCAST_RECEIVER = 8,    // none
    VX_MEDIATRANS_DESTROY_BROADCAST_RECEIVER = 9,   // endpoint: channel
    VX_MEDIATRANS_BROADCAST_SIGNAL = 10,            // out: signed 8-bit
    VX_MEDIATRANS_BROADCAST_LOSS_RATE = 11,         // out: double
    VX_MEDIATRANS_SET_BROADCAST_MCS = 12,           // signed 32-bit MCS
    VX_MEDIATRANS_RESTART_BROADCAST_SENDER = 13,    // none
    VX_MEDIATRANS_RESTART_BROADCAST_RECEIVER = 14,  // none
    VX_MEDIATRANS_START_BROADCAST_RECEIVER = 15,    // endpoint: MAC text and stream type
    VX_MEDIATRANS_STOP_BROADCAST_RECEIVER = 16,     // none
    VX_MEDIATRANS_SET_UNICAST = 17,                 // one byte, 0 or 1
    VX_MEDIATRANS_CMD_BUTT,
} VX_MEDIATRANS_CMD_E;

// Links of the instance's intrusive lists; an empty list's head points to itself.
typedef struct vx_mediatrans_link {
    struct vx_mediatrans_link* prev;
    struct vx_mediatrans_link* next;
} vx_mediatrans_link_t;

// One transport instance, from vx_mediatrans_init to vx_mediatrans_deinit.
typedef struct {
    vx_mediatrans_cfg_t stCfg;
    pthread_mutex_t hMainMutex;        // guards both lists
    vx_mediatrans_link_t stSenders;    // unicast and broadcast senders
    vx_mediatrans_link_t stReceivers;  // receivers
} vx_mediatrans_inst_t;

// Creates an instance with a copy of the configuration and stores it through instance.
// -1 for a null argument, a failed allocation or mutex.
int vx_mediatrans_init(void** instance, const vx_mediatrans_cfg_t* configuration);

// Destroys every receiver and sender of the instance, then the instance. -1 for null.
int vx_mediatrans_deinit(void* instance);

// Runs one operation with its argument (the length is not read) and returns its result.
// VX_MEDIATRANS_NONE returns -1 without a log; a number outside the table logs "not support
// operation" and returns -1.
int vx_mediatrans_ctrl(void* instance, unsigned int operation, void* argument, int length);

// Writes the broadcast MCS of "/opt/config/mcs.ini" (2 without the file) as decimal text into
// text (cut to size - 1 characters). -1 for a null text or a size below 1.
int vx_mediatrans_getparam(char* text, int size);

// Operation 17: stores the process-wide flag that picks the receivers' NACK send path; it
// outlives instances. Always 0.
int vx_mediatrans_set_unicast(unsigned char unicast);
unsigned char vx_mediatrans_get_unicast(void);

#endif
