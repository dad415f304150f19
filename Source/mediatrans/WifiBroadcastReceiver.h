#ifndef WIFIBROADCASTRECEIVER_H
#define WIFIBROADCASTRECEIVER_H

// The receiving end of the raw 802.11 broadcast link (logger "root").
//
// The model: between Start and Stop the receive thread ("WifiRecv") runs an event loop over two
// descriptors: the capture of the transmitter's frames on wlan1 (kernel filter on the
// transmitter address, WifiCaptureFilter) and the UDP socket of the retransmission service
// (br0's address, port 10000). Each captured frame is parsed (radiotap header, 802.11 header,
// fragment; WifiFrame.h) and its fragment filed into the block it belongs to: 8 data fragments
// and 12 parity fragments per erasure-coded block, indexes 0 to 19. After every fragment filed,
// the block step decides the fate of the oldest block held:
//
//   - 8 fragments of any kind, or its timeout flag set: rebuild the missing data fragments from
//     parity (FecDecode) and hand its payloads in fragment order to the data callback
//     (OnRecvBlock), then forget the block;
//   - older than the current retransmission timeout: ask the transmitter again
//     (SendRetranPacketInfo: a 37-byte request, MessageHeader.h), at most 4 times; each request
//     lengthens the timeout by 30 ms for every block, each delivery puts it back to 50 ms; once
//     the requests are used up the block is flagged and delivered with what it holds;
//   - a list of 50 blocks or more: drop the oldest undelivered.
//
// Blocks that were skipped on the air (a fragment of block n + k after block n, k >= 2) are
// asked for at once as a whole (placeholder blocks: as many of the newest skipped ones as the
// list has room for below its bound). The
// fragments that the transmitter sends back by UDP wait in the retransmission list (at most 50
// blocks) until their block is the oldest one. Audio pieces (block 0, fragment 0, slice kind 1)
// bypass the blocks and go to the data callback at once. Time is the monotonic clock
// (vx_clock.h).
//
// Threads and locks: the receive thread runs every handler, one at a time; callers' threads run
// Start, Stop, Clear, SetStreamType, GetRssi and GetLostRate. The block mutex guards the block
// list and is held through the block step, so the data callback runs with it held and must not
// call back into Clear. The retransmission mutex guards the retransmission list; lock order:
// block mutex, then retransmission mutex.
//
// Must be owned by a std::shared_ptr: the receive thread and its handlers hold weak references.
// Stop it before the last owner lets it go (the destructor stops a receiver still started).

#include "CallbackInfo.h"

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class EventPoller;
struct fec_t;

// One fragment: a data fragment (0 to 7) with its 12 header bytes as received, a parity
// fragment (8 to 19) without them, in a cleared buffer (kWifiFragmentBufferSize bytes as
// captured or received; a decoded one holds its own length).
struct WifiFragmentPacket {
    uint32_t frag_size = 0;  // meaningful bytes in data
    uint8_t frag_index = 0;
    uint64_t block_index = 0;
    std::shared_ptr<uint8_t> data;
};

// One erasure-coded block being gathered.
struct WifiBlockPacket {
    uint64_t block_id = 0;
    uint64_t time_us = 0;  // monotonic microseconds when the entry was made
    // A second fragment of an index already held is ignored.
    std::map<uint8_t, std::shared_ptr<WifiFragmentPacket>> fragments;
    uint8_t timeout = 0;        // 1: deliver at the next block step
    uint8_t retrans_count = 0;  // requests counted for this block
};

// Where the captured frames come from: libpcap on the box (WifiPcapCapture), a test's own
// frames in tests.
class WifiCapture {
public:
    virtual ~WifiCapture() = default;
    // Opens the capture on device with the address filter of the transmitter's MAC text (12 hex
    // digits). Returns a descriptor that is readable while a frame waits, or -1 (logged).
    virtual int Open(const char* device, const std::string& mac) = 0;
    // The next frame and its captured length; null when none waits.
    virtual const uint8_t* Next(size_t* length) = 0;
    // Why the last call failed.
    virtual std::string Error() = 0;
    // Closes what Open opened; harmless when nothing is open.
    virtual void Close() = 0;
};

// The capture through libpcap: snapshot length 4096, promiscuous, immediate mode, a 3 MiB
// buffer, non-blocking. The link type must be radiotap; Ethernet (a veth end of the simulated
// link, carrying the same bytes) is accepted only while the box root's setting
// "sim/wlan1_ethernet" exists.
std::unique_ptr<WifiCapture> WifiPcapCapture();

// The capture filter for the transmitter's MAC text: address 2 of the 802.11 header (bytes 10 to
// 15) equals it. radiotap false: the frames' link type is Ethernet, so the filter finds the
// 802.11 header behind the radiotap header itself (its length field, below 256). Empty when the
// text is not 12 hexadecimal digits.
std::string WifiCaptureFilter(const std::string& mac, bool radiotap);

// What the receiver did since it was made, for the link's status figures.
struct WifiBroadcastStats {
    uint64_t blocks_delivered = 0;  // complete, rebuilt or given up
    uint64_t blocks_rebuilt = 0;    // data fragments rebuilt from parity
    uint64_t blocks_given_up = 0;   // delivered without all their data fragments
    uint64_t blocks_dropped = 0;    // pushed out of the full list undelivered
    uint64_t requests = 0;          // retransmission requests sent
    uint64_t fragments_asked = 0;   // fragments those requests asked for
    uint64_t payloads = 0;          // payloads handed to the data callback
};

class WifiBroadcastReceiver : public std::enable_shared_from_this<WifiBroadcastReceiver> {
public:
    using DataCallback = int (*)(void* handle, const void* data, unsigned length, void* user);

    static constexpr const char* kDevice = "wlan1";
    static constexpr size_t kWifiFragmentBufferSize = 2312;  // the erasure code's symbol size
    static constexpr size_t kMaxPayload = 2200;
    static constexpr size_t kMaxBlocks = 50;  // block list and retransmission list
    static constexpr int kRetranTimeoutUs = 50000;
    static constexpr int kRetranTimeoutStepUs = 30000;
    static constexpr const char* kTransmitterAddress = "192.168.219.10";
    static constexpr const char* kBridge = "br0";

    // capture: where frames come from (libpcap when none is given).
    explicit WifiBroadcastReceiver(std::unique_ptr<WifiCapture> capture = nullptr);
    virtual ~WifiBroadcastReceiver();
    WifiBroadcastReceiver(const WifiBroadcastReceiver&) = delete;
    WifiBroadcastReceiver& operator=(const WifiBroadcastReceiver&) = delete;

    // Makes the event poller and the erasure code (k 8, n 20): 0, or -1 (logged).
    int Init();
    // Stops the poller and releases it; only destruction follows.
    void UnInit();

    // Registers the data callback and its user pointer, the transport library's per-receiver
    // record (vx_mediatrans_reciever_t): 1, or 0 when one is registered already.
    int RegisterDataCallback(DataCallback callback, void* user);
    // Removes the registered pair: 1, or 0 when the pair given is not the registered one.
    int UnRegisterDataCallback(DataCallback callback, void* user);

    // Opens the capture with the filter on the transmitter's MAC text (12 hex digits) and starts
    // the receive thread: 0, or -1 (logged) when already started, the text is empty or not 12 hex
    // digits, or the capture cannot be opened.
    int Start(const std::string& broadcast_mac_addr);
    // Stops the thread, closes the capture and the retransmission socket: 0, -1 when not started.
    // The blocks held stay (Clear empties them).
    int Stop();
    // Forgets every block held and returns free heap to the system.
    void Clear();

    // Stores the stream type of the link (logged). Audio pieces bypass the blocks in every type.
    void SetStreamType(int type);
    // The last radiotap antenna signal, dBm; 0 before the first frame.
    int8_t GetRssi();
    // The loss figure of the UDP input, per 10000; 0 in this system.
    double GetLostRate();
    WifiBroadcastStats GetStats();

private:
    friend class WifiBroadcastReceiverPeer;  // the tests' view of the block bookkeeping

    void ReceiveThread(std::weak_ptr<WifiBroadcastReceiver> weak);
    int Recv();
    void ParseFrame(const uint8_t* frame, size_t length);
    void ProcessPacket(const uint8_t* data, size_t len);
    void RequestSkippedBlocks(uint64_t block_index, uint64_t now);
    void BlockStep();
    int FecDecode(uint64_t block_index);
    int OnRecvBlock(uint64_t block_index);
    int SendRetranPacketInfo(uint64_t block_index);
    // Hands a payload to the put-data function of the registered record's configuration: false
    // when the record, its configuration or the function is missing.
    bool PutData(const void* data, unsigned length);
    bool CanPutData() const;

    int StartRetranService(std::weak_ptr<WifiBroadcastReceiver> weak);
    int CreateNackSockfd();
    void CloseNackSockfd();
    int OnRecvUdpUnicast(int fd);

    std::unique_ptr<WifiCapture> m_capture;
    fec_t* m_fec = nullptr;
    std::atomic<int> m_pcap_fd{-1};
    uint16_t m_nack_seq = 0;
    CCallbackInfo<DataCallback> m_data_callback;

    std::map<uint64_t, std::shared_ptr<WifiBlockPacket>> m_block_list;
    uint64_t m_block_last_index = 0;  // highest block index seen since start; 0: none
    std::mutex m_block_mutex;
    std::map<uint64_t, std::shared_ptr<WifiBlockPacket>> m_retran_block_list;
    std::mutex m_retran_mutex;
    // Current retransmission timeout of the block step, touched by the receive thread only.
    int m_retran_timeout_us = kRetranTimeoutUs;

    std::atomic<int8_t> m_rssi{0};
    std::mutex m_stats_mutex;
    WifiBroadcastStats m_stats;
    std::mutex m_lost_mutex;
    double m_lost_rate = 0;

    std::shared_ptr<EventPoller> m_poller;
    std::thread m_thread;
    uint8_t m_started = 0;
    int m_nack_sockfd = -1;
    std::string m_local_ip;
    std::atomic<int> m_stream_type{0};
};

#endif
