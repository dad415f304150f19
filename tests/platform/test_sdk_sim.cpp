// The simulated media SDK itself: its two spellings, call log and failure injection, its pools,
// its input setting and the stamp of its test pattern.
#include "BoxRoot.h"
#include "Polling.h"
#include "SdkSim.h"
#include "ss_mpi_aenc.h"
#include "ss_mpi_ai.h"
#include "ss_mpi_sys.h"
#include "ss_mpi_vi.h"
#include "ss_mpi_vpss.h"
#include "ss_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <random>
#include <vector>

namespace {

using vxtest::SdkSim;

// Configures a single common pool and leaves the other pool entries zero. The 64 is the pool
// limit, which the call log prints as the argument of ss_mpi_vb_set_cfg.
ss_vb_cfg oneCommonPool(uint64_t blockSize, uint32_t blocks)
{
    ss_vb_cfg cfg = {};
    cfg.max_pool_cnt = 64;
    cfg.common_pool[0].blk_size = blockSize;
    cfg.common_pool[0].blk_cnt = blocks;
    return cfg;
}

TEST(SdkSimCalls, BothSpellingsReachOneImplementationAndLogTheSsName)
{
    SdkSim sdk;
    ss_vb_cfg cfg = oneCommonPool(4096, 2);
    // Written through one spelling and read back through the other, so the block count can only
    // match if both share one state.
    ASSERT_EQ(ot_mpi_vb_set_cfg(&cfg), 0);
    ss_vb_cfg read = {};
    ASSERT_EQ(ss_mpi_vb_get_cfg(&read), 0);
    EXPECT_EQ(read.common_pool[0].blk_cnt, 2u);
    EXPECT_EQ(sdk.calls(),
              (std::vector<std::string>{"ss_mpi_vb_set_cfg(64)", "ss_mpi_vb_get_cfg()"}));
}

TEST(SdkSimCalls, InjectedFailureSkipsThenFailsTheGivenNumberOfCalls)
{
    SdkSim sdk;
    const int32_t code = SS_ERR(SS_ID_VI, SS_ERR_BUSY);
    // Skip one call, then fail two. Both spellings draw on the same count: the first call passes,
    // the second (ot) and third (ss) fail, and the fourth passes again.
    sdk.fail("ss_mpi_vi_get_mod_param", code, 1, 2);
    ss_vi_mod_param param;
    EXPECT_EQ(ss_mpi_vi_get_mod_param(&param), 0);
    EXPECT_EQ(ot_mpi_vi_get_mod_param(&param), code);
    EXPECT_EQ(ss_mpi_vi_get_mod_param(&param), code);
    EXPECT_EQ(ss_mpi_vi_get_mod_param(&param), 0);
    // Other operations are not touched.
    sdk.fail("ss_mpi_vi_enable_dev", code);
    EXPECT_EQ(ss_mpi_vi_get_mod_param(&param), 0);
}

// Starts with a pool of two 1000-byte blocks, so two requests empty it. m_sdk is a member and
// therefore exists before SetUp makes its first SDK call.
class SdkSimPools : public testing::Test {
protected:
    void SetUp() override
    {
        ss_vb_cfg cfg = oneCommonPool(1000, 2);
        ASSERT_EQ(ss_mpi_vb_set_cfg(&cfg), 0);
        ASSERT_EQ(ss_mpi_vb_init(), 0);
    }
    SdkSim m_sdk;
};

TEST_F(SdkSimPools, BlocksAreRealMemoryAndRunOut)
{
    ss_vb_blk first = ss_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, 1000, nullptr);
    // A request smaller than the block size still takes a whole block, so after this one the pool
    // is empty and even a single byte is refused.
    ss_vb_blk second = ss_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, 500, nullptr);
    ASSERT_NE(first, SS_VB_INVALID_HANDLE);
    ASSERT_NE(second, SS_VB_INVALID_HANDLE);
    EXPECT_EQ(ss_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, 1, nullptr), SS_VB_INVALID_HANDLE);
    EXPECT_EQ(ss_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, 1001, nullptr), SS_VB_INVALID_HANDLE);
    EXPECT_EQ(ss_mpi_vb_handle_to_pool_id(first), ss_mpi_vb_handle_to_pool_id(second));

    uint64_t phys = ss_mpi_vb_handle_to_phys_addr(first);
    auto* memory = static_cast<uint8_t*>(ss_mpi_sys_mmap(phys, 1000));
    ASSERT_NE(memory, nullptr);
    // Writing the whole block and reading its last byte shows that the physical address maps to
    // 1000 usable bytes, not just to an address that looks valid.
    std::memset(memory, 0x5a, 1000);
    EXPECT_EQ(memory[999], 0x5a);
    EXPECT_EQ(ss_mpi_sys_munmap(memory, 1000), 0);
    // 64 KiB past the block lies far beyond a pool of two 1000-byte blocks, so there is nothing to
    // map.
    EXPECT_EQ(ss_mpi_sys_mmap(phys + 4096 * 16, 16), nullptr);

    EXPECT_EQ(ss_mpi_vb_release_blk(first), 0);
    // A handle can be given back once. The second release is an error, and the request after it
    // shows that the first one did return the block to the pool.
    EXPECT_NE(ss_mpi_vb_release_blk(first), 0);
    EXPECT_NE(ss_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, 1, nullptr), SS_VB_INVALID_HANDLE);
}

TEST_F(SdkSimPools, PoolsStayWhileTheMediaSystemRunsOrABlockIsHeld)
{
    ss_sys_cfg sysCfg = {16};
    ASSERT_EQ(ss_mpi_sys_set_cfg(&sysCfg), 0);
    ASSERT_EQ(ss_mpi_sys_init(), 0);
    // The pools may not go while the media system runs, so the shutdown order is ss_mpi_sys_exit
    // first, then ss_mpi_vb_exit.
    EXPECT_EQ(ss_mpi_vb_exit(), SS_ERR(SS_ID_VB, SS_ERR_NOT_PERM));
    ASSERT_EQ(ss_mpi_sys_exit(), 0);

    ss_vb_blk held = ss_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, 1, nullptr);
    ASSERT_NE(held, SS_VB_INVALID_HANDLE);
    // A held block gives a different code from a running system. The refused exit leaves the pools
    // up: the block can still be released, and the next exit succeeds.
    EXPECT_EQ(ss_mpi_vb_exit(), SS_ERR(SS_ID_VB, SS_ERR_BUSY));
    ASSERT_EQ(ss_mpi_vb_release_blk(held), 0);
    EXPECT_EQ(ss_mpi_vb_exit(), 0);
    EXPECT_EQ(ss_mpi_vb_exit(), 0);  // leaving pools that are down succeeds
}

TEST_F(SdkSimPools, ModulePoolsNeedTheirConfiguration)
{
    // A module's own pools follow configure, initialise, exit. Starting them unconfigured gives
    // NOT_CONFIG, changing the configuration while they are up gives NOT_PERM, and leaving twice
    // is allowed.
    EXPECT_EQ(ss_mpi_vb_init_mod_common_pool(SS_VB_UID_VDEC), SS_ERR(SS_ID_VB, SS_ERR_NOT_CONFIG));
    ss_vb_cfg cfg = oneCommonPool(2048, 5);
    cfg.max_pool_cnt = 2;
    ASSERT_EQ(ss_mpi_vb_set_mod_pool_cfg(SS_VB_UID_VDEC, &cfg), 0);
    ASSERT_EQ(ss_mpi_vb_init_mod_common_pool(SS_VB_UID_VDEC), 0);
    EXPECT_EQ(ss_mpi_vb_set_mod_pool_cfg(SS_VB_UID_VDEC, &cfg), SS_ERR(SS_ID_VB, SS_ERR_NOT_PERM));
    EXPECT_EQ(ss_mpi_vb_exit_mod_common_pool(SS_VB_UID_VDEC), 0);
    EXPECT_EQ(ss_mpi_vb_exit_mod_common_pool(SS_VB_UID_VDEC), 0);
}

TEST(SdkSimInputSetting, BoxRootFileWinsOverTheDefault)
{
    SdkSim sdk;
    sdk.setInput("1280x720i50");
    // The setting is in force as soon as setInput returns, so the mode is read without waiting.
    sssim::InputMode mode = sssim::input_mode();
    EXPECT_EQ(mode.width, 1280u);
    EXPECT_EQ(mode.rate, 50u);
    EXPECT_TRUE(mode.interlaced);
    sdk.setInput("1920x1080p59.94");
    mode = sssim::input_mode();
    // rate is the nominal whole number, while exact_rate keeps the real one: 59.94 is reported as
    // 60 and as 60000 / 1001, about 59.94006.
    EXPECT_EQ(mode.rate, 60u);
    EXPECT_NEAR(mode.exact_rate, 60000.0 / 1001.0, 1e-9);
    EXPECT_TRUE(mode.present);
    sdk.setInput("none");
    EXPECT_FALSE(sssim::input_mode().present);
    // Text that cannot be parsed gives 1920 x 1080 at 60, not the mode set before it and not an
    // absent input.
    sdk.setInput("garbage");
    mode = sssim::input_mode();
    EXPECT_EQ(mode.width, 1920u);
    EXPECT_EQ(mode.height, 1080u);
    EXPECT_EQ(mode.rate, 60u);
    // Leaves a valid setting behind, equal to the default, in place of the unparsable one.
    sdk.setInput("1920x1080p60");
}

// The shrink factor has to be at least 1 and divide both sides, as in 1920 x 1080 by 3 giving 640
// x 360; a remainder would be cut off the right and bottom edges.
struct StampCase {
    uint32_t width, height;
    uint32_t shrink;  // box-filter factor applied after drawing
    int noise;        // +- noise on every pixel
};

// gtest finds this by argument-dependent lookup and prints the case in readable form when a test
// fails, where it would otherwise dump the bytes of the struct.
void PrintTo(const StampCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " shrunk " << c.shrink << " noise " << c.noise;
}

class SdkSimStamp : public testing::TestWithParam<StampCase> {};

// Draws a stamp, shrinks the picture by averaging blocks (as a scaler would) and adds noise
// (as lossy coding would): the stamp still reads back exactly.
TEST_P(SdkSimStamp, SurvivesScalingAndNoise)
{
    const StampCase& c = GetParam();
    std::vector<uint8_t> picture(size_t(c.width) * c.height, 128);
    // The frame number has its top bit set and the capture time needs more than 32 bits, so a sign
    // error or a truncation on the way through the picture would show.
    const sssim::Stamp written{0xC0FFEE42u, 0x123456789ABCull};
    sssim::write_stamp(picture.data(), c.width, c.height, c.width, written);

    uint32_t w = c.width / c.shrink, h = c.height / c.shrink;
    std::vector<uint8_t> small(size_t(w) * h);
    // The fixed seed gives the same noise on each run, so a failure can be repeated. With a noise
    // of 0 the distribution yields nothing but 0.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-c.noise, c.noise);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned sum = 0;
            for (uint32_t dy = 0; dy < c.shrink; ++dy)
                for (uint32_t dx = 0; dx < c.shrink; ++dx)
                    sum += picture[size_t(y * c.shrink + dy) * c.width + x * c.shrink + dx];
            // The noise is added to the block average and the result clamped before it is
            // narrowed. Without the clamp, a white 255 with 40 added would be 295 and wrap to 39,
            // turning a light cell dark.
            int value = int(sum / (c.shrink * c.shrink)) + noise(random);
            small[size_t(y) * w + x] = uint8_t(std::min(255, std::max(0, value)));
        }
    sssim::Stamp read{};
    ASSERT_TRUE(sssim::read_stamp(small.data(), w, h, w, &read));
    EXPECT_EQ(read.frame, written.frame);
    EXPECT_EQ(read.capture_us, written.capture_us);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SdkSimStamp,
                         testing::Values(StampCase{1920, 1080, 1, 0}, StampCase{1920, 1080, 3, 40},
                                         StampCase{3840, 2160, 4, 40}, StampCase{640, 480, 1, 40},
                                         StampCase{1280, 720, 2, 30}),
                         [](const testing::TestParamInfo<StampCase>& info) {
                             const StampCase& c = info.param;
                             // Builds names such as 1920x1080_Shrink3_Noise40. gtest accepts
                             // letters, digits and underscores here, and two cases may not share a
                             // name.
                             return std::to_string(c.width) + "x" + std::to_string(c.height) +
                                    "_Shrink" + std::to_string(c.shrink) + "_Noise" +
                                    std::to_string(c.noise);
                         });

TEST(SdkSimStampCheck, PictureWithoutStampIsRefused)
{
    std::vector<uint8_t> grey(640 * 480, 128);
    sssim::Stamp read{};
    // A flat grey picture must be refused and not decoded as some arbitrary frame number.
    EXPECT_FALSE(sssim::read_stamp(grey.data(), 640, 480, 640, &read));
    // A flipped data cell breaks the check.
    sssim::write_stamp(grey.data(), 640, 480, 640, sssim::Stamp{1, 2});
    // The stamp is laid out in cells of 1/24 of the width and 1/27 of the height. At 640 x 480
    // cell 10 of the top row spans columns 266 to 292 and rows 0 to 16; this pixel is at column
    // 271, row 8.
    uint32_t cellX = 10 * 640 / 24 + 5, cellY = 480 / 27 / 2;
    // The loop below inverts this pixel along with the rest of its cell, so it ends at 255
    // whatever the stamp had put there.
    grey[cellY * 640 + cellX] = 0;
    for (uint32_t y = 0; y < 480 / 27; ++y)
        for (uint32_t x = 10 * 640 / 24; x < 11 * 640 / 24; ++x)
            grey[y * 640 + x] = uint8_t(255 - grey[y * 640 + x]);
    EXPECT_FALSE(sssim::read_stamp(grey.data(), 640, 480, 640, &read));
}

// A 640 x 480 input captured into group 3, whose channel 1 queues the pictures for the test.
class SdkSimPipeline : public testing::Test {
protected:
    static constexpr uint32_t kWidth = 640, kHeight = 480;

    // Brings the chain up from the bottom: the input setting, the pools, the media system,
    // capture, the processing group, and last the binding that lets pictures flow. A failed ASSERT
    // returns from this helper only, not from the test that called it.
    void start(const char* input)
    {
        m_sdk.setInput(input);
        // Two bytes a pixel is what the 4:2:2 input needs, 614400 bytes at this size; the 4:2:0
        // pictures of the group's channel need 460800 and fit as well.
        ss_vb_cfg cfg = oneCommonPool(kWidth * kHeight * 2, 6);
        ss_sys_cfg sysCfg = {16};
        ASSERT_EQ(ss_mpi_vb_set_cfg(&cfg), 0);
        ASSERT_EQ(ss_mpi_vb_init(), 0);
        ASSERT_EQ(ss_mpi_sys_set_cfg(&sysCfg), 0);
        ASSERT_EQ(ss_mpi_sys_init(), 0);

        ss_vi_mod_param param = {SS_VI_VB_SOURCE_COMMON};
        ss_vi_dev_attr devAttr = {};
        devAttr.intf_mode = SS_VI_INTF_MODE_BT1120;
        ss_vi_chn_attr chnAttr = {};
        chnAttr.dst_size = {kWidth, kHeight};
        // The channel is set to progressive for interlaced inputs too. What the picture says about
        // its field comes from the input setting.
        chnAttr.scan_mode = SS_VI_SCAN_PROGRESSIVE;
        chnAttr.pixel_format = SS_PIXEL_FORMAT_YUV_SP_422;
        chnAttr.frame_rate = {-1, -1};
        ASSERT_EQ(ss_mpi_vi_set_mod_param(&param), 0);
        ASSERT_EQ(ss_mpi_vi_set_dev_attr(0, &devAttr), 0);
        ASSERT_EQ(ss_mpi_vi_enable_dev(0), 0);
        ASSERT_EQ(ss_mpi_vi_bind_chn(0, 0), 0);
        ASSERT_EQ(ss_mpi_vi_set_chn_attr(0, 0, &chnAttr), 0);
        ASSERT_EQ(ss_mpi_vi_enable_chn(0, 0), 0);

        ss_vpss_grp_attr grpAttr = {kWidth, kHeight, SS_PIXEL_FORMAT_YUV_SP_422, 0, {-1, -1}, 0};
        ASSERT_EQ(ss_mpi_vpss_create_grp(3, &grpAttr), 0);
        ASSERT_EQ(ss_mpi_vpss_start_grp(3), 0);
        ss_vpss_chn_attr vpssAttr = {};
        // In auto mode no output size is given here: the channel takes over the size of its input.
        vpssAttr.chn_mode = SS_VPSS_CHN_MODE_AUTO;
        // Without a binding behind it, this channel's pictures are fetched by the test, so they
        // have to be queued.
        vpssAttr.frame_queue_en = 1;
        vpssAttr.pixel_format = SS_PIXEL_FORMAT_YVU_SP_420;
        vpssAttr.frame_rate = {-1, -1};
        ASSERT_EQ(ss_mpi_vpss_set_chn_attr(3, 1, &vpssAttr), 0);
        ASSERT_EQ(ss_mpi_vpss_enable_chn(3, 1), 0);
        ASSERT_EQ(ss_mpi_sys_bind(&m_input, &m_group), 0);
    }

    // The luma plane of the next picture, rows packed.
    std::vector<uint8_t> nextLuma()
    {
        ss_video_frame_info frame;
        // Waits up to five seconds. EXPECT is used because gtest's fatal ASSERT macros cannot
        // stand in a function that returns a value.
        EXPECT_EQ(ss_mpi_vpss_get_chn_frame(3, 1, &frame, 5000), 0);
        // The rows are copied one at a time because the picture's stride may exceed its width. The
        // copy is complete before the release, since after that the block may be filled with
        // another picture.
        std::vector<uint8_t> luma(size_t(kWidth) * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            std::memcpy(&luma[size_t(y) * kWidth],
                        frame.frame.virt_addr[0] + size_t(y) * frame.frame.stride[0], kWidth);
        EXPECT_EQ(ss_mpi_vpss_release_chn_frame(3, 1, &frame), 0);
        return luma;
    }

    vxtest::BoxRoot m_box;  // the settings of this test alone
    // Declared after m_box, so it is built once this test's own box root exists and destroyed
    // before that root goes.
    SdkSim m_sdk;
    // A processing group is addressed in the device position, so the 3 here is the group and not a
    // channel.
    const ss_mpp_chn m_input = {SS_ID_VI, 0, 0}, m_group = {SS_ID_VPSS, 3, 0};
};

TEST_F(SdkSimPipeline, LeavingTheMediaSystemStopsCaptureAndProcessing)
{
    start("640x480i30");
    // start() has already made this binding; repeating it is an error, not a silent success.
    EXPECT_EQ(ss_mpi_sys_bind(&m_input, &m_group), SS_ERR(SS_ID_SYS, SS_ERR_EXIST));

    ss_video_frame_info frame;
    // The picture is deliberately not given back yet: it stays held across the exit of the media
    // system to show what that does to the pools.
    ASSERT_EQ(ss_mpi_vpss_get_chn_frame(3, 1, &frame, 5000), 0);
    EXPECT_EQ(frame.frame.width, kWidth);  // auto mode keeps the input's size
    EXPECT_EQ(frame.frame.pixel_format, SS_PIXEL_FORMAT_YVU_SP_420);
    EXPECT_EQ(frame.frame.field, SS_VIDEO_FIELD_INTERLACED);  // the input is interlaced
    sssim::Stamp stamp{};
    EXPECT_TRUE(sssim::read_stamp(frame.frame.virt_addr[0], kWidth, kHeight, frame.frame.stride[0],
                                  &stamp));

    ASSERT_EQ(ss_mpi_sys_exit(), 0);
    // The group itself is gone, so the answer is UNEXIST and not an empty queue; the time-out of 0
    // keeps the call from waiting.
    EXPECT_EQ(ss_mpi_vpss_get_chn_frame(3, 1, &frame, 0), SS_ERR(SS_ID_VPSS, SS_ERR_UNEXIST));
    // The picture still held keeps its pool; once it is back the pools can go.
    EXPECT_EQ(ss_mpi_vb_exit(), SS_ERR(SS_ID_VB, SS_ERR_BUSY));
    // A picture can be returned even though the group that delivered it no longer exists. The
    // block is then free and the pools can be left.
    ASSERT_EQ(ss_mpi_vpss_release_chn_frame(3, 1, &frame), 0);
    EXPECT_NE(ss_mpi_vpss_release_chn_frame(3, 1, &frame), 0);
    EXPECT_EQ(ss_mpi_vb_exit(), 0);
}

struct DetailCase {
    const char* name;
    const char* setting;  // nullptr: no setting file
    uint32_t firstRow;    // of the band in a 640 x 480 picture (480: no band)
};

void PrintTo(const DetailCase& c, std::ostream* os)
{
    *os << c.name;
}

// Combines the running capture chain of SdkSimPipeline with a parameter; WithParamInterface is
// needed because that fixture is not itself parameterised.
class SdkSimDetail : public SdkSimPipeline, public testing::WithParamInterface<DetailCase> {};

// Whether a row is textured: most neighbouring pixels differ (bars, the block and the stamp
// change along a row a few dozen times at most).
bool textured(const std::vector<uint8_t>& luma, uint32_t width, uint32_t y)
{
    uint32_t changes = 0;
    // Compares each pixel with its left neighbour, so x starts at 1. At a width of 640 there are
    // 639 pairs, and more than 320 of them must differ for the row to count as textured.
    for (uint32_t x = 1; x < width; ++x)
        changes += luma[size_t(y) * width + x] != luma[size_t(y) * width + x - 1];
    return changes > width / 2;
}

// The band covers the bottom share of the picture, never the stamp; it changes from picture to
// picture (fresh grain, moving texture) while the rest of the pattern above it does not move
// but for the block and the stamp.
TEST_P(SdkSimDetail, BandCoversTheSettingsShareAndChangesEveryPicture)
{
    const DetailCase& c = GetParam();
    if (c.setting != nullptr)
        m_sdk.setDetail(c.setting);
    // The detail setting is written before the start, so the first picture already follows it.
    start("640x480p30");
    std::vector<uint8_t> first = nextLuma();
    std::vector<uint8_t> second = nextLuma();
    sssim::Stamp stamp{};
    EXPECT_TRUE(sssim::read_stamp(second.data(), kWidth, kHeight, kWidth, &stamp));
    // The moving block takes rows 240 to 299 of 480. Above the band those rows may or may not
    // differ between two pictures, so they are left out of the comparison.
    const uint32_t blockTop = kHeight / 2, blockEnd = kHeight / 2 + kHeight / 8;
    // Gives 71 at 480 rows. The rows before it belong to the stamp, which changes with the frame
    // number, so the loop starts after them.
    const uint32_t stampEnd = 4 * kHeight / 27;
    for (uint32_t y = stampEnd; y < kHeight; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        bool inBand = y >= c.firstRow;
        // ASSERT ends the test at the first wrong row, which the trace names; EXPECT could report
        // hundreds of rows for one misplaced band.
        ASSERT_EQ(textured(second, kWidth, y), inBand);
        bool same =
            std::memcmp(&first[size_t(y) * kWidth], &second[size_t(y) * kWidth], kWidth) == 0;
        if (inBand) {
            ASSERT_FALSE(same);
        } else if (y < blockTop || y >= blockEnd) {
            ASSERT_TRUE(same);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shares, SdkSimDetail,
    testing::Values(DetailCase{"Default", nullptr, 480 - 288}, DetailCase{"None", "0", 480},
                    DetailCase{"Third", "30", 480 - 144},
                    DetailCase{"WholeBelowTheStamp", "100", 72},
                    DetailCase{"MalformedGivesTheDefault", "lots", 480 - 288},
                    DetailCase{"AboveAHundredGivesTheDefault", "101", 480 - 288}),
    [](const testing::TestParamInfo<DetailCase>& info) { return std::string(info.param.name); });

// percent is compared only for valid texts, so the 0 in the refused cases carries no meaning.
struct ShareCase {
    const char* name;
    const char* text;
    bool valid;
    uint32_t percent;
};

void PrintTo(const ShareCase& c, std::ostream* os)
{
    *os << c.name;
}

class SdkSimDetailSetting : public testing::TestWithParam<ShareCase> {};

TEST_P(SdkSimDetailSetting, ParsesTheBoxRootSetting)
{
    // 999 is no possible share, so a parser that reports success without storing a value fails the
    // comparison.
    uint32_t percent = 999;
    ASSERT_EQ(sssim::parse_detail_share(GetParam().text, &percent), GetParam().valid);
    if (GetParam().valid) {
        EXPECT_EQ(percent, GetParam().percent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SdkSimDetailSetting,
    testing::Values(ShareCase{"Zero", "0", true, 0}, ShareCase{"WithNewline", "45\n", true, 45},
                    ShareCase{"Hundred", "100", true, 100},
                    ShareCase{"AboveHundred", "101", false, 0},
                    ShareCase{"Negative", "-5", false, 0}, ShareCase{"TwoNumbers", "4 5", false, 0},
                    ShareCase{"Word", "half", false, 0}, ShareCase{"Empty", "", false, 0}),
    [](const testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

// Returned by value, but the channel attributes hold a pointer to it, so the caller keeps the
// result in a local variable for as long as those attributes are used.
ss_aenc_attr_aac aacAttr()
{
    ss_aenc_attr_aac aac = {};
    aac.aac_type = SS_AAC_TYPE_AACLC;
    aac.bit_rate = 96000;
    aac.sample_rate = 48000;
    aac.bit_width = SS_AUDIO_BIT_WIDTH_16;
    aac.snd_mode = SS_AUDIO_SOUND_MODE_STEREO;
    aac.trans_type = SS_AAC_TRANS_TYPE_ADTS;
    return aac;
}

TEST(SdkSimAudio, EncoderChannelNeedsTheRegistrationAndSaneAttributes)
{
    SdkSim sdk;
    ss_aenc_attr_aac aac = aacAttr();
    ss_aenc_chn_attr attr = {SS_PT_AAC, 1024, 30, &aac};
    // The attributes are good, as their success further down shows; what is lacking at this point
    // is the AAC encoder's registration.
    EXPECT_EQ(ss_mpi_aenc_create_chn(0, &attr), SS_ERR(SS_ID_AENC, SS_ERR_NOT_SUPPORT));
    ASSERT_EQ(ss_mpi_aenc_aac_init(), 0);
    ss_aenc_chn_attr noCodec = {SS_PT_AAC, 1024, 30, nullptr};
    // Missing codec attributes give NOT_SUPPORT even after the registration, whereas wrong values
    // in them give ILLEGAL_PARAM.
    EXPECT_EQ(ss_mpi_aenc_create_chn(0, &noCodec), SS_ERR(SS_ID_AENC, SS_ERR_NOT_SUPPORT));
    // An AAC-LC frame holds 1024 samples, so 480 points a frame are refused.
    ss_aenc_chn_attr points = {SS_PT_AAC, 480, 30, &aac};
    EXPECT_EQ(ss_mpi_aenc_create_chn(0, &points), SS_ERR(SS_ID_AENC, SS_ERR_ILLEGAL_PARAM));
    ss_aenc_attr_aac oddRate = aacAttr();
    // 47000 is not one of the sample rates AAC defines.
    oddRate.sample_rate = 47000;
    ss_aenc_chn_attr odd = {SS_PT_AAC, 1024, 30, &oddRate};
    EXPECT_EQ(ss_mpi_aenc_create_chn(0, &odd), SS_ERR(SS_ID_AENC, SS_ERR_ILLEGAL_PARAM));
    // The refused attempts left channel 0 free. Now that it exists, the same call gives EXIST.
    ASSERT_EQ(ot_mpi_aenc_create_chn(0, &attr), 0);
    EXPECT_EQ(ss_mpi_aenc_create_chn(0, &attr), SS_ERR(SS_ID_AENC, SS_ERR_EXIST));
    EXPECT_GE(ss_mpi_aenc_get_fd(0), 0);
    // Nothing bound: no frame comes, a wait ends at its time-out.
    ss_audio_stream stream = {};
    // A time-out of 0 returns at once and one of 20 waits first, but both end with the same code,
    // so a caller cannot tell them apart by the result.
    EXPECT_EQ(ss_mpi_aenc_get_stream(0, &stream, 0), SS_ERR(SS_ID_AENC, SS_ERR_BUF_EMPTY));
    EXPECT_EQ(ss_mpi_aenc_get_stream(0, &stream, 20), SS_ERR(SS_ID_AENC, SS_ERR_BUF_EMPTY));
    // This stream was not handed out by the channel, so there is nothing to give back.
    EXPECT_EQ(ss_mpi_aenc_release_stream(0, &stream), SS_ERR(SS_ID_AENC, SS_ERR_ILLEGAL_PARAM));
    ASSERT_EQ(ss_mpi_aenc_destroy_chn(0), 0);
    EXPECT_EQ(ss_mpi_aenc_destroy_chn(0), SS_ERR(SS_ID_AENC, SS_ERR_UNEXIST));
    EXPECT_LT(ss_mpi_aenc_get_fd(0), 0);
}

// Frames of a bound input come out encoded, one ADTS frame each, in memory below 4 GiB, and
// stay valid until released.
TEST(SdkSimAudio, BoundInputGivesAdtsFramesBelowFourGiB)
{
    vxtest::BoxRoot box;
    SdkSim sdk;
    ss_vb_cfg cfg = oneCommonPool(4096, 2);
    ss_sys_cfg sysCfg = {16};
    ASSERT_EQ(ss_mpi_vb_set_cfg(&cfg), 0);
    ASSERT_EQ(ss_mpi_vb_init(), 0);
    ASSERT_EQ(ss_mpi_sys_set_cfg(&sysCfg), 0);
    ASSERT_EQ(ss_mpi_sys_init(), 0);
    ss_aio_attr aio = {48000,
                       SS_AUDIO_BIT_WIDTH_16,
                       SS_AIO_MODE_I2S_SLAVE,
                       SS_AUDIO_SOUND_MODE_STEREO,
                       0,
                       30,
                       1024,
                       2,
                       0,
                       SS_AIO_I2S_TYPE_EXTERN};
    ASSERT_EQ(ss_mpi_ai_set_pub_attr(1, &aio), 0);
    // Device before channel: a channel cannot be enabled on a device that is still off, and once
    // the device is on its attributes are locked.
    EXPECT_EQ(ss_mpi_ai_enable_chn(1, 0), SS_ERR(SS_ID_AI, SS_ERR_NOT_PERM));
    ASSERT_EQ(ss_mpi_ai_enable(1), 0);
    EXPECT_EQ(ss_mpi_ai_set_pub_attr(1, &aio), SS_ERR(SS_ID_AI, SS_ERR_NOT_PERM));
    EXPECT_EQ(ss_mpi_ai_enable_chn(1, 2), SS_ERR(SS_ID_AI, SS_ERR_INVALID_CHN));
    ASSERT_EQ(ss_mpi_ai_enable_chn(1, 0), 0);
    ASSERT_EQ(ss_mpi_aenc_aac_init(), 0);
    ss_aenc_attr_aac aac = aacAttr();
    // Four buffers, unlike the 30 used above, so the loop below can take the lot and leave the
    // encoder with nowhere to put a frame.
    ss_aenc_chn_attr attr = {SS_PT_AAC, 1024, 4, &aac};
    // Taken before the channel exists; the later checks use the difference, so counts left by
    // earlier use of channel 3 do not matter.
    const sssim::AencStats before = sssim::aenc_stats(3);
    ASSERT_EQ(ss_mpi_aenc_create_chn(3, &attr), 0);
    ss_mpp_chn src = {SS_ID_AI, 1, 0}, dst = {SS_ID_AENC, 0, 3};
    ASSERT_EQ(ss_mpi_sys_bind(&src, &dst), 0);

    std::vector<ss_audio_stream> held;
    for (int i = 0; i < 4; ++i) {
        ss_audio_stream stream = {};
        ASSERT_EQ(ss_mpi_aenc_get_stream(3, &stream, 5000), 0);
        EXPECT_LT(stream.phys_addr, uint64_t(1) << 32);
        // In the simulation the physical address is the pointer itself, which is why the memory
        // has to lie below 4 GiB.
        EXPECT_EQ(stream.phys_addr, uint64_t(uintptr_t(stream.stream)));
        // Seven bytes is the shortest ADTS header, the one without a CRC, and 0xFF is the first
        // byte of its sync word.
        ASSERT_GE(stream.len, 7u);
        EXPECT_EQ(stream.stream[0], 0xFF);
        EXPECT_EQ(stream.seq, uint32_t(i));
        held.push_back(stream);
    }
    // All four buffers are taken: the channel keeps nothing more until one comes back.
    EXPECT_EQ(ss_mpi_aenc_get_stream(3, &held[0], 100), SS_ERR(SS_ID_AENC, SS_ERR_BUF_EMPTY));
    // Buffers may come back in a different order from the one they were taken in: the second goes
    // first here, and the next frame must then land in exactly that memory.
    ASSERT_EQ(ss_mpi_aenc_release_stream(3, &held[1]), 0);
    EXPECT_NE(ss_mpi_aenc_release_stream(3, &held[1]), 0);
    ss_audio_stream next = {};
    ASSERT_EQ(ss_mpi_aenc_get_stream(3, &next, 5000), 0);
    EXPECT_GE(next.seq, 4u);  // a new frame (those made while every buffer was taken are lost)
    EXPECT_EQ(next.stream, held[1].stream);
    // The channel counts what it encoded and what it lost; the numbers skipped were lost.
    const sssim::AencStats after = sssim::aenc_stats(3);
    // Numbers start at 0, so a frame with number 9 means at least 10 encoded and at least 5 lost
    // (4 to 8). The comparison is not exact because encoding goes on between the two calls.
    EXPECT_GE(after.frames - before.frames, uint64_t(next.seq) + 1);
    EXPECT_GE(after.lost - before.lost, uint64_t(next.seq) - 4);
    // The box root shows the counts too.
    EXPECT_TRUE(vxtest::eventually([&] {
        return box.readFile("/sim/aenc_stats").find("chn 3 frames ") != std::string::npos;
    })) << box.readFile("/sim/aenc_stats");

    ASSERT_EQ(ss_mpi_sys_unbind(&src, &dst), 0);
    // The channel can be destroyed although four of its frames have not been given back.
    ASSERT_EQ(ss_mpi_aenc_destroy_chn(3), 0);
    ASSERT_EQ(ss_mpi_ai_disable(1), 0);
    ASSERT_EQ(ss_mpi_sys_exit(), 0);
    ASSERT_EQ(ss_mpi_vb_exit(), 0);
}

}  // namespace
