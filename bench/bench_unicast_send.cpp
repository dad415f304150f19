// The transmitter's unicast hot path: one 1080p60 H.265 stream of 20 Mbit/s, a GOP of 60
// frames as the encoder writes them (an I frame of 180 KB, then P frames that fill the rate),
// cut into main-stream slice datagrams and sent to one receiver over loopback.
//
// Counters, all measured in the same run, CPU time of the sending thread only (a second thread
// drains the receiving socket):
//   sender_us_per_frame    the packetiser: cut, the headers written apart, the frame's
//                          datagrams sent in batches through the media send path (sendmmsg);
//   baseline_us_per_frame  a plain loop sending the same datagrams, already cut, with sendmmsg
//                          in batches of 64;
//   ratio                  sender / baseline;
//   sends_per_frame        calls of the media send path per frame.
//
// BM_MainStreamToTwoSinks is the transmitter's main-stream send side for two receivers: each
// frame copied out of its channel into the read buffer, then cut and sent to both sinks, the
// first one's datagrams kept in the resend history; its baseline sends the same datagrams to
// both with sendmmsg.
#include "StreamGop.h"
#include "VXMediaTransMng.h"
#include "VXMediaTransSend.h"
#include "vx_mediatrans_utils.h"
#include "vx_socket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using vxbench::Bytes;
using vxbench::gop;
using vxbench::GopFrame;
using vxbench::kFramesPerGop;
using vxbench::kIFrameBytes;

constexpr size_t kBatch = 64;

std::atomic<uint64_t> g_sends{0};

unsigned int countingSend(int fd, const struct iovec* parts, unsigned int count,
                          const char* address, unsigned short port)
{
    ++g_sends;
    return vx_udp_send_batch(fd, parts, 2, count, address, port, 0);
}

double threadCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A receiving socket on loopback, drained by its own thread.
class Receiver {
public:
    Receiver()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        int buffer = 8 << 20;
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
        timeval wait = {0, 20000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        m_drain = std::thread([this] {
            uint8_t datagram[2048];
            while (!m_stop)
                recv(m_fd, datagram, sizeof(datagram), 0);
        });
    }
    ~Receiver()
    {
        m_stop = true;
        m_drain.join();
        close(m_fd);
    }
    unsigned short port() const { return m_port; }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_drain;
};

// The datagrams of the GOP, as the packetiser cuts them.
std::vector<Bytes> cutGop(const std::vector<GopFrame>& frames)
{
    static std::vector<Bytes>* collected = nullptr;
    std::vector<Bytes> datagrams;
    collected = &datagrams;
    vx_mediatrans_set_send(
        [](int, const struct iovec* parts, unsigned int count, const char*, unsigned short) {
            for (unsigned int i = 0; i < count; ++i) {
                Bytes datagram;
                for (const iovec& part : {parts[2 * i], parts[2 * i + 1]}) {
                    const uint8_t* bytes = static_cast<const uint8_t*>(part.iov_base);
                    datagram.insert(datagram.end(), bytes, bytes + part.iov_len);
                }
                collected->push_back(datagram);
            }
            return count;
        });
    uint32_t seq = 0;
    uint32_t frameSeq = 0;
    for (const GopFrame& frame : frames) {
        vx_pieceinfo_t info;
        info.pu8Data = frame.data.data();
        info.u32Len = frame.head.u32Len;
        info.strDstAddr = "127.0.0.1";
        info.s32Sock = 1;
        info.u32SeqStart = seq;
        info.u32FrameSeq = frameSeq;
        media_head_s head = frame.head;
        CVXMediaTransMng::_sendUdpVideoFrame(&info, &head, &seq, &frameSeq);
    }
    vx_mediatrans_set_send(nullptr);
    return datagrams;
}

// The baseline: the datagrams, already cut, with sendmmsg in batches of kBatch.
void sendAll(int fd, std::vector<mmsghdr>& messages)
{
    for (size_t sent = 0; sent < messages.size();) {
        int result =
            sendmmsg(fd, &messages[sent], unsigned(std::min(kBatch, messages.size() - sent)), 0);
        if (result > 0)
            sent += size_t(result);
    }
}

void reportTimes(benchmark::State& state, double senderSeconds, double baselineSeconds,
                 double framesSent)
{
    state.counters["sender_us_per_frame"] = senderSeconds / framesSent * 1e6;
    state.counters["baseline_us_per_frame"] = baselineSeconds / framesSent * 1e6;
    state.counters["ratio"] = baselineSeconds > 0 ? senderSeconds / baselineSeconds : 0;
}

void BM_UnicastSliceSend(benchmark::State& state)
{
    Receiver receiver;
    const std::vector<GopFrame> frames = gop();
    const std::vector<Bytes> datagrams = cutGop(frames);
    const int fd = vx_mediatrans_create_socket(0, nullptr);

    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(receiver.port());
    std::vector<iovec> iov(datagrams.size());
    std::vector<mmsghdr> messages(datagrams.size());
    for (size_t i = 0; i < datagrams.size(); ++i) {
        iov[i] = {const_cast<uint8_t*>(datagrams[i].data()), datagrams[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &peer;
        messages[i].msg_hdr.msg_namelen = sizeof(peer);
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }

    vx_mediatrans_set_send(countingSend);
    double senderSeconds = 0;
    double baselineSeconds = 0;
    uint32_t seq = 0;
    uint32_t frameSeq = 0;
    g_sends = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        for (const GopFrame& frame : frames) {
            vx_pieceinfo_t info;
            info.pu8Data = frame.data.data();
            info.u32Len = frame.head.u32Len;
            info.strDstAddr = "127.0.0.1";
            info.u16DstPort = receiver.port();
            info.s32Sock = fd;
            info.u32SeqStart = seq;
            info.u32FrameSeq = frameSeq;
            media_head_s head = frame.head;
            CVXMediaTransMng::_sendUdpVideoFrame(&info, &head, &seq, &frameSeq);
        }
        double middle = threadCpuSeconds();
        sendAll(fd, messages);
        senderSeconds += middle - start;
        baselineSeconds += threadCpuSeconds() - middle;
    }
    vx_mediatrans_set_send(nullptr);
    close(fd);

    const double framesSent = double(state.iterations()) * kFramesPerGop;
    reportTimes(state, senderSeconds, baselineSeconds, framesSent);
    state.counters["sends_per_frame"] = double(g_sends) / framesSent;
    state.counters["datagrams_per_frame"] = double(datagrams.size()) / kFramesPerGop;
}
BENCHMARK(BM_UnicastSliceSend)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MainStreamToTwoSinks(benchmark::State& state)
{
    Receiver receivers[2];
    const std::vector<GopFrame> frames = gop();
    const std::vector<Bytes> datagrams = cutGop(frames);
    const int fd = vx_mediatrans_create_socket(0, nullptr);

    sockaddr_in peers[2] = {};
    std::vector<iovec> iov(datagrams.size());
    std::vector<mmsghdr> messages(2 * datagrams.size());
    for (int r = 0; r < 2; ++r) {
        peers[r].sin_family = AF_INET;
        peers[r].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peers[r].sin_port = htons(receivers[r].port());
    }
    for (size_t i = 0; i < datagrams.size(); ++i) {
        iov[i] = {const_cast<uint8_t*>(datagrams[i].data()), datagrams[i].size()};
        for (int r = 0; r < 2; ++r) {
            mmsghdr& message = messages[2 * i + size_t(r)];
            message = {};
            message.msg_hdr.msg_name = &peers[r];
            message.msg_hdr.msg_namelen = sizeof(peers[r]);
            message.msg_hdr.msg_iov = &iov[i];
            message.msg_hdr.msg_iovlen = 1;
        }
    }

    Bytes readBuf(kIFrameBytes);
    double senderSeconds = 0;
    double baselineSeconds = 0;
    uint32_t seq = 0;
    uint32_t frameSeq = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        for (const GopFrame& frame : frames) {
            memcpy(readBuf.data(), frame.data.data(), frame.data.size());
            vx_pieceinfo_t info;
            info.pu8Data = readBuf.data();
            info.u32Len = frame.head.u32Len;
            info.strDstAddr = "127.0.0.1";
            info.s32Sock = fd;
            info.u32SeqStart = seq;
            info.u32FrameSeq = frameSeq;
            uint32_t seqAfter = seq;
            uint32_t frameSeqAfter = frameSeq;
            for (int r = 0; r < 2; ++r) {
                info.u16DstPort = receivers[r].port();
                info.u32SinkIndex = uint32_t(r);
                info.bKeepHistory = r == 0;
                media_head_s head = frame.head;
                CVXMediaTransMng::_sendUdpVideoFrame(&info, &head, &seqAfter, &frameSeqAfter);
            }
            seq = seqAfter;
            frameSeq = frameSeqAfter;
        }
        double middle = threadCpuSeconds();
        sendAll(fd, messages);
        senderSeconds += middle - start;
        baselineSeconds += threadCpuSeconds() - middle;
    }
    close(fd);

    const double framesSent = double(state.iterations()) * kFramesPerGop;
    reportTimes(state, senderSeconds, baselineSeconds, framesSent);
    state.counters["history_entries"] = double(CVXMediaTransMng::_historySize());
}
BENCHMARK(BM_MainStreamToTwoSinks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
