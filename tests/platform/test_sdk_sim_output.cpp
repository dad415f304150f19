// The simulated media SDK's outputs: video output devices, their layers and channels, the
// pictures they show (saved as PNG), and the HDMI transmitter with its events and infoframes.
#include "BoxRoot.h"
#include "Polling.h"
#include "SdkSim.h"
#include "SimStats.h"
#include "ss_mpi_hdmi.h"
#include "ss_mpi_rgn.h"
#include "ss_mpi_sys.h"
#include "ss_mpi_vi.h"
#include "ss_mpi_vo.h"
#include "ss_mpi_vpss.h"
#include "ss_sim.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxtest::eventually;
using vxtest::SdkSim;

// The picture size used across these tests: the pool blocks, the layer, channel 0 and the pictures
// sent to it are all derived from these two values.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// Leaves the timing fields at zero, which suits the built-in sync codes. For a user timing the
// caller has to fill in sync_info itself.
ss_vo_pub_attr publicAttr(int32_t sync)
{
    ss_vo_pub_attr attr = {};
    attr.intf_type = SS_VO_INTF_HDMI;
    attr.intf_sync = sync;
    return attr;
}

// Display rectangle and image size are the same, so the layer shows its picture unscaled from the
// top left corner.
ss_vo_video_layer_attr layerAttr(uint32_t width, uint32_t height)
{
    ss_vo_video_layer_attr attr = {};
    attr.display_rect = ss_rect{0, 0, width, height};
    attr.img_size = ss_size{width, height};
    attr.display_frame_rate = 60;
    attr.pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
    attr.display_buf_len = 3;
    return attr;
}

// The rectangle is measured within the layer. Where two channels overlap, the one with the higher
// priority lies on top.
ss_vo_chn_attr channelAttr(ss_rect rect, uint32_t priority)
{
    ss_vo_chn_attr attr = {};
    attr.rect = rect;
    attr.priority = priority;
    return attr;
}

// The media system up with one common pool of 720p pictures.
class SdkSimOutput : public testing::Test {
protected:
    void SetUp() override
    {
        ss_vb_cfg cfg = {};
        cfg.max_pool_cnt = 64;
        // Two bytes a pixel, 1843200 for 720p; the 4:2:0 pictures sent here need 1382400. The
        // eight blocks cover the pictures waiting in the channels and the one on screen.
        cfg.common_pool[0].blk_size = uint64_t(kWidth) * kHeight * 2;
        cfg.common_pool[0].blk_cnt = 8;
        ASSERT_EQ(ss_mpi_vb_set_cfg(&cfg), 0);
        ASSERT_EQ(ss_mpi_vb_init(), 0);
        ss_sys_cfg sysCfg = {16};
        ASSERT_EQ(ss_mpi_sys_set_cfg(&sysCfg), 0);
        ASSERT_EQ(ss_mpi_sys_init(), 0);
    }

    // Device 0 at 720p60, its layer over the whole picture, channel 0 over the whole layer.
    void startOutput(uint32_t threshold = 1)
    {
        // Each stage needs the one before it: attributes, device, layer, channel. The table of
        // refused steps further down shows what happens when this order is broken.
        ss_vo_pub_attr pub = publicAttr(SS_VO_OUT_720P60);
        ASSERT_EQ(ss_mpi_vo_set_pub_attr(0, &pub), 0);
        ASSERT_EQ(ss_mpi_vo_enable(0), 0);
        ss_vo_video_layer_attr layer = layerAttr(kWidth, kHeight);
        ASSERT_EQ(ss_mpi_vo_set_video_layer_attr(0, &layer), 0);
        ASSERT_EQ(ss_mpi_vo_enable_video_layer(0), 0);
        startChannel(0, ss_rect{0, 0, kWidth, kHeight}, 0, threshold);
    }

    // The threshold is the number of pictures that must have arrived before the channel shows its
    // first; with 1 it shows the first at once. It is set before the channel is enabled, so that
    // it applies from the start.
    void startChannel(int32_t chn, ss_rect rect, uint32_t priority, uint32_t threshold = 1)
    {
        ss_vo_chn_attr attr = channelAttr(rect, priority);
        ASSERT_EQ(ss_mpi_vo_set_chn_attr(0, chn, &attr), 0);
        ASSERT_EQ(ss_mpi_vo_set_chn_recv_threshold(0, chn, threshold), 0);
        ASSERT_EQ(ss_mpi_vo_enable_chn(0, chn), 0);
    }

    // Sends a picture of the full height that carries the frame number in its stamp. The width can
    // be reduced for a channel that covers just part of the layer.
    void send(uint32_t frame, int32_t chn = 0, uint32_t width = kWidth)
    {
        ASSERT_EQ(m_sdk.sendStampedFrame(0, chn, width, kHeight, frame), 0);
    }

    // Whether device 0 comes to show the stamp of the frame.
    bool shows(uint32_t frame)
    {
        // This polls the screen, so a picture that is up only briefly could be missed. Tests that
        // check several in turn wait for one before they send the next.
        return eventually([&] {
            sssim::Stamp stamp{};
            return m_sdk.outputStamp(0, &stamp) && stamp.frame == frame;
        });
    }

    // Lets device 0 refresh twice, so that at least one whole refresh follows what came before.
    void letRefresh()
    {
        uint64_t seen = sssim::vo_refresh_count(0);
        ASSERT_TRUE(eventually([&] { return sssim::vo_refresh_count(0) >= seen + 2; }));
    }

    // Looks once, without waiting. To prove that nothing is shown, call letRefresh() first, or the
    // answer may describe the screen as it was before the step under test.
    bool showsAnyStamp()
    {
        sssim::Stamp stamp{};
        return m_sdk.outputStamp(0, &stamp);
    }

    SdkSim m_sdk;
};

TEST_F(SdkSimOutput, APictureSentToAChannelIsWhatTheDeviceShows)
{
    startOutput();
    send(7);
    EXPECT_TRUE(shows(7));
    send(8);
    EXPECT_TRUE(shows(8));
}

TEST_F(SdkSimOutput, ChannelsAreComposedInPriorityOrderInTheirRectangles)
{
    startOutput();
    // Covers the left 640 columns with the higher priority of 1; channel 0 stays visible on the
    // right.
    startChannel(1, ss_rect{0, 0, kWidth / 2, kHeight}, 1);
    send(1, 0);
    send(2, 1, kWidth / 2);
    // The left half shows channel 1, which lies above channel 0.
    std::string path = std::string(std::getenv("VX_ROOT")) + "/sim/composed.png";
    // The picture is saved and loaded afresh on each try, until channel 1's picture has reached
    // the screen. The stamp is read over half the width with the full stride, which confines the
    // search to the left half.
    EXPECT_TRUE(eventually([&] {
        sssim::LumaPicture picture;
        sssim::Stamp stamp{};
        return sssim::vo_save_png(0, path) && sssim::load_png_luma(path, &picture) &&
               picture.width == kWidth && picture.height == kHeight &&
               sssim::read_stamp(picture.luma.data(), kWidth / 2, kHeight, kWidth, &stamp) &&
               stamp.frame == 2;
    }));
    // Raised above channel 1, channel 0 covers the whole picture.
    ss_vo_chn_attr top = channelAttr(ss_rect{0, 0, kWidth, kHeight}, 2);
    // The attributes of a running channel are changed without disabling it. Channel 1 stays
    // enabled and is merely covered, so the stamp read across the full width is channel 0's.
    ASSERT_EQ(ss_mpi_vo_set_chn_attr(0, 0, &top), 0);
    EXPECT_TRUE(shows(1));
}

TEST_F(SdkSimOutput, ReceiveThresholdHoldsTheFirstPicturesBack)
{
    startOutput(3);
    // Two pictures are one short of the threshold of 3, so the screen stays empty even after whole
    // refreshes. The third releases them, and the queue then runs on to picture 3.
    send(1);
    send(2);
    letRefresh();
    EXPECT_FALSE(showsAnyStamp());
    send(3);
    EXPECT_TRUE(shows(3));
}

TEST_F(SdkSimOutput, ClearDropsThePictureOnScreenOnlyWithClearAll)
{
    startOutput();
    send(1);
    ASSERT_TRUE(shows(1));
    // With a last argument of 0 the picture on screen survives the clearing; with 1 it goes too.
    // The refreshes in between give the screen time to change before it is checked.
    ASSERT_EQ(ss_mpi_vo_clear_chn_buf(0, 0, 0), 0);
    letRefresh();
    EXPECT_TRUE(shows(1));
    ASSERT_EQ(ss_mpi_vo_clear_chn_buf(0, 0, 1), 0);
    letRefresh();
    EXPECT_FALSE(showsAnyStamp());
}

TEST_F(SdkSimOutput, PauseHoldsThePictureWhileNewOnesWait)
{
    startOutput();
    send(1);
    ASSERT_TRUE(shows(1));
    ASSERT_EQ(ss_mpi_vo_pause_chn(0, 0), 0);
    // Accepted although the channel is paused: the picture waits in the queue and appears after
    // the resume without being sent again.
    send(2);
    letRefresh();
    EXPECT_TRUE(shows(1));
    ASSERT_EQ(ss_mpi_vo_resume_chn(0, 0), 0);
    EXPECT_TRUE(shows(2));
}

TEST_F(SdkSimOutput, TheShownPictureIsLentUntilGivenBack)
{
    startOutput();
    ss_video_frame_info lent = {};
    // The channel is enabled but has shown nothing yet, which gives BUF_EMPTY; a disabled channel
    // gives NOT_PERM.
    EXPECT_EQ(ss_mpi_vo_get_chn_frame(0, 0, &lent, 16), SS_ERR(SS_ID_VO, SS_ERR_BUF_EMPTY));
    send(12);
    ASSERT_TRUE(shows(12));
    ASSERT_EQ(ss_mpi_vo_get_chn_frame(0, 0, &lent, 16), 0);
    // The frame number travels in time_ref as well as in the stamp, so both are checked to come
    // from the picture that was sent.
    EXPECT_EQ(lent.frame.time_ref, 12u);
    EXPECT_EQ(lent.mod_id, SS_ID_VO);
    sssim::Stamp stamp{};
    ASSERT_TRUE(sssim::read_stamp(lent.frame.virt_addr[0], lent.frame.width, lent.frame.height,
                                  lent.frame.stride[0], &stamp));
    EXPECT_EQ(stamp.frame, 12u);
    // The chroma plane has half as many rows in 4:2:0. It starts inside the block, so this also
    // shows that an address other than the start of a block can be mapped.
    EXPECT_NE(ss_mpi_sys_mmap(lent.frame.phys_addr[1], lent.frame.stride[1] * kHeight / 2),
              nullptr);
    EXPECT_EQ(ss_mpi_vo_release_chn_frame(0, 0, &lent), 0);
    // The loan ends with the first release, so the second has nothing to give back.
    EXPECT_EQ(ss_mpi_vo_release_chn_frame(0, 0, &lent), SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM));
}

TEST_F(SdkSimOutput, TheBoxRootAsksForAPictureFile)
{
    startOutput();
    send(5);
    ASSERT_TRUE(shows(5));
    const std::string sim = std::string(std::getenv("VX_ROOT")) + "/sim/";
    // An old picture is removed first, or the load below could succeed with a file from an earlier
    // request. It does not matter if there was none.
    std::remove((sim + "vo0.png").c_str());
    // An empty file with this name is the request. The simulation deletes it once vo0.png is
    // complete, so its disappearance is the signal that the picture can be read.
    std::ofstream(sim + "vo0_snapshot").close();
    ASSERT_TRUE(eventually([&] { return access((sim + "vo0_snapshot").c_str(), F_OK) != 0; }));
    sssim::LumaPicture picture;
    ASSERT_TRUE(sssim::load_png_luma(sim + "vo0.png", &picture));
    sssim::Stamp stamp{};
    ASSERT_TRUE(sssim::read_stamp(picture.luma.data(), picture.width, picture.height, picture.width,
                                  &stamp));
    EXPECT_EQ(stamp.frame, 5u);
}

TEST_F(SdkSimOutput, CapturedPicturesArriveAlongTheBindings)
{
    m_sdk.setInput("1280x720p30");
    ss_vi_mod_param param = {SS_VI_VB_SOURCE_COMMON};
    ASSERT_EQ(ss_mpi_vi_set_mod_param(&param), 0);
    ss_vi_dev_attr devAttr = {};
    devAttr.intf_mode = SS_VI_INTF_MODE_BT1120;
    // Attributes before enable, and the device before its channel; the channel itself is switched
    // on at the very end, when the path behind it is complete.
    ASSERT_EQ(ss_mpi_vi_set_dev_attr(0, &devAttr), 0);
    ASSERT_EQ(ss_mpi_vi_enable_dev(0), 0);
    ASSERT_EQ(ss_mpi_vi_bind_chn(0, 0), 0);
    ss_vi_chn_attr viAttr = {};
    viAttr.dst_size = ss_size{kWidth, kHeight};
    viAttr.scan_mode = SS_VI_SCAN_PROGRESSIVE;
    viAttr.pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
    viAttr.frame_rate = ss_frame_rate_ctrl{-1, -1};
    ASSERT_EQ(ss_mpi_vi_set_chn_attr(0, 0, &viAttr), 0);
    ss_vpss_grp_attr grpAttr = {};
    grpAttr.max_width = kWidth;
    grpAttr.max_height = kHeight;
    grpAttr.pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
    grpAttr.frame_rate = ss_frame_rate_ctrl{-1, -1};
    ASSERT_EQ(ss_mpi_vpss_create_grp(0, &grpAttr), 0);
    ss_vpss_chn_attr chnAttr = {};
    // Auto mode keeps the input's size, and the frame queue stays off: the pictures leave through
    // the binding and are not fetched by the test.
    chnAttr.chn_mode = SS_VPSS_CHN_MODE_AUTO;
    chnAttr.pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
    chnAttr.frame_rate = ss_frame_rate_ctrl{-1, -1};
    ASSERT_EQ(ss_mpi_vpss_set_chn_attr(0, 0, &chnAttr), 0);
    ASSERT_EQ(ss_mpi_vpss_enable_chn(0, 0), 0);
    ASSERT_EQ(ss_mpi_vpss_start_grp(0), 0);
    startOutput();
    // The group appears twice with the same numbers: as a receiver the 0 after the module is the
    // group, as a sender the last 0 is the channel whose pictures go out.
    ss_mpp_chn vi = {SS_ID_VI, 0, 0}, vpssIn = {SS_ID_VPSS, 0, 0}, vpssOut = {SS_ID_VPSS, 0, 0},
               vo = {SS_ID_VO, 0, 0};
    ASSERT_EQ(ss_mpi_sys_bind(&vi, &vpssIn), 0);
    ASSERT_EQ(ss_mpi_sys_bind(&vpssOut, &vo), 0);
    // Capture starts last, so the first picture already finds both bindings and a running output.
    ASSERT_EQ(ss_mpi_vi_enable_chn(0, 0), 0);

    sssim::Stamp first{};
    ASSERT_TRUE(eventually([&] { return m_sdk.outputStamp(0, &first); }));
    // A single stamp could be a picture that got stuck, so a higher frame number has to follow
    // before the path counts as working.
    EXPECT_TRUE(eventually([&] {
        sssim::Stamp later{};
        return m_sdk.outputStamp(0, &later) && later.frame > first.frame;
    }));
}

TEST_F(SdkSimOutput, MediaSystemExitTakesTheOutputsDown)
{
    startOutput();
    send(1);
    ASSERT_TRUE(shows(1));
    ASSERT_EQ(ss_mpi_sys_exit(), 0);
    // The refresh count drops back to 0 with the media system, so a count taken before the exit
    // must not be compared with one taken after it.
    EXPECT_EQ(sssim::vo_refresh_count(0), 0u);
    EXPECT_FALSE(showsAnyStamp());
    ss_vo_pub_attr pub = {};
    // The device is not just disabled: its attributes are gone too and have to be set again before
    // the next enable.
    EXPECT_EQ(ss_mpi_vo_get_pub_attr(0, &pub), SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG));
}

// A step that the simulation refuses, after the steps before it.
struct RefusalCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Runs the steps that lead up to the one under test and returns the result of that last one.
    // It gets the SdkSim so that a case can send pictures.
    std::function<int32_t(SdkSim&)> step;
    int32_t expected;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Returns the first error, so a refusal of the attributes and a refusal to enable both reach the
// caller; the test does not say which of the two calls refused.
int32_t enableDevice(int32_t sync)
{
    ss_vo_pub_attr pub = publicAttr(sync);
    int32_t result = ss_mpi_vo_set_pub_attr(0, &pub);
    return result != 0 ? result : ss_mpi_vo_enable(0);
}

// Works like enableDevice, one stage up: a layer size that does not fit may be refused when it is
// set or when the layer is enabled.
int32_t enableLayer(uint32_t width, uint32_t height)
{
    ss_vo_video_layer_attr layer = layerAttr(width, height);
    int32_t result = ss_mpi_vo_set_video_layer_attr(0, &layer);
    return result != 0 ? result : ss_mpi_vo_enable_video_layer(0);
}

// Channel 0 with priority 0 and no receive threshold set, which is all the refusal cases need.
int32_t enableChannel(ss_rect rect)
{
    ss_vo_chn_attr attr = channelAttr(rect, 0);
    int32_t result = ss_mpi_vo_set_chn_attr(0, 0, &attr);
    return result != 0 ? result : ss_mpi_vo_enable_chn(0, 0);
}

// Device 0 at 720p60, layer and channel over the whole picture.
int32_t wholeOutput()
{
    int32_t result = enableDevice(SS_VO_OUT_720P60);
    // From here on each stage runs only if the result is still 0, so the first error is carried
    // through to the end.
    result = result != 0 ? result : enableLayer(kWidth, kHeight);
    return result != 0 ? result : enableChannel(ss_rect{0, 0, kWidth, kHeight});
}

// 1080i at 30 frames on a user timing: 540 lines per field.
ss_vo_pub_attr userInterlacedAttr()
{
    ss_vo_pub_attr pub = publicAttr(SS_VO_OUT_USER);
    pub.sync_info.iop = 0;
    pub.sync_info.hact = 1920;
    // The two fields of 540 lines add up to a device of 1080 lines. That sum, and not vact alone,
    // is the limit for a layer: 1080 is accepted and 1088 refused.
    pub.sync_info.vact = 540;
    pub.sync_info.bvact = 540;
    return pub;
}

// Supplies the clock that a user timing needs besides its line and pixel counts; without it the
// device cannot be enabled.
int32_t userClock()
{
    ss_vo_user_intf_sync_info clock = {};
    clock.pll = ss_vo_pll{98, 15121865, 1, 2, 2};
    clock.pre_div = 8;
    clock.dev_div = 1;
    return ss_mpi_vo_set_user_intf_sync_info(0, &clock);
}

int32_t enableUserDevice(bool withClock)
{
    ss_vo_pub_attr pub = userInterlacedAttr();
    int32_t result = ss_mpi_vo_set_pub_attr(0, &pub);
    // The condition groups as (failed or no clock wanted), so without a clock the result of the
    // attributes is passed on and the steps after it still run.
    result = result != 0 || !withClock ? result : userClock();
    result = result != 0 ? result : ss_mpi_vo_set_dev_frame_rate(0, 30);
    return result != 0 ? result : ss_mpi_vo_enable(0);
}

// Each case starts from SetUp's state: pools and media system up, no device, layer or channel
// configured.
class SdkSimOutputOrder : public SdkSimOutput, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SdkSimOutputOrder, RefusesTheStep)
{
    EXPECT_EQ(GetParam().step(m_sdk), GetParam().expected);
}

// The codes carry the module as well as the reason, so the same reason reported by another module
// would not match.
const int32_t kNotPerm = SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
const int32_t kNotConfig = SS_ERR(SS_ID_VO, SS_ERR_NOT_CONFIG);
const int32_t kIllegal = SS_ERR(SS_ID_VO, SS_ERR_ILLEGAL_PARAM);

INSTANTIATE_TEST_SUITE_P(
    Steps, SdkSimOutputOrder,
    testing::Values(
        RefusalCase{"DeviceWithoutAttributes", [](SdkSim&) { return ss_mpi_vo_enable(0); },
                    kNotConfig},
        RefusalCase{"UserTimingWithoutClock", [](SdkSim&) { return enableUserDevice(false); },
                    kNotConfig},
        RefusalCase{"UserTimingLayerTallerThanBothFields",
                    [](SdkSim&) {
                        // The device has to come up first. If it did not, its own error is
                        // returned and shows up as a mismatch, unless it happens to be the
                        // expected code.
                        int32_t result = enableUserDevice(true);
                        return result != 0 ? result : enableLayer(1920, 1088);
                    },
                    kIllegal},
        RefusalCase{"UserTimingLayerOfBothFields",
                    [](SdkSim&) {
                        int32_t result = enableUserDevice(true);
                        return result != 0 ? result : enableLayer(1920, 1080);
                    },
                    0},
        RefusalCase{"DeviceEnabledTwice",
                    [](SdkSim&) {
                        // The result is dropped on purpose: if this first enable failed, the
                        // second would not return the NOT_PERM that the case expects.
                        enableDevice(SS_VO_OUT_720P60);
                        return ss_mpi_vo_enable(0);
                    },
                    kNotPerm},
        RefusalCase{"UnknownSyncCode", [](SdkSim&) { return enableDevice(47); }, kIllegal},
        RefusalCase{"LayerOnADisabledDevice", [](SdkSim&) { return enableLayer(kWidth, kHeight); },
                    kNotPerm},
        RefusalCase{"LayerLargerThanTheDevice",
                    [](SdkSim&) {
                        enableDevice(SS_VO_OUT_720P60);
                        return enableLayer(1920, 1080);
                    },
                    kIllegal},
        RefusalCase{"ChannelBeyondTheLayer",
                    [](SdkSim&) {
                        enableDevice(SS_VO_OUT_720P60);
                        enableLayer(kWidth, kHeight);
                        // Starts at column 640 and is 1280 wide, so it ends at 1920, beyond the
                        // layer's 1280.
                        return enableChannel(ss_rect{640, 0, kWidth, kHeight});
                    },
                    kIllegal},
        RefusalCase{"DeviceDisabledUnderItsLayer",
                    [](SdkSim&) {
                        // The way down is the reverse of the way up: channel, layer, device. A
                        // lower stage cannot go while the one above it is enabled.
                        wholeOutput();
                        return ss_mpi_vo_disable(0);
                    },
                    kNotPerm},
        RefusalCase{"LayerDisabledUnderItsChannel",
                    [](SdkSim&) {
                        wholeOutput();
                        return ss_mpi_vo_disable_video_layer(0);
                    },
                    kNotPerm},
        RefusalCase{"ReceiveThresholdZero",
                    [](SdkSim&) { return ss_mpi_vo_set_chn_recv_threshold(0, 0, 0); }, kIllegal},
        RefusalCase{"ReceiveThresholdBeyondTheQueue",
                    [](SdkSim&) {
                        // The smallest value the queue could not satisfy: it holds
                        // SS_VO_CHN_QUEUE_DEPTH pictures, so the channel would wait for one more
                        // than can ever be there.
                        return ss_mpi_vo_set_chn_recv_threshold(0, 0, SS_VO_CHN_QUEUE_DEPTH + 1);
                    },
                    kIllegal},
        RefusalCase{"PictureToADisabledChannel",
                    [](SdkSim& sdk) { return sdk.sendStampedFrame(0, 0, kWidth, kHeight, 1); },
                    kNotPerm},
        RefusalCase{"PictureOutsideThePools",
                    [](SdkSim&) {
                        // The whole output is brought up first, so that the refusal is due to the
                        // picture's address and not to a disabled channel.
                        wholeOutput();
                        // Ordinary memory of the process, large enough for a 64 x 64 picture in
                        // 4:2:0: 4096 bytes of luma and 2048 of chroma. Apart from lying outside
                        // the pools, the picture is well formed.
                        static uint8_t memory[64 * 64 * 3 / 2];
                        ss_video_frame_info info = {};
                        info.frame.width = 64;
                        info.frame.height = 64;
                        info.frame.pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
                        info.frame.phys_addr[0] = uint64_t(uintptr_t(memory));
                        info.frame.phys_addr[1] = uint64_t(uintptr_t(memory + 64 * 64));
                        info.frame.stride[0] = info.frame.stride[1] = 64;
                        return ss_mpi_vo_send_frame(0, 0, &info, 0);
                    },
                    kIllegal},
        RefusalCase{"ShownPictureOfADisabledChannel",
                    [](SdkSim&) {
                        ss_video_frame_info lent = {};
                        return ss_mpi_vo_get_chn_frame(0, 0, &lent, 16);
                    },
                    kNotPerm},
        RefusalCase{"PauseOfADisabledChannel", [](SdkSim&) { return ss_mpi_vo_pause_chn(0, 0); },
                    kNotPerm},
        RefusalCase{"HdmiParameterOfABt1120Device",
                    [](SdkSim&) {
                        // The attributes are set but the device is not enabled; the interface type
                        // alone decides that there are no HDMI parameters to read.
                        ss_vo_pub_attr pub = publicAttr(SS_VO_OUT_1080P60);
                        pub.intf_type = SS_VO_INTF_BT1120;
                        ss_mpi_vo_set_pub_attr(1, &pub);
                        ss_vo_hdmi_param param = {};
                        return ss_mpi_vo_get_hdmi_param(1, &param);
                    },
                    SS_ERR(SS_ID_VO, SS_ERR_NOT_SUPPORT)}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(SdkSimOutputCalls, AreLoggedAndFailOnRequestUnderBothSpellings)
{
    SdkSim sdk;
    const int32_t code = SS_ERR(SS_ID_VO, SS_ERR_BUSY);
    // Without skip and count arguments the injection hits the next call and no more, so the second
    // identical call goes through.
    sdk.fail("ss_mpi_vo_set_pub_attr", code);
    ss_vo_pub_attr pub = publicAttr(SS_VO_OUT_1080P60);
    EXPECT_EQ(ot_mpi_vo_set_pub_attr(0, &pub), code);
    EXPECT_EQ(ot_mpi_vo_set_pub_attr(0, &pub), 0);
    sdk.fail("ss_mpi_hdmi_init", SS_ERR(SS_ID_HDMI, SS_ERR_BUSY));
    EXPECT_EQ(ot_mpi_hdmi_init(), SS_ERR(SS_ID_HDMI, SS_ERR_BUSY));
    // Failed calls are logged like successful ones, and the calls made under the ot names appear
    // under their ss names.
    EXPECT_EQ(sdk.calls(), (std::vector<std::string>{"ss_mpi_vo_set_pub_attr(0, intf 16, sync 23)",
                                                     "ss_mpi_vo_set_pub_attr(0, intf 16, sync 23)",
                                                     "ss_mpi_hdmi_init()"}));
}

// ---- HDMI ----

class SdkSimHdmi : public testing::Test {
protected:
    // The module has to be initialised before a transmitter can be opened. The tests of the
    // bring-up order itself make these calls one by one instead.
    void open()
    {
        ASSERT_EQ(ss_mpi_hdmi_init(), 0);
        ASSERT_EQ(ss_mpi_hdmi_open(SS_HDMI_ID_0), 0);
    }
    SdkSim m_sdk;
};

TEST_F(SdkSimHdmi, BringUpFollowsItsOrder)
{
    EXPECT_EQ(ss_mpi_hdmi_open(SS_HDMI_ID_0), SS_ERR(SS_ID_HDMI, SS_ERR_NOT_READY));
    ASSERT_EQ(ss_mpi_hdmi_init(), 0);
    EXPECT_EQ(ss_mpi_hdmi_init(), SS_ERR(SS_ID_HDMI, SS_ERR_EXIST));
    EXPECT_EQ(ss_mpi_hdmi_open(1), SS_ERR(SS_ID_HDMI, SS_ERR_INVALID_DEV));
    ASSERT_EQ(ss_mpi_hdmi_open(SS_HDMI_ID_0), 0);
    EXPECT_EQ(ss_mpi_hdmi_open(SS_HDMI_ID_0), SS_ERR(SS_ID_HDMI, SS_ERR_EXIST));
    // An open transmitter has default attributes that can be read, but they do not count as
    // configured: until they have been set once, even unchanged, a start is refused.
    EXPECT_EQ(ss_mpi_hdmi_start(SS_HDMI_ID_0), SS_ERR(SS_ID_HDMI, SS_ERR_NOT_CONFIG));
    ss_hdmi_attr attr = {};
    ASSERT_EQ(ss_mpi_hdmi_get_attr(SS_HDMI_ID_0, &attr), 0);
    EXPECT_EQ(attr.video_format, SS_HDMI_VIDEO_FORMAT_1080P_60);
    ASSERT_EQ(ss_mpi_hdmi_set_attr(SS_HDMI_ID_0, &attr), 0);
    ASSERT_EQ(ss_mpi_hdmi_start(SS_HDMI_ID_0), 0);
    EXPECT_TRUE(sssim::hdmi_state().started);
    // Leaving the module closes the transmitter; what was open is gone.
    ASSERT_EQ(ss_mpi_hdmi_deinit(), 0);
    sssim::HdmiState state = sssim::hdmi_state();
    // The initialisation, the opening, the start and the attributes are undone together, so a new
    // bring-up begins again with ss_mpi_hdmi_init.
    EXPECT_FALSE(state.module_up || state.open || state.started || state.attr_set);
    EXPECT_EQ(ss_mpi_hdmi_stop(SS_HDMI_ID_0), SS_ERR(SS_ID_HDMI, SS_ERR_UNEXIST));
}

TEST_F(SdkSimHdmi, UserTimingNeedsItsPixelClock)
{
    open();
    ss_hdmi_attr attr = {};
    ASSERT_EQ(ss_mpi_hdmi_get_attr(SS_HDMI_ID_0, &attr), 0);
    attr.video_format = SS_HDMI_VIDEO_FORMAT_VESA_CUSTOMER_DEFINE;
    // The default attributes carry no usable pixel clock for a custom timing. The same attributes
    // are accepted once pix_clk is filled in.
    EXPECT_EQ(ss_mpi_hdmi_set_attr(SS_HDMI_ID_0, &attr), SS_ERR(SS_ID_HDMI, SS_ERR_ILLEGAL_PARAM));
    attr.pix_clk = 148352;
    ASSERT_EQ(ss_mpi_hdmi_set_attr(SS_HDMI_ID_0, &attr), 0);
    EXPECT_EQ(sssim::hdmi_state().attr.pix_clk, 148352u);
}

// Builds the infoframe from the payload alone; type, version, length and check sum are added by
// the simulation when it keeps the frame as sent.
ss_hdmi_infoframe vendorInfoframe(std::vector<uint8_t> payload)
{
    ss_hdmi_infoframe infoframe = {};
    infoframe.infoframe_type = SS_INFOFRAME_TYPE_VENDORSPEC;
    ss_hdmi_vendorspec_infoframe& vendor = infoframe.infoframe_unit.vendor_spec_infoframe;
    // Cut to the size of the payload field before the cast, so the copy stays inside the array and
    // the length does not wrap. A test of an excessive length has to set it by hand.
    vendor.length = uint8_t(std::min(payload.size(), sizeof(vendor.payload)));
    std::copy(payload.begin(), payload.begin() + vendor.length, vendor.payload);
    return infoframe;
}

TEST_F(SdkSimHdmi, VendorInfoframeIsKeptAsTheLinkSendsIt)
{
    open();
    EXPECT_TRUE(sssim::hdmi_state().vendor_infoframe.empty());
    // The check sum to expect: the header bytes 81, 01 and 05 add up to 0x87, the payload to 0x12,
    // together 0x99, and 0x67 is what is missing to 0x100.
    ss_hdmi_infoframe infoframe = vendorInfoframe({0x03, 0x0C, 0x00, 0x01, 0x02});
    ASSERT_EQ(ss_mpi_hdmi_set_infoframe(SS_HDMI_ID_0, &infoframe), 0);
    // Type, version, length, check sum (all bytes add up to 0 modulo 256), payload.
    EXPECT_EQ(sssim::hdmi_state().vendor_infoframe,
              (std::vector<uint8_t>{0x81, 0x01, 0x05, 0x67, 0x03, 0x0C, 0x00, 0x01, 0x02}));
    ss_hdmi_infoframe read = {};
    ASSERT_EQ(ss_mpi_hdmi_get_infoframe(SS_HDMI_ID_0, SS_INFOFRAME_TYPE_VENDORSPEC, &read), 0);
    // What is read back is the caller's view, the payload and its length of 5, without the four
    // bytes that the link puts in front.
    EXPECT_EQ(read.infoframe_unit.vendor_spec_infoframe.length, 5);
    EXPECT_EQ(read.infoframe_unit.vendor_spec_infoframe.payload[4], 0x02);

    ss_hdmi_infoframe tooLong = vendorInfoframe({0x03, 0x0C, 0x00});
    tooLong.infoframe_unit.vendor_spec_infoframe.length = SS_HDMI_VENDOR_USER_DATA_MAX_LEN + 1;
    EXPECT_EQ(ss_mpi_hdmi_set_infoframe(SS_HDMI_ID_0, &tooLong),
              SS_ERR(SS_ID_HDMI, SS_ERR_ILLEGAL_PARAM));
    // The payload has to begin with the three bytes of the vendor's identifier, so two bytes are
    // too short.
    ss_hdmi_infoframe noOui = vendorInfoframe({0x03, 0x0C});
    EXPECT_EQ(ss_mpi_hdmi_set_infoframe(SS_HDMI_ID_0, &noOui),
              SS_ERR(SS_ID_HDMI, SS_ERR_ILLEGAL_PARAM));
    // Closing the transmitter forgets its infoframes.
    ASSERT_EQ(ss_mpi_hdmi_close(SS_HDMI_ID_0), 0);
    ASSERT_EQ(ss_mpi_hdmi_open(SS_HDMI_ID_0), 0);
    EXPECT_TRUE(sssim::hdmi_state().vendor_infoframe.empty());
}

// Shared between two threads: the callback writes on the SDK's thread and the test reads on its
// own, hence the atomics. It has to be created on the test's thread, because caller is taken at
// construction.
struct HeardEvents {
    std::atomic<int> count{0};
    std::atomic<int32_t> last{0};
    std::atomic<bool> onCallerThread{false};
    std::thread::id caller = std::this_thread::get_id();
};

void hearEvent(int32_t event, void* data)
{
    auto* heard = static_cast<HeardEvents*>(data);
    heard->last = event;
    // Once set, the flag stays set, so one delivery on the wrong thread is not hidden by later
    // ones on the right thread.
    heard->onCallerThread = heard->onCallerThread || std::this_thread::get_id() == heard->caller;
    // Counted last, so a reader that sees the new count also sees the event and the thread flag
    // that belong to it.
    ++heard->count;
}

TEST_F(SdkSimHdmi, EventsReachTheRegisteredCallbackOnTheSdkThread)
{
    HeardEvents heard;
    // The result says whether a callback received the event, so it is false before one is
    // registered and again after it has been removed.
    EXPECT_FALSE(sssim::hdmi_event(SS_HDMI_EVENT_HOTPLUG));  // nobody listens yet
    open();
    // The SDK keeps using the address of heard, so the callback has to be unregistered before
    // heard goes out of scope.
    ss_hdmi_callback_func callback = {hearEvent, &heard};
    ASSERT_EQ(ss_mpi_hdmi_register_callback(SS_HDMI_ID_0, &callback), 0);
    EXPECT_EQ(ss_mpi_hdmi_register_callback(SS_HDMI_ID_0, &callback),
              SS_ERR(SS_ID_HDMI, SS_ERR_EXIST));

    EXPECT_TRUE(sssim::hdmi_event(SS_HDMI_EVENT_NO_PLUG));
    // Checked without waiting: sssim::hdmi_event returns after the callback has run, although that
    // happens on another thread.
    EXPECT_EQ(heard.last, SS_HDMI_EVENT_NO_PLUG);
    ss_hdmi_sink_capability cap = {};
    // With no sink plugged in there are no capabilities to read. The same call succeeds after the
    // hot plug event.
    EXPECT_EQ(ss_mpi_hdmi_get_sink_capability(SS_HDMI_ID_0, &cap),
              SS_ERR(SS_ID_HDMI, SS_ERR_NOT_READY));
    EXPECT_TRUE(sssim::hdmi_event(SS_HDMI_EVENT_HOTPLUG));
    EXPECT_EQ(heard.last, SS_HDMI_EVENT_HOTPLUG);
    ASSERT_EQ(ss_mpi_hdmi_get_sink_capability(SS_HDMI_ID_0, &cap), 0);
    EXPECT_EQ(cap.is_connected, 1);
    EXPECT_EQ(heard.count, 2);
    EXPECT_FALSE(heard.onCallerThread);

    // A registration is identified by function and data together: the same function with other
    // data is not found, and the real one stays in place.
    ss_hdmi_callback_func other = {hearEvent, nullptr};
    EXPECT_EQ(ss_mpi_hdmi_unregister_callback(SS_HDMI_ID_0, &other),
              SS_ERR(SS_ID_HDMI, SS_ERR_UNEXIST));
    ASSERT_EQ(ss_mpi_hdmi_unregister_callback(SS_HDMI_ID_0, &callback), 0);
    EXPECT_FALSE(sssim::hdmi_event(SS_HDMI_EVENT_HOTPLUG));
    EXPECT_EQ(heard.count, 2);
}

}  // namespace

// ---- overlay regions ----

TEST_F(SdkSimOutput, OverlayRegionsAreComposedOverTheOutputPicture)
{
    startOutput();
    ss_rgn_attr attr{};
    attr.type = SS_RGN_OVERLAY;
    // The region is 4 columns by 2 rows with one alpha bit per pixel, matching the eight pixels of
    // the bitmap below.
    attr.overlay = ss_rgn_overlay_attr{SS_RGN_PIXEL_FORMAT_ARGB1555, 0, ss_size{4, 2}, 2};
    ASSERT_EQ(ss_mpi_rgn_create(5, &attr), 0);
    ASSERT_EQ(ss_mpi_rgn_create(6, &attr), 0);
    // Row 0 opaque white, row 1 white without its alpha bit (transparent).
    uint16_t pixels[8] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
    ss_bmp bitmap{SS_RGN_PIXEL_FORMAT_ARGB1555, 4, 2, pixels};
    ASSERT_EQ(ss_mpi_rgn_set_bitmap(5, &bitmap), 0);
    ASSERT_EQ(ss_mpi_rgn_set_bitmap(6, &bitmap), 0);
    ss_rgn_chn_attr display{1, SS_RGN_OVERLAY,
                            ss_rgn_overlay_chn_attr{ss_point{100, 50}, 255, 0, 0}};
    ss_mpp_chn output{SS_ID_VO, 0, 0};
    ASSERT_EQ(ss_mpi_rgn_attach_to_chn(5, &output, &display), 0);
    // On a processing channel that feeds nothing: not on the output.
    ss_mpp_chn unbound{SS_ID_VPSS, 3, 0};
    // A place of its own, so that the pixel at column 200 would turn white if region 6 reached the
    // output by mistake.
    display.overlay_chn.point = ss_point{200, 50};
    ASSERT_EQ(ss_mpi_rgn_attach_to_chn(6, &unbound, &display), 0);

    // Saves the screen afresh on each call, so a changed display attribute is seen without waiting
    // for a refresh. Gives -1, which no pixel can have, when the picture cannot be loaded.
    auto luma = [this](uint32_t x, uint32_t y) {
        std::string png = std::string(std::getenv("VX_ROOT")) + "/tmp/rgn.png";
        EXPECT_TRUE(sssim::vo_save_png(0, png));
        sssim::LumaPicture picture;
        EXPECT_TRUE(sssim::load_png_luma(png, &picture));
        return picture.luma.empty() ? -1 : int(picture.luma[y * picture.width + x]);
    };
    // A pixel outside both regions serves as the reference, so the checks do not depend on the
    // level of an empty output.
    int background = luma(0, 0);
    // Column 103 is the last of the region's four, in its opaque row. One row down the alpha bit
    // is clear and the background alpha is 0, so the picture beneath shows through.
    EXPECT_GT(luma(103, 50), 240);
    EXPECT_EQ(luma(100, 51), background);
    EXPECT_EQ(luma(200, 50), background);

    display.overlay_chn.point = ss_point{100, 50};
    display.overlay_chn.fg_alpha = 128;
    ASSERT_EQ(ss_mpi_rgn_set_display_attr(5, &output, &display), 0);
    // 128 of 255 is about half, so white and background mix evenly: a background of 16 would give
    // about 135. The tolerance of 8 allows for rounding.
    EXPECT_NEAR(luma(101, 50), (255 + background) / 2, 8);
    display.is_show = 0;
    ASSERT_EQ(ss_mpi_rgn_set_display_attr(5, &output, &display), 0);
    EXPECT_EQ(luma(101, 50), background);
    // The region can be destroyed while it is still attached; its number is then unknown to later
    // calls.
    EXPECT_EQ(ss_mpi_rgn_destroy(5), 0);
    EXPECT_EQ(ss_mpi_rgn_set_bitmap(5, &bitmap), SS_ERR(SS_ID_RGN, SS_ERR_UNEXIST));
}

// ---- what the output showed ----

namespace {

// The clock has to be the one the simulation uses for shown_us, since the tests compare the two
// directly. The nanoseconds are cut, not rounded: 2 s and 3500 ns give 2000003.
uint64_t monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

std::string voStatsPath()
{
    return std::string(std::getenv("VX_ROOT")) + "/sim/vo_stats";
}

// The figures of a device's line in "sim/vo_stats" by name (with "dev"); empty without one.
std::map<std::string, uint64_t> deviceFigures(int32_t dev)
{
    // Callers read the map with [], which gives 0 for a missing name. Before the first publication
    // the figures are therefore all 0, and the polling simply goes on.
    return vxtest::simStatsLine(vxtest::readHostFile(voStatsPath()), "dev", uint64_t(dev));
}

// A picture to show: a stamp with this frame number, or none (kUnstamped).
constexpr int64_t kUnstamped = -1;

// Pictures to send and the figures expected from them. frames is signed so that kUnstamped can
// stand between real frame numbers.
struct ShownCase {
    const char* name;
    std::vector<int64_t> frames;
    uint64_t stamped;
    uint64_t lastFrame;
    uint64_t missing;
    uint64_t outOfOrder;
};

class SdkSimOutputShown : public SdkSimOutput, public testing::WithParamInterface<ShownCase> {
protected:
    // Sends a picture and waits until the device has shown it.
    void showOne(int64_t frame)
    {
        // One picture at a time: the next is sent only after this one has been recorded, so the
        // queue cannot drop or merge pictures and the history matches the list.
        size_t before = sssim::vo_frame_times(0).size();
        const sssim::Stamp stamp{uint32_t(frame), monotonicUs()};
        // For an unstamped picture the stamp above holds a meaningless frame number, but it is not
        // used: a null pointer asks for a picture without a stamp.
        ASSERT_EQ(m_sdk.sendFrame(0, 0, kWidth, kHeight, frame == kUnstamped ? nullptr : &stamp),
                  0);
        ASSERT_TRUE(eventually([&] { return sssim::vo_frame_times(0).size() == before + 1; }));
    }
};

}  // namespace

// The pictures the receive threshold held back would stand in the queue for good; in less-buffer
// mode a queue that stands longer than the layer's threshold is cut back to it, while a queue
// that only a burst lengthened keeps every picture.
TEST_F(SdkSimOutput, LessBufferModeCutsAStandingQueueBackToItsThreshold)
{
    // Switched on with a threshold of 2, before the device is enabled.
    const ss_vo_less_buf_attr lessBuffer{1, 2};
    ASSERT_EQ(ss_mpi_vo_set_less_buf_attr(0, &lessBuffer), 0);
    startOutput(5);
    uint32_t sent = 0;
    // Topped up whenever it runs low, the queue stands beyond the threshold until it is cut. The
    // pictures are small, so that topping it up keeps ahead of the refreshes on a slow machine.
    EXPECT_TRUE(eventually([&] {
        ss_vo_queue_status status{};
        // Refilled to its full depth whenever fewer than six pictures wait, so the queue does not
        // drain to the threshold of 2 by itself and the cut has to come from the mode.
        if (ss_mpi_vo_query_chn_status(0, 0, &status) == 0 && status.chn_buf_used < 6) {
            for (uint32_t used = status.chn_buf_used; used < SS_VO_CHN_QUEUE_DEPTH; ++used)
                EXPECT_EQ(m_sdk.sendStampedFrame(0, 0, 64, 64, ++sent), 0);
        }
        return deviceFigures(0)["cut"] > 0;
    })) << "a standing queue was not cut";
}

TEST_F(SdkSimOutput, LessBufferModeKeepsTheQueueOfABurst)
{
    const ss_vo_less_buf_attr lessBuffer{1, 2};
    ASSERT_EQ(ss_mpi_vo_set_less_buf_attr(0, &lessBuffer), 0);
    startOutput(1);
    // Five pictures exceed the threshold of 2, but the refreshes work the queue off by themselves.
    // It is the time it stands, not its length, that leads to a cut.
    for (uint32_t frame = 1; frame <= 5; ++frame)
        send(frame);
    ASSERT_TRUE(shows(5));
    // Taken from the record of shown pictures and not from the screen, where a poll could miss one
    // that was up for a single refresh.
    std::vector<uint32_t> shown;
    for (const sssim::VoFrameTimes& times : sssim::vo_frame_times(0))
        shown.push_back(times.capture.frame);
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(SdkSimOutput, APictureIsRecordedOnceHoweverManyRefreshesShowIt)
{
    startOutput();
    const uint64_t sentUs = monotonicUs();
    // The capture time is set 5 ms before the sending, so a record that mixed up the two times
    // would fail the exact comparison below.
    const sssim::Stamp stamp{7, sentUs - 5000};
    ASSERT_EQ(m_sdk.sendFrame(0, 0, kWidth, kHeight, &stamp), 0);
    ASSERT_TRUE(eventually([] { return !sssim::vo_frame_times(0).empty(); }));
    // Several more refreshes pass with the same picture on screen; one record after them proves
    // that refreshes are not counted as pictures.
    letRefresh();
    letRefresh();
    const uint64_t laterUs = monotonicUs();
    std::vector<sssim::VoFrameTimes> times = sssim::vo_frame_times(0);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_TRUE(times[0].stamped);
    EXPECT_EQ(times[0].capture.frame, 7u);
    EXPECT_EQ(times[0].capture.capture_us, sentUs - 5000);
    // The time shown has to lie between the moment before the sending and a moment after the
    // record was seen.
    EXPECT_GE(times[0].shown_us, sentUs);
    EXPECT_LE(times[0].shown_us, laterUs);
    // The same picture sent again is a new one.
    ASSERT_EQ(m_sdk.sendFrame(0, 0, kWidth, kHeight, &stamp), 0);
    EXPECT_TRUE(eventually([] { return sssim::vo_frame_times(0).size() == 2; }));
}

// The stamp lies at the top of the picture, where overlay text may cover it on the screen: it is
// read from the channel's picture beneath.
TEST_F(SdkSimOutput, TheStampIsReadUnderTheOverlayRegions)
{
    startOutput();
    // Covering the first 40 rows is enough to make the stamp unreadable on the screen.
    constexpr uint32_t kBandRows = 40;
    ss_rgn_attr attr{};
    attr.type = SS_RGN_OVERLAY;
    attr.overlay =
        ss_rgn_overlay_attr{SS_RGN_PIXEL_FORMAT_ARGB1555, 0, ss_size{kWidth, kBandRows}, 2};
    ASSERT_EQ(ss_mpi_rgn_create(1, &attr), 0);
    std::vector<uint16_t> white(size_t(kWidth) * kBandRows, 0xFFFF);
    ss_bmp bitmap{SS_RGN_PIXEL_FORMAT_ARGB1555, kWidth, kBandRows, white.data()};
    ASSERT_EQ(ss_mpi_rgn_set_bitmap(1, &bitmap), 0);
    ss_rgn_chn_attr display{1, SS_RGN_OVERLAY, ss_rgn_overlay_chn_attr{ss_point{0, 0}, 255, 0, 0}};
    ss_mpp_chn output{SS_ID_VO, 0, 0};
    // Attached before the picture is sent, so the picture is not on the screen uncovered even for
    // one refresh.
    ASSERT_EQ(ss_mpi_rgn_attach_to_chn(1, &output, &display), 0);
    send(9);
    // Waits for the record and not for shows(), which looks at the screen and would not find the
    // covered stamp.
    ASSERT_TRUE(eventually([] { return !sssim::vo_frame_times(0).empty(); }));
    EXPECT_FALSE(showsAnyStamp());  // covered on the screen
    std::vector<sssim::VoFrameTimes> times = sssim::vo_frame_times(0);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_TRUE(times[0].stamped);
    EXPECT_EQ(times[0].capture.frame, 9u);
}

TEST_P(SdkSimOutputShown, CountsThePicturesAndTheirFrameNumbers)
{
    const ShownCase& c = GetParam();
    // A file left by an earlier test could already hold the number of pictures waited for; without
    // it, the figures have to come from this run.
    std::remove(voStatsPath().c_str());
    startOutput();
    for (int64_t frame : c.frames)
        showOne(frame);
    std::vector<sssim::VoFrameTimes> times = sssim::vo_frame_times(0);
    ASSERT_EQ(times.size(), c.frames.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(times[i].stamped, c.frames[i] != kUnstamped) << i;
        if (times[i].stamped) {
            EXPECT_EQ(times[i].capture.frame, uint64_t(c.frames[i])) << i;
        }
    }
    // Filled by each poll, so the checks below use the same publication that ended the wait and
    // not a later one.
    std::map<std::string, uint64_t> figures;
    EXPECT_TRUE(eventually([&] {
        figures = deviceFigures(0);
        return figures["shown"] == c.frames.size();
    })) << vxtest::readHostFile(voStatsPath());
    EXPECT_EQ(figures["stamped"], c.stamped);
    EXPECT_EQ(figures["last_frame"], c.lastFrame);
    EXPECT_EQ(figures["missing"], c.missing);
    EXPECT_EQ(figures["out_of_order"], c.outOfOrder);
    // A picture needs at least one refresh to be shown, and the device also refreshes while it
    // waits for the next.
    EXPECT_GE(figures["refreshes"], c.frames.size());
}

// A gap counts the numbers skipped: 1 to 4 misses two. A number not above its predecessor is out
// of order, repeats included, and counting goes on from it: in 10, 2, 6 the 2 is out of order and
// 3, 4 and 5 are missing. Unstamped pictures do not interrupt the sequence.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SdkSimOutputShown,
    testing::Values(ShownCase{"InOrder", {1, 2, 3}, 3, 3, 0, 0},
                    ShownCase{"Gap", {1, 4, 5}, 3, 5, 2, 0},
                    ShownCase{"Repeated", {5, 5, 6}, 3, 6, 0, 1},
                    ShownCase{"Backwards", {10, 2, 6}, 3, 6, 3, 1},
                    ShownCase{"Unstamped", {1, kUnstamped, 2}, 2, 2, 0, 0},
                    ShownCase{"NoneStamped", {kUnstamped, kUnstamped}, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

TEST_F(SdkSimOutput, TheBoxRootShowsTheFiguresOfEachEnabledDevice)
{
    std::remove(voStatsPath().c_str());
    // Taken before the output starts, as the lower limit for the time in the published file.
    const uint64_t startUs = monotonicUs();
    startOutput();
    // Pictures keep coming, each captured 5 ms before it is sent, until a publication shows
    // their latency.
    uint32_t frame = 0;
    std::map<std::string, uint64_t> figures;
    ASSERT_TRUE(eventually(
        [&] {
            // The number rises with each poll, so the pictures stay in order however many of them
            // are sent.
            const sssim::Stamp stamp{++frame, monotonicUs() - 5000};
            EXPECT_EQ(m_sdk.sendFrame(0, 0, kWidth, kHeight, &stamp), 0);
            figures = deviceFigures(0);
            return figures["latency_p50_us"] != 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(10)))
        << vxtest::readHostFile(voStatsPath());
    // The stamps are 5 ms old when sent, so no latency can be lower. The upper limit catches a
    // difference that went below zero and wrapped, which would be enormous.
    EXPECT_GE(figures["latency_p50_us"], 5000u);
    EXPECT_GE(figures["latency_p99_us"], figures["latency_p50_us"]);
    EXPECT_LT(figures["latency_p99_us"], 60000000u);

    // Read once, so that both lines come from the same text: first the time, then the one enabled
    // device.
    const std::string text = vxtest::readHostFile(voStatsPath());
    std::istringstream lines(text);
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, third)) << text;  // device 1 is not enabled
    const uint64_t timeUs = vxtest::simStatsTime(first);
    ASSERT_NE(timeUs, 0u) << text;
    EXPECT_GE(timeUs, startUs);
    EXPECT_LE(timeUs, monotonicUs());
    // The whole line has to match, names and order included. Out of order and cut must be 0,
    // because the numbers rise and less-buffer mode is off; missing is left open, since pictures
    // are sent without waiting for them to be shown.
    EXPECT_TRUE(std::regex_match(second, std::regex("dev 0 refreshes [0-9]+ shown [0-9]+ stamped "
                                                    "[0-9]+ last_frame [0-9]+ missing [0-9]+ "
                                                    "out_of_order 0 cut 0 latency_p50_us [0-9]+ "
                                                    "latency_p99_us [0-9]+")))
        << text;
}
