// The receiver's status screens over the OSD and the simulated SDK: passes of the status
// thread on a fake clock (status changes and time -> what the screen's overlays show), the
// setters' refusals, the logo type, and pictures of the HDMI output for the main screens.
#include "VXGuiMng.h"
#include "VXNetCfgMng.h"
#include "ss_mpi_sys.h"
#include "ss_sim.h"
#include "vx_font.h"
#include "vx_param.h"
#include "vx_param_def.h"
#include "vx_path.h"
#include "vx_ss524v100_sys.h"
#include "vx_ss524v100_video_decode.h"
#include "vx_ss524v100_vo.h"

#include "BootEnv.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "Polling.h"
#include "SdkSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vxtest::LogCapture;

const char* const kLogger = "sys.guimng";
const std::string kBlank = "     ";
const std::string kVexmor = "VEXMOR Linking  ";  // caption and the blank before the dots
const char* const kDots[4] = {"     ", ".    ", ". .  ", ". . ."};
const std::string kNoSource = std::string("Please check video source ");

using Lines = std::vector<std::string>;

// The text of each overlay region that is shown, as the SDK received it: each region's picture
// must be exactly the OSD's drawing of the expected line (white, 55 pixels, no outline).
testing::AssertionResult screenShows(const Lines& lines)
{
    for (uint32_t handle = 0; handle < 8; ++handle) {
        sssim::RgnPicture picture;
        const bool exists = sssim::rgn_picture(handle, &picture);
        if (handle >= lines.size()) {
            if (exists && picture.shown)
                return testing::AssertionFailure() << "region " << handle << " is shown";
            continue;
        }
        if (!exists || !picture.shown)
            return testing::AssertionFailure() << "region " << handle << " is not shown";
        vx_font_bitmap* bitmap =
            vx_font_create_bitmap(int(picture.width), int(picture.height), VX_FONT_BITMAP_ARGB1555);
        VX_FONT_DRAW_UTF8_LINE(lines[handle].c_str(), bitmap, 55, 0xFFFFFFFFu, 0, 0xFFFFFFFFu);
        const bool same = std::memcmp(bitmap->data, picture.pixels.data(),
                                      picture.pixels.size() * sizeof(uint16_t)) == 0;
        vx_font_destory_bitmap(bitmap);
        if (!same)
            return testing::AssertionFailure()
                   << "region " << handle << " (" << picture.width << "x" << picture.height
                   << ") does not show \"" << lines[handle] << "\"";
    }
    return testing::AssertionSuccess();
}

// The status screens with the receiver's HDMI output: the media system, output device 0 fed
// by processing group 0 channel 0, and the OSD started on that channel. Screen 0 starts as
// Init leaves it (linking, nothing shown yet); the clock is fake and each pass runs when the
// test says, the status thread having been stopped again.
class GuiScreen : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        vx_param_register_groups();
        vx_param_init(VX_PARAM_GROUP_DEVICE);
        vx_param_init(VX_PARAM_GROUP_FACTORY);
    }
    void SetUp() override
    {
        const ss_size k1080 = {1920, 1080};
        ASSERT_EQ(vx_sys_init(&k1080), 0);
        ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
        ASSERT_EQ(vx_vo_start(0, 0, 0), 0);
        ASSERT_EQ(ss_mpi_sys_bind(&m_vpss, &m_vo), 0);
        // The thread may draw before it stops; its exit forgets what it drew, and the OSD
        // starts afterwards.
        ASSERT_EQ(m_gui->Init(), 1);
        ASSERT_EQ(m_gui->CleanUp(), 1);
        ASSERT_EQ(vx_plat_decode_start_rgn(0), 0);
    }
    void TearDown() override
    {
        m_gui->GuiSetStatus(0, VX_OSD_STATUS_CLEAR);
        vx_plat_decode_stop_rgn(0);
        ss_mpi_sys_unbind(&m_vpss, &m_vo);
        vx_vo_stop(0, 0, 0);
        vx_vo_uninit();
        vx_sys_uninit();
    }

    int pass() { return m_gui->GuiStatusProc(0); }
    void setVideoPresent(int present) { m_gui->GuiSetInfo(0, OSD_INFO_VIDEO_PRESENT, &present); }
    // Saves the output's picture into the box root (and, with VX_GUI_PNG_DIR set, there too).
    std::string savePicture(const std::string& name) const
    {
        std::string png = vx_path("/tmp/" + name + ".png");
        EXPECT_TRUE(sssim::vo_save_png(0, png));
        if (const char* dir = getenv("VX_GUI_PNG_DIR")) {
            EXPECT_TRUE(sssim::vo_save_png(0, std::string(dir) + "/" + name + ".png"));
        }
        return png;
    }

    vxtest::SdkSim m_sdk;
    vxtest::FakeClock m_clock;
    CVXGuiMng* m_gui = CVXGuiMng::instance();
    ss_mpp_chn m_vpss{SS_ID_VPSS, 0, 0};
    ss_mpp_chn m_vo{SS_ID_VO, 0, 0};
};

// ---------------------------------------------------------------------------------------------
// Passes on the fake clock.

// Before a pass: the clock moves, then a caller may set a status and the video-present flag.
struct Step {
    int advanceMs;
    int status;        // -1: none set
    int videoPresent;  // -1: unchanged
    Lines shows;       // after the pass
};

struct PassCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuiPasses : public GuiScreen, public testing::WithParamInterface<PassCase> {};

TEST_P(GuiPasses, StatusAndTimeGiveTheScreen)
{
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        m_clock.advance(std::chrono::milliseconds(step.advanceMs));
        if (step.status >= 0) {
            ASSERT_EQ(m_gui->GuiSetStatus(0, VX_OSD_STATUS_E(step.status)), 0);
        }
        if (step.videoPresent >= 0)
            setVideoPresent(step.videoPresent);
        ASSERT_EQ(pass(), 0);
        EXPECT_TRUE(screenShows(step.shows));
    }
}

std::string linking(int dots)
{
    return kVexmor + kDots[dots % 4];
}

// What the OSD shows when it starts, before the first pass (the decoder's default logo type).
const Lines kStartCaption = {"TAVO Linking . . . "};

INSTANTIATE_TEST_SUITE_P(
    Screens, GuiPasses,
    testing::Values(
        PassCase{"LinkingAnimatesOneStepPerPass",
                 {{0, -1, -1, {linking(0)}},
                  {1200, -1, -1, {linking(1)}},
                  {1200, -1, -1, {linking(2)}},
                  {1200, -1, -1, {linking(3)}},
                  {1200, -1, -1, {linking(0)}}}},
        PassCase{"PairingFailShowsTenSecondsThenLinking",
                 {{0, 6, -1, {"Pairing Fail"}},
                  {5000, -1, -1, {"Pairing Fail"}},
                  {4999, -1, -1, {"Pairing Fail"}},
                  {1, -1, -1, {linking(0)}},
                  {1000, -1, -1, {linking(1)}}}},
        PassCase{"PairingTimeoutShowsTenSecondsThenLinking",
                 {{0, 7, -1, {"Pairing Timeout"}},
                  {9999, -1, -1, {"Pairing Timeout"}},
                  {1, -1, -1, {linking(0)}}}},
        PassCase{"PairingSuccessThenVideoThenNoSource",
                 {{0, 13, 0, {"Pairing Successed"}},
                  {1999, -1, -1, {"Pairing Successed"}},
                  {1, -1, -1, {kBlank}},
                  {999, -1, -1, {kBlank}},
                  {1, -1, -1, {kNoSource + kDots[0]}},
                  {1000, -1, -1, {kNoSource + kDots[1]}}}},
        PassCase{"VideoStaysWhileVideoIsPresent",
                 {{0, 4, 1, {kBlank}},
                  {1000, -1, -1, {kBlank}},
                  {1000, -1, -1, {kBlank}},
                  {1000, -1, 0, {kNoSource + kDots[0]}}}},
        PassCase{"ANewStatusEndsATimedOneAtOnce",
                 {{0, 6, -1, {"Pairing Fail"}},
                  {1000, 5, -1, {"Pairing " + std::string(" ") + kDots[0]}}}},
        PassCase{"ClearSendsBlanksOnlyWhenSomethingIsShown",
                 {{0, 0, -1, kStartCaption},
                  {1000, 8, -1, {"Upgrading ......"}},
                  {1000, 0, -1, {kBlank}},
                  {1000, 9, -1, {"Upgrading Logo ......"}}}},
        PassCase{"CaptionsOfTheOtherStatuses",
                 {{0, 15, -1, {"Input video source is not supported " + std::string(kDots[0])}},
                  {1000, 16, -1, {kBlank}},
                  {1000, 1, -1, {kNoSource + kDots[1]}},
                  {1000, 5, -1, {"Pairing  " + std::string(kDots[2])}}}},
        PassCase{"KeepAndRedrawsLeaveTheScreenAsItIs",
                 {{0, 8, -1, {"Upgrading ......"}},
                  {1000, 3, -1, {"Upgrading ......"}},
                  {1000, 11, -1, {"Upgrading ......"}},
                  {1000, 12, -1, {"Upgrading ......"}},
                  {1000, 2, -1, {linking(0)}}}},
        PassCase{"UnknownStatusesDrawNothing",
                 {{0, 8, -1, {"Upgrading ......"}},
                  {1000, 14, -1, {"Upgrading ......"}},
                  {1000, 99, -1, {"Upgrading ......"}},
                  {1000, 2, -1, {linking(0)}}}}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST_F(GuiScreen, UnknownStatusIsReportedOnEveryPass)
{
    LogCapture log;
    ASSERT_EQ(m_gui->GuiSetStatus(0, VX_OSD_STATUS_NONE), 0);
    for (int i = 0; i < 3; ++i) {
        m_clock.advance(1s);
        ASSERT_EQ(pass(), 0);
    }
    EXPECT_EQ(log.find(kLogger, "--- reminder status(14) error").size(), 3u);
    EXPECT_TRUE(screenShows(kStartCaption));
}

// The debug line with the figures of the Wi-Fi configuration, in unicast mode: the channel
// of the factory list (100 shown as 104), no 2.4 GHz signal read (the screen's -100 stays),
// the 5 GHz station's 0, MCS 0, the dropped frames and the loss value in percent.
TEST_F(GuiScreen, DebugLineStaysUntilCleared)
{
    _vx_param_networkinfo network = {};
    ASSERT_EQ(
        vx_param_get(VX_PARAM_GROUP_FACTORY, EM_FACTORY_FILE_PARAM, &network, sizeof(network)), 0);
    const _vx_param_networkinfo saved = network;
    network.chnlist[2].chnum = 1;
    network.chnlist[2].chnlist[0] = 100;
    ASSERT_EQ(
        vx_param_set(VX_PARAM_GROUP_FACTORY, EM_FACTORY_FILE_PARAM, &network, sizeof(network)), 0);
    int dropped = 7;
    float loss = 0.0123f;
    m_gui->GuiSetInfo(0, OSD_INFO_DROPPED_FRAMES, &dropped);
    m_gui->GuiSetInfo(0, OSD_INFO_LOSS, &loss);

    ASSERT_EQ(m_gui->GuiSetStatus(0, VX_OSD_STATUS_DEBUG), 0);
    ASSERT_EQ(pass(), 0);
    const Lines debug = {"ch:104 2.4G_rssi:-100 5G_rssi2:0 5G_mcs:0 dropFrame:7, 1.23 ",
                         " ip:  chanload: 0"};
    EXPECT_TRUE(screenShows(debug));
    savePicture("gui_debug");

    // Only status 0 replaces it.
    ASSERT_EQ(m_gui->GuiSetStatus(0, VX_OSD_STATUS_LINKING), 0);
    VX_OSD_STATUS_E status = VX_OSD_STATUS_NONE;
    ASSERT_EQ(m_gui->GuiGetStatus(0, &status), 0);
    EXPECT_EQ(status, VX_OSD_STATUS_DEBUG);
    dropped = 8;
    m_gui->GuiSetInfo(0, OSD_INFO_DROPPED_FRAMES, &dropped);
    m_clock.advance(1s);
    ASSERT_EQ(pass(), 0);
    EXPECT_TRUE(screenShows(
        {"ch:104 2.4G_rssi:-100 5G_rssi2:0 5G_mcs:0 dropFrame:8, 1.23 ", " ip:  chanload: 0"}));
    ASSERT_EQ(m_gui->GuiSetStatus(0, VX_OSD_STATUS_CLEAR), 0);
    m_clock.advance(1s);
    ASSERT_EQ(pass(), 0);
    EXPECT_TRUE(screenShows({kBlank}));
    ASSERT_EQ(vx_param_set(VX_PARAM_GROUP_FACTORY, EM_FACTORY_FILE_PARAM, &saved, sizeof(saved)),
              0);
}

// ---------------------------------------------------------------------------------------------
// Pictures of the output.

// Bright pixels of the picture: the white text, over the black output of no video.
int brightPixels(const std::string& png, uint32_t top, uint32_t bottom)
{
    sssim::LumaPicture picture;
    if (!sssim::load_png_luma(png, &picture))
        return -1;
    int count = 0;
    for (uint32_t y = top; y < bottom && y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
            count += picture.luma[y * picture.width + x] > 200 ? 1 : 0;
    return count;
}

struct PictureCase {
    const char* name;
    int status;
    Lines shows;
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuiPicture : public GuiScreen, public testing::WithParamInterface<PictureCase> {};

TEST_P(GuiPicture, TheOutputShowsTheScreen)
{
    ASSERT_EQ(m_gui->GuiSetStatus(0, VX_OSD_STATUS_E(GetParam().status)), 0);
    ASSERT_EQ(pass(), 0);
    ASSERT_TRUE(screenShows(GetParam().shows));
    const std::string png = savePicture(std::string("gui_") + GetParam().name);
    // The text lies in its overlay, 82 pixels high from y 10 on, and nothing lies below it.
    EXPECT_GT(brightPixels(png, 10, 70), 1000);
    EXPECT_EQ(brightPixels(png, 92, 1080), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, GuiPicture,
    testing::Values(PictureCase{"linking", VX_OSD_STATUS_LINKING, {linking(0)}},
                    PictureCase{"no_signal", VX_OSD_STATUS_NO_SOURCE, {kNoSource + kDots[0]}}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST_F(GuiScreen, TheDebugPictureHasTwoLines)
{
    ASSERT_EQ(m_gui->GuiSetStatus(0, VX_OSD_STATUS_DEBUG), 0);
    ASSERT_EQ(pass(), 0);
    const std::string png = savePicture("gui_debug_lines");
    EXPECT_GT(brightPixels(png, 10, 70), 1000);
    EXPECT_GT(brightPixels(png, 70, 130), 300);
    EXPECT_EQ(brightPixels(png, 152, 1080), 0);
    ASSERT_EQ(m_gui->GuiSetStatus(0, VX_OSD_STATUS_CLEAR), 0);
}

// ---------------------------------------------------------------------------------------------
// The manager's interface.

TEST(GuiSetters, BadScreensAndNullDataAreRefused)
{
    LogCapture log;
    CVXGuiMng* gui = CVXGuiMng::instance();
    int value = 1;
    VX_OSD_STATUS_E status;
    EXPECT_EQ(gui->GuiSetStatus(2, VX_OSD_STATUS_LINKING), -1);
    EXPECT_EQ(gui->GuiSetStatus(-1, VX_OSD_STATUS_LINKING), -1);
    EXPECT_EQ(gui->GuiGetStatus(2, &status), -1);
    EXPECT_EQ(gui->GuiGetStatus(0, nullptr), -1);
    EXPECT_EQ(gui->GuiSetInfo(2, OSD_INFO_MCS, &value), -1);
    EXPECT_EQ(gui->GuiSetInfo(0, OSD_INFO_MCS, nullptr), -1);
    EXPECT_EQ(gui->GuiSetInfo(0, OsdInfoType(10), &value), 0);
    EXPECT_EQ(log.find(kLogger, "param error!").size(), 6u);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "param error! cmd:6"));
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "error type!"));
    EXPECT_EQ(gui->GuiSendData(0, 17, nullptr, 5), -1);
}

TEST(GuiSetters, ScreenOneKeepsItsOwnStatus)
{
    CVXGuiMng* gui = CVXGuiMng::instance();
    ASSERT_EQ(gui->GuiSetStatus(0, VX_OSD_STATUS_UPGRADING), 0);
    ASSERT_EQ(gui->GuiSetStatus(1, VX_OSD_STATUS_PAIRING), 0);
    VX_OSD_STATUS_E status;
    ASSERT_EQ(gui->GuiGetStatus(0, &status), 0);
    EXPECT_EQ(status, VX_OSD_STATUS_UPGRADING);
    ASSERT_EQ(gui->GuiGetStatus(1, &status), 0);
    EXPECT_EQ(status, VX_OSD_STATUS_PAIRING);
    gui->GuiSetStatus(0, VX_OSD_STATUS_CLEAR);
}

// The logo type: Init makes it 1 in the user parameters and the boot environment; the linking
// caption follows the type the parameters hold.
class GuiLogo : public GuiScreen {
protected:
    void setLogoType(int type)
    {
        vx_param_userinfo_t user = {};
        ASSERT_EQ(vx_param_get(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &user, sizeof(user)), 0);
        user.logotype = type;
        ASSERT_EQ(vx_param_set(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &user, sizeof(user)), 0);
    }
    static std::string commands()
    {
        std::ifstream in(vx_path("/var/log/commands.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(GuiLogo, InitMakesTheLogoTypeOne)
{
    setLogoType(0);
    const size_t before = commands().size();
    ASSERT_EQ(m_gui->Init(), 1);
    EXPECT_EQ(m_gui->GuiGetInitStatus(), 1);
    EXPECT_EQ(m_gui->Init(), 1);
    ASSERT_EQ(m_gui->CleanUp(), 1);
    EXPECT_EQ(m_gui->GuiGetInitStatus(), 0);
    vx_param_userinfo_t user = {};
    ASSERT_EQ(vx_param_get(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &user, sizeof(user)), 0);
    EXPECT_EQ(user.logotype, 1);
    const std::string ran = commands().substr(before);
    EXPECT_NE(ran.find("fw_setenv pclogo 1"), std::string::npos) << ran;
    EXPECT_NE(ran.find("fw_setenv logo 1"), std::string::npos) << ran;
    // Already 1: nothing runs.
    const size_t again = commands().size();
    ASSERT_EQ(m_gui->GuiLogotypeSync(), 0);
    EXPECT_EQ(commands().size(), again);
}

struct LogoCase {
    const char* name;
    int type;
    std::string linking;
};

void PrintTo(const LogoCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuiLogoCaption : public GuiLogo, public testing::WithParamInterface<LogoCase> {};

TEST_P(GuiLogoCaption, LinkingCaptionFollowsTheLogoType)
{
    setLogoType(GetParam().type);
    m_gui->GuiparamInit();
    ASSERT_EQ(pass(), 0);
    EXPECT_TRUE(screenShows({GetParam().linking + " " + kDots[0]}));
    setLogoType(1);
    m_gui->GuiparamInit();
}

INSTANTIATE_TEST_SUITE_P(LogoTypes, GuiLogoCaption,
                         testing::Values(LogoCase{"Tavo", 0, "TAVO Linking"},
                                         LogoCase{"Vexmor", 1, "VEXMOR Linking "},
                                         LogoCase{"FalcotKirn", 2, "FALCOT KIRN Linking "},
                                         LogoCase{"Other", 5, "Linking"}),
                         [](const testing::TestParamInfo<LogoCase>& info) {
                             return std::string(info.param.name);
                         });

// The logo type the boot environment names.
struct BootLogoCase {
    const char* name;
    std::map<std::string, std::string> env;
    int type;
    const char* logged;  // null: nothing
};

void PrintTo(const BootLogoCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuiBootLogo : public testing::TestWithParam<BootLogoCase> {};

TEST_P(GuiBootLogo, TheBootVariableNamesTheLogoType)
{
    ASSERT_TRUE(vxtest::setBootEnv(GetParam().env));
    LogCapture log;
    EXPECT_EQ(CVXGuiMng::instance()->GuiChecklogo(), GetParam().type);
    if (GetParam().logged != nullptr)
        EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, GetParam().logged));
    else
        EXPECT_TRUE(log.find(kLogger, "").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Variables, GuiBootLogo,
    testing::Values(BootLogoCase{"Tavo", {{"logo", "tavo"}}, 0, nullptr},
                    BootLogoCase{"Vexmor", {{"logo", "vexmor"}}, 1, nullptr},
                    BootLogoCase{"Russian", {{"logo", "russian"}}, 2, nullptr},
                    BootLogoCase{
                        "Unknown", {{"logo", "plain"}}, 0, "--- error: no logo.rcc for qt"},
                    BootLogoCase{"Missing", {{"pclogo", "1"}}, 0, "get vx_env_param_get error"}),
    [](const testing::TestParamInfo<BootLogoCase>& info) { return std::string(info.param.name); });

// The status thread draws screen 0 by itself once a second while the manager runs.
TEST_F(GuiScreen, TheThreadDrawsTheLinkingScreen)
{
    LogCapture log;
    ASSERT_EQ(m_gui->Init(), 1);
    // The first pass draws the first dot pattern; a later one may already have moved on.
    EXPECT_TRUE(vxtest::eventually([] {
        return screenShows({linking(0)}) || screenShows({linking(1)}) ||
               screenShows({linking(2)}) || screenShows({linking(3)});
    }));
    ASSERT_EQ(m_gui->CleanUp(), 1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "CVXGuiMng ThreadProc exit"));
}

}  // namespace
