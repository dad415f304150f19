/*
 * Reads media frames through the instance's get-data callback and sends them on, with one record
 * and one thread per sender. Creation builds a record, opens its channel, prepares buffer and
 * output, links it into the instance's list and starts the thread; every exit goes through stop,
 * where a thread runs, and then release. Unicast threads cut each frame into datagrams for UDP
 * sockets, while broadcast threads hand headed pieces to a WifiBroadcastSender. The list changes
 * only under the instance's main mutex, which the public functions take before calling the
 * helpers. Piece counters are kept per record for unicast and shared by the process for broadcast.
 */
#include "vx_mediatrans_sender.h"

#include "ByteIO.h"
#include "DebugSwitch.h"
#include "WifiBroadcastSender.h"
#include "Mutex.h"
#include "Thread.h"
#include "vx_clock.h"
#include "vx_log.h"
#include "vx_mediatrans_utils.h"
#include "vx_socket.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace {

const char* const kLogger = "sys.mediatrans.sender";
const char* const kDebugSeqFile = "/tmp/debug_seq";

// The record derives from the link, so the cast is valid for a list member but not for the list
// head, which is a bare link. Loops must compare with the head before they call this.
vx_mediatrans_sender_t* senderOf(vx_mediatrans_link_t* link)
{
    return static_cast<vx_mediatrans_sender_t*>(link);
}

// The list is a ring through its head. An empty list has a head that points to itself, so the same
// four assignments serve the empty and the filled list.
void linkAtEnd(vx_mediatrans_link_t* head, vx_mediatrans_link_t* link)
{
    link->prev = head->prev;
    link->next = head;
    // The old last link is reached through head->prev, so this must come before head->prev is
    // overwritten below.
    head->prev->next = link;
    head->prev = link;
}

void unlink(vx_mediatrans_link_t* link)
{
    // A null next marks a record that is not in a list, such as one whose creation failed before
    // startSender linked it. This lets release call unlink on a half-built record.
    if (link->next == nullptr)
        return;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->prev = nullptr;
    link->next = nullptr;
}

// An address text of the endpoint, cut to 15 characters: the endpoint's field need not end in
// a NUL.
void copyAddress(char (&to)[16], const char (&from)[16])
{
    size_t length = strnlen(from, sizeof(from) - 1);
    memcpy(to, from, length);
    to[length] = '\0';
}

bool sameDestination(const vx_mediatrans_sender_t* sender, const char* address, unsigned short port)
{
    // The address is compared as text, so two spellings of one address count as different
    // destinations. Port and address must both match.
    return sender->u16DstPort == port && strncmp(sender->szDstAddr, address, 15) == 0;
}

// The first sender of the destination, and of the channel when one is given.
vx_mediatrans_sender_t* findSender(vx_mediatrans_inst_t* instance, const char* address,
                                   unsigned short port, const unsigned int* chn = nullptr)
{
    // The caller holds the main mutex, both for this walk and for as long as it uses the result;
    // otherwise another call could release the record. The walk ends when it comes back to the
    // head.
    for (vx_mediatrans_link_t* link = instance->stSenders.next; link != &instance->stSenders;
         link = link->next) {
        vx_mediatrans_sender_t* sender = senderOf(link);
        if (sameDestination(sender, address, port) && (chn == nullptr || sender->u32Chn == *chn))
            return sender;
    }
    return nullptr;
}

void closeSocket(int* fd)
{
    // Descriptor 0 counts as not open, so a zeroed field never closes the process's standard
    // input. The field becomes -1 afterwards, which makes a second call harmless.
    if (*fd > 0)
        vx_close(*fd);
    *fd = -1;
}

// Stops the thread of a sender (it ends within one read) and waits for it.
void stop(vx_mediatrans_sender_t* sender)
{
    // The flag must fall before the wait, or the thread's loop would never end. Callers hold the
    // main mutex while they wait here, so a get-data callback must not call a function that takes
    // that mutex: both threads would then wait for each other.
    sender->u8Running = 0;
    if (sender->bThreadStarted)
        thread_destroy(sender->hThread);
    // Cleared so that a second stop does not wait for a thread that has already been joined.
    sender->bThreadStarted = false;
}

// Releases a stopped sender: channel, first socket, list link and mutex, buffer, the broadcast
// link's sender, second socket, record.
void release(vx_mediatrans_sender_t* sender)
{
    // failCreation also comes here with a record that is only partly built, so each step first
    // checks that its resource exists. The thread must have ended or never started, since it uses
    // the channel, the buffer and the output without asking whether they are still there.
    vx_mediatrans_close_fn close = sender->pInst->stCfg.pfnClose;
    if (sender->pChnHandle != nullptr && close != nullptr)
        close(sender->pChnHandle);
    sender->pChnHandle = nullptr;
    closeSocket(&sender->s32Sock1);
    unlink(sender);
    if (sender->bMutexInited)
        locker_destroy(&sender->hMutex);
    sender->pu8Buf.reset();
    if (sender->pBroadcastSender)
        sender->pBroadcastSender->UnInit();
    sender->pBroadcastSender.reset();
    closeSocket(&sender->s32Sock2);
    // The log line reads the record's address and port, so it must stand before the delete.
    VX_LOG(kLogger, VX_LOG_DEBUG, "mediatrans sender(%p dst:%s:%d) exit success!",
           static_cast<void*>(sender), sender->szDstAddr, sender->u16DstPort);
    delete sender;
}

// Where the pieces of a normal-mode frame go: the destination through socket 1, and the second
// destination through socket 2 when the sender has one. Only the first destination's result
// decides whether the frame goes on: a missing second receiver must not cut off the first.
struct NormalSink {
    vx_mediatrans_sender_t* sender;
    // Decided once per frame by the sender thread, so the pieces of one frame are either all
    // logged or not logged at all.
    bool logSequence;

    // count is a number of pieces, not of iovec entries: each piece takes two entries, and the
    // entry at 2 * i starts with its header. For 3 pieces the headers are entries 0, 2 and 4. The
    // logged sequence is the little-endian 32-bit value at byte 2 of the header.
    static uint32_t send(const struct iovec* parts, uint32_t count, void* user)
    {
        const NormalSink* sink = static_cast<const NormalSink*>(user);
        vx_mediatrans_sender_t* sender = sink->sender;
        for (uint32_t i = 0; sink->logSequence && i < count; ++i)
            VX_LOG(kLogger, VX_LOG_DEBUG, "seqAbs:%u",
                   ByteReader<uint32_t, 4>::ReadLittleEndian(
                       static_cast<const uint8_t*>(parts[2 * i].iov_base) + 2));
        uint32_t sent = vx_mediatrans_udp_send(sender->s32Sock1, parts, count, sender->szDstAddr,
                                               sender->u16DstPort);
        if (sender->u32SecondDst == 1)
            vx_mediatrans_udp_send(sender->s32Sock2, parts, count, sender->szDstAddr2,
                                   sender->u16DstPort2);
        return sent;
    }
};

// Application mode sends to the first destination alone: u32SecondDst is not looked at here,
// although createLocked stores it for both modes.
struct AppSink {
    vx_mediatrans_sender_t* sender;

    static uint32_t send(const struct iovec* parts, uint32_t count, void* user)
    {
        vx_mediatrans_sender_t* sender = static_cast<const AppSink*>(user)->sender;
        return vx_mediatrans_udp_send(sender->s32Sock1, parts, count, sender->szDstAddr,
                                      sender->u16DstPort);
    }
};

// Normal mode counters: the absolute sequence is raised before each piece (the first piece of
// a sender carries 1); the video (audio) frame number before each frame's first piece (the
// first frame carries 1); the frame counter after each frame (the first frame carries 0).
int sendNormal(vx_mediatrans_sender_t* sender, uint32_t len, const media_head_s* head,
               bool logSequence)
{
    const bool audio = head->u32EncodeType == 1;
    const uint32_t frameNo = audio ? ++sender->u32AudioFrameNo : ++sender->u32VideoFrameNo;
    NormalSink state = {sender, logSequence};
    vx_sysnet_sink_t sink = {NormalSink::send, &state};
    // The cutter gets the next sequence to use and leaves the first unused one behind, so one less
    // is stored. With u32SeqAbs at 0 and a frame of 3 pieces, seq starts at 1, the pieces carry 1,
    // 2 and 3, seq comes back as 4 and 3 is stored.
    uint32_t seq = sender->u32SeqAbs + 1;
    int result = vx_sysnet_cut_normal(sender->pu8Data, len,
                                      audio ? VX_SYSNET_KIND_AUDIO : VX_SYSNET_KIND_VIDEO, head,
                                      uint16_t(sender->u32FrameCnt), frameNo, &seq, &sink);
    sender->u32SeqAbs = seq - 1;
    // Raised after the cut, even if sending failed. The header gets the low 16 bits, so the frame
    // after number 65535 carries 0.
    ++sender->u32FrameCnt;
    return result;
}

// Application mode: the frame counter is raised before each frame (the first carries 1); the
// 36 bytes of the description go in front of the data.
int sendApp(vx_mediatrans_sender_t* sender, uint32_t len, const media_head_s* head)
{
    const uint8_t kind =
        head->u32EncodeType == 1 ? VX_SYSNET_APP_KIND_AUDIO : VX_SYSNET_APP_KIND_VIDEO;
    // The description is written into the room in front of the frame, so the data need not be
    // moved. That room must therefore hold at least VX_MEDIA_HEAD_APP_LEN bytes. A frame of 1000
    // bytes becomes one stream of 1036.
    uint8_t* stream = sender->pu8Data - VX_MEDIA_HEAD_APP_LEN;
    vx_media_head_wl36(stream, head);
    ++sender->u32FrameCnt;
    AppSink state = {sender};
    vx_sysnet_sink_t sink = {AppSink::send, &state};
    return vx_sysnet_cut_app(stream, VX_MEDIA_HEAD_APP_LEN + len, kind,
                             uint16_t(sender->u32FrameCnt), &sink);
}

// Body of a unicast sender's thread. Each turn reads one frame and sends it completely before
// u8Running is looked at again, so a stop waits for the read and the sending in progress.
int senderThread(void* argument)
{
    // Linux keeps 15 characters of a thread name, so tools show this thread as "vx_mediatrans_s".
    prctl(PR_SET_NAME, "vx_mediatrans_send");
    vx_mediatrans_sender_t* sender = static_cast<vx_mediatrans_sender_t*>(argument);
    const vx_mediatrans_cfg_t& cfg = sender->pInst->stCfg;
    DebugSwitch sequenceLog(kDebugSeqFile);
    while (sender->u8Running) {
        // The frame is read behind the reserved room, which sendApp later fills with the
        // description.
        sender->pu8Data = sender->pu8Buf.get() + VX_MEDIATRANS_SENDER_ROOM;
        if (cfg.pfnGetData == nullptr) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Get Data function is NULL!!");
            break;
        }
        // Cleared for every read, so a field the callback leaves alone does not keep the value of
        // the frame before.
        media_head_s head = {};
        // Held for the read but not for the sending. A channel switch can thus wait for one
        // callback call, yet never for the network, and the handle cannot be closed in the middle
        // of a read.
        locker_lock(&sender->hMutex);
        int length = cfg.pfnGetData(sender->pChnHandle, sender->pu8Data, sender->u32ReadMax,
                                    cfg.pvUser, &head);
        locker_unlock(&sender->hMutex);
        // Empty, failed and oversized reads are dropped without touching a counter. There is no
        // pause here, so the pace of the loop is set by how long the callback waits for data.
        if (length <= 0 || uint32_t(length) > sender->u32ReadMax)
            continue;
        if (sender->u8AppMode)
            sendApp(sender, uint32_t(length), &head);
        else
            sendNormal(sender, uint32_t(length), &head, sequenceLog.on(vx_clock_steady_coarse()));
    }
    return 0;
}

// Common end of a failed creation. It must not be used once the thread runs, because release does
// not stop it, and the caller must not touch the record afterwards because it has been deleted.
int failCreation(vx_mediatrans_sender_t* sender)
{
    VX_LOG(kLogger, VX_LOG_ERROR, "create mediatrans sender(%p dst:%s:%d) failed!",
           static_cast<void*>(sender), sender->szDstAddr, sender->u16DstPort);
    release(sender);
    return -1;
}

// A new sender record of the endpoint (channel, the four endpoints), with its channel open,
// after the release of the instance's sender of the same destination. Null after a logged
// failure.
vx_mediatrans_sender_t* newSender(vx_mediatrans_inst_t* instance,
                                  const vx_mediatrans_endpoint_t* endpoint)
{
    char address[16];
    copyAddress(address, endpoint->szDstAddr);
    // The match is by address and port alone, so a sender of another channel or of the other kind
    // (unicast or broadcast) is replaced too. It is gone before the new one is built: a failure
    // further down leaves the destination without a sender.
    vx_mediatrans_sender_t* existing = findSender(instance, address, endpoint->u16DstPort);
    if (existing != nullptr) {
        stop(existing);
        release(existing);
    }

    vx_mediatrans_sender_t* sender = new (std::nothrow) vx_mediatrans_sender_t();
    if (sender == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "malloc pstMediaTransSender failed");
        return nullptr;
    }
    // Set before the first step that can fail, because release reads the close callback through
    // pInst.
    sender->pInst = instance;
    sender->u32Chn = endpoint->u32Chn;
    copyAddress(sender->szSrcAddr, endpoint->szSrcAddr);
    sender->u16SrcPort = endpoint->u16SrcPort;
    copyAddress(sender->szDstAddr, endpoint->szDstAddr);
    sender->u16DstPort = endpoint->u16DstPort;
    copyAddress(sender->szSrcAddr2, endpoint->szSrcAddr2);
    sender->u16SrcPort2 = endpoint->u16SrcPort2;
    copyAddress(sender->szDstAddr2, endpoint->szDstAddr2);
    sender->u16DstPort2 = endpoint->u16DstPort2;
    const vx_mediatrans_cfg_t& cfg = instance->stCfg;
    if (cfg.pfnOpenForRead == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "openRead function is NULL!!");
        failCreation(sender);
        return nullptr;
    }
    // From here on the handle belongs to the record, and release gives it back through the close
    // callback, also when a later creation step fails.
    sender->pChnHandle = cfg.pfnOpenForRead(sender->u32Chn);
    return sender;
}

// Links a prepared sender into the instance's list and starts its thread. 0, or -1 with the
// sender released.
int startSender(vx_mediatrans_sender_t* sender, int (*entry)(void*))
{
    // Linked before it is ready; the main mutex held by the caller keeps other calls from finding
    // it in that state. On failure release takes it out again.
    linkAtEnd(&sender->pInst->stSenders, sender);
    if (locker_create(&sender->hMutex) != 0)
        return failCreation(sender);
    // Tells release that there is a mutex to destroy.
    sender->bMutexInited = true;
    // Must be 1 before the thread exists: a thread that starts quickly would otherwise read 0 and
    // leave its loop at once.
    sender->u8Running = 1;
    if (thread_create(&sender->hThread, entry, sender) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "create mediatrans sender thread failure!");
        sender->u8Running = 0;
        return failCreation(sender);
    }
    // Set only after the thread was really created, since stop waits for hThread on the strength
    // of this flag.
    sender->bThreadStarted = true;
    return 0;
}

// Runs under the main mutex. Buffer and sockets must be complete before startSender, because the
// thread uses them from its first turn.
int createLocked(vx_mediatrans_inst_t* instance, const vx_mediatrans_endpoint_t* endpoint)
{
    vx_mediatrans_sender_t* sender = newSender(instance, endpoint);
    if (sender == nullptr)
        return -1;
    sender->u8AppMode = endpoint->u8AppMode;
    sender->u32SecondDst = endpoint->u32SecondDst;

    sender->u32BufSize =
        sender->u8AppMode ? VX_MEDIATRANS_SENDER_APP_BUF : VX_MEDIATRANS_SENDER_BUF;
    sender->pu8Buf.reset(new (std::nothrow) uint8_t[sender->u32BufSize]());
    if (!sender->pu8Buf) {
        VX_LOG(kLogger, VX_LOG_ERROR, "malloc pstMediaTransSender->stFrameData.pu8DataBuf failed");
        return failCreation(sender);
    }
    // The limit given to the callback leaves out the room in front, so a read that keeps to it
    // ends at the buffer's end at the latest.
    sender->u32ReadMax = sender->u32BufSize - VX_MEDIATRANS_SENDER_ROOM;
    sender->pu8Data = sender->pu8Buf.get() + VX_MEDIATRANS_SENDER_ROOM;

    sender->s32Sock1 = vx_mediatrans_create_socket(sender->u16SrcPort, sender->szSrcAddr);
    if (sender->s32Sock1 < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "mediatrans reciever create socket failure!");
        return failCreation(sender);
    }
    // Opened even when u32SecondDst is not 1, so a second source that cannot be opened fails the
    // whole creation.
    sender->s32Sock2 = vx_mediatrans_create_socket(sender->u16SrcPort2, sender->szSrcAddr2);
    if (sender->s32Sock2 < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create socket");
        return failCreation(sender);
    }

    // startSender has already released the record when it fails, so calling failCreation here
    // would free it twice.
    if (startSender(sender, senderThread) != 0)
        return -1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "create mediatrans sender thread success!");
    VX_LOG(kLogger, VX_LOG_DEBUG, "create mediatrans sender(%p dst:%s:%d) success!",
           static_cast<void*>(sender), sender->szDstAddr, sender->u16DstPort);
    return 0;
}

// Logs and refuses a missing instance or endpoint.
bool refused(const vx_mediatrans_inst_t* instance, const vx_mediatrans_endpoint_t* endpoint)
{
    if (instance != nullptr && endpoint != nullptr)
        return false;
    VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
    return true;
}

}  // namespace

int vx_mediatrans_create_sender(vx_mediatrans_inst_t* instance,
                                const vx_mediatrans_endpoint_t* endpoint)
{
    if (refused(instance, endpoint))
        return -1;
    locker_lock(&instance->hMainMutex);
    int result = createLocked(instance, endpoint);
    locker_unlock(&instance->hMainMutex);
    return result;
}

// Unlike creation and switching, this also compares the channel, so a sender that has since been
// switched to another channel is not matched by its old one. Finding nothing is no error: the
// result is still 0.
int vx_mediatrans_destroy_sender(vx_mediatrans_inst_t* instance,
                                 const vx_mediatrans_endpoint_t* endpoint)
{
    if (refused(instance, endpoint))
        return -1;
    char address[16];
    copyAddress(address, endpoint->szDstAddr);
    locker_lock(&instance->hMainMutex);
    vx_mediatrans_sender_t* found =
        findSender(instance, address, endpoint->u16DstPort, &endpoint->u32Chn);
    if (found != nullptr) {
        stop(found);
        release(found);
    }
    locker_unlock(&instance->hMainMutex);
    // The text comes from the local copy of the address, because the record has already been
    // deleted.
    VX_LOG(kLogger, VX_LOG_DEBUG, "destroy mediatrans sender(%p dst:%s:%d) success!",
           static_cast<void*>(found), address, endpoint->u16DstPort);
    return 0;
}

int vx_mediatrans_switch_sender_chn(vx_mediatrans_inst_t* instance,
                                    const vx_mediatrans_endpoint_t* endpoint)
{
    if (refused(instance, endpoint))
        return -1;
    char address[16];
    copyAddress(address, endpoint->szDstAddr);
    // The main mutex keeps the sender from being released while its channel changes; the
    // sender's own mutex keeps its thread from reading a closed handle.
    locker_lock(&instance->hMainMutex);
    vx_mediatrans_sender_t* sender = findSender(instance, address, endpoint->u16DstPort);
    // Stays -1 for an unknown destination, a sender without an open handle, or a missing callback.
    int result = -1;
    if (sender != nullptr) {
        const vx_mediatrans_cfg_t& cfg = instance->stCfg;
        // The order is main mutex first, then the sender's own. The unicast thread takes only its
        // own, so the two cannot block each other.
        locker_lock(&sender->hMutex);
        if (sender->pChnHandle != nullptr && cfg.pfnClose != nullptr) {
            cfg.pfnClose(sender->pChnHandle);
            sender->pChnHandle = nullptr;
            sender->u32Chn = endpoint->u32Chn;
            if (cfg.pfnOpenForRead == nullptr) {
                VX_LOG(kLogger, VX_LOG_ERROR, "openRead function is NULL!!");
            } else {
                sender->pChnHandle = cfg.pfnOpenForRead(sender->u32Chn);
                result = 0;
            }
        } else {
            VX_LOG(kLogger, VX_LOG_ERROR, "pChnHandle is NULL OR close function is NULL!!");
        }
        locker_unlock(&sender->hMutex);
    }
    locker_unlock(&instance->hMainMutex);
    return result;
}

// Covers unicast and broadcast senders alike. A null instance counts as nothing to do and gives 0.
int vx_mediatrans_destroy_all_sender(vx_mediatrans_inst_t* instance)
{
    if (instance == nullptr)
        return 0;
    locker_lock(&instance->hMainMutex);
    // release unlinks the record, so the head's next is a new sender on each turn and the loop
    // ends when the head points to itself again.
    while (instance->stSenders.next != &instance->stSenders) {
        vx_mediatrans_sender_t* sender = senderOf(instance->stSenders.next);
        stop(sender);
        release(sender);
    }
    locker_unlock(&instance->hMainMutex);
    VX_LOG(kLogger, VX_LOG_DEBUG, "Destroy all mediatrans sender success.");
    return 0;
}

// ---- the broadcast sender ----

namespace {

const char* const kSliceSendFile = "/tmp/slice_send";
const char* const kSliceAudioSendFile = "/tmp/slice_asend";
const uint32_t kBroadcastPiece = VX_SYSNET_SLICE_BROADCAST_PAYLOAD_MAX;
const uint32_t kPiecesPerBlock = 8;
const uint32_t kBlockBytes = kBroadcastPiece * kPiecesPerBlock;  // 11520
static_assert(int(VX_MEDIATRANS_BROADCAST_ROOM) >= int(VX_SYSNET_SLICE_HEAD_LEN),
              "the first piece's header goes into the room in front of the frame");
// Compared with u32FrameType to choose the kind written into a piece's header. Which of the two
// cutters runs is decided separately, by u32EncodeType in broadcastSenderThread.
const int kFrameTypeAudio = 2;
const auto kRefusedPiecePause = std::chrono::milliseconds(100);
const auto kFailedReadPause = std::chrono::milliseconds(100);

// The piece counters of every broadcast sender of the process.
std::atomic<uint16_t> g_broadcastFrameCnt{0};
// Atomic because each broadcast sender has its own thread. They are not reset when a sender is
// created, so numbering continues across a restart, and with two senders running each one's own
// numbers can show gaps.
std::atomic<uint32_t> g_videoSequence{0};
std::atomic<uint32_t> g_videoSeqOfFrame{0};
std::atomic<uint32_t> g_audioSequence{0};
std::atomic<uint32_t> g_audioSeqOfFrame{0};

// One piece of a video frame, where it lies in the sender's buffer.
struct BroadcastFramePiece {
    // Points into the sender's buffer and owns nothing, so it is good until the next frame is read
    // over it.
    uint8_t* pu8Data = nullptr;
    uint16_t u16Len = 0;
    uint16_t u16Index = 0;
    uint16_t u16Count = 0;
    uint16_t u16FrameCnt = 0;
    // A frame of 70000 bytes gives 4464 here.
    uint16_t u16FrameLen = 0;  // low 16 bits
};

// Cuts a video frame of len bytes into whole blocks of 8 pieces: full pieces of 1440 bytes
// while 8 of them fit, then the rest in 8 equal pieces, the last one taking what does not
// divide (a rest of 0 gives 8 empty pieces).
std::vector<BroadcastFramePiece> cutVideoFrame(uint8_t* data, uint32_t len, uint16_t frameCnt)
{
    // A frame of 13005 bytes gives 8 full pieces (11520 bytes) and a rest of 1485, so small is 185
    // and count 16. Pieces 8 to 14 carry 185 bytes each and piece 15 the remaining 190. A frame of
    // 5 bytes gives seven empty pieces and a last one of 5.
    const uint32_t full = len / kBlockBytes * kPiecesPerBlock;
    const uint32_t rest = len % kBlockBytes;
    const uint32_t small = rest / kPiecesPerBlock;
    // The 8 pieces of the rest are added even when the rest is 0, which keeps the count a multiple
    // of 8 and never below 8.
    const uint32_t count = full + kPiecesPerBlock;
    std::vector<BroadcastFramePiece> pieces(count);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = i < full ? kBroadcastPiece : small;
        if (i == count - 1)
            length = len - offset;
        BroadcastFramePiece& piece = pieces[i];
        piece.pu8Data = data + offset;
        piece.u16Len = uint16_t(length);
        piece.u16Index = uint16_t(i);
        piece.u16Count = uint16_t(count);
        piece.u16FrameCnt = frameCnt;
        piece.u16FrameLen = uint16_t(len);
        offset += length;
    }
    return pieces;
}

// Hands one piece to the link until it took every byte. False (logged, after a pause that lets
// the link drain) when it refused the rest.
bool inputPiece(WifiBroadcastSender& link, const uint8_t* piece, uint32_t length)
{
    uint32_t taken = 0;
    while (taken < length) {
        const int result = link.InputData(piece + taken, length - taken, 0);
        // 0 counts as a refusal as well, since a link that takes nothing would keep this loop
        // turning forever. Bytes taken before the refusal are not called back.
        if (result < 1) {
            VX_LOG(kLogger, VX_LOG_ERROR, "send failure!!!");
            std::this_thread::sleep_for(kRefusedPiecePause);
            return false;
        }
        taken += uint32_t(result);
    }
    return true;
}

// Pieces go out in place: each header is written into the 32 bytes in front of its piece (the
// sender's room in front of the frame, then the end of the pieces before, which the link has
// copied already).
void inputInPlace(vx_mediatrans_sender_t* sender, uint8_t* piece, uint32_t length,
                  const _vx_sysnet_slice_head& slice)
{
    // Pieces must go out in ascending order, since each header destroys the end of the data before
    // it. The header of the piece at offset 1440 overwrites bytes 1408 to 1439 of the frame, which
    // belong to the piece just sent.
    uint8_t* headed = piece - VX_SYSNET_SLICE_HEAD_LEN;
    vx_sysnet_slice_head_wl(headed, &slice);
    // The result is not used: a refused piece is lost and the caller goes on with the next one,
    // which then has its own try.
    inputPiece(*sender->pBroadcastSender, headed, VX_SYSNET_SLICE_HEAD_LEN + length);
}

void writeBroadcastVideo(vx_mediatrans_sender_t* sender, uint32_t len, const media_head_s* head,
                         bool logPieces)
{
    const std::vector<BroadcastFramePiece> pieces =
        cutVideoFrame(sender->pu8Data, len, g_broadcastFrameCnt);
    for (const BroadcastFramePiece& piece : pieces) {
        // A stopping sender drops the rest of its frame rather than wait for a full link.
        if (!sender->u8Running)
            break;
        _vx_sysnet_slice_head slice = {};
        slice.u16Kind =
            head->u32FrameType == kFrameTypeAudio ? VX_SYSNET_KIND_AUDIO : VX_SYSNET_KIND_VIDEO;
        slice.u16PayloadLen = piece.u16Len;
        if (slice.u16Kind == VX_SYSNET_KIND_VIDEO) {
            _vx_sysnet_prt_media& video = slice.stVideo;
            // Start and end need both the position in this read and the callback's flag. A frame
            // that arrives in several reads thus gets one start and one end, provided the callback
            // flags just its first and last read.
            video.u8FrameStart = piece.u16Index == 0 && head->u8StartFlag == 1;
            video.u8FrameEnd = piece.u16Index == piece.u16Count - 1 && head->u8EndFlag == 1;
            // Raised before use, so the first flagged frame of the process carries 1. Reads
            // without a start flag keep the number of the frame they continue.
            if (video.u8FrameStart)
                ++g_videoSeqOfFrame;
            video.u8Frametype = uint8_t(head->u32FrameType);
            video.u32SeqOfFrame = g_videoSeqOfFrame;
            // Raised after use: the first video piece carries 0. Pieces marked as audio do not use
            // up a number.
            video.u32Sequence = g_videoSequence++;
            video.u16PayloadLen = piece.u16Len;
            video.u64TimeStamp = head->u64Pts;
            video.u16HeadLen = VX_SYSNET_SLICE_INFO_LEN;
        }
        if (logPieces)
            VX_LOG(kLogger, VX_LOG_DEBUG, "u8Frametype:%d, len:%d start:%d end:%d ",
                   int(head->u32FrameType), int(piece.u16Len), slice.stVideo.u8FrameStart,
                   slice.stVideo.u8FrameEnd);
        inputInPlace(sender, piece.pu8Data, piece.u16Len, slice);
    }
    // Counts reads rather than flagged frames, and also one that a stop cut short.
    ++g_broadcastFrameCnt;
}

void writeBroadcastAudio(vx_mediatrans_sender_t* sender, uint32_t len, const media_head_s* head,
                         bool logPieces)
{
    // Rounds up: 3000 bytes give 3 pieces of 1440, 1440 and 120 bytes, while exactly 1440 give
    // one. Unlike video there are no empty pieces and no blocks of 8.
    const uint32_t count = (len + kBroadcastPiece - 1) / kBroadcastPiece;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* piece = sender->pu8Data + i * kBroadcastPiece;
        const uint32_t length = std::min(len - i * kBroadcastPiece, kBroadcastPiece);
        _vx_sysnet_slice_head slice = {};
        slice.u16Kind =
            head->u32FrameType == kFrameTypeAudio ? VX_SYSNET_KIND_AUDIO : VX_SYSNET_KIND_VIDEO;
        slice.u16PayloadLen = uint16_t(length);
        if (slice.u16Kind == VX_SYSNET_KIND_AUDIO) {
            _vx_sysnet_slice_audioInfo& audio = slice.stAudio;
            // Every audio piece counts as a frame of its own, with start and end both set, so the
            // two counters rise together, once per piece.
            audio.u32SeqOfFrame = g_audioSeqOfFrame;
            audio.u32Sequence = g_audioSequence;
            audio.u8FrameStart = 1;
            audio.u8FrameEnd = 1;
            audio.u64TimeStamp = head->u64Pts;
        }
        ++g_audioSeqOfFrame;
        ++g_audioSequence;
        if (logPieces) {
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "u8Frametype:%d, packseq:%d, num:%d, len:%d start:%d end:%d ",
                   int(head->u32FrameType), int(i), int(count), int(length),
                   slice.stAudio.u8FrameStart, slice.stAudio.u8FrameEnd);
            VX_LOG(kLogger, VX_LOG_DEBUG, "u32SeqOfFrame:%d u32Sequence:%d",
                   int(slice.stAudio.u32SeqOfFrame), int(slice.stAudio.u32Sequence));
        }
        inputInPlace(sender, piece, length, slice);
    }
}

// Body of a broadcast sender's thread. pu8Data is set once at creation and stays put, since the
// headers go into the space in front of each piece and do not move it.
int broadcastSenderThread(void* argument)
{
    prctl(PR_SET_NAME, "vx_mediatrans_broadcast_send");
    vx_mediatrans_sender_t* sender = static_cast<vx_mediatrans_sender_t*>(argument);
    const vx_mediatrans_cfg_t& cfg = sender->pInst->stCfg;
    DebugSwitch videoLog(kSliceSendFile);
    DebugSwitch audioLog(kSliceAudioSendFile);
    bool failing = false;
    while (sender->u8Running) {
        if (cfg.pfnGetData == nullptr) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Get Data function is NULL!!");
            break;
        }
        media_head_s head = {};
        const int length = cfg.pfnGetData(sender->pChnHandle, sender->pu8Data, sender->u32ReadMax,
                                          cfg.pvUser, &head);
        if (length < 0) {
            // A channel that fails keeps failing until it recovers: one line per run of
            // failures, and no busy loop meanwhile.
            if (!failing)
                VX_LOG(kLogger, VX_LOG_ERROR, "media trans sender get data failure!!!!");
            failing = true;
            std::this_thread::sleep_for(kFailedReadPause);
            continue;
        }
        // A read of length 0 also ends a run of failures, so the next failure is logged again.
        failing = false;
        if (length == 0 || uint32_t(length) > sender->u32ReadMax)
            continue;
        const auto now = vx_clock_steady_coarse();
        if (head.u32EncodeType == 1)
            writeBroadcastAudio(sender, uint32_t(length), &head, audioLog.on(now));
        else
            writeBroadcastVideo(sender, uint32_t(length), &head, videoLog.on(now));
    }
    return 0;
}

int createBroadcastLocked(vx_mediatrans_inst_t* instance, const vx_mediatrans_endpoint_t* endpoint)
{
    vx_mediatrans_sender_t* sender = newSender(instance, endpoint);
    if (sender == nullptr)
        return -1;
    sender->u32BufSize = VX_MEDIATRANS_SENDER_BUF;
    sender->pu8Buf.reset(new (std::nothrow) uint8_t[sender->u32BufSize]());
    if (!sender->pu8Buf) {
        VX_LOG(kLogger, VX_LOG_ERROR, "malloc pstMediaTransSender->stFrameData.pu8DataBuf failed");
        return failCreation(sender);
    }
    sender->pu8Data = sender->pu8Buf.get() + VX_MEDIATRANS_BROADCAST_ROOM;
    sender->u32ReadMax = sender->u32BufSize - VX_MEDIATRANS_BROADCAST_ROOM;

    // The extra zero byte ends the text even when the endpoint fills szMcs completely; both the
    // log and atoi need that end.
    char mcs[sizeof(endpoint->szMcs) + 1] = {};
    memcpy(mcs, endpoint->szMcs, sizeof(endpoint->szMcs));
    VX_LOG(kLogger, VX_LOG_DEBUG, "szMcs:%s\n", mcs);

    // make_shared reports a lack of memory by throwing. It is caught here so that the caller gets
    // -1 and the main mutex, which is held without a guard object, is unlocked.
    try {
        sender->pBroadcastSender = std::make_shared<WifiBroadcastSender>();
    } catch (const std::bad_alloc&) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create wifi broadcast");
        return failCreation(sender);
    }
    // The callback is copied into the check, so the check does not refer back to the instance.
    // Without a callback no check is installed.
    const vx_mediatrans_known_peer_fn known = instance->stCfg.pfnKnownRequester;
    if (known != nullptr)
        sender->pBroadcastSender->SetRequesterCheck(
            [known](const char* address) { return known(address) != 0; });
    if (sender->pBroadcastSender->Init() != 0)
        return failCreation(sender);
    // atoi reads the leading number of the text and gives 0 when there is none, so an empty szMcs
    // selects 0.
    sender->pBroadcastSender->SetRadiotapFlag(40, 0, 1, atoi(mcs));

    // Comes last because the thread uses pBroadcastSender without testing it.
    if (startSender(sender, broadcastSenderThread) != 0)
        return -1;
    VX_LOG(kLogger, VX_LOG_ERROR, "create mediatrans brocast sender thread success!");
    VX_LOG(kLogger, VX_LOG_DEBUG, "create mediatrans brocast sender(%p dst:%s:%d) success!",
           static_cast<void*>(sender), sender->szDstAddr, sender->u16DstPort);
    return 0;
}

// Visits the senders that have a broadcast link, which is what tells them from unicast ones. The
// caller holds the main mutex. A visit may release the sender it is given but no other, because
// the next link has already been fetched.
template <typename Visit>
void forEachBroadcastSender(vx_mediatrans_inst_t* instance, Visit visit)
{
    vx_mediatrans_link_t* link = instance->stSenders.next;
    while (link != &instance->stSenders) {
        vx_mediatrans_sender_t* sender = senderOf(link);
        link = link->next;  // the visit may release the sender
        if (sender->pBroadcastSender)
            visit(sender);
    }
}

}  // namespace

int vx_mediatrans_create_broadcast_sender(vx_mediatrans_inst_t* instance,
                                          const vx_mediatrans_endpoint_t* endpoint)
{
    if (refused(instance, endpoint))
        return -1;
    locker_lock(&instance->hMainMutex);
    const int result = createBroadcastLocked(instance, endpoint);
    locker_unlock(&instance->hMainMutex);
    return result;
}

// Unicast senders stay in the list and keep running.
int vx_mediatrans_destroy_all_broadcast_sender(vx_mediatrans_inst_t* instance)
{
    if (instance == nullptr)
        return 0;
    locker_lock(&instance->hMainMutex);
    forEachBroadcastSender(instance, [](vx_mediatrans_sender_t* sender) {
        stop(sender);
        release(sender);
    });
    locker_unlock(&instance->hMainMutex);
    return 0;
}

// Changes the senders that exist now; one created later starts with the value of its own endpoint.
// With no broadcast sender the result is still 0.
int vx_mediatrans_set_broadcast_mcs(vx_mediatrans_inst_t* instance, const int* mcs)
{
    if (instance == nullptr || mcs == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, parameter error");
        return -1;
    }
    locker_lock(&instance->hMainMutex);
    forEachBroadcastSender(instance, [mcs](vx_mediatrans_sender_t* sender) {
        sender->pBroadcastSender->SetMcs(*mcs);
    });
    locker_unlock(&instance->hMainMutex);
    return 0;
}

// Clears the links in place: threads, channels and the shared counters carry on as they were.
int vx_mediatrans_broadcast_sender_restart(vx_mediatrans_inst_t* instance)
{
    if (instance == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, parameter error");
        return -1;
    }
    locker_lock(&instance->hMainMutex);
    forEachBroadcastSender(
        instance, [](vx_mediatrans_sender_t* sender) { sender->pBroadcastSender->Clear(); });
    locker_unlock(&instance->hMainMutex);
    return 0;
}
