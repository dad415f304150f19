/*
 * Receives media datagrams on two UDP links, one thread per receiver, and passes those that come
 * from the expected transmitter in a known layout to the instance's put-data callback. Creating a
 * receiver opens its handle and socket, records where NACK words are to be sent, registers a send
 * callback and then starts the thread; stopping clears the running flag, joins the thread and
 * frees the record. A broadcast receiver lives in the same list as a record whose own thread
 * merely waits. The instance mutex covers creation and destruction, while a separate link mutex
 * guards the feedback sockets and addresses.
 */
#include "vx_mediatrans_reciever.h"

#include "DebugSwitch.h"
#include "Mutex.h"
#include "NackModule.h"
#include "WifiBroadcastReceiver.h"
#include "vx_clock.h"
#include "vx_log.h"
#include "vx_mediatrans_utils.h"
#include "vx_socket.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

const char* const kLogger = "sys.mediatrans.reciever";
const char* const kDropFrame = "/tmp/debug_drop_frame";
const char* const kDrop24G = "/tmp/debug_drop_24g";
const char* const kRecvTimeout = "/tmp/debug_recv_timeout";
const char* const kRecov5G = "/tmp/debug_recov_5g";
// Also bounds how long stopping a link takes, since an idle receive thread rereads its running
// flag only when this wait ends.
const unsigned int kWaitMs = 300;
const int k24GBufSize = 2000;
const int kRecoveryCount = 2000;
// Kept apart from -1 so that the loop can skip an empty datagram and carry on, whereas -1 ends the
// thread.
const int kEmptyDatagram = -2;

// Where a link's feedback goes: the transmitter's address at the local media port.
struct FeedbackAddr {
    char szAddr[16];
    unsigned short u16Port;
};

// The feedback path of each link, written at creation and stop, read by "NackSend".
std::mutex g_linkMutex;
// There is one slot per link, not per receiver, so the receiver created last on a link supplies
// its feedback path. A socket and its address are always changed together under g_linkMutex.
int m_SockFd24G = -1;
int m_SockFd5G = -1;
// Port 0 means that the link has no feedback path, and requests are then dropped without a log.
FeedbackAddr m_24GAddr = {};
FeedbackAddr m_5GAddr = {};

void copyText(char (&to)[16], const char* from)
{
    // The endpoint's texts need not end within their 16 bytes: at most 15 are taken.
    size_t length = strnlen(from, sizeof(to) - 1);
    // Fifteen characters are enough for the longest dotted IPv4 text, and the byte after the
    // copied part always ends the string.
    memcpy(to, from, length);
    to[length] = '\0';
}

void sendFeedback(int fd, const FeedbackAddr& to, const std::vector<uint32_t>& words)
{
    // Both callers hold g_linkMutex during the send. forgetFeedbackSocket needs the same mutex
    // before a socket is closed, so the descriptor cannot be closed by freeRecord halfway through.
    if (fd <= 0 || words.empty()) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!!");
        return;
    }
    // The words go out as they lie in memory, four bytes each: three words make a 12-byte
    // datagram.
    if (vx_udp_send(fd, words.data(), static_cast<unsigned int>(words.size() * 4), to.szAddr,
                    to.u16Port) < 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_udp_send error!");
}

void Send24GRequest(const std::vector<uint32_t>& words)
{
    std::lock_guard<std::mutex> lock(g_linkMutex);
    // Both links can have a callback registered at the same time. The unicast flag lets one of
    // them through: 0 selects this one, a non-zero value selects Send5GRequest.
    if (m_24GAddr.u16Port != 0 && !vx_mediatrans_get_unicast())
        sendFeedback(m_SockFd24G, m_24GAddr, words);
}

void Send5GRequest(const std::vector<uint32_t>& words)
{
    std::lock_guard<std::mutex> lock(g_linkMutex);
    if (m_5GAddr.u16Port != 0 && vx_mediatrans_get_unicast())
        sendFeedback(m_SockFd5G, m_5GAddr, words);
}

bool is24G(const vx_mediatrans_reciever_t* rec)
{
    // The local port alone decides the link. A receiver on another port is treated as 5 GHz, which
    // affects its thread, debug switches and feedback slot.
    return rec->u16DstPort == VX_MEDIATRANS_24G_PORT;
}

// Waits at most 300 ms for one datagram and reads it: its length, 0 on time-out,
// kEmptyDatagram for a datagram without bytes, -1 on an error. from gets the sender's address
// text.
int receiveData(int fd, unsigned char* buffer, int size, char (&from)[16])
{
    if (fd <= 0 || buffer == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!!");
        return -1;
    }
    int event = 0;
    int ready = vx_select(&fd, 1, VX_SELECT_READ, kWaitMs, &event);
    if (ready == 0)
        return 0;
    if (ready < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "##### vx_mediatrans_recieve_data select error!");
        return -1;
    }
    // An empty datagram is taken off the queue here: the reader below fails on one, and
    // anyone on the network could then end the receive thread with it.
    char first;
    // MSG_PEEK leaves the datagram queued, so one with bytes is still whole for vx_udp_recv below.
    // MSG_DONTWAIT keeps this check from blocking if nothing is there after all; the result is
    // then -1, not 0, and control passes to the reader.
    if (recv(fd, &first, sizeof(first), MSG_PEEK | MSG_DONTWAIT) == 0) {
        recv(fd, &first, sizeof(first), MSG_DONTWAIT);
        return kEmptyDatagram;
    }
    unsigned short port = 0;
    int length = vx_udp_recv(fd, buffer, size, from, sizeof(from), &port, 0);
    if (length < 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "##### vx_udp_recv error!");
    return length;
}

// A datagram goes on only from the link's transmitter and in a media layout.
bool acceptDatagram(vx_mediatrans_reciever_t* rec, const unsigned char* data, int length,
                    const char* from)
{
    // The address is compared but the sender's port is not. The cheap text comparison comes first,
    // so datagrams from other hosts are not parsed. Refused ones are counted in u32Dropped and
    // otherwise pass without a log.
    if (strncmp(from, rec->szSrcAddr, sizeof(rec->szSrcAddr)) == 0 &&
        vx_mediatrans_reciever_accepts(data, length))
        return true;
    ++rec->u32Dropped;
    return false;
}

// The receive loop of both links; the 5 GHz link keeps the datagram counter and its messages.
// Its debug switch files are looked up twice a second, not for every datagram.
void receiveLoop(vx_mediatrans_reciever_t* rec, unsigned char* buffer, int size)
{
    const vx_mediatrans_cfg_t& cfg = rec->pstInst->stCfg;
    const bool link24G = is24G(rec);
    DebugSwitch dropSwitch(link24G ? kDrop24G : kDropFrame);
    DebugSwitch timeoutLog(kRecvTimeout);
    DebugSwitch recoveryLog(kRecov5G);
    int count = 0;
    // Ends in two ways: stopAndFree clears the flag, or the check on the callback and length below
    // breaks out.
    while (rec->u8Running == 1) {
        char from[16] = {};
        int length = receiveData(rec->s32Sock, buffer, size, from);
        if (length == kEmptyDatagram) {
            ++rec->u32Dropped;
            continue;
        }
        // Ends the thread for good, but the record stays in the list with its socket open. Its
        // thread can still be joined, so a later destroy or replacement cleans it up in the usual
        // way.
        if (cfg.pfnPutData == nullptr || length < 0) {
            VX_LOG(kLogger, VX_LOG_ERROR,
                   "##### Failed, parameter error, putData:%p, s32DataLen:%d",
                   reinterpret_cast<void*>(cfg.pfnPutData), length);
            break;
        }
        rec->s32DataLen = length;
        if (length == 0) {
            if (!link24G) {
                // A silent interval of 300 ms restarts the count, so the recovery message stands
                // for 2000 datagrams without such a gap.
                count = 0;
                if (timeoutLog.on(vx_clock_steady_coarse()))
                    VX_LOG(kLogger, VX_LOG_DEBUG, "##### RX 5G 接收超时");
            }
            continue;
        }
        if (!link24G) {
            if (count < kRecoveryCount)
                ++count;
            // The count stops at 2000 until the switch is on. Logging moves it to 2001, where
            // neither this test nor the increment above applies, so the message appears once and
            // not again until a time-out sets the count to 0.
            if (count == kRecoveryCount && recoveryLog.on(vx_clock_steady_coarse())) {
                VX_LOG(kLogger, VX_LOG_DEBUG, "##### 5G恢复 count:%d", count);
                count = kRecoveryCount + 1;
            }
        }
        // Placed after the counting and before the acceptance check: datagrams dropped by the
        // switch still count towards recovery but are not added to u32Dropped.
        if (dropSwitch.on(vx_clock_steady_coarse()))
            continue;
        if (acceptDatagram(rec, buffer, length, from))
            cfg.pfnPutData(rec->pvHandle, buffer, static_cast<unsigned int>(length), cfg.pvUser);
    }
    // Reached on a normal stop and on an error alike, so stopAndFree need not unregister. By the
    // time its join returns, the callback has been withdrawn and the socket may be closed.
    NackModule::getInstance().unRegisterSendCallback(rec->u16DstPort);
}

void* receive5G(void* argument)
{
    // Linux keeps 15 characters of a thread name, so this one shows up as "5G_vx_mediatran" and
    // the other link's as "24G_vx_mediatra".
    prctl(PR_SET_NAME, "5G_vx_mediatrans_recieve", 0, 0, 0);
    vx_mediatrans_reciever_t* rec = static_cast<vx_mediatrans_reciever_t*>(argument);
    receiveLoop(rec, rec->pu8DataBuf, VX_MEDIATRANS_RECIEVE_MAX);
    return nullptr;
}

void* receive24G(void* argument)
{
    prctl(PR_SET_NAME, "24G_vx_mediatrans_recieve", 0, 0, 0);
    unsigned char buffer[k24GBufSize];
    receiveLoop(static_cast<vx_mediatrans_reciever_t*>(argument), buffer,
                VX_MEDIATRANS_RECIEVE_MAX);
    return nullptr;
}

void linkTail(vx_mediatrans_link_t* head, vx_mediatrans_link_t* link)
{
    link->prev = head->prev;
    link->next = head;
    // The old last link must be updated while head->prev still leads to it, hence before the next
    // line. In an empty list head->prev is the head itself, so this sets head->next.
    head->prev->next = link;
    head->prev = link;
}

void unlink(vx_mediatrans_link_t* link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
    // Pointing the removed link at itself makes a second unlink harmless.
    link->prev = link->next = link;
}

vx_mediatrans_reciever_t* recordOf(vx_mediatrans_link_t* link)
{
    // Correct only while stLink is at the very start of the record; a member placed before it
    // would shift the pointer.
    return reinterpret_cast<vx_mediatrans_reciever_t*>(link);
}

// The link's feedback path no longer uses the socket about to be closed.
void forgetFeedbackSocket(int fd)
{
    std::lock_guard<std::mutex> lock(g_linkMutex);
    // Compared by descriptor because a newer receiver may have taken over the slot. In that case
    // the older one leaves the newer path alone.
    if (m_SockFd24G == fd) {
        m_SockFd24G = -1;
        m_24GAddr = {};
    }
    if (m_SockFd5G == fd) {
        m_SockFd5G = -1;
        m_5GAddr = {};
    }
}

// Frees a record that holds no thread (any more). A broadcast receiver is stopped first: its
// capture thread writes through the handle.
void freeRecord(vx_mediatrans_reciever_t* rec)
{
    // Also used for half-built records, so each resource is tested before it is released. The
    // configuration is reached through the instance, which must therefore outlive its records.
    const vx_mediatrans_cfg_t& cfg = rec->pstInst->stCfg;
    if (rec->pBroadcast)
        rec->pBroadcast->Stop();
    if (rec->pvHandle != nullptr && cfg.pfnClose != nullptr)
        cfg.pfnClose(rec->pvHandle);
    if (rec->pBroadcast) {
        rec->pBroadcast->UnRegisterDataCallback(cfg.pfnPutData, rec);
        sleep(1);
    }
    if (rec->s32Sock > 0) {
        // Must come before the close: the system may give the same number to the next socket
        // opened, and NACK words would then go out through it.
        forgetFeedbackSocket(rec->s32Sock);
        vx_close(rec->s32Sock);
    }
    if (rec->pBroadcast) {
        rec->pBroadcast->UnInit();
        rec->pBroadcast.reset();
    }
    free(rec->pu8DataBuf);
    // The record was made with new and owns a shared pointer, so it needs delete to run its
    // destructor; free would not do that.
    delete rec;
}

// Stops the record's thread, then unlinks and frees it.
void stopAndFree(vx_mediatrans_reciever_t* rec)
{
    rec->u8Running = 0;
    // Waits up to about 300 ms for an idle link thread, or about a second for the broadcast
    // holder, while the caller holds the instance mutex. The put-data callback runs on the link
    // thread, so destroying its own receiver from there would make the thread wait for itself.
    pthread_join(rec->hThread, nullptr);
    unlink(&rec->stLink);
    VX_LOG(kLogger, VX_LOG_DEBUG, "mediatrans reciever(%p  dst:%s:%d) exit success!",
           static_cast<void*>(rec), rec->szDstAddr, rec->u16DstPort);
    freeRecord(rec);
}

vx_mediatrans_reciever_t* findReciever(vx_mediatrans_inst_t* inst,
                                       const vx_mediatrans_endpoint_t* ep)
{
    for (vx_mediatrans_link_t* link = inst->stReceivers.next; link != &inst->stReceivers;
         link = link->next) {
        vx_mediatrans_reciever_t* rec = recordOf(link);
        // The source address is not part of the key: an endpoint with the same channel and
        // destination but a new transmitter matches the existing record, and creation replaces it.
        if (rec->u32Chn == ep->u32Chn && rec->u16DstPort == ep->u16DstPort &&
            strncmp(rec->szDstAddr, ep->szDstAddr, sizeof(rec->szDstAddr)) == 0)
            return rec;
    }
    return nullptr;
}

// Stops and frees the record of the endpoint's channel, destination address and port, if there
// is one, logging the message with its destination; the instance mutex is held.
void stopMatching(vx_mediatrans_inst_t* inst, const vx_mediatrans_endpoint_t* ep,
                  const char* message)
{
    if (vx_mediatrans_reciever_t* rec = findReciever(inst, ep)) {
        VX_LOG(kLogger, VX_LOG_DEBUG, message, rec->szDstAddr, rec->u16DstPort);
        stopAndFree(rec);
    }
}

// A zero-filled record of the instance, linked to nothing; null (logged) without memory.
vx_mediatrans_reciever_t* newRecord(vx_mediatrans_inst_t* inst)
{
    // The parentheses zero the plain members, and new, unlike calloc, also constructs the shared
    // pointer. The nothrow form turns lack of memory into a null result instead of an exception.
    vx_mediatrans_reciever_t* rec = new (std::nothrow) vx_mediatrans_reciever_t();
    if (rec == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "malloc MediaTransReciever failed");
        return nullptr;
    }
    rec->pstInst = inst;
    rec->s32Sock = -1;
    rec->stLink.prev = rec->stLink.next = &rec->stLink;
    return rec;
}

// The record's channel handle (from the open-for-write callback) and data buffer: false
// (logged; the record is to be freed) when the callback or the buffer is missing.
bool openRecord(vx_mediatrans_reciever_t* rec, unsigned int chn, const char* bufferMessage)
{
    const vx_mediatrans_cfg_t& cfg = rec->pstInst->stCfg;
    if (cfg.pfnOpenForWrite == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "openRead function is NULL!!");
        return false;
    }
    // A null handle does not count as a failure. freeRecord then skips the close callback, as it
    // does for a record that was never opened.
    rec->pvHandle = cfg.pfnOpenForWrite(chn);
    rec->pu8DataBuf = static_cast<unsigned char*>(malloc(VX_MEDIATRANS_RECIEVER_BUF));
    if (rec->pu8DataBuf == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "%s", bufferMessage);
        return false;
    }
    return true;
}

// Steps 2 to 7 of creating a unicast receiver; the instance mutex is held. 0 or -1, with
// nothing left behind on failure.
int createLocked(vx_mediatrans_inst_t* inst, const vx_mediatrans_endpoint_t* ep)
{
    vx_mediatrans_reciever_t* rec = newRecord(inst);
    if (rec == nullptr)
        return -1;
    bool ok = openRecord(rec, ep->u32Chn, "malloc pstMediaTransReciever->pu8DataBuf failed!");
    if (ok) {
        rec->u32Chn = ep->u32Chn;
        copyText(rec->szSrcAddr, ep->szSrcAddr);
        rec->u16SrcPort = ep->u16SrcPort;
        copyText(rec->szDstAddr, ep->szDstAddr);
        rec->u16DstPort = ep->u16DstPort;
        copyText(rec->szSrcAddr2, ep->szSrcAddr2);
        rec->u16SrcPort2 = ep->u16SrcPort2;
        copyText(rec->szDstAddr2, ep->szDstAddr2);
        rec->u16DstPort2 = ep->u16DstPort2;
        // Cleared so that a valid socket is the one way to set it again. The steps that fail
        // before linking all fall through to the common clean-up at the end.
        ok = false;
        if (rec->u16DstPort == 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "bad mediatrans reciever port(0)");
        } else {
            rec->s32Sock = vx_mediatrans_create_socket(rec->u16DstPort, rec->szDstAddr);
            if (rec->s32Sock < 0)
                VX_LOG(kLogger, VX_LOG_ERROR, "mediatrans reciever create socket failure!");
            else
                ok = true;
        }
    }
    if (ok) {
        const bool link24G = is24G(rec);
        if (link24G)
            VX_LOG(kLogger, VX_LOG_DEBUG, "##### 24G %s:%u 收流", rec->szDstAddr, rec->u16DstPort);
        else
            VX_LOG(kLogger, VX_LOG_DEBUG, "##### 5G 从 %s:%u 收流", rec->szDstAddr,
                   rec->u16DstPort);
        linkTail(&inst->stReceivers, &rec->stLink);
        // Set before the thread exists. Otherwise the thread could read 0 on its first test and
        // leave at once.
        rec->u8Running = 1;
        {
            std::lock_guard<std::mutex> lock(g_linkMutex);
            FeedbackAddr to = {};
            copyText(to.szAddr, rec->szSrcAddr);
            // Feedback goes to the transmitter's address but at this receiver's own port, not at
            // u16SrcPort. With u16DstPort 6000, the words are sent to port 6000 of the
            // transmitter.
            to.u16Port = rec->u16DstPort;
            (link24G ? m_SockFd24G : m_SockFd5G) = rec->s32Sock;
            (link24G ? m_24GAddr : m_5GAddr) = to;
        }
        // Registered before the thread starts because the thread unregisters on its way out. In
        // the reverse order, a thread that failed at once would unregister first and leave a
        // callback behind for a link nobody reads.
        NackModule::getInstance().registerSendCallback(rec->u16DstPort,
                                                       link24G ? Send24GRequest : Send5GRequest);
        if (pthread_create(&rec->hThread, nullptr, link24G ? receive24G : receive5G, rec) == 0) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "create mediatrans reciever(%p dst:%s:%d) success!",
                   static_cast<void*>(rec), rec->szDstAddr, rec->u16DstPort);
            return 0;
        }
        VX_LOG(kLogger, VX_LOG_ERROR, "create mediatrans reciever thread failure!");
        // No receive loop will run to withdraw the callback, so it is done here. freeRecord clears
        // the feedback slot when it closes the socket.
        NackModule::getInstance().unRegisterSendCallback(rec->u16DstPort);
        unlink(&rec->stLink);
    }
    // Takes the destination from the endpoint, since the record's own fields are still empty if
    // opening it failed.
    VX_LOG(kLogger, VX_LOG_DEBUG, "create mediatrans reciever(%p dst:%s:%d) fail!",
           static_cast<void*>(rec), ep->szDstAddr, ep->u16DstPort);
    freeRecord(rec);
    return -1;
}

}  // namespace

bool vx_mediatrans_reciever_accepts(const unsigned char* datagram, int length)
{
    if (datagram == nullptr || length <= 0)
        return false;
    vx_sysnet_slice_t slice;
    vx_sysnet_normal_t normal;
    // Each reader checks the datagram against its own layout and length. The normal layout is
    // tried only when the slice layout does not fit, and one match is enough.
    return vx_sysnet_read_slice(datagram, size_t(length), &slice) == VX_SYSNET_CHECK_OK ||
           vx_sysnet_read_normal(datagram, size_t(length), &normal) == VX_SYSNET_CHECK_OK;
}

int vx_mediatrans_create_reciever(vx_mediatrans_inst_t* instance, void* endpoint)
{
    if (instance == nullptr || endpoint == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    const vx_mediatrans_endpoint_t* ep = static_cast<const vx_mediatrans_endpoint_t*>(endpoint);
    locker_lock(&instance->hMainMutex);
    // The old receiver goes first so that its socket on the same address and port is closed before
    // the new one is made. If creation then fails, the endpoint is left without a receiver.
    stopMatching(instance, ep, "##### vx_mediatrans_create_reciever:: destory %s:%u ");
    int result = createLocked(instance, ep);
    locker_unlock(&instance->hMainMutex);
    return result;
}

int vx_mediatrans_destroy_reciever(vx_mediatrans_inst_t* instance, void* endpoint)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "##### vx_mediatrans_destroy_reciever:: enter");
    if (instance == nullptr || endpoint == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    const vx_mediatrans_endpoint_t* ep = static_cast<const vx_mediatrans_endpoint_t*>(endpoint);
    locker_lock(&instance->hMainMutex);
    stopMatching(instance, ep, "##### vx_mediatrans_destroy_reciever:: destroy %s:%u ");
    locker_unlock(&instance->hMainMutex);
    // Success is also reported when no record matched, so destroying twice is not an error.
    return 0;
}

int vx_mediatrans_destroy_all_reciever(vx_mediatrans_inst_t* instance)
{
    VX_LOG(kLogger, VX_LOG_ERROR, "##### vx_mediatrans_destroy_all_reciever:: enter");
    if (instance == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    locker_lock(&instance->hMainMutex);
    // The first link is read afresh each time because stopAndFree unlinks and frees the record it
    // is given.
    while (instance->stReceivers.next != &instance->stReceivers)
        stopAndFree(recordOf(instance->stReceivers.next));
    locker_unlock(&instance->hMainMutex);
    return 0;
}

// ---- the broadcast receiver holder ----

namespace {

const unsigned int kHolderWaitMs = 1000;

void* waitBroadcast(void* argument)
{
    prctl(PR_SET_NAME, "wb_vx_mediatrans_recieve", 0, 0, 0);
    vx_mediatrans_reciever_t* rec = static_cast<vx_mediatrans_reciever_t*>(argument);
    // This thread moves no data; the capture does that elsewhere. It gives the holder a thread to
    // join, so stopAndFree treats both kinds of record alike.
    while (rec->u8Running == 1)
        usleep(kHolderWaitMs * 1000);
    return nullptr;
}

// The first record of the instance that holds a broadcast receiver; with endpoint, the first of
// the endpoint's channel.
vx_mediatrans_reciever_t* findBroadcast(vx_mediatrans_inst_t* inst,
                                        const vx_mediatrans_endpoint_t* ep = nullptr)
{
    for (vx_mediatrans_link_t* link = inst->stReceivers.next; link != &inst->stReceivers;
         link = link->next) {
        vx_mediatrans_reciever_t* rec = recordOf(link);
        // Holders are created with channel 0, so an endpoint with another channel finds none.
        if (rec->pBroadcast && (ep == nullptr || rec->u32Chn == ep->u32Chn))
            return rec;
    }
    return nullptr;
}

template <typename Action>
void forEachBroadcast(vx_mediatrans_inst_t* inst, Action action)
{
    // The next link is read after the action has run, so an action must not unlink or free the
    // record.
    for (vx_mediatrans_link_t* link = inst->stReceivers.next; link != &inst->stReceivers;
         link = link->next) {
        vx_mediatrans_reciever_t* rec = recordOf(link);
        if (rec->pBroadcast)
            action(*rec->pBroadcast);
    }
}

// Steps 2 and 3 of creating the holder; the instance mutex is held. 0 or -1, with nothing left
// behind on failure.
int createBroadcastLocked(vx_mediatrans_inst_t* inst)
{
    vx_mediatrans_reciever_t* rec = newRecord(inst);
    if (rec == nullptr)
        return -1;
    const vx_mediatrans_cfg_t& cfg = inst->stCfg;
    bool ok = openRecord(rec, 0, "malloc pstMediaTransReciever->stFrameData.pu8DataBuf failed!");
    if (ok) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "============ CreateWifiBroadcastReceiver =========");
        std::shared_ptr<WifiBroadcastReceiver> receiver(new (std::nothrow) WifiBroadcastReceiver());
        // The receiver is stored in the record only after Init succeeds. If it fails, the shared
        // pointer destroys the object here, and freeRecord sees no broadcast part to stop or
        // uninitialise.
        ok = receiver && receiver->Init() == 0;
        if (ok) {
            // The record is registered as the callback's companion, so it must stay alive until
            // freeRecord unregisters the same pair.
            receiver->RegisterDataCallback(cfg.pfnPutData, rec);
            rec->pBroadcast = std::move(receiver);
        }
    }
    if (ok) {
        linkTail(&inst->stReceivers, &rec->stLink);
        rec->u8Running = 1;
        if (pthread_create(&rec->hThread, nullptr, waitBroadcast, rec) == 0) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "create mediatrans reciever(%p dst:%s:%d) success!",
                   static_cast<void*>(rec), rec->szDstAddr, rec->u16DstPort);
            return 0;
        }
        VX_LOG(kLogger, VX_LOG_ERROR, "create mediatrans reciever thread failure!");
        unlink(&rec->stLink);
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "create mediatrans reciever(%p dst:%s:%d) fail!",
           static_cast<void*>(rec), rec->szDstAddr, rec->u16DstPort);
    freeRecord(rec);
    return -1;
}

}  // namespace

int vx_mediatrans_create_broadcast_reciever(vx_mediatrans_inst_t* instance, void*)
{
    if (instance == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    locker_lock(&instance->hMainMutex);
    // A holder made before is replaced; the unicast receivers stay.
    if (vx_mediatrans_reciever_t* previous = findBroadcast(instance))
        stopAndFree(previous);
    // The new holder is idle: capture begins with the separate start operation, which supplies the
    // MAC.
    int result = createBroadcastLocked(instance);
    locker_unlock(&instance->hMainMutex);
    return result;
}

int vx_mediatrans_destroy_broadcast_reciever(vx_mediatrans_inst_t* instance, void* endpoint)
{
    if (instance == nullptr || endpoint == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    locker_lock(&instance->hMainMutex);
    if (vx_mediatrans_reciever_t* rec =
            findBroadcast(instance, static_cast<const vx_mediatrans_endpoint_t*>(endpoint))) {
        // Capture stops, but the record stays in the list with its handle and callback. It is
        // freed when a new holder replaces it or when all receivers are destroyed.
        rec->pBroadcast->Stop();
        VX_LOG(kLogger, VX_LOG_ERROR, "===== stop =====");
    }
    locker_unlock(&instance->hMainMutex);
    return 0;
}

// The queries, restart, start and stop walk the list without the instance mutex: the transport
// manager issues them from one control thread, and the signal query also comes from the
// put-data path, on the capture thread that a stop under the mutex would wait for.

int vx_mediatrans_get_broadcast_rssi(vx_mediatrans_inst_t* instance, void* signal)
{
    if (instance == nullptr || signal == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    // Without a holder nothing is written and the result is still 0, so the caller should preset
    // its variable.
    forEachBroadcast(instance, [signal](WifiBroadcastReceiver& receiver) {
        *static_cast<int8_t*>(signal) = receiver.GetRssi();
    });
    return 0;
}

int vx_mediatrans_get_broadcast_lost_rate(vx_mediatrans_inst_t* instance, void* rate)
{
    if (instance == nullptr || rate == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, parameter error");
        return -1;
    }
    forEachBroadcast(instance, [rate](WifiBroadcastReceiver& receiver) {
        const double figure = receiver.GetLostRate();
        // Copied bytewise, so the caller's buffer needs room for a double but not its alignment.
        memcpy(rate, &figure, sizeof(figure));
    });
    return 0;
}

int vx_mediatrans_broadcast_reciever_restart(vx_mediatrans_inst_t* instance, void*)
{
    if (instance == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, parameter error");
        return -1;
    }
    forEachBroadcast(instance, [](WifiBroadcastReceiver& receiver) {
        receiver.Clear();
        // Asks the C library to hand heap memory that is now free back to the system, which
        // freeing alone need not do.
        malloc_trim(0);
    });
    return 0;
}

int vx_mediatrans_broadcast_reciever_start(vx_mediatrans_inst_t* instance, void* endpoint)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "=== start ===");
    if (instance == nullptr || endpoint == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, parameter error");
        return -1;
    }
    vx_mediatrans_reciever_t* rec = findBroadcast(instance);
    // No holder is not an error: nothing is started and the caller gets 0.
    if (rec == nullptr)
        return 0;
    const vx_mediatrans_endpoint_t* ep = static_cast<const vx_mediatrans_endpoint_t*>(endpoint);
    // The text field need not end within its 16 bytes.
    const std::string mac(ep->szText, strnlen(ep->szText, sizeof(ep->szText)));
    // Ends a capture that may still be running for an earlier MAC before the new one starts.
    rec->pBroadcast->Stop();
    rec->pBroadcast->Start(mac);
    rec->pBroadcast->SetStreamType(int(ep->u32StreamType));
    VX_LOG(kLogger, VX_LOG_DEBUG, "=== start ===");
    return 0;
}

int vx_mediatrans_broadcast_reciever_stop(vx_mediatrans_inst_t* instance, void*)
{
    if (instance == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, parameter error");
        return -1;
    }
    // The record, handle and registration are kept, so a later start can use the same receiver
    // again.
    forEachBroadcast(instance, [](WifiBroadcastReceiver& receiver) { receiver.Stop(); });
    return 0;
}
