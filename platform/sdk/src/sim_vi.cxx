// Video input: each enabled channel runs a capture thread that makes one picture of the test
// pattern per frame period of the simulated board's input and hands it along its bindings.
#include "sim_core.h"
#include "sim_pattern.h"
#include "ss_mpi_vi.h"

#include "board_settings.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sssim {
namespace {

struct ViChn {
    bool bound = false;
    bool attr_set = false;
    bool enabled = false;
    ss_vi_chn_attr attr{};
    PacedThread capture;
};

struct ViDev {
    bool attr_set = false;
    bool enabled = false;
    ss_vi_dev_attr attr{};
    ViChn chn[SS_VI_MAX_CHN];
};

struct ViState {
    std::mutex lock;
    ss_vi_mod_param param{SS_VI_VB_SOURCE_PRIVATE};
    ViDev dev[SS_VI_MAX_DEV];
};

ViState& vi()
{
    static ViState& state = *new ViState;  // never destroyed: unit threads may outlive main()
    return state;
}

bool valid(int32_t dev)
{
    return dev >= 0 && dev < SS_VI_MAX_DEV;
}

bool valid(int32_t dev, int32_t chn)
{
    return valid(dev) && chn >= 0 && chn < SS_VI_MAX_CHN;
}

void capture_one(int32_t dev, int32_t chn, const ss_vi_chn_attr& attr, const InputMode& input,
                 const Pattern& pattern, const Stamp& stamp)
{
    BlockRef block = take_common_block(picture_bytes(input.width, input.height, attr.pixel_format));
    if (!block)
        return;  // every capture buffer is in use: this picture is lost
    auto picture = std::make_shared<Picture>();
    picture->block = block;
    if (!layout_picture(block, input.width, input.height, attr.pixel_format, &picture->info))
        return;
    ss_video_frame& frame = picture->info.frame;
    frame.field = input.interlaced ? SS_VIDEO_FIELD_INTERLACED : SS_VIDEO_FIELD_FRAME;
    frame.time_ref = stamp.frame;
    frame.pts = sys_pts_now();
    picture->info.mod_id = SS_ID_VI;
    picture->stamp = stamp;
    pattern.draw(frame, stamp);
    deliver(ss_mpp_chn{SS_ID_VI, dev, chn}, picture);
}

// One picture per frame period of the input, on a fixed schedule. The board's input writes its
// pictures into buffers whatever the CPU does: a thread that wakes late (a loaded PC) delivers
// the pictures it missed at once, with their own capture times; a picture finds no buffer when
// every one is in use. Only after a stall of more than kCatchUpPeriods are the missed pictures
// given up, as a stalled system loses them.
constexpr uint64_t kCatchUpPeriods = 4;
// How often a running channel looks whether the source is still plugged in.
constexpr uint64_t kInputCheckUs = 50000;

void capture_loop(ViChn* channel, int32_t dev, int32_t chn, ss_vi_chn_attr attr, InputMode input,
                  uint32_t detail)
{
    char name[16];
    snprintf(name, sizeof(name), "sim_vi%d_%d", dev, chn);
    pthread_setname_np(pthread_self(), name);
    const Pattern pattern(input.width, input.height, attr.pixel_format, detail);
    const double period_us = 1e6 / input.exact_rate;
    const uint64_t start_us = monotonic_us();
    uint64_t slot = 0;
    uint64_t passed = 0;
    // While the source is unplugged ("none") the input sends nothing: the schedule goes on
    // without pictures.
    boardsim::SettingWatch setting("video_input");
    bool present = input.present;
    uint64_t checked_us = start_us;
    for (;;) {
        uint64_t due_us = start_us + uint64_t(double(slot) * period_us);
        if (!channel->capture.sleep_until(due_us))
            return;
        uint64_t now_us = monotonic_us();
        if (now_us > due_us + uint64_t(double(kCatchUpPeriods) * period_us)) {
            slot = uint64_t(double(now_us - start_us) / period_us);
            due_us = start_us + uint64_t(double(slot) * period_us);
        }
        if (now_us >= checked_us + kInputCheckUs) {
            checked_us = now_us;
            if (setting.changed())
                present = boardsim::video_input_setting().present;
        }
        if (present && rate_passes(attr.frame_rate, passed++))
            capture_one(dev, chn, attr, input, pattern, Stamp{uint32_t(slot), due_us});
        ++slot;
    }
}

// Stops a channel's capture thread (state lock held by the caller, who joins the returned
// thread after letting go of the lock).
std::thread stop_capture_locked(ViChn& channel)
{
    channel.enabled = false;
    return channel.capture.request_stop();
}

}  // namespace

void vi_shutdown()
{
    ViState& state = vi();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        for (ViDev& dev : state.dev) {
            for (ViChn& chn : dev.chn) {
                threads.push_back(stop_capture_locked(chn));
                chn.bound = false;
                chn.attr_set = false;
                chn.attr = ss_vi_chn_attr{};
            }
            dev.enabled = false;
            dev.attr_set = false;
            dev.attr = ss_vi_dev_attr{};
        }
        state.param = ss_vi_mod_param{SS_VI_VB_SOURCE_PRIVATE};
    }
    join_all(threads);
}

}  // namespace sssim

using namespace sssim;

namespace {

// Runs body(device) on a device under the state lock.
template <typename Body>
int32_t with_device(int32_t dev, Body&& body)
{
    if (!valid(dev))
        return SS_ERR(SS_ID_VI, SS_ERR_INVALID_DEV);
    ViState& state = vi();
    std::lock_guard<std::mutex> guard(state.lock);
    return body(state.dev[dev]);
}

// Runs body(device, channel) on a channel under the state lock.
template <typename Body>
int32_t with_channel(int32_t dev, int32_t chn, Body&& body)
{
    if (!valid(dev, chn))
        return SS_ERR(SS_ID_VI, SS_ERR_INVALID_CHN);
    return with_device(dev, [&](ViDev& device) { return body(device, device.chn[chn]); });
}

}  // namespace

extern "C" {

int32_t ss_mpi_vi_get_mod_param(ss_vi_mod_param* param)
{
    if (int32_t injected = enter(__func__))
        return injected;
    if (param == nullptr)
        return SS_ERR(SS_ID_VI, SS_ERR_NULL_PTR);
    ViState& state = vi();
    std::lock_guard<std::mutex> guard(state.lock);
    *param = state.param;
    return 0;
}

int32_t ss_mpi_vi_set_mod_param(const ss_vi_mod_param* param)
{
    if (int32_t injected = enter(__func__, "vb source %d", param ? param->vb_source : -1))
        return injected;
    if (param == nullptr)
        return SS_ERR(SS_ID_VI, SS_ERR_NULL_PTR);
    if (param->vb_source != SS_VI_VB_SOURCE_COMMON && param->vb_source != SS_VI_VB_SOURCE_PRIVATE)
        return SS_ERR(SS_ID_VI, SS_ERR_ILLEGAL_PARAM);
    ViState& state = vi();
    std::lock_guard<std::mutex> guard(state.lock);
    for (const ViDev& dev : state.dev)
        if (dev.enabled)
            return SS_ERR(SS_ID_VI, SS_ERR_NOT_PERM);
    state.param = *param;
    return 0;
}

int32_t ss_mpi_vi_set_dev_attr(int32_t dev, const ss_vi_dev_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d, intf %d", dev, attr ? attr->intf_mode : -1))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_VI, SS_ERR_NULL_PTR);
    // The simulated board wires its input chips to the devices as BT.1120 only.
    if (attr->intf_mode != SS_VI_INTF_MODE_BT1120)
        return SS_ERR(SS_ID_VI, SS_ERR_NOT_SUPPORT);
    return with_device(dev, [attr](ViDev& device) {
        if (device.enabled)
            return SS_ERR(SS_ID_VI, SS_ERR_NOT_PERM);
        device.attr = *attr;
        device.attr_set = true;
        return 0;
    });
}

int32_t ss_mpi_vi_enable_dev(int32_t dev)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    return with_device(dev, [](ViDev& device) {
        if (!device.attr_set)
            return SS_ERR(SS_ID_VI, SS_ERR_NOT_CONFIG);
        device.enabled = true;
        return 0;
    });
}

int32_t ss_mpi_vi_disable_dev(int32_t dev)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    std::vector<std::thread> threads;
    int32_t result = with_device(dev, [&threads](ViDev& device) {
        for (ViChn& chn : device.chn)
            threads.push_back(stop_capture_locked(chn));
        device.enabled = false;
        return 0;
    });
    join_all(threads);
    return result;
}

int32_t ss_mpi_vi_bind_chn(int32_t dev, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    return with_channel(dev, chn, [](ViDev&, ViChn& channel) {
        if (channel.bound)
            return SS_ERR(SS_ID_VI, SS_ERR_EXIST);
        channel.bound = true;
        return 0;
    });
}

int32_t ss_mpi_vi_unbind_chn(int32_t dev, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    return with_channel(dev, chn, [](ViDev&, ViChn& channel) {
        if (!channel.bound)
            return SS_ERR(SS_ID_VI, SS_ERR_UNEXIST);
        if (channel.enabled)
            return SS_ERR(SS_ID_VI, SS_ERR_NOT_PERM);
        channel.bound = false;
        channel.attr_set = false;
        return 0;
    });
}

int32_t ss_mpi_vi_set_chn_attr(int32_t dev, int32_t chn, const ss_vi_chn_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, %d, null", dev, chn);
        return SS_ERR(SS_ID_VI, SS_ERR_NULL_PTR);
    }
    if (int32_t injected =
            enter(__func__, "%d, %d, %ux%u, scan %d, format %d, rate %d/%d", dev, chn,
                  attr->dst_size.width, attr->dst_size.height, attr->scan_mode, attr->pixel_format,
                  attr->frame_rate.src_frame_rate, attr->frame_rate.dst_frame_rate))
        return injected;
    if (attr->dst_size.width == 0 || attr->dst_size.height == 0 ||
        (attr->scan_mode != SS_VI_SCAN_INTERLACED && attr->scan_mode != SS_VI_SCAN_PROGRESSIVE) ||
        !known_format(attr->pixel_format))
        return SS_ERR(SS_ID_VI, SS_ERR_ILLEGAL_PARAM);
    return with_channel(dev, chn, [attr](ViDev&, ViChn& channel) {
        if (!channel.bound)
            return SS_ERR(SS_ID_VI, SS_ERR_UNEXIST);
        if (channel.enabled)
            return SS_ERR(SS_ID_VI, SS_ERR_NOT_PERM);
        channel.attr = *attr;
        channel.attr_set = true;
        return 0;
    });
}

int32_t ss_mpi_vi_get_chn_attr(int32_t dev, int32_t chn, ss_vi_chn_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_VI, SS_ERR_NULL_PTR);
    return with_channel(dev, chn, [attr](ViDev&, ViChn& channel) {
        if (!channel.attr_set)
            return SS_ERR(SS_ID_VI, SS_ERR_NOT_CONFIG);
        *attr = channel.attr;
        return 0;
    });
}

int32_t ss_mpi_vi_enable_chn(int32_t dev, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    if (!sys_is_up())
        return SS_ERR(SS_ID_VI, SS_ERR_NOT_READY);
    return with_channel(dev, chn, [dev, chn](ViDev& device, ViChn& channel) {
        if (!device.enabled || !channel.bound)
            return SS_ERR(SS_ID_VI, SS_ERR_NOT_PERM);
        if (!channel.attr_set)
            return SS_ERR(SS_ID_VI, SS_ERR_NOT_CONFIG);
        if (vi().param.vb_source != SS_VI_VB_SOURCE_COMMON)
            return SS_ERR(SS_ID_VI, SS_ERR_NOT_SUPPORT);  // private capture pools: not simulated
        if (channel.enabled)
            return 0;
        channel.capture.start(capture_loop, &channel, dev, chn, channel.attr, input_mode(),
                              detail_share());
        channel.enabled = true;
        return 0;
    });
}

int32_t ss_mpi_vi_disable_chn(int32_t dev, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    std::vector<std::thread> capture;
    int32_t result = with_channel(dev, chn, [&capture](ViDev&, ViChn& channel) {
        capture.push_back(stop_capture_locked(channel));
        return 0;
    });
    join_all(capture);  // outside the lock
    return result;
}

}  // extern "C"

SS_MPI_ALIAS(vi_get_mod_param);
SS_MPI_ALIAS(vi_set_mod_param);
SS_MPI_ALIAS(vi_set_dev_attr);
SS_MPI_ALIAS(vi_enable_dev);
SS_MPI_ALIAS(vi_disable_dev);
SS_MPI_ALIAS(vi_bind_chn);
SS_MPI_ALIAS(vi_unbind_chn);
SS_MPI_ALIAS(vi_set_chn_attr);
SS_MPI_ALIAS(vi_get_chn_attr);
SS_MPI_ALIAS(vi_enable_chn);
SS_MPI_ALIAS(vi_disable_chn);
