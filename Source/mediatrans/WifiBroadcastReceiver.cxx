/*
 * Turns captured 802.11 frames into slice payloads, mending losses with an erasure code of 8 data
 * and 12 parity fragments per block and with requests sent over UDP. A readable capture leads
 * through Recv, ParseFrame and ProcessPacket to FileFragment, which stores the fragment and calls
 * BlockStep to deliver, request or drop the oldest block. Fragments sent again wait in a list of
 * their own until BlockStep merges them. m_block_mutex guards the blocks and is taken before
 * m_retran_mutex and m_stats_mutex. Init must come before Start. The UDP broadcast input assembles
 * numbered pieces into frames separately, under m_frame_mutex.
 */
#include "WifiBroadcastReceiver.h"

#include "ByteIO.h"
#include "EventPoller.h"
#include "MessageHeader.h"
#include "RadiotapIterator.h"
#include "WifiFrame.h"
#include "fec.h"
#include "vx_clock.h"
#include "vx_log.h"
#include "vx_media_datagram.h"
#include "vx_mediatrans_reciever.h"
#include "vx_path.h"

#include <arpa/inet.h>
#include <pcap/pcap.h>
#include <errno.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

namespace {

const char* const kLogger = "root";

constexpr uint8_t kDataFragments = 8;
constexpr uint8_t kAllFragments = 20;
constexpr int kMissingForNone = kAllFragments - kDataFragments;  // 12: still decodable
constexpr uint8_t kMaxRequests = 3;  // a block asked for more often than this is given up
constexpr size_t kIeee80211Size = 24;
constexpr size_t kAfterIeee80211 = 4;  // reserved bytes before the fragment
constexpr uint8_t kRadiotapFlagFcs = 0x10;
constexpr uint8_t kRadiotapFlagBadFcs = 0x40;
constexpr int kMaxAntennaFields = 4;
constexpr size_t kSliceHeadSize = 32;
constexpr uint16_t kAudioKind = 1;
constexpr size_t kNackBufferSize = 1024;
constexpr size_t kRetranDatagramMax = 2312;
// The most sequences a jump may skip to count as loss: a larger jump went backwards.
constexpr uint32_t kMaxForwardJump = 2147483646u;
constexpr uint64_t kLossPeriodMs = 999;
// Skipped sequences a retransmission request by sequence lists at most.
constexpr uint32_t kMaxRetranSeqs = 50;

// Offsets of the fields read from the piece header of the UDP input's pieces.
constexpr size_t kSeqOffset = 2;
constexpr size_t kPieceIndexOffset = 6;
constexpr size_t kFrameCounterOffset = 8;
constexpr size_t kPieceCountOffset = 12;
constexpr size_t kTotalLengthOffset = 14;

// A switch is on while its file exists, whatever the file holds. The file is looked up at each
// call, so a trace can be turned on or off in a running process, at the price of one system call
// per question.
bool switchOn(const char* boxPath)
{
    return access(vx_path(boxPath).c_str(), F_OK) == 0;
}

uint64_t nowUs()
{
    struct timespec now = vx_clock_monotonic();
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

uint64_t nowMs()
{
    return nowUs() / 1000u;
}

uint64_t wallClockUs()
{
    struct timespec now = vx_clock_realtime();
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

uint32_t readLe32(const uint8_t* bytes)
{
    return ByteReader<uint32_t, 4>::ReadLittleEndian(bytes);
}

uint16_t readLe16(const uint8_t* bytes)
{
    return ByteReader<uint16_t, 2>::ReadLittleEndian(bytes);
}

// A cleared buffer of size bytes, owned as an array; empty when it cannot be made.
std::shared_ptr<uint8_t> clearedBuffer(size_t size)
{
    // The empty parentheses zero the array. A fragment shorter than an erasure-code symbol is
    // thereby padded with zeros to the full symbol, which FecDecode needs because it feeds whole
    // buffers to the decoder.
    uint8_t* bytes = new (std::nothrow) uint8_t[size]();
    if (bytes == nullptr)
        return nullptr;
    // The pointer's type does not say that it is an array, so without this deleter the memory from
    // new[] would be released with plain delete.
    return std::shared_ptr<uint8_t>(bytes, std::default_delete<uint8_t[]>());
}

// A fragment holding a copy of length bytes (at most the buffer's size); empty without memory.
std::shared_ptr<WifiFragmentPacket> makeFragment(const uint8_t* bytes, size_t length,
                                                 size_t bufferSize, uint64_t block, uint8_t index)
{
    std::shared_ptr<WifiFragmentPacket> fragment(new (std::nothrow) WifiFragmentPacket);
    if (!fragment)
        return nullptr;
    fragment->data = clearedBuffer(bufferSize);
    if (!fragment->data)
        return nullptr;
    memcpy(fragment->data.get(), bytes, std::min(length, bufferSize));
    fragment->frag_size = uint32_t(length);
    fragment->frag_index = index;
    fragment->block_index = block;
    return fragment;
}

// Block and fragment index of a fragment's block header (bytes 1 to 8, big-endian).
void readBlockHeader(const uint8_t* fragment, uint64_t* block, uint8_t* index)
{
    // The upper 56 bits are the block and the lowest 8 the fragment: 0x12C05 is block 300,
    // fragment 5. The caller must have checked that at least 9 bytes are there.
    const uint64_t number = ByteReader<uint64_t, 8>::ReadBigEndian(fragment + 1);
    *block = number >> 8;
    *index = uint8_t(number & 0xFF);
}

uint16_t payloadLength(const uint8_t* fragment)
{
    // Counts the payload behind the block header, without the header itself. The field can say
    // anything up to 65535, however many bytes arrived, so FecDecode bounds its copy and
    // OnRecvBlock compares the length with kMaxPayload.
    return ByteReader<uint16_t, 2>::ReadBigEndian(fragment + 10);
}

// Missing data (0 to 7) and parity (8 to 19) fragments of a block.
void countMissing(const WifiBlockPacket& block, int* data, int* parity)
{
    *data = kDataFragments;
    *parity = kAllFragments - kDataFragments;
    // Relies on each index being held at most once. A block with fragments 0, 1, 2 and 9 lacks 5
    // data and 11 parity fragments.
    for (const auto& entry : block.fragments) {
        if (entry.first < kDataFragments)
            --*data;
        else if (entry.first < kAllFragments)
            --*parity;
    }
}

bool isHexMac(const std::string& mac)
{
    if (mac.size() != 12)
        return false;
    // The cast is needed because isxdigit is undefined for a negative char. Separators such as
    // colons fail the test as well: the address must be written as digits alone.
    for (char c : mac) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// ---- the capture through libpcap ----

const char* const kEthernetSetting = "/sim/wlan1_ethernet";

// Owns one libpcap handle. m_pcap is null before Open, after Close and after an Open that failed,
// so Close may be called any number of times and the destructor can rely on it. Next needs an open
// handle.
class PcapCapture : public WifiCapture {
public:
    ~PcapCapture() override { Close(); }

    int Open(const char* device, const std::string& mac) override;
    const uint8_t* Next(size_t* length) override
    {
        struct pcap_pkthdr header;
        // The bytes belong to libpcap and last only until the next read, so whatever is kept must
        // be copied, as makeFragment does. Null means an error or, on this non-blocking handle,
        // simply that no packet was waiting; the two are not told apart.
        const u_char* frame = pcap_next(m_pcap, &header);
        if (frame == nullptr)
            return nullptr;
        *length = header.caplen;
        return frame;
    }
    std::string Error() override { return m_pcap != nullptr ? pcap_geterr(m_pcap) : ""; }
    void Close() override
    {
        if (m_pcap != nullptr)
            pcap_close(m_pcap);
        m_pcap = nullptr;
    }

private:
    int Fail(const char* message)
    {
        // The message is used as a format and must hold exactly one %s. The error text lives in
        // the handle, so it is logged before Close.
        VX_LOG(kLogger, VX_LOG_ERROR, message, pcap_geterr(m_pcap));
        Close();
        return -1;
    }

    pcap_t* m_pcap = nullptr;
};

int PcapCapture::Open(const char* device, const std::string& mac)
{
    char error[PCAP_ERRBUF_SIZE] = {};
    m_pcap = pcap_create(device, error);
    if (m_pcap == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_create, error info:%s", error);
        return -1;
    }
    // These options take effect only between pcap_create and pcap_activate; libpcap refuses them
    // on a handle that is already active.
    if (pcap_set_snaplen(m_pcap, 4096) != 0)
        return Fail("Failed to pcap_set_snaplen, error info:%s");
    if (pcap_set_promisc(m_pcap, 1) != 0)
        return Fail("Failed to pcap_set_promisc, error info:%s");
    if (pcap_set_timeout(m_pcap, -1) != 0)
        return Fail("Failed to pcap_set_timeout, error info:%s");
    if (pcap_set_buffer_size(m_pcap, 0x300000) != 0)
        return Fail("Failed to pcap_set_buffer_size, error info:%s");
    // Packets are handed over as they arrive. Without this mode they could wait in the capture
    // buffer until more had gathered, which would delay both delivery and requests.
    if (pcap_set_immediate_mode(m_pcap, 1) != 0)
        return Fail("Failed to pcap_set_immediate_mode, error info:%s");
    // A positive result is a warning and the capture still runs, so only negative values count as
    // failure.
    if (pcap_activate(m_pcap) < 0)
        return Fail("Failed to pcap_activate, error info:%s");
    // The poller's thread also serves the request socket, so a read must not wait for a packet.
    // This call writes its error text to the buffer passed in, not to the handle, which is why
    // Fail is not used here.
    if (pcap_setnonblock(m_pcap, 1, error) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_setnoblock, error info:%s", error);
        Close();
        return -1;
    }
    const int linkType = pcap_datalink(m_pcap);
    // Plain Ethernet is accepted only when a box root is set and the setting's file exists. In
    // that case the radiotap header is part of the packet bytes, and WifiCaptureFilter has to step
    // over it itself.
    const bool simulated = !vx_box_root().empty() && switchOn(kEthernetSetting);
    if (linkType != DLT_IEEE802_11_RADIO && !(linkType == DLT_EN10MB && simulated)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to unknown encapsulation on");
        Close();
        return -1;
    }
    const std::string filter = WifiCaptureFilter(mac, linkType == DLT_IEEE802_11_RADIO);
    VX_LOG(kLogger, VX_LOG_DEBUG, "filter:%s", filter.c_str());
    struct bpf_program program;
    if (pcap_compile(m_pcap, &program, filter.c_str(), 1, 0) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_compile %s, error info:%s", filter.c_str(),
               pcap_geterr(m_pcap));
        Close();
        return -1;
    }
    const int set = pcap_setfilter(m_pcap, &program);
    // The handle keeps its own copy of an installed filter, so the compiled program is released
    // here whether or not installing it worked.
    pcap_freecode(&program);
    if (set != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_setfilter %s, error info:%s", filter.c_str(),
               pcap_geterr(m_pcap));
        Close();
        return -1;
    }
    return pcap_get_selectable_fd(m_pcap);
}

}  // namespace

std::unique_ptr<WifiCapture> WifiPcapCapture()
{
    return std::unique_ptr<WifiCapture>(new PcapCapture);
}

std::string WifiCaptureFilter(const std::string& mac, bool radiotap)
{
    // An empty expression would let every packet through. Start keeps this from happening by
    // refusing such an address before it opens the capture.
    if (!isHexMac(mac))
        return std::string();
    // A filter expression can load 1, 2 or 4 bytes at once, so the 6 address bytes are compared as
    // 2 and 4, which are 4 and 8 hexadecimal digits. Offset 0x0a is the second address field of
    // the 802.11 header.
    const std::string high = mac.substr(0, 4), low = mac.substr(4);
    // For a radiotap link type libpcap counts these offsets from the 802.11 header, so the length
    // of the radiotap header does not enter the expression.
    if (radiotap)
        return "ether[0x0a:2]==0x" + high + " && ether[0x0c:4] == 0x" + low;
    // The radiotap length is little-endian: its low byte first, the high byte must be 0.
    return "ether[3] == 0 && ether[ether[2] + 0x0a:2]==0x" + high +
           " && ether[ether[2] + 0x0c:4] == 0x" + low;
}

// ---- object and lifecycle ----

WifiBroadcastReceiver::WifiBroadcastReceiver(std::unique_ptr<WifiCapture> capture)
    : m_capture(capture ? std::move(capture) : WifiPcapCapture())
{
}

WifiBroadcastReceiver::~WifiBroadcastReceiver()
{
    // The receive thread uses the code tables in FecDecode, so it has to be ended before they are
    // freed.
    if (m_started)
        Stop();
    if (m_fec != nullptr)
        fec_free(m_fec);
}

int WifiBroadcastReceiver::Init()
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
    // The code tables outlive UnInit and are used again by a later Init; only the poller is made
    // anew. Any 8 of a block's 20 fragments are enough to rebuild its data.
    if (m_fec == nullptr)
        m_fec = fec_new(kDataFragments, kAllFragments);
    if (m_fec == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to fec_new");
        return -1;
    }
    return 0;
}

void WifiBroadcastReceiver::UnInit()
{
    if (m_poller) {
        // The pause gives the loop time to return. The thread is not joined here: that is left to
        // Stop, which still works after the poller is gone.
        m_poller->Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    {
        std::lock_guard<std::mutex> lock(m_block_mutex);
        m_block_last_index = 0;
    }
    m_poller.reset();
}

int WifiBroadcastReceiver::RegisterDataCallback(DataCallback callback, void* user)
{
    // One registration at a time; a second one is refused until the first is taken back. The user
    // pointer must be a vx_mediatrans_reciever_t, because PutData reads it as one and delivers
    // through that record's pfnPutData. Success is 1 and refusal 0, unlike Init, Start and Stop,
    // which return 0 for success.
    if (m_data_callback.m_pCallback != nullptr || m_data_callback.m_pUser != nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Register WbcastData Callback error.");
        return 0;
    }
    m_data_callback.m_pCallback = callback;
    m_data_callback.m_pUser = user;
    VX_LOG(kLogger, VX_LOG_DEBUG, "Register WbcastData Callback success.");
    return 1;
}

int WifiBroadcastReceiver::UnRegisterDataCallback(DataCallback callback, void* user)
{
    // Both pointers must be the registered ones, so one user cannot take back the registration of
    // another.
    if (m_data_callback.m_pCallback != callback || m_data_callback.m_pUser != user) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Unregister WbcastData Callback error.");
        return 0;
    }
    m_data_callback.m_pCallback = nullptr;
    m_data_callback.m_pUser = nullptr;
    VX_LOG(kLogger, VX_LOG_DEBUG, "Unregister WbcastData Callback success.");
    return 1;
}

int WifiBroadcastReceiver::Start(const std::string& broadcast_mac_addr)
{
    if (m_started) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Already start.");
        return -1;
    }
    if (broadcast_mac_addr.empty()) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to Init, broadcast_mac_addr is empty");
        return -1;
    }
    // The text goes into a filter expression: only the address form is let through.
    if (!isHexMac(broadcast_mac_addr)) {
        VX_LOG(kLogger, VX_LOG_ERROR,
               "Failed to Init, broadcast_mac_addr is not 12 hexadecimal digits");
        return -1;
    }
    if (!m_poller) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to Start, not inited");
        return -1;
    }
    // The descriptor has to be stored before the thread starts, because ReceiveThread reads it to
    // register the capture with the poller.
    m_pcap_fd = m_capture->Open(kDevice, broadcast_mac_addr);
    if (m_pcap_fd < 0)
        return -1;
    VX_LOG(kLogger, VX_LOG_TRACE, "Create Receiver pcap fd:%d", m_pcap_fd.load());
    m_poller->Start();
    // The receiver must be owned by a shared_ptr, or shared_from_this throws. The thread gets a
    // weak reference so that it does not keep the receiver alive by itself.
    std::weak_ptr<WifiBroadcastReceiver> weak = shared_from_this();
    try {
        m_thread = std::thread(&WifiBroadcastReceiver::ReceiveThread, this, weak);
    } catch (const std::system_error&) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to start the receive thread");
        // The poller has not seen the descriptor yet, since the thread would have registered it,
        // so closing the capture is enough for a later Start to open it again.
        m_capture->Close();
        m_pcap_fd = -1;
        return -1;
    }
    m_started = 1;
    return 0;
}

int WifiBroadcastReceiver::Stop()
{
    if (!m_started) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Already stop.");
        return -1;
    }
    // The poller is null when UnInit came first. It was stopped there, so the thread can still be
    // joined below.
    if (m_poller) {
        m_poller->DeleteEvent(m_pcap_fd);
        m_poller->Stop();
    }
    // The capture callback compares its descriptor with this one, so an event that is already on
    // its way no longer reads the capture.
    m_pcap_fd = -1;
    // The receive thread may be the one letting the last owner go: it cannot wait for itself.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else if (m_thread.joinable())
        m_thread.join();
    // The socket is closed once the thread, which sends on it, has ended.
    if (m_nack_sockfd >= 0 && m_poller)
        m_poller->DeleteEvent(m_nack_sockfd);
    CloseNackSockfd();
    // Comes after the join because Recv may be inside the capture until the thread has ended.
    m_capture->Close();
    {
        std::lock_guard<std::mutex> lock(m_block_mutex);
        // Zero stands for no block seen yet: ScreenBlock then takes no block for far, and
        // FileFragment asks for no skipped ones. Blocks still being gathered stay in the list;
        // Clear is the call that empties it.
        m_block_last_index = 0;
        m_block_guard.clear();
    }
    m_nack_seq = 0;
    m_started = 0;
    return 0;
}

void WifiBroadcastReceiver::Clear()
{
    {
        std::lock_guard<std::mutex> lock(m_block_mutex);
        m_block_last_index = 0;
        m_block_list.clear();
        m_block_guard.clear();
    }
    // Asks the allocator to return the freed blocks' memory to the system. It runs after the lock
    // is released, so the receive thread does not wait for it.
    malloc_trim(0);
}

void WifiBroadcastReceiver::SetStreamType(int type)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "type : %d", type);
    m_stream_type.store(type);
}

int8_t WifiBroadcastReceiver::GetRssi()
{
    return m_rssi.load(std::memory_order_relaxed);
}

double WifiBroadcastReceiver::GetLostRate()
{
    std::lock_guard<std::mutex> lock(m_lost_mutex);
    return m_lost_rate;
}

WifiBroadcastStats WifiBroadcastReceiver::GetStats()
{
    std::lock_guard<std::mutex> lock(m_stats_mutex);
    return m_stats;
}

void WifiBroadcastReceiver::ReceiveThread(std::weak_ptr<WifiBroadcastReceiver> weak)
{
    prctl(PR_SET_NAME, "WifiRecv", 0, 0, 0);
    std::shared_ptr<EventPoller> poller;
    int fd = -1;
    // The owning reference ends with this if, before the loop runs. Held any longer, it would keep
    // the receiver alive for as long as the loop ran, and its destructor, which stops the loop,
    // could not be reached.
    if (std::shared_ptr<WifiBroadcastReceiver> self = weak.lock()) {
        poller = self->m_poller;
        fd = self->m_pcap_fd;
        // The callback holds a weak reference for the same reason. While it runs it owns the
        // receiver, and if it turns out to be the last owner, the destructor and Stop run on this
        // very thread.
        poller->AddEvent(fd, EPOLLIN, [weak](int ready) {
            std::shared_ptr<WifiBroadcastReceiver> receiver = weak.lock();
            if (receiver && ready == receiver->m_pcap_fd)
                receiver->Recv();
        });
        self->StartRetranService(weak);
    }
    // The loop keeps its own reference to the poller: the owner may let the receiver go.
    if (!poller)
        return;
    poller->RunLoop(true);
    // A stop that came before the registration above left it in place: the next start's
    // capture may get the same descriptor number.
    poller->DeleteEvent(fd);
}

// ---- capture and block assembly ----

int WifiBroadcastReceiver::Recv()
{
    size_t length = 0;
    const uint8_t* frame = m_capture->Next(&length);
    if (frame == nullptr) {
        // Logged for an empty read as well as for an error, since the capture returns null for
        // both. The loop goes on in either case.
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to pcap_next, error info:%s",
               m_capture->Error().c_str());
        return -1;
    }
    ParseFrame(frame, length);
    return 0;
}

void WifiBroadcastReceiver::ParseFrame(const uint8_t* frame, size_t length)
{
    RadiotapIterator iterator;
    int result = ieee80211_radiotap_iterator_init(&iterator, frame, length, nullptr);
    int antennas = 0;
    uint8_t flags = 0;
    while (result == 0 && antennas < kMaxAntennaFields) {
        result = ieee80211_radiotap_iterator_next(&iterator);
        // Field indexes of a vendor namespace have meanings of their own, so those fields are
        // passed over. The continue tests the loop condition again, which ends the walk on any
        // result other than 0.
        if (result != 0 || !iterator.isRadiotapNamespace)
            continue;
        switch (iterator.thisFieldIndex) {
            case RADIOTAP_DBM_ANTSIGNAL:
                // The byte is a signed number of dBm: 0xC4 is -60. Each further signal field
                // overwrites the one before, so the last one read stays. Requests carry this value
                // to the transmitter.
                m_rssi = static_cast<int8_t>(iterator.thisField[0]);
                break;
            case RADIOTAP_ANTENNA:
                ++antennas;
                break;
            case RADIOTAP_FLAGS:
                flags = iterator.thisField[0];
                break;
            default:
                break;
        }
    }
    // There are two good ways out of the loop: -ENOENT when no field is left, and the fourth
    // antenna field, which leaves the result at 0. Anything else is a header that contradicts its
    // own length.
    if (result != -ENOENT && antennas < kMaxAntennaFields) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to parsing radiotap header!");
        return;
    }
    // The flag says that the frame ends in its 4-byte check sequence, which would otherwise be
    // taken for fragment bytes. The test keeps the unsigned length from wrapping when fewer than 4
    // bytes are there.
    if ((flags & kRadiotapFlagFcs) != 0)
        length = length >= 4 ? length - 4 : 0;
    if ((flags & kRadiotapFlagBadFcs) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to Got packet with bad fsc!");
        return;
    }
    // The header's own length, which the iterator has checked against the captured bytes. The next
    // test then makes sure that the whole 802.11 header was captured before its bytes are read.
    const size_t radiotapLength = iterator.maxLength;
    if (length <= radiotapLength + kIeee80211Size) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failied, Recv Short packet (ieee header)\n");
        return;
    }
    const uint8_t* ieee80211 = frame + radiotapLength;
    // 0x08 is a plain data frame, and 0x01 is the To DS bit with every other flag clear, so frames
    // marked as retries or as encrypted are dropped too.
    if (ieee80211[0] != 0x08 || ieee80211[1] != 0x01)
        return;
    // With a radiotap header of 36 bytes the fragment starts at 36 + 24 + 4 = 64. A frame that
    // ends there or earlier carries nothing and is ignored without a log line.
    const size_t skip = radiotapLength + kIeee80211Size + kAfterIeee80211;
    if (length > skip)
        ProcessPacket(frame + skip, length - skip);
}

void WifiBroadcastReceiver::ProcessPacket(const uint8_t* data, size_t len)
{
    // The fragment is read and copied before the lock is taken, which keeps the locked part short.
    // ScreenBlock and FileFragment share one hold of the lock because both depend on
    // m_block_last_index and the block list. ScreenBlock gets the raw bytes, as the guard compares
    // and keeps those.
    uint64_t block_index = 0;
    std::shared_ptr<WifiFragmentPacket> fragment = ReadFragment(data, len, &block_index);
    if (!fragment)
        return;
    std::lock_guard<std::mutex> lock(m_block_mutex);
    if (ScreenBlock(block_index, data, len))
        FileFragment(std::move(fragment));
}

std::shared_ptr<WifiFragmentPacket> WifiBroadcastReceiver::ReadFragment(const uint8_t* data,
                                                                        size_t len,
                                                                        uint64_t* block_index)
{
    if (len <= kWifiFragmentHeaderSize)
        return nullptr;  // the keep-alive frame ends after its headers
    uint8_t frag_index = 0;
    readBlockHeader(data, block_index, &frag_index);
    if (frag_index >= kAllFragments) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "Failed, invalid fragmend index:%u", unsigned(frag_index));
        return nullptr;
    }
    // A data fragment keeps its block header because the header is part of the coded symbol: that
    // is how a rebuilt fragment brings back its block, index and length. A parity fragment's
    // header lies outside the code and would shift the symbol, so it is cut off.
    if (frag_index >= kDataFragments) {
        data += kWifiFragmentHeaderSize;
        len -= kWifiFragmentHeaderSize;
    }
    // No fragment the transmitter sends is longer than an erasure-code symbol, an audio piece
    // included.
    if (len > kWifiFragmentBufferSize)
        return nullptr;
    // Audio pieces travel alone as block 0, fragment 0, outside the code, in every stream type.
    if (*block_index == 0 && frag_index == 0 && len > kWifiFragmentHeaderSize + kSliceHeadSize &&
        ByteReader<uint16_t, 2>::ReadLittleEndian(data + kWifiFragmentHeaderSize) == kAudioKind) {
        // Handed over at once, since audio belongs to no block and need not wait for one. The null
        // result tells the caller that there is nothing to file.
        PutData(data + kWifiFragmentHeaderSize, unsigned(len - kWifiFragmentHeaderSize));
        return nullptr;
    }
    std::shared_ptr<WifiFragmentPacket> fragment =
        makeFragment(data, len, kWifiFragmentBufferSize, *block_index, frag_index);
    if (!fragment) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to get memory");
        return nullptr;
    }
    if (switchOn("/tmp/b_frag"))
        VX_LOG(kLogger, VX_LOG_DEBUG, "block_index:%lld, frag_index:%d, frag_size:%d",
               static_cast<long long>(*block_index), int(frag_index), int(len));
    return fragment;
}

bool WifiBroadcastReceiver::ScreenBlock(uint64_t block_index, const uint8_t* data, size_t len)
{
    // The bound is added to the smaller side, not subtracted from the larger, because the indexes
    // are unsigned and a small one would wrap below zero. A block already being gathered is not
    // far, whatever its distance.
    const bool far = m_block_last_index != 0 &&
                     (block_index + kFarBlocks < m_block_last_index ||
                      block_index > m_block_last_index + kFarBlocks) &&
                     m_block_list.count(block_index) == 0;
    if (!far) {
        // A fragment close to the last block shows that the old stream is still running, so the
        // far ones seen meanwhile are reported as strays.
        const size_t strays = m_block_guard.inWindow();
        if (strays != 0) {
            VX_LOG(kLogger, VX_LOG_WARN, "%zu stray fragments far from block %llu dropped", strays,
                   static_cast<unsigned long long>(m_block_last_index));
            CountStrays();
        }
        return true;
    }
    // One far fragment does not restart the stream: it could come from a damaged header. Until the
    // guard confirms a new stream the fragment is not filed, and the blocks in hand are left
    // alone.
    if (!m_block_guard.confirms(block_index, data, len)) {
        CountStrays();
        return false;
    }
    VX_LOG(kLogger, VX_LOG_WARN, "block %llu far from block %llu: the transmitter started again",
           static_cast<unsigned long long>(block_index),
           static_cast<unsigned long long>(m_block_last_index));
    // The old stream's blocks, and the fragments sent again for them, are of no use to the new
    // one, whose blocks reuse their indexes.
    m_block_list.clear();
    // With no last block, FileFragment accepts the new stream's indexes although they may be lower
    // than the old ones, and asks for no blocks in between.
    m_block_last_index = 0;
    {
        std::lock_guard<std::mutex> lock(m_retran_mutex);
        m_retran_block_list.clear();
    }
    // The guard kept raw bytes, so they pass through ReadFragment again, this time with
    // m_block_mutex held. They are filed before the fragment at hand, which ProcessPacket files
    // once this returns true.
    for (const NewStreamGuard::Held& held : m_block_guard.takeRun()) {
        uint64_t earlier = 0;
        std::shared_ptr<WifiFragmentPacket> fragment =
            ReadFragment(held.bytes.data(), held.bytes.size(), &earlier);
        if (fragment)
            FileFragment(std::move(fragment));
    }
    return true;
}

void WifiBroadcastReceiver::CountStrays()
{
    std::lock_guard<std::mutex> lock(m_stats_mutex);
    // The guard's figure replaces the old one and is not added to it. The caller must hold
    // m_block_mutex, which protects the guard.
    m_stats.stray_fragments = m_block_guard.strays();
}

void WifiBroadcastReceiver::FileFragment(std::shared_ptr<WifiFragmentPacket> fragment)
{
    const uint64_t block_index = fragment->block_index;
    const uint8_t frag_index = fragment->frag_index;
    const bool trace = switchOn("/tmp/b_recv");
    // The caller holds m_block_mutex. The list is searched before the index is compared with the
    // last one, so that a block still waiting takes late fragments even though newer blocks have
    // begun.
    auto found = m_block_list.find(block_index);
    if (found != m_block_list.end()) {
        if (trace)
            VX_LOG(kLogger, VX_LOG_DEBUG, "recv block new fragment");
        if (!found->second) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Failed, block is nullptr");
            return;
        }
        // emplace keeps the copy that is already there, so a fragment received twice changes
        // nothing and is not counted twice towards the 8 that are needed.
        found->second->fragments.emplace(frag_index, std::move(fragment));
        BlockStep();
        return;
    }
    // A block that is not in the list and not newer than the last one has been delivered, given
    // up, dropped or passed over. Making it again would deliver old data after newer data.
    if (block_index <= m_block_last_index) {
        if (switchOn("/tmp/b_ind"))
            VX_LOG(kLogger, VX_LOG_DEBUG, "index err m_block_last_index[%lld], block_index[%lld]",
                   static_cast<long long>(m_block_last_index), static_cast<long long>(block_index));
        return;
    }
    if (trace)
        VX_LOG(kLogger, VX_LOG_DEBUG, "recv new block");
    std::shared_ptr<WifiBlockPacket> block(new (std::nothrow) WifiBlockPacket);
    if (!block) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to get memory");
        return;
    }
    const uint64_t now = nowUs();
    block->block_id = block_index;
    block->time_us = now;
    block->fragments.emplace(frag_index, std::move(fragment));
    m_block_list.emplace(block_index, std::move(block));
    // After block 10, block 13 has a distance of 3, so 11 and 12 were skipped; block 11 has a
    // distance of 1 and skips none. The new block is already in the list here, so
    // RequestSkippedBlocks counts it when it works out the room.
    if (m_block_last_index != 0 && block_index - m_block_last_index >= 2)
        RequestSkippedBlocks(block_index, now);
    m_block_last_index = block_index;
    if (trace)
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "recv new block update m_block_last_index[%lld], block_index[%lld]",
               static_cast<long long>(m_block_last_index), static_cast<long long>(block_index));
    BlockStep();
}

// Every block skipped between the last one seen and block_index is asked for as a whole, as many
// of the newest as the list has room for below its bound (the blocks held are not pushed out).
void WifiBroadcastReceiver::RequestSkippedBlocks(uint64_t block_index, uint64_t now)
{
    const size_t room =
        m_block_list.size() < kMaxBlocks - 1 ? kMaxBlocks - 1 - m_block_list.size() : 0;
    uint64_t first = m_block_last_index + 1;
    // Say blocks 11 to 14 were skipped before 15 and there is room for 2: first becomes 13, so 13
    // and 14 are asked for and 11 and 12 are passed over. With no room, first equals block_index
    // and the loop does not run.
    if (block_index - first > room)
        first = block_index - room;
    for (uint64_t skipped = first; skipped < block_index; ++skipped) {
        std::shared_ptr<WifiBlockPacket> placeholder(new (std::nothrow) WifiBlockPacket);
        if (!placeholder) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Failed to get memory");
            return;
        }
        VX_LOG(kLogger, VX_LOG_DEBUG, "重传整个block %llu",
               static_cast<unsigned long long>(skipped));
        placeholder->block_id = skipped;
        // Starting at 1 rather than 0 leaves a wholly missing block one request fewer than a block
        // of which some fragment arrived.
        placeholder->retrans_count = 1;
        placeholder->time_us = now;
        // The placeholder must be in the list before the request goes out: SendRetranPacketInfo
        // looks it up there, finds all 20 fragments missing and asks for 8.
        m_block_list.emplace(skipped, std::move(placeholder));
        SendRetranPacketInfo(skipped);
    }
}

void WifiBroadcastReceiver::BlockStep()
{
    // The caller holds m_block_mutex. Only the oldest block is looked at, so payloads leave in
    // block order and a complete newer block waits behind an incomplete older one. Each call
    // finishes one block at most, and since calls come from filed fragments, waiting times are
    // checked only while fragments arrive.
    const bool trace = switchOn("/tmp/b_recv");
    if (m_block_list.empty()) {
        if (trace)
            VX_LOG(kLogger, VX_LOG_DEBUG, "no block in block_list");
        return;
    }
    auto oldest = m_block_list.begin();
    if (!oldest->second) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, block is nullptr");
        return;
    }
    WifiBlockPacket& block = *oldest->second;
    {
        std::lock_guard<std::mutex> lock(m_retran_mutex);
        auto retran = m_retran_block_list.find(block.block_id);
        if (retran != m_retran_block_list.end() && retran->second) {
            // The highest indexes are merged first. An index the block already holds is left as it
            // is, so the captured copy wins and merging again at the next step does no harm. The
            // entries are shared, not moved, and stay in the retransmission list.
            const auto& fragments = retran->second->fragments;
            for (auto it = fragments.rbegin(); it != fragments.rend(); ++it)
                block.fragments.emplace(it->first, it->second);
        }
    }
    const int held = int(block.fragments.size());
    // Any 8 fragments will do, data or parity. A block marked as timed out goes through with
    // fewer, so that it no longer holds up the newer ones.
    if (held >= kDataFragments || block.timeout) {
        if (trace) {
            if (block.timeout && held < kDataFragments)
                VX_LOG(kLogger, VX_LOG_DEBUG,
                       "block timeout[%d], block id[%lld], block frag size[%d]", int(block.timeout),
                       static_cast<long long>(block.block_id), held);
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "block recv fec. timeout[%d], block id[%lld], block frag size[%d]",
                   int(block.timeout), static_cast<long long>(block.block_id), held);
        }
        // Copied because OnRecvBlock frees the block, after which the reference must not be used.
        // For the same reason the figures that read the block are taken before that call.
        const uint64_t id = block.block_id;
        const size_t dataBefore =
            size_t(std::count_if(block.fragments.begin(), block.fragments.end(),
                                 [](const auto& entry) { return entry.first < kDataFragments; }));
        // Fragments 0 to 5 with 8 and 9 make 8 in all but only 6 data, so decoding supplies 6 and
        // 7. A timed-out block with too few fails to decode and counts as given up, yet
        // OnRecvBlock still delivers the data fragments it has.
        const bool rebuilt = dataBefore < kDataFragments && FecDecode(id) == 0;
        const bool whole = dataBefore == kDataFragments || rebuilt;
        {
            std::lock_guard<std::mutex> lock(m_stats_mutex);
            ++m_stats.blocks_delivered;
            m_stats.blocks_rebuilt += rebuilt;
            m_stats.blocks_after_request += whole && block.retrans_count > 0;
            m_stats.blocks_given_up += !whole;
        }
        OnRecvBlock(id);
        m_block_list.erase(id);
        // The waiting time grew with each request for this block; the next block starts again from
        // the short one.
        m_retran_timeout_us = kRetranTimeoutUs;
        LogStats(nowUs());
    } else {
        const uint64_t now = nowUs();
        if (trace)
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "retrans block. cur time[%lld], block time[%lld], timeout time[%d], retrans "
                   "time[%d], timeout[%d], block id[%lld], block frag size[%d]",
                   static_cast<long long>(now), static_cast<long long>(block.time_us),
                   m_retran_timeout_us, int(block.retrans_count), int(block.timeout),
                   static_cast<long long>(block.block_id), held);
        // The time counts from the block's creation, which requests do not change. The limit
        // therefore has to grow after each request, or every further fragment would set off
        // another one.
        if (now - block.time_us >= uint64_t(m_retran_timeout_us)) {
            // Each request raises the count. A block that began at 0 is asked for at 0, 1, 2 and
            // 3, which makes four requests; a placeholder has had its first one and gets two more.
            // The mark set here takes effect at the next step, which delivers what there is.
            if (block.retrans_count > kMaxRequests) {
                block.timeout = 1;
            } else {
                SendRetranPacketInfo(block.block_id);
                m_retran_timeout_us += kRetranTimeoutStepUs;
            }
        }
    }
    // The bound on memory and delay: the oldest block is dropped without being delivered. This has
    // to be the last step, because the block erased may be the one the reference above names.
    if (m_block_list.size() >= kMaxBlocks) {
        auto drop = m_block_list.begin();
        if (trace && drop->second)
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "drop block. timeout[%d], block id[%lld], block frag size[%d]",
                   int(drop->second->timeout), static_cast<long long>(drop->second->block_id),
                   int(drop->second->fragments.size()));
        m_block_list.erase(drop);
        std::lock_guard<std::mutex> lock(m_stats_mutex);
        ++m_stats.blocks_dropped;
    }
}

void WifiBroadcastReceiver::LogStats(uint64_t now_us)
{
#if VX_PLATFORM_SIM
    if (now_us - m_stats_logged_us < 1000000u)
        return;
    m_stats_logged_us = now_us;
    // GetStats takes m_stats_mutex, so this must be called with that mutex free. Working on a copy
    // also keeps the mutex from being held while the line is logged.
    const WifiBroadcastStats stats = GetStats();
    VX_LOG(kLogger, VX_LOG_DEBUG,
           "broadcast stats: blocks %llu rebuilt %llu after_request %llu given_up %llu dropped "
           "%llu requests %llu fragments_asked %llu payloads %llu strays %llu",
           static_cast<unsigned long long>(stats.blocks_delivered),
           static_cast<unsigned long long>(stats.blocks_rebuilt),
           static_cast<unsigned long long>(stats.blocks_after_request),
           static_cast<unsigned long long>(stats.blocks_given_up),
           static_cast<unsigned long long>(stats.blocks_dropped),
           static_cast<unsigned long long>(stats.requests),
           static_cast<unsigned long long>(stats.fragments_asked),
           static_cast<unsigned long long>(stats.payloads),
           static_cast<unsigned long long>(stats.stray_fragments));
#else
    (void)now_us;
#endif
}

// ---- recovery and delivery ----

int WifiBroadcastReceiver::FecDecode(uint64_t block_index)
{
    auto found = m_block_list.find(block_index);
    if (found == m_block_list.end())
        return -1;
    if (!found->second) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, block frame is nullptr");
        return -1;
    }
    WifiBlockPacket& block = *found->second;
    // Slots are indexed by fragment number. Slots 0 to 7 are what the decoder reads: each must end
    // up with either its own data fragment or a parity fragment standing in for it, and indexes
    // says which.
    const uint8_t* buffers[kAllFragments] = {};
    unsigned indexes[kAllFragments] = {};
    for (const auto& entry : block.fragments) {
        if (entry.first >= kAllFragments || !entry.second)
            continue;
        buffers[entry.first] = entry.second->data.get();
        if (entry.first < kDataFragments)
            indexes[entry.first] = entry.first;
    }
    int missingData = 0, missingParity = 0;
    for (int i = 0; i < kAllFragments; ++i) {
        if (buffers[i] == nullptr)
            ++(i < kDataFragments ? missingData : missingParity);
    }
    if (missingData == 0)
        return 0;
    // More than 12 of 20 missing leaves fewer than 8, too few for the code. Passing this test also
    // means that at least as many parity fragments are held as data fragments are missing, so the
    // search below always finds one.
    if (missingData + missingParity > kMissingForNone) {
        if (switchOn("/tmp/b_recv"))
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "block:%llu, normal_pkt_lost:%d, fec_pkt_lost:%d, need retran",
                   static_cast<unsigned long long>(block_index), missingData, missingParity);
        return -1;
    }
    // The gaps are filled from the highest parity downwards, and data fragments stay in their own
    // places as the decoder expects. With 2 and 5 missing and parity 9 and 17 held, the indexes
    // become 0, 1, 17, 3, 4, 9, 6, 7.
    int parity = kAllFragments - 1;
    for (int i = 0; i < kDataFragments; ++i) {
        if (buffers[i] != nullptr)
            continue;
        while (buffers[parity] == nullptr)
            --parity;
        buffers[i] = buffers[parity];
        indexes[i] = unsigned(parity);
        --parity;
    }
    std::vector<std::unique_ptr<uint8_t[]>> outputs;
    std::vector<gf*> outputPointers;
    // The decoder writes one whole symbol for each missing data fragment, so there must be exactly
    // as many outputs as gaps.
    for (int i = 0; i < missingData; ++i) {
        outputs.emplace_back(new (std::nothrow) uint8_t[kWifiFragmentBufferSize]());
        if (!outputs.back()) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Failed to get memory");
            return -1;
        }
        outputPointers.push_back(outputs.back().get());
    }
    fec_decode(m_fec, buffers, outputPointers.data(), indexes, kWifiFragmentBufferSize);
    for (const std::unique_ptr<uint8_t[]>& output : outputs) {
        uint64_t decodedBlock = 0;
        uint8_t decodedIndex = 0;
        // The rebuilt symbol starts with its own block header, so the index is read from there and
        // not worked out from the order of the outputs.
        readBlockHeader(output.get(), &decodedBlock, &decodedIndex);
        if (decodedIndex >= kDataFragments) {
            VX_LOG(kLogger, VX_LOG_ERROR, "恢复丢异常 block:%llu, fragment:%u",
                   static_cast<unsigned long long>(decodedBlock), unsigned(decodedIndex));
            continue;
        }
        // The rebuilt length may claim more than a symbol holds. The buffer is made as large as
        // claimed, so reading by that length stays inside it, while the copy stops at the symbol's
        // end and the remainder is zero.
        const size_t size = size_t(payloadLength(output.get())) + kWifiFragmentHeaderSize;
        std::shared_ptr<WifiFragmentPacket> fragment =
            makeFragment(output.get(), std::min(size, kWifiFragmentBufferSize), size, decodedBlock,
                         decodedIndex);
        if (!fragment) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Failed to get memory");
            continue;
        }
        // makeFragment recorded the number of bytes copied; the fragment's size is its header plus
        // the stated payload.
        fragment->frag_size = uint32_t(size);
        block.fragments.emplace(decodedIndex, std::move(fragment));
    }
    return 0;
}

int WifiBroadcastReceiver::OnRecvBlock(uint64_t block_index)
{
    auto found = m_block_list.find(block_index);
    if (found == m_block_list.end()) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, not found block_index packet");
        return -1;
    }
    if (!found->second) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, block is nullptr");
        return -1;
    }
    const bool traceComplete = switchOn("/tmp/b_comp");
    const bool traceError = switchOn("/tmp/b_err");
    for (const auto& entry : found->second->fragments) {
        // The fragments are in index order, so the first parity index ends the data. Walking in
        // this order also delivers the payloads in the order they had in the block; a missing one
        // is skipped without a mark.
        if (entry.first >= kDataFragments)
            break;
        const uint8_t* bytes = entry.second->data.get();
        const uint16_t length = payloadLength(bytes);
        if (traceComplete) {
            uint64_t block = 0;
            uint8_t index = 0;
            readBlockHeader(bytes, &block, &index);
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "recv block complete block_id [%lld], fragment [%d], size [%d]",
                   static_cast<long long>(block), int(index), int(length));
        }
        // A length above kMaxPayload comes from a damaged header. Testing it first keeps PutData
        // from being called with it.
        const bool fits = length <= kMaxPayload;
        if (!(fits && PutData(bytes + kWifiFragmentHeaderSize, length)) && traceError) {
            if (m_data_callback.m_pUser == nullptr)
                VX_LOG(kLogger, VX_LOG_DEBUG, "wb notify err");
            else
                VX_LOG(kLogger, VX_LOG_DEBUG, "frame_piece_size : %d", int(length));
        }
    }
    // Frees the fragments now. The list entry stays, with a null pointer, until BlockStep erases
    // it.
    found->second.reset();
    return 0;
}

bool WifiBroadcastReceiver::CanPutData() const
{
    const auto* record = static_cast<const vx_mediatrans_reciever_t*>(m_data_callback.m_pUser);
    // Each link may be missing, so all are tested before one is followed. PutData then follows the
    // same chain without testing it again.
    return record != nullptr && record->pstInst != nullptr &&
           record->pstInst->stCfg.pfnPutData != nullptr;
}

bool WifiBroadcastReceiver::PutData(const void* data, unsigned length)
{
    if (!CanPutData())
        return false;
    const auto* record = static_cast<const vx_mediatrans_reciever_t*>(m_data_callback.m_pUser);
    const vx_mediatrans_cfg_t& cfg = record->pstInst->stCfg;
    // Block deliveries arrive here with m_block_mutex held and frame deliveries with
    // m_frame_mutex, so pfnPutData must not call back into Clear or Stop, which take
    // m_block_mutex. The bytes belong to a fragment that is freed soon afterwards: they can be
    // counted on only during the call.
    cfg.pfnPutData(record->pvHandle, data, length, cfg.pvUser);
    std::lock_guard<std::mutex> lock(m_stats_mutex);
    ++m_stats.payloads;
    return true;
}

// ---- retransmission requests ----

int WifiBroadcastReceiver::SendRetranPacketInfo(uint64_t block_index)
{
    if (block_index == 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "SendRetranPacketInfo fail.");
    NackInfo request;
    request.u8Type = 0;
    request.u64BlockIndex = block_index;
    inet_pton(AF_INET, m_local_ip.c_str(), request.au8Address);
    request.u16Port = kNackPort;
    // Tells the transmitter the signal strength of the most recent frame that reported one.
    request.s8Signal = m_rssi;
    auto found = m_block_list.find(block_index);
    if (found == m_block_list.end()) {
        request.u32Count = kMissingForNone;
        request.u8Attempt = 0;
    } else if (!found->second) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, block frame is nullptr");
        return -1;
    } else {
        WifiBlockPacket& block = *found->second;
        int missingData = 0, missingParity = 0;
        countMissing(block, &missingData, &missingParity);
        const int missing = missingData + missingParity;
        // The block has its 8 fragments already, so nothing is sent. Marking it as timed out makes
        // the next BlockStep deliver it.
        if (missing <= kMissingForNone) {
            block.timeout = 1;
            return 0;
        }
        // Counted before sending, so a request that fails to go out uses up an attempt as well.
        // Otherwise a broken socket would keep the oldest block waiting for ever.
        ++block.retrans_count;
        // Only what is needed to reach 8 is asked for: with 5 fragments held, 15 are missing and
        // the count is 3. Any fragments not yet held will do.
        request.u32Count = uint32_t(missing - kMissingForNone);
        request.u8Attempt = block.retrans_count;
    }
    uint8_t message[kNackBufferSize] = {};
    MessageHeader header;
    header.u8FirstMarker = kMessageFirstMarker;
    header.u8SecondMarker = kMessageSecondMarker;
    // Raised before use, so the first request after a start carries 1; Stop sets the number back
    // to 0.
    header.u16Sequence = ++m_nack_seq;
    header.u8Kind = 0;
    // The length covers the 2-byte message type as well as the body.
    header.u16Length = uint16_t(kNackInfoSize + 2);
    header.Serialize(message, sizeof(message));
    ByteWriter<uint16_t, 2>::WriteLittleEndian(message + kMessageTypeOffset, kMessageTypeNack);
    request.Serialize(message + kMessageBodyOffset);
    const size_t length = kMessageBodyOffset + kNackInfoSize;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(kNackPort);
    inet_pton(AF_INET, kTransmitterAddress, &to.sin_addr);
    const ssize_t sent = sendto(m_nack_sockfd, message, length, 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    // The length is cast to the signed type so that a result of -1 compares as less. Compared as
    // unsigned, -1 would look larger than any length, and the error branch below would not be
    // taken.
    if (sent == ssize_t(length)) {
        std::lock_guard<std::mutex> lock(m_stats_mutex);
        ++m_stats.requests;
        m_stats.fragments_asked += request.u32Count;
    }
    if (sent < ssize_t(length)) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "Failed to send nack msg, error info:%s", strerror(errno));
        return -1;
    }
    return 0;
}

int WifiBroadcastReceiver::StartRetranService(std::weak_ptr<WifiBroadcastReceiver> weak)
{
    // Runs on the receive thread while it sets up. A failure does not stop reception: blocks are
    // still decoded from what the capture brings, and each request then fails and is logged.
    const int fd = CreateNackSockfd();
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to CreateNackSockfd, nackSockfd:%d", fd);
        return 0;
    }
    m_poller->AddEvent(fd, EPOLLIN, [weak](int ready) {
        if (std::shared_ptr<WifiBroadcastReceiver> self = weak.lock())
            self->OnRecvUdpUnicast(ready);
    });
    return 1;
}

int WifiBroadcastReceiver::CreateNackSockfd()
{
    m_nack_sockfd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_nack_sockfd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create udp socket, error info:%s",
               strerror(errno));
        return -1;
    }
    // A second socket, used only to ask the system for the bridge's address and closed at once, so
    // that it cannot leak on the error paths below.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request = {};
    // Copying one byte less than the field holds keeps the zero at its end, since the structure
    // was cleared before.
    strncpy(request.ifr_name, kBridge, IFNAMSIZ - 1);
    const bool found = probe >= 0 && ioctl(probe, SIOCGIFADDR, &request) == 0;
    if (probe >= 0)
        close(probe);
    char address[INET_ADDRSTRLEN] = {};
    if (!found || inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&request.ifr_addr)->sin_addr,
                            address, sizeof(address)) == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to get local ip");
        CloseNackSockfd();
        return -1;
    }
    // Kept for the requests, each of which names this address. Binding the socket to the same one
    // makes the stated sender and the real one agree.
    m_local_ip = address;
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(kNackPort);
    inet_pton(AF_INET, address, &local.sin_addr);
    if (bind(m_nack_sockfd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to bind, errno:%d, error msg:%s", errno,
               strerror(errno));
        CloseNackSockfd();
        return -1;
    }
    return m_nack_sockfd;
}

// A socket without its address would send requests from anywhere: it is closed, so that
// requests fail (and are logged) until the next start.
void WifiBroadcastReceiver::CloseNackSockfd()
{
    if (m_nack_sockfd >= 0)
        close(m_nack_sockfd);
    m_nack_sockfd = -1;
}

int WifiBroadcastReceiver::OnRecvUdpUnicast(int fd)
{
    uint8_t datagram[kRetranDatagramMax] = {};
    sockaddr_in from = {};
    socklen_t fromSize = sizeof(from);
    // MSG_TRUNC gives the datagram's own length, so that a cut one is seen and dropped.
    const ssize_t received = recvfrom(fd, datagram, sizeof(datagram), MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (received < 0)
        return -1;
    in_addr transmitter = {};
    inet_pton(AF_INET, kTransmitterAddress, &transmitter);
    // Anything that is not from the transmitter's own address and port is ignored. This is no
    // error, hence the 0.
    if (from.sin_addr.s_addr != transmitter.s_addr || from.sin_port != htons(kNackPort))
        return 0;
    const size_t length = size_t(received);
    if (length <= kWifiFragmentHeaderSize || length > sizeof(datagram))
        return -1;
    uint64_t block_index = 0;
    uint8_t frag_index = 0;
    readBlockHeader(datagram, &block_index, &frag_index);
    if (frag_index >= kAllFragments) {
        VX_LOG(kLogger, VX_LOG_ERROR, "##### Failed, invalid fragment index");
        return -1;
    }
    // The same rule as in ReadFragment: data keeps its header and parity loses it. Both kinds end
    // up in one block and must line up for decoding.
    const size_t skip = frag_index < kDataFragments ? 0 : kWifiFragmentHeaderSize;
    std::shared_ptr<WifiFragmentPacket> fragment = makeFragment(
        datagram + skip, length - skip, kWifiFragmentBufferSize, block_index, frag_index);
    if (!fragment) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to make_shared, no memory");
        return -1;
    }
    // Filed under a mutex of its own, so the block list is not touched here. The fragment is put
    // to use when BlockStep next looks at its block, after another captured fragment.
    std::lock_guard<std::mutex> lock(m_retran_mutex);
    auto found = m_retran_block_list.find(block_index);
    if (found != m_retran_block_list.end()) {
        if (!found->second) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Failed, block is nullptr");
            return -1;
        }
        found->second->fragments.emplace(frag_index, std::move(fragment));
        return 0;
    }
    std::shared_ptr<WifiBlockPacket> block(new (std::nothrow) WifiBlockPacket);
    if (!block) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to make_shared, no memory");
        return -1;
    }
    block->block_id = block_index;
    block->time_us = nowUs();
    block->fragments.emplace(frag_index, std::move(fragment));
    m_retran_block_list.emplace(block_index, std::move(block));
    // The lowest block goes first, being the one least likely to be still awaited. That may be the
    // block just added, when a very late answer arrives.
    if (m_retran_block_list.size() > kMaxBlocks)
        m_retran_block_list.erase(m_retran_block_list.begin());
    return 0;
}

// ---- the UDP input ----

int WifiBroadcastReceiver::OnRecvUdpBroadcast(int fd)
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kFramePieceBufferSize]);
    if (!buffer) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create fragment, no memory");
        return -1;
    }
    // MSG_TRUNC gives the datagram's own length, so that a cut one is seen and dropped.
    const ssize_t received = recv(fd, buffer.get(), kFramePieceBufferSize, MSG_TRUNC);
    // The lower bound makes sure that the block header can be read. It compares signed values, so
    // that -1 from a failed read is caught as well.
    if (received < ssize_t(kWifiFragmentHeaderSize) || size_t(received) > kFramePieceBufferSize)
        return -1;
    const size_t length = size_t(received);
    uint64_t blockIndex = 0;
    uint8_t fragIndex = 0;
    readBlockHeader(buffer.get(), &blockIndex, &fragIndex);
    // The index decides the way: 0 to 7 hold pieces that go straight to the frame list, while 8 to
    // 19 are parity for the blocks the capture is gathering.
    if (fragIndex < kDataFragments)
        return _OnRecvPiece(buffer.get(), length, blockIndex, fragIndex);
    if (fragIndex < kAllFragments)
        return _OnRecvParity(buffer.get(), length, blockIndex, fragIndex);
    return -1;
}

int WifiBroadcastReceiver::_OnRecvPiece(const uint8_t* fragment, size_t length, uint64_t blockIndex,
                                        uint8_t fragIndex)
{
    const uint8_t* bytes = fragment + kWifiFragmentHeaderSize;
    const size_t pieceLength = length - kWifiFragmentHeaderSize;
    vx_sysnet_normal_t normal;
    // Checks the piece's heads before any field is used. OnRecvFramePiece and _DeliverFrame later
    // read the head at fixed offsets without testing the length again.
    if (vx_sysnet_read_normal(bytes, pieceLength, &normal) != VX_SYSNET_CHECK_OK)
        return -1;
    std::shared_ptr<FramePiece> piece(new (std::nothrow) FramePiece);
    if (!piece) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create piece");
        return -1;
    }
    // Made at full size, so the copy fits whatever length OnRecvUdpBroadcast let through.
    piece->data = clearedBuffer(kFramePieceBufferSize);
    if (!piece->data) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create piece_buffer");
        return -1;
    }
    memcpy(piece->data.get(), bytes, pieceLength);
    VX_LOG(kLogger, VX_LOG_DEBUG, "收到重传包, 绝对包序号: %u, time:%u", normal.stPiece.u32SeqAbs,
           uint32_t(wallClockUs()));
    piece->index = normal.stPiece.u16PackSeq;
    piece->len = uint32_t(pieceLength);
    piece->seq = normal.stPiece.u32SeqAbs;
    piece->block_index = blockIndex;
    piece->frag_index = fragIndex;
    piece->retransmitted = 1;
    OnRecvFramePiece(piece, piece->data.get(), true);
    return 0;
}

int WifiBroadcastReceiver::_OnRecvParity(const uint8_t* fragment, size_t length,
                                         uint64_t blockIndex, uint8_t fragIndex)
{
    const size_t size = length - kWifiFragmentHeaderSize;
    if (size > kWifiFragmentBufferSize)
        return -1;  // longer than an erasure-code symbol
    std::shared_ptr<WifiFragmentPacket> parity = makeFragment(
        fragment + kWifiFragmentHeaderSize, size, kWifiFragmentBufferSize, blockIndex, fragIndex);
    if (!parity) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create fragment, no memory");
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_block_mutex);
    auto found = m_block_list.find(blockIndex);
    if (found == m_block_list.end())
        return 0;  // only blocks the capture is gathering take parity fragments
    if (!found->second)
        return -1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "[收到2.4G广播] block:%llu, fragment:%u",
           static_cast<unsigned long long>(blockIndex), unsigned(fragIndex));
    // BlockStep is not called here: the parity counts when the next captured fragment is filed. An
    // index that the capture already brought is kept as it was.
    found->second->fragments.emplace(fragIndex, std::move(parity));
    return 0;
}

int WifiBroadcastReceiver::OnRecvFramePiece(const std::shared_ptr<FramePiece>& piece,
                                            const uint8_t* header, bool)
{
    std::lock_guard<std::mutex> lock(m_frame_mutex);
    // A counter below the last one whose distance forward is short has wrapped past 65535.
    const uint16_t counter = readLe16(header + kFrameCounterOffset);
    const uint16_t forward = uint16_t(counter - m_last_frame_counter);
    uint64_t key = counter;
    if (counter < m_last_frame_counter && int16_t(forward) >= 0)
        key = uint64_t(forward) + 65535u;
    m_last_frame_counter = counter;

    auto found = m_frame_list.find(key);
    if (found != m_frame_list.end()) {
        if (!found->second)
            return -1;
        found->second->pieces.emplace(piece->index, piece);
    } else {
        std::shared_ptr<FrameBuffer> frame(new (std::nothrow) FrameBuffer);
        if (!frame) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Failed, no memory");
            return 0;
        }
        frame->time_us = uint32_t(wallClockUs());
        frame->frame_key = key;
        // The frame's figures come from whichever piece arrives first; later pieces of the same
        // key do not change them.
        frame->total_len = readLe32(header + kTotalLengthOffset);
        frame->piece_count = readLe16(header + kPieceCountOffset);
        frame->pieces.emplace(piece->index, piece);
        m_frame_list.emplace(key, std::move(frame));
        if (m_frame_list.size() > kMaxFrames)
            m_frame_list.erase(m_frame_list.begin());
    }

    const bool full = m_frame_list.size() >= kMaxFrames;
    // A piece of any other frame than the one next in line is only stored. A full list lifts this
    // rule, or one lost frame would block all that follow. A last key of 0 means that nothing has
    // been delivered yet.
    if (m_last_delivered_key != 0 && key != m_last_delivered_key + 1 && !full)
        return 0;
    auto oldest = m_frame_list.begin();
    if (oldest == m_frame_list.end() || !oldest->second)
        return 0;
    // Forced frames are delivered with the pieces they have, which makes room in the list even
    // when the missing ones never come.
    if (full)
        oldest->second->forced = 1;
    // A frame that is not complete stays in the list and is tried again when its next piece
    // arrives. After a delivery its key becomes the one that the following frame is measured
    // against.
    if (_DeliverFrame(*oldest->second) == 0) {
        m_last_delivered_key = oldest->second->frame_key;
        m_frame_list.erase(oldest);
        malloc_trim(0);
    }
    return 0;
}

int WifiBroadcastReceiver::_DeliverFrame(const FrameBuffer& frame)
{
    // Pieces are numbered from 1 and sorted, so three tests prove that none is missing: with a
    // count of 3, pieces 1, 2, 3 pass, while 1, 2, 4 have the right number but the wrong last
    // index.
    const bool complete = !frame.pieces.empty() && frame.pieces.size() == frame.piece_count &&
                          frame.pieces.begin()->first == 1 &&
                          frame.pieces.rbegin()->first == frame.piece_count;
    if (!complete && frame.forced == 0)
        return -1;
    if (!CanPutData())
        return 0;  // counts as delivered: the frame is dropped
    // Map order is piece order. The loss figure is fed with each piece's sequence after the piece
    // has been handed over, so it describes what was delivered, not what arrived.
    for (const auto& entry : frame.pieces) {
        const FramePiece& piece = *entry.second;
        PutData(piece.data.get(), piece.len);
        CountLostRate(readLe32(piece.data.get() + kSeqOffset));
    }
    return 0;
}

// ---- the loss figure ----

void WifiBroadcastReceiver::CountLostRate(uint32_t seq)
{
    const uint64_t now = nowMs();
    if (!m_lost_time_taken) {
        m_lost_time_ms = now;
        m_lost_time_taken = true;
    }
    // Zero stands for no previous sequence; the first piece then shows a jump of 0 and not one
    // from zero to its own number.
    if (m_lost_prev_seq == 0)
        m_lost_prev_seq = seq;
    ++m_lost_calls;
    if (now - m_lost_time_ms > kLossPeriodMs) {
        // Unsigned subtraction carries over the wrap: from 4294967295 to 1 is a jump of 2. A
        // sequence that went backwards gives a huge value, which the limit below rejects.
        const uint32_t jump = seq - m_lost_prev_seq;
        std::lock_guard<std::mutex> lock(m_lost_mutex);
        if (jump > 1 && jump <= kMaxForwardJump && jump < m_lost_calls) {
            m_lost_time_ms = now;
            // The figure is in parts of ten thousand: a jump of 5 over 200 calls gives 250. The
            // divisor cannot be 0, because the jump must be smaller than the number of calls.
            m_lost_rate = double(jump) / double(m_lost_calls) * 10000.0 / 1000.0 * 1000.0;
            m_lost_calls = 0;
        } else {
            m_lost_rate = 0;
        }
    }
    m_lost_prev_seq = seq;
}

void WifiBroadcastReceiver::LostPacketProcess(uint32_t seq)
{
    m_lost_seqs.clear();
    // An older sequence is a late or repeated piece. It returns before the last sequence is
    // stored, so that the next piece does not appear to follow a gap.
    if (m_last_video_sequence != 0 && seq < m_last_video_sequence)
        return;
    if (m_last_video_sequence != 0 && seq - m_last_video_sequence > 1) {
        const uint32_t lost = seq - m_last_video_sequence - 1;
        VX_LOG(kLogger, VX_LOG_DEBUG, "lost:%d, m_last_video_sequence:%u, current_seq:%u",
               int(lost), m_last_video_sequence, seq);
        if (lost <= kMaxRetranSeqs) {
            // From 100 to 104 the list gets 101, 102 and 103. The end is tested for equality, not
            // order, and is always met because seq lies above the start.
            for (uint32_t skipped = m_last_video_sequence + 1; skipped != seq; ++skipped)
                m_lost_seqs.push_back(skipped);
            SendRetranPacketSeq(m_lost_seqs);
        } else {
            VX_LOG(kLogger, VX_LOG_DEBUG, "lost:%d 丢失包过多，不重传", int(lost));
        }
    }
    // Moved on even when the gap was too large to list, so one long gap is reported once.
    m_last_video_sequence = seq;
}

int WifiBroadcastReceiver::SendRetranPacketSeq(const std::vector<uint32_t>& seqs)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "SendRetranPacketSeq");
    if (seqs.empty())
        return 0;
    VX_LOG(kLogger, VX_LOG_DEBUG, "======= Send retran NACK, Serial =======");
    for (uint32_t seq : seqs)
        VX_LOG(kLogger, VX_LOG_DEBUG, "丢失视频帧分片 %u, time:%u", seq, uint32_t(wallClockUs()));
    return 0;
}

int WifiBroadcastReceiver::SendRetranPacketSeqByUdpBroadcast(const std::vector<uint32_t>&)
{
    return 0;
}

void DumpVideo(const uint8_t* piece, int length)
{
    // These values last between calls and are shared by all callers without a lock, so pieces of
    // one stream should come from one thread at a time.
    static uint32_t s_prevSeq = 0;
    static uint32_t s_pieces = 0;
    static uint64_t s_figureMs = nowMs();
    if (piece == nullptr || length < VX_SYSNET_PIECE_HEAD_LEN)
        return;
    const uint32_t seq = readLe32(piece + kSeqOffset);
    ++s_pieces;
    const uint64_t now = nowMs();
    const uint32_t jump = seq - s_prevSeq;
    // The first piece has nothing to be compared with. A line is written only for a piece that
    // follows a gap, and at most once per period: a jump of 3 over 600 pieces logs 50.00.
    if (s_prevSeq != 0 && jump > 1 && now - s_figureMs > kLossPeriodMs) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "丢包率 %.2f/10000 (每秒)",
               double(jump) / s_pieces * 10000.0);
        s_figureMs = now;
        s_pieces = 0;
    }
    s_prevSeq = seq;
    if (!switchOn("/tmp/dump_video"))
        return;
    const uint16_t index = readLe16(piece + kPieceIndexOffset);
    // Piece 1 of a frame has the frame head behind its piece head. Both are left out, so that the
    // file holds nothing but the stream's own bytes.
    const size_t skip = VX_SYSNET_PIECE_HEAD_LEN + (index == 1 ? VX_SYSNET_FRAME_HEAD_LEN : 0);
    // Without this test a first piece too short for its frame head would make the subtraction
    // below wrap to a huge size.
    if (size_t(length) < skip)
        return;
    if (index == 1)
        VX_LOG(kLogger, VX_LOG_DEBUG, "dump frame:%u, seq:%u, pieces:%u, length:%u",
               readLe16(piece + kFrameCounterOffset), seq, readLe16(piece + kPieceCountOffset),
               readLe32(piece + kTotalLengthOffset));
    // Opened for appending and closed again for each piece, so the file is up to date after every
    // call and can be removed while the dump runs.
    FILE* file = fopen(vx_path("/tmp/dump.h264").c_str(), "ab");
    if (file == nullptr)
        return;
    fwrite(piece + skip, 1, size_t(length) - skip, file);
    fclose(file);
}
