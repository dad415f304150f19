// Video decoder: each channel runs a worker thread that takes the sends from its stream buffer
// in order, decodes them with libavcodec (H.264, H.265, and JPEG and MJPEG pictures), converts
// each picture into a pool block in the channel's pixel format (libswscale) and hands it along
// the channel's bindings.
#include "sim_core.h"
#include "ss_mpi_sys.h"
#include "ss_mpi_vdec.h"
#include "ss_sim.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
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

constexpr uint32_t kMaxVideoSide = 8192;
constexpr uint32_t kMaxPictureSide = 16384;
constexpr uint32_t kMaxStreamBuffer = 64u << 20;
constexpr uint32_t kMaxDisplayFrames = 16;
// Pictures whose times are kept per channel; beyond this the oldest are dropped.
constexpr size_t kKeptFrameTimes = 8192;
// How long a worker sleeps between two attempts to get a block.
constexpr auto kNoBlockRetry = std::chrono::milliseconds(2);

bool is_picture_type(int32_t type)
{
    return type == SS_PT_JPEG || type == SS_PT_MJPEG;
}

// The default is reached for MJPEG only: creating a channel refuses types codec_id() doesn't know,
// and a channel is named in the figures only once a send was accepted on it.
const char* codec_name(int32_t type)
{
    switch (type) {
        case SS_PT_H264:
            return "h264";
        case SS_PT_H265:
            return "h265";
        case SS_PT_JPEG:
            return "jpeg";
        default:
            return "mjpeg";
    }
}

// AV_CODEC_ID_NONE is what makes channel creation answer "not supported". JPEG and MJPEG share one
// decoder and differ only in the name shown in the figures.
AVCodecID codec_id(int32_t type)
{
    switch (type) {
        case SS_PT_H264:
            return AV_CODEC_ID_H264;
        case SS_PT_H265:
            return AV_CODEC_ID_HEVC;
        case SS_PT_JPEG:
        case SS_PT_MJPEG:
            return AV_CODEC_ID_MJPEG;
        default:
            return AV_CODEC_ID_NONE;
    }
}

// One send in the stream buffer; the bytes are followed by libavcodec's zeroed padding.
struct StreamSend {
    std::vector<uint8_t> bytes;
    // Length of the data without the padding; bytes.size() is larger, so buffer accounting and the
    // packet size must use this value.
    uint32_t len = 0;
    uint64_t pts = 0;
    bool end_of_stream = false;
    bool display = true;
    // Taken when the send enters the queue, after any wait for room.
    uint64_t sent_us = 0;
};

// One channel slot, reused by later channels of the same number. Its fields are read and written
// under VdecState::lock, by the worker too, which copies what it needs before decoding without the
// lock.
struct VdecChn {
    bool created = false;
    bool receiving = false;
    bool stop = false;
    ss_vdec_chn_attr attr{};
    ss_vdec_chn_param param{};
    int32_t display_mode = SS_VDEC_DISPLAY_MODE_PREVIEW;
    std::deque<StreamSend> queue;
    // Sum of len over the queue. A send leaves the sum when the worker takes it, not when it is
    // decoded.
    uint64_t queued_bytes = 0;
    bool decoding = false;  // a send taken by the worker and not finished
    // These three counters restart at zero with each creation, unlike the totals in VdecFigures.
    uint32_t recv_frames = 0;
    uint32_t dec_frames = 0;
    uint32_t err_frames = 0;
    std::thread worker;
    // Signalled for a new send and for stop. The worker waits on it both when idle and while it
    // lacks a block, so a stop ends either wait at once.
    std::condition_variable work;
    // Signalled when the worker takes a send, when receiving stops and when the channel is
    // destroyed; blocked senders wait on it.
    std::condition_variable room;
};

// Statistics of a channel number. They are held apart from VdecChn and not reset by create or
// destroy, so they add up over successive channels.
struct VdecFigures {
    VdecStats stats{};
    int32_t type = 0;
    std::deque<VdecFrameTimes> times;
    std::vector<uint64_t> decode_us;  // since the last publication
    std::vector<uint64_t> input_us;   // capture to send of the stamped pictures, as decode_us
};

// All channels share this one lock, so nothing slow (decoding, delivery, joining, file output) may
// run while it is held.
struct VdecState {
    std::mutex lock;
    ss_vdec_mod_param mod{SS_VB_SOURCE_COMMON, kMaxVideoSide, kMaxVideoSide};
    VdecChn chn[SS_VDEC_MAX_CHN];
    VdecFigures figures[SS_VDEC_MAX_CHN];
    uint64_t published_us = 0;
};

VdecState& vdec()
{
    static VdecState& state = *new VdecState;  // never destroyed: unit threads may outlive main()
    return state;
}

bool valid(int32_t chn)
{
    return chn >= 0 && chn < SS_VDEC_MAX_CHN;
}

// A decoded picture with what its send said about it.
struct Decoded {
    // Borrowed from the Decoder and valid only during the emit call; the frame is unreferenced
    // right after it.
    const AVFrame* frame;
    uint64_t pts;
    bool display;
    uint64_t sent_us;
};

// libavcodec's decoder of one channel; used only by the channel's worker.
class Decoder {
public:
    Decoder() = default;
    // The three free functions accept null pointers, so an object whose open() failed halfway is
    // released correctly.
    ~Decoder()
    {
        avcodec_free_context(&m_context);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Call once, before decode() or flush(). After false the decoder must not be used; the worker
    // then still takes sends but counts each as an error.
    bool open(int32_t type)
    {
        const AVCodec* codec = avcodec_find_decoder(codec_id(type));
        if (codec == nullptr)
            return false;
        m_context = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (m_context == nullptr || m_frame == nullptr || m_packet == nullptr)
            return false;
        // One thread, no reordering delay: a picture comes out with the send that completes it.
        m_context->thread_count = 1;
        // Both settings must be in place before avcodec_open2(), which reads them.
        m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        return avcodec_open2(m_context, codec, nullptr) >= 0;
    }

    // Decodes one send; emit(Decoded) for each picture that comes out. False when the decoder
    // rejects the data.
    template <typename Emit>
    bool decode(const StreamSend& send, Emit&& emit)
    {
        // The packet carries a running number instead of the caller's pts, because caller stamps
        // may repeat. The first send gets 0, the third 2, and receive_all() uses that number to
        // find the send a picture belongs to.
        m_sends[m_next] = send_info(send);
        // The packet only points at the send's bytes and owns no buffer, so the later
        // av_packet_unref() resets its fields without freeing them.
        m_packet->data = const_cast<uint8_t*>(send.bytes.data());
        m_packet->size = int(send.len);
        m_packet->pts = int64_t(m_next++);
        int result = avcodec_send_packet(m_context, m_packet);
        av_packet_unref(m_packet);
        bool taken = result >= 0;
        // receive_all() stands first so that the pictures are fetched even if this packet was
        // rejected. Emptying the decoder after each packet also leaves it ready to accept the next
        // one.
        return receive_all(emit) && taken;
    }

    // Hands out the pictures still held and makes the decoder ready for a new stream.
    template <typename Emit>
    void flush(Emit&& emit)
    {
        // A null packet starts draining: the decoder gives out what it holds until AVERROR_EOF. It
        // then takes no further packets until avcodec_flush_buffers() resets it.
        if (avcodec_send_packet(m_context, nullptr) >= 0)
            receive_all(emit);
        avcodec_flush_buffers(m_context);
        // No picture of the old stream can come any more. m_next runs on, so numbers stay unique
        // across streams.
        m_sends.clear();
    }

private:
    // The part of a send that must outlive it: a picture can come out with a later send, when the
    // bytes are already gone.
    struct SendInfo {
        uint64_t pts;
        bool display;
        uint64_t sent_us;
    };
    static SendInfo send_info(const StreamSend& send)
    {
        return SendInfo{send.pts, send.display, send.sent_us};
    }

    // Emits pictures until the decoder wants more input (EAGAIN) or is fully drained (EOF), the
    // two normal ends. Any other error stops the loop with false; pictures emitted before it
    // stand.
    template <typename Emit>
    bool receive_all(Emit&& emit)
    {
        bool ok = true;
        for (;;) {
            int result = avcodec_receive_frame(m_context, m_frame);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return ok;
            if (result < 0)
                return false;
            // Fallback for a picture that matches no send: pts 0, displayed, and sent just now, so
            // that it adds almost nothing to the decode times.
            SendInfo info{0, true, monotonic_us()};
            auto it = m_sends.find(uint64_t(m_frame->best_effort_timestamp));
            if (it != m_sends.end()) {
                info = it->second;
                // Drops the matched entry and all older ones, so sends that gave no picture don't
                // pile up. With keys 4, 5 and 6 held, a picture of send 5 leaves only 6; ++it is
                // needed because the end of an erased range is exclusive.
                m_sends.erase(m_sends.begin(), ++it);
            }
            // A damaged picture is still emitted; it only makes the result false, so the send is
            // counted as an error.
            if ((m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || m_frame->decode_error_flags != 0)
                ok = false;
            emit(Decoded{m_frame, info.pts, info.display, info.sent_us});
            av_frame_unref(m_frame);
        }
    }

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    uint64_t m_next = 0;
    std::map<uint64_t, SendInfo> m_sends;
};

// The libswscale format of a decoded picture; full-range JPEG formats read as their plain
// counterparts (the output keeps the values as they are).
AVPixelFormat source_format(int format)
{
    // Left as YUVJ, these would make libswscale squeeze full-range values into the limited range
    // of the output.
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        default:
            return AVPixelFormat(format);
    }
}

// Converts decoded pictures into pool blocks; used only by the channel's worker.
class Converter {
public:
    Converter() = default;
    ~Converter() { sws_freeContext(m_context); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // dst must already be laid out, with its plane addresses, strides and size set. False when
    // libswscale supports no such conversion or writes no lines.
    bool convert(const AVFrame& src, const ss_video_frame& dst)
    {
        AVPixelFormat dst_format =
            dst.pixel_format == SS_PIXEL_FORMAT_YVU_SP_420 ? AV_PIX_FMT_NV21 : AV_PIX_FMT_NV12;
        // Returns the same context while sizes and formats stay equal; otherwise it frees the old
        // one and builds another. The result therefore has to replace m_context even when it is
        // null.
        m_context = sws_getCachedContext(m_context, src.width, src.height,
                                         source_format(src.format), int(dst.width), int(dst.height),
                                         dst_format, SWS_POINT, nullptr, nullptr, nullptr);
        if (m_context == nullptr)
            return false;
        // The output has two planes, luma and interleaved chroma; libswscale takes arrays of four,
        // so the rest is null.
        uint8_t* const planes[4] = {dst.virt_addr[0], dst.virt_addr[1], nullptr, nullptr};
        const int strides[4] = {int(dst.stride[0]), int(dst.stride[1]), 0, 0};
        return sws_scale(m_context, src.data, src.linesize, 0, src.height, planes, strides) > 0;
    }

private:
    SwsContext* m_context = nullptr;
};

// The pictures made by a channel's worker, each with its times.
struct Made {
    PictureRef picture;
    VdecFrameTimes times;
};

// What the worker needs of the channel's settings for one send, read under the lock.
struct Settings {
    int32_t type;
    uint32_t max_width;
    uint32_t max_height;
    int32_t pixel_format;
    int32_t vb_source;
};

// Takes a block for a picture, waiting while every block is held (as the board's decoder stalls
// until the next unit gives one back); nullptr when the channel is told to stop first.
BlockRef wait_for_block(VdecChn& chn, const Settings& settings, uint64_t bytes)
{
    VdecState& state = vdec();
    for (;;) {
        BlockRef block = settings.vb_source == SS_VB_SOURCE_MODULE
                             ? take_module_block(SS_VB_UID_VDEC, bytes)
                             : take_common_block(bytes);
        if (block)
            return block;
        // The lock is taken for the sleep only, not while asking for a block. wait_for() returns
        // chn.stop: true ends the wait, false after 2 ms means try again. A new send also signals
        // work, but the predicate keeps the sleep going.
        std::unique_lock<std::mutex> guard(state.lock);
        if (chn.work.wait_for(guard, kNoBlockRetry, [&chn] { return chn.stop; }))
            return nullptr;
    }
}

// Makes the pool picture of a decoded one, with the stamp of the test pattern when it carries
// one (*stamped); nullptr, and *too_large, for a picture larger than the channel's.
PictureRef make_picture(VdecChn& chn, const Settings& settings, const Decoded& decoded,
                        uint32_t sequence, Converter& converter, bool* too_large, bool* stamped)
{
    const AVFrame& frame = *decoded.frame;
    uint32_t width = uint32_t(frame.width), height = uint32_t(frame.height);
    *too_large =
        width == 0 || height == 0 || width > settings.max_width || height > settings.max_height;
    if (*too_large)
        return nullptr;
    // The block is sized for this picture, not for the channel's maximum.
    BlockRef block =
        wait_for_block(chn, settings, picture_bytes(width, height, settings.pixel_format));
    if (!block)
        return nullptr;
    auto out = std::make_shared<Picture>();
    // The picture keeps its own reference to the block, so the memory stays taken as long as the
    // picture is in use.
    out->block = block;
    if (!layout_picture(block, width, height, settings.pixel_format, &out->info) ||
        !converter.convert(frame, out->info.frame))
        return nullptr;
    ss_video_frame& dst = out->info.frame;
    dst.field = SS_VIDEO_FIELD_FRAME;
    // Runs over the worker's displayed pictures, starting at 0 for each new channel.
    dst.time_ref = sequence;
    dst.pts = decoded.pts;
    out->info.mod_id = SS_ID_VDEC;
    *stamped = read_stamp(dst.virt_addr[0], dst.width, dst.height, dst.stride[0], &out->stamp);
    return out;
}

// The figures text, when a publication is due (lock held); empty otherwise.
std::string figures_due_locked(VdecState& state)
{
    uint64_t now_us = monotonic_us();
    if (!publication_due(&state.published_us, now_us))
        return std::string();
    std::string text = "time_us " + std::to_string(now_us) + "\n";
    for (int32_t c = 0; c < SS_VDEC_MAX_CHN; ++c) {
        VdecFigures& figures = state.figures[c];
        // A channel number that never accepted a send gets no line.
        if (figures.stats.streams == 0)
            continue;
        // Large enough for the longest line: about 106 characters of fixed text, eight 64-bit
        // numbers of up to 20 digits (160), the codec name and the channel number stay below 320.
        char line[320];
        snprintf(line, sizeof(line),
                 "chn %d codec %s streams %" PRIu64 " pictures %" PRIu64 " errors %" PRIu64
                 " refused %" PRIu64 " decode_p50_us %" PRIu64 " decode_p99_us %" PRIu64
                 " input_p50_us %" PRIu64 " input_p99_us %" PRIu64 "\n",
                 c, codec_name(figures.type), figures.stats.streams, figures.stats.pictures,
                 figures.stats.errors, figures.stats.refused, percentile(figures.decode_us, 50),
                 percentile(figures.decode_us, 99), percentile(figures.input_us, 50),
                 percentile(figures.input_us, 99));
        text += line;
        figures.decode_us.clear();
        figures.input_us.clear();
    }
    return text;
}

void record_picture_locked(VdecState& state, int32_t chn_id, const VdecFrameTimes& times)
{
    VdecFigures& figures = state.figures[chn_id];
    ++figures.stats.pictures;
    figures.times.push_back(times);
    while (figures.times.size() > kKeptFrameTimes)
        figures.times.pop_front();
    // Subtracting the smaller of the two keeps the unsigned result from wrapping. Sent at 1200 and
    // decoded at 1500 gives 300; a send time of 1600 would give 1500 - 1500 = 0. The time includes
    // waiting in the queue and for a block.
    figures.decode_us.push_back(times.decoded_us - std::min(times.decoded_us, times.sent_us));
    // Only a stamped picture knows its capture time, so the others add no input sample.
    if (times.stamped)
        figures.input_us.push_back(times.sent_us -
                                   std::min(times.sent_us, times.capture.capture_us));
}

// Body of a channel's thread. Each turn takes one send and copies the settings under the lock,
// decodes and delivers without it, then takes it again to count the results. The decoder and
// converter live on this stack and so end with the thread.
void worker_loop(int32_t chn_id)
{
    // Linux limits thread names to 16 bytes including the terminating zero.
    char name[16];
    snprintf(name, sizeof(name), "sim_vdec%d", chn_id);
    pthread_setname_np(pthread_self(), name);
    VdecState& state = vdec();
    VdecChn& chn = state.chn[chn_id];
    Settings settings{};
    {
        std::lock_guard<std::mutex> guard(state.lock);
        settings.type = chn.attr.type;
    }
    Decoder decoder;
    // Opened before the lock is taken again, so that other channels aren't held up.
    bool usable = decoder.open(settings.type);
    Converter converter;
    uint32_t sequence = 0;
    std::unique_lock<std::mutex> guard(state.lock);
    for (;;) {
        // The wait releases the lock. Stop is tested before the queue, so a stopped channel takes
        // no further send.
        chn.work.wait(guard, [&chn] { return chn.stop || !chn.queue.empty(); });
        if (chn.stop)
            return;
        StreamSend send = std::move(chn.queue.front());
        chn.queue.pop_front();
        // Room is given back here, before decoding, so a sender can refill the buffer while this
        // send is being worked on.
        chn.queued_bytes -= send.len;
        chn.decoding = true;
        // Read anew for each send, because the pixel format may be changed while receiving is
        // stopped and sends are still queued.
        settings.max_width = chn.attr.pic_width;
        settings.max_height = chn.attr.pic_height;
        settings.pixel_format = chn.param.pixel_format;
        settings.vb_source = state.mod.vb_source;
        // All senders are woken, as a smaller send may fit where a larger one still has to wait.
        chn.room.notify_all();
        guard.unlock();

        std::vector<Made> made;
        bool damaged = false;
        auto emit = [&](const Decoded& decoded) {
            // A send marked as not displayed is decoded, since later pictures may refer to it, but
            // takes no block, no sequence number and no place in the picture counts.
            if (!decoded.display)
                return;
            bool too_large = false, stamped = false;
            // The number advances even if no picture results: when number 5 is too large, the next
            // one delivered carries 6 and the gap shows the loss.
            PictureRef picture =
                make_picture(chn, settings, decoded, sequence++, converter, &too_large, &stamped);
            damaged = damaged || too_large;
            if (picture)
                made.push_back(
                    Made{picture, {stamped, picture->stamp, decoded.sent_us, monotonic_us()}});
        };
        bool decoded_ok = false;
        if (usable) {
            if (send.end_of_stream) {
                // The last send may carry data of its own; it is decoded before the flush so that
                // its pictures come out too.
                if (send.len > 0)
                    decoded_ok = decoder.decode(send, emit);
                decoder.flush(emit);
                // An end of stream without data has nothing the decoder could reject and counts as
                // good.
                decoded_ok = decoded_ok || send.len == 0;
            } else {
                decoded_ok = decoder.decode(send, emit);
            }
        }
        // Delivered in output order and without the lock, so that other calls into the decoder go
        // on meanwhile.
        for (const Made& picture : made)
            deliver(ss_mpp_chn{SS_ID_VDEC, 0, chn_id}, picture.picture);

        guard.lock();
        // Cleared only after delivery, in the same locked section as the counts, so a status that
        // shows no work left already includes these pictures.
        chn.decoding = false;
        VdecFigures& figures = state.figures[chn_id];
        // One error per send at most, however many of its pictures were damaged or too large.
        if (!decoded_ok || damaged) {
            ++chn.err_frames;
            ++figures.stats.errors;
        }
        for (const Made& picture : made) {
            ++chn.dec_frames;
            record_picture_locked(state, chn_id, picture.times);
        }
        std::string text = figures_due_locked(state);
        if (!text.empty()) {
            // The file is written without the lock; the loop needs it held again for the next
            // wait.
            guard.unlock();
            publish_sim_file("vdec_stats", text);
            guard.lock();
        }
    }
}

// Ends a channel (lock held): the worker is told to stop and handed over to be joined.
std::thread destroy_locked(VdecChn& chn)
{
    chn.stop = true;
    chn.receiving = false;
    chn.created = false;
    chn.queue.clear();
    chn.queued_bytes = 0;
    chn.work.notify_all();
    chn.room.notify_all();
    return std::move(chn.worker);
}

// Runs body with the lock held on an existing channel, and returns its result. body must not block
// or call anything that takes the lock, which is not recursive.
template <typename Body>
int32_t with_channel(int32_t chn, Body&& body)
{
    if (!valid(chn))
        return SS_ERR(SS_ID_VDEC, SS_ERR_INVALID_CHN);
    VdecState& state = vdec();
    std::lock_guard<std::mutex> guard(state.lock);
    VdecChn& channel = state.chn[chn];
    if (!channel.created)
        return SS_ERR(SS_ID_VDEC, SS_ERR_UNEXIST);
    return body(channel);
}

// Both sides may equal the limit: 8192 passes for H.264 and 8193 doesn't, while a JPEG channel
// goes up to 16384.
bool valid_attr(const ss_vdec_chn_attr& attr)
{
    uint32_t max_side = is_picture_type(attr.type) ? kMaxPictureSide : kMaxVideoSide;
    return attr.pic_width > 0 && attr.pic_height > 0 && attr.pic_width <= max_side &&
           attr.pic_height <= max_side && attr.stream_buf_size > 0 &&
           attr.stream_buf_size <= kMaxStreamBuffer && attr.frame_buf_cnt > 0;
}

// Checks the fields with a limited range; the remaining words are stored as given.
bool valid_param(const ss_vdec_chn_param& param)
{
    return param.display_frame_num <= kMaxDisplayFrames &&
           (param.pixel_format == SS_PIXEL_FORMAT_YUV_SP_420 ||
            param.pixel_format == SS_PIXEL_FORMAT_YVU_SP_420) &&
           param.alpha <= 255;
}

// Damaged and cut streams are normal input of a decoder: what libavcodec's decoders say about
// them is dropped; every other message goes on to libavcodec's own output.
void drop_decoder_messages(void* context, int level, const char* format, va_list args)
{
    if (context != nullptr) {
        // By libav convention a logging context is a struct whose first member points to its
        // AVClass.
        const AVClass* kind = *static_cast<const AVClass* const*>(context);
        // get_category comes first because one class can serve several kinds of object:
        // AVCodecContext is used by encoders and decoders alike.
        AVClassCategory category = kind == nullptr                 ? AV_CLASS_CATEGORY_NA
                                   : kind->get_category != nullptr ? kind->get_category(context)
                                                                   : kind->category;
        if (category == AV_CLASS_CATEGORY_DECODER)
            return;
    }
    av_log_default_callback(context, level, format, args);
}

// The log callback belongs to the whole process, not to a channel, so installing it once is enough
// and it affects every user of libavutil's log.
void quiet_decoders_once()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(drop_decoder_messages); });
}

}  // namespace

// Also answers for a channel that doesn't exist at the moment; an invalid number gives zeros.
VdecStats vdec_stats(int32_t chn)
{
    if (!valid(chn))
        return VdecStats{};
    VdecState& state = vdec();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.figures[chn].stats;
}

// Returns a copy, oldest picture first, so the caller can read it without the lock.
std::vector<VdecFrameTimes> vdec_frame_times(int32_t chn)
{
    if (!valid(chn))
        return {};
    VdecState& state = vdec();
    std::lock_guard<std::mutex> guard(state.lock);
    const std::deque<VdecFrameTimes>& times = state.figures[chn].times;
    return std::vector<VdecFrameTimes>(times.begin(), times.end());
}

// Stops every channel under one lock, then joins the workers after releasing it, as they need the
// lock to finish. The module settings return to their defaults; the statistics stay.
void vdec_shutdown()
{
    VdecState& state = vdec();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        for (VdecChn& chn : state.chn)
            if (chn.created)
                threads.push_back(destroy_locked(chn));
        state.mod = ss_vdec_mod_param{SS_VB_SOURCE_COMMON, kMaxVideoSide, kMaxVideoSide};
    }
    join_all(threads);
}

}  // namespace sssim

using namespace sssim;

extern "C" {

int32_t ss_mpi_vdec_get_mod_param(ss_vdec_mod_param* param)
{
    // A non-zero result of enter() becomes the result of the call, before any argument is checked.
    // The other entry points do the same.
    if (int32_t injected = enter(__func__))
        return injected;
    if (param == nullptr)
        return SS_ERR(SS_ID_VDEC, SS_ERR_NULL_PTR);
    VdecState& state = vdec();
    std::lock_guard<std::mutex> guard(state.lock);
    *param = state.mod;
    return 0;
}

int32_t ss_mpi_vdec_set_mod_param(const ss_vdec_mod_param* param)
{
    // Handled ahead of the usual enter(), whose arguments read through the pointer.
    if (param == nullptr) {
        enter(__func__, "null");
        return SS_ERR(SS_ID_VDEC, SS_ERR_NULL_PTR);
    }
    if (int32_t injected = enter(__func__, "vb_source %d", param->vb_source))
        return injected;
    if (param->vb_source != SS_VB_SOURCE_COMMON && param->vb_source != SS_VB_SOURCE_MODULE)
        return SS_ERR(SS_ID_VDEC, SS_ERR_ILLEGAL_PARAM);
    VdecState& state = vdec();
    std::lock_guard<std::mutex> guard(state.lock);
    // Workers read vb_source for each send, so the setting may change only while no channel
    // exists; otherwise a running channel would switch pools between pictures.
    for (const VdecChn& chn : state.chn)
        if (chn.created)
            return SS_ERR(SS_ID_VDEC, SS_ERR_NOT_PERM);
    state.mod = *param;
    return 0;
}

// Checks run from the arguments to the system state to the slot. The new channel doesn't accept
// streams until receiving is started.
int32_t ss_mpi_vdec_create_chn(int32_t chn, const ss_vdec_chn_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, null", chn);
        return SS_ERR(SS_ID_VDEC, SS_ERR_NULL_PTR);
    }
    if (int32_t injected =
            enter(__func__,
                  "%d, type %d, mode %d, %ux%u, stream %u, frame %u x %u, ref %u, tmvp %d, "
                  "tmv %u",
                  chn, attr->type, attr->mode, attr->pic_width, attr->pic_height,
                  attr->stream_buf_size, attr->frame_buf_size, attr->frame_buf_cnt,
                  attr->ref_frame_num, attr->temporal_mvp_en, attr->tmv_buf_size))
        return injected;
    if (!valid(chn))
        return SS_ERR(SS_ID_VDEC, SS_ERR_INVALID_CHN);
    if (codec_id(attr->type) == AV_CODEC_ID_NONE || attr->mode != SS_VDEC_SEND_MODE_FRAME)
        return SS_ERR(SS_ID_VDEC, SS_ERR_NOT_SUPPORT);
    if (!valid_attr(*attr))
        return SS_ERR(SS_ID_VDEC, SS_ERR_ILLEGAL_PARAM);
    if (!sys_is_up())
        return SS_ERR(SS_ID_VDEC, SS_ERR_NOT_READY);
    quiet_decoders_once();
    VdecState& state = vdec();
    std::lock_guard<std::mutex> guard(state.lock);
    VdecChn& channel = state.chn[chn];
    if (channel.created)
        return SS_ERR(SS_ID_VDEC, SS_ERR_EXIST);
    // The queue and its byte count aren't reset here: destroy_locked() left them empty.
    channel.created = true;
    channel.receiving = false;
    channel.stop = false;
    channel.attr = *attr;
    channel.param = ss_vdec_chn_param{};
    channel.param.type = attr->type;
    channel.param.display_frame_num = 2;
    channel.param.pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
    channel.param.alpha = 255;
    channel.display_mode = SS_VDEC_DISPLAY_MODE_PREVIEW;
    channel.recv_frames = channel.dec_frames = channel.err_frames = 0;
    state.figures[chn].type = attr->type;
    // Started with the lock held, so the worker can't read the channel before this call has
    // finished setting it up.
    channel.worker = std::thread(worker_loop, chn);
    return 0;
}

int32_t ss_mpi_vdec_destroy_chn(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    if (!valid(chn))
        return SS_ERR(SS_ID_VDEC, SS_ERR_INVALID_CHN);
    VdecState& state = vdec();
    std::thread worker;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.chn[chn].created)
            return SS_ERR(SS_ID_VDEC, SS_ERR_UNEXIST);
        // The thread object is moved out under the lock and joined after the block ends; joining
        // inside it would deadlock with a worker waiting for the lock.
        worker = destroy_locked(state.chn[chn]);
    }
    if (worker.joinable())
        worker.join();
    return 0;
}

int32_t ss_mpi_vdec_get_chn_attr(int32_t chn, ss_vdec_chn_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_VDEC, SS_ERR_NULL_PTR);
    return with_channel(chn, [attr](VdecChn& channel) {
        *attr = channel.attr;
        return 0;
    });
}

int32_t ss_mpi_vdec_get_chn_param(int32_t chn, ss_vdec_chn_param* param)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    if (param == nullptr)
        return SS_ERR(SS_ID_VDEC, SS_ERR_NULL_PTR);
    return with_channel(chn, [param](VdecChn& channel) {
        *param = channel.param;
        return 0;
    });
}

int32_t ss_mpi_vdec_set_chn_param(int32_t chn, const ss_vdec_chn_param* param)
{
    if (param == nullptr) {
        enter(__func__, "%d, null", chn);
        return SS_ERR(SS_ID_VDEC, SS_ERR_NULL_PTR);
    }
    if (int32_t injected =
            enter(__func__, "%d, display %u, format %d, alpha %u, words %d %d %d %d %d %d", chn,
                  param->display_frame_num, param->pixel_format, param->alpha, param->err_threshold,
                  param->dec_mode, param->out_order, param->compress_mode, param->video_format,
                  param->quick_mode))
        return injected;
    if (!valid_param(*param))
        return SS_ERR(SS_ID_VDEC, SS_ERR_ILLEGAL_PARAM);
    return with_channel(chn, [param](VdecChn& channel) {
        // Refused while receiving; receiving must be stopped first. Sends already queued are then
        // decoded with the new values.
        if (channel.receiving)
            return SS_ERR(SS_ID_VDEC, SS_ERR_NOT_PERM);
        // The type was fixed at creation along with the decoder, so the caller's value is
        // overwritten with the old one.
        int32_t type = channel.param.type;
        channel.param = *param;
        channel.param.type = type;
        return 0;
    });
}

int32_t ss_mpi_vdec_set_display_mode(int32_t chn, int32_t mode)
{
    if (int32_t injected = enter(__func__, "%d, %d", chn, mode))
        return injected;
    if (mode != SS_VDEC_DISPLAY_MODE_PREVIEW && mode != SS_VDEC_DISPLAY_MODE_PLAYBACK)
        return SS_ERR(SS_ID_VDEC, SS_ERR_ILLEGAL_PARAM);
    return with_channel(chn, [mode](VdecChn& channel) {
        channel.display_mode = mode;
        return 0;
    });
}

int32_t ss_mpi_vdec_start_recv_stream(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    return with_channel(chn, [](VdecChn& channel) {
        channel.receiving = true;
        return 0;
    });
}

// Sends already queued are kept and still decoded. Senders blocked for room are woken and return
// "not permitted".
int32_t ss_mpi_vdec_stop_recv_stream(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    return with_channel(chn, [](VdecChn& channel) {
        channel.receiving = false;
        channel.room.notify_all();
        return 0;
    });
}

// Copies the data into the channel's queue, so the caller may reuse its memory on return. A
// negative milli_sec waits for room without limit, 0 doesn't wait, and a positive value waits that
// many milliseconds.
int32_t ss_mpi_vdec_send_stream(int32_t chn, const ss_vdec_stream* stream, int32_t milli_sec)
{
    if (stream == nullptr) {
        enter(__func__, "%d, null, %d", chn, milli_sec);
        return SS_ERR(SS_ID_VDEC, SS_ERR_NULL_PTR);
    }
    if (int32_t injected =
            enter(__func__, "%d, %u bytes, eof %d, eos %d, display %d, %d", chn, stream->len,
                  stream->end_of_frame, stream->end_of_stream, stream->need_display, milli_sec))
        return injected;
    if (!valid(chn))
        return SS_ERR(SS_ID_VDEC, SS_ERR_INVALID_CHN);
    if (stream->len > 0 && stream->addr == nullptr)
        return SS_ERR(SS_ID_VDEC, SS_ERR_NULL_PTR);
    // Only an end of stream may be empty, and then its address may be null.
    if (stream->len == 0 && !stream->end_of_stream)
        return SS_ERR(SS_ID_VDEC, SS_ERR_ILLEGAL_PARAM);
    VdecState& state = vdec();
    std::unique_lock<std::mutex> guard(state.lock);
    VdecChn& channel = state.chn[chn];
    if (!channel.created)
        return SS_ERR(SS_ID_VDEC, SS_ERR_UNEXIST);
    if (!channel.receiving)
        return SS_ERR(SS_ID_VDEC, SS_ERR_NOT_PERM);
    // Larger than the whole buffer, it would never fit and an unlimited wait would never end.
    if (stream->len > channel.attr.stream_buf_size)
        return SS_ERR(SS_ID_VDEC, SS_ERR_ILLEGAL_PARAM);
    // True also when receiving has stopped, so that a blocked sender gives up. With a buffer of
    // 1000 bytes and 700 queued, 300 more fit and 301 have to wait.
    auto usable = [&channel, stream] {
        return !channel.receiving ||
               channel.queued_bytes + stream->len <= channel.attr.stream_buf_size;
    };
    if (milli_sec < 0)
        channel.room.wait(guard, usable);
    else if (milli_sec > 0)
        channel.room.wait_for(guard, std::chrono::milliseconds(milli_sec), usable);
    // The wait released the lock, so the channel may have been destroyed or stopped meanwhile;
    // both checks are needed again.
    if (!channel.created)
        return SS_ERR(SS_ID_VDEC, SS_ERR_UNEXIST);
    if (!channel.receiving)
        return SS_ERR(SS_ID_VDEC, SS_ERR_NOT_PERM);
    // Reached when the time ran out or no wait was asked for. Only this case counts as refused.
    if (!usable()) {
        ++state.figures[chn].stats.refused;
        return SS_ERR(SS_ID_VDEC, SS_ERR_BUF_FULL);
    }
    StreamSend send;
    send.bytes.assign(size_t(stream->len) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (stream->len > 0)
        std::memcpy(send.bytes.data(), stream->addr, stream->len);
    send.len = stream->len;
    send.pts = stream->pts;
    send.end_of_stream = stream->end_of_stream != 0;
    send.display = stream->need_display != 0;
    send.sent_us = monotonic_us();
    channel.queue.push_back(std::move(send));
    channel.queued_bytes += stream->len;
    ++channel.recv_frames;
    ++state.figures[chn].stats.streams;
    channel.work.notify_all();
    return 0;
}

int32_t ss_mpi_vdec_query_status(int32_t chn, ss_vdec_chn_status* status)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    if (status == nullptr)
        return SS_ERR(SS_ID_VDEC, SS_ERR_NULL_PTR);
    return with_channel(chn, [status](VdecChn& channel) {
        *status = ss_vdec_chn_status{};
        status->type = channel.attr.type;
        // Covers queued sends only, whereas the frame count below includes the one being decoded:
        // two queued and one in work give 3.
        status->left_stream_bytes = uint32_t(channel.queued_bytes);
        status->left_stream_frames = uint32_t(channel.queue.size()) + (channel.decoding ? 1u : 0u);
        // Pictures go straight to the bindings, so none is left waiting in the channel.
        status->left_decoded_frames = 0;
        status->is_started = channel.receiving ? 1 : 0;
        status->recv_stream_frames = channel.recv_frames;
        status->dec_stream_frames = channel.dec_frames;
        status->err_stream_frames = channel.err_frames;
        return 0;
    });
}

}  // extern "C"

SS_MPI_ALIAS(vdec_get_mod_param);
SS_MPI_ALIAS(vdec_set_mod_param);
SS_MPI_ALIAS(vdec_create_chn);
SS_MPI_ALIAS(vdec_destroy_chn);
SS_MPI_ALIAS(vdec_get_chn_attr);
SS_MPI_ALIAS(vdec_get_chn_param);
SS_MPI_ALIAS(vdec_set_chn_param);
SS_MPI_ALIAS(vdec_set_display_mode);
SS_MPI_ALIAS(vdec_start_recv_stream);
SS_MPI_ALIAS(vdec_stop_recv_stream);
SS_MPI_ALIAS(vdec_send_stream);
SS_MPI_ALIAS(vdec_query_status);
