/*
 * Media pieces given to InputData wait in one queue for the send thread, which frames them,
 * injects them on the air through libpcap and, after eight of them, codes twelve parity fragments.
 * Some parity goes out with the block; the rest stays cached. The service thread answers
 * retransmission requests by putting resend orders at the front of the same queue, and injects a
 * keep-alive when no input came. m_cacheMutex guards the block and request records, while the
 * parity bytes belong to the send thread. The object must be owned by a shared_ptr before Init,
 * and both threads hold it until UnInit stops them.
 */
#include "WifiBroadcastSender.h"

#include "ByteIO.h"
#include "EventPoller.h"
#include "vx_log.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

namespace {

const char* const kLogger = "root";
constexpr int kSnapLength = 4096;
constexpr int kCaptureBuffer = 0x300000;
constexpr int kErrorBufferSize = 500;
constexpr int kDataFragments = 8;
constexpr int kParityFragments = 12;
constexpr int kFragmentsPerBlock = kDataFragments + kParityFragments;
// Indexes 8 to 11 go out with their block, which leaves 12 to 19: eight kept fragments, as many as
// the block has data fragments, so the kept ones alone are enough to rebuild it.
constexpr uint8_t kFirstKeptParity = 12;  // parity fragments from here on wait for a request
constexpr size_t kRequestBufferSize = 100;
constexpr uint16_t kAudioKind = 1;
constexpr size_t kSliceHeadSize = 32;
constexpr uint32_t kSpareBufferSize = 65536;
// The send thread takes up to a block's worth of pieces at once.
constexpr size_t kPiecesPerTake = kDataFragments;
static_assert(WifiBroadcastSender::kDataSlotSize >= WifiBroadcastSender::kFrameBufferSize,
              "a data slot holds the longest data frame");

// A number of its own for each fragment, as the index stays below 20: block 3, fragment 12 gives 3
// * 20 + 12 = 72, and block 4 starts at 80.
uint64_t cacheKey(uint64_t block, uint8_t fragment)
{
    return block * kFragmentsPerBlock + fragment;
}

}  // namespace

// The buffer only grows, so a pooled packet takes most new pieces without an allocation. Null or
// empty input leaves the old bytes and length in place. When the allocation throws, the packet is
// unchanged, because the new array is made before the old one is let go.
void WifiPacket_::SetData(const uint8_t* data, uint32_t length)
{
    if (data == nullptr || length == 0)
        return;
    if (!pData || u32Capacity < length) {
        pData.reset(new uint8_t[length]);
        u32Capacity = length;
    }
    memcpy(pData.get(), data, length);
    u32Length = length;
}

// Picks the kept parity fragments to send, as the range from u8First up to but without u8Last, and
// the record to store. A first request for 3 gives 12 to 14 and the record {3, 1}. A later one for
// 5 adds only 15 and 16 and records {5, 1}. The same count with attempt 2 means that those were
// lost too, so 12 to 16 go again and the record is {5, 2}. A plain repeat leaves both ends at 12,
// an empty range.
WifiResendPlan WifiPlanResend(const block_lost_info_* recorded, const NackInfo& request)
{
    const uint32_t resendable = kFragmentsPerBlock - kFirstKeptParity;
    // A request for more than the eight kept fragments is cut to eight, so u8Last never passes 20,
    // the end of the block.
    const uint32_t count = std::min(request.u32Count, resendable);
    WifiResendPlan plan;
    plan.u8First = plan.u8Last = kFirstKeptParity;
    if (recorded == nullptr) {
        plan.u8Last = uint8_t(kFirstKeptParity + count);
        plan.stRecord = {count, 1};
    } else if (recorded->u32Resent < count) {
        plan.u8First = uint8_t(kFirstKeptParity + recorded->u32Resent);
        plan.u8Last = uint8_t(kFirstKeptParity + count);
        plan.stRecord = {count, recorded->u8Attempt};
    } else if (recorded->u8Attempt < request.u8Attempt) {
        // The recorded count stays even when this request asks for fewer: it is the highest number
        // sent so far, and the branch above measures new fragments from it.
        plan.u8Last = uint8_t(kFirstKeptParity + count);
        plan.stRecord = {recorded->u32Resent, request.u8Attempt};
    } else {
        plan.stRecord = *recorded;
    }
    return plan;
}

// Returns 0 with the request filled in, -1 for a datagram that is no retransmission request or
// whose body would not fit the buffer, and -2 when fewer than two bytes of the body arrived. The
// caller logs only the last case.
int WifiReadNackRequest(const uint8_t* datagram, size_t length, NackInfo* request)
{
    // What a receive into the request buffer keeps of a longer datagram.
    length = std::min(length, kRequestBufferSize);
    if (datagram == nullptr || request == nullptr || length < kMessageBodyOffset)
        return -1;
    MessageHeader header;
    header.Deserialize(datagram, length);
    if (ByteReader<uint16_t, 2>::ReadLittleEndian(datagram + kMessageTypeOffset) !=
        kMessageTypeNack)
        return -1;
    // The body's place comes from the received header, so it is checked twice: the whole body must
    // fit the 100-byte buffer, and its first two bytes must really have arrived.
    const size_t body = header.BodyOffset();
    if (body + kNackInfoSize > kRequestBufferSize)
        return -1;
    if (body + 2 > length)
        return -2;
    // A body cut short is still read at its full size: the copy lies in a zeroed buffer, so fields
    // that did not arrive read as zero instead of as stray memory.
    uint8_t cleared[kRequestBufferSize] = {};
    memcpy(cleared, datagram, length);
    request->Deserialize(cleared + body, kNackInfoSize);
    return 0;
}

WifiBroadcastSender::WifiBroadcastSender(unsigned sharePercent)
    : m_queue(kQueueSize), m_budget(sharePercent)
{
    // First expiry after one second, then one each second. The timer's handler sets the same
    // values again after each tick.
    m_timerSetting.it_value.tv_sec = 1;
    m_timerSetting.it_interval.tv_sec = 1;
    m_buffer.EnsureCapacity(kSpareBufferSize);
}

WifiBroadcastSender::~WifiBroadcastSender()
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "开始析构 WifiBroadcastSender::~WifiBroadcastSender()");
    // The threads go first, since they inject through the capture handle and encode with the
    // erasure code that are released next. After an earlier UnInit this call finds nothing left to
    // stop.
    StopThreads();
    if (m_pcap != nullptr)
        pcap_close(m_pcap);
    if (m_fec != nullptr)
        fec_free(m_fec);
    VX_LOG(kLogger, VX_LOG_DEBUG, "析构完毕 WifiBroadcastSender::~WifiBroadcastSender()");
}

// Returns 0, or -1 when the poller, the capture handle, the erasure code or a thread cannot be
// made. What was already made then stays for the destructor to release. The threads start last,
// because they use the handle, the buffers and the code at once.
int WifiBroadcastSender::Init()
{
    try {
        m_poller = std::make_shared<EventPoller>();
    } catch (const std::exception&) {
        m_poller.reset();
    }
    if (!m_poller) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create EventPoller");
        return -1;
    }
    m_poller->Start();

    char error[kErrorBufferSize] = {};
    m_pcap = pcap_create(kInterface, error);
    if (m_pcap == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_create, error info:%s", error);
        return -1;
    }
    // libpcap takes these options only before pcap_activate. A refused one is logged and the
    // set-up goes on, as injection can work without it.
    if (pcap_set_snaplen(m_pcap, kSnapLength) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_set_snaplen");
    if (pcap_set_promisc(m_pcap, 1) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_set_promisc");
    if (pcap_set_timeout(m_pcap, -1) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_set_timeout");
    if (pcap_set_buffer_size(m_pcap, kCaptureBuffer) != 0)
        VX_LOG(kLogger, VX_LOG_TRACE, "set_buffer_size failed");
    if (pcap_set_immediate_mode(m_pcap, 1) != 0)
        VX_LOG(kLogger, VX_LOG_TRACE, "pcap_set_immediate_mode failed: %s", pcap_geterr(m_pcap));
    // Without an activated handle nothing can be injected: the link would be silent for good.
    const int activated = pcap_activate(m_pcap);
    if (activated < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "pcap_activate failed: %s", pcap_geterr(m_pcap));
        pcap_close(m_pcap);
        m_pcap = nullptr;
        return -1;
    }
    // A positive result is a warning from libpcap: the handle is active and usable, so only the
    // message is logged.
    if (activated > 0)
        VX_LOG(kLogger, VX_LOG_TRACE, "pcap_activate failed: %s", pcap_geterr(m_pcap));
    if (pcap_setnonblock(m_pcap, 1, error) != 0)
        VX_LOG(kLogger, VX_LOG_TRACE, "set_nonblock failed: %s", error);

    const std::string& mac = GetMacAddr();
    // The text holds two hexadecimal digits per byte, so byte i starts at character 2 * i. Without
    // a hardware address the 802.11 header keeps the transmitter address it was made with.
    if (!mac.empty()) {
        uint8_t address[6];
        for (int i = 0; i < 6; ++i)
            address[i] = uint8_t(strtoul(mac.substr(size_t(2 * i), 2).c_str(), nullptr, 16));
        m_ieee80211.SetTransmitterAddress(address);
    }

    // The trailing parentheses zero the memory. The data slots depend on it: Send clears only what
    // an earlier frame wrote, and the erasure code reads the bytes behind a short fragment as
    // zeros.
    m_dataSlots.reset(new uint8_t[kDataFragments * kDataSlotSize]());
    m_parityCache.reset(new uint8_t[kCachedBlocks * kParityFragments * kFragmentBufferSize]());
    m_frame.reset(new uint8_t[kFrameBufferSize]());
    // Room for as many packets as Recycle may keep, so that putting one back does not allocate
    // while the pool mutex is held.
    m_pool.reserve(size_t(kQueueSize));

    m_fec = fec_new(kDataFragments, kFragmentsPerBlock);
    if (m_fec == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to fec_new");
        return -1;
    }
    try {
        StartRetranService();
        OnSend();
    } catch (const std::system_error&) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to start the broadcast sender's threads");
        StopThreads();
        return -1;
    }
    return 0;
}

// Has to be called by the owner: each thread holds a strong reference while it runs, so letting go
// of the outside references alone does not bring on the destructor. The capture handle and the
// erasure code stay until destruction.
void WifiBroadcastSender::UnInit()
{
    StopThreads();
    VX_LOG(kLogger, VX_LOG_DEBUG, "=== WifiBroadcastSender::UnInit() ===");
}

// Can run again without harm: ended threads are no longer joinable, the poller is null, and both
// descriptors are back at -1. Init uses it when a thread cannot be started, UnInit and the
// destructor to shut down.
void WifiBroadcastSender::StopThreads()
{
    m_stop = true;
    m_queue.RequestAbort();
    // The send thread first: it sends through the request socket, closed once both have ended.
    for (std::thread* thread : {&m_sendThread, &m_serviceThread}) {
        if (thread == &m_serviceThread && m_poller)
            m_poller->Stop();
        if (!thread->joinable())
            continue;
        // A thread that held the last reference runs this destructor itself.
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach();
        else
            thread->join();
    }
    m_poller.reset();
    const int socket = m_nackSocket.exchange(-1);
    if (socket >= 0)
        close(socket);
    if (m_timer >= 0)
        close(m_timer);
    m_timer = -1;
}

// Checks both values before it touches the header, so a refused call changes nothing. The change
// count goes up under the same mutex as the header; the send thread compares it to learn that its
// own copy is out of date.
int WifiBroadcastSender::SetRadiotapFlag(int bandwidth, int shortGuardInterval, int stbc, int mcs)
{
    if (mcs < 0 || mcs > kWifiMaxMcs) {
        fprintf(stderr, "Unsupported mcs index: %d\n", mcs);
        return -1;
    }
    if (bandwidth != 20 && bandwidth != 40) {
        fprintf(stderr, "Unsupported bandwidth: %d\n", bandwidth);
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_radiotapMutex);
    m_radiotap.SetLink(bandwidth, shortGuardInterval != 0, stbc != 0, mcs);
    ++m_radiotapChanges;
    return 0;
}

void WifiBroadcastSender::SetMcs(int mcs)
{
    std::lock_guard<std::mutex> lock(m_radiotapMutex);
    if (!m_radiotap.SetMcs(mcs))
        fprintf(stderr, "Unsupported mcs index: %d\n", mcs);
    else
        ++m_radiotapChanges;
}

RadiotapHeader_ WifiBroadcastSender::Radiotap()
{
    std::lock_guard<std::mutex> lock(m_radiotapMutex);
    return m_radiotap;
}

// Lets the send thread read the header for each frame without taking the mutex, which it needs
// only after a change. For the send thread alone, as the copy has no lock; the keep-alive on the
// service thread calls Radiotap instead.
const RadiotapHeader_& WifiBroadcastSender::SendRadiotap()
{
    // Read before the copy is made. Read afterwards, a change that fell between the two would be
    // marked as taken while the copy still held the old header.
    const uint32_t changes = m_radiotapChanges;
    if (!m_sendRadiotapTaken || changes != m_sendRadiotapChanges) {
        // A change made meanwhile is in the copy already and takes one more copy later.
        m_sendRadiotap = Radiotap();
        m_sendRadiotapChanges = changes;
        m_sendRadiotapTaken = true;
    }
    return m_sendRadiotap;
}

// Copies the piece into a pooled packet and queues it at the back, so the caller may reuse its
// buffer on return. Returns the length, or -1 for empty input, lack of memory or a failed push;
// the piece is then dropped.
int WifiBroadcastSender::InputData(const uint8_t* data, uint32_t length, uint8_t)
{
    if (data == nullptr || length == 0)
        return -1;
    Packet packet = SparePacket();
    if (!packet)
        return -1;
    try {
        packet->SetData(data, length);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (m_queue.Push(std::move(packet), kQueueWaitMs, 0) != 0)
        return -1;
    // Counts accepted pieces only. OnTimer compares this figure from tick to tick to see whether
    // the stream is idle.
    ++m_inputCount;
    return int(length);
}

// To be set before Init starts the service thread, which reads it without a lock. Until a check is
// set, every retransmission request is refused.
void WifiBroadcastSender::SetRequesterCheck(RequesterCheck known)
{
    m_requesterKnown = std::move(known);
}

WifiBroadcastSender::ResendCounts WifiBroadcastSender::GetResendCounts() const
{
    ResendCounts counts;
    counts.stBudget = m_budget.GetCounts();
    counts.u64Strangers = m_strangers;
    return counts;
}

// Drops the records of cached blocks and of requests, not the parity bytes. Resend orders still in
// the queue find their block gone and end without sending.
void WifiBroadcastSender::Clear()
{
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        for (CachedBlock& cached : m_cachedBlocks)
            cached = CachedBlock();
        m_requests.clear();
    }
    malloc_trim(0);
}

// ---- the send thread ----

void WifiBroadcastSender::OnSend()
{
    // The thread starts from a weak reference and turns it into a strong one itself. When the
    // object is not owned by a shared_ptr, the lock fails and the thread ends at once.
    std::weak_ptr<WifiBroadcastSender> weak = weak_from_this();
    m_sendThread = std::thread([weak] {
        std::shared_ptr<WifiBroadcastSender> self = weak.lock();
        if (!self)
            return;
        prctl(PR_SET_NAME, "CustomThread");
        std::vector<Packet> taken;
        taken.reserve(kPiecesPerTake);
        while (!self->m_stop) {
            if (self->m_queue.TakeSome(taken, kPiecesPerTake, kQueueWaitMs) == 0)
                for (const Packet& packet : taken)
                    if (packet)
                        self->OnSendInner(packet);
            // Runs after a take that brought nothing as well, so the vector is empty before the
            // next one.
            self->Recycle(taken);
            self->CountSent();
        }
    });
}

// Reports the stream bytes of a whole take to the resend budget in one call. Only Send adds to
// m_uncounted, so resent frames do not enlarge the stream that their own share is measured
// against.
void WifiBroadcastSender::CountSent()
{
    if (m_uncounted == 0)
        return;
    m_budget.CountStream(m_uncounted);
    m_uncounted = 0;
}

// A packet from the pool brings its old buffer along for SetData to reuse. Null means out of
// memory, which InputData turns into -1.
WifiBroadcastSender::Packet WifiBroadcastSender::SparePacket()
{
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        if (!m_pool.empty()) {
            Packet packet = std::move(m_pool.back());
            m_pool.pop_back();
            return packet;
        }
    }
    try {
        return std::make_shared<WifiPacket_>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Keeps a packet only when this vector is its last holder, since another holder could still read
// the bytes that SetData would overwrite. Resend orders stay out: their u8Resend mark would make a
// later media piece be taken for an order.
void WifiBroadcastSender::Recycle(std::vector<Packet>& sent)
{
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        for (Packet& packet : sent)
            if (packet && !packet->u8Resend && packet.use_count() == 1 &&
                m_pool.size() < size_t(kQueueSize))
                m_pool.push_back(std::move(packet));
    }
    // Whatever the pool did not keep goes here, outside the lock.
    sent.clear();
}

// Send takes at most kPieceMax bytes a call and returns how many it took, so a packet of 2 *
// kPieceMax + 10 bytes becomes three fragments, the last of 10 bytes. When one fails, the rest of
// the packet is dropped after a pause of 10 ms.
int WifiBroadcastSender::OnSendInner(const Packet& packet)
{
    if (!packet) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, pkt is nullptr");
        return -1;
    }
    if (packet->u8Resend) {
        Resend(*packet);
        return 0;
    }
    const uint8_t* data = packet->pData.get();
    uint32_t sent = 0;
    while (sent < packet->u32Length) {
        const int result = Send(data + sent, packet->u32Length - sent, 0);
        if (result <= 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "send failure!!!");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return -1;
        }
        sent += uint32_t(result);
    }
    return 0;
}

// Sends one piece as the next data fragment, and with the eighth codes and sends the block's
// parity. Until that eighth piece comes the block has no parity at all. Returns the bytes taken,
// which is less than length for a piece over kPieceMax, or -1; the fragment counter then stays,
// and the next piece takes the same slot.
int WifiBroadcastSender::Send(const uint8_t* data, uint32_t length, uint8_t flags)
{
    if (data == nullptr || m_pcap == nullptr || m_fec == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to Send, data is nullptr");
        return -1;
    }
    if (length > kPieceMax) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "Send data too len, current len is %d but max len is %d",
               int(length), int(kPieceMax));
        length = kPieceMax;
    }
    // An audio piece goes out at once as block 0, fragment 0, without waiting for a block to fill.
    // It is built in m_frame, so the data slots of the block being gathered are left alone. A
    // piece of 32 bytes or fewer is never taken for audio.
    if (length > kSliceHeadSize && ByteReader<uint16_t, 2>::ReadLittleEndian(data) == kAudioKind) {
        const int frameLength = SendBlockFragment(m_frame.get(), kFrameBufferSize, data,
                                                  uint16_t(length), flags, 0, 0, true);
        if (frameLength < 0)
            return -1;
        m_uncounted += size_t(frameLength);
        return int(length);
    }

    // The fragment as the erasure code sees it: its frame from the block header on, built in
    // its slot, zeros behind. Only what an earlier frame left behind it needs clearing.
    uint8_t* slot = m_dataSlots.get() + m_fragmentCounter * kDataSlotSize;
    uint8_t* codeword = slot + kWifiFramePrefixSize;
    size_t& written = m_dataWritten[m_fragmentCounter];
    const size_t used = kWifiFragmentHeaderSize + length;
    // Raised before the frame is written, so that after a failure it still covers every byte that
    // may be dirty. With 1412 bytes left from before and 512 used now, it stays at 1412, the 900
    // bytes behind the new fragment are zeroed, and only then does it drop to 512.
    written = std::max(written, used);
    const int frameLength = SendBlockFragment(slot, kDataSlotSize, data, uint16_t(length), flags,
                                              m_blockCounter, m_fragmentCounter, true);
    if (frameLength < 0)
        return -1;
    m_uncounted += size_t(frameLength);
    memset(codeword + used, 0, written - used);
    written = used;
    // The longest of the eight frames sets the coded length for all of them; shorter fragments
    // count with the zeros behind them.
    m_codewordSize = std::max(m_codewordSize, uint32_t(frameLength));
    if (++m_fragmentCounter < kDataFragments)
        return int(length);

    const size_t index = size_t(m_blockCounter % kCachedBlocks);
    {
        // The slot's former block leaves the cache before its bytes are overwritten.
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_cachedBlocks[index] = CachedBlock();
    }
    uint8_t* cache = m_parityCache.get() + index * kParityFragments * kFragmentBufferSize;
    const gf* codewords[kDataFragments];
    gf* parity[kParityFragments];
    for (int i = 0; i < kDataFragments; ++i)
        codewords[i] = m_dataSlots.get() + i * kDataSlotSize + kWifiFramePrefixSize;
    for (int i = 0; i < kParityFragments; ++i)
        parity[i] = cache + i * kFragmentBufferSize;
    // Encoded without the mutex: only this thread touches the parity bytes, and the slot's record
    // was cleared above, so no request can find the block half coded. The record is filled in once
    // the bytes are complete.
    fec_encode(m_fec, codewords, parity, m_codewordSize);
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_cachedBlocks[index].u64Block = m_blockCounter;
        m_cachedBlocks[index].u16Length = uint16_t(m_codewordSize);
    }
    // Runs from index 8 to 19. A parity fragment that cannot be injected does not fail the call,
    // because the eight data fragments are already out and the receiver may not need it.
    for (int i = 0; i < kParityFragments; ++i, ++m_fragmentCounter) {
        const bool inject = m_fragmentCounter < kFirstKeptParity;
        const int parityLength =
            SendBlockFragment(m_frame.get(), kFrameBufferSize, parity[i], uint16_t(m_codewordSize),
                              flags, m_blockCounter, m_fragmentCounter, inject);
        if (inject && parityLength > 0)
            m_uncounted += size_t(parityLength);
    }
    ++m_blockCounter;
    m_fragmentCounter = 0;
    m_codewordSize = 0;
    return int(length);
}

// Gives each fragment a frame sequence number, writes the frame and injects it. Returns the frame
// length or -1. For a kept fragment, frame and data go unused, and a later resend draws a new
// number.
int WifiBroadcastSender::SendBlockFragment(uint8_t* frame, size_t room, const uint8_t* data,
                                           uint16_t length, uint8_t flags, uint64_t block,
                                           uint8_t fragment, bool inject)
{
    const uint16_t frameCounter = m_frameCounter++;
    // A kept parity fragment takes its sequence number only: it goes out when asked for.
    if (!inject)
        return int(WifiFrameLength(length));
    WifiFragmentInfo info;
    info.u64BlockIndex = block;
    info.u8FragmentIndex = fragment;
    info.u8Flags = flags;
    info.pPayload = data;
    info.u16Length = length;
    const int frameLength =
        WifiWriteFrame(frame, room, SendRadiotap(), m_ieee80211, frameCounter, info);
    if (frameLength < 0 || OnSendByPcap(frame, frameLength) != 0) {
        if (m_pcap != nullptr)
            pcap_perror(m_pcap, "Failed to pcap_inject");
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_inject");
        return -1;
    }
    return frameLength;
}

int WifiBroadcastSender::OnSendByPcap(const uint8_t* frame, int length)
{
    if (m_pcap == nullptr || frame == nullptr || length <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to send, parameter error");
        return -1;
    }
    // Both threads inject through this one handle: the send thread its fragments, the service
    // thread the keep-alive.
    std::lock_guard<std::mutex> lock(m_injectMutex);
    const int injected = pcap_inject(m_pcap, frame, size_t(length));
    if (injected != length) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_inject, ret:%d", injected);
        return -1;
    }
    return 0;
}

// Gives the slot's address without checking which block it holds: blocks that differ by a multiple
// of kCachedBlocks share one. The caller has to compare the record first.
uint8_t* WifiBroadcastSender::CachedParity(uint64_t block)
{
    return m_parityCache.get() +
           size_t(block % kCachedBlocks) * kParityFragments * kFragmentBufferSize;
}

// Looks the block up again although the request handler already did: the order waited in the
// queue, and the slot may since have gone to a newer block. The order is then dropped quietly.
void WifiBroadcastSender::Resend(const WifiPacket_& packet)
{
    {
        // Only this thread writes the cache: once the block is there, its bytes stay until this
        // thread codes another block into the slot.
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        const CachedBlock& cached = m_cachedBlocks[packet.u64BlockIndex % kCachedBlocks];
        if (packet.u64BlockIndex == 0 || cached.u64Block != packet.u64BlockIndex)
            return;
    }
    // Slots hold parity only, so fragment 14 is the seventh entry, at 14 - 8 = 6 fragment sizes
    // from the start.
    const uint8_t* data = CachedParity(packet.u64BlockIndex) +
                          size_t(packet.u8FragmentIndex - kDataFragments) * kFragmentBufferSize;
    SendBlockFragment(m_frame.get(), kFrameBufferSize, data, uint16_t(packet.u32Length), 0,
                      packet.u64BlockIndex, packet.u8FragmentIndex, true);
    // Must follow the injection, because UdpUnicastSend builds its datagram in the same m_frame.
    if (packet.s8RequesterSignal >= kStrongSignalDbm)
        UdpUnicastSend(packet, data);
}

// Sends the fragment with its block header but without the radio headers to the requester's
// address. Runs on the send thread, which owns m_frame.
int WifiBroadcastSender::UdpUnicastSend(const WifiPacket_& packet, const uint8_t* data)
{
    WifiFragmentInfo info;
    info.u64BlockIndex = packet.u64BlockIndex;
    info.u8FragmentIndex = packet.u8FragmentIndex;
    info.pPayload = data;
    info.u16Length = uint16_t(packet.u32Length);
    const int length = WifiWriteFragment(m_frame.get(), kFrameBufferSize, info);
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(kNackPort);
    inet_pton(AF_INET, packet.szRequester, &peer.sin_addr);
    // The length is tested first: a negative one converted to size_t would become a huge size for
    // sendto.
    if (length < 0 || sendto(m_nackSocket, m_frame.get(), size_t(length), 0,
                             reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) < 0) {
        // The peer is a requester's: one that cannot be reached must not fill the log.
        VX_LOG_LIMITED(kLogger, VX_LOG_ERROR,
                       "Failed to sendto, error info:%s, peer_ip:%s, peer_port:%u, size:%d",
                       strerror(errno), packet.szRequester, unsigned(kNackPort), length);
        return -1;
    }
    return 0;
}

// ---- the service thread: retransmission requests and the keep-alive ----

// The request socket and the timer are made here, before the thread runs, so that no request
// sent once Init returned is lost; the thread only runs the poller's loop over them.
void WifiBroadcastSender::StartRetranService()
{
    if (CreateNackSocket() < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to StartRetranService, CreateLitenSocket error");
        return;
    }
    if (CreateTimer() < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to CreateTimer");
        return;
    }
    std::weak_ptr<WifiBroadcastSender> weak = weak_from_this();
    // The handlers hold weak references, so the poller, which the sender owns, does not keep the
    // sender alive in a circle.
    m_poller->AddEvent(m_nackSocket, EPOLLIN, [weak](int fd) {
        if (std::shared_ptr<WifiBroadcastSender> sender = weak.lock())
            sender->OnRecvNackByUdp(fd);
    });
    m_poller->AddEvent(m_timer, EPOLLIN, [weak](int fd) {
        if (std::shared_ptr<WifiBroadcastSender> sender = weak.lock()) {
            sender->OnTimer();
            // The handler never reads the expiry from the descriptor. Setting the timer anew
            // discards it, so the descriptor is not readable again until the next second has
            // passed.
            timerfd_settime(fd, 0, &sender->m_timerSetting, nullptr);
        }
    });
    m_serviceThread = std::thread([weak] {
        std::shared_ptr<WifiBroadcastSender> self = weak.lock();
        if (!self)
            return;
        prctl(PR_SET_NAME, "StartRetranService");
        self->m_poller->RunLoop(true);
    });
}

int WifiBroadcastSender::CreateNackSocket()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create socket, error info:%s", strerror(errno));
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kNackPort);
    inet_pton(AF_INET, kRequestAddress, &address.sin_addr);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to bind, error info:%s", strerror(errno));
        close(fd);
        return -1;
    }
    // Stored only once the bind has succeeded; the failure paths close their own descriptor, so
    // StopThreads has nothing to close for them.
    m_nackSocket = fd;
    return 0;
}

int WifiBroadcastSender::CreateTimer()
{
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timer < 0 || timerfd_settime(m_timer, 0, &m_timerSetting, nullptr) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to timerfd_create");
        if (m_timer >= 0)
            close(m_timer);
        m_timer = -1;
        return -1;
    }
    return 0;
}

// Takes one datagram per call. Its source must lie in the receivers' network, the address inside
// must equal that source, and the requester check must know it. Each of these refusals adds to
// m_strangers; malformed datagrams are dropped without being counted.
void WifiBroadcastSender::OnRecvNackByUdp(int fd)
{
    uint8_t datagram[kRequestBufferSize] = {};
    sockaddr_in source = {};
    socklen_t sourceSize = sizeof(source);
    const ssize_t length = recvfrom(fd, datagram, sizeof(datagram), 0,
                                    reinterpret_cast<sockaddr*>(&source), &sourceSize);
    if (length < 0)
        return;
    if (size_t(length) < kMessageHeaderSize) {
        VX_LOG_LIMITED(kLogger, VX_LOG_ERROR, "*len = %d, header_len:%d", int(length),
                       int(kMessageHeaderSize));
        return;
    }
    // Only a receiver of the 2.4 GHz network asks, and only for itself: a request from
    // elsewhere, or naming another address, would turn the link into a reflector.
    char peer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &source.sin_addr, peer, sizeof(peer));
    if ((ntohl(source.sin_addr.s_addr) & kRequestNetmask) != kRequestNetwork) {
        ++m_strangers;
        VX_LOG_LIMITED(kLogger, VX_LOG_WARN, "Refused retransmission request from %s", peer);
        return;
    }
    NackInfo request;
    const int read = WifiReadNackRequest(datagram, size_t(length), &request);
    if (read == -2)
        VX_LOG_LIMITED(kLogger, VX_LOG_DEBUG, "Failed, len<2");
    if (read != 0)
        return;
    // Both sides are the four address bytes in network order, so they compare without conversion.
    if (memcmp(request.au8Address, &source.sin_addr, sizeof(request.au8Address)) != 0) {
        ++m_strangers;
        VX_LOG_LIMITED(kLogger, VX_LOG_WARN,
                       "Refused retransmission request from %s for another address", peer);
        return;
    }
    if (!m_requesterKnown || !m_requesterKnown(peer)) {
        ++m_strangers;
        VX_LOG_LIMITED(kLogger, VX_LOG_WARN,
                       "Refused retransmission request from %s, not a receiver of the link", peer);
        return;
    }
    HandleNackRequest(request);
}

// Turns a request into resend orders for the send thread. They are gathered in rising order under
// the cache mutex and pushed after it is released. For 12, 13 and 14 the pushes to the front run
// 14, 13, 12, which leaves 12 at the head.
void WifiBroadcastSender::HandleNackRequest(const NackInfo& request)
{
    char requester[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, request.au8Address, requester, sizeof(requester));
    std::vector<Packet> resend;
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        auto recorded = m_requests.find(request.u64BlockIndex);
        const WifiResendPlan plan =
            WifiPlanResend(recorded == m_requests.end() ? nullptr : &recorded->second, request);
        // Recorded before the cache and the budget are asked. While the record stands, a fragment
        // refused below comes up again only when a request has a higher attempt number. At most
        // one entry is added here, so erasing one keeps the size within kRecordSize.
        m_requests[request.u64BlockIndex] = plan.stRecord;
        if (m_requests.size() > kRecordSize)
            m_requests.erase(m_requests.begin());
        // A slot holds only the block it was coded for; block 0 (audio) is never cached.
        const CachedBlock& cached = m_cachedBlocks[request.u64BlockIndex % kCachedBlocks];
        const bool held = request.u64BlockIndex != 0 && cached.u64Block == request.u64BlockIndex;
        if (plan.u8First < plan.u8Last && !held)
            VX_LOG_LIMITED(kLogger, VX_LOG_DEBUG, "block %llu not in the parity cache",
                           static_cast<unsigned long long>(request.u64BlockIndex));
        for (uint8_t fragment = plan.u8First; held && fragment < plan.u8Last; ++fragment) {
            // On the air, and for a strong receiver once more by UDP.
            const size_t length = cached.u16Length;
            // A strong receiver costs both copies: for a coded length of 1000, the whole radio
            // frame plus kWifiFragmentHeaderSize + 1000 for the datagram.
            const size_t cost =
                WifiFrameLength(length) +
                (request.s8Signal >= kStrongSignalDbm ? kWifiFragmentHeaderSize + length : 0);
            if (m_budget.Admit(cacheKey(request.u64BlockIndex, fragment), cost) !=
                ResendBudget::kAdmitted) {
                refused = true;
                // Each fragment is put to the budget by itself, so one refusal does not end the
                // loop.
                continue;
            }
            // The order carries no parity bytes, only what Resend needs to find them. It is made
            // new instead of taken from the pool, so pooled packets never bear the resend mark.
            Packet packet = std::make_shared<WifiPacket_>();
            packet->u64BlockIndex = request.u64BlockIndex;
            packet->u8FragmentIndex = fragment;
            packet->u32Length = length;
            packet->u8Resend = 1;
            memcpy(packet->szRequester, requester, sizeof(requester));
            packet->s8RequesterSignal = request.s8Signal;
            resend.push_back(std::move(packet));
        }
    }
    if (refused)
        VX_LOG_LIMITED(kLogger, VX_LOG_WARN,
                       "resend budget spent: block %llu for %s partly not resent",
                       static_cast<unsigned long long>(request.u64BlockIndex), requester);
    // Each goes to the front: the last one first, so that they leave in their order. Pushed
    // without the cache mutex, which the send thread needs to drain the queue.
    for (auto packet = resend.rbegin(); packet != resend.rend(); ++packet)
        m_queue.Push(*packet, kQueueWaitMs, 1);
}

void WifiBroadcastSender::OnTimer()
{
    const uint32_t inputs = m_inputCount;
    // Only equality matters, so a wrapped count does no harm. If the count was 7 at the last tick
    // and is 7 now, nothing came in and the keep-alive goes out; at 8 the tick only notes the new
    // count.
    if (inputs != m_lastInputCount) {
        m_lastInputCount = inputs;
        return;
    }
    PcapInjectSignal();
}

// Runs on the service thread, hence the frame on the stack and the locked copy of the radiotap
// header: m_frame and SendRadiotap belong to the send thread.
void WifiBroadcastSender::PcapInjectSignal()
{
    uint8_t frame[kWifiFrameHeaderSize];
    const int length =
        WifiWriteKeepAlive(frame, sizeof(frame), Radiotap(), m_ieee80211, m_frameCounter++);
    if (length > 0)
        OnSendByPcap(frame, length);
}

// Asks the kernel for the interface's hardware address once and keeps it as 12 lowercase
// hexadecimal digits. After a failure the text stays empty, and the next call tries again.
const std::string& WifiBroadcastSender::GetMacAddr()
{
    if (!m_mac.empty())
        return m_mac;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create socket, error info:%s", strerror(errno));
        return m_mac;
    }
    ifreq request = {};
    // The structure was zeroed and at most IFNAMSIZ - 1 characters are copied, so the name always
    // ends in a zero byte.
    strncpy(request.ifr_name, kInterface, IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFHWADDR, &request) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to ioctl, error info:%s", strerror(errno));
    } else {
        const unsigned char* address =
            reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
        char text[13];
        snprintf(text, sizeof(text), "%02x%02x%02x%02x%02x%02x", address[0], address[1], address[2],
                 address[3], address[4], address[5]);
        m_mac = text;
    }
    close(fd);
    return m_mac;
}
