// Video output: each enabled device runs a refresh thread that, once per frame period, moves
// every showing channel of its layer on to its next waiting picture, records the stamp of each
// picture it shows anew, publishes the figures and answers the box root's snapshot request. A
// device's picture is composed on demand: the background colour, then the channels' pictures in
// priority order, each scaled into its rectangle (libswscale).
#include "sim_core.h"
#include "sim_png.h"
#include "ss_mpi_vo.h"
#include "ss_sim.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sssim {
namespace {

// Largest side, in pixels, accepted for a user timing, a layer's image or a sent picture.
constexpr uint32_t kMaxSide = 8192;
// Upper limit both for a device's user frame rate and for a layer's display frame rate.
constexpr uint32_t kMaxRate = 240;
// The picture controls run from 0 to 100; the defaults below put each at 50.
constexpr uint32_t kControlMax = 100;
// Shown pictures kept per device: minutes of video at the device's rate.
constexpr size_t kKeptFrameTimes = 8192;

// The picture and frame rate of a standard timing.
struct StandardTiming {
    int32_t sync;
    uint32_t width;
    uint32_t height;
    uint32_t rate;  // frames per second
};

// The interlaced entries count whole frames, not fields: 1080I50 has rate 25, so its device
// refreshes 25 times a second.
constexpr StandardTiming kStandardTimings[] = {
    {SS_VO_OUT_PAL, 720, 576, 25},
    {SS_VO_OUT_NTSC, 720, 480, 30},
    {SS_VO_OUT_480P60, 720, 480, 60},
    {SS_VO_OUT_576P50, 720, 576, 50},
    {SS_VO_OUT_720P50, 1280, 720, 50},
    {SS_VO_OUT_720P60, 1280, 720, 60},
    {SS_VO_OUT_1080P24, 1920, 1080, 24},
    {SS_VO_OUT_1080P25, 1920, 1080, 25},
    {SS_VO_OUT_1080P30, 1920, 1080, 30},
    {SS_VO_OUT_1080I50, 1920, 1080, 25},
    {SS_VO_OUT_1080I60, 1920, 1080, 30},
    {SS_VO_OUT_1080P50, 1920, 1080, 50},
    {SS_VO_OUT_1080P60, 1920, 1080, 60},
    {SS_VO_OUT_3840X2160_24, 3840, 2160, 24},
    {SS_VO_OUT_3840X2160_25, 3840, 2160, 25},
    {SS_VO_OUT_3840X2160_30, 3840, 2160, 30},
};

// Returns a pointer into the constant table, which stays valid for the life of the program, or
// nullptr for a sync without an entry, SS_VO_OUT_USER among them.
const StandardTiming* standard_timing(int32_t sync)
{
    for (const StandardTiming& timing : kStandardTimings)
        if (timing.sync == sync)
            return &timing;
    return nullptr;
}

// A picture held by a channel: its own copy, rows packed, with the stamp read from its pixels.
struct VoFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t format = 0;
    uint32_t time_ref = 0;
    uint64_t pts = 0;
    bool stamped = false;  // false when the picture carries no stamp
    Stamp stamp{};
    std::vector<uint8_t> luma;    // width bytes per row
    std::vector<uint8_t> chroma;  // chroma_row_bytes(width) per row
};
using VoFrameRef = std::shared_ptr<const VoFrame>;

// Two pixels share one pair of chroma bytes, so an odd width is rounded up to the next even
// number: 719 gives 720, and 720 stays 720.
uint32_t chroma_row_bytes(uint32_t width)
{
    return (width + 1u) & ~1u;
}

// 4:2:2 has a chroma row for each luma row, 4:2:0 one for every two, rounded up: 1080 luma rows
// need 540 and 575 need 288.
uint32_t chroma_rows(uint32_t height, int32_t format)
{
    return is_422(format) ? height : (height + 1u) / 2u;
}

// Copies a picture whose planes lie at the given addresses and reads its stamp once, from the
// channel's own picture: the overlay regions are composed over the device's picture only, and
// the status screens' text lies over the stamp's rows there.
VoFrameRef copy_frame(const ss_video_frame& frame, const uint8_t* luma, const uint8_t* chroma)
{
    // The copy lets the sender reuse its buffer as soon as the call returns. Later holders share
    // it as a pointer to const, so it can be read without the state lock.
    auto copy = std::make_shared<VoFrame>();
    copy->width = frame.width;
    copy->height = frame.height;
    copy->format = frame.pixel_format;
    copy->time_ref = frame.time_ref;
    copy->pts = frame.pts;
    copy->luma.resize(size_t(frame.width) * frame.height);
    // Source rows lie a stride apart, the copy's rows a width apart. With width 1918 and stride
    // 1920, row 2 is read at offset 3840 and written at 3836.
    for (uint32_t y = 0; y < frame.height; ++y)
        std::memcpy(copy->luma.data() + size_t(y) * frame.width, luma + size_t(y) * frame.stride[0],
                    frame.width);
    uint32_t row_bytes = chroma_row_bytes(frame.width);
    uint32_t rows = chroma_rows(frame.height, frame.pixel_format);
    copy->chroma.resize(size_t(row_bytes) * rows);
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(copy->chroma.data() + size_t(row) * row_bytes,
                    chroma + size_t(row) * frame.stride[1], row_bytes);
    // The rows are packed by now, so the width also serves as the stride. A picture without a
    // stamp is still shown, but it counts neither for skipped numbers nor for latency.
    copy->stamped =
        read_stamp(copy->luma.data(), copy->width, copy->height, copy->width, &copy->stamp);
    return copy;
}

// The refreshes in a row (half a second at 60 Hz) that a queue longer than the less-buffer
// threshold must stand before it is cut back.
constexpr uint32_t kStandingRefreshes = 30;

// Pictures enter `waiting` at the back, from a sender or a binding, and the refresh thread moves
// them from its front into `shown`. Snapshots and ss_mpi_vo_get_chn_frame read `shown`, which
// keeps the last picture when the queue runs dry.
struct VoChn {
    bool attr_set = false;
    bool enabled = false;
    bool paused = false;
    bool showing = false;  // the receive threshold was reached since the enable or last clear
    // Pictures that must be waiting before the channel starts to show. It is kept when the channel
    // is disabled and goes back to 1 at shutdown.
    uint32_t threshold = 1;
    uint32_t standing_refreshes = 0;  // refreshes in a row with more waiting than less-buffer's
    ss_vo_chn_attr attr{};
    std::deque<VoFrameRef> waiting;
    VoFrameRef shown;
};

// A layer belongs to the device with the same index: the code pairs layer[n] with dev[n]
// throughout.
struct VoLayer {
    bool attr_set = false;
    bool enabled = false;
    ss_vo_video_layer_attr attr{};
    // Zeroed at first, which leaves less-buffer mode off.
    ss_vo_less_buf_attr less_buf{};
    // Held for the get and set calls; composing a picture does not read it.
    ss_vo_csc csc{SS_VO_CSC_MATRIX_IDENTITY, 50, 50, 50, 50, 0};
    VoChn chn[SS_VO_MAX_CHN];
};

// What a device is told before it is enabled.
struct VoDevConfig {
    // Set once ss_mpi_vo_set_pub_attr has succeeded. Like the rest of the configuration it
    // outlasts a disable and is cleared at shutdown.
    bool pub_set = false;
    bool user_clock_set = false;
    uint32_t user_rate = 0;  // 0: not set
    ss_vo_pub_attr pub{};
    ss_vo_user_intf_sync_info user_clock{};
    ss_vo_hdmi_param hdmi_param{{SS_VO_CSC_MATRIX_IDENTITY, 50, 50, 50, 50, 0}};
};

// What a device has shown since it was last enabled.
struct VoFigures {
    // The counters run from the enable on; only the latency list is emptied at each publication.
    uint64_t shown = 0;
    uint64_t stamped = 0;
    uint64_t missing = 0;       // frame numbers skipped between consecutive stamped pictures
    uint64_t out_of_order = 0;  // stamped pictures not numbered above the one before
    uint64_t cut = 0;           // waiting pictures dropped by less-buffer mode
    bool any_stamped = false;
    uint32_t last_frame = 0;           // of the last stamped picture
    std::vector<uint64_t> latency_us;  // shown - capture, since the last publication
};

// The refresh thread is started by ss_mpi_vo_enable and works on this entry until it is stopped,
// so the entry must stay at its address. The state object is never destroyed, which guarantees
// that.
struct VoDev {
    VoDevConfig config;
    bool enabled = false;
    uint64_t refreshes = 0;
    VoFigures figures;
    std::deque<VoFrameTimes> times;  // oldest first, kept across enables
    PacedThread refresh;
};

// One lock guards the devices, the layers with their channels and the publication time. Slow work
// such as copying pictures, drawing and writing files is done after letting go of it, because the
// refresh threads need it on each turn.
struct VoState {
    std::mutex lock;
    VoDev dev[SS_VO_MAX_DEV];
    VoLayer layer[SS_VO_MAX_LAYER];
    LentPictures lent;  // by ss_mpi_vo_get_chn_frame
    uint64_t published_us = 0;
};

VoState& vo()
{
    static VoState& state = *new VoState;  // never destroyed: unit threads may outlive main()
    return state;
}

bool valid_dev(int32_t dev)
{
    return dev >= 0 && dev < SS_VO_MAX_DEV;
}

bool valid_chn(int32_t layer, int32_t chn)
{
    return layer >= 0 && layer < SS_VO_MAX_LAYER && chn >= 0 && chn < SS_VO_MAX_CHN;
}

// The picture a configured device sends and its frame rate; false for an unusable setting.
bool device_picture(const VoDevConfig& config, uint32_t* width, uint32_t* height, uint32_t* rate)
{
    // The outputs are meaningful only when the result is true. An unknown standard sync, a missing
    // public attribute and a user timing without a frame rate all give false.
    if (!config.pub_set)
        return false;
    if (config.pub.intf_sync != SS_VO_OUT_USER) {
        const StandardTiming* timing = standard_timing(config.pub.intf_sync);
        if (timing == nullptr)
            return false;
        *width = timing->width, *height = timing->height, *rate = timing->rate;
        return true;
    }
    // A user timing gives its size in active pixels and lines. When interlaced, the two fields are
    // added: vact 540 and bvact 540 make a picture 1080 lines high.
    const ss_vo_sync_info& sync = config.pub.sync_info;
    *width = sync.hact;
    *height = sync.iop ? sync.vact : uint32_t(sync.vact) + sync.bvact;
    *rate = config.user_rate;
    // The rate of a user timing comes from ss_mpi_vo_set_dev_frame_rate alone; it is not worked
    // out from the clock settings.
    return *rate != 0;
}

// Rejects empty rectangles as well as those that stick out. The sums are made in 64 bits so that a
// huge width cannot wrap round and pass: x 1900 with width 100 gives 2000, too much for a width of
// 1920.
bool rect_inside(const ss_rect& rect, uint32_t width, uint32_t height)
{
    return rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
           uint64_t(rect.x) + rect.width <= width && uint64_t(rect.y) + rect.height <= height;
}

bool valid_csc(const ss_vo_csc& csc)
{
    return csc.csc_matrix >= 0 && csc.csc_matrix < SS_VO_CSC_MATRIX_BUTT &&
           csc.luma <= kControlMax && csc.contrast <= kControlMax && csc.hue <= kControlMax &&
           csc.saturation <= kControlMax && (csc.ex_csc_en == 0 || csc.ex_csc_en == 1);
}

// Leaving the shown picture in place keeps the screen unchanged while the queue is emptied. Since
// `showing` is reset, the channel must reach its receive threshold again before the next picture
// appears.
void clear_channel_locked(VoChn& chn, bool clear_shown)
{
    chn.waiting.clear();
    chn.showing = false;
    chn.standing_refreshes = 0;
    if (clear_shown)
        chn.shown.reset();
}

// Called once for each picture newly put on the screen, not for refreshes that repeat the old one.
void record_shown_locked(VoDev& device, const VoFrameTimes& times)
{
    device.times.push_back(times);
    while (device.times.size() > kKeptFrameTimes)
        device.times.pop_front();
    VoFigures& figures = device.figures;
    ++figures.shown;
    if (!times.stamped)
        return;
    ++figures.stamped;
    uint32_t frame = times.capture.frame;
    if (figures.any_stamped) {
        // The same number twice counts as out of order, not as missing. A step from 10 to 13 adds
        // 13 - 10 - 1 = 2 missing frames.
        if (frame <= figures.last_frame)
            ++figures.out_of_order;
        else
            figures.missing += frame - figures.last_frame - 1u;
    }
    figures.any_stamped = true;
    // Taken over even when the number went back, so counting goes on from there: 10, 4, 5 gives
    // one picture out of order and none missing.
    figures.last_frame = frame;
    // The smaller of the two times is subtracted, so a capture time later than the showing time
    // gives 0 instead of a wrapped, enormous latency.
    figures.latency_us.push_back(times.shown_us -
                                 std::min(times.shown_us, times.capture.capture_us));
}

// One refresh of a device's layer at shown_us: every enabled channel that is not paused shows
// its next picture once its threshold was reached; each picture shown anew is recorded.
void advance_locked(VoLayer& layer, VoDev& device, uint64_t shown_us)
{
    // The device still counts its refresh when the layer is off; the channels just stand still.
    if (!layer.enabled)
        return;
    for (VoChn& chn : layer.chn) {
        // A paused channel keeps its picture and its queue. New pictures still come in, and past
        // the queue's depth they push out the oldest.
        if (!chn.enabled || chn.paused)
            continue;
        // With a threshold of 3, nothing is shown while one or two pictures wait. Once reached,
        // `showing` stays set even if the queue runs empty, so a short gap does not bring the
        // initial wait back.
        if (!chn.showing && chn.waiting.size() >= chn.threshold)
            chn.showing = true;
        if (!chn.showing)
            continue;
        // In less-buffer mode a queue that stands longer than the layer's threshold (what the
        // receive threshold held back at the start, or what a stall left) is cut back to it,
        // oldest first, so that the delay to the screen does not stay at what the start left.
        // A queue that only a burst lengthened drains by itself and keeps its pictures.
        const bool standing =
            layer.less_buf.enable != 0 && chn.waiting.size() > layer.less_buf.vtth;
        // A single refresh with the queue at or below the threshold starts the count again, so
        // only an unbroken run of long queues leads to a cut.
        chn.standing_refreshes = standing ? chn.standing_refreshes + 1 : 0;
        // With vtth 2 and 5 pictures waiting at the thirtieth such refresh, the 3 oldest are
        // dropped and counted in `cut`. Of the 2 left, one is shown just below.
        if (chn.standing_refreshes >= kStandingRefreshes) {
            while (chn.waiting.size() > layer.less_buf.vtth) {
                chn.waiting.pop_front();
                ++device.figures.cut;
            }
            chn.standing_refreshes = 0;
        }
        // At most one picture per refresh. With nothing waiting, the old picture stays on the
        // screen and is not recorded again.
        if (!chn.waiting.empty()) {
            chn.shown = chn.waiting.front();
            chn.waiting.pop_front();
            record_shown_locked(device,
                                VoFrameTimes{chn.shown->stamped, chn.shown->stamp, shown_us});
        }
    }
}

// The figures text, when a publication is due (lock held); empty otherwise.
std::string figures_due_locked(VoState& state, uint64_t now_us)
{
    // The publication time is shared by the devices, so the first refresh thread to find it due
    // writes the lines of every enabled device.
    if (!publication_due(&state.published_us, now_us))
        return std::string();
    std::string text = "time_us " + std::to_string(now_us) + "\n";
    for (int32_t d = 0; d < SS_VO_MAX_DEV; ++d) {
        VoDev& device = state.dev[d];
        // A disabled device gets no line; its stale counters are replaced at the next enable.
        if (!device.enabled)
            continue;
        VoFigures& figures = device.figures;
        char line[320];
        snprintf(line, sizeof(line),
                 "dev %d refreshes %" PRIu64 " shown %" PRIu64 " stamped %" PRIu64
                 " last_frame %u missing %" PRIu64 " out_of_order %" PRIu64 " cut %" PRIu64
                 " latency_p50_us %" PRIu64 " latency_p99_us %" PRIu64 "\n",
                 d, device.refreshes, figures.shown, figures.stamped, figures.last_frame,
                 figures.missing, figures.out_of_order, figures.cut,
                 percentile(figures.latency_us, 50), percentile(figures.latency_us, 99));
        text += line;
        // Emptied once its percentiles are in the line, so that each publication covers the
        // pictures shown since the one before. This also keeps the list from growing without end.
        figures.latency_us.clear();
    }
    return text;
}

// A channel's picture and where it goes on the device.
struct Placement {
    uint32_t priority;
    int chn;
    ss_rect rect;
    // Shares ownership of the picture, so it stays alive for drawing even if the channel moves on
    // or is disabled after the lock is released.
    VoFrameRef frame;
};

// What a device shows now, taken under the state lock so that it can be drawn without it.
struct Scene {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bg_color = 0;
    std::vector<Placement> placements;
};

// False means that the device is off or has no usable picture. A disabled layer is no failure: the
// scene then has no placements and is drawn as plain background.
bool take_scene_locked(VoState& state, int32_t dev, Scene* scene)
{
    const VoDev& device = state.dev[dev];
    uint32_t rate = 0;
    if (!device.enabled || !device_picture(device.config, &scene->width, &scene->height, &rate))
        return false;
    scene->bg_color = device.config.pub.bg_color;
    const VoLayer& layer = state.layer[dev];
    if (!layer.enabled)
        return true;
    const ss_rect& display = layer.attr.display_rect;
    const ss_size& image = layer.attr.img_size;
    for (int c = 0; c < SS_VO_MAX_CHN; ++c) {
        const VoChn& chn = layer.chn[c];
        // A channel that is enabled but has shown nothing yet leaves whatever lies beneath it
        // visible.
        if (!chn.enabled || !chn.shown)
            continue;
        // The channel's rectangle on the layer's image, mapped onto the display rectangle.
        const ss_rect& r = chn.attr.rect;
        // With an image of 1920x1080 on a display rectangle of 1280x720 at 0,0, a channel at x 960
        // with width 960 lands at x 640 with width 640. The products are made in 64 bits. The
        // divisors are not zero, because a layer cannot be enabled without attributes and those
        // with an empty image are refused.
        ss_rect on_device;
        on_device.x = display.x + int32_t(int64_t(r.x) * display.width / image.width);
        on_device.y = display.y + int32_t(int64_t(r.y) * display.height / image.height);
        on_device.width = uint32_t(uint64_t(r.width) * display.width / image.width);
        on_device.height = uint32_t(uint64_t(r.height) * display.height / image.height);
        scene->placements.push_back(Placement{chn.attr.priority, c, on_device, chn.shown});
    }
    // Low priorities come first and are covered by higher ones. The sort is stable, so among
    // equals the channel with the higher number is drawn on top.
    std::stable_sort(
        scene->placements.begin(), scene->placements.end(),
        [](const Placement& a, const Placement& b) { return a.priority < b.priority; });
    return true;
}

// Scales a picture into a rectangle of an RGB canvas.
void draw(const VoFrame& frame, const ss_rect& rect, uint8_t* canvas, uint32_t canvas_width,
          uint32_t canvas_height)
{
    // Nothing is drawn for a rectangle that scaling rounded down to no width or height, or that no
    // longer fits because the device was enabled again with a smaller picture after the layer was
    // set up. Without this test the scaler would write past the canvas.
    if (!rect_inside(rect, canvas_width, canvas_height))
        return;
    // NV21 stores V before U and NV12 U before V, so the wrong choice would swap the colours.
    bool vu =
        frame.format == SS_PIXEL_FORMAT_YVU_SP_422 || frame.format == SS_PIXEL_FORMAT_YVU_SP_420;
    SwsContext* scaler =
        sws_getContext(int(frame.width), int(frame.height), vu ? AV_PIX_FMT_NV21 : AV_PIX_FMT_NV12,
                       int(rect.width), int(rect.height), AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                       nullptr, nullptr);
    if (scaler == nullptr)
        return;
    // A 4:2:2 chroma plane read with twice its stride is the 4:2:0 plane of every other row.
    int chroma_step = is_422(frame.format) ? 2 : 1;
    const uint8_t* const src[4] = {frame.luma.data(), frame.chroma.data(), nullptr, nullptr};
    // For a 4:2:2 picture 1920 pixels wide, the chroma rows are 1920 bytes long and the stride
    // passed is 3840.
    const int src_strides[4] = {int(frame.width), int(chroma_row_bytes(frame.width)) * chroma_step,
                                0, 0};
    // RGB takes 3 bytes a pixel. On a canvas 100 wide, the rectangle at x 10, y 2 starts at byte
    // (2 * 100 + 10) * 3 = 630.
    uint8_t* const dst[4] = {canvas + (size_t(rect.y) * canvas_width + size_t(rect.x)) * 3, nullptr,
                             nullptr, nullptr};
    // The destination stride is that of the whole canvas, not of the rectangle, so that each row
    // lands directly below the one before.
    const int dst_strides[4] = {int(canvas_width * 3), 0, 0, 0};
    sws_scale(scaler, src, src_strides, 0, int(frame.height), dst, dst_strides);
    // The scaler is made for this one picture and size, and has to be freed by hand.
    sws_freeContext(scaler);
}

std::vector<uint8_t> render(const Scene& scene)
{
    std::vector<uint8_t> canvas(size_t(scene.width) * scene.height * 3);
    // The colour holds red in bits 16 to 23, green in 8 to 15 and blue in the lowest 8: 0x102030
    // becomes the bytes 16, 32, 48.
    const uint8_t bg[3] = {uint8_t(scene.bg_color >> 16), uint8_t(scene.bg_color >> 8),
                           uint8_t(scene.bg_color)};
    for (size_t i = 0; i < canvas.size(); i += 3)
        std::memcpy(&canvas[i], bg, 3);
    // The placements are sorted by priority already, so drawing them in turn lets later ones cover
    // earlier ones.
    for (const Placement& placement : scene.placements)
        draw(*placement.frame, placement.rect, canvas.data(), scene.width, scene.height);
    return canvas;
}

// Must be called without the state lock: vo_save_png takes it, and the mutex is not recursive.
void serve_snapshot_request(int32_t dev)
{
    std::string request = sim_file("vo" + std::to_string(dev) + "_snapshot");
    if (request.empty() || access(request.c_str(), F_OK) != 0)
        return;
    vo_save_png(dev, sim_file("vo" + std::to_string(dev) + ".png"));
    // Removed only after the picture was attempted, so its disappearance tells the requester that
    // the request was handled. It goes even if saving failed; otherwise each refresh would try
    // again.
    unlink(request.c_str());
}

// The body of a device's refresh thread. The rate is passed in at the start and stays fixed, which
// is why the timing cannot be changed while the device is enabled.
void refresh_loop(int32_t dev, uint32_t rate)
{
    // Linux limits a thread's name to 16 bytes including the final zero.
    char name[16];
    snprintf(name, sizeof(name), "sim_vo%d", dev);
    pthread_setname_np(pthread_self(), name);
    VoState& state = vo();
    PacedThread& refresh = state.dev[dev].refresh;
    const double period_us = 1e6 / rate;
    const uint64_t start_us = monotonic_us();
    // Slot 0 is the start itself, so the first refresh comes one period later.
    for (uint64_t slot = 1;; ++slot) {
        // Each time is worked out from the start rather than from the last refresh, so rounding
        // does not add up. At 60 Hz the first two fall 16666 and 33333 us after the start.
        uint64_t due_us = start_us + uint64_t(double(slot) * period_us);
        // Sleeps without the state lock. A false result means that the thread was asked to stop.
        if (!refresh.sleep_until(due_us))
            return;
        uint64_t now_us = monotonic_us();
        // Missed refreshes are not made up. At 60 Hz, waking 110000 us after the start for slot 1
        // sets the slot to 6, and the loop's increment makes the next one due at 116666 us. A
        // delay of up to one period leaves the schedule alone.
        if (now_us > due_us + uint64_t(period_us))  // refreshes missed: go on from now
            slot = uint64_t(double(now_us - start_us) / period_us);
        std::string figures;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            VoDev& device = state.dev[dev];
            if (!device.enabled)  // taken down since the wake-up: its figures are gone
                return;
            // Read under the lock, so that no picture sent meanwhile is shown before it came.
            const uint64_t shown_us = monotonic_us();
            advance_locked(state.layer[dev], device, shown_us);
            ++device.refreshes;
            figures = figures_due_locked(state, shown_us);
        }
        // File work is done after the lock is released, so that senders and the other devices do
        // not wait for the disk.
        if (!figures.empty())
            publish_sim_file("vo_stats", figures);
        serve_snapshot_request(dev);
    }
}

}  // namespace

// Returns 0 for an invalid device and for a disabled one. The count starts again at each enable,
// so it can go down between two calls.
uint64_t vo_refresh_count(int32_t dev)
{
    if (!valid_dev(dev))
        return 0;
    VoState& state = vo();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.dev[dev].enabled ? state.dev[dev].refreshes : 0;
}

// Returns a copy, oldest first, that later refreshes do not change. The times are available after
// a disable too, until shutdown clears them.
std::vector<VoFrameTimes> vo_frame_times(int32_t dev)
{
    if (!valid_dev(dev))
        return {};
    VoState& state = vo();
    std::lock_guard<std::mutex> guard(state.lock);
    const std::deque<VoFrameTimes>& times = state.dev[dev].times;
    return std::vector<VoFrameTimes>(times.begin(), times.end());
}

// Can be called from any thread that does not hold the state lock. False comes back for an invalid
// or disabled device, or when the PNG is not written.
bool vo_save_png(int32_t dev, const std::string& path)
{
    if (!valid_dev(dev))
        return false;
    Scene scene;
    {
        // The lock covers only the collecting of references and rectangles; scaling and PNG
        // writing take far longer and follow after it.
        VoState& state = vo();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!take_scene_locked(state, dev, &scene))
            return false;
    }
    std::vector<uint8_t> canvas = render(scene);
    // Composed last, so the overlay regions lie over the channels' pictures whatever their
    // priority.
    rgn_compose(dev, canvas.data(), scene.width, scene.height);
    return write_png_rgb(path, canvas.data(), scene.width, scene.height, scene.width * 3);
}

// Takes a picture that comes along a binding. It reports no error: with a bad destination or a
// disabled channel the picture is dropped.
void vo_receive(const ss_mpp_chn& dst, const PictureRef& picture)
{
    if (!valid_chn(dst.dev_id, dst.chn_id))
        return;
    VoState& state = vo();
    {
        // An early look that saves the copy when the channel is off. It decides nothing final,
        // since the lock is released again while the picture is copied.
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.layer[dst.dev_id].chn[dst.chn_id].enabled)
            return;
    }
    const ss_video_frame& frame = picture->info.frame;
    VoFrameRef copy = copy_frame(frame, frame.virt_addr[0], frame.virt_addr[1]);
    std::lock_guard<std::mutex> guard(state.lock);
    VoChn& chn = state.layer[dst.dev_id].chn[dst.chn_id];
    // Looked at again because the channel may have been disabled during the copy; a picture queued
    // then would break the rule that a disabled channel holds none.
    if (!chn.enabled)
        return;
    chn.waiting.push_back(std::move(copy));
    // A full queue gives up its oldest picture, so the sender is never held back. These losses are
    // not part of `cut`, though stamped pictures show them as missing numbers.
    while (chn.waiting.size() > SS_VO_CHN_QUEUE_DEPTH)
        chn.waiting.pop_front();
}

void vo_shutdown()
{
    VoState& state = vo();
    std::vector<std::thread> threads;
    state.lent.clear();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        for (VoDev& dev : state.dev) {
            // Only asks the thread to stop. It is joined after the lock is released, because the
            // thread may be waiting for that very lock.
            threads.push_back(dev.refresh.request_stop());
            dev.enabled = false;
            // The device is reset member by member, not replaced as a whole, since its thread
            // still refers to `refresh` until it has been joined.
            dev.config = VoDevConfig{};
            dev.figures = VoFigures{};
            dev.times.clear();
        }
        state.published_us = 0;
        // Puts a fresh layer in place, which also drops the channels' queues, shown pictures,
        // thresholds and attributes.
        for (VoLayer& layer : state.layer)
            layer = VoLayer{};
    }
    join_all(threads);
}

}  // namespace sssim

using namespace sssim;

namespace {

using Guard = std::lock_guard<std::mutex>;

// Runs body(device, layer) on a device and the layer on it under the state lock.
template <typename Body>
int32_t with_device(int32_t dev, Body&& body)
{
    // The body runs with the lock held, so it must not call a function that takes the lock itself,
    // and it must not join a refresh thread. Its return value becomes the result of the call.
    if (!valid_dev(dev))
        return SS_ERR(SS_ID_VO, SS_ERR_INVALID_DEV);
    VoState& state = vo();
    Guard guard(state.lock);
    return body(state.dev[dev], state.layer[dev]);
}

// Runs body(device, layer) on a layer and the device under it under the state lock.
template <typename Body>
int32_t with_layer(int32_t layer, Body&& body)
{
    if (layer < 0 || layer >= SS_VO_MAX_LAYER)
        return SS_ERR(SS_ID_VO, SS_ERR_INVALID_DEV);
    // Checks the number once more as a device, so a layer without a device of the same number is
    // refused.
    return with_device(layer, body);
}

// Runs body(layer, channel) on a channel under the state lock.
template <typename Body>
int32_t with_channel(int32_t layer, int32_t chn, Body&& body)
{
    if (!valid_chn(layer, chn))
        return SS_ERR(SS_ID_VO, SS_ERR_INVALID_CHN);
    // Checks the channel first, so a bad layer or channel number is reported as an invalid channel
    // here.
    return with_layer(layer, [&](VoDev&, VoLayer& video_layer) {
        return body(video_layer, video_layer.chn[chn]);
    });
}

bool valid_pub_attr(const ss_vo_pub_attr& attr)
{
    if (attr.intf_type != SS_VO_INTF_BT1120 && attr.intf_type != SS_VO_INTF_HDMI)
        return false;
    // A standard timing needs only an entry in the table; its sync_info is not looked at.
    if (attr.intf_sync != SS_VO_OUT_USER)
        return standard_timing(attr.intf_sync) != nullptr;
    const ss_vo_sync_info& sync = attr.sync_info;
    bool interlaced = sync.iop == 0;
    // The second field counts only when interlaced: its height must then be positive, and both
    // fields together must stay within the limit.
    return sync.hact > 0 && sync.vact > 0 && sync.hact <= kMaxSide && sync.vact <= kMaxSide &&
           (!interlaced || (sync.bvact > 0 && uint32_t(sync.vact) + sync.bvact <= kMaxSide));
}

// The dividers must not be zero, and `frac` must fit in 24 bits, so 16777215 is its largest value.
bool valid_user_clock(const ss_vo_user_intf_sync_info& info)
{
    const ss_vo_pll& pll = info.pll;
    return (info.clk_source == SS_VO_CLK_SRC_PLL || info.clk_source == SS_VO_CLK_SRC_LCDMCLK) &&
           pll.fb_div > 0 && pll.frac < (1u << 24) && pll.ref_div > 0 && pll.post_div1 > 0 &&
           pll.post_div2 > 0 && info.pre_div > 0 && info.dev_div > 0;
}

// Logs a call that names a channel of a layer.
int32_t enter_chn(const char* name, int32_t layer, int32_t chn)
{
    return enter(name, "%d, %d", layer, chn);
}

}  // namespace

extern "C" {

int32_t ss_mpi_vo_set_pub_attr(int32_t dev, const ss_vo_pub_attr* attr)
{
    if (attr == nullptr) {
        // Logged even though it fails, so that the call appears in the record. The attributes
        // cannot be printed here, hence the shorter text.
        enter(__func__, "%d, null", dev);
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    }
    int32_t injected =
        attr->intf_sync == SS_VO_OUT_USER
            ? enter(__func__, "%d, intf %d, sync %d, user %ux%u%c", dev, attr->intf_type,
                    attr->intf_sync, attr->sync_info.hact, attr->sync_info.vact,
                    attr->sync_info.iop ? 'p' : 'i')
            : enter(__func__, "%d, intf %d, sync %d", dev, attr->intf_type, attr->intf_sync);
    if (injected)
        return injected;
    // Checked before the device number, so bad attributes for a bad device are reported as an
    // illegal parameter.
    if (!valid_pub_attr(*attr))
        return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
    return with_device(dev, [attr](VoDev& device, VoLayer&) {
        // Refused while enabled, because the refresh thread was given its rate at the start and
        // the layer's rectangle was checked against the present picture size.
        if (device.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        device.config.pub = *attr;
        device.config.pub_set = true;
        return 0;
    });
}

int32_t ss_mpi_vo_get_pub_attr(int32_t dev, ss_vo_pub_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    return with_device(dev, [attr](VoDev& device, VoLayer&) {
        if (!device.config.pub_set)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
        *attr = device.config.pub;
        return 0;
    });
}

int32_t ss_mpi_vo_set_user_intf_sync_info(int32_t dev, const ss_vo_user_intf_sync_info* info)
{
    if (info == nullptr) {
        enter(__func__, "%d, null", dev);
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    }
    if (int32_t injected =
            enter(__func__, "%d, source %d, pll %u %u %u %u %u, pre %u, dev %u", dev,
                  info->clk_source, info->pll.fb_div, info->pll.frac, info->pll.ref_div,
                  info->pll.post_div1, info->pll.post_div2, info->pre_div, info->dev_div))
        return injected;
    if (!valid_user_clock(*info))
        return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
    return with_device(dev, [info](VoDev& device, VoLayer&) {
        if (device.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        device.config.user_clock = *info;
        // ss_mpi_vo_enable asks for this flag when the device uses a user timing; standard timings
        // do without it.
        device.config.user_clock_set = true;
        return 0;
    });
}

int32_t ss_mpi_vo_set_dev_frame_rate(int32_t dev, uint32_t frame_rate)
{
    if (int32_t injected = enter(__func__, "%d, %u", dev, frame_rate))
        return injected;
    if (frame_rate == 0 || frame_rate > kMaxRate)
        return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
    return with_device(dev, [frame_rate](VoDev& device, VoLayer&) {
        if (device.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        // Used for user timings only; a standard timing brings its own rate from the table.
        device.config.user_rate = frame_rate;
        return 0;
    });
}

int32_t ss_mpi_vo_enable(int32_t dev)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    if (!sys_is_up())
        return SS_ERR(SS_ID_VO, SS_ERR_NOT_READY);
    return with_device(dev, [dev](VoDev& device, VoLayer&) {
        // Enabling a device twice is an error, unlike a layer or a channel, where a repeat
        // succeeds.
        if (device.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        const VoDevConfig& config = device.config;
        uint32_t width = 0, height = 0, rate = 0;
        if (config.pub.intf_sync == SS_VO_OUT_USER && !config.user_clock_set)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
        // Also catches a device whose public attributes were never set and a user timing whose
        // frame rate is still 0.
        if (!device_picture(config, &width, &height, &rate))
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
        // Started with the state lock held: the thread takes that lock before it looks at the
        // device, so it finds `enabled` set and the counters cleared, although both are written
        // after the start.
        device.refresh.start(refresh_loop, dev, rate);
        device.enabled = true;
        device.refreshes = 0;
        // The counters begin anew, while the recorded frame times are kept.
        device.figures = VoFigures{};
        return 0;
    });
}

int32_t ss_mpi_vo_disable(int32_t dev)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    std::thread refresh;
    int32_t result = with_device(dev, [&refresh](VoDev& device, VoLayer& layer) {
        // Taking down goes in the order channels, layer, device; each step refuses while the one
        // above it is still enabled.
        if (layer.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        refresh = device.refresh.request_stop();
        device.enabled = false;
        return 0;
    });
    // Not joinable when the call was refused or the device had no running thread; joining then
    // would throw.
    if (refresh.joinable())
        refresh.join();  // outside the lock, which the thread takes
    return result;
}

int32_t ss_mpi_vo_get_hdmi_param(int32_t dev, ss_vo_hdmi_param* param)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    if (param == nullptr)
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    return with_device(dev, [param](VoDev& device, VoLayer&) {
        if (!device.config.pub_set)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
        // The parameters exist for an HDMI output only, so the interface must have been chosen
        // first.
        if (device.config.pub.intf_type != SS_VO_INTF_HDMI)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_SUPPORT);
        *param = device.config.hdmi_param;
        return 0;
    });
}

int32_t ss_mpi_vo_set_hdmi_param(int32_t dev, const ss_vo_hdmi_param* param)
{
    if (param == nullptr) {
        enter(__func__, "%d, null", dev);
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    }
    if (int32_t injected =
            enter(__func__, "%d, matrix %d, %u %u %u %u", dev, param->csc.csc_matrix,
                  param->csc.luma, param->csc.contrast, param->csc.hue, param->csc.saturation))
        return injected;
    if (!valid_csc(param->csc))
        return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
    return with_device(dev, [param](VoDev& device, VoLayer&) {
        if (!device.config.pub_set)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
        if (device.config.pub.intf_type != SS_VO_INTF_HDMI)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_SUPPORT);
        // Accepted while the device is enabled as well, unlike the timing.
        device.config.hdmi_param = *param;
        return 0;
    });
}

int32_t ss_mpi_vo_set_video_layer_attr(int32_t layer, const ss_vo_video_layer_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, null", layer);
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    }
    const ss_rect& display = attr->display_rect;
    if (int32_t injected =
            enter(__func__, "%d, %ux%u at %d,%d, image %ux%u, rate %u, format %d, low delay %d",
                  layer, display.width, display.height, display.x, display.y, attr->img_size.width,
                  attr->img_size.height, attr->display_frame_rate, attr->pixel_format,
                  attr->low_delay_en))
        return injected;
    if (attr->img_size.width == 0 || attr->img_size.height == 0 ||
        attr->img_size.width > kMaxSide || attr->img_size.height > kMaxSide ||
        attr->display_frame_rate == 0 || attr->display_frame_rate > kMaxRate ||
        !known_format(attr->pixel_format))
        return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
    return with_layer(layer, [attr](VoDev& device, VoLayer& video_layer) {
        // The device must run already, since its picture size limits the display rectangle, and
        // the layer must be off, since its channels' rectangles depend on the image size.
        if (video_layer.enabled || !device.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        uint32_t width = 0, height = 0, rate = 0;
        // The result can be ignored: an enabled device passed this same test, and its
        // configuration cannot change while it is enabled.
        device_picture(device.config, &width, &height, &rate);
        if (!rect_inside(attr->display_rect, width, height))
            return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
        video_layer.attr = *attr;
        video_layer.attr_set = true;
        return 0;
    });
}

int32_t ss_mpi_vo_get_video_layer_attr(int32_t layer, ss_vo_video_layer_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d", layer))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    return with_layer(layer, [attr](VoDev&, VoLayer& video_layer) {
        if (!video_layer.attr_set)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
        *attr = video_layer.attr;
        return 0;
    });
}

int32_t ss_mpi_vo_enable_video_layer(int32_t layer)
{
    if (int32_t injected = enter(__func__, "%d", layer))
        return injected;
    return with_layer(layer, [](VoDev& device, VoLayer& video_layer) {
        if (!video_layer.attr_set)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
        if (!device.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        // A repeat changes nothing and succeeds.
        video_layer.enabled = true;
        return 0;
    });
}

int32_t ss_mpi_vo_disable_video_layer(int32_t layer)
{
    if (int32_t injected = enter(__func__, "%d", layer))
        return injected;
    return with_layer(layer, [](VoDev&, VoLayer& video_layer) {
        // One enabled channel is enough to refuse, so a disabled layer never has a running
        // channel.
        for (const VoChn& chn : video_layer.chn)
            if (chn.enabled)
                return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        video_layer.enabled = false;
        return 0;
    });
}

int32_t ss_mpi_vo_get_less_buf_attr(int32_t layer, ss_vo_less_buf_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d", layer))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    return with_layer(layer, [attr](VoDev&, VoLayer& video_layer) {
        *attr = video_layer.less_buf;
        return 0;
    });
}

int32_t ss_mpi_vo_set_less_buf_attr(int32_t layer, const ss_vo_less_buf_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, null", layer);
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    }
    if (int32_t injected =
            enter(__func__, "%d, enable %d, vtth %u", layer, attr->enable, attr->vtth))
        return injected;
    // The threshold is checked only when the mode is switched on; with enable 0 its value is
    // accepted as it is.
    if ((attr->enable != 0 && attr->enable != 1) ||
        (attr->enable == 1 && (attr->vtth == 0 || attr->vtth > 4096)))
        return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
    return with_layer(layer, [attr](VoDev&, VoLayer& video_layer) {
        // Works on a running layer, from the next refresh on.
        video_layer.less_buf = *attr;
        return 0;
    });
}

int32_t ss_mpi_vo_get_layer_csc(int32_t layer, ss_vo_csc* csc)
{
    if (int32_t injected = enter(__func__, "%d", layer))
        return injected;
    if (csc == nullptr)
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    return with_layer(layer, [csc](VoDev&, VoLayer& video_layer) {
        *csc = video_layer.csc;
        return 0;
    });
}

int32_t ss_mpi_vo_set_layer_csc(int32_t layer, const ss_vo_csc* csc)
{
    if (csc == nullptr) {
        enter(__func__, "%d, null", layer);
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    }
    if (int32_t injected = enter(__func__, "%d, matrix %d, %u %u %u %u", layer, csc->csc_matrix,
                                 csc->luma, csc->contrast, csc->hue, csc->saturation))
        return injected;
    if (!valid_csc(*csc))
        return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
    return with_layer(layer, [csc](VoDev&, VoLayer& video_layer) {
        video_layer.csc = *csc;
        return 0;
    });
}

int32_t ss_mpi_vo_set_chn_attr(int32_t layer, int32_t chn, const ss_vo_chn_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, %d, null", layer, chn);
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    }
    if (int32_t injected =
            enter(__func__, "%d, %d, %ux%u at %d,%d, priority %u", layer, chn, attr->rect.width,
                  attr->rect.height, attr->rect.x, attr->rect.y, attr->priority))
        return injected;
    return with_channel(layer, chn, [attr](VoLayer& video_layer, VoChn& channel) {
        // The layer must be enabled, because its image size is the limit for the channel's
        // rectangle.
        if (!video_layer.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        if (!rect_inside(attr->rect, video_layer.attr.img_size.width,
                         video_layer.attr.img_size.height))
            return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
        // May be changed while the channel is enabled: the next composed picture uses the new
        // rectangle and priority, and the queue is not touched.
        channel.attr = *attr;
        channel.attr_set = true;
        return 0;
    });
}

int32_t ss_mpi_vo_get_chn_attr(int32_t layer, int32_t chn, ss_vo_chn_attr* attr)
{
    if (int32_t injected = enter_chn(__func__, layer, chn))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    return with_channel(layer, chn, [attr](VoLayer&, VoChn& channel) {
        if (!channel.attr_set)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
        *attr = channel.attr;
        return 0;
    });
}

int32_t ss_mpi_vo_set_chn_recv_threshold(int32_t layer, int32_t chn, uint32_t threshold)
{
    if (int32_t injected = enter(__func__, "%d, %d, %u", layer, chn, threshold))
        return injected;
    if (threshold == 0 || threshold > SS_VO_MAX_RECV_THRESHOLD)
        return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
    return with_channel(layer, chn, [threshold](VoLayer&, VoChn& channel) {
        // Matters only until the channel starts to show. A channel that is showing goes on, and
        // the new value applies after the next clear or enable.
        channel.threshold = threshold;
        return 0;
    });
}

int32_t ss_mpi_vo_enable_chn(int32_t layer, int32_t chn)
{
    if (int32_t injected = enter_chn(__func__, layer, chn))
        return injected;
    return with_channel(layer, chn, [](VoLayer& video_layer, VoChn& channel) {
        if (!channel.attr_set)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
        if (!video_layer.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        // The layer may have been given a smaller image since the channel was set up.
        if (!rect_inside(channel.attr.rect, video_layer.attr.img_size.width,
                         video_layer.attr.img_size.height))
            return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
        // Enabling a running channel again keeps its queue, picture and pause. A fresh start
        // begins empty, so nothing from an earlier run can appear.
        if (!channel.enabled) {
            clear_channel_locked(channel, true);
            channel.paused = false;
            channel.enabled = true;
        }
        return 0;
    });
}

int32_t ss_mpi_vo_disable_chn(int32_t layer, int32_t chn)
{
    if (int32_t injected = enter_chn(__func__, layer, chn))
        return injected;
    return with_channel(layer, chn, [](VoLayer&, VoChn& channel) {
        // Done without asking whether the channel is enabled, so a repeated disable succeeds. The
        // shown picture goes too, and the background shows through.
        clear_channel_locked(channel, true);
        channel.paused = false;
        channel.enabled = false;
        return 0;
    });
}

int32_t ss_mpi_vo_pause_chn(int32_t layer, int32_t chn)
{
    if (int32_t injected = enter_chn(__func__, layer, chn))
        return injected;
    return with_channel(layer, chn, [](VoLayer&, VoChn& channel) {
        if (!channel.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        // The refresh thread skips the channel from now on, and the screen keeps its present
        // picture.
        channel.paused = true;
        return 0;
    });
}

int32_t ss_mpi_vo_resume_chn(int32_t layer, int32_t chn)
{
    if (int32_t injected = enter_chn(__func__, layer, chn))
        return injected;
    return with_channel(layer, chn, [](VoLayer&, VoChn& channel) {
        if (!channel.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        // Showing goes on with the oldest picture still waiting, one per refresh, so the delay
        // built up during the pause remains unless less-buffer mode cuts it.
        channel.paused = false;
        return 0;
    });
}

int32_t ss_mpi_vo_clear_chn_buf(int32_t layer, int32_t chn, int32_t clear_all)
{
    if (int32_t injected = enter(__func__, "%d, %d, %d", layer, chn, clear_all))
        return injected;
    return with_channel(layer, chn, [clear_all](VoLayer&, VoChn& channel) {
        if (!channel.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        // With clear_all 0 the last picture stays on the screen; any other value removes it as
        // well.
        clear_channel_locked(channel, clear_all != 0);
        return 0;
    });
}

// Queues a copy of the caller's picture and returns without waiting: a full queue drops its oldest
// picture, and the timeout is only logged.
int32_t ss_mpi_vo_send_frame(int32_t layer, int32_t chn, const ss_video_frame_info* frame,
                             int32_t timeout_ms)
{
    if (frame == nullptr) {
        enter(__func__, "%d, %d, null, %d", layer, chn, timeout_ms);
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    }
    const ss_video_frame& picture = frame->frame;
    if (int32_t injected =
            enter(__func__, "%d, %d, %ux%u, format %d, frame %u, %d", layer, chn, picture.width,
                  picture.height, picture.pixel_format, picture.time_ref, timeout_ms))
        return injected;
    if (!valid_chn(layer, chn))
        return SS_ERR(SS_ID_VO, SS_ERR_INVALID_CHN);
    // Multiplied in 64 bits, since stride times height may not fit in 32.
    uint64_t luma_bytes = uint64_t(picture.stride[0]) * picture.height;
    uint64_t chroma_bytes =
        uint64_t(picture.stride[1]) * chroma_rows(picture.height, picture.pixel_format);
    // Each stride must cover a packed row, because copy_frame reads that many bytes from every
    // row: width 719 needs at least 719 luma and 720 chroma bytes.
    if (!known_format(picture.pixel_format) || picture.width == 0 || picture.height == 0 ||
        picture.width > kMaxSide || picture.height > kMaxSide ||
        picture.stride[0] < picture.width || picture.stride[1] < chroma_row_bytes(picture.width) ||
        !vb_address_in_block(picture.phys_addr[0], uint32_t(luma_bytes)) ||
        !vb_address_in_block(picture.phys_addr[1], uint32_t(chroma_bytes)))
        return SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
    {
        VoState& state = vo();
        // Refuses a disabled channel before the costly copy. The lock is let go during the copy,
        // so the check is repeated when the picture is queued.
        Guard guard(state.lock);
        if (!state.layer[layer].chn[chn].enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
    }
    // Pool memory lies in the process: a block's physical address is its address.
    VoFrameRef copy =
        copy_frame(picture, reinterpret_cast<const uint8_t*>(uintptr_t(picture.phys_addr[0])),
                   reinterpret_cast<const uint8_t*>(uintptr_t(picture.phys_addr[1])));
    return with_channel(layer, chn, [&copy](VoLayer&, VoChn& channel) {
        if (!channel.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        channel.waiting.push_back(std::move(copy));
        while (channel.waiting.size() > SS_VO_CHN_QUEUE_DEPTH)
            channel.waiting.pop_front();
        return 0;
    });
}

int32_t ss_mpi_vo_query_chn_status(int32_t layer, int32_t chn, ss_vo_queue_status* status)
{
    if (int32_t injected = enter_chn(__func__, layer, chn))
        return injected;
    if (status == nullptr)
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    return with_channel(layer, chn, [status](VoLayer&, VoChn& channel) {
        if (!channel.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        // Counts the pictures still waiting; the one on the screen is not included.
        status->chn_buf_used = uint32_t(channel.waiting.size());
        return 0;
    });
}

int32_t ss_mpi_vo_get_chn_frame(int32_t layer, int32_t chn, ss_video_frame_info* frame,
                                int32_t timeout_ms)
{
    if (int32_t injected = enter(__func__, "%d, %d, %d", layer, chn, timeout_ms))
        return injected;
    if (frame == nullptr)
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    // Holding a reference keeps the picture alive after the lock is released, so the copying below
    // does not hold up the refresh threads.
    VoFrameRef shown;
    int32_t result = with_channel(layer, chn, [&shown](VoLayer&, VoChn& channel) {
        if (!channel.enabled)
            return SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
        shown = channel.shown;
        // An enabled channel that has shown nothing yet gives "buffer empty" at once; the timeout
        // is only logged.
        return shown ? 0 : SS_ERR(SS_ID_VO, SS_ERR_BUF_EMPTY);
    });
    if (result != 0)
        return result;
    auto picture = std::make_shared<Picture>();
    // The caller gets a separate block from the common pool, so what it writes there does not
    // change the picture on the screen.
    picture->block = take_common_block(picture_bytes(shown->width, shown->height, shown->format));
    if (!picture->block ||
        !layout_picture(picture->block, shown->width, shown->height, shown->format, &picture->info))
        return SS_ERR(SS_ID_VO, SS_ERR_NO_BUF);
    ss_video_frame& lent = picture->info.frame;
    // The reverse of copy_frame: packed rows are spread out to the strides that layout_picture
    // chose for the block.
    for (uint32_t y = 0; y < shown->height; ++y)
        std::memcpy(lent.virt_addr[0] + size_t(y) * lent.stride[0],
                    shown->luma.data() + size_t(y) * shown->width, shown->width);
    const uint32_t row_bytes = chroma_row_bytes(shown->width);
    for (uint32_t row = 0; row < chroma_rows(shown->height, shown->format); ++row)
        std::memcpy(lent.virt_addr[1] + size_t(row) * lent.stride[1],
                    shown->chroma.data() + size_t(row) * row_bytes, row_bytes);
    lent.time_ref = shown->time_ref;
    lent.pts = shown->pts;
    picture->info.mod_id = SS_ID_VO;
    *frame = picture->info;
    // Recorded as lent, so that ss_mpi_vo_release_chn_frame can recognise the frame when it is
    // given back.
    vo().lent.lend(picture);
    return 0;
}

int32_t ss_mpi_vo_release_chn_frame(int32_t layer, int32_t chn, const ss_video_frame_info* frame)
{
    if (int32_t injected = enter(__func__, "%d, %d", layer, chn))
        return injected;
    if (frame == nullptr)
        return SS_ERR(SS_ID_VO, SS_ERR_NULL_PTR);
    if (!valid_chn(layer, chn))
        return SS_ERR(SS_ID_VO, SS_ERR_INVALID_CHN);
    // The frame itself decides whether it can be returned. The channel need not be enabled, so a
    // picture can be given back after its channel was disabled.
    return vo().lent.give_back(*frame) ? 0 : SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);
}

}  // extern "C"

// Each ss_mpi_vo_ call above has one line here, named without the ss_mpi_ prefix.
SS_MPI_ALIAS(vo_set_pub_attr);
SS_MPI_ALIAS(vo_get_pub_attr);
SS_MPI_ALIAS(vo_set_user_intf_sync_info);
SS_MPI_ALIAS(vo_set_dev_frame_rate);
SS_MPI_ALIAS(vo_enable);
SS_MPI_ALIAS(vo_disable);
SS_MPI_ALIAS(vo_get_hdmi_param);
SS_MPI_ALIAS(vo_set_hdmi_param);
SS_MPI_ALIAS(vo_set_video_layer_attr);
SS_MPI_ALIAS(vo_get_video_layer_attr);
SS_MPI_ALIAS(vo_enable_video_layer);
SS_MPI_ALIAS(vo_disable_video_layer);
SS_MPI_ALIAS(vo_get_less_buf_attr);
SS_MPI_ALIAS(vo_set_less_buf_attr);
SS_MPI_ALIAS(vo_get_layer_csc);
SS_MPI_ALIAS(vo_set_layer_csc);
SS_MPI_ALIAS(vo_set_chn_attr);
SS_MPI_ALIAS(vo_get_chn_attr);
SS_MPI_ALIAS(vo_set_chn_recv_threshold);
SS_MPI_ALIAS(vo_enable_chn);
SS_MPI_ALIAS(vo_disable_chn);
SS_MPI_ALIAS(vo_pause_chn);
SS_MPI_ALIAS(vo_resume_chn);
SS_MPI_ALIAS(vo_clear_chn_buf);
SS_MPI_ALIAS(vo_send_frame);
SS_MPI_ALIAS(vo_query_chn_status);
SS_MPI_ALIAS(vo_get_chn_frame);
SS_MPI_ALIAS(vo_release_chn_frame);
