// Audio encoder: each channel encodes the frames bound to it as AAC-LC (libavcodec's native
// encoder) and keeps the encoded frames, each with its ADTS header, in a buffer mapped below
// 4 GiB until they are taken and released.
#include "sim_core.h"
#include "ss_mpi_aenc.h"
#include "ss_mpi_ai.h"
#include "ss_sim.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sssim {
namespace {

// Frame buffers lie below 4 GiB, so that their addresses fit the 32 bits of a frame header's
// pack table (on a 32-bit CPU every address does).
#ifdef MAP_32BIT
constexpr int kBelow4GiB = MAP_32BIT;
#else
constexpr int kBelow4GiB = 0;
#endif

// Largest ADTS frame: its length field has 13 bits.
constexpr uint32_t kSlotBytes = 8192;
// Counted in the ADTS length field and in the length the taker sees, so a packet's bytes start at
// offset 7 of its slot.
constexpr uint32_t kAdtsHeaderBytes = 7;
// Samples per channel in one encoded frame. open() refuses an encoder with another frame size, and
// receive() regroups captured frames of any size into blocks of this many.
constexpr uint32_t kAacFrameSamples = 1024;

// The ADTS sampling frequency index of a rate, -1 for a rate ADTS has none for.
int adts_rate_index(uint32_t rate)
{
    // The position in this table is the index written into the header (48000 gives 3, 8000 gives
    // 11), so the order must not change.
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                      24000, 22050, 16000, 12000, 11025, 8000};
    for (int i = 0; i < int(sizeof(kRates) / sizeof(kRates[0])); ++i)
        if (kRates[i] == rate)
            return i;
    return -1;
}

// The 7-byte ADTS header (MPEG-4, no CRC, AAC-LC) of a frame of `payload` bytes.
void write_adts_header(uint8_t* out, int rate_index, uint32_t channels, uint32_t payload)
{
    // The length field covers the header too and is spread over three bytes. A payload of 200
    // gives 207: the top two bits in out[3] are 0, out[4] is 207 >> 3 = 25, and the low three
    // bits, 7, go to the top of out[5].
    const uint32_t length = payload + kAdtsHeaderBytes;
    const uint32_t profile = 1;  // object type 2 (AAC-LC) minus 1
    // The sync word is twelve one bits: this byte and the high half of the next. The low half of
    // the next says MPEG-4 and no CRC.
    out[0] = 0xFF;
    out[1] = 0xF1;
    // For 48000 Hz stereo this is 0x40 | 3 << 2 | 0 = 0x4C. The channel count is split: its upper
    // bit ends this byte and its lower two bits open the next, 0x80 for stereo.
    out[2] = uint8_t((profile << 6) | (uint32_t(rate_index) << 2) | (channels >> 2));
    out[3] = uint8_t(((channels & 3u) << 6) | (length >> 11));
    out[4] = uint8_t((length >> 3) & 0xFFu);
    out[5] = uint8_t(((length & 7u) << 5) | 0x1Fu);  // buffer fullness 0x7FF: variable rate
    out[6] = 0xFC;
}

// A slot goes from Free to Waiting in keep(), to Lent in take() and back to Free in give_back().
// Since keep() writes only to Free slots, a taken frame's bytes stay unchanged until it is
// released.
enum class SlotState { Free, Waiting, Lent };

// One encoder with its slots, its queue of finished frames and its event descriptor. It has no
// lock of its own: every call on it is made with AencState::lock held.
class AencChn {
public:
    // Also runs on a channel whose open() failed halfway, so each member starts with a value that
    // means nothing to free. Unmapping takes lent frames along: pointers handed out by take() must
    // not be used once the channel is gone.
    ~AencChn()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_codec);
        if (m_buffer != MAP_FAILED)
            munmap(m_buffer, size_t(m_slots.size()) * kSlotBytes);
        if (m_event >= 0)
            close(m_event);
    }

    // Opens the encoder and the buffer; SS error code or 0. The channel counts what it encodes
    // and loses in stats.
    int32_t open(const ss_aenc_chn_attr& attr, const ss_aenc_attr_aac& aac, AencStats* stats)
    {
        m_stats = stats;
        m_rate_index = adts_rate_index(aac.sample_rate);
        m_channels = aac.snd_mode == SS_AUDIO_SOUND_MODE_STEREO ? 2 : 1;
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });  // no encoder statistics
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        // One slot per frame of buf_size, so 30 frames map 30 * 8192 = 245760 bytes. The
        // destructor derives the length to unmap from the size of this vector, which therefore
        // must not change later.
        m_slots.assign(attr.buf_size, SlotState::Free);
        m_buffer = mmap(nullptr, size_t(attr.buf_size) * kSlotBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | kBelow4GiB, -1, 0);
        // Non-blocking, because drain_event() reads it with the state lock held and would
        // otherwise hang there when the counter is 0.
        m_event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_codec = codec ? avcodec_alloc_context3(codec) : nullptr;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (codec == nullptr || m_buffer == MAP_FAILED || m_event < 0 || m_codec == nullptr ||
            m_frame == nullptr || m_packet == nullptr)
            return SS_ERR(SS_ID_AENC, SS_ERR_NO_MEM);
        // The native AAC encoder takes planar float samples. These fields have to be set before
        // avcodec_open2(), which reads them, while frame_size is known only after it.
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = int(aac.sample_rate);
        m_codec->bit_rate = int64_t(aac.bit_rate);
        m_codec->profile = FF_PROFILE_AAC_LOW;
        av_channel_layout_default(&m_codec->ch_layout, int(m_channels));
        if (avcodec_open2(m_codec, codec, nullptr) < 0 ||
            m_codec->frame_size != int(kAacFrameSamples))
            return SS_ERR(SS_ID_AENC, SS_ERR_ILLEGAL_PARAM);
        // av_frame_get_buffer() sizes the planes from the format, sample count and layout, so all
        // three come first.
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->nb_samples = int(kAacFrameSamples);
        m_frame->sample_rate = m_codec->sample_rate;
        if (av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout) < 0 ||
            av_frame_get_buffer(m_frame, 0) < 0)
            return SS_ERR(SS_ID_AENC, SS_ERR_NO_MEM);
        return 0;
    }

    int event() const { return m_event; }
    bool has_waiting() const { return !m_waiting.empty(); }

    // Takes in one captured frame and keeps what the encoder makes of it. The samples are
    // encoded as they come, at the encoder's own rate, whatever the rate they were captured at.
    void receive(const AudioFrame& frame)
    {
        // The stamp belongs to the first sample in m_pending, so it is taken from the captured
        // frame only when nothing is left over. Otherwise encode_pending() has already moved it on
        // to the first leftover sample.
        if (m_pending.empty())
            m_pending_stamp = frame.time_stamp;
        const size_t points = frame.samples.size() / frame.channels;
        // Converts to the encoder's channel count: a mono capture fills both channels of a stereo
        // encoder with the same sample, and a mono encoder keeps only channel 0 of a stereo
        // capture.
        for (size_t i = 0; i < points; ++i)
            for (uint32_t c = 0; c < m_channels; ++c)
                m_pending.push_back(
                    frame.samples[i * frame.channels + (c < frame.channels ? c : 0)]);
        // One captured frame may complete no encoded frame or several. With 480 points per
        // capture, the third brings 1440 samples per channel, of which 1024 are encoded and 416
        // stay; a capture of 2048 points yields two rounds at once.
        while (m_pending.size() >= size_t(kAacFrameSamples) * m_channels)
            encode_pending(frame.sample_rate);
    }

    // The oldest waiting frame, or false.
    bool take(ss_audio_stream* stream)
    {
        if (m_waiting.empty())
            return false;
        Encoded encoded = m_waiting.front();
        m_waiting.pop_front();
        m_slots[encoded.slot] = SlotState::Lent;
        // The descriptor is cleared only with the last waiting frame, so that it stays readable
        // for a poller as long as there is something to take.
        if (m_waiting.empty())
            drain_event();
        uint8_t* data = slot_data(encoded.slot);
        stream->stream = data;
        // The physical address is the same number as the pointer; it fits a 32-bit field when the
        // buffer lies below 4 GiB.
        stream->phys_addr = uint64_t(uintptr_t(data));
        stream->len = encoded.len;
        stream->time_stamp = encoded.time_stamp;
        stream->seq = encoded.seq;
        return true;
    }

    // Finds the slot from the data pointer alone; length and sequence number are not compared. An
    // address outside the buffer is refused, and so is a slot that is not Lent, which makes a
    // second release of the same frame fail.
    bool give_back(const ss_audio_stream& stream)
    {
        uint8_t* base = static_cast<uint8_t*>(m_buffer);
        if (stream.stream < base || stream.stream >= base + m_slots.size() * kSlotBytes)
            return false;
        size_t slot = size_t(stream.stream - base) / kSlotBytes;
        if (m_slots[slot] != SlotState::Lent)
            return false;
        m_slots[slot] = SlotState::Free;
        return true;
    }

private:
    struct Encoded {
        size_t slot;
        uint32_t len;
        uint64_t time_stamp;
        uint32_t seq;
    };

    uint8_t* slot_data(size_t slot) { return static_cast<uint8_t*>(m_buffer) + slot * kSlotBytes; }

    // Reading an eventfd returns its counter and resets it to 0, which makes the descriptor
    // unreadable again.
    void drain_event()
    {
        uint64_t count;
        if (read(m_event, &count, sizeof(count)) < 0) {
            // nothing was signalled
        }
    }

    // Encodes the oldest 1024 samples per channel of m_pending; the caller makes sure that many
    // are there. The rate is that of the capture and serves only to advance the time stamp.
    void encode_pending(uint32_t capture_rate)
    {
        // The encoder may still hold a reference to the planes of the previous frame; in that case
        // this gives the frame new ones, so that the samples below do not overwrite queued input.
        if (av_frame_make_writable(m_frame) < 0)
            return;
        for (uint32_t c = 0; c < m_channels; ++c) {
            float* plane = reinterpret_cast<float*>(m_frame->data[c]);
            // Splits interleaved samples into planes and scales them to -1.0 up to just under 1.0.
            // In stereo, sample 5 of channel 1 comes from index 5 * 2 + 1 = 11.
            for (uint32_t i = 0; i < kAacFrameSamples; ++i)
                plane[i] = float(m_pending[size_t(i) * m_channels + c]) / 32768.0f;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + kAacFrameSamples * m_channels);
        // The encoder's clock counts samples (0, 1024, 2048), not microseconds. Capture times
        // travel beside it in m_stamps, queued before the frame is sent because keep() may want
        // one during this very call.
        m_frame->pts = int64_t(m_samples_in);
        m_samples_in += kAacFrameSamples;
        m_stamps.push_back(m_pending_stamp);
        // Moves the stamp on by the time one block took to capture: 21333 us at 48000 Hz. The
        // fraction dropped here is made good whenever m_pending runs empty and receive() takes a
        // fresh stamp.
        m_pending_stamp += uint64_t(kAacFrameSamples) * 1000000u / capture_rate;
        if (avcodec_send_frame(m_codec, m_frame) < 0)
            return;
        // The encoder works with a delay, so a frame sent may give no packet yet. The loop ends
        // when it asks for more input.
        while (avcodec_receive_packet(m_codec, m_packet) == 0) {
            keep(m_packet->data, uint32_t(m_packet->size));
            av_packet_unref(m_packet);
        }
    }

    // Copies one packet into a free slot behind its ADTS header, so the caller may drop the packet
    // at once. Packets and stamps are paired in order, oldest with oldest.
    void keep(const uint8_t* payload, uint32_t size)
    {
        uint64_t stamp = m_stamps.empty() ? m_pending_stamp : m_stamps.front();
        if (!m_stamps.empty())
            m_stamps.pop_front();
        // The number is used up even if the frame is then lost, so a taker sees the loss as a gap:
        // after 4, with 5 lost, comes 6. The frames count likewise includes lost ones.
        uint32_t seq = m_sequence++;
        ++m_stats->frames;
        size_t slot = 0;
        while (slot < m_slots.size() && m_slots[slot] != SlotState::Free)
            ++slot;
        if (slot == m_slots.size() || size + kAdtsHeaderBytes > kSlotBytes) {
            // Every buffer is taken or waiting (or the frame would not fit one): it is lost.
            ++m_stats->lost;
            return;
        }
        uint8_t* data = slot_data(slot);
        write_adts_header(data, m_rate_index, m_channels, size);
        std::memcpy(data + kAdtsHeaderBytes, payload, size);
        m_slots[slot] = SlotState::Waiting;
        // Signals only when the queue goes from empty to filled, the counterpart of the drain in
        // take(), which keeps the counter at 0 or 1. The test has to come before the push below.
        if (m_waiting.empty()) {
            uint64_t one = 1;
            if (write(m_event, &one, sizeof(one)) < 0) {
                // the counter cannot overflow from 0
            }
        }
        m_waiting.push_back(Encoded{slot, size + kAdtsHeaderBytes, stamp, seq});
    }

    int m_rate_index = -1;
    uint32_t m_channels = 2;
    void* m_buffer = MAP_FAILED;
    int m_event = -1;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    // State of each slot, by its index in m_buffer.
    std::vector<SlotState> m_slots;
    // Finished frames, oldest first; each entry's slot is Waiting.
    std::deque<Encoded> m_waiting;
    std::vector<int16_t> m_pending;  // interleaved samples not yet encoded
    uint64_t m_pending_stamp = 0;
    std::deque<uint64_t> m_stamps;  // capture times of the frames inside the encoder
    uint64_t m_samples_in = 0;
    uint32_t m_sequence = 0;
    // Points into AencState::stats, which outlives the channel, so the counts carry on when a
    // channel is destroyed and created again.
    AencStats* m_stats = nullptr;
};

// One lock guards all channels and their counts. The condition variable is shared as well, so a
// wakeup may concern another channel: wake all waiters, and let each look at its own channel
// again.
struct AencState {
    std::mutex lock;
    std::condition_variable stream_ready;
    // Checked only when a channel is created; deregistering leaves existing channels running.
    bool aac_registered = false;
    std::unique_ptr<AencChn> chn[SS_AENC_MAX_CHN];
    AencStats stats[SS_AENC_MAX_CHN] = {};  // by channel number, since the process began
    uint64_t published_us = 0;
};

AencState& aenc()
{
    static AencState& state = *new AencState;  // never destroyed: unit threads may outlive main()
    return state;
}

bool valid(int32_t chn)
{
    return chn >= 0 && chn < SS_AENC_MAX_CHN;
}

bool valid_attr(const ss_aenc_chn_attr& attr, const ss_aenc_attr_aac& aac)
{
    // The rate has to pass both tests: 20000 Hz lies in the range but has no ADTS index, while
    // 96000 Hz has one but lies above the range.
    return attr.point_num_per_frame == kAacFrameSamples && attr.buf_size >= 2 &&
           attr.buf_size <= 50 && aac.aac_type == SS_AAC_TYPE_AACLC &&
           aac.trans_type == SS_AAC_TRANS_TYPE_ADTS && aac.bit_width == SS_AUDIO_BIT_WIDTH_16 &&
           aac.bit_rate >= 16000 && aac.bit_rate <= 320000 && aac.sample_rate >= 8000 &&
           aac.sample_rate <= 48000 && adts_rate_index(aac.sample_rate) >= 0 &&
           (aac.snd_mode == SS_AUDIO_SOUND_MODE_MONO || aac.snd_mode == SS_AUDIO_SOUND_MODE_STEREO);
}

// Runs body(state, channel holder) on an existing channel under the state lock.
template <typename Body>
int32_t with_channel(int32_t chn, Body&& body)
{
    if (!valid(chn))
        return SS_ERR(SS_ID_AENC, SS_ERR_INVALID_CHN);
    // The lock is held while body runs, so body must not call anything that takes it again. It
    // gets the holder rather than the channel so that it can also destroy it.
    AencState& state = aenc();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.chn[chn])
        return SS_ERR(SS_ID_AENC, SS_ERR_UNEXIST);
    return body(state, state.chn[chn]);
}

using Holder = std::unique_ptr<AencChn>;

// Writes the counts of every channel that has encoded to the box root, at most once a second.
void publish_locked(AencState& state)
{
    uint64_t now = monotonic_us();
    if (!publication_due(&state.published_us, now))
        return;
    std::string text;
    for (int32_t chn = 0; chn < SS_AENC_MAX_CHN; ++chn) {
        const AencStats& stats = state.stats[chn];
        if (stats.frames != 0)
            text += "chn " + std::to_string(chn) + " frames " + std::to_string(stats.frames) +
                    " lost " + std::to_string(stats.lost) + "\n";
    }
    publish_sim_file("aenc_stats", text);
}

// Registers or deregisters the AAC encoder.
int32_t register_aac(const char* name, bool registered)
{
    if (int32_t injected = enter(name))
        return injected;
    AencState& state = aenc();
    std::lock_guard<std::mutex> guard(state.lock);
    state.aac_registered = registered;
    return 0;
}

}  // namespace

void aenc_receive(const ss_mpp_chn& dst, const AudioFrame& frame)
{
    if (!valid(dst.chn_id))
        return;
    AencState& state = aenc();
    std::lock_guard<std::mutex> guard(state.lock);
    AencChn* channel = state.chn[dst.chn_id].get();
    if (channel == nullptr)
        return;
    // Encoding runs on the calling thread with the state lock held, so calls on other channels
    // wait until it is done.
    channel->receive(frame);
    if (channel->has_waiting())
        state.stream_ready.notify_all();
    publish_locked(state);
}

AencStats aenc_stats(int32_t chn)
{
    if (!valid(chn))
        return AencStats{};
    AencState& state = aenc();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.stats[chn];
}

void aenc_shutdown()
{
    AencState& state = aenc();
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto& chn : state.chn)
        chn.reset();
    state.aac_registered = false;
    // Takers still waiting wake up, find their channel gone and return SS_ERR_UNEXIST. The counts
    // in stats are kept.
    state.stream_ready.notify_all();
}

}  // namespace sssim

using namespace sssim;

extern "C" {

int32_t ss_mpi_aenc_aac_init(void)
{
    return register_aac(__func__, true);
}

int32_t ss_mpi_aenc_aac_deinit(void)
{
    return register_aac(__func__, false);
}

int32_t ss_mpi_aenc_create_chn(int32_t chn, const ss_aenc_chn_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, null", chn);
        return SS_ERR(SS_ID_AENC, SS_ERR_NULL_PTR);
    }
    const auto* aac = static_cast<const ss_aenc_attr_aac*>(attr->value);
    int32_t injected =
        aac ? enter(__func__, "%d, type %d, points %u, buf %u, aac %d, %u bit/s, %u Hz, sound %d",
                    chn, attr->type, attr->point_num_per_frame, attr->buf_size, aac->aac_type,
                    aac->bit_rate, aac->sample_rate, aac->snd_mode)
            : enter(__func__, "%d, type %d, points %u, buf %u, no codec attributes", chn,
                    attr->type, attr->point_num_per_frame, attr->buf_size);
    if (injected)
        return injected;
    if (!valid(chn))
        return SS_ERR(SS_ID_AENC, SS_ERR_INVALID_CHN);
    AencState& state = aenc();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.chn[chn])
        return SS_ERR(SS_ID_AENC, SS_ERR_EXIST);
    // A missing codec attribute block is refused here, before valid_attr() reads through the
    // pointer.
    if (attr->type != SS_PT_AAC || !state.aac_registered || aac == nullptr)
        return SS_ERR(SS_ID_AENC, SS_ERR_NOT_SUPPORT);
    if (!valid_attr(*attr, *aac))
        return SS_ERR(SS_ID_AENC, SS_ERR_ILLEGAL_PARAM);
    // Stored in the state only after open() succeeds. On failure the local owner frees whatever
    // was opened and the channel number stays unused.
    auto channel = std::make_unique<AencChn>();
    if (int32_t result = channel->open(*attr, *aac, &state.stats[chn]))
        return result;
    state.chn[chn] = std::move(channel);
    return 0;
}

int32_t ss_mpi_aenc_destroy_chn(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    return with_channel(chn, [](AencState& state, Holder& channel) {
        channel.reset();
        state.stream_ready.notify_all();  // a waiting taker sees the channel gone
        return 0;
    });
}

// The descriptor is readable while an encoded frame waits. It stays the channel's own and is
// closed when the channel is destroyed.
int32_t ss_mpi_aenc_get_fd(int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    return with_channel(chn, [](AencState&, Holder& channel) { return channel->event(); });
}

// A timeout of 0 returns at once, a negative one waits without limit, and a positive one waits
// that many milliseconds at most for a frame.
int32_t ss_mpi_aenc_get_stream(int32_t chn, ss_audio_stream* stream, int32_t timeout_ms)
{
    if (int32_t injected = enter(__func__, "%d, %d", chn, timeout_ms))
        return injected;
    if (stream == nullptr)
        return SS_ERR(SS_ID_AENC, SS_ERR_NULL_PTR);
    if (!valid(chn))
        return SS_ERR(SS_ID_AENC, SS_ERR_INVALID_CHN);
    AencState& state = aenc();
    std::unique_lock<std::mutex> guard(state.lock);
    // Fixed once before the loop, so that wakeups meant for other channels do not prolong the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Looked up anew in each round, because waiting lets go of the lock and the channel may be
        // destroyed or replaced meanwhile.
        AencChn* channel = state.chn[chn].get();
        if (channel == nullptr)
            return SS_ERR(SS_ID_AENC, SS_ERR_UNEXIST);
        if (channel->take(stream))
            return 0;
        if (timeout_ms == 0)
            return SS_ERR(SS_ID_AENC, SS_ERR_BUF_EMPTY);
        if (timeout_ms < 0)
            state.stream_ready.wait(guard);
        else if (state.stream_ready.wait_until(guard, deadline) == std::cv_status::timeout)
            timeout_ms = 0;  // one last look
    }
}

int32_t ss_mpi_aenc_release_stream(int32_t chn, const ss_audio_stream* stream)
{
    if (int32_t injected = enter(__func__, "%d", chn))
        return injected;
    if (stream == nullptr)
        return SS_ERR(SS_ID_AENC, SS_ERR_NULL_PTR);
    return with_channel(chn, [stream](AencState&, Holder& channel) {
        return channel->give_back(*stream) ? 0 : SS_ERR(SS_ID_AENC, SS_ERR_ILLEGAL_PARAM);
    });
}

}  // extern "C"

SS_MPI_ALIAS(aenc_aac_init);
SS_MPI_ALIAS(aenc_aac_deinit);
SS_MPI_ALIAS(aenc_create_chn);
SS_MPI_ALIAS(aenc_destroy_chn);
SS_MPI_ALIAS(aenc_get_fd);
SS_MPI_ALIAS(aenc_get_stream);
SS_MPI_ALIAS(aenc_release_stream);
