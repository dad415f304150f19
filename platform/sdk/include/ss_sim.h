#ifndef SS_SIM_H
#define SS_SIM_H

// Controls of the simulated media SDK, for tests and for the box simulation. Not part of the
// SDK's own interface: the firmware never includes this header.
//
// Input of the simulated board: the text file "sim/video_input" under the box root ($VX_ROOT)
// holds the picture that the board's video input presents, as "<width>x<height><p|i><rate>",
// for example "1920x1080p60" (the default when the file is missing or unreadable),
// "1920x1080i60" or "1920x1080p59.94", or "none" (board_settings.h). Every video input device
// presents that picture; a channel takes its size and rate when it is enabled, and while the
// setting says "none" (looked at every 50 ms) it delivers no picture. An interlaced input delivers
// woven pictures (SS_VIDEO_FIELD_INTERLACED) at the given rate. A capture channel delivers pictures
// of the input's size whatever size it was set to, in the pixel format it was set to; a picture
// that no free pool block holds is lost.
//
// Test pattern: colour bars, a white block that moves by one step per picture, and at the top a
// stamp of 24 x 4 cells (each 1/24 of the width and 1/27 of the height, black or white luma)
// holding a white and a black reference cell, the frame number (32 bits), the capture time
// (48 bits, microseconds of CLOCK_MONOTONIC) and an 8-bit check. The cells are large enough to
// be read back after scaling and lossy compression. Over the bottom of the picture lies a band
// of camera-like detail: a texture that pans and drifts with the frame number under grain that
// changes from picture to picture, so that the encoder spends bits on it as on a camera's
// video. The text file "sim/video_detail" under the box root holds the band's share of the
// picture height in percent (0 to 100, default kDefaultDetailShare; the band never covers the
// stamp); a channel reads it when it is enabled.
//
// Audio input: a sine tone at a quarter of full scale, the same on every channel, whose
// frequency steps at every whole second of the capture (counted in samples from the channel's
// enable): tone_frequency(second). A gap or a repeated stretch of audio therefore shows as a
// step at the wrong place, both to the ear and to a measurement.
//
// Video output: each enabled output device refreshes at its frame rate and shows what its layer
// is composed of (ss_mpi_vo.h). Its current picture is saved as PNG on request: by a test
// (vo_save_png) or through the box root, where the file "sim/vo<dev>_snapshot" asks device dev
// for a picture; the device, while enabled, answers at its next refresh by writing
// "sim/vo<dev>.png" (whole once it is there) and removing the request.
//
// HDMI output: the transmitter's state and the infoframes it sends are readable (hdmi_state);
// a test plugs the sink in or pulls it out (hdmi_event), which reaches the registered callback.

#include "ss_mpi_hdmi.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace sssim {

// Tears every unit down (as the board's power-on state), forgets the call log and every
// failure still to be injected.
void reset();

// The call log: one line per SDK call, oldest first, as "<ss_mpi_name>(<arguments>)", e.g.
// "ss_mpi_vpss_create_grp(1, 1920x1080)". Both spellings of a call are logged by their ss_ name.
// The log keeps the latest 100000 calls.
std::vector<std::string> calls();
void clear_calls();

// Makes a later call of the named operation (its ss_mpi_ name) fail with code: the call after
// `skip` calls that still succeed; `times` calls in a row fail.
void fail(const std::string& name, int32_t code, unsigned skip = 0, unsigned times = 1);

struct InputMode {
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t rate = 60;  // whole pictures per second (60 for 59.94)
    bool interlaced = false;
    bool present = true;       // false: nothing plugged in ("none")
    double exact_rate = 60.0;  // pictures per second (59.94... for 59.94)
};

// The input the simulated board presents now (the box root's setting "sim/video_input", read
// as board_settings.h says, else the default).
InputMode input_mode();

// The share of the picture height, in percent, that the detail band covers by default.
constexpr uint32_t kDefaultDetailShare = 60;
// The band's share that the box root sets now (the default when the file is missing or bad).
uint32_t detail_share();
// Reads a share setting such as "40"; false for a malformed one or one above 100.
bool parse_detail_share(const std::string& text, uint32_t* percent);

struct Stamp {
    uint32_t frame;       // frame number of the capture
    uint64_t capture_us;  // capture time, CLOCK_MONOTONIC microseconds (48 bits)
};

// Reads the stamp from the luma plane of a picture of the test pattern (of any size); false
// when no valid stamp is there.
bool read_stamp(const uint8_t* luma, uint32_t width, uint32_t height, uint32_t stride,
                Stamp* stamp);
// Writes the stamp into a luma plane (the video input does this for each picture).
void write_stamp(uint8_t* luma, uint32_t width, uint32_t height, uint32_t stride,
                 const Stamp& stamp);

// Makes the next frame that encoder channel chn encodes carry `count` filler-data NAL units
// after its slices, one pack each (a frame with more packs than a stream table may hold).
void venc_add_filler_packs(int32_t chn, unsigned count);

// What an encoder channel has encoded since the process began, and the pictures it dropped:
// those it could not begin to encode before the next one came, and frames that found no room
// in its stream buffer.
struct VencStats {
    uint64_t frames;
    uint64_t bytes;
    uint64_t dropped;
};
VencStats venc_stats(int32_t chn);

// The times of one encoded frame of a channel (CLOCK_MONOTONIC microseconds): the stamp of the
// picture it was made from, when its stream became available to ss_mpi_venc_get_stream and
// when the firmware released it (0 while it is held). The firmware releases a frame's stream
// once it has written the frame's record, so that release - capture is the capture-to-record
// latency.
struct VencFrameTimes {
    uint32_t seq;  // the frame's stream sequence number (ss_venc_stream.seq)
    Stamp capture;
    uint64_t available_us;
    uint64_t released_us;
};
// The latest frames of a channel (up to 8192), oldest first.
std::vector<VencFrameTimes> venc_frame_times(int32_t chn);

// The counts go, once a second, into the box root's "sim/venc_stats": a line
// "time_us <CLOCK_MONOTONIC microseconds of the publication>", then one line per channel that
// has encoded: "chn <n> codec <h264|h265> rate_kbps <configured (maximum) bit rate> frames
// <count> bytes <count> dropped <count> latency_p50_us <us> latency_p99_us <us>", the latencies
// being capture to release of the frames released since the previous publication (0 for none).
// While the box root holds the file "sim/venc_tap" (the board's debug tap), every channel also
// writes what it encodes to "sim/venc<n>.h264" or "sim/venc<n>.h265" in the box root (begun
// anew when the tap is switched on or the channel changes codec).

// What an audio encoder channel has encoded since the process began, and how many of those
// frames were lost: as on the board, a frame that finds every buffer of the channel taken or
// waiting (the firmware took its frames too late) is lost, and the sequence numbers of the
// frames taken show the gap.
struct AencStats {
    uint64_t frames;
    uint64_t lost;
};
AencStats aenc_stats(int32_t chn);
// The same counts go, once a second, into the box root's "sim/aenc_stats", one line per
// channel that has encoded: "chn <n> frames <count> lost <count>".

// Audio output: every frame that output device dev plays goes to "sim/ao<dev>.wav" in the box
// root (16-bit PCM, the device's rate and sound channels; whole after every frame, begun anew
// when the device is enabled), and is counted. A period in which no channel of the device has
// a frame plays nothing: the file holds the frames played, one after another.
struct AoStats {
    uint64_t frames;  // frames played since the process began
};
AoStats ao_stats(int32_t dev);
// The same count goes, once a second, into the box root's "sim/ao_stats", one line per device
// that has played: "dev <n> frames <count>".
// Holds a device's playback while held is true (as a sink that has stopped taking audio): its
// channels keep their frames and fill up. Released again by reset().
void ao_hold(int32_t dev, bool held);

// Holds an audio decoder channel while held is true (as a decoder that has stopped decoding):
// the streams sent to it stay in its buffers. Released again by reset().
void adec_hold(int32_t chn, bool held);

// The frequency in Hz of the simulated audio input's tone in the given second of its capture.
inline uint32_t tone_frequency(uint64_t second)
{
    return 400u + 100u * uint32_t(second % 8u);
}

// What a video decoder channel has done since the process began: the sends it accepted, the
// pictures it decoded, the sends it could not decode (damaged or cut short) and those it
// refused for want of room in its stream buffer.
struct VdecStats {
    uint64_t streams;
    uint64_t pictures;
    uint64_t errors;
    uint64_t refused;
};
VdecStats vdec_stats(int32_t chn);

// The times of one decoded picture of a channel (CLOCK_MONOTONIC microseconds): when its stream
// was sent and when the picture was decoded, and the stamp of the test pattern on it (stamped
// false when the picture carries none).
struct VdecFrameTimes {
    bool stamped;
    Stamp capture;
    uint64_t sent_us;
    uint64_t decoded_us;
};
// The latest pictures of a channel (up to 8192), oldest first.
std::vector<VdecFrameTimes> vdec_frame_times(int32_t chn);
// The counts go, once a second while a channel decodes, into the box root's "sim/vdec_stats":
// a line "time_us <CLOCK_MONOTONIC microseconds>", then one line per channel that has decoded:
// "chn <n> codec <h264|h265|jpeg|mjpeg> streams <count> pictures <count> errors <count> refused
// <count> decode_p50_us <us> decode_p99_us <us> input_p50_us <us> input_p99_us <us>", the
// decode times (send to picture) of the pictures decoded since the previous publication and the
// times from the capture to the send of the stamped ones among them (0 for none): the input
// times are the glass-to-decoder latency, free of the output's refresh phase.

// Refreshes an output device has made since it was last enabled (0 while disabled).
uint64_t vo_refresh_count(int32_t dev);

// One picture an output device showed anew (one it did not show at the refresh before): the
// stamp of the test pattern on it (stamped false when it carries none) and the refresh that
// first showed it (CLOCK_MONOTONIC microseconds), so that shown - capture is the latency from
// the camera to the screen. The stamp is read from the channel's picture, under the overlay
// regions composed over the device's picture. A picture that several refreshes show is one.
struct VoFrameTimes {
    bool stamped;
    Stamp capture;
    uint64_t shown_us;
};
// The latest pictures a device showed (up to 8192), oldest first.
std::vector<VoFrameTimes> vo_frame_times(int32_t dev);
// The counts go, once a second while a device is enabled, into the box root's "sim/vo_stats":
// a line "time_us <CLOCK_MONOTONIC microseconds>", then one line per enabled device: "dev <n>
// refreshes <count> shown <count> stamped <count> last_frame <frame number> missing <count>
// out_of_order <count> latency_p50_us <us> latency_p99_us <us>", counted since the device was
// last enabled: the pictures shown anew, those of them stamped, the frame number of the last
// stamped one (0 for none), the frame numbers skipped between consecutive stamped pictures (n
// then n + 3 skips 2) and the stamped pictures not numbered above the one before; the
// latencies (shown - capture) are those of the stamped pictures shown since the previous
// publication (0 for none).

// Saves the current picture of an enabled output device (its full size, 8-bit RGB) as a PNG
// file; false when the device is not enabled or the file cannot be written.
bool vo_save_png(int32_t dev, const std::string& path);

// The luma of a picture, one byte per pixel, rows width bytes apart.
struct LumaPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> luma;
};
// Reads a PNG file (one that vo_save_png or a device wrote, or any other) as luma; false when
// it is missing or not a PNG picture.
bool load_png_luma(const std::string& path, LumaPicture* picture);

// What an overlay region holds now: its picture (ARGB1555, width x height, rows width apart, as
// the last bitmap or canvas update left it) and whether it is attached and shown.
struct RgnPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    bool shown = false;
    std::vector<uint16_t> pixels;
};
// false when the region does not exist.
bool rgn_picture(uint32_t handle, RgnPicture* picture);

struct HdmiState {
    bool module_up = false;  // ss_mpi_hdmi_init
    bool open = false;
    bool started = false;
    bool av_mute = false;
    bool callback_registered = false;
    bool sink_connected = true;  // a sink is plugged in at power-on
    bool attr_set = false;
    ss_hdmi_attr attr{};  // as last set
    // The vendor-specific infoframe as the link sends it (type 0x81, version 1, length, check
    // sum, payload); empty while none was set since the transmitter was opened.
    std::vector<uint8_t> vendor_infoframe;
};
HdmiState hdmi_state();

// Raises an event of the HDMI transmitter: SS_HDMI_EVENT_HOTPLUG plugs the sink in,
// SS_HDMI_EVENT_NO_PLUG pulls it out, any other is passed on as it is. The registered callback
// hears it on the SDK's event thread; returns once the callback has returned, false when no
// callback was registered on an open transmitter.
bool hdmi_event(int32_t event);

}  // namespace sssim

#endif
