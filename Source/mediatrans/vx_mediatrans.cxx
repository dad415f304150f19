/*
 * Maps numbered control operations to the sender and receiver functions and manages the life of a
 * transport instance. vx_mediatrans_init builds an instance with a mutex and two empty lists,
 * vx_mediatrans_ctrl looks up a handler in a table indexed by the operation number, and
 * vx_mediatrans_deinit empties both lists before it frees the memory. The dispatcher takes no lock
 * itself; locking is left to the functions it calls. The unicast flag belongs to the process
 * rather than to an instance, so a change made through one instance affects them all.
 */
#include "vx_mediatrans.h"

#include "Mutex.h"
#include "vx_log.h"
#include "vx_mediatrans_reciever.h"
#include "vx_mediatrans_sender.h"
#include "vx_misc.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

namespace {

const char* const kLogger = "sys.mediatrans";
const char* const kMcsFile = "/opt/config/mcs.ini";
const int kDefaultMcs = 2;

// Which NACK send path the receivers use; set by operation 17, kept across instances.
std::atomic<unsigned char> g_unicast{0};

// Zeroed memory is not an empty list here. List walks end when a link equals the head, so both
// pointers must lead back to the head before the first walk, or it would follow a null pointer.
void makeEmpty(vx_mediatrans_link_t* head)
{
    head->prev = head;
    head->next = head;
}

int createSender(vx_mediatrans_inst_t* instance, void* argument)
{
    return vx_mediatrans_create_sender(instance,
                                       static_cast<const vx_mediatrans_endpoint_t*>(argument));
}

int destroySender(vx_mediatrans_inst_t* instance, void* argument)
{
    return vx_mediatrans_destroy_sender(instance,
                                        static_cast<const vx_mediatrans_endpoint_t*>(argument));
}

int switchSenderChannel(vx_mediatrans_inst_t* instance, void* argument)
{
    return vx_mediatrans_switch_sender_chn(instance,
                                           static_cast<const vx_mediatrans_endpoint_t*>(argument));
}

int createBroadcastSender(vx_mediatrans_inst_t* instance, void* argument)
{
    return vx_mediatrans_create_broadcast_sender(
        instance, static_cast<const vx_mediatrans_endpoint_t*>(argument));
}

// Operation 7: the argument is not read.
int destroyBroadcastSenders(vx_mediatrans_inst_t* instance, void*)
{
    return vx_mediatrans_destroy_all_broadcast_sender(instance);
}

int setBroadcastMcs(vx_mediatrans_inst_t* instance, void* argument)
{
    return vx_mediatrans_set_broadcast_mcs(instance, static_cast<const int*>(argument));
}

int restartBroadcastSenders(vx_mediatrans_inst_t* instance, void*)
{
    return vx_mediatrans_broadcast_sender_restart(instance);
}

int setUnicast(vx_mediatrans_inst_t*, void* argument)
{
    if (argument == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    // One byte is read through the pointer whatever the caller's type is, and the instance plays
    // no part because the flag is process-wide.
    return vx_mediatrans_set_unicast(*static_cast<const unsigned char*>(argument));
}

// Receiver functions already have this signature and stand in the table directly. The wrappers
// above adapt functions that take a typed argument or no argument.
typedef int (*Handler)(vx_mediatrans_inst_t* instance, void* argument);

// The handler of each operation; the empty slot is the operation that does nothing.
const Handler kHandlers[VX_MEDIATRANS_CMD_BUTT] = {
    createSender,                              // 0
    destroySender,                             // 1
    vx_mediatrans_create_reciever,             // 2
    vx_mediatrans_destroy_reciever,            // 3
    switchSenderChannel,                       // 4
    nullptr,                                   // 5 none
    createBroadcastSender,                     // 6
    destroyBroadcastSenders,                   // 7
    vx_mediatrans_create_broadcast_reciever,   // 8
    vx_mediatrans_destroy_broadcast_reciever,  // 9
    vx_mediatrans_get_broadcast_rssi,          // 10
    vx_mediatrans_get_broadcast_lost_rate,     // 11
    setBroadcastMcs,                           // 12
    restartBroadcastSenders,                   // 13
    vx_mediatrans_broadcast_reciever_restart,  // 14
    vx_mediatrans_broadcast_reciever_start,    // 15
    vx_mediatrans_broadcast_reciever_stop,     // 16
    setUnicast,                                // 17
};

}  // namespace

int vx_mediatrans_init(void** instance, const vx_mediatrans_cfg_t* configuration)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, " %s enter", "vx_mediatrans_init");
    if (instance == nullptr || configuration == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!");
        return -1;
    }
    vx_mediatrans_inst_t* created =
        static_cast<vx_mediatrans_inst_t*>(calloc(1, sizeof(vx_mediatrans_inst_t)));
    if (created == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "malloc failure!");
        return -1;
    }
    // Made before the rest of the setup, so a failure here has nothing but the memory block to
    // give back.
    if (locker_create(&created->hMainMutex) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "hMainMutex init failure");
        free(created);
        return -1;
    }
    created->stCfg = *configuration;
    makeEmpty(&created->stSenders);
    makeEmpty(&created->stReceivers);
    *instance = created;
    VX_LOG(kLogger, VX_LOG_DEBUG, "mediatrans init successed!!");
    return 0;
}

int vx_mediatrans_deinit(void* instance)
{
    if (instance == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    vx_mediatrans_inst_t* inst = static_cast<vx_mediatrans_inst_t*>(instance);
    // Receivers first, then senders.
    vx_mediatrans_destroy_all_reciever(inst);
    vx_mediatrans_destroy_all_sender(inst);
    // Emptying the receiver list locks this mutex, so it can be destroyed only after that work is
    // done.
    locker_destroy(&inst->hMainMutex);
    free(inst);
    VX_LOG(kLogger, VX_LOG_DEBUG, "mediatrans deinit successed!!");
    return 0;
}

int vx_mediatrans_ctrl(void* instance, unsigned int operation, void* argument, int length)
{
    (void)length;
    if (instance == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    // The table has 18 slots, so 17 is the last number accepted. A caller's -1 arrives as
    // 4294967295 because the parameter is unsigned, and is refused here too.
    if (operation >= VX_MEDIATRANS_CMD_BUTT) {
        VX_LOG(kLogger, VX_LOG_WARN, "not support operation: #%02x!", operation);
        return -1;
    }
    Handler handler = kHandlers[operation];
    if (handler == nullptr)
        return -1;
    return handler(static_cast<vx_mediatrans_inst_t*>(instance), argument);
}

int vx_mediatrans_getparam(char* text, int size)
{
    if (text == nullptr || size < 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    int mcs = kDefaultMcs;
    // mcs is preset as well as passed as the default, so the text is defined even if the reader
    // leaves the variable untouched.
    _vx_ini_readparam(kMcsFile, &mcs, kDefaultMcs);
    // With size 2 an MCS of 12 is written as "1"; with size 1 the text is empty. The result is
    // still 0 in both cases.
    snprintf(text, size_t(size), "%d", mcs);
    return 0;
}

int vx_mediatrans_set_unicast(unsigned char unicast)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "isUnicast %d", unicast);
    // Atomic because the NACK send callbacks read the flag without sharing a lock with the thread
    // that sets it.
    g_unicast = unicast;
    return 0;
}

unsigned char vx_mediatrans_get_unicast(void)
{
    return g_unicast;
}
