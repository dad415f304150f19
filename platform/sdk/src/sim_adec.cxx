// Audio decoder: each channel keeps the streams sent to it and runs a decode thread that
// decodes them with libavcodec's AAC decoder (ADTS framing found by its parser) and hands every
// decoded frame to the audio output channels bound to it, waiting while one of them is full.
#include "sim_core.h"
#include "ss_mpi_adec.h"
#include "ss_sim.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sssim {
namespace {

// How long the decode thread waits before it offers a frame again to a full output channel.
constexpr auto kRetryInterval = std::chrono::milliseconds(2);

// libavcodec's AAC decoder behind its parser; used by the channel's decode thread alone.
class AacDecoder {
public:
    // Also runs after an open() that failed halfway: each of these libavcodec calls accepts a
    // pointer that is still null.
    ~AacDecoder()
    {
        av_parser_close(m_parser);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_codec);
    }

    // False when any part could not be had; what was allocated by then stays in the members for
    // the destructor. The && chain keeps avcodec_open2 from running on a null context.
    bool open()
    {
        // The log level is global to the process, so it is set once and not for each channel.
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        m_codec = codec ? avcodec_alloc_context3(codec) : nullptr;
        m_parser = av_parser_init(AV_CODEC_ID_AAC);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        return m_codec != nullptr && m_parser != nullptr && m_frame != nullptr &&
               m_packet != nullptr && avcodec_open2(m_codec, codec, nullptr) == 0;
    }

    // The frames decoded from the bytes (a frame cut at their end completes with later bytes).
    // Bytes that are no AAC are skipped.
    std::vector<AudioFrame> decode(std::vector<uint8_t> bytes)
    {
        std::vector<AudioFrame> frames;
        // Taken before the padding is added, so the parser is never told that the zeros are input.
        int size = int(bytes.size());
        // The parser reads ahead past the end of its input: libavcodec's padding, zeroed.
        bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        const uint8_t* data = bytes.data();
        while (size > 0) {
            // Each call eats some input and sets the packet only when a frame is complete. With
            // one and a half frames in the buffer, one packet comes out and the half stays in the
            // parser for the next send. The packet borrows its memory, so it must be decoded
            // before the next parse call.
            int used = av_parser_parse2(m_parser, m_codec, &m_packet->data, &m_packet->size, data,
                                        size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0)
                break;
            data += used;
            size -= used;
            if (m_packet->size > 0)
                decode_packet(frames);
        }
        return frames;
    }

    // Forgets a frame cut in the middle and the decoder's history (after a clear).
    void flush()
    {
        // The parser has no reset call, so replacing it is the way to drop the bytes it has
        // gathered.
        av_parser_close(m_parser);
        m_parser = av_parser_init(AV_CODEC_ID_AAC);
        avcodec_flush_buffers(m_codec);
    }

private:
    void decode_packet(std::vector<AudioFrame>& frames)
    {
        if (avcodec_send_packet(m_codec, m_packet) < 0)
            return;  // a damaged frame: the next one decodes again
        // One packet may give no frame or several. The loop ends when the decoder reports that it
        // wants more input.
        while (avcodec_receive_frame(m_codec, m_frame) == 0) {
            frames.push_back(interleaved_16bit());
            av_frame_unref(m_frame);
        }
    }

    AudioFrame interleaved_16bit() const
    {
        AudioFrame out;
        out.channels = uint32_t(std::max(m_frame->ch_layout.nb_channels, 1));
        out.sample_rate = uint32_t(m_frame->sample_rate);
        // The time of decoding, not a time from the stream: the parser is given no time stamps.
        out.time_stamp = sys_pts_now();
        const size_t points = size_t(m_frame->nb_samples);
        out.samples.resize(points * out.channels);
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(m_frame->format));
        // Points of all channels alternate in the output: in stereo, point 5 of channel 1 lands at
        // 5 * 2 + 1 = 11.
        for (uint32_t c = 0; c < out.channels; ++c)
            for (size_t i = 0; i < points; ++i)
                out.samples[i * out.channels + c] = sample(c, i, planar);
        return out;
    }

    // One sample as 16 bits. Planar formats have a plane per channel, indexed by the point alone;
    // packed ones have a single plane, indexed like the output. A format not listed here gives
    // silence.
    int16_t sample(uint32_t c, size_t i, bool planar) const
    {
        const uint32_t channels = uint32_t(m_frame->ch_layout.nb_channels);
        const uint8_t* plane = m_frame->extended_data[planar ? c : 0];
        const size_t index = planar ? i : i * channels + c;
        switch (m_frame->format) {
            case AV_SAMPLE_FMT_FLTP:
            case AV_SAMPLE_FMT_FLT: {
                float value = reinterpret_cast<const float*>(plane)[index];
                // Clamped first, since decoded floats may pass full scale and would overflow 16
                // bits. 1.0 gives 32767, -1.0 gives -32767 and 0.5 gives 16384.
                return int16_t(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
            }
            case AV_SAMPLE_FMT_S16P:
            case AV_SAMPLE_FMT_S16:
                return reinterpret_cast<const int16_t*>(plane)[index];
            default:
                return 0;
        }
    }

    AVCodecContext* m_codec = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

// The queue, generation and stop flag are guarded by AdecState::lock, while the decoder belongs to
// the worker once that runs. The worker holds a plain pointer to this object, so it must be joined
// before the object is destroyed.
struct AdecChn {
    // Counted in streams (one per send), not in bytes.
    uint32_t buf_size = 0;
    std::deque<std::vector<uint8_t>> streams;  // the front one is decoded until handed on
    uint64_t generation = 0;                   // counts the clears
    bool stop = false;
    AacDecoder decoder;
    std::thread worker;
};

// One lock and two conditions serve all channels. A waiter may therefore be woken for another
// channel, so wake-ups use notify_all and every waiter checks its own state again.
struct AdecState {
    std::mutex lock;
    std::condition_variable work;   // a stream came, or a channel is to stop
    std::condition_variable space;  // a buffer came free, or a channel went
    bool aac_registered = false;
    std::unique_ptr<AdecChn> chn[SS_ADEC_MAX_CHN];
    // Kept by channel number, not in the channel, so a hold can be set before the channel is
    // created and outlasts its destruction.
    bool held[SS_ADEC_MAX_CHN] = {};  // a test holds the channel's decoding (adec_hold)
};

AdecState& adec()
{
    static AdecState& state = *new AdecState;  // never destroyed: unit threads may outlive main()
    return state;
}

bool valid(int32_t chn)
{
    return chn >= 0 && chn < SS_ADEC_MAX_CHN;
}

// The audio outputs bound to the channel now.
std::vector<ss_mpp_chn> bound_outputs(int32_t chn)
{
    std::vector<ss_mpp_chn> outputs = bound_destinations(ss_mpp_chn{SS_ID_ADEC, 0, chn});
    outputs.erase(std::remove_if(outputs.begin(), outputs.end(),
                                 [](const ss_mpp_chn& dst) { return dst.mod_id != SS_ID_AO; }),
                  outputs.end());
    return outputs;
}

// Hands a frame to every output bound to the channel, waiting while one is full; false when the
// channel is to stop or was cleared meanwhile (the frame is dropped then).
bool hand_on(AdecState& state, AdecChn* channel, int32_t chn, uint64_t generation,
             const AudioFrame& frame)
{
    // The bindings are read anew for each frame, so a changed binding takes effect with the next
    // frame. With nothing bound, the frame counts as handed on at once and is dropped.
    std::vector<ss_mpp_chn> pending = bound_outputs(chn);
    for (;;) {
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&frame](const ss_mpp_chn& dst) {
                                         // An output that took the frame leaves the list, so a
                                         // retry for a full one does not play it twice elsewhere.
                                         // This runs without the state lock.
                                         return ao_receive(dst, frame);
                                     }),
                      pending.end());
        if (pending.empty())
            return true;
        std::unique_lock<std::mutex> guard(state.lock);
        // Nothing signals this condition when an output gets room, hence the polling. A stop or a
        // clear does signal it and cuts the wait short.
        state.work.wait_for(guard, kRetryInterval);
        if (channel->stop || channel->generation != generation)
            return false;
    }
}

// Copies the front stream under the lock, decodes it and hands its frames on without the lock,
// then removes it. A full output thus holds up the queue and, in the end, the sender.
void decode_loop(AdecChn* channel, int32_t chn)
{
    char name[16];
    snprintf(name, sizeof(name), "sim_adec%d", chn);
    pthread_setname_np(pthread_self(), name);
    AdecState& state = adec();
    uint64_t decoded_generation = 0;
    for (;;) {
        std::vector<uint8_t> bytes;
        uint64_t generation;
        {
            std::unique_lock<std::mutex> guard(state.lock);
            // Stop is tested first, so that a held channel can still be ended.
            state.work.wait(guard, [&] {
                return channel->stop || (!state.held[chn] && !channel->streams.empty());
            });
            if (channel->stop)
                return;
            // Copied, not moved out: the entry stays in the queue and takes up a buffer until its
            // frames are handed on.
            bytes = channel->streams.front();
            generation = channel->generation;
        }
        // A clear came since the last stream decoded. The flush is done here because only this
        // thread may touch the decoder.
        if (generation != decoded_generation)
            channel->decoder.flush();
        decoded_generation = generation;
        for (const AudioFrame& frame : channel->decoder.decode(std::move(bytes)))
            if (!hand_on(state, channel, chn, generation, frame))
                break;
        std::lock_guard<std::mutex> guard(state.lock);
        if (channel->stop)
            return;
        // After a clear the front may be a new stream. If A is being decoded at generation 0, a
        // clear makes it 1 and B is sent, then popping here would lose B undecoded.
        if (channel->generation == generation && !channel->streams.empty()) {
            channel->streams.pop_front();
            state.space.notify_all();
        }
    }
}

// Stops and ends a channel taken out of the state (joined outside the state lock).
void end_channel(std::unique_ptr<AdecChn> channel)
{
    // The worker needs the state lock to see the stop flag, so joining with the lock held would
    // deadlock. The channel is freed on return, after its thread has ended.
    if (channel && channel->worker.joinable())
        channel->worker.join();
}

// Takes a channel out of the state and tells its thread to stop (state lock held).
std::unique_ptr<AdecChn> take_out_locked(AdecState& state, int32_t chn)
{
    // The slot is empty from here on, so calls on this number find no channel while the old thread
    // is still finishing.
    std::unique_ptr<AdecChn> channel = std::move(state.chn[chn]);
    if (channel) {
        channel->stop = true;
        // The first wakes the worker, whether idle or retrying a full output; the second wakes
        // senders waiting for room, who then find the channel gone.
        state.work.notify_all();
        state.space.notify_all();
    }
    return channel;
}

bool valid_attr(const ss_adec_chn_attr& attr, const ss_adec_attr_aac& aac)
{
    return attr.buf_size >= 2 && attr.buf_size <= 50 &&
           (attr.mode == SS_ADEC_MODE_PACK || attr.mode == SS_ADEC_MODE_STREAM) &&
           aac.trans_type == SS_AAC_TRANS_TYPE_ADTS;
}

// Runs body(state, channel) on an existing channel under the state lock.
template <typename Body>
int32_t with_channel(int32_t chn, Body&& body)
{
    // The body runs with the lock held, and the mutex is not recursive: it must neither lock the
    // state again nor wait for the worker.
    if (!valid(chn))
        return SS_ERR(SS_ID_ADEC, SS_ERR_INVALID_CHN);
    AdecState& state = adec();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.chn[chn])
        return SS_ERR(SS_ID_ADEC, SS_ERR_UNEXIST);
    return body(state, *state.chn[chn]);
}

// The flag is read only when a channel is created, so deinit leaves existing channels decoding.
int32_t register_aac(const char* name, bool registered)
{
    if (int32_t injected = enter(name))
        return injected;
    AdecState& state = adec();
    std::lock_guard<std::mutex> guard(state.lock);
    state.aac_registered = registered;
    return 0;
}

}  // namespace

void adec_shutdown()
{
    AdecState& state = adec();
    // All channels are told to stop under one lock and joined afterwards, so their threads wind
    // down side by side. Empty slots give null entries, which end_channel passes over.
    std::vector<std::unique_ptr<AdecChn>> ended;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        for (int32_t chn = 0; chn < SS_ADEC_MAX_CHN; ++chn)
            ended.push_back(take_out_locked(state, chn));
        state.aac_registered = false;
        std::fill(std::begin(state.held), std::end(state.held), false);
    }
    for (auto& channel : ended)
        end_channel(std::move(channel));
}

void adec_hold(int32_t chn, bool held)
{
    if (!valid(chn))
        return;
    AdecState& state = adec();
    std::lock_guard<std::mutex> guard(state.lock);
    // Keeps the worker from taking another stream; one already taken is still decoded and handed
    // on.
    state.held[chn] = held;
    state.work.notify_all();
}

}  // namespace sssim

using namespace sssim;

extern "C" {

int32_t ss_mpi_adec_aac_init(void)
{
    return register_aac(__func__, true);
}

int32_t ss_mpi_adec_aac_deinit(void)
{
    return register_aac(__func__, false);
}

int32_t ss_mpi_adec_create_chn(int32_t chn, const ss_adec_chn_attr* attr)
{
    if (attr == nullptr) {
        // Logged even for a null pointer; a failure injected here is used up, but the null-pointer
        // error is what the caller gets.
        enter(__func__, "%d, null", chn);
        return SS_ERR(SS_ID_ADEC, SS_ERR_NULL_PTR);
    }
    const auto* aac = static_cast<const ss_adec_attr_aac*>(attr->value);
    int32_t injected = aac ? enter(__func__, "%d, type %d, buf %u, mode %d, trans %d", chn,
                                   attr->type, attr->buf_size, attr->mode, aac->trans_type)
                           : enter(__func__, "%d, type %d, buf %u, mode %d, no codec attributes",
                                   chn, attr->type, attr->buf_size, attr->mode);
    if (injected)
        return injected;
    if (!valid(chn))
        return SS_ERR(SS_ID_ADEC, SS_ERR_INVALID_CHN);
    AdecState& state = adec();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.chn[chn])
        return SS_ERR(SS_ID_ADEC, SS_ERR_EXIST);
    // The null test has to come before valid_attr, which reads the codec attributes through a
    // reference.
    if (attr->type != SS_PT_AAC || !state.aac_registered || aac == nullptr)
        return SS_ERR(SS_ID_ADEC, SS_ERR_NOT_SUPPORT);
    if (!valid_attr(*attr, *aac))
        return SS_ERR(SS_ID_ADEC, SS_ERR_ILLEGAL_PARAM);
    auto channel = std::make_unique<AdecChn>();
    if (!channel->decoder.open())
        return SS_ERR(SS_ID_ADEC, SS_ERR_NO_MEM);
    channel->buf_size = attr->buf_size;
    // The new thread blocks on the state lock until this call returns, by which time the slot is
    // filled. Moving the unique_ptr does not move the channel, so the thread's pointer stays good.
    channel->worker = std::thread(decode_loop, channel.get(), chn);
    state.chn[chn] = std::move(channel);
    return 0;
}

int32_t ss_mpi_adec_destroy_chn(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    if (!valid(chn))
        return SS_ERR(SS_ID_ADEC, SS_ERR_INVALID_CHN);
    std::unique_ptr<AdecChn> channel;
    {
        AdecState& state = adec();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.chn[chn])
            return SS_ERR(SS_ID_ADEC, SS_ERR_UNEXIST);
        channel = take_out_locked(state, chn);
    }
    // Returns only once the worker has ended; streams still waiting are discarded with the
    // channel.
    end_channel(std::move(channel));
    return 0;
}

int32_t ss_mpi_adec_send_stream(int32_t chn, const ss_audio_stream* stream, int32_t timeout_ms)
{
    if (int32_t injected =
            enter(__func__, "%d, %u bytes, %d", chn, stream ? stream->len : 0, timeout_ms))
        return injected;
    if (stream == nullptr || (stream->stream == nullptr && stream->len != 0))
        return SS_ERR(SS_ID_ADEC, SS_ERR_NULL_PTR);
    if (stream->len == 0)
        return SS_ERR(SS_ID_ADEC, SS_ERR_ILLEGAL_PARAM);
    if (!valid(chn))
        return SS_ERR(SS_ID_ADEC, SS_ERR_INVALID_CHN);
    AdecState& state = adec();
    std::unique_lock<std::mutex> guard(state.lock);
    AdecChn* channel = state.chn[chn].get();
    if (channel == nullptr)
        return SS_ERR(SS_ID_ADEC, SS_ERR_UNEXIST);
    // The channel may be destroyed during the wait, so its pointer is compared with the slot
    // before it is followed.
    auto has_room = [&] { return state.chn[chn].get() != channel || channel->streams.size() < channel->buf_size; };
    // A negative time-out waits without limit; 0 only tests for room and returns at once.
    if (timeout_ms < 0)
        state.space.wait(guard, has_room);
    else
        state.space.wait_for(guard, std::chrono::milliseconds(timeout_ms), has_room);
    // Must come before the size check, which would read a freed channel.
    if (state.chn[chn].get() != channel)
        return SS_ERR(SS_ID_ADEC, SS_ERR_UNEXIST);
    if (channel->streams.size() >= channel->buf_size)
        return SS_ERR(SS_ID_ADEC, SS_ERR_NO_BUF);
    // The bytes are copied, so the caller may reuse its buffer as soon as the call returns.
    channel->streams.emplace_back(stream->stream, stream->stream + stream->len);
    state.work.notify_all();
    return 0;
}

int32_t ss_mpi_adec_query_chn_status(int32_t chn, ss_adec_chn_state* state)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    if (state == nullptr)
        return SS_ERR(SS_ID_ADEC, SS_ERR_NULL_PTR);
    return with_channel(chn, [state](AdecState&, AdecChn& channel) {
        state->buf_total_num = channel.buf_size;
        // Includes the stream now being decoded. With 50 buffers and 3 streams queued, 3 are busy
        // and 47 free.
        state->buf_busy_num = uint32_t(channel.streams.size());
        state->buf_free_num = state->buf_total_num - state->buf_busy_num;
        return 0;
    });
}

int32_t ss_mpi_adec_clr_chn_buf(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    return with_channel(chn, [](AdecState& state, AdecChn& channel) {
        channel.streams.clear();
        // Tells the worker that the stream it holds is void: hand_on gives up its frame, the rest
        // of that stream is dropped, and the decoder is flushed before the next one.
        ++channel.generation;
        state.space.notify_all();
        state.work.notify_all();
        return 0;
    });
}

}  // extern "C"

SS_MPI_ALIAS(adec_aac_init);
SS_MPI_ALIAS(adec_aac_deinit);
SS_MPI_ALIAS(adec_create_chn);
SS_MPI_ALIAS(adec_destroy_chn);
SS_MPI_ALIAS(adec_send_stream);
SS_MPI_ALIAS(adec_query_chn_status);
SS_MPI_ALIAS(adec_clr_chn_buf);
