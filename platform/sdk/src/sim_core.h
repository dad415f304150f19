#ifndef SS_SIM_CORE_H
#define SS_SIM_CORE_H

// Internals shared by the units of the simulated SDK: the call log with failure injection,
// the second spelling of every operation, pictures in pool blocks and their delivery along the
// bindings, and each unit's hooks into the others.

#include "ss_mpi_ai.h"
#include "ss_mpi_common.h"
#include "ss_sim.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sssim {

// Records one call in the call log ("name(arguments)", arguments formatted as printf would)
// and returns the failure injected for it, or 0.
int32_t enter(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t enter(const char* name);

// A block taken from a pool; the block goes back to its pool with the last reference. The
// pool's memory lives until its last block is back, even after the pool was released.
class Block;
using BlockRef = std::shared_ptr<Block>;
// Takes a block of at least size bytes from the smallest common pool that fits.
BlockRef take_common_block(uint64_t size);
// Takes a block of at least size bytes from the module pools of a unit (ss_vb_uid).
BlockRef take_module_block(int32_t uid, uint64_t size);

// A picture in a block, shared read-only by everything it is handed to, with the stamp of the
// capture it comes from.
struct Picture {
    ss_video_frame_info info;
    BlockRef block;
    Stamp stamp{};
};
using PictureRef = std::shared_ptr<const Picture>;

// Fills the frame's addresses and strides for a semi-planar picture of the given size and
// format laid out in the block (luma stride: width rounded up to 16). False when the block is
// too small or the format unknown.
bool layout_picture(const BlockRef& block, uint32_t width, uint32_t height, int32_t format,
                    ss_video_frame_info* info);
// Bytes of a semi-planar picture of that size and format (as layout_picture lays it out).
uint64_t picture_bytes(uint32_t width, uint32_t height, int32_t format);
bool is_422(int32_t format);
// Whether the simulation knows the pixel format (the four semi-planar ones).
bool known_format(int32_t format);

// The pictures a unit has lent out to the firmware (its get_chn_frame), by their luma address,
// until they are given back. A picture's block goes back to its pool with the last reference,
// never under the lent pictures' lock.
class LentPictures {
public:
    void lend(const PictureRef& picture);
    // False for a picture that was not lent.
    bool give_back(const ss_video_frame_info& frame);
    // Forgets every picture lent (the unit goes down).
    void clear();

private:
    std::mutex m_lock;
    std::map<const uint8_t*, PictureRef> m_lent;
};

// Hands a picture to every destination bound to the source.
void deliver(const ss_mpp_chn& src, const PictureRef& picture);
// The destinations bound to the source now.
std::vector<ss_mpp_chn> bound_destinations(const ss_mpp_chn& src);

// One captured audio frame: interleaved 16-bit samples of `channels` sound channels.
struct AudioFrame {
    std::vector<int16_t> samples;
    uint32_t channels;
    uint32_t sample_rate;
    uint64_t time_stamp;  // PTS clock at capture, microseconds
};
// Whether the public attributes of an audio device (input or output) are in the simulation's
// range, with at most max_channels channels.
bool valid_aio_attr(const ss_aio_attr& attr, uint32_t max_channels);
// Logs the setting of an audio device's public attributes; the failure injected for it, or 0.
int32_t enter_aio_attr(const char* name, int32_t dev, const ss_aio_attr& attr);

// Hands an audio frame to every destination bound to the source.
void deliver_audio(const ss_mpp_chn& src, const AudioFrame& frame);

// State queries and hooks between the units.
bool sys_is_up();
uint64_t sys_pts_now();
bool vb_is_up();
bool vb_address_in_block(uint64_t phys_addr, uint32_t size);
void vi_shutdown();    // stops every channel and device (the media system goes down)
void vpss_shutdown();  // destroys every group
void venc_shutdown();  // destroys every encoder channel
void sys_shutdown();   // drops every binding, media system down
void vb_shutdown();    // releases every pool
void vpss_receive(const ss_mpp_chn& dst, const PictureRef& picture);
void venc_receive(const ss_mpp_chn& dst, const PictureRef& picture);
void ai_shutdown();    // stops every audio capture
void aenc_shutdown();  // destroys every audio encoder channel, AAC deregistered
void aenc_receive(const ss_mpp_chn& dst, const AudioFrame& frame);
void adec_shutdown();  // destroys every audio decoder channel, AAC deregistered
void ao_shutdown();    // disables every audio output device
// Offers a decoded frame to an audio output channel: false when the channel is full (offer it
// again later), true when it took the frame or plays nothing (the frame is dropped).
bool ao_receive(const ss_mpp_chn& dst, const AudioFrame& frame);
void vo_shutdown();   // disables every channel, layer and device
void rgn_shutdown();  // destroys every region
// Composes the regions shown on output device dev onto its RGB picture.
void rgn_compose(int32_t dev, uint8_t* rgb, uint32_t width, uint32_t height);
void vo_receive(const ss_mpp_chn& dst, const PictureRef& picture);
void vdec_shutdown();  // destroys every decoder channel
void hdmi_shutdown();  // closes the transmitter, leaves the module, plugs the sink back in
void clear_injections_and_log();

// Frame-rate control: whether the count-th picture (counting from 0) passes. Without control
// (a rate of -1, or a destination rate not below the source rate) every picture passes.
inline bool rate_passes(const ss_frame_rate_ctrl& rate, uint64_t count)
{
    if (rate.src_frame_rate <= 0 || rate.dst_frame_rate <= 0 ||
        rate.dst_frame_rate >= rate.src_frame_rate)
        return true;
    uint64_t src = uint64_t(rate.src_frame_rate), dst = uint64_t(rate.dst_frame_rate);
    return (count + 1) * dst / src > count * dst / src;
}

// Microseconds of CLOCK_MONOTONIC.
uint64_t monotonic_us();

// A file of the box root's "sim/" folder (the simulated board's settings and figures); empty
// without a box root.
std::string sim_file(const std::string& name);
// Replaces a figures file of "sim/" as a whole, so that a reader never sees half of it.
void publish_sim_file(const std::string& name, const std::string& text);
// How often a unit publishes its figures file.
constexpr uint64_t kPublishPeriodUs = 1000000;
// Whether a unit's figures are due at now_us (a publication period after the last one, taken
// under the unit's lock); when they are, now_us becomes the time of the last publication.
inline bool publication_due(uint64_t* published_us, uint64_t now_us)
{
    if (now_us < *published_us + kPublishPeriodUs)
        return false;
    *published_us = now_us;
    return true;
}
// The value at the given percent (0 to 100) of the values, nearest below; 0 for none.
uint64_t percentile(std::vector<uint64_t> values, size_t percent);

// A unit's worker thread that sleeps on a schedule and can be asked to stop at any moment.
class PacedThread {
public:
    template <typename Function, typename... Args>
    void start(Function&& function, Args&&... args)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = false;
        }
        m_thread = std::thread(std::forward<Function>(function), std::forward<Args>(args)...);
    }
    // Asks the thread to stop and hands it over, to be joined once the caller's locks are let go.
    std::thread request_stop()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_signal.notify_all();
        return std::move(m_thread);
    }
    // In the thread: sleeps until the due time (CLOCK_MONOTONIC microseconds); false when the
    // thread is asked to stop.
    bool sleep_until(uint64_t due_us)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_signal.wait_until(
            guard, std::chrono::steady_clock::time_point(std::chrono::microseconds(due_us)),
            [this] { return m_stop; });
        return !m_stop;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_stop = false;
    std::thread m_thread;
};

// Joins the threads that are joinable.
void join_all(std::vector<std::thread>& threads);

}  // namespace sssim

// Defines ot_mpi_<name> as a second name of ss_mpi_<name>.
#define SS_MPI_ALIAS(name) \
    extern "C" decltype(ss_mpi_##name) ot_mpi_##name __attribute__((alias("ss_mpi_" #name)))

#endif
