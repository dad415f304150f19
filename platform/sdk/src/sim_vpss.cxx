// Video processing: each started group runs a worker thread that takes the pictures bound to
// it and makes, for each enabled channel, a picture of the channel's size and format
// (libswscale), thinned out to the channel's rate.
#include "sim_core.h"
#include "ss_mpi_vpss.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>

#include <array>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sssim {
namespace {

// Pictures enter through vpss_receive, which queues them on a started group. The group's
// worker_loop takes them off, lets process copy or scale one output per wanted channel, and passes
// each result to deliver and, where the channel asks for it, to a queue read by
// ss_mpi_vpss_get_chn_frame. All group and channel state sits in one VpssState under a single
// mutex, which the worker lets go while it scales or delivers. A group must be created before its
// channels are configured, a channel needs attributes before it can be enabled, and a group must
// be stopped before it is destroyed.
constexpr size_t kInputDepth = 2;
// Bounds a group's maximum size and a USER channel's size. Since vpss_receive drops larger inputs,
// the casts to int in Scaler::scale keep their values.
constexpr uint32_t kMaxSide = 8192;

struct VpssChn {
    // Survives disabling, so a channel can be enabled again without new attributes; only clearing
    // the channel resets it.
    bool attr_set = false;
    bool enabled = false;
    ss_vpss_chn_attr attr{};
    // Pictures offered while the channel was enabled, the position in its rate pattern; new
    // attributes restart it.
    uint64_t seen = 0;
    std::deque<PictureRef> queue;
};

// A fixed slot that is reused. The condition variables cannot be assigned, so teardown resets the
// fields one by one instead of assigning a fresh group.
struct VpssGrp {
    bool created = false;
    bool started = false;
    ss_vpss_grp_attr attr{};
    // Counts the pictures the worker took, including those the group rate drops. Creating the
    // group zeroes it; stopping and starting does not.
    uint64_t seen = 0;
    VpssChn chn[SS_VPSS_MAX_CHN];
    std::deque<PictureRef> input;
    std::thread worker;
    bool stop = false;
    std::condition_variable input_ready;
    // Shared by the readers of all channels of the group, so it is signalled with notify_all and
    // each reader checks its own channel again.
    std::condition_variable output_ready;
};

struct VpssState {
    std::mutex lock;
    VpssGrp grp[SS_VPSS_MAX_GRP];
    // Pictures handed out by ss_mpi_vpss_get_chn_frame, by their luma address.
    LentPictures lent;
};

VpssState& vpss()
{
    static VpssState& state = *new VpssState;  // never destroyed: unit threads may outlive main()
    return state;
}

bool valid(int32_t grp)
{
    return grp >= 0 && grp < SS_VPSS_MAX_GRP;
}

bool valid(int32_t grp, int32_t chn)
{
    return valid(grp) && chn >= 0 && chn < SS_VPSS_MAX_CHN;
}

bool vu_order(int32_t format)
{
    return format == SS_PIXEL_FORMAT_YVU_SP_422 || format == SS_PIXEL_FORMAT_YVU_SP_420;
}

// A cached libswscale context of one channel; used only by its group's worker.
class Scaler {
public:
    Scaler() = default;
    ~Scaler() { sws_freeContext(m_context); }
    // A copy would share the context and both destructors would free it.
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    bool scale(const ss_video_frame& src, const ss_video_frame& dst)
    {
        // A 4:2:2 chroma plane read with twice its stride is the 4:2:0 plane of every other row.
        int chroma_step = is_422(src.pixel_format) ? 2 : 1;
        AVPixelFormat src_format = vu_order(src.pixel_format) ? AV_PIX_FMT_NV21 : AV_PIX_FMT_NV12;
        AVPixelFormat dst_format = vu_order(dst.pixel_format) ? AV_PIX_FMT_NV21 : AV_PIX_FMT_NV12;
        // Reuses the context while sizes and formats stay the same; otherwise it frees the old one
        // and makes a new one. The result must replace m_context even when null, because the old
        // pointer may be gone.
        m_context = sws_getCachedContext(m_context, int(src.width), int(src.height), src_format,
                                         int(dst.width), int(dst.height), dst_format,
                                         SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (m_context == nullptr)
            return false;
        const uint8_t* const src_planes[4] = {src.virt_addr[0], src.virt_addr[1], nullptr, nullptr};
        // For a 4:2:2 source with a chroma stride of 1920 the step is 3840, so a 1080-row picture
        // gives chroma rows 0, 2, 4 up to 1078, the 540 rows that NV12 expects.
        const int src_strides[4] = {int(src.stride[0]), int(src.stride[1]) * chroma_step, 0, 0};
        uint8_t* const dst_planes[4] = {dst.virt_addr[0], dst.virt_addr[1], nullptr, nullptr};
        const int dst_strides[4] = {int(dst.stride[0]), int(dst.stride[1]), 0, 0};
        return sws_scale(m_context, src_planes, src_strides, 0, int(src.height), dst_planes,
                         dst_strides) > 0;
    }

private:
    SwsContext* m_context = nullptr;
};

// Same size and chroma order: rows are copied (every other chroma row of a 4:2:2 picture).
void copy_picture(const ss_video_frame& src, const ss_video_frame& dst)
{
    // Row by row, because the two strides may differ and only the visible width is to be copied.
    for (uint32_t y = 0; y < dst.height; ++y)
        std::memcpy(dst.virt_addr[0] + uint64_t(y) * dst.stride[0],
                    src.virt_addr[0] + uint64_t(y) * src.stride[0], dst.width);
    uint32_t step = is_422(src.pixel_format) ? 2 : 1;
    // A height of 1080 gives 540 chroma rows; with step 2 the last one, row 539, comes from source
    // row 1078. An interleaved 4:2:0 chroma row is as many bytes wide as the luma row.
    for (uint32_t row = 0; row < (dst.height + 1) / 2; ++row)
        std::memcpy(dst.virt_addr[1] + uint64_t(row) * dst.stride[1],
                    src.virt_addr[1] + uint64_t(row) * step * src.stride[1], dst.width);
}

// Called without the state lock, so it works only on the input picture, a copy of the attributes
// and a scaler owned by the calling worker. A null result means this channel gets no output for
// this picture.
PictureRef process(const Picture& in, const ss_vpss_chn_attr& attr, Scaler& scaler)
{
    const ss_video_frame& src = in.info.frame;
    // Outside USER mode the output takes the input's size and the width and height in the
    // attributes are ignored.
    bool user = attr.chn_mode == SS_VPSS_CHN_MODE_USER;
    uint32_t width = user ? attr.width : src.width;
    uint32_t height = user ? attr.height : src.height;
    BlockRef block = take_common_block(picture_bytes(width, height, attr.pixel_format));
    if (!block)
        return nullptr;  // no free buffer: the picture is dropped
    auto out = std::make_shared<Picture>();
    out->block = block;
    if (!layout_picture(block, width, height, attr.pixel_format, &out->info))
        return nullptr;
    ss_video_frame& dst = out->info.frame;
    // The output keeps the timing of its input, so receivers see when the picture was taken in,
    // not when it was scaled.
    dst.field = src.field;
    dst.time_ref = src.time_ref;
    dst.pts = src.pts;
    out->info.mod_id = SS_ID_VPSS;
    out->stamp = in.stamp;
    // Only size and chroma order decide here: a 4:2:2 input of the right size is still copied,
    // since copy_picture skips the surplus chroma rows itself.
    if (width == src.width && height == src.height &&
        vu_order(src.pixel_format) == vu_order(dst.pixel_format))
        copy_picture(src, dst);
    else if (!scaler.scale(src, dst))
        return nullptr;
    return out;
}

// Holds the state lock at all times except while waiting, scaling or delivering. Whatever it read
// before such a gap may have changed after it.
void worker_loop(int32_t grp_id)
{
    VpssState& state = vpss();
    VpssGrp& grp = state.grp[grp_id];
    // Linux limits a thread name to 16 bytes with its terminator.
    char name[16];
    snprintf(name, sizeof(name), "sim_vpss%d", grp_id);
    pthread_setname_np(pthread_self(), name);
    // Owned by this thread, so they need no lock, and their contexts are freed when the worker
    // ends.
    std::array<Scaler, SS_VPSS_MAX_CHN> scalers;
    std::unique_lock<std::mutex> guard(state.lock);
    for (;;) {
        grp.input_ready.wait(guard, [&grp] { return grp.stop || !grp.input.empty(); });
        // Tested before the queue is touched, so a stop wins over pictures still waiting.
        if (grp.stop)
            return;
        PictureRef in = grp.input.front();
        grp.input.pop_front();
        if (!rate_passes(grp.attr.frame_rate, grp.seen++))
            continue;
        // The choice and the attributes of all channels are taken under one hold of the lock, so a
        // ss_mpi_vpss_set_chn_attr call during scaling cannot change the outputs of the current
        // picture.
        std::array<bool, SS_VPSS_MAX_CHN> wanted{};
        std::array<ss_vpss_chn_attr, SS_VPSS_MAX_CHN> attrs{};
        for (int c = 0; c < SS_VPSS_MAX_CHN; ++c) {
            VpssChn& chn = grp.chn[c];
            // The short circuit keeps a disabled channel's count still.
            wanted[c] = chn.enabled && rate_passes(chn.attr.frame_rate, chn.seen++);
            attrs[c] = chn.attr;
        }
        for (int c = 0; c < SS_VPSS_MAX_CHN; ++c) {
            if (!wanted[c])
                continue;
            // Scaling is slow; holding the lock would block the API calls and the workers of the
            // other groups.
            guard.unlock();
            PictureRef out = process(*in, attrs[c], scalers[c]);
            guard.lock();
            // The group may have been stopped or the channel disabled while the lock was free;
            // such a late picture is discarded.
            if (!out || grp.stop || !grp.chn[c].enabled)
                continue;
            VpssChn& chn = grp.chn[c];
            if (chn.attr.frame_queue_en) {
                chn.queue.push_back(out);
                // A reader that falls behind loses the oldest pictures, and the worker never waits
                // for it.
                while (chn.queue.size() > SS_VPSS_CHN_QUEUE_DEPTH)
                    chn.queue.pop_front();
                grp.output_ready.notify_all();
            }
            // A receiver may take this same mutex, as vpss_receive does, and it is not recursive.
            guard.unlock();
            deliver(ss_mpp_chn{SS_ID_VPSS, grp_id, c}, out);
            guard.lock();
        }
    }
}

// Stops a group's worker (state lock held; the caller joins the thread after letting go).
std::thread stop_worker_locked(VpssGrp& grp)
{
    grp.started = false;
    grp.stop = true;
    grp.input.clear();
    grp.input_ready.notify_all();
    // Leaves grp.worker empty, so that a later start can assign a new thread; assigning over a
    // joinable std::thread ends the program.
    return std::move(grp.worker);
}

void clear_channel_locked(VpssChn& chn)
{
    // Also drops the queue's references to its pictures.
    chn = VpssChn{};
}

void join(std::thread& thread)
{
    // The thread is empty for a group that was not running, and joining it would throw.
    if (thread.joinable())
        thread.join();
}

}  // namespace

// Runs on the sender's thread and only queues a reference. The group is chosen by dev_id alone,
// and a picture that cannot be taken is dropped without an error.
void vpss_receive(const ss_mpp_chn& dst, const PictureRef& picture)
{
    if (!valid(dst.dev_id))
        return;
    VpssState& state = vpss();
    std::lock_guard<std::mutex> guard(state.lock);
    VpssGrp& grp = state.grp[dst.dev_id];
    const ss_video_frame& frame = picture->info.frame;
    if (!grp.started || frame.width > grp.attr.max_width || frame.height > grp.attr.max_height)
        return;
    grp.input.push_back(picture);
    // With a depth of 2, a third waiting picture pushes out the oldest, so a slow worker skips
    // pictures instead of building up delay.
    while (grp.input.size() > kInputDepth)
        grp.input.pop_front();
    // Only the group's single worker waits here.
    grp.input_ready.notify_one();
}

// Stops all workers under one hold of the lock and joins them after it, since each needs the lock
// to see its stop flag.
void vpss_shutdown()
{
    VpssState& state = vpss();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        for (VpssGrp& grp : state.grp) {
            workers.push_back(stop_worker_locked(grp));
            grp.created = false;
            grp.attr = ss_vpss_grp_attr{};
            for (VpssChn& chn : grp.chn)
                clear_channel_locked(chn);
            // Readers blocked in ss_mpi_vpss_get_chn_frame wake, find the group gone and return
            // SS_ERR_BUF_EMPTY.
            grp.output_ready.notify_all();
        }
    }
    for (std::thread& worker : workers)
        join(worker);
}

}  // namespace sssim

using namespace sssim;

namespace {

// Runs body(group, guard) on an existing group under the state lock.
template <typename Body>
int32_t with_group(int32_t grp, Body&& body)
{
    if (!valid(grp))
        return SS_ERR(SS_ID_VPSS, SS_ERR_INVALID_CHN);
    VpssState& state = vpss();
    std::unique_lock<std::mutex> guard(state.lock);
    VpssGrp& group = state.grp[grp];
    if (!group.created)
        return SS_ERR(SS_ID_VPSS, SS_ERR_UNEXIST);
    // The body gets the guard as well, so that it can wait on a condition variable.
    return body(group, guard);
}

// Runs body(group, channel, guard) on a channel of an existing group under the state lock.
template <typename Body>
int32_t with_channel(int32_t grp, int32_t chn, Body&& body)
{
    if (!valid(grp, chn))
        return SS_ERR(SS_ID_VPSS, SS_ERR_INVALID_CHN);
    return with_group(grp, [&](VpssGrp& group, std::unique_lock<std::mutex>& guard) {
        return body(group, group.chn[chn], guard);
    });
}

using Guard = std::unique_lock<std::mutex>;

}  // namespace

extern "C" {

int32_t ss_mpi_vpss_create_grp(int32_t grp, const ss_vpss_grp_attr* attr)
{
    // Comes before the normal trace call, whose arguments read through attr.
    if (attr == nullptr) {
        enter(__func__, "%d, null", grp);
        return SS_ERR(SS_ID_VPSS, SS_ERR_NULL_PTR);
    }
    // A nonzero result from enter is returned as the call's own result, before any state changes.
    if (int32_t injected = enter(__func__, "%d, %ux%u, format %d", grp, attr->max_width,
                                 attr->max_height, attr->pixel_format))
        return injected;
    if (!valid(grp))
        return SS_ERR(SS_ID_VPSS, SS_ERR_INVALID_CHN);
    if (attr->max_width == 0 || attr->max_height == 0 || attr->max_width > kMaxSide ||
        attr->max_height > kMaxSide || !known_format(attr->pixel_format))
        return SS_ERR(SS_ID_VPSS, SS_ERR_ILLEGAL_PARAM);
    VpssState& state = vpss();
    std::lock_guard<std::mutex> guard(state.lock);
    VpssGrp& group = state.grp[grp];
    if (group.created)
        return SS_ERR(SS_ID_VPSS, SS_ERR_EXIST);
    // The channels need no reset here, because destroying the group or shutting down has already
    // cleared them.
    group.created = true;
    group.attr = *attr;
    group.seen = 0;
    return 0;
}

int32_t ss_mpi_vpss_destroy_grp(int32_t grp)
{
    if (int32_t injected = enter(__func__, "%d", grp))
        return injected;
    return with_group(grp, [](VpssGrp& group, Guard&) {
        // Because of this check there is no running worker to join here.
        if (group.started)
            return SS_ERR(SS_ID_VPSS, SS_ERR_NOT_PERM);
        group.created = false;
        group.attr = ss_vpss_grp_attr{};
        for (VpssChn& chn : group.chn)
            clear_channel_locked(chn);
        group.output_ready.notify_all();
        return 0;
    });
}

int32_t ss_mpi_vpss_start_grp(int32_t grp)
{
    if (int32_t injected = enter(__func__, "%d", grp))
        return injected;
    return with_group(grp, [grp](VpssGrp& group, Guard&) {
        // Starting a running group again succeeds and keeps its worker.
        if (!group.started) {
            group.stop = false;
            // The new thread blocks on the state lock until this call lets go, so it sees the
            // group fully started.
            group.worker = std::thread(worker_loop, grp);
            group.started = true;
        }
        return 0;
    });
}

int32_t ss_mpi_vpss_stop_grp(int32_t grp)
{
    if (int32_t injected = enter(__func__, "%d", grp))
        return injected;
    std::thread worker;
    int32_t result = with_group(grp, [&worker](VpssGrp& group, Guard&) {
        // For a group that is not running this yields an empty thread, and the call still returns
        // 0.
        worker = stop_worker_locked(group);
        return 0;
    });
    join(worker);  // outside the lock, which the worker takes
    return result;
}

int32_t ss_mpi_vpss_get_chn_attr(int32_t grp, int32_t chn, ss_vpss_chn_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d, %d", grp, chn))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_VPSS, SS_ERR_NULL_PTR);
    // A channel that was not configured yet reports zeroed attributes and success.
    return with_channel(grp, chn, [attr](VpssGrp&, VpssChn& channel, Guard&) {
        *attr = channel.attr;
        return 0;
    });
}

int32_t ss_mpi_vpss_set_chn_attr(int32_t grp, int32_t chn, const ss_vpss_chn_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, %d, null", grp, chn);
        return SS_ERR(SS_ID_VPSS, SS_ERR_NULL_PTR);
    }
    if (int32_t injected = enter(
            __func__, "%d, %d, mode %d, %ux%u, format %d, rate %d/%d, queue %d", grp, chn,
            attr->chn_mode, attr->width, attr->height, attr->pixel_format,
            attr->frame_rate.src_frame_rate, attr->frame_rate.dst_frame_rate, attr->frame_queue_en))
        return injected;
    // Only 4:2:0 outputs are accepted, the one chroma layout that copy_picture and Scaler::scale
    // write.
    if (attr->pixel_format != SS_PIXEL_FORMAT_YUV_SP_420 &&
        attr->pixel_format != SS_PIXEL_FORMAT_YVU_SP_420)
        return SS_ERR(SS_ID_VPSS, SS_ERR_NOT_SUPPORT);
    // The size matters only in USER mode. It must be even because 4:2:0 chroma has half the size
    // each way: 1280 wide passes, 1279 is refused.
    if (attr->chn_mode == SS_VPSS_CHN_MODE_USER &&
        (attr->width == 0 || attr->height == 0 || attr->width % 2 != 0 || attr->height % 2 != 0 ||
         attr->width > kMaxSide || attr->height > kMaxSide))
        return SS_ERR(SS_ID_VPSS, SS_ERR_ILLEGAL_PARAM);
    return with_channel(grp, chn, [attr](VpssGrp&, VpssChn& channel, Guard&) {
        // Allowed on an enabled channel too; the new values apply from the next picture the worker
        // takes.
        channel.attr = *attr;
        channel.attr_set = true;
        channel.seen = 0;
        return 0;
    });
}

int32_t ss_mpi_vpss_enable_chn(int32_t grp, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", grp, chn))
        return injected;
    return with_channel(grp, chn, [](VpssGrp&, VpssChn& channel, Guard&) {
        if (!channel.attr_set)
            return SS_ERR(SS_ID_VPSS, SS_ERR_NOT_CONFIG);
        channel.enabled = true;
        return 0;
    });
}

int32_t ss_mpi_vpss_disable_chn(int32_t grp, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", grp, chn))
        return injected;
    return with_channel(grp, chn, [](VpssGrp& group, VpssChn& channel, Guard&) {
        channel.enabled = false;
        // Emptied before the wake-up, so waiting readers return SS_ERR_BUF_EMPTY instead of an old
        // picture.
        channel.queue.clear();
        group.output_ready.notify_all();
        return 0;
    });
}

int32_t ss_mpi_vpss_enable_quick_send(int32_t grp, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", grp, chn))
        return injected;
    // The simulated channels hand every picture on as soon as it is made in any case.
    return with_channel(grp, chn, [](VpssGrp&, VpssChn& channel, Guard&) {
        return channel.enabled ? SS_ERR(SS_ID_VPSS, SS_ERR_NOT_PERM) : 0;
    });
}

int32_t ss_mpi_vpss_disable_backup_frame(int32_t grp)
{
    if (int32_t injected = enter(__func__, "%d", grp))
        return injected;
    // The simulated groups keep no backup picture in any case.
    return with_group(grp, [](VpssGrp&, Guard&) { return 0; });
}

int32_t ss_mpi_vpss_get_chn_frame(int32_t grp, int32_t chn, ss_video_frame_info* frame,
                                  int32_t timeout_ms)
{
    if (int32_t injected = enter(__func__, "%d, %d, %d", grp, chn, timeout_ms))
        return injected;
    if (frame == nullptr)
        return SS_ERR(SS_ID_VPSS, SS_ERR_NULL_PTR);
    return with_channel(grp, chn, [&](VpssGrp& group, VpssChn& channel, Guard& guard) {
        auto ready = [&group, &channel] {
            // Disabling the channel or destroying the group also ends the wait, or a reader
            // without a time-out could stay blocked.
            return !channel.queue.empty() || !channel.enabled || !group.created;
        };
        // A negative time-out waits without limit, and 0 only looks at the queue. The wait
        // releases the state lock, so the worker can go on.
        if (timeout_ms < 0)
            group.output_ready.wait(guard, ready);
        else
            group.output_ready.wait_for(guard, std::chrono::milliseconds(timeout_ms), ready);
        // The queue alone decides, which covers a time-out, a disabled channel and a destroyed
        // group alike.
        if (channel.queue.empty())
            return SS_ERR(SS_ID_VPSS, SS_ERR_BUF_EMPTY);
        PictureRef picture = channel.queue.front();
        channel.queue.pop_front();
        // The caller gets a plain structure with addresses, so this reference is what keeps the
        // buffer in use until it is released.
        vpss().lent.lend(picture);
        *frame = picture->info;
        return 0;
    });
}

int32_t ss_mpi_vpss_release_chn_frame(int32_t grp, int32_t chn, const ss_video_frame_info* frame)
{
    if (int32_t injected = enter(__func__, "%d, %d", grp, chn))
        return injected;
    if (frame == nullptr)
        return SS_ERR(SS_ID_VPSS, SS_ERR_NULL_PTR);
    // The picture is found by the frame's address, not by group or channel, so it can still be
    // given back after the channel was disabled or the group destroyed.
    return vpss().lent.give_back(*frame) ? 0 : SS_ERR(SS_ID_VPSS, SS_ERR_ILLEGAL_PARAM);
}

}  // extern "C"

SS_MPI_ALIAS(vpss_create_grp);
SS_MPI_ALIAS(vpss_destroy_grp);
SS_MPI_ALIAS(vpss_start_grp);
SS_MPI_ALIAS(vpss_stop_grp);
SS_MPI_ALIAS(vpss_get_chn_attr);
SS_MPI_ALIAS(vpss_set_chn_attr);
SS_MPI_ALIAS(vpss_enable_chn);
SS_MPI_ALIAS(vpss_disable_chn);
SS_MPI_ALIAS(vpss_enable_quick_send);
SS_MPI_ALIAS(vpss_disable_backup_frame);
SS_MPI_ALIAS(vpss_get_chn_frame);
SS_MPI_ALIAS(vpss_release_chn_frame);
