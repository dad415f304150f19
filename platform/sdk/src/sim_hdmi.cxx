// The HDMI transmitter: its module and open state, attributes, mute, infoframes and the
// callback that hears its events, which tests raise through hdmi_event.
#include "sim_core.h"
#include "ss_mpi_hdmi.h"
#include "ss_sim.h"

#include <pthread.h>

#include <mutex>
#include <thread>
#include <vector>

namespace sssim {
namespace {

// Keeps one simulated transmitter behind a mutex and lets the C entry points drive it. They report
// to enter first and normally return its nonzero result before touching state. Calls that need an
// open transmitter then run their work through with_open, which checks the id and open flag under
// the lock. A transmitter runs only after init, open, set_attr and start in that order; close or
// deinit discards what it held. hdmi_state gives tests a snapshot, and hdmi_event calls the
// registered callback with the lock released.
constexpr uint32_t kMaxPixelClockKhz = 600000;
constexpr uint8_t kVendorInfoframeType = 0x81;
constexpr uint8_t kVendorInfoframeVersion = 0x01;
constexpr uint8_t kVendorMinLength = 3;  // the OUI

// get_attr returns these values until a set_attr succeeds. They do not count as a configuration,
// so start still refuses.
ss_hdmi_attr default_attr()
{
    ss_hdmi_attr attr{};
    attr.hdmi_en = 1;
    attr.video_format = SS_HDMI_VIDEO_FORMAT_1080P_60;
    attr.deep_color_mode = SS_HDMI_DEEP_COLOR_24BIT;
    attr.audio_en = 1;
    attr.sample_rate = SS_HDMI_SAMPLE_RATE_48K;
    attr.bit_depth = SS_HDMI_BIT_DEPTH_16;
    return attr;
}

// What an open transmitter holds; all of it goes with the close.
struct Transmitter {
    bool started = false;
    bool av_mute = false;
    // Tells a real configuration from the defaults already in attr; start depends on it.
    bool attr_set = false;
    ss_hdmi_attr attr = default_attr();
    bool callback_set = false;
    ss_hdmi_callback_func callback{};
    // An entry of infoframe means something only where its flag here is true.
    bool infoframe_set[SS_INFOFRAME_TYPE_BUTT] = {};
    ss_hdmi_infoframe infoframe[SS_INFOFRAME_TYPE_BUTT] = {};
};

struct HdmiSim {
    // Guards all the members below. It is not recursive, so code already under it must not lock
    // again.
    std::mutex lock;
    // open is never true while this is false: opening checks it, and whatever clears it closes the
    // transmitter first.
    bool module_up = false;
    bool open = false;
    // Kept outside Transmitter so that close and deinit leave the cable as it is; only hdmi_event
    // and hdmi_shutdown change it.
    bool sink_connected = true;
    Transmitter tx;
};

HdmiSim& hdmi()
{
    static HdmiSim& state = *new HdmiSim;  // never destroyed, like the other units
    return state;
}

bool known_format(int32_t format)
{
    return format >= 0 && format < SS_HDMI_VIDEO_FORMAT_BUTT;
}

bool valid_attr(const ss_hdmi_attr& attr)
{
    // Deep colour is tested as a range, while sample rate and bit depth must equal one of the
    // listed values.
    if (!known_format(attr.video_format) || attr.deep_color_mode < SS_HDMI_DEEP_COLOR_24BIT ||
        attr.deep_color_mode > SS_HDMI_DEEP_COLOR_36BIT)
        return false;
    if (attr.sample_rate != SS_HDMI_SAMPLE_RATE_32K &&
        attr.sample_rate != SS_HDMI_SAMPLE_RATE_44K && attr.sample_rate != SS_HDMI_SAMPLE_RATE_48K)
        return false;
    if (attr.bit_depth != SS_HDMI_BIT_DEPTH_16 && attr.bit_depth != SS_HDMI_BIT_DEPTH_24)
        return false;
    // pix_clk matters only for the customer-defined format: there 0 and 600001 are refused and
    // 600000 passes. With other formats it is ignored.
    return attr.video_format != SS_HDMI_VIDEO_FORMAT_VESA_CUSTOMER_DEFINE ||
           (attr.pix_clk > 0 && attr.pix_clk <= kMaxPixelClockKhz);
}

// The length of an infoframe's payload, whatever its type (the union's members share it).
uint8_t infoframe_length(const ss_hdmi_infoframe& infoframe)
{
    return infoframe.infoframe_unit.vendor_spec_infoframe.length;
}

bool valid_infoframe(const ss_hdmi_infoframe& infoframe)
{
    // The type later indexes the arrays in Transmitter, so it must be within them before anything
    // is stored.
    if (infoframe.infoframe_type < 0 || infoframe.infoframe_type >= SS_INFOFRAME_TYPE_BUTT)
        return false;
    uint8_t length = infoframe_length(infoframe);
    // A vendor payload begins with its 3-byte OUI, so length 2 is refused and 3 passes. Other
    // types may have length 0.
    if (infoframe.infoframe_type == SS_INFOFRAME_TYPE_VENDORSPEC && length < kVendorMinLength)
        return false;
    // vendor_packet copies length bytes out of the payload and relies on this bound.
    return length <= SS_HDMI_VENDOR_USER_DATA_MAX_LEN;
}

// The vendor-specific infoframe as the link carries it: header, check sum, payload; the check
// sum makes all its bytes add up to 0 modulo 256.
std::vector<uint8_t> vendor_packet(const ss_hdmi_vendorspec_infoframe& vendor)
{
    // The check sum's place holds 0 while summing, so it does not affect the result.
    std::vector<uint8_t> packet = {kVendorInfoframeType, kVendorInfoframeVersion, vendor.length, 0};
    packet.insert(packet.end(), vendor.payload, vendor.payload + vendor.length);
    uint8_t sum = 0;
    for (uint8_t byte : packet)
        sum = uint8_t(sum + byte);
    // For the payload 1, 2, 3 the sum is 0x81 + 0x01 + 0x03 + 6 = 0x8B, so this byte becomes 0x75
    // and the total 0x100. A sum of 0 gives 0x100, which the cast turns into 0.
    packet[3] = uint8_t(0x100 - sum);
    return packet;
}

// Closes the transmitter (lock held): all that it held goes with it.
void close_locked(HdmiSim& state)
{
    state.open = false;
    state.tx = Transmitter{};
}

// Runs body(transmitter) on the open transmitter under the lock.
template <typename Body>
int32_t with_open(int32_t id, Body&& body)
{
    if (id != SS_HDMI_ID_0)
        return SS_ERR(SS_ID_HDMI, SS_ERR_INVALID_DEV);
    HdmiSim& state = hdmi();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.open)
        return SS_ERR(SS_ID_HDMI, SS_ERR_UNEXIST);
    return body(state.tx);
}

}  // namespace

// Restores the initial state from whatever state it finds, without passing through enter. Unlike
// deinit it also plugs the sink back in.
void hdmi_shutdown()
{
    HdmiSim& state = hdmi();
    std::lock_guard<std::mutex> guard(state.lock);
    close_locked(state);
    state.module_up = false;
    state.sink_connected = true;
}

// All fields are copied under one lock, so they belong to the same moment. A closed transmitter
// shows the defaults.
HdmiState hdmi_state()
{
    HdmiSim& state = hdmi();
    std::lock_guard<std::mutex> guard(state.lock);
    HdmiState out;
    out.module_up = state.module_up;
    out.open = state.open;
    out.started = state.tx.started;
    out.av_mute = state.tx.av_mute;
    out.callback_registered = state.tx.callback_set;
    out.sink_connected = state.sink_connected;
    out.attr_set = state.tx.attr_set;
    out.attr = state.tx.attr;
    // Without a stored vendor infoframe, out.vendor_infoframe keeps its initial value.
    if (state.tx.infoframe_set[SS_INFOFRAME_TYPE_VENDORSPEC])
        out.vendor_infoframe = vendor_packet(
            state.tx.infoframe[SS_INFOFRAME_TYPE_VENDORSPEC].infoframe_unit.vendor_spec_infoframe);
    return out;
}

// Returns true only if a callback was run; the plug state may have changed even when it returns
// false.
bool hdmi_event(int32_t event)
{
    ss_hdmi_callback_func callback{};
    {
        HdmiSim& state = hdmi();
        std::lock_guard<std::mutex> guard(state.lock);
        // The plug state is updated before the callback check, so a hotplug counts even while the
        // transmitter is closed.
        if (event == SS_HDMI_EVENT_HOTPLUG)
            state.sink_connected = true;
        else if (event == SS_HDMI_EVENT_NO_PLUG)
            state.sink_connected = false;
        if (!state.open || !state.tx.callback_set)
            return false;
        // Copied so that the call can be made after the lock is released; a callback that used the
        // transmitter under the lock would deadlock.
        callback = state.tx.callback;
    }
    // The SDK's event thread; the callback may call back into the transmitter.
    std::thread events([callback, event] {
        // Linux allows 15 characters in a thread name; this one has 14.
        pthread_setname_np(pthread_self(), "sim_hdmi_event");
        callback.hdmi_event_callback(event, callback.private_data);
    });
    // Waiting here means the callback has finished when hdmi_event returns. The caller must not
    // hold a lock that the callback needs.
    events.join();
    return true;
}

}  // namespace sssim

using namespace sssim;

extern "C" {

int32_t ss_mpi_hdmi_init(void)
{
    if (int32_t injected = enter(__func__))
        return injected;
    HdmiSim& state = hdmi();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.module_up)
        return SS_ERR(SS_ID_HDMI, SS_ERR_EXIST);
    state.module_up = true;
    return 0;
}

// Succeeds even if the module is not up, and closes an open transmitter itself.
int32_t ss_mpi_hdmi_deinit(void)
{
    if (int32_t injected = enter(__func__))
        return injected;
    HdmiSim& state = hdmi();
    std::lock_guard<std::mutex> guard(state.lock);
    close_locked(state);
    state.module_up = false;
    return 0;
}

int32_t ss_mpi_hdmi_open(int32_t id)
{
    if (int32_t injected = enter(__func__, "%d", id))
        return injected;
    // with_open cannot serve here because it demands an open transmitter, so the id check is
    // repeated.
    if (id != SS_HDMI_ID_0)
        return SS_ERR(SS_ID_HDMI, SS_ERR_INVALID_DEV);
    HdmiSim& state = hdmi();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.module_up)
        return SS_ERR(SS_ID_HDMI, SS_ERR_NOT_READY);
    if (state.open)
        return SS_ERR(SS_ID_HDMI, SS_ERR_EXIST);
    // tx needs no reset: it is fresh from construction or from the last close_locked.
    state.open = true;
    return 0;
}

int32_t ss_mpi_hdmi_close(int32_t id)
{
    if (int32_t injected = enter(__func__, "%d", id))
        return injected;
    // The open flag lies in HdmiSim, outside the Transmitter passed in, hence the call to hdmi().
    // A second close gets SS_ERR_UNEXIST.
    return with_open(id, [](Transmitter&) {
        close_locked(hdmi());  // under the lock with_open holds
        return 0;
    });
}

int32_t ss_mpi_hdmi_start(int32_t id)
{
    if (int32_t injected = enter(__func__, "%d", id))
        return injected;
    return with_open(id, [](Transmitter& tx) {
        if (!tx.attr_set)
            return SS_ERR(SS_ID_HDMI, SS_ERR_NOT_CONFIG);
        tx.started = true;
        return 0;
    });
}

int32_t ss_mpi_hdmi_stop(int32_t id)
{
    if (int32_t injected = enter(__func__, "%d", id))
        return injected;
    // The attributes survive a stop, so start may follow directly. Stopping a stopped transmitter
    // succeeds.
    return with_open(id, [](Transmitter& tx) {
        tx.started = false;
        return 0;
    });
}

int32_t ss_mpi_hdmi_get_attr(int32_t id, ss_hdmi_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d", id))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_HDMI, SS_ERR_NULL_PTR);
    return with_open(id, [attr](Transmitter& tx) {
        *attr = tx.attr;
        return 0;
    });
}

int32_t ss_mpi_hdmi_set_attr(int32_t id, const ss_hdmi_attr* attr)
{
    // Tested before the normal enter call because that one reads attr's fields. The call is still
    // reported, but the null error wins over an injected one.
    if (attr == nullptr) {
        enter(__func__, "%d, null", id);
        return SS_ERR(SS_ID_HDMI, SS_ERR_NULL_PTR);
    }
    if (int32_t injected = enter(__func__, "%d, format %d, pix_clk %u, hdmi %d, audio %d", id,
                                 attr->video_format, attr->pix_clk, attr->hdmi_en, attr->audio_en))
        return injected;
    // Checked before the open state, so bad attributes on a closed transmitter give
    // SS_ERR_ILLEGAL_PARAM. Attributes set earlier stay in force.
    if (!valid_attr(*attr))
        return SS_ERR(SS_ID_HDMI, SS_ERR_ILLEGAL_PARAM);
    return with_open(id, [attr](Transmitter& tx) {
        tx.attr = *attr;
        tx.attr_set = true;
        return 0;
    });
}

int32_t ss_mpi_hdmi_set_av_mute(int32_t id, int32_t mute_en)
{
    if (int32_t injected = enter(__func__, "%d, %d", id, mute_en))
        return injected;
    return with_open(id, [mute_en](Transmitter& tx) {
        tx.av_mute = mute_en != 0;
        return 0;
    });
}

int32_t ss_mpi_hdmi_register_callback(int32_t id, const ss_hdmi_callback_func* func)
{
    if (int32_t injected = enter(__func__, "%d", id))
        return injected;
    if (func == nullptr || func->hdmi_event_callback == nullptr)
        return SS_ERR(SS_ID_HDMI, SS_ERR_NULL_PTR);
    return with_open(id, [func](Transmitter& tx) {
        // There is one callback slot; even registering the same callback twice is refused until it
        // is unregistered.
        if (tx.callback_set)
            return SS_ERR(SS_ID_HDMI, SS_ERR_EXIST);
        // The struct is copied, so the caller's may go after the call; what private_data points to
        // must outlive the registration.
        tx.callback = *func;
        tx.callback_set = true;
        return 0;
    });
}

int32_t ss_mpi_hdmi_unregister_callback(int32_t id, const ss_hdmi_callback_func* func)
{
    if (int32_t injected = enter(__func__, "%d", id))
        return injected;
    if (func == nullptr)
        return SS_ERR(SS_ID_HDMI, SS_ERR_NULL_PTR);
    return with_open(id, [func](Transmitter& tx) {
        // Both function and private_data must match the registered pair, otherwise the
        // registration stays.
        if (!tx.callback_set || tx.callback.hdmi_event_callback != func->hdmi_event_callback ||
            tx.callback.private_data != func->private_data)
            return SS_ERR(SS_ID_HDMI, SS_ERR_UNEXIST);
        tx.callback_set = false;
        tx.callback = ss_hdmi_callback_func{};
        return 0;
    });
}

int32_t ss_mpi_hdmi_get_sink_capability(int32_t id, ss_hdmi_sink_capability* cap)
{
    if (int32_t injected = enter(__func__, "%d", id))
        return injected;
    if (cap == nullptr)
        return SS_ERR(SS_ID_HDMI, SS_ERR_NULL_PTR);
    return with_open(id, [cap](Transmitter&) {
        // Read under the lock that with_open holds. Without a sink, *cap is left untouched.
        if (!hdmi().sink_connected)
            return SS_ERR(SS_ID_HDMI, SS_ERR_NOT_READY);
        *cap = ss_hdmi_sink_capability{1, 1, SS_HDMI_VIDEO_FORMAT_1080P_60};
        return 0;
    });
}

int32_t ss_mpi_hdmi_get_infoframe(int32_t id, ss_hdmi_infoframe_type type,
                                  ss_hdmi_infoframe* infoframe)
{
    if (int32_t injected = enter(__func__, "%d, %d", id, int(type)))
        return injected;
    if (infoframe == nullptr)
        return SS_ERR(SS_ID_HDMI, SS_ERR_NULL_PTR);
    if (type < 0 || type >= SS_INFOFRAME_TYPE_BUTT)
        return SS_ERR(SS_ID_HDMI, SS_ERR_ILLEGAL_PARAM);
    return with_open(id, [type, infoframe](Transmitter& tx) {
        // A type that was never set is no error: the caller gets an empty infoframe carrying the
        // requested type.
        if (tx.infoframe_set[type]) {
            *infoframe = tx.infoframe[type];
        } else {
            *infoframe = ss_hdmi_infoframe{};
            infoframe->infoframe_type = type;
        }
        return 0;
    });
}

int32_t ss_mpi_hdmi_set_infoframe(int32_t id, const ss_hdmi_infoframe* infoframe)
{
    if (infoframe == nullptr) {
        enter(__func__, "%d, null", id);
        return SS_ERR(SS_ID_HDMI, SS_ERR_NULL_PTR);
    }
    // The length can be reported before the type is checked because infoframe_length does not
    // depend on the type.
    if (int32_t injected = enter(__func__, "%d, type %d, length %u", id, infoframe->infoframe_type,
                                 unsigned(infoframe_length(*infoframe))))
        return injected;
    if (!valid_infoframe(*infoframe))
        return SS_ERR(SS_ID_HDMI, SS_ERR_ILLEGAL_PARAM);
    return with_open(id, [infoframe](Transmitter& tx) {
        // Replaces the earlier infoframe of this type and leaves the other types alone.
        tx.infoframe[infoframe->infoframe_type] = *infoframe;
        tx.infoframe_set[infoframe->infoframe_type] = true;
        return 0;
    });
}

}  // extern "C"

SS_MPI_ALIAS(hdmi_init);
SS_MPI_ALIAS(hdmi_deinit);
SS_MPI_ALIAS(hdmi_open);
SS_MPI_ALIAS(hdmi_close);
SS_MPI_ALIAS(hdmi_start);
SS_MPI_ALIAS(hdmi_stop);
SS_MPI_ALIAS(hdmi_get_attr);
SS_MPI_ALIAS(hdmi_set_attr);
SS_MPI_ALIAS(hdmi_set_av_mute);
SS_MPI_ALIAS(hdmi_register_callback);
SS_MPI_ALIAS(hdmi_unregister_callback);
SS_MPI_ALIAS(hdmi_get_sink_capability);
SS_MPI_ALIAS(hdmi_get_infoframe);
SS_MPI_ALIAS(hdmi_set_infoframe);
