// OSD regions over the simulated SDK: region geometry, what a configuration change costs in SDK
// calls, and what the output picture shows.
#include "Polling.h"
#include "SdkSim.h"
#include "ss_mpi_sys.h"
#include "ss_sim.h"
#include "vx_ss524v100_sys.h"
#include "vx_ss524v100_vo.h"
#include "vx_codec_info.h"
#include "vx_bmp.h"
#include "vx_path.h"
#include "vx_rgn_osd.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Checks on-screen overlays by comparing the calls a simulated SDK records as text, and for one
// test the pixels of the picture put out. A test builds a configuration with text_item and
// lines_config, hands it to VX_RGN_OSD_START, and mostly clears the recorded calls before a
// refresh, so that what remains is the cost of that refresh. The region code keeps its state
// between calls, so the fixture pairs each VX_RGN_OSD_INIT with a VX_RGN_OSD_UNINIT. The sizes in
// the expected call texts follow from character count and font size.
const uint32_t kWhite = 0xFFFFFFFFu;

vx_osd_info text_item(const std::string& text, uint32_t y, uint8_t fontSize = 55)
{
    vx_osd_info item{};
    item.enable = 1;
    item.type = VX_OSD_TYPE_TEXT;
    item.alpha = 255;
    item.x = 50;
    item.y = y;
    item.fontSize = fontSize;
    item.colour = kWhite;
    item.outlineColour = kWhite;
    // The item starts zeroed and one byte less than the field is copied, so a text that is too
    // long is cut and still ends in a zero.
    strncpy(item.text, text.c_str(), sizeof item.text - 1);
    return item;
}

// The status screens' configuration: line i at y = 10 + 60 i.
vx_osd_config lines_config(const std::vector<std::string>& lines)
{
    // Items past the given lines stay zeroed and thus disabled. The index has no bound check; the
    // callers pass at most three lines.
    vx_osd_config config{};
    config.enable = 1;
    for (size_t i = 0; i < lines.size(); i++)
        config.items[i] = text_item(lines[i], uint32_t(10 + 60 * i));
    return config;
}

// A configuration to hand over by address.
const vx_osd_config& as_lvalue(const vx_osd_config& config)
{
    // A temporary passed in lives until the end of the full expression, so its address may be used
    // within that one call but not kept in a variable.
    return config;
}

struct Geometry {
    const char* name;
    std::string text;
    uint32_t size;
    uint32_t width;
    uint32_t height;
};

// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Geometry& geometry, std::ostream* out)
{
    *out << geometry.name;
}

class RegionGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(RegionGeometry, WidthAndHeightFollowTheCharactersAndSize)
{
    uint32_t width = 0, height = 0;
    vx_rgn_calc_osd_widthheight(GetParam().text.c_str(), GetParam().size, &width, &height);
    EXPECT_EQ(width, GetParam().width);
    EXPECT_EQ(height, GetParam().height);
}

// The rows fit a width of characters times (size + 2), rounded up to a multiple of 4, and an even
// height of about one and a half times the size. "ABC" at 10 gives 3 * 12 = 36 by 16; a single
// two-byte character at 55 gives 57, rounded up to 60, by 82. A sequence cut off at the end still
// counts as one character: 2 * 22 = 44.
INSTANTIATE_TEST_SUITE_P(
    Texts, RegionGeometry,
    ::testing::Values(Geometry{"EightAt55", "ABCDEFGH", 55, 456, 82},
                      Geometry{"RoundedUpToFour", "ABC", 10, 36, 16},
                      Geometry{"OddHeightCleared", "A", 11, 16, 16},
                      Geometry{"TwoByteCharacterCountsOnce", "\xC3\xA9", 55, 60, 82},
                      Geometry{"CutSequenceAtTheEnd", "A\xE2\x82", 20, 44, 30},
                      Geometry{"SizeZero", "AB", 0, 4, 0}, Geometry{"Empty", "", 55, 0, 82}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegionHandles, IndexPerModule)
{
    EXPECT_EQ(vx_rgn_get_handleidx(7, 0, 3), 3u);
    EXPECT_EQ(vx_rgn_get_handleidx(7, 0, 11), 3u);
    EXPECT_EQ(vx_rgn_get_handleidx(8, 1, 2), 26u);
    // An index or module that is refused gives 0, which is also the handle of the first overlay on
    // module 7, so the result alone does not show a failure.
    EXPECT_EQ(vx_rgn_get_handleidx(8, 1, 15), 0u);
    EXPECT_EQ(vx_rgn_get_handleidx(15, 0, 0), 32u);
    EXPECT_EQ(vx_rgn_get_handleidx(3, 0, 5), 0u);
}

// The display started on processing group 0 channel 0 over the simulated SDK.
class RgnOsd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VX_RGN_OSD_INIT(7), 0); }
    void TearDown() override { EXPECT_EQ(VX_RGN_OSD_UNINIT(), 0); }

    std::vector<std::string> regionCalls() const { return m_sdk.calls({"ss_mpi_rgn_"}); }
    void start(const vx_osd_config& config)
    {
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with an
        // overlay that was not started.
        ASSERT_EQ(VX_RGN_OSD_START(&config), 0);
        m_sdk.clearCalls();
    }

    vxtest::SdkSim m_sdk;
};

TEST_F(RgnOsd, StartCreatesAttachesAndDrawsEachEnabledItem)
{
    ASSERT_EQ(VX_RGN_OSD_START(&as_lvalue(lines_config({"ABCDEFGH"}))), 0);
    std::vector<std::string> calls = regionCalls();
    // More calls follow for the items without content, so the count is a lower bound and the first
    // three calls are compared.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "ss_mpi_rgn_create(0, type 0, 456x82)");
    EXPECT_EQ(calls[1],
              "ss_mpi_rgn_attach_to_chn(0, (7, 0, 0), show 1, 50,10, alpha 255, layer 0)");
    EXPECT_EQ(calls[2], "ss_mpi_rgn_set_bitmap(0, 456x82)");
}

struct Clamp {
    const char* name;
    uint8_t fontSize;
    uint32_t alpha;
    const char* create;
    const char* attach;
};

void PrintTo(const Clamp& clamp, std::ostream* out)
{
    *out << clamp.name;
}

class RgnOsdLimits : public RgnOsd, public ::testing::WithParamInterface<Clamp> {};

TEST_P(RgnOsdLimits, SizesAndAlphaAreKeptInRange)
{
    vx_osd_config config = lines_config({"AB"});
    config.items[0].fontSize = GetParam().fontSize;
    config.items[0].alpha = GetParam().alpha;
    ASSERT_EQ(VX_RGN_OSD_START(&config), 0);
    std::vector<std::string> calls = regionCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], GetParam().create);
    EXPECT_EQ(calls[1], GetParam().attach);
}

// The region size shows which font size was used: "AB" at 10 is 2 * 12 = 24 wide, at 100 it is 2 *
// 102 = 204, and at 55 it is 114, rounded up to 116.
INSTANTIATE_TEST_SUITE_P(
    Items, RgnOsdLimits,
    ::testing::Values(
        Clamp{"FontSize5DrawnAt10", 5, 255, "ss_mpi_rgn_create(0, type 0, 24x16)",
              "ss_mpi_rgn_attach_to_chn(0, (7, 0, 0), show 1, 50,10, alpha 255, layer 0)"},
        Clamp{"FontSize200DrawnAt100", 200, 255, "ss_mpi_rgn_create(0, type 0, 204x150)",
              "ss_mpi_rgn_attach_to_chn(0, (7, 0, 0), show 1, 50,10, alpha 255, layer 0)"},
        Clamp{"Alpha0ShownAt128", 55, 0, "ss_mpi_rgn_create(0, type 0, 116x82)",
              "ss_mpi_rgn_attach_to_chn(0, (7, 0, 0), show 1, 50,10, alpha 128, layer 0)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RgnOsd, RegionIsLimitedToTheChannelPicture)
{
    // No processing channel is set up: the channel picture is taken as 1920x1080.
    vx_osd_config config = lines_config({std::string(40, 'W')});
    // Forty characters at size 100 would need 40 * 102 = 4080 pixels, so the width is cut to 1920
    // while the height of 150 fits.
    config.items[0].fontSize = 100;
    ASSERT_EQ(VX_RGN_OSD_START(&config), 0);
    ASSERT_FALSE(regionCalls().empty());
    EXPECT_EQ(regionCalls()[0], "ss_mpi_rgn_create(0, type 0, 1920x150)");
}

TEST_F(RgnOsd, TheSameConfigurationTwiceMakesNoSdkCalls)
{
    vx_osd_config config = lines_config({"one", "two", "three"});
    start(config);
    ASSERT_EQ(VX_RGN_OSD_REFRESH_ALL(&config), 0);
    EXPECT_TRUE(m_sdk.calls().empty());
}

TEST_F(RgnOsd, ATextChangeRedrawsOnlyThatItem)
{
    start(lines_config({"one", "two", "six"}));
    // "ten" is as long as "two", so the region keeps its 172x82 and a new bitmap for handle 1 is
    // enough.
    ASSERT_EQ(VX_RGN_OSD_REFRESH_ALL(&as_lvalue(lines_config({"one", "ten", "six"}))), 0);
    EXPECT_EQ(regionCalls(), std::vector<std::string>{"ss_mpi_rgn_set_bitmap(1, 172x82)"});
}

TEST_F(RgnOsd, ALongerTextRecreatesItsRegion)
{
    start(lines_config({"one"}));
    // Five characters need 5 * 57 = 285, rounded up to 288, instead of 172. The region is detached
    // before it is destroyed, and two more calls follow the create.
    ASSERT_EQ(VX_RGN_OSD_REFRESH_ALL(&as_lvalue(lines_config({"three"}))), 0);
    std::vector<std::string> calls = regionCalls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "ss_mpi_rgn_detach_from_chn(0, (7, 0, 0))");
    EXPECT_EQ(calls[1], "ss_mpi_rgn_destroy(0)");
    EXPECT_EQ(calls[2], "ss_mpi_rgn_create(0, type 0, 288x82)");
}

TEST_F(RgnOsd, MovingAnOverlayRedrawsItAtItsNewPosition)
{
    start(lines_config({"one"}));
    vx_osd_config moved = lines_config({"one"});
    moved.items[0].x = 300;
    ASSERT_EQ(VX_RGN_OSD_REFRESH_ALL(&moved), 0);
    EXPECT_EQ(regionCalls(), (std::vector<std::string>{"ss_mpi_rgn_set_display_attr(0)",
                                                       "ss_mpi_rgn_set_bitmap(0, 172x82)"}));
    // Zeroed first, so the 300 checked below must have been filled in by the call.
    ss_rgn_chn_attr display{};
    ASSERT_EQ(VX_MPP_RGN_CTRL(0, 7, &display), 0);
    EXPECT_EQ(display.overlay_chn.point.x, 300);
}

TEST_F(RgnOsd, DisablingDestroysAllAndEnablingCreatesThemAgain)
{
    vx_osd_config config = lines_config({"one", "two"});
    start(config);
    // Only the overall switch differs from the running configuration; comparing item by item would
    // find no change.
    vx_osd_config off = config;
    off.enable = 0;
    ASSERT_EQ(VX_RGN_OSD_REFRESH_ALL(&off), 0);
    // Every overlay has a region, the items without content a hidden one.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_rgn_destroy"}).size(), 8u);
    m_sdk.clearCalls();
    // The same items again: the overlays come back although no item changed.
    ASSERT_EQ(VX_RGN_OSD_REFRESH_ALL(&config), 0);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_rgn_create"}).size(), 8u);
}

TEST_F(RgnOsd, RefreshAllAndStopNeedAStartedDisplay)
{
    vx_osd_config config = lines_config({"one"});
    EXPECT_EQ(VX_RGN_OSD_REFRESH_ALL(&config), -1);
    EXPECT_EQ(VX_RGN_OSD_STOP(), -1);
    // Unlike the refresh of all items, refreshing a single one before the start is accepted and
    // returns 0.
    EXPECT_EQ(VX_RGN_OSD_REFRESH(0, &config.items[0]), 0);
    start(config);
    EXPECT_EQ(VX_RGN_OSD_REFRESH(8, &config.items[0]), -1);
    EXPECT_EQ(VX_RGN_OSD_REFRESH(0, nullptr), -1);
    EXPECT_EQ(VX_RGN_OSD_STOP(), 0);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_rgn_destroy"}).size(), 8u);
}

TEST_F(RgnOsd, APictureItemIsLoadedIntoTheRegionCanvas)
{
    // In ARGB1555 the value 0xFC00 is the alpha bit plus full red.
    std::vector<uint16_t> pixels(16 * 8, 0xFC00);
    ASSERT_EQ(VX_BMP_Save_argb1555("/tmp/logo.bmp", pixels.data(), 16, 8), 0);
    vx_osd_config config{};
    config.enable = 1;
    config.items[0] = text_item("", 10);
    config.items[0].type = VX_OSD_TYPE_BMP;
    // The path of a picture item begins at the outline field, not at text. With its terminator it
    // takes 14 bytes and may run over the fields behind, so it is written after text_item has
    // filled them.
    char* path = reinterpret_cast<char*>(&config.items[0]) + offsetof(vx_osd_info, outline);
    strcpy(path, "/tmp/logo.bmp");
    ASSERT_EQ(VX_RGN_OSD_START(&config), 0);
    std::vector<std::string> calls = regionCalls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "ss_mpi_rgn_create(0, type 0, 1920x1080)");
    EXPECT_EQ(calls[2], "ss_mpi_rgn_get_canvas_info(0)");
    EXPECT_EQ(calls[3], "ss_mpi_rgn_update_canvas(0)");
}

TEST_F(RgnOsd, UnknownRegionOperationIsRefused)
{
    EXPECT_EQ(VX_MPP_RGN_CTRL(0, 8, nullptr), -1);
}

TEST_F(RgnOsd, ATimeItemIsRedrawnEverySecond)
{
    vx_osd_config config{};
    config.enable = 1;
    config.items[0] = text_item("", 10, 20);
    config.items[0].type = VX_OSD_TYPE_TIME;
    // For a time item the first four bytes of text hold a number that selects the layout, not
    // characters. memcpy stores it without any demand on alignment.
    uint32_t dayMonthYear = 1;
    memcpy(config.items[0].text, &dayMonthYear, sizeof dayMonthYear);
    start(config);
    // "21-12-2026 04:42:05": 19 characters at size 20.
    EXPECT_TRUE(
        vxtest::eventually([&] { return m_sdk.calls({"ss_mpi_rgn_set_bitmap"}).size() >= 2; }));
    EXPECT_EQ(m_sdk.calls({"ss_mpi_rgn_set_bitmap"})[0], "ss_mpi_rgn_set_bitmap(0, 420x30)");
}

// The receiver's screen: three status lines over the HDMI output.
TEST_F(RgnOsd, ThreeLinesShowAtTheirPositionsOnTheOutput)
{
    const ss_size k1080 = {1920, 1080};
    ASSERT_EQ(vx_sys_init(&k1080), 0);
    ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
    ASSERT_EQ(vx_vo_start(0, 0, 0), 0);
    // Processing group 0 channel 0 feeds the output's channel.
    ss_mpp_chn vpss{SS_ID_VPSS, 0, 0}, vo{SS_ID_VO, 0, 0};
    // The processing channel is the source and the output the sink; the overlay is attached to the
    // source side, so it reaches the output through this binding.
    ASSERT_EQ(ss_mpi_sys_bind(&vpss, &vo), 0);

    ASSERT_EQ(VX_RGN_OSD_START(&as_lvalue(lines_config({"HHHH", "HH", "HHH"}))), 0);
    std::string png = vx_path("/tmp/osd.png");
    ASSERT_TRUE(sssim::vo_save_png(0, png));
    sssim::LumaPicture picture;
    ASSERT_TRUE(sssim::load_png_luma(png, &picture));

    // Luma is stored row by row; the threshold of 200 picks out the white text.
    auto bright = [&](uint32_t x, uint32_t y) { return picture.luma[y * picture.width + x] > 200; };
    // Characters per line, all different, so that lines shown in each other's place would be
    // noticed.
    const uint32_t widths[3] = {4, 2, 3};
    for (uint32_t line = 0; line < 3; line++) {
        SCOPED_TRACE(line);
        uint32_t top = 10 + 60 * line;
        // -1 means that no bright pixel was found, which fails the baseline check below.
        int lowest = -1, left = -1, right = -1;
        for (uint32_t y = top; y < top + 60; y++)
            for (uint32_t x = 0; x < 600; x++)
                if (bright(x, y)) {
                    lowest = int(y);
                    left = left < 0 || int(x) < left ? int(x) : left;
                    right = int(x) > right ? int(x) : right;
                }
        // The text stands on its baseline, 55 pixels below the overlay's top, from x 50 on.
        EXPECT_EQ(lowest, int(top) + 54);
        EXPECT_GE(left, 50);
        EXPECT_LT(left, 60);
        EXPECT_GT(right - left, int(widths[line]) * 30);
        EXPECT_LT(right - left, int(widths[line]) * 45);
    }
    // Taken down in reverse order of the setup: overlays, binding, output, then the system.
    ASSERT_EQ(VX_RGN_OSD_STOP(), 0);
    ss_mpi_sys_unbind(&vpss, &vo);
    vx_vo_stop(0, 0, 0);
    vx_vo_uninit();
    vx_sys_uninit();
}

}  // namespace
