#ifndef VX_WIFI_BROADCAST_SENDER_H
#define VX_WIFI_BROADCAST_SENDER_H

// The transmitter's end of the raw 802.11 broadcast link (logger "root").
//
// The model: the transport library feeds media pieces (InputData) into a send queue of 1000.
// The send thread ("CustomThread") injects each piece through libpcap on wlan1 as a data
// fragment of the on-air format (WifiFrame.h); every 8 video pieces make one block, for which
// it computes 12 parity fragments with the erasure code (k = 8, n = 20), injects parity
// fragments 8 to 11 at once and keeps all 12 in a parity cache of the most recent 84 blocks
// (1008 fragments). Parity fragments 12 to 19 are not injected; each still takes its 802.11
// sequence number, so that a block always spans 20 numbers. Audio pieces (slice kind 1) go out
// alone as block 0, outside the code.
//
// Copies. A data fragment's frame is built in the block's code word slot, where the erasure
// code reads it; the parity fragments are coded into the cache's ring of block slots and stay
// there. The send thread takes the queued pieces a block's worth at a time, and their buffers
// go back to a pool for the pieces to come.
//
// A receiver that cannot rebuild a block asks by UDP at 192.168.219.10:10000 (MessageHeader.h).
// The service thread ("StartRetranService") answers with the cached parity fragments it has not
// yet resent (12 onward), at the front of the send queue (sent from the cache unless their block
// left it meanwhile); a receiver at -65 dBm or stronger also gets them by UDP at its port 10000.
// Only requests from the 2.4 GHz network whose body names their own source address, a receiver
// that the requester check knows, are answered, and at most the 8 fragments 12 to 19 of the
// block asked for; the answers are held to a resend budget (ResendBudget.h) over the bytes the
// link sends of its own: requests from strangers and fragments beyond the budget are dropped and
// counted (GetResendCounts). The same thread's one-second timer injects a keep-alive frame when
// no piece was queued since the previous tick.
//
// Threads and locks: the caller's thread (InputData, SetMcs, Clear, UnInit), the send thread and
// the service thread. The cache mutex guards the parity cache and the request record; the
// radiotap mutex the radiotap header, which SetMcs and SetRadiotapFlag change and the send
// thread copies after each change (a change counter tells it); the inject mutex serialises
// pcap_inject; the pool mutex the spare piece buffers. The cache's bytes are written and read by
// the send thread alone. The frame counter is atomic.
//
// Always held by std::shared_ptr (std::make_shared): Init starts the threads with weak
// references, each holding a strong one while it runs, so UnInit (which joins them) must come
// before the owner lets the sender go.

#include "BlockQueue.h"
#include "BufferT.h"
#include "MessageHeader.h"
#include "ResendBudget.h"
#include "WifiFrame.h"
#include "fec.h"

#include <pcap/pcap.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class EventPoller;

// One queued piece, or a cached fragment queued to answer a request (without bytes: the send
// thread reads them from the cache).
struct WifiPacket_ {
    uint64_t u64BlockIndex = 0;
    uint8_t u8FragmentIndex = 0;
    uint32_t u32Length = 0;
    uint8_t u8Resend = 0;              // queued again to answer a retransmission request
    char szRequester[20] = {};         // dotted IPv4 address of the receiver that asked
    int8_t s8RequesterSignal = -1;     // its signal, dBm
    std::shared_ptr<uint8_t[]> pData;  // u32Length bytes
    uint32_t u32Capacity = 0;          // bytes pData has room for

    // With data and a positive length, keeps a copy of the bytes (in the room pData has when it
    // is enough); otherwise does nothing.
    void SetData(const uint8_t* data, uint32_t length);
};

// What was already resent for one block.
struct block_lost_info_ {
    uint32_t u32Resent = 0;  // fragments resent so far, from 12 on
    uint8_t u8Attempt = 0;   // attempt number of the last request served
};

// The parity fragments a retransmission request gets: [first, last) of 12 to 20 (empty when
// first == last), and the block's record after it. Counts above the 8 resendable fragments
// count as 8.
struct WifiResendPlan {
    uint8_t u8First = 0;
    uint8_t u8Last = 0;
    block_lost_info_ stRecord;
};
WifiResendPlan WifiPlanResend(const block_lost_info_* recorded, const NackInfo& request);

// Reads a retransmission request from a datagram as received: the header, the type 48 at
// offset 14 and the body at 16 plus the extension length, which must fit with its 21 bytes in
// 100 bytes (a shorter datagram reads its missing body bytes as zeros). 0 with the body read,
// -1 for any other datagram.
int WifiReadNackRequest(const uint8_t* datagram, size_t length, NackInfo* request);

class WifiBroadcastSender : public std::enable_shared_from_this<WifiBroadcastSender> {
public:
    static constexpr const char* kInterface = "wlan1";
    static constexpr size_t kPieceMax = 2200;
    static constexpr size_t kFragmentBufferSize = 2312;  // also the erasure code's largest symbol
    // The longest frame: a parity fragment of a block whose longest piece is kPieceMax.
    static constexpr size_t kFrameBufferSize = WifiFrameLength(WifiFrameLength(kPieceMax));
    static constexpr size_t kCacheSize = 1000;
    static constexpr size_t kCachedBlocks = (kCacheSize + 11) / 12;  // blocks of 12 parity
    // A data fragment's slot: its frame, whose code word (from the block header on) the erasure
    // code reads up to kFragmentBufferSize bytes.
    static constexpr size_t kDataSlotSize = kWifiFramePrefixSize + kFragmentBufferSize;
    static constexpr size_t kRecordSize = 100;
    static constexpr int kQueueSize = 1000;
    static constexpr int kQueueWaitMs = 100;
    static constexpr int kStrongSignalDbm = -65;
    static constexpr const char* kRequestAddress = "192.168.219.10";
    static constexpr uint32_t kRequestNetwork = 0xc0a8db00;  // 192.168.219.0/24
    static constexpr uint32_t kRequestNetmask = 0xffffff00;

    // sharePercent: the resend budget's share of the link's own rate.
    explicit WifiBroadcastSender(unsigned sharePercent = VX_RESEND_SHARE_PERCENT);
    virtual ~WifiBroadcastSender();
    WifiBroadcastSender(const WifiBroadcastSender&) = delete;
    WifiBroadcastSender& operator=(const WifiBroadcastSender&) = delete;

    // Opens the capture handle on wlan1, reads its MAC address, makes the code, the request
    // socket and the keep-alive timer, and starts both threads. 0, or -1 when the event poller,
    // the capture handle (made or activated) or the code cannot be had; the other capture
    // settings are only logged when refused, and without the request socket or the timer the
    // sender runs without answering requests or keeping the link alive.
    int Init();
    // Stops and joins both threads; the queue takes nothing any more.
    void UnInit();

    // Bandwidth 20 or 40 MHz, short guard interval, STBC, MCS 0 to 19 for the frames built from
    // now on. 0, or -1 (header unchanged, a line on the standard error stream).
    int SetRadiotapFlag(int bandwidth, int shortGuardInterval, int stbc, int mcs);
    // MCS 0 to 9 on one stream, 10 to 19 as MCS - 10 on two; any other value changes nothing.
    void SetMcs(int mcs);

    // Queues a copy of the piece. Its length, or -1 when the piece is empty or could not be
    // queued within 100 ms (the queue full, or stopped): the piece is then dropped.
    int InputData(const uint8_t* data, uint32_t length, uint8_t flags);

    // Empties the parity cache and the request record and hands free heap back to the system.
    void Clear();

    // Whether an address (dotted IPv4 text) is a receiver of the link, asked for each request
    // on the service thread. Set it before Init; without one no request is answered.
    typedef std::function<bool(const char* address)> RequesterCheck;
    void SetRequesterCheck(RequesterCheck known);

    struct ResendCounts {
        ResendBudget::Counts stBudget;  // fragments resent and refused by the budget
        uint64_t u64Strangers = 0;      // requests refused: not from a receiver of the link
    };
    ResendCounts GetResendCounts() const;

private:
    typedef std::shared_ptr<WifiPacket_> Packet;

    // The block slot of the parity cache that holds (or will hold) a block.
    struct CachedBlock {
        uint64_t u64Block = 0;   // 0: empty, or being coded
        uint16_t u16Length = 0;  // of each parity fragment
    };

    void OnSend();
    int OnSendInner(const Packet& packet);
    // Answers a request for one cached fragment, unless its block left the cache.
    void Resend(const WifiPacket_& packet);
    int Send(const uint8_t* data, uint32_t length, uint8_t flags);
    // Builds the fragment's frame in frame (room bytes) and injects it; with inject false it only
    // takes its sequence number. The frame length, or -1.
    int SendBlockFragment(uint8_t* frame, size_t room, const uint8_t* data, uint16_t length,
                          uint8_t flags, uint64_t block, uint8_t fragment, bool inject);
    int OnSendByPcap(const uint8_t* frame, int length);
    int UdpUnicastSend(const WifiPacket_& packet, const uint8_t* data);
    // The cached parity fragments of a block (12 of kFragmentBufferSize bytes).
    uint8_t* CachedParity(uint64_t block);
    // A packet for the next piece, from the pool when it has one; nullptr when none can be made.
    Packet SparePacket();
    // Hands the pieces sent back to the pool (resend answers are dropped).
    void Recycle(std::vector<Packet>& sent);
    // Counts the stream's bytes sent since the last count against the resend budget: once per
    // batch of pieces taken, not for every frame injected.
    void CountSent();

    // Stops both threads and waits for them (UnInit and the destructor).
    void StopThreads();
    void StartRetranService();
    int CreateNackSocket();
    int CreateTimer();
    void OnRecvNackByUdp(int fd);
    void HandleNackRequest(const NackInfo& request);
    void OnTimer();
    void PcapInjectSignal();

    const std::string& GetMacAddr();
    RadiotapHeader_ Radiotap();
    // The send thread's copy of the radiotap header, taken again after each change.
    const RadiotapHeader_& SendRadiotap();

    pcap_t* m_pcap = nullptr;
    fec_t* m_fec = nullptr;
    std::mutex m_cacheMutex;
    CachedBlock m_cachedBlocks[kCachedBlocks];  // block index % kCachedBlocks
    std::unique_ptr<uint8_t[]> m_parityCache;   // kCachedBlocks slots of 12 fragments
    std::atomic<int> m_nackSocket{-1};          // made and closed by the service thread
    std::string m_mac;
    std::mutex m_radiotapMutex;
    RadiotapHeader_ m_radiotap;
    std::atomic<uint32_t> m_radiotapChanges{0};  // raised under the mutex at every change
    RadiotapHeader_ m_sendRadiotap;              // the send thread's copy
    uint32_t m_sendRadiotapChanges = 0;          // the changes it has
    bool m_sendRadiotapTaken = false;
    IEEE80211Header_ m_ieee80211;
    std::unique_ptr<uint8_t[]> m_dataSlots;  // 8 slots of kDataSlotSize
    // Code word bytes of each data slot that may not be zero (the rest of its
    // kFragmentBufferSize are).
    size_t m_dataWritten[8] = {};
    std::unique_ptr<uint8_t[]> m_frame;  // kFrameBufferSize
    std::atomic<uint16_t> m_frameCounter{0};
    uint64_t m_blockCounter = 1;
    size_t m_uncounted = 0;  // stream bytes sent and not yet counted; the send thread's
    uint8_t m_fragmentCounter = 0;
    uint32_t m_codewordSize = 0;
    BlockQueue<Packet> m_queue;
    std::mutex m_poolMutex;
    std::vector<Packet> m_pool;  // spare piece packets, their buffers kept
    std::atomic<bool> m_stop{false};
    std::map<uint64_t, block_lost_info_> m_requests;
    std::shared_ptr<EventPoller> m_poller;
    std::thread m_sendThread;
    std::thread m_serviceThread;
    int m_timer = -1;
    itimerspec m_timerSetting = {};
    std::atomic<uint32_t> m_inputCount{0};
    uint32_t m_lastInputCount = 0;
    std::mutex m_injectMutex;
    // 64 KiB of room reserved at construction; no send path uses it.
    BufferT<unsigned char> m_buffer;
    RequesterCheck m_requesterKnown;
    ResendBudget m_budget;
    std::atomic<uint64_t> m_strangers{0};
};

#endif
