// The RTSP server's send path: one GOP of the tests' media clip (H.264, a key frame of four
// slices and 24 frames after it) sent to N UDP tracks, each packetising the frame for itself as
// every playing session does, against the same packets cut once beforehand and sent to each
// track's client by vx_udp_send_batch (sendmmsg), the least a sender of those packets could
// spend. One interleaved track runs against a plain write loop of its precut packets. Reported:
// the sending thread's CPU microseconds per frame of each way and their ratio.
//
// In a private network namespace of its own, so that the tracks' fixed server ports are free.
#include "vx_rtsp_stream.h"
#include "vx_socket.h"

#include "MediaClip.h"
#include "NetNamespace.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const unsigned short kFirstClientPort = 30000;

double threadCpuMicroseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// One GOP of the clip: its first key frame and the frames up to the next.
std::vector<const vxtest::ClipFrame*> clipGop()
{
    std::vector<const vxtest::ClipFrame*> gop;
    for (const vxtest::ClipFrame& frame : vxtest::mediaClip().video) {
        if (frame.key && !gop.empty())
            break;
        gop.push_back(&frame);
    }
    return gop;
}

// A UDP socket on the loopback that takes the packets of one client; never read: a full
// buffer drops them, as a slow client would.
int clientSocket(unsigned short port)
{
    const int fd = vx_socket(VX_SOCK_UDP);
    vx_bind(fd, VX_BIND_IPV4, "127.0.0.1", port);
    return fd;
}

vx_rtsp_stream_t* udpTrack(unsigned short clientPort)
{
    vx_rtsp_stream_cfg_t cfg = {};
    cfg.u32Kind = VX_RTSP_STREAM_UDP;
    std::strcpy(cfg.szPeerAddr, "127.0.0.1");
    std::strcpy(cfg.szLocalAddr, "127.0.0.1");
    cfg.as32ClientPort[0] = clientPort;
    cfg.as32ClientPort[1] = clientPort + 1;
    vx_rtsp_stream_t* track = nullptr;
    return vx_rtsp_stream_init(&track, &cfg) == 0 ? track : nullptr;
}

// The packets of each frame of the GOP as a track cuts them: sent once to a client that reads
// them back.
std::vector<std::vector<Bytes>> precutPackets(const std::vector<const vxtest::ClipFrame*>& gop,
                                              vx_rtsp_stream_t* track, int reader)
{
    std::vector<std::vector<Bytes>> packets;
    for (const vxtest::ClipFrame* frame : gop) {
        vx_rtp_sendh264(track, frame->data.data(), uint32_t(frame->data.size()), frame->pts);
        std::vector<Bytes> cut;
        Bytes packet(VX_RTSP_PACKET_BUFFER);
        ssize_t length;
        while ((length = recv(reader, packet.data(), packet.size(), MSG_DONTWAIT)) > 0)
            cut.emplace_back(packet.begin(), packet.begin() + length);
        packets.push_back(cut);
    }
    return packets;
}

void reportPerFrame(benchmark::State& state, double packetiseUs, double baselineUs, size_t frames)
{
    const double perFrame = double(state.iterations()) * double(frames);
    state.counters["packetise_us_per_frame"] = packetiseUs / perFrame;
    state.counters["baseline_us_per_frame"] = baselineUs / perFrame;
    state.counters["ratio"] = baselineUs > 0 ? packetiseUs / baselineUs : 0;
}

void BM_UdpFanout(benchmark::State& state)
{
    vxtest::NetNamespace ns;
    if (!ns.ok()) {
        state.SkipWithError(("needs a private network namespace: " + ns.why()).c_str());
        return;
    }
    const std::vector<const vxtest::ClipFrame*> gop = clipGop();
    if (gop.empty()) {
        state.SkipWithError("no media clip (ffmpeg)");
        return;
    }
    const int tracks = int(state.range(0));
    std::vector<int> clients;
    std::vector<vx_rtsp_stream_t*> sessions;
    for (int i = 0; i < tracks; ++i) {
        const unsigned short port = uint16_t(kFirstClientPort + 2 * i);
        clients.push_back(clientSocket(port));
        sessions.push_back(udpTrack(port));
        if (sessions.back() == nullptr) {
            state.SkipWithError("no UDP track");
            return;
        }
    }
    // The packets cut beforehand, and each frame's as the datagram list of one batch.
    const int reader = clientSocket(kFirstClientPort - 2);
    const int big = 16 * 1024 * 1024;
    setsockopt(reader, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof(big));
    vx_rtsp_stream_t* cutter = udpTrack(kFirstClientPort - 2);
    const std::vector<std::vector<Bytes>> packets = precutPackets(gop, cutter, reader);
    vx_rtsp_stream_deinit(cutter);
    close(reader);
    std::vector<std::vector<struct iovec>> batches;
    for (const std::vector<Bytes>& frame : packets) {
        std::vector<struct iovec> parts;
        for (const Bytes& packet : frame)
            parts.push_back({const_cast<uint8_t*>(packet.data()), packet.size()});
        batches.push_back(parts);
    }

    double packetiseUs = 0;
    double baselineUs = 0;
    for (auto _ : state) {
        double start = threadCpuMicroseconds();
        for (const vxtest::ClipFrame* frame : gop) {
            for (vx_rtsp_stream_t* track : sessions)
                vx_rtsp_stream_send_frame(track, VX_RTSP_SEND_H264, frame->data.data(),
                                          uint32_t(frame->data.size()), 48000, frame->pts);
        }
        packetiseUs += threadCpuMicroseconds() - start;
        start = threadCpuMicroseconds();
        for (const std::vector<struct iovec>& batch : batches) {
            for (int i = 0; i < tracks; ++i)
                vx_udp_send_batch(sessions[size_t(i)]->as32UdpSock[0], batch.data(), 1,
                                  unsigned(batch.size()), "127.0.0.1",
                                  uint16_t(kFirstClientPort + 2 * i), VX_RTSP_SEND_WAIT_MS);
        }
        baselineUs += threadCpuMicroseconds() - start;
    }
    reportPerFrame(state, packetiseUs, baselineUs, gop.size());
    for (vx_rtsp_stream_t* track : sessions)
        vx_rtsp_stream_deinit(track);
    for (int fd : clients)
        close(fd);
}
BENCHMARK(BM_UdpFanout)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_InterleavedTrack(benchmark::State& state)
{
    const std::vector<const vxtest::ClipFrame*> gop = clipGop();
    if (gop.empty()) {
        state.SkipWithError("no media clip (ffmpeg)");
        return;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    // The client reads all that comes, on a thread of its own.
    std::atomic<bool> reading{true};
    std::thread client([&] {
        std::vector<uint8_t> sink(65536);
        while (reading.load() && read(pair[1], sink.data(), sink.size()) > 0) {
        }
    });
    vx_rtsp_stream_cfg_t cfg = {};
    cfg.u32Kind = VX_RTSP_STREAM_INTERLEAVED;
    cfg.s32Sock = pair[0];
    cfg.as32Interleaved[1] = 1;
    vx_rtsp_stream_t* track = nullptr;
    vx_rtsp_stream_init(&track, &cfg);

    // The same packets, cut beforehand: '$', channel 0, length and the RTP packet of each.
    std::vector<Bytes> packets;
    {
        int cutPair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, cutPair);
        const int big = 16 * 1024 * 1024;
        setsockopt(cutPair[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
        vx_rtsp_stream_cfg_t cutCfg = cfg;
        cutCfg.s32Sock = cutPair[0];
        vx_rtsp_stream_t* cutter = nullptr;
        vx_rtsp_stream_init(&cutter, &cutCfg);
        for (const vxtest::ClipFrame* frame : gop) {
            vx_rtp_sendh264(cutter, frame->data.data(), uint32_t(frame->data.size()), frame->pts);
            uint8_t head[4];
            while (recv(cutPair[1], head, 4, MSG_DONTWAIT) == 4) {
                Bytes packet(head, head + 4);
                packet.resize(4 + size_t(head[2] << 8 | head[3]));
                recv(cutPair[1], packet.data() + 4, packet.size() - 4, MSG_WAITALL);
                packets.push_back(packet);
            }
        }
        vx_rtsp_stream_deinit(cutter);
        close(cutPair[0]);
        close(cutPair[1]);
    }

    double packetiseUs = 0;
    double baselineUs = 0;
    for (auto _ : state) {
        double start = threadCpuMicroseconds();
        for (const vxtest::ClipFrame* frame : gop)
            vx_rtsp_stream_send_frame(track, VX_RTSP_SEND_H264, frame->data.data(),
                                      uint32_t(frame->data.size()), 48000, frame->pts);
        packetiseUs += threadCpuMicroseconds() - start;
        start = threadCpuMicroseconds();
        for (const Bytes& packet : packets) {
            for (size_t sent = 0; sent < packet.size();) {
                const ssize_t n = write(pair[0], packet.data() + sent, packet.size() - sent);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
        }
        baselineUs += threadCpuMicroseconds() - start;
    }
    reportPerFrame(state, packetiseUs, baselineUs, gop.size());
    vx_rtsp_stream_deinit(track);
    reading.store(false);
    shutdown(pair[0], SHUT_RDWR);
    client.join();
    close(pair[0]);
    close(pair[1]);
}
BENCHMARK(BM_InterleavedTrack)->Unit(benchmark::kMillisecond);

}  // namespace
