// Video encoder: each receiving channel runs a worker thread that encodes the pictures bound to
// it with libavcodec (libx264 or libx265) and cuts every encoded frame at its NAL unit
// boundaries into packs held in the channel's stream buffer, as the hardware encoder delivers
// them.
//
// Pace and latency as a hardware encoder's: zero-latency settings (no B frames, no look-ahead,
// one frame in flight, so a picture's stream comes out of the call that encodes it), the work
// of one frame spread over the machine's cores (see encoder_threads), and a frame's packs handed
// out as soon as it is encoded. A channel holds one picture waiting while it encodes another; a
// picture that arrives while one still waits means the waiting one could not be encoded in
// time: it is dropped and counted, not queued.
//
// Rate control: constant bit rate is an average rate held by a one-statistics-time buffer (H.264
// tops simple scenes up with filler data, as a constant-rate hardware stream); adaptive variable
// bit rate is quality-driven under its maximum; constrained variable bit rate averages its
// long-term limits under its short-term maximum. GOP lengths are exact (no scene-cut key frames).
// A new bit rate reaches libx264 on the fly; libx265 is opened again with it, so that frame is a
// key frame.
#include "sim_core.h"
#include "sim_venc_out.h"
#include "ss_mpi_venc.h"
#include "ss_sim.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sssim {
namespace {

constexpr uint32_t kMaxSide = 8192;

// Threads that encode one frame of a channel. On a PC the frame's rows of 32 x 32 blocks are
// spread over threads (libx265's wavefront, libx264's slices) so that each channel keeps a
// real-time input's pace with one frame time of latency: one thread per four rows keeps enough
// rows in flight and leaves cores to the other channel and the capture (more threads only wait
// on each other), no more than the cores the process may use. A 32-bit ARM build of the
// simulation runs only under an emulator, where pace is not required: a few threads keep a
// loaded build machine usable.
#if defined(__arm__)
unsigned encoder_threads(uint32_t)
{
    return 2;
}
#else
unsigned usable_cores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0 && CPU_COUNT(&cores) > 0)
        return unsigned(CPU_COUNT(&cores));
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

unsigned encoder_threads(uint32_t height)
{
    unsigned rows = (height + 31) / 32;
    return std::max(2u, std::min(usable_cores(), rows / 4));
}
#endif
// libx265's worker threads lower their own priority by 10 steps of niceness as they start.
// Created while the opening thread runs 10 steps higher, they run at the channel's priority, as
// a board's encoder does not give way to other work; without the privilege to raise a thread's
// priority they stay lower.
constexpr int kX265WorkerNiceness = 10;

// Runs open() with the calling thread's niceness lowered by `steps` (a higher priority), as far
// as the process may; the thread's niceness is restored afterwards.
template <typename Open>
bool open_at_raised_priority(int steps, Open&& open)
{
    pid_t self = pid_t(syscall(SYS_gettid));
    errno = 0;
    int niceness = getpriority(PRIO_PROCESS, id_t(self));
    bool raised = errno == 0 && setpriority(PRIO_PROCESS, id_t(self), niceness - steps) == 0;
    bool opened = open();
    if (raised)
        setpriority(PRIO_PROCESS, id_t(self), niceness);
    return opened;
}

// libx264 cuts each frame into one slice per thread: a few are enough for its speed.
constexpr unsigned kMaxH264Threads = 4;

bool is_h265(const ss_venc_chn_attr& attr)
{
    return attr.venc_attr.type == SS_PT_H265;
}

// The stream buffer: one mapping below 4 GiB, handed out as a ring of whole frames.
class StreamBuffer {
public:
    explicit StreamBuffer(size_t size) : m_size(size)
    {
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
        flags |= MAP_32BIT;  // 64-bit hosts: keep the addresses within 32 bits
#endif
        void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
        m_base = base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
    }
    ~StreamBuffer()
    {
        if (m_base != nullptr)
            munmap(m_base, m_size);
    }
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    bool mapped() const
    {
        return m_base != nullptr;
    }
    uint8_t* at(size_t offset) const
    {
        return m_base + offset;
    }

    // Where n bytes fit after the frames held from `head` to `tail` (busy: any frame held);
    // false when they do not.
    bool place(size_t n, bool busy, size_t head, size_t tail, size_t* offset) const
    {
        if (!busy) {
            *offset = 0;
            return n <= m_size;
        }
        if (tail > head) {
            if (m_size - tail >= n) {
                *offset = tail;
                return true;
            }
            *offset = 0;
            return head > n;
        }
        *offset = tail;
        return head > tail + n;
    }

private:
    size_t m_size;
    uint8_t* m_base = nullptr;
};

struct EncodedFrame {
    std::vector<ss_venc_pack> packs;
    uint32_t seq = 0;
    size_t start = 0;
    size_t end = 0;
    bool taken = false;
};

// The libavcodec side of a channel; used by its worker alone.
class Encoder {
public:
    ~Encoder() { close(); }

    void close()
    {
        avcodec_free_context(&m_context);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
        m_sources.clear();
    }
    bool is_open() const { return m_context != nullptr; }

    bool open(const ss_venc_chn_attr& attr, const ss_venc_rc_param& rc);
    // Applies new bit rates; false when the encoder must be opened again for them.
    bool retune(const ss_venc_chn_attr& attr);
    // Encodes one picture; each finished frame is handed to emit(data, size, source), source
    // being the Source of the picture it was made from.
    template <typename Emit>
    bool encode(const Picture& picture, bool idr, Emit&& emit);

    // What the encoder knows of the picture of an encoded frame.
    struct Source {
        uint64_t pts_us;  // capture PTS
        Stamp stamp;      // capture stamp
    };

private:
    void set_rates(const ss_venc_chn_attr& attr);

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    int64_t m_count = 0;
    std::map<int64_t, Source> m_sources;  // by picture number
};

struct Rates {
    uint32_t gop, fps, target, peak, buffer_s;
    bool quality;  // quality-driven (capped by peak) instead of a target rate
};

Rates rates_of(const ss_venc_rc_attr& rc)
{
    switch (rc.rc_mode) {
        case SS_VENC_RC_MODE_H264_CBR:
        case SS_VENC_RC_MODE_H265_CBR: {
            const ss_venc_cbr& c = rc.h264_cbr;
            return Rates{c.gop, c.dst_frame_rate, c.bit_rate, c.bit_rate, c.stats_time, false};
        }
        case SS_VENC_RC_MODE_H264_AVBR:
        case SS_VENC_RC_MODE_H265_AVBR: {
            const ss_venc_avbr& a = rc.h264_avbr;
            return Rates{a.gop,          a.dst_frame_rate, a.max_bit_rate,
                         a.max_bit_rate, a.stats_time,     true};
        }
        default: {
            const ss_venc_cvbr& v = rc.h264_cvbr;
            uint32_t average = v.long_term_max_bit_rate / 2 + v.long_term_min_bit_rate / 2;
            return Rates{v.gop,          v.dst_frame_rate,        average,
                         v.max_bit_rate, v.short_term_stats_time, false};
        }
    }
}

void Encoder::set_rates(const ss_venc_chn_attr& attr)
{
    Rates r = rates_of(attr.rc_attr);
    uint32_t buffer_s = r.buffer_s == 0 ? 1 : r.buffer_s;
    m_context->bit_rate = r.quality ? 0 : int64_t(r.target) * 1000;
    m_context->rc_max_rate = int64_t(r.peak) * 1000;
    m_context->rc_buffer_size = int(int64_t(r.peak) * 1000 * buffer_s);
}

const char* profile_name(const ss_venc_attr& attr)
{
    if (attr.type == SS_PT_H265)
        return "main";
    switch (attr.profile) {
        case SS_H264_PROFILE_BASELINE:
            return "baseline";
        case SS_H264_PROFILE_MAIN:
            return "main";
        default:
            return "high";
    }
}

uint32_t qp_limit(uint32_t value)
{
    return value > 51 ? 51 : value;
}

// The QP limits of the rate-control parameters of the mode.
void qp_range(const ss_venc_rc_attr& rc, const ss_venc_rc_param& param, uint32_t* min_qp,
              uint32_t* max_qp)
{
    switch (rc.rc_mode) {
        case SS_VENC_RC_MODE_H264_CBR:
        case SS_VENC_RC_MODE_H265_CBR:
            *min_qp = param.h264_cbr.min_qp, *max_qp = param.h264_cbr.max_qp;
            break;
        case SS_VENC_RC_MODE_H264_AVBR:
            *min_qp = param.h264_avbr.min_qp, *max_qp = param.h264_avbr.max_qp;
            break;
        case SS_VENC_RC_MODE_H265_AVBR:
            *min_qp = param.h265_avbr.min_qp, *max_qp = param.h265_avbr.max_qp;
            break;
        default:
            *min_qp = param.h264_cvbr.min_qp, *max_qp = param.h264_cvbr.max_qp;
            break;
    }
    *min_qp = qp_limit(*min_qp);
    *max_qp = qp_limit(*max_qp);
    if (*min_qp > *max_qp)
        *min_qp = *max_qp;
}

bool Encoder::open(const ss_venc_chn_attr& attr, const ss_venc_rc_param& rc)
{
    close();
    bool h265 = is_h265(attr);
    const AVCodec* codec = avcodec_find_encoder_by_name(h265 ? "libx265" : "libx264");
    if (codec == nullptr)
        return false;
    m_context = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_context == nullptr || m_frame == nullptr || m_packet == nullptr)
        return false;
    Rates r = rates_of(attr.rc_attr);
    int fps = r.fps == 0 ? 30 : int(r.fps);
    m_context->width = int(attr.venc_attr.pic_width);
    m_context->height = int(attr.venc_attr.pic_height);
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    m_context->time_base = AVRational{1, fps};
    m_context->framerate = AVRational{fps, 1};
    m_context->gop_size = int(r.gop == 0 ? 1 : r.gop);
    m_context->max_b_frames = 0;
    unsigned threads = encoder_threads(attr.venc_attr.pic_height);
    m_context->thread_count = int(h265 ? threads : std::min(threads, kMaxH264Threads));
    set_rates(attr);
    uint32_t min_qp, max_qp;
    qp_range(attr.rc_attr, rc, &min_qp, &max_qp);
    void* priv = m_context->priv_data;
    av_opt_set(priv, "tune", "zerolatency", 0);
    av_opt_set(priv, "profile", profile_name(attr.venc_attr), 0);
    av_opt_set_int(priv, "forced-idr", 1, 0);
    if (r.quality)
        av_opt_set_double(priv, "crf", 23, 0);
    char params[192];
    if (h265) {
        av_opt_set(priv, "preset", "ultrafast", 0);
        // One frame thread with wavefront rows over a pool of the chosen size: no frame delay.
        // Coding units of one size (32 x 32) and the quickest mode decision keep a full-size
        // frame within a frame time; the rate control still sets its size. Every key frame
        // carries its parameter sets, as a hardware encoder sends them, so that a decoder that
        // starts mid-stream begins at the next key frame.
        snprintf(params, sizeof(params),
                 "scenecut=0:open-gop=0:repeat-headers=1:pools=%u:frame-threads=1:wpp=1:"
                 "min-cu-size=32:rd=1:"
                 "psy-rd=0:qpmin=%u:qpmax=%u:log-level=error",
                 threads, min_qp, max_qp);
        av_opt_set(priv, "x265-params", params, 0);
    } else {
        av_opt_set(priv, "preset", "superfast", 0);
        m_context->qmin = int(min_qp);
        m_context->qmax = int(max_qp);
        av_opt_set(priv, "x264-params", "scenecut=0:open-gop=0", 0);
        // Constant bit rate as a hardware encoder keeps it: filler data tops up simple scenes.
        if (attr.rc_attr.rc_mode == SS_VENC_RC_MODE_H264_CBR)
            av_opt_set(priv, "nal-hrd", "cbr", 0);
    }
    auto open_codec = [&] { return avcodec_open2(m_context, codec, nullptr) >= 0; };
    bool opened = h265 ? open_at_raised_priority(kX265WorkerNiceness, open_codec) : open_codec();
    if (!opened) {
        close();
        return false;
    }
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = m_context->width;
    m_frame->height = m_context->height;
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        close();
        return false;
    }
    m_count = 0;
    return true;
}

bool Encoder::retune(const ss_venc_chn_attr& attr)
{
    // libx264 takes new rates on the fly; libx265 through libavcodec does not.
    if (std::strcmp(m_context->codec->name, "libx264") != 0)
        return false;
    set_rates(attr);
    return true;
}

template <typename Emit>
bool Encoder::encode(const Picture& input, bool idr, Emit&& emit)
{
    const ss_video_frame& picture = input.info.frame;
    AVPixelFormat format =
        picture.pixel_format == SS_PIXEL_FORMAT_YVU_SP_420 ? AV_PIX_FMT_NV21 : AV_PIX_FMT_NV12;
    m_scaler = sws_getCachedContext(m_scaler, int(picture.width), int(picture.height), format,
                                    m_frame->width, m_frame->height, AV_PIX_FMT_YUV420P,
                                    SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (m_scaler == nullptr || av_frame_make_writable(m_frame) < 0)
        return false;
    const uint8_t* const planes[4] = {picture.virt_addr[0], picture.virt_addr[1], nullptr, nullptr};
    const int strides[4] = {int(picture.stride[0]), int(picture.stride[1]), 0, 0};
    sws_scale(m_scaler, planes, strides, 0, int(picture.height), m_frame->data, m_frame->linesize);
    m_frame->pts = m_count++;
    m_frame->pict_type = idr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_sources[m_frame->pts] = Source{picture.pts, input.stamp};
    if (avcodec_send_frame(m_context, m_frame) < 0)
        return false;
    for (;;) {
        int result = avcodec_receive_packet(m_context, m_packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        Source source{};
        auto it = m_sources.find(m_packet->pts);
        if (it != m_sources.end()) {
            source = it->second;
            m_sources.erase(m_sources.begin(), ++it);
        }
        emit(m_packet->data, size_t(m_packet->size), source);
        av_packet_unref(m_packet);
    }
}

// NAL units of an Annex B byte stream: [start, end) of each, its start code included.
struct NalUnit {
    size_t start;
    size_t end;
    int type;
};

std::vector<NalUnit> split_nal_units(const uint8_t* data, size_t size, bool h265)
{
    std::vector<NalUnit> units;
    size_t i = 0;
    auto start_code_at = [&](size_t p) {
        return p + 3 <= size && data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1;
    };
    while (i < size) {
        size_t begin = i;
        size_t header = i;
        while (header < size && data[header] == 0)
            ++header;
        if (header >= size || data[header] != 1 || header - begin < 2)
            break;  // not a start code: the rest is not Annex B
        ++header;
        size_t next = header;
        while (next < size && !start_code_at(next))
            ++next;
        // A zero before the next start code belongs to its four-byte start code.
        size_t end = next;
        if (end < size && end > header && data[end - 1] == 0)
            --end;
        int type = header < size ? (h265 ? (data[header] >> 1) & 0x3F : data[header] & 0x1F) : 0;
        units.push_back(NalUnit{begin, end, type});
        i = end;
    }
    return units;
}

struct VencChn {
    bool created = false;
    bool receiving = false;
    ss_venc_chn_attr attr{};
    ss_venc_rc_param rc{};
    ss_venc_intra_refresh refresh{};
    ss_venc_h264_trans h264_trans{};
    ss_venc_h265_trans h265_trans{};
    int event_fd = -1;
    std::unique_ptr<StreamBuffer> buffer;
    std::deque<EncodedFrame> frames;  // oldest first; taken ones first of all
    PictureRef waiting;               // the next picture to encode
    std::thread worker;
    bool stop = false;
    bool idr_requested = false;
    unsigned rates_changed = 0;  // generation of the rate attributes
    int32_t recv_left = -1;
    uint32_t next_seq = 0;
    unsigned filler_packs = 0;  // filler NAL units to add to the next frame
    std::condition_variable input_ready;
    std::condition_variable output_ready;
};

struct VencState {
    std::mutex lock;
    VencChn chn[SS_VENC_MAX_CHN];
};

VencState& venc()
{
    static VencState& state = *new VencState;  // never destroyed: unit threads may outlive main()
    return state;
}

bool valid(int32_t chn)
{
    return chn >= 0 && chn < SS_VENC_MAX_CHN;
}

// Whether a frame waits to be taken; the descriptor is readable exactly then.
const EncodedFrame* next_untaken(const VencChn& chn)
{
    for (const EncodedFrame& frame : chn.frames)
        if (!frame.taken)
            return &frame;
    return nullptr;
}

void update_readable_locked(VencChn& chn)
{
    if (chn.event_fd < 0)
        return;
    uint64_t value;
    if (next_untaken(chn) != nullptr) {
        value = 1;
        ssize_t written = write(chn.event_fd, &value, sizeof(value));
        (void)written;
    } else {
        ssize_t got = read(chn.event_fd, &value, sizeof(value));  // non-blocking: empties it
        (void)got;
    }
}

// Stores one encoded frame in the stream buffer, one pack per NAL unit, accounts for it (its
// sequence number and the time it became available go into `frame`) and wakes its readers
// (state lock held); false when the stream buffer has no room for it.
bool store_frame_locked(VencChn& chn, VencFrame& out, const uint8_t* data, size_t size,
                        uint64_t pts_us)
{
    bool h265 = is_h265(chn.attr);
    static const uint8_t kH264Filler[] = {0, 0, 0, 1, 0x0C, 0xFF, 0x80};
    static const uint8_t kH265Filler[] = {0, 0, 0, 1, 0x4C, 0x01, 0xFF, 0x80};
    const uint8_t* filler = h265 ? kH265Filler : kH264Filler;
    size_t filler_size = h265 ? sizeof(kH265Filler) : sizeof(kH264Filler);
    unsigned fillers = chn.filler_packs;
    chn.filler_packs = 0;
    std::vector<NalUnit> units = split_nal_units(data, size, h265);
    if (units.empty())
        return false;
    size_t total = size + fillers * filler_size;
    bool busy = !chn.frames.empty();
    size_t head = busy ? chn.frames.front().start : 0;
    size_t tail = busy ? chn.frames.back().end : 0;
    size_t offset;
    if (!chn.buffer->place(total, busy, head, tail, &offset))
        return false;  // the stream buffer is full: the frame is lost, as on the hardware
    EncodedFrame frame;
    frame.seq = chn.next_seq++;
    frame.start = offset;
    frame.end = offset + total;
    uint8_t* base = chn.buffer->at(offset);
    std::memcpy(base, data, size);
    for (unsigned i = 0; i < fillers; ++i)
        std::memcpy(base + size + i * filler_size, filler, filler_size);
    auto add_pack = [&](size_t start, size_t end, int type) {
        ss_venc_pack pack{};
        pack.addr = base + start;
        pack.phys_addr = uint64_t(uintptr_t(pack.addr));
        pack.len = uint32_t(end - start);
        pack.pts = pts_us;
        if (h265)
            pack.data_type.h265_type = type;
        else
            pack.data_type.h264_type = type;
        frame.packs.push_back(pack);
    };
    for (const NalUnit& unit : units)
        add_pack(unit.start, unit.end, unit.type);
    for (unsigned i = 0; i < fillers; ++i)
        add_pack(size + i * filler_size, size + (i + 1) * filler_size,
                 h265 ? int(SS_H265_NALU_FILLER) : int(SS_H264_NALU_FILLER));
    frame.packs.back().is_frame_end = 1;
    out.seq = frame.seq;
    out.available_us = monotonic_us();
    venc_available(out, total);
    chn.frames.push_back(std::move(frame));
    update_readable_locked(chn);
    chn.output_ready.notify_all();
    return true;
}

void worker_loop(int32_t chn_id)
{
    VencState& state = venc();
    VencChn& chn = state.chn[chn_id];
    char name[16];
    snprintf(name, sizeof(name), "sim_venc%d", chn_id);
    pthread_setname_np(pthread_self(), name);
    Encoder encoder;
    unsigned rates_seen = 0;
    std::unique_lock<std::mutex> guard(state.lock);
    for (;;) {
        chn.input_ready.wait(guard, [&chn] { return chn.stop || chn.waiting != nullptr; });
        if (chn.stop)
            return;
        PictureRef picture = std::move(chn.waiting);
        chn.waiting.reset();
        if (chn.recv_left == 0)
            continue;
        if (chn.recv_left > 0)
            --chn.recv_left;
        bool idr = chn.idr_requested;
        chn.idr_requested = false;
        ss_venc_chn_attr attr = chn.attr;
        ss_venc_rc_param rc = chn.rc;
        bool retune = rates_seen != chn.rates_changed;
        rates_seen = chn.rates_changed;
        guard.unlock();
        bool ready = encoder.is_open();
        if (ready && retune && !encoder.retune(attr))
            ready = false;
        if (!ready)
            ready = encoder.open(attr, rc);
        VencFrame out{chn_id, is_h265(attr), attr.rc_attr.h264_cbr.bit_rate, 0, {}, 0};
        if (ready)
            encoder.encode(*picture, idr,
                           [&](const uint8_t* data, size_t size, const Encoder::Source& source) {
                               out.capture = source.stamp;
                               guard.lock();
                               bool stopping = chn.stop;
                               bool stored = !stopping && store_frame_locked(chn, out, data, size,
                                                                             source.pts_us);
                               guard.unlock();
                               if (stored)
                                   venc_output(out, data, size);
                               else if (!stopping)
                                   venc_dropped(chn_id);  // no room in the stream buffer
                           });
        picture.reset();
        guard.lock();
        if (chn.stop)
            return;
    }
}

std::thread stop_worker_locked(VencChn& chn)
{
    chn.receiving = false;
    chn.stop = true;
    chn.waiting.reset();
    chn.input_ready.notify_all();
    chn.output_ready.notify_all();
    return std::move(chn.worker);
}

void join(std::thread& thread)
{
    if (thread.joinable())
        thread.join();
}

// Forgets a channel whose worker has ended (state lock held); waiters wake and see it gone.
void destroy_locked(VencChn& chn)
{
    if (chn.event_fd >= 0)
        close(chn.event_fd);
    chn.event_fd = -1;
    chn.created = false;
    chn.receiving = false;
    chn.attr = ss_venc_chn_attr{};
    chn.rc = ss_venc_rc_param{};
    chn.refresh = ss_venc_intra_refresh{};
    chn.h264_trans = ss_venc_h264_trans{};
    chn.h265_trans = ss_venc_h265_trans{};
    chn.frames.clear();
    chn.waiting.reset();
    chn.buffer.reset();
    chn.stop = false;
    chn.idr_requested = false;
    chn.rates_changed = 0;
    chn.recv_left = -1;
    chn.next_seq = 0;
    chn.filler_packs = 0;
    chn.output_ready.notify_all();
}

// The encoder's default rate-control parameters of a mode.
ss_venc_rc_param default_rc_param(int32_t rc_mode)
{
    ss_venc_rc_param param{};
    param.row_qp_delta = 1;
    param.first_frame_start_qp = -1;
    switch (rc_mode) {
        case SS_VENC_RC_MODE_H264_CBR:
        case SS_VENC_RC_MODE_H265_CBR:
            param.h264_cbr = ss_venc_param_cbr{80, 1, 51, 10, 51, 10, 2, 0};
            break;
        case SS_VENC_RC_MODE_H264_AVBR:
            param.h264_avbr =
                ss_venc_param_h264_avbr{90, 100, 1, 2, 0, 40, 35, 0, 51, 10, 51, 10, 0, 100, 0};
            break;
        case SS_VENC_RC_MODE_H265_AVBR:
            param.h265_avbr =
                ss_venc_param_h265_avbr{90, 100, 1, 2, 40, 35, 0, 51, 10, 51, 10, 0, 100, 0, 0};
            break;
        default:
            param.h264_cvbr = ss_venc_param_cvbr{80, 1, 2, 0, 51, 10, 51, 10, 2, 8, 10, 1, 0};
            break;
    }
    return param;
}

bool valid_attr(const ss_venc_chn_attr& attr)
{
    const ss_venc_attr& v = attr.venc_attr;
    bool h265 = v.type == SS_PT_H265;
    if (v.type != SS_PT_H264 && !h265)
        return false;
    if (v.pic_width == 0 || v.pic_height == 0 || v.pic_width % 2 || v.pic_height % 2 ||
        v.pic_width > v.max_pic_width || v.pic_height > v.max_pic_height ||
        v.max_pic_width > kMaxSide || v.max_pic_height > kMaxSide || v.buf_size == 0)
        return false;
    switch (attr.rc_attr.rc_mode) {
        case SS_VENC_RC_MODE_H264_CBR:
        case SS_VENC_RC_MODE_H264_AVBR:
        case SS_VENC_RC_MODE_H264_CVBR:
            return !h265;
        case SS_VENC_RC_MODE_H265_CBR:
        case SS_VENC_RC_MODE_H265_AVBR:
        case SS_VENC_RC_MODE_H265_CVBR:
            return h265;
        default:
            return false;
    }
}

// Whether b differs from a in no more than the bit rates of the rate control.
bool only_rates_differ(const ss_venc_chn_attr& a, ss_venc_chn_attr b)
{
    b.rc_attr.h264_cvbr.max_bit_rate = a.rc_attr.h264_cvbr.max_bit_rate;  // every mode's rate
    if (a.rc_attr.rc_mode == SS_VENC_RC_MODE_H264_CVBR ||
        a.rc_attr.rc_mode == SS_VENC_RC_MODE_H265_CVBR) {
        b.rc_attr.h264_cvbr.long_term_max_bit_rate = a.rc_attr.h264_cvbr.long_term_max_bit_rate;
        b.rc_attr.h264_cvbr.long_term_min_bit_rate = a.rc_attr.h264_cvbr.long_term_min_bit_rate;
    }
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

}  // namespace

void venc_receive(const ss_mpp_chn& dst, const PictureRef& picture)
{
    if (!valid(dst.chn_id))
        return;
    VencState& state = venc();
    std::lock_guard<std::mutex> guard(state.lock);
    VencChn& chn = state.chn[dst.chn_id];
    if (!chn.receiving)
        return;
    if (chn.waiting != nullptr)
        venc_dropped(dst.chn_id);  // not begun before the next picture came: too late
    chn.waiting = picture;
    chn.input_ready.notify_one();
}

void venc_shutdown()
{
    VencState& state = venc();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        for (VencChn& chn : state.chn)
            workers.push_back(stop_worker_locked(chn));
    }
    for (std::thread& worker : workers)
        join(worker);
    std::lock_guard<std::mutex> guard(state.lock);
    for (VencChn& chn : state.chn)
        destroy_locked(chn);
}

void venc_add_filler_packs(int32_t chn, unsigned count)
{
    if (!valid(chn))
        return;
    VencState& state = venc();
    std::lock_guard<std::mutex> guard(state.lock);
    state.chn[chn].filler_packs = count;
}

}  // namespace sssim

using namespace sssim;

namespace {

using Guard = std::unique_lock<std::mutex>;

// Runs body(channel, guard) on an existing channel under the state lock.
template <typename Body>
int32_t with_channel(int32_t chn, Body&& body)
{
    if (!valid(chn))
        return SS_ERR(SS_ID_VENC, SS_ERR_INVALID_CHN);
    VencState& state = venc();
    Guard guard(state.lock);
    VencChn& channel = state.chn[chn];
    if (!channel.created)
        return SS_ERR(SS_ID_VENC, SS_ERR_UNEXIST);
    return body(channel, guard);
}

// Getter and setter of one stored record of a channel, logged under the caller's name.
template <typename T>
int32_t get_record(const char* name, int32_t chn, T* out, T VencChn::*member)
{
    if (int32_t injected = enter(name, "%d", chn))
        return injected;
    if (out == nullptr)
        return SS_ERR(SS_ID_VENC, SS_ERR_NULL_PTR);
    return with_channel(chn, [&](VencChn& channel, Guard&) {
        *out = channel.*member;
        return 0;
    });
}

template <typename T>
int32_t set_record(const char* name, int32_t chn, const T* in, T VencChn::*member, bool h265_only,
                   bool h264_only)
{
    if (int32_t injected = enter(name, "%d", chn))
        return injected;
    if (in == nullptr)
        return SS_ERR(SS_ID_VENC, SS_ERR_NULL_PTR);
    return with_channel(chn, [&](VencChn& channel, Guard&) {
        bool h265 = is_h265(channel.attr);
        if ((h265_only && !h265) || (h264_only && h265))
            return SS_ERR(SS_ID_VENC, SS_ERR_NOT_SUPPORT);
        channel.*member = *in;
        return 0;
    });
}

void av_quiet_once()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

}  // namespace

extern "C" {

int32_t ss_mpi_venc_create_chn(int32_t chn, const ss_venc_chn_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, null", chn);
        return SS_ERR(SS_ID_VENC, SS_ERR_NULL_PTR);
    }
    const ss_venc_attr& v = attr->venc_attr;
    if (int32_t injected = enter(__func__, "%d, type %d, %ux%u, profile %u, rc %d", chn, v.type,
                                 v.pic_width, v.pic_height, v.profile, attr->rc_attr.rc_mode))
        return injected;
    if (!valid(chn))
        return SS_ERR(SS_ID_VENC, SS_ERR_INVALID_CHN);
    if (!valid_attr(*attr))
        return SS_ERR(SS_ID_VENC, SS_ERR_ILLEGAL_PARAM);
    av_quiet_once();
    auto buffer = std::make_unique<StreamBuffer>(v.buf_size);
    if (!buffer->mapped())
        return SS_ERR(SS_ID_VENC, SS_ERR_NO_MEM);
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return SS_ERR(SS_ID_VENC, SS_ERR_NO_MEM);
    VencState& state = venc();
    std::lock_guard<std::mutex> guard(state.lock);
    VencChn& channel = state.chn[chn];
    if (channel.created) {
        close(fd);
        return SS_ERR(SS_ID_VENC, SS_ERR_EXIST);
    }
    channel.created = true;
    channel.attr = *attr;
    channel.rc = default_rc_param(attr->rc_attr.rc_mode);
    channel.refresh = ss_venc_intra_refresh{0, 0, 0, 30};
    channel.h264_trans = ss_venc_h264_trans{0, 0, 0};
    channel.h265_trans = ss_venc_h265_trans{0, 0, 0};
    channel.event_fd = fd;
    channel.buffer = std::move(buffer);
    return 0;
}

int32_t ss_mpi_venc_destroy_chn(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    return with_channel(chn, [](VencChn& channel, Guard&) {
        if (channel.receiving)
            return SS_ERR(SS_ID_VENC, SS_ERR_NOT_PERM);
        destroy_locked(channel);  // its worker was joined when it stopped receiving
        return 0;
    });
}

int32_t ss_mpi_venc_start_chn(int32_t chn, const ss_venc_start_param* param)
{
    if (param == nullptr) {
        enter(__func__, "%d, null", chn);
        return SS_ERR(SS_ID_VENC, SS_ERR_NULL_PTR);
    }
    if (int32_t injected = enter(__func__, "%d, %d", chn, param->recv_pic_num))
        return injected;
    return with_channel(chn, [chn, param](VencChn& channel, Guard&) {
        channel.recv_left = param->recv_pic_num < 0 ? -1 : param->recv_pic_num;
        if (!channel.receiving) {
            channel.stop = false;
            channel.worker = std::thread(worker_loop, chn);
            channel.receiving = true;
        }
        return 0;
    });
}

int32_t ss_mpi_venc_stop_chn(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    std::thread worker;
    int32_t result = with_channel(chn, [&worker](VencChn& channel, Guard&) {
        worker = stop_worker_locked(channel);
        return 0;
    });
    join(worker);  // outside the lock, which the worker takes
    return result;
}

int32_t ss_mpi_venc_get_chn_attr(int32_t chn, ss_venc_chn_attr* attr)
{
    return get_record(__func__, chn, attr, &VencChn::attr);
}

int32_t ss_mpi_venc_set_chn_attr(int32_t chn, const ss_venc_chn_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, null", chn);
        return SS_ERR(SS_ID_VENC, SS_ERR_NULL_PTR);
    }
    if (int32_t injected = enter(__func__, "%d, rc %d, bit rate %u", chn, attr->rc_attr.rc_mode,
                                 attr->rc_attr.h264_cvbr.max_bit_rate))
        return injected;
    return with_channel(chn, [attr](VencChn& channel, Guard&) {
        if (!only_rates_differ(channel.attr, *attr))
            return SS_ERR(SS_ID_VENC, SS_ERR_NOT_PERM);
        channel.attr = *attr;
        ++channel.rates_changed;
        return 0;
    });
}

int32_t ss_mpi_venc_get_rc_param(int32_t chn, ss_venc_rc_param* param)
{
    return get_record(__func__, chn, param, &VencChn::rc);
}

int32_t ss_mpi_venc_set_rc_param(int32_t chn, const ss_venc_rc_param* param)
{
    return set_record(__func__, chn, param, &VencChn::rc, false, false);
}

int32_t ss_mpi_venc_get_intra_refresh(int32_t chn, ss_venc_intra_refresh* refresh)
{
    return get_record(__func__, chn, refresh, &VencChn::refresh);
}

int32_t ss_mpi_venc_set_intra_refresh(int32_t chn, const ss_venc_intra_refresh* refresh)
{
    return set_record(__func__, chn, refresh, &VencChn::refresh, false, false);
}

int32_t ss_mpi_venc_get_h264_trans(int32_t chn, ss_venc_h264_trans* trans)
{
    return get_record(__func__, chn, trans, &VencChn::h264_trans);
}

int32_t ss_mpi_venc_set_h264_trans(int32_t chn, const ss_venc_h264_trans* trans)
{
    return set_record(__func__, chn, trans, &VencChn::h264_trans, false, true);
}

int32_t ss_mpi_venc_get_h265_trans(int32_t chn, ss_venc_h265_trans* trans)
{
    return get_record(__func__, chn, trans, &VencChn::h265_trans);
}

int32_t ss_mpi_venc_set_h265_trans(int32_t chn, const ss_venc_h265_trans* trans)
{
    return set_record(__func__, chn, trans, &VencChn::h265_trans, true, false);
}

int32_t ss_mpi_venc_get_fd(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    return with_channel(chn, [](VencChn& channel, Guard&) { return channel.event_fd; });
}

int32_t ss_mpi_venc_query_status(int32_t chn, ss_venc_chn_status* status)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    if (status == nullptr)
        return SS_ERR(SS_ID_VENC, SS_ERR_NULL_PTR);
    return with_channel(chn, [status](VencChn& channel, Guard&) {
        *status = ss_venc_chn_status{};
        status->left_pics = channel.waiting != nullptr ? 1 : 0;
        status->left_recv_pics = channel.recv_left;
        for (const EncodedFrame& frame : channel.frames) {
            if (frame.taken)
                continue;
            if (status->left_stream_frames++ == 0)
                status->cur_packs = uint32_t(frame.packs.size());
            status->left_stream_bytes += uint32_t(frame.end - frame.start);
        }
        return 0;
    });
}

int32_t ss_mpi_venc_get_stream(int32_t chn, ss_venc_stream* stream, int32_t timeout_ms)
{
    if (int32_t injected = enter(__func__, "%d, %d", chn, timeout_ms))
        return injected;
    if (stream == nullptr || stream->pack == nullptr)
        return SS_ERR(SS_ID_VENC, SS_ERR_NULL_PTR);
    return with_channel(chn, [&](VencChn& channel, Guard& guard) {
        auto ready = [&channel] { return next_untaken(channel) != nullptr || !channel.created; };
        if (timeout_ms < 0)
            channel.output_ready.wait(guard, ready);
        else
            channel.output_ready.wait_for(guard, std::chrono::milliseconds(timeout_ms), ready);
        if (!channel.created)
            return SS_ERR(SS_ID_VENC, SS_ERR_UNEXIST);
        EncodedFrame* frame = const_cast<EncodedFrame*>(next_untaken(channel));
        if (frame == nullptr)
            return SS_ERR(SS_ID_VENC, SS_ERR_BUF_EMPTY);
        if (stream->pack_cnt < frame->packs.size())
            return SS_ERR(SS_ID_VENC, SS_ERR_ILLEGAL_PARAM);
        std::memcpy(stream->pack, frame->packs.data(), frame->packs.size() * sizeof(ss_venc_pack));
        stream->pack_cnt = uint32_t(frame->packs.size());
        stream->seq = frame->seq;
        frame->taken = true;
        update_readable_locked(channel);
        return 0;
    });
}

int32_t ss_mpi_venc_release_stream(int32_t chn, const ss_venc_stream* stream)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    if (stream == nullptr || stream->pack == nullptr)
        return SS_ERR(SS_ID_VENC, SS_ERR_NULL_PTR);
    int32_t result = with_channel(chn, [stream](VencChn& channel, Guard&) {
        if (channel.frames.empty() || !channel.frames.front().taken ||
            channel.frames.front().seq != stream->seq || stream->pack_cnt == 0 ||
            stream->pack[0].addr != channel.frames.front().packs[0].addr)
            return SS_ERR(SS_ID_VENC, SS_ERR_ILLEGAL_PARAM);
        channel.frames.pop_front();
        return 0;
    });
    // The firmware gives a frame's stream back once it has written the frame's record.
    if (result == 0)
        venc_released(chn, stream->seq, monotonic_us());
    return result;
}

int32_t ss_mpi_venc_request_idr(int32_t chn, int32_t instant)
{
    if (int32_t injected = enter(__func__, "%d, %d", chn, instant))
        return injected;
    return with_channel(chn, [](VencChn& channel, Guard&) {
        channel.idr_requested = true;
        return 0;
    });
}

}  // extern "C"

SS_MPI_ALIAS(venc_create_chn);
SS_MPI_ALIAS(venc_destroy_chn);
SS_MPI_ALIAS(venc_start_chn);
SS_MPI_ALIAS(venc_stop_chn);
SS_MPI_ALIAS(venc_get_chn_attr);
SS_MPI_ALIAS(venc_set_chn_attr);
SS_MPI_ALIAS(venc_get_rc_param);
SS_MPI_ALIAS(venc_set_rc_param);
SS_MPI_ALIAS(venc_get_intra_refresh);
SS_MPI_ALIAS(venc_set_intra_refresh);
SS_MPI_ALIAS(venc_get_h264_trans);
SS_MPI_ALIAS(venc_set_h264_trans);
SS_MPI_ALIAS(venc_get_h265_trans);
SS_MPI_ALIAS(venc_set_h265_trans);
SS_MPI_ALIAS(venc_get_fd);
SS_MPI_ALIAS(venc_query_status);
SS_MPI_ALIAS(venc_get_stream);
SS_MPI_ALIAS(venc_release_stream);
SS_MPI_ALIAS(venc_request_idr);
