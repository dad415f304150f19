// The video output and HDMI wrapper over the simulated SDK: its timing tables against the clock
// formula, device initialisation, channel start and stop with HDMI, HDMI events, the receive
// threshold file, the vendor-specific infoframe, and pictures on the output.
#include "vx_ss524v100_vo.h"

#include "vx_codec_info.h"
#include "vx_ss524v100_sys.h"

#include "BoxRoot.h"
#include "LogCapture.h"
#include "Polling.h"
#include "SdkSim.h"
#include "ss_mpi_hdmi.h"
#include "ss_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxtest::BoxRoot;
using vxtest::eventually;
using vxtest::LogCapture;
using vxtest::SdkSim;

// Drives the real wrapper functions and reads back three traces: the ordered list of SDK calls the
// simulator recorded, the text logged under "core.vo", and the simulator's own HDMI or output
// state. Table checks and lookups need no device; the other tests run in the VxVo fixture, which
// brings the media system up first and tears channels, output and system down afterwards. Call
// order is part of what is tested, so tests clear the call list just before the step they examine.
// Failures are injected by naming an SDK call. The wrapper's HDMI state is shared by the whole
// process, which is why each started test has to end in a stop.
const ss_size k1080 = {1920, 1080};
// These codes reappear in the expected log texts: the busy error of the video output prints as
// 0xa00f0012 and that of HDMI as 0xa0120012, so a log line also shows which module refused.
const int32_t kBusy = SS_ERR(SS_ID_VO, SS_ERR_BUSY);
const int32_t kHdmiBusy = SS_ERR(SS_ID_HDMI, SS_ERR_BUSY);

// ---- the tables against the clock formula ----

// The totals of the SDK's standard timings (CEA-861) and their frame rates.
struct StandardTotals {
    // The key of the search in standardTotals; it holds the SDK's sync code, the same value as
    // enIntfSync in the wrapper's timing table.
    int32_t sync;
    uint32_t hTotal;
    uint32_t vTotal;
    // Whole frames per second, also for interlaced timings, because vTotal counts the lines of
    // both fields. It has to equal u32VoFrame of the wrapper's table.
    double rate;
};

// The interlaced rows show the unit of the rate: SS_VO_OUT_1080I60 is listed with 30, so 2200 x
// 1125 x 30 gives 74250 kHz. Entering the 60 fields there would double the expected clock.
const StandardTotals kStandardTotals[] = {
    {SS_VO_OUT_1080P60, 2200, 1125, 60},      {SS_VO_OUT_1080P50, 2640, 1125, 50},
    {SS_VO_OUT_1080P30, 2200, 1125, 30},      {SS_VO_OUT_1080P25, 2640, 1125, 25},
    {SS_VO_OUT_1080P24, 2750, 1125, 24},      {SS_VO_OUT_1080I60, 2200, 1125, 30},
    {SS_VO_OUT_1080I50, 2640, 1125, 25},      {SS_VO_OUT_720P60, 1650, 750, 60},
    {SS_VO_OUT_720P50, 1980, 750, 50},        {SS_VO_OUT_576P50, 864, 625, 50},
    {SS_VO_OUT_480P60, 858, 525, 60},         {SS_VO_OUT_3840X2160_30, 4400, 2250, 30},
    {SS_VO_OUT_3840X2160_25, 5280, 2250, 25}, {SS_VO_OUT_3840X2160_24, 5500, 2250, 24},
};

// Gives null for a sync code that has no row above. The table test asserts on that, so a standard
// timing added to g_astVoIntfSync needs its totals added here too.
const StandardTotals* standardTotals(int32_t sync)
{
    for (const StandardTotals& totals : kStandardTotals)
        if (totals.sync == sync)
            return &totals;
    return nullptr;
}

uint32_t hTotal(const vx_vo_user_sync_entry& row)
{
    const vx_vo_user_timing& t = row.stTiming;
    // These three fields make up the full line period that the formula needs. The 1080p timing at
    // 59.94, for instance, has to come to 2200 for its clock to fit.
    return uint32_t(t.u16Hact) + t.u16Hbb + t.u16Hfb;
}

uint32_t vTotal(const vx_vo_user_sync_entry& row)
{
    const vx_vo_user_timing& t = row.stTiming;
    uint32_t lines = uint32_t(t.u16Vact) + t.u16Vbb + t.u16Vfb;
    // An interlaced row stores its two fields apart, as the 1920x540i of the HDMI 59.94 case
    // shows, so the second field's lines are added to reach a whole frame. Counting one field
    // would halve the expected clock, since the rate is in frames.
    return row.u8Interlaced ? lines + t.u16Bvact + t.u16Bvbb + t.u16Bvfb : lines;
}

// The rate a user timing really runs at: index 0 its nominal rate, every other one the 1/1.001
// rate its nominal one stands for (the sources at 59.94, 29.97, 23.976 and 47.95 fields).
double userRate(const vx_vo_user_sync_entry& row)
{
    // The 1000.0 keeps the division in floating point. A nominal 60 becomes 59.94006 and a nominal
    // 24 becomes 23.976; integer arithmetic would cut them to 59 and 23.
    return row.u32Index == 0 ? row.u32FrameRate : row.u32FrameRate * 1000.0 / 1001.0;
}

// The output clock of a user timing's PLL, in kHz: 24 MHz x (fb + frac / 2^24) / ref / post1 /
// post2, then the pre-divider and the device divider.
double pllOutputKhz(const vx_vo_user_sync_entry& row)
{
    const ss_vo_pll& pll = row.stPll;
    double vco = 24000.0 * (pll.fb_div + pll.frac / 16777216.0);
    // The 1080p59.94 row for HDMI has fb 98, frac 15121865, ref 1, post dividers 2 and 2,
    // pre-divider 4 and device divider 1. The first stage gives 24000 x 98.901333 = 2373632 kHz,
    // and dividing by 2, 2 and 4 leaves 148352 kHz.
    return vco / pll.ref_div / pll.post_div1 / pll.post_div2 / row.u32PreDiv / row.u32DevDiv;
}

// A clock agrees with the formula within 10 ppm: the PLL's fractional step and the rounding to
// whole kHz stay below that.
bool agrees(double clockKhz, double formulaKhz)
{
    // The tolerance is relative. At 148351.648 kHz it is about 1.48 kHz, so a table value rounded
    // to 148352 passes, while 297000 against 296703.3 is about 1000 ppm off and fails.
    return std::fabs(clockKhz - formulaKhz) <= formulaKhz * 10e-6;
}

std::string describe(const char* table, size_t row, double clockKhz, double formulaKhz)
{
    char text[160];
    // The sign tells the direction of the error: 480p60 at 27000 kHz against 858 x 525 x 60 =
    // 27027 kHz prints as -999 ppm.
    snprintf(text, sizeof(text), "%s row %zu: %.3f kHz, formula %.3f kHz (%+.0f ppm)", table, row,
             clockKhz, formulaKhz, (clockKhz - formulaKhz) / formulaKhz * 1e6);
    return text;
}

// Collects the rows that disagree instead of failing at the first one, then compares the row
// numbers with an exact list. Both a newly wrong row and a known one that starts to agree make the
// test fail, and so does inserting a row before a listed one, because the numbers shift.
TEST(VxVoTables, EveryClockAgreesWithTheFormulaOrIsAKnownBoardValue)
{
    std::vector<size_t> timingMisfits, pllMisfits;
    std::ostringstream listing;
    for (size_t i = 0; i < VX_VO_INTF_SYNC_ENTRIES; ++i) {
        const vx_vo_intf_sync_entry& entry = g_astVoIntfSync[i];
        double formulaKhz = 0;
        if (entry.enIntfSync == SS_VO_OUT_USER) {
            // A user timing has no totals of its own in this table; u32UserSyncIndex leads to the
            // second table. The pointer is asserted before use because the lines below read
            // through it.
            const vx_vo_user_sync_entry* row =
                _vx_get_vo_hdmi_user_syncInfo(SS_VO_INTF_HDMI, entry.u32UserSyncIndex);
            ASSERT_NE(row, nullptr) << "timing row " << i;
            EXPECT_EQ(row->u32FrameRate, entry.u32VoFrame) << "timing row " << i;
            EXPECT_EQ(row->u32Width, entry.u32Width) << "timing row " << i;
            EXPECT_EQ(row->u32Height, entry.u32Height) << "timing row " << i;
            // For 1080p at 59.94 this is 2200 x 1125 x 60000 / 1001 / 1000 = 148351.648 kHz.
            // Dividing by 1000 turns Hz into the kHz of u32PixClk.
            formulaKhz = hTotal(*row) * double(vTotal(*row)) * userRate(*row) / 1000.0;
        } else {
            const StandardTotals* totals = standardTotals(entry.enIntfSync);
            ASSERT_NE(totals, nullptr) << "timing row " << i;
            EXPECT_EQ(totals->rate, entry.u32VoFrame) << "timing row " << i;
            formulaKhz = totals->hTotal * double(totals->vTotal) * totals->rate / 1000.0;
        }
        if (!agrees(entry.u32PixClk, formulaKhz)) {
            timingMisfits.push_back(i);
            listing << describe("timing", i, entry.u32PixClk, formulaKhz) << "\n";
        }
    }
    for (size_t i = 0; i < VX_VO_USER_SYNC_ENTRIES; ++i) {
        const vx_vo_user_sync_entry& row = g_astVoUserSync[i];
        // Since hTotal adds the same two blanking fields to u16Hact, this comes down to u16Hact
        // being equal to u32Width. The height gets no such check, as an interlaced row splits its
        // lines over two fields.
        EXPECT_EQ(hTotal(row), row.u32Width + row.stTiming.u16Hbb + row.stTiming.u16Hfb);
        double formulaKhz = hTotal(row) * double(vTotal(row)) * userRate(row) / 1000.0;
        // The first loop tests the clock value written in the timing table; this one tests what
        // the divider settings really produce. The two can disagree separately, hence the two
        // lists.
        double clockKhz = pllOutputKhz(row);
        if (!agrees(clockKhz, formulaKhz)) {
            pllMisfits.push_back(i);
            listing << describe("PLL", i, clockKhz, formulaKhz) << "\n";
        }
    }
    // Printed and recorded on success as well, so the known deviations stay visible in the output
    // of a passing run.
    std::printf("Rows that disagree with h_total x v_total x rate:\n%s", listing.str().c_str());
    RecordProperty("disagreeing_rows", listing.str());
    // Kept as the board runs them: 480p60 at 27 MHz (the 59.94 Hz clock), the 2160p 1/1.001
    // timings handing the HDMI transmitter 297 MHz, and the 2160p23.98 PLL a little fast.
    EXPECT_EQ(timingMisfits, (std::vector<size_t>{28, 32, 33})) << listing.str();
    EXPECT_EQ(pllMisfits, (std::vector<size_t>{7})) << listing.str();
}

struct FormatCase {
    // Becomes part of the test's name. GoogleTest accepts letters, digits and underscores there
    // and wants the names unique within a suite, hence spellings such as P1080At59_94 further
    // down.
    const char* name;
    int32_t sync;
    int32_t format;
    const char* log = nullptr;  // what the mapping says about the code, at `level`
    log4cplus::LogLevel level = log4cplus::TRACE_LOG_LEVEL;
};

// GoogleTest finds this overload through the argument's type and uses it when it reports a
// parameter. Without it a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxVoHdmiFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(VxVoHdmiFormat, FollowsTheSyncCode)
{
    const FormatCase& c = GetParam();
    // Has to exist before the mapping runs, so that the message logged during the call is caught.
    LogCapture log;
    EXPECT_EQ(vx_vo_hdmi_format_of(c.sync), c.format);
    if (c.log != nullptr) {
        EXPECT_TRUE(log.contains("core.vo", c.level, c.log));
    }
}

// The codes are written as plain numbers on both sides, so the mapping is pinned even if a
// constant's name were used wrongly in the wrapper. An unknown code such as 47 gives format 0, the
// same as 1080p60; the error line in the log is what tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Codes, VxVoHdmiFormat,
    testing::Values(FormatCase{"P1080At60", 23, 0}, FormatCase{"P1080At50", 22, 1},
                    FormatCase{"P1080At30", 19, 2}, FormatCase{"P1080At25", 18, 3},
                    FormatCase{"P1080At24", 17, 4}, FormatCase{"I1080At60", 21, 5},
                    FormatCase{"I1080At50", 20, 6}, FormatCase{"P720At60", 10, 7},
                    FormatCase{"P720At50", 9, 8}, FormatCase{"P576At50", 6, 9},
                    FormatCase{"P480At60", 5, 10}, FormatCase{"Pal", 0, 11},
                    FormatCase{"Ntsc", 1, 12}, FormatCase{"P2160At24", 30, 28},
                    FormatCase{"P2160At25", 31, 29}, FormatCase{"P2160At30", 32, 30},
                    FormatCase{"User", 48, 41, "============user sync support!!! [48]"},
                    FormatCase{"Unknown", 47, 0, "not support!!! [47]",
                               log4cplus::ERROR_LOG_LEVEL}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// ---- the timing lookup ----

struct LookupCase {
    const char* name;
    uint32_t enSize;
    uint32_t rate;
    // Together with size and rate this forms the search key. Rates arrive as whole numbers cut
    // down from the real ones: 59 stands for 59.94 and 29 for 29.97, while the table row found for
    // 59 carries a frame rate of 60.
    uint32_t interlaced;
    // Index into g_astVoIntfSync. The cases depend on the order of that table, so moving rows
    // means renumbering them here.
    size_t entry;
    bool fallback;  // no entry matched: the default one
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxVoLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(VxVoLookup, FindsTheFirstMatchingEntry)
{
    const LookupCase& c = GetParam();
    LogCapture log;
    // Compares addresses, not contents: the lookup has to hand out the row of the global table
    // itself.
    EXPECT_EQ(_vx_get_vo_intf_syncInfo(c.enSize, c.rate, c.interlaced), &g_astVoIntfSync[c.entry]);
    // The warning is checked in both directions. A fallback returns entry 0, so the pointer by
    // itself would not show whether that row was matched or merely used as the default.
    EXPECT_EQ(
        log.contains("core.vo", log4cplus::WARN_LOG_LEVEL, "trans ePicsize not find use default"),
        c.fallback);
    const vx_vo_intf_sync_entry& entry = g_astVoIntfSync[c.entry];
    char result[128];
    snprintf(result, sizeof(result),
             "trans ePicsize[%u]Frame[%u]Interlaced[%u], ->,intf_sync[%d] u32VoFrame:%u", c.enSize,
             c.rate, c.interlaced, entry.enIntfSync, entry.u32VoFrame);
    EXPECT_TRUE(log.contains("core.vo", log4cplus::TRACE_LOG_LEVEL, result));
}

// The sizes treat odd requests differently. For 1080p a rate of 45 falls back with a warning, yet
// rate 0 matches entry 8; 720p at 15 lands on entry 26 without a warning, and an interlaced 576
// source at 25 is given entry 27. Interlaced 2160 has no match and ends at the default.
INSTANTIATE_TEST_SUITE_P(
    Sources, VxVoLookup,
    testing::Values(LookupCase{"P1080At59_94", VX_SIZE_1920X1080, 59, 0, 1, false},
                    LookupCase{"I1080At60", VX_SIZE_1920X1080, 60, 1, 9, false},
                    LookupCase{"UnknownSize", VX_SIZE_640X480, 60, 0, 0, true},
                    LookupCase{"P1080AtAnUnlistedRate", VX_SIZE_1920X1080, 45, 0, 0, true},
                    LookupCase{"P1080AtRate0", VX_SIZE_1920X1080, 0, 0, 8, false},
                    LookupCase{"I1080At47_95", VX_SIZE_1920X1080, 46, 1, 16, false},
                    LookupCase{"P720AtAnyOtherRate", VX_SIZE_1280X720, 15, 0, 26, false},
                    LookupCase{"I720At50", VX_SIZE_1280X720, 50, 1, 22, false},
                    LookupCase{"P576", VX_SIZE_720X576, 25, 1, 27, false},
                    LookupCase{"P2160At29_97", VX_SIZE_3840X2160, 29, 0, 33, false},
                    LookupCase{"I2160", VX_SIZE_3840X2160, 30, 1, 0, true}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// ---- devices, channels and HDMI over the simulated SDK ----

// The media system up for 1080p pictures; whatever a test started is stopped again, so that
// the HDMI state never outlives the test.
class VxVo : public testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT is used because a failure here makes GoogleTest skip the test body, which could
        // not work without the media system.
        ASSERT_EQ(vx_sys_init(&k1080), 0);
        // Drops the calls made by vx_sys_init, so that tests comparing whole call lists see what
        // they caused themselves.
        m_sdk.clearCalls();
    }
    void TearDown() override
    {
        // Channels go first, then layer and device, then the system, because the output refuses to
        // release a layer whose channel still runs. Results are ignored: a test may have started
        // nothing or already have stopped everything, and GoogleTest runs this after a failed
        // assertion too.
        vx_vo_stop(0, 0, 1);
        vx_vo_stop(1, 0, 0);
        vx_vo_uninit();
        vx_sys_uninit();
    }

    // Device 0 on HDMI for the source, its channel started with HDMI.
    void startHdmi(uint32_t enSize = VX_SIZE_1920X1080, uint32_t rate = 60)
    {
        // An ASSERT in a helper returns from the helper, not from the test. The failure is
        // recorded, but the lines after startHdmi in the test still run.
        ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, enSize, rate, 0, 0), 0);
        ASSERT_EQ(vx_vo_start(0, 0, 1), 0);
    }

    std::vector<std::string> calls(std::initializer_list<const char*> prefixes) const
    {
        return m_sdk.calls(prefixes);
    }

    bool contains(log4cplus::LogLevel level, const std::string& text) const
    {
        return m_log.contains("core.vo", level, text);
    }

    bool shows(uint32_t frame) const
    {
        // The output shows pictures on its own schedule, so the stamp is polled until it matches
        // or the wait ends. The frame number must be equal, which means that an earlier picture
        // still on screen does not count.
        return eventually([&] {
            sssim::Stamp stamp{};
            return m_sdk.outputStamp(0, &stamp) && stamp.frame == frame;
        });
    }

    SdkSim m_sdk;
    LogCapture m_log;
};

// The exact order for 1080p60. The transmitter is muted while its attributes are read and written,
// and unmuted before the start. A standard timing is named by its format and leaves pix_clk at 0;
// a user timing fills in the clock instead.
const std::vector<std::string> kHdmiBringUp = {
    "ss_mpi_hdmi_init()",
    "ss_mpi_hdmi_open(0)",
    "ss_mpi_hdmi_register_callback(0)",
    "ss_mpi_hdmi_set_av_mute(0, 1)",
    "ss_mpi_hdmi_get_attr(0)",
    "ss_mpi_hdmi_set_attr(0, format 0, pix_clk 0, hdmi 1, audio 1)",
    "ss_mpi_hdmi_set_av_mute(0, 0)",
    "ss_mpi_hdmi_start(0)",
};

// Undoes the bring-up from the far end. The callback is removed while the transmitter is still
// open, and the module is shut down after the close.
const std::vector<std::string> kHdmiTakeDown = {
    "ss_mpi_hdmi_stop(0)",
    "ss_mpi_hdmi_unregister_callback(0)",
    "ss_mpi_hdmi_close(0)",
    "ss_mpi_hdmi_deinit()",
};

struct InitCase {
    const char* name;
    int32_t dev;
    int32_t intf;
    uint32_t enSize;
    uint32_t rate;
    uint32_t interlaced;
    // A standard sync produces two calls, the public attributes and the layer. A user sync, shown
    // as sync 48, adds its clock and the device frame rate between them.
    std::vector<std::string> timing;  // what the device and its layer are told
};

void PrintTo(const InitCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxVoInit : public VxVo, public testing::WithParamInterface<InitCase> {};

TEST_P(VxVoInit, SetsTheTimingOfTheTable)
{
    const InitCase& c = GetParam();
    ASSERT_EQ(vx_vo_init(c.dev, c.intf, c.enSize, c.rate, c.interlaced, 0), 0);
    // Filtering by these four prefixes keeps the relative order but leaves out the other
    // initialisation steps, which have tests of their own.
    EXPECT_EQ(calls({"ss_mpi_vo_set_pub_attr", "ss_mpi_vo_set_user_intf_sync_info",
                     "ss_mpi_vo_set_dev_frame_rate", "ss_mpi_vo_set_video_layer_attr"}),
              c.timing);
    EXPECT_TRUE(contains(log4cplus::TRACE_LOG_LEVEL, "vx_vo_init success."));
}

// The divider settings differ by interface but reach the same clock: 2373632 kHz / 2 / 2 / 4 for
// HDMI and / 4 / 4 / 1 for BT.1120 both give 148352 kHz. Doubling the pre-divider to 8 gives 74176
// kHz for 1080i, and halving it to 2 gives 296704 kHz for 2160p. The interlaced cases run at rate
// 30, in frames, though the device draws 540 lines per field.
INSTANTIATE_TEST_SUITE_P(
    Timings, VxVoInit,
    testing::Values(
        InitCase{"HdmiP1080At59_94",
                 0,
                 SS_VO_INTF_HDMI,
                 VX_SIZE_1920X1080,
                 59,
                 0,
                 {"ss_mpi_vo_set_pub_attr(0, intf 16, sync 48, user 1920x1080p)",
                  "ss_mpi_vo_set_user_intf_sync_info(0, source 0, pll 98 15121865 1 2 2, pre 4, "
                  "dev 1)",
                  "ss_mpi_vo_set_dev_frame_rate(0, 60)",
                  "ss_mpi_vo_set_video_layer_attr(0, 1920x1080 at 0,0, image 1920x1080, rate 60, "
                  "format 27, low delay 0)"}},
        InitCase{"Bt1120P1080At59_94",
                 1,
                 SS_VO_INTF_BT1120,
                 VX_SIZE_1920X1080,
                 59,
                 0,
                 {"ss_mpi_vo_set_pub_attr(1, intf 8, sync 48, user 1920x1080p)",
                  "ss_mpi_vo_set_user_intf_sync_info(1, source 0, pll 98 15121865 1 4 4, pre 1, "
                  "dev 1)",
                  "ss_mpi_vo_set_dev_frame_rate(1, 60)",
                  "ss_mpi_vo_set_video_layer_attr(1, 1920x1080 at 0,0, image 1920x1080, rate 60, "
                  "format 27, low delay 0)"}},
        InitCase{"HdmiI1080At60",
                 0,
                 SS_VO_INTF_HDMI,
                 VX_SIZE_1920X1080,
                 60,
                 1,
                 {"ss_mpi_vo_set_pub_attr(0, intf 16, sync 21)",
                  "ss_mpi_vo_set_video_layer_attr(0, 1920x1080 at 0,0, image 1920x1080, rate 30, "
                  "format 27, low delay 0)"}},
        InitCase{"HdmiI1080At59_94",
                 0,
                 SS_VO_INTF_HDMI,
                 VX_SIZE_1920X1080,
                 59,
                 1,
                 {"ss_mpi_vo_set_pub_attr(0, intf 16, sync 48, user 1920x540i)",
                  "ss_mpi_vo_set_user_intf_sync_info(0, source 0, pll 98 15121865 1 2 2, pre 8, "
                  "dev 1)",
                  "ss_mpi_vo_set_dev_frame_rate(0, 30)",
                  "ss_mpi_vo_set_video_layer_attr(0, 1920x1080 at 0,0, image 1920x1080, rate 30, "
                  "format 27, low delay 0)"}},
        InitCase{"HdmiUnknownSize",
                 0,
                 SS_VO_INTF_HDMI,
                 VX_SIZE_640X480,
                 60,
                 0,
                 {"ss_mpi_vo_set_pub_attr(0, intf 16, sync 23)",
                  "ss_mpi_vo_set_video_layer_attr(0, 1920x1080 at 0,0, image 1920x1080, rate 60, "
                  "format 27, low delay 0)"}},
        InitCase{"HdmiP2160At29_97",
                 0,
                 SS_VO_INTF_HDMI,
                 VX_SIZE_3840X2160,
                 29,
                 0,
                 {"ss_mpi_vo_set_pub_attr(0, intf 16, sync 48, user 3840x2160p)",
                  "ss_mpi_vo_set_user_intf_sync_info(0, source 0, pll 98 15121865 1 2 2, pre 2, "
                  "dev 1)",
                  "ss_mpi_vo_set_dev_frame_rate(0, 30)",
                  "ss_mpi_vo_set_video_layer_attr(0, 3840x2160 at 0,0, image 3840x2160, rate 30, "
                  "format 27, low delay 0)"}}),
    [](const testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST_F(VxVo, Bt1120OutputHasNo2160UserTimings)
{
    EXPECT_EQ(vx_vo_init(1, SS_VO_INTF_BT1120, VX_SIZE_3840X2160, 29, 0, 0), -1);
    EXPECT_TRUE(
        contains(log4cplus::ERROR_LOG_LEVEL, "get_vo_user_syncInfo eVXUserIntf[6] error!!!!!"));
    // The empty list shows that the user timing is looked up before the device is touched, so a
    // refused request leaves the output as it was.
    EXPECT_TRUE(calls({"ss_mpi_vo_"}).empty());
}

// The last argument of vx_vo_init reaches two places, the less-buffer attributes and the layer's
// low delay flag. Two devices with opposite settings show that each one gets its own value, while
// the colour conversion stays the same for both.
TEST_F(VxVo, LowLatencyTurnsOnLessBufferMode)
{
    ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 1), 0);
    ASSERT_EQ(vx_vo_init(1, SS_VO_INTF_BT1120, VX_SIZE_1920X1080, 60, 0, 0), 0);
    EXPECT_EQ(calls({"ss_mpi_vo_set_less_buf_attr"}),
              (std::vector<std::string>{"ss_mpi_vo_set_less_buf_attr(0, enable 1, vtth 2)",
                                        "ss_mpi_vo_set_less_buf_attr(1, enable 0, vtth 0)"}));
    std::vector<std::string> layers = calls({"ss_mpi_vo_set_video_layer_attr"});
    // Asserted because the next two lines index the vector.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_NE(layers[0].find("low delay 1"), std::string::npos);
    EXPECT_NE(layers[1].find("low delay 0"), std::string::npos);
    EXPECT_EQ(calls({"ss_mpi_vo_set_layer_csc"}),
              (std::vector<std::string>{"ss_mpi_vo_set_layer_csc(0, matrix 6, 50 50 50 50)",
                                        "ss_mpi_vo_set_layer_csc(1, matrix 6, 50 50 50 50)"}));
}

struct InitFailureCase {
    const char* name;
    const char* call;  // the SDK call that fails
    // The failing steps fall into two groups. Less-buffer mode and colour conversion are optional:
    // their error is logged and the result stays 0. Attributes, clock, frame rate, device and
    // layer are required and end the initialisation with -1.
    int result;
    const char* log;
    // True for the two layer steps that fail after ss_mpi_vo_enable succeeded, where the device
    // has to be switched off again. Earlier failures have no enabled device to undo.
    bool deviceDisabledAgain;
};

void PrintTo(const InitFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxVoInitFailure : public VxVo, public testing::WithParamInterface<InitFailureCase> {};

TEST_P(VxVoInitFailure, EndsOrGoesOnAsTheStepAllows)
{
    const InitFailureCase& c = GetParam();
    m_sdk.fail(c.call, kBusy);
    // 1080p at 59.94 goes through every step, the user timing's too.
    EXPECT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 59, 0, 0), c.result);
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, c.log));
    // The open bracket belongs to the prefix: without it the calls that disable a channel or a
    // video layer would be counted as well.
    EXPECT_EQ(calls({"ss_mpi_vo_disable("}).size(), c.deviceDisabledAgain ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VxVoInitFailure,
    testing::Values(InitFailureCase{"PublicAttributes", "ss_mpi_vo_set_pub_attr", -1,
                                    "ss_mpi_vo_set_pub_attr failed with 0xa00f0012!", false},
                    InitFailureCase{"UserClock", "ss_mpi_vo_set_user_intf_sync_info", -1,
                                    "Set user interface sync info failed with a00f0012.", false},
                    InitFailureCase{"FrameRate", "ss_mpi_vo_set_dev_frame_rate", -1,
                                    "Set dev frame rate failed with a00f0012.", false},
                    InitFailureCase{"LessBufferRead", "ss_mpi_vo_get_less_buf_attr", 0,
                                    "ss_mpi_vo_get_less_buf_attr failed with 0xa00f0012!", false},
                    InitFailureCase{"LessBufferWrite", "ss_mpi_vo_set_less_buf_attr", 0,
                                    "ss_mpi_vo_set_less_buf_attr failed with 0xa00f0012!", false},
                    InitFailureCase{"DeviceEnable", "ss_mpi_vo_enable", -1,
                                    "ss_mpi_vo_enable failed with 0xa00f0012!", false},
                    InitFailureCase{"ColourConversion", "ss_mpi_vo_set_layer_csc", 0,
                                    "ss_mpi_vo_set_layer_csc failed with 0xa00f0012!", false},
                    InitFailureCase{"LayerAttributes", "ss_mpi_vo_set_video_layer_attr", -1,
                                    "ot_mpi_vo_set_video_layer_attr failed with 0xa00f0012!", true},
                    InitFailureCase{"LayerEnable", "ss_mpi_vo_enable_video_layer", -1,
                                    "ot_mpi_vo_enable_video_layer failed with 0xa00f0012!", true}),
    [](const testing::TestParamInfo<InitFailureCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(VxVo, StartWithHdmiBringsItUpOnceUntilAStop)
{
    startHdmi();
    // The whole list is compared, so a second bring-up within the same start would fail here.
    EXPECT_EQ(calls({"ss_mpi_hdmi_"}), kHdmiBringUp);
    EXPECT_EQ(calls({"ss_mpi_vo_set_hdmi_param"}),
              (std::vector<std::string>{"ss_mpi_vo_set_hdmi_param(0, matrix 6, 50 50 50 50)"}));
    EXPECT_EQ(
        calls({"ss_mpi_vo_set_chn_attr"}),
        (std::vector<std::string>{"ss_mpi_vo_set_chn_attr(0, 0, 1920x1080 at 0,0, priority 0)"}));
    sssim::HdmiState hdmi = sssim::hdmi_state();
    EXPECT_TRUE(hdmi.started && hdmi.callback_registered && !hdmi.av_mute);
    EXPECT_EQ(hdmi.attr.video_format, SS_HDMI_VIDEO_FORMAT_1080P_60);
    EXPECT_TRUE(contains(log4cplus::TRACE_LOG_LEVEL, "vx_vo_start success."));

    // A second start while HDMI is up leaves it as it is.
    m_sdk.clearCalls();
    ASSERT_EQ(vx_vo_start(0, 0, 1), 0);
    // Asking for HDMI while it is up makes no HDMI call at all, so a restarted channel does not
    // interrupt the link.
    EXPECT_TRUE(calls({"ss_mpi_hdmi_"}).empty());

    m_sdk.clearCalls();
    ASSERT_EQ(vx_vo_stop(0, 0, 1), 0);
    EXPECT_EQ(calls({"ss_mpi_hdmi_"}), kHdmiTakeDown);
    EXPECT_FALSE(sssim::hdmi_state().module_up);
    EXPECT_TRUE(contains(log4cplus::TRACE_LOG_LEVEL, "vx_vo_stop success!"));

    m_sdk.clearCalls();
    ASSERT_EQ(vx_vo_start(0, 0, 1), 0);
    // The same full list as the first time shows that the stop cleared the wrapper's memory of
    // HDMI being up; otherwise this start would have skipped the bring-up.
    EXPECT_EQ(calls({"ss_mpi_hdmi_"}), kHdmiBringUp);
}

TEST_F(VxVo, UserTimingHandsItsPixelClockToHdmi)
{
    startHdmi(VX_SIZE_1920X1080, 59);
    EXPECT_TRUE(contains(log4cplus::TRACE_LOG_LEVEL, "### clk[148352], fomart[0] !"));
    sssim::HdmiState hdmi = sssim::hdmi_state();
    EXPECT_EQ(hdmi.attr.video_format, SS_HDMI_VIDEO_FORMAT_VESA_CUSTOMER_DEFINE);
    // 148500 / 1.001 = 148351.65 kHz, rounded to the whole kHz of the timing table. The
    // customer-defined format names no timing by itself, so this clock has to come along with it.
    EXPECT_EQ(hdmi.attr.pix_clk, 148352u);
    EXPECT_EQ(hdmi.attr.sample_rate, SS_HDMI_SAMPLE_RATE_48K);
    EXPECT_EQ(hdmi.attr.bit_depth, SS_HDMI_BIT_DEPTH_16);
}

TEST_F(VxVo, StopWithoutHdmiLeavesHdmiUp)
{
    startHdmi();
    ASSERT_EQ(vx_vo_init(1, SS_VO_INTF_BT1120, VX_SIZE_1920X1080, 60, 0, 0), 0);
    ASSERT_EQ(vx_vo_start(1, 0, 0), 0);
    m_sdk.clearCalls();
    // The third argument decides about HDMI, whichever device is stopped. HDMI belongs to the
    // process and not to one device, so passing 1 here would take the link away from device 0.
    ASSERT_EQ(vx_vo_stop(1, 0, 0), 0);
    EXPECT_TRUE(calls({"ss_mpi_hdmi_"}).empty());
    EXPECT_TRUE(sssim::hdmi_state().started);
}

struct BringUpFailureCase {
    const char* name;
    const char* call;
    const char* log;
    // Starts with the failing call itself, since the simulator records refused calls too. Close
    // appears once the open has succeeded and deinit once the init has; a failed init leaves
    // nothing to undo.
    std::vector<std::string> undo;  // the HDMI calls after the failing one
};

void PrintTo(const BringUpFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxVoHdmiBringUpFailure : public VxVo,
                               public testing::WithParamInterface<BringUpFailureCase> {};

TEST_P(VxVoHdmiBringUpFailure, UndoesWhatWasDoneAndStopsTheChannel)
{
    const BringUpFailureCase& c = GetParam();
    ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
    // The initialisation reads and writes the output as well; clearing here leaves the start's
    // calls alone in the list.
    m_sdk.clearCalls();
    // Fails both the bring-up of the process's first start and the one the start asks for.
    m_sdk.fail(c.call, kHdmiBusy, 0, 2);
    EXPECT_EQ(vx_vo_start(0, 0, 1), -1);
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, c.log));
    std::vector<std::string> hdmi = calls({"ss_mpi_hdmi_"});
    ASSERT_GE(hdmi.size(), c.undo.size());
    // Only the tail is compared, because the start may try the bring-up twice and the first
    // attempt leaves its own calls in front. The size check above keeps the iterator arithmetic
    // inside the vector.
    EXPECT_EQ(std::vector<std::string>(hdmi.end() - c.undo.size(), hdmi.end()), c.undo);
    EXPECT_FALSE(sssim::hdmi_state().module_up);
    // One disable for the channel, however many bring-up attempts failed: a start that returns -1
    // leaves no running channel behind.
    EXPECT_EQ(calls({"ss_mpi_vo_disable_chn"}),
              (std::vector<std::string>{"ss_mpi_vo_disable_chn(0, 0)"}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VxVoHdmiBringUpFailure,
    testing::Values(BringUpFailureCase{"OutputAttributes",
                                       "ss_mpi_vo_get_pub_attr",
                                       "ot_mpi_vo_get_pub_attr with 0xa0120012!",
                                       {}},
                    BringUpFailureCase{"Init",
                                       "ss_mpi_hdmi_init",
                                       "ot_mpi_hdmi_init failure:0xa0120012",
                                       {"ss_mpi_hdmi_init()"}},
                    BringUpFailureCase{"Open",
                                       "ss_mpi_hdmi_open",
                                       "ot_mpi_hdmi_open failure:0xa0120012",
                                       {"ss_mpi_hdmi_open(0)", "ss_mpi_hdmi_deinit()"}},
                    BringUpFailureCase{"ReadAttributes",
                                       "ss_mpi_hdmi_get_attr",
                                       "ot_mpi_hdmi_get_attr failure:0xa0120012",
                                       {"ss_mpi_hdmi_get_attr(0)", "ss_mpi_hdmi_close(0)",
                                        "ss_mpi_hdmi_deinit()"}},
                    BringUpFailureCase{
                        "WriteAttributes",
                        "ss_mpi_hdmi_set_attr",
                        "ot_mpi_hdmi_set_attr failure:0xa0120012",
                        {"ss_mpi_hdmi_set_attr(0, format 0, pix_clk 0, hdmi 1, audio 1)",
                         "ss_mpi_hdmi_close(0)", "ss_mpi_hdmi_deinit()"}},
                    BringUpFailureCase{
                        "Start",
                        "ss_mpi_hdmi_start",
                        "ot_mpi_hdmi_start failure:0xa0120012",
                        {"ss_mpi_hdmi_start(0)", "ss_mpi_hdmi_close(0)", "ss_mpi_hdmi_deinit()"}}),
    [](const testing::TestParamInfo<BringUpFailureCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(VxVo, HdmiParameterAndCallbackFailuresAreOnlyLogged)
{
    ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
    // The 2 lets the failure cover a second bring-up attempt as well. Neither error ends the
    // bring-up, so the start returns 0 and HDMI runs.
    m_sdk.fail("ss_mpi_vo_set_hdmi_param", kBusy, 0, 2);
    m_sdk.fail("ss_mpi_hdmi_register_callback", kHdmiBusy, 0, 2);
    ASSERT_EQ(vx_vo_start(0, 0, 1), 0);
    EXPECT_TRUE(
        contains(log4cplus::ERROR_LOG_LEVEL, "ot_mpi_vo_set_hdmi_param failed with 0xa00f0012!"));
    EXPECT_TRUE(
        contains(log4cplus::ERROR_LOG_LEVEL, "ss_mpi_hdmi_register_callback failure:0xa0120012"));
    EXPECT_TRUE(sssim::hdmi_state().started);
}

struct TakeDownCase {
    const char* name;
    const char* call;
    const char* log;
};

void PrintTo(const TakeDownCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxVoHdmiTakeDownFailure : public VxVo, public testing::WithParamInterface<TakeDownCase> {};

TEST_P(VxVoHdmiTakeDownFailure, LogsAndGoesOnWithTheNextStep)
{
    startHdmi();
    m_sdk.clearCalls();
    m_sdk.fail(GetParam().call, kHdmiBusy);
    EXPECT_EQ(vx_vo_stop(0, 0, 1), 0);
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, GetParam().log));
    // The list equals that of an undisturbed stop, because the refused call is recorded like the
    // others. If one failure ended the sequence, the later steps would be missing and the module
    // would stay up.
    EXPECT_EQ(calls({"ss_mpi_hdmi_"}), kHdmiTakeDown);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VxVoHdmiTakeDownFailure,
    testing::Values(
        TakeDownCase{"Stop", "ss_mpi_hdmi_stop", "ot_mpi_hdmi_stop failure:0xa0120012"},
        TakeDownCase{"Unregister", "ss_mpi_hdmi_unregister_callback",
                     "ss_mpi_hdmi_unregister_callback failure:0xa0120012"},
        TakeDownCase{"Close", "ss_mpi_hdmi_close", "ot_mpi_hdmi_close failure:0xa0120012"},
        TakeDownCase{"Deinit", "ss_mpi_hdmi_deinit", "ot_mpi_hdmi_deinit failure:0xa0120012"}),
    [](const testing::TestParamInfo<TakeDownCase>& info) { return std::string(info.param.name); });

TEST_F(VxVo, StopFailsWhenTheChannelCannotBeDisabled)
{
    startHdmi();
    // Armed for a single call, so the stop in TearDown gets past it and can still clean up.
    m_sdk.fail("ss_mpi_vo_disable_chn", kBusy);
    EXPECT_EQ(vx_vo_stop(0, 0, 1), -1);
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, "ot_mpi_vo_disable_chn failed!"));
}

TEST_F(VxVo, StartEndsWhenTheChannelCannotBeSetUp)
{
    // Start reads the channel's rectangle from the layer attributes, so it depends on a vx_vo_init
    // before it. Without one the SDK refuses the read and nothing is started.
    EXPECT_EQ(vx_vo_start(0, 0, 1), -1);  // no layer yet
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL,
                         "ss_mpi_vo_get_video_layer_attr:failed with 0xa00f0007!"));
    ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
    m_sdk.fail("ss_mpi_vo_set_chn_attr", kBusy);
    EXPECT_EQ(vx_vo_start(0, 0, 1), -1);
    EXPECT_TRUE(
        contains(log4cplus::ERROR_LOG_LEVEL, "ss_mpi_vo_set_chn_attr:failed with 0xa00f0012!"));
    // The failure armed before was used up by the previous start. This one therefore passes the
    // attribute step and reaches the enabling of the channel.
    m_sdk.fail("ss_mpi_vo_enable_chn", kBusy);
    EXPECT_EQ(vx_vo_start(0, 0, 1), -1);
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, "ot_mpi_vo_enable_chn with 0xa00f0012!"));
}

// ---- HDMI events ----

TEST_F(VxVo, HotPlugRestartsHdmiAndUnplugStopsIt)
{
    startHdmi();
    m_sdk.clearCalls();
    ASSERT_TRUE(sssim::hdmi_event(SS_HDMI_EVENT_NO_PLUG));
    // The calls can be checked straight after hdmi_event, as the callback has already run when it
    // returns. Unplugging stops the transmission but neither closes nor deinitialises, which lets
    // the next plug get by with a start.
    EXPECT_EQ(calls({"ss_mpi_hdmi_"}), (std::vector<std::string>{"ss_mpi_hdmi_stop(0)"}));
    EXPECT_FALSE(sssim::hdmi_state().started);

    m_sdk.clearCalls();
    ASSERT_TRUE(sssim::hdmi_event(SS_HDMI_EVENT_HOTPLUG));
    EXPECT_EQ(calls({"ss_mpi_hdmi_"}),
              (std::vector<std::string>{"ss_mpi_hdmi_get_sink_capability(0)",
                                        "ss_mpi_hdmi_get_attr(0)", "ss_mpi_hdmi_start(0)"}));
    // The handler reads the attributes but does not write them back, so the format chosen by
    // vx_vo_start stays in force across a replug.
    EXPECT_TRUE(contains(log4cplus::DEBUG_LOG_LEVEL, "###, skip set attr"));
    EXPECT_TRUE(sssim::hdmi_state().started);

    m_sdk.clearCalls();
    ASSERT_TRUE(sssim::hdmi_event(SS_HDMI_EVENT_EDID_FAIL));
    EXPECT_TRUE(calls({"ss_mpi_hdmi_"}).empty());
}

TEST_F(VxVo, HotPlugGoesOnPastFailedReads)
{
    startHdmi();
    // Both reads fail in the same event. The handler logs each one and still calls start, so an
    // unreadable sink does not leave the screen dark.
    m_sdk.fail("ss_mpi_hdmi_get_sink_capability", kHdmiBusy);
    m_sdk.fail("ss_mpi_hdmi_get_attr", kHdmiBusy);
    ASSERT_TRUE(sssim::hdmi_event(SS_HDMI_EVENT_HOTPLUG));
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL,
                         "ot_mpi_hdmi_get_sink_capability failed! 0xa0120012!\n"));
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, "ot_mpi_hdmi_get_attr failed! 0xa0120012!\n"));
    EXPECT_TRUE(sssim::hdmi_state().started);
}

_vx_vendor_specific_infoframe vendorRecord(uint8_t oui0, uint8_t oui1, uint8_t oui2)
{
    _vx_vendor_specific_infoframe record = {};
    record.u8Header = 0xEE;  // not read
    record.au8Oui[0] = oui0;
    record.au8Oui[1] = oui1;
    record.au8Oui[2] = oui2;
    for (uint8_t i = 0; i < sizeof(record.au8Payload); ++i)
        record.au8Payload[i] = uint8_t(0x10 + i);
    return record;
}

// Whether an HDMI call was made while the transmitter was not open, along the call log.
std::vector<std::string> callsOnAClosedTransmitter(const std::vector<std::string>& calls)
{
    std::vector<std::string> misplaced;
    // The transmitter counts as closed until the log shows an open, so an event handled ahead of
    // the first bring-up would be reported as misplaced.
    bool open = false;
    // The log is walked in recorded order as a two-state machine. Init and deinit are exempt
    // because they properly happen outside the open and close pair.
    for (const std::string& call : calls) {
        if (call == "ss_mpi_hdmi_open(0)")
            open = true;
        else if (call == "ss_mpi_hdmi_close(0)")
            open = false;
        else if (!open && call.rfind("ss_mpi_hdmi_", 0) == 0 && call != "ss_mpi_hdmi_init()" &&
                 call != "ss_mpi_hdmi_deinit()")
            misplaced.push_back(call);
    }
    return misplaced;
}

// Start and stop compete with two other threads that also reach the transmitter. A wrong
// interleaving would show up as a call between a close and the next open, which the log walk finds
// afterwards.
TEST_F(VxVo, EventsDuringStartsAndStopsNeverReachAClosedTransmitter)
{
    ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
    std::atomic<bool> done{false};
    // The SDK's event thread and the session timer, both at work meanwhile.
    std::thread plugging([&done] {
        // Even rounds unplug and odd rounds plug in, so starts and stops from the callback keep
        // alternating at whatever point the main thread has reached.
        for (int i = 0; !done; ++i)
            sssim::hdmi_event(i % 2 == 0 ? SS_HDMI_EVENT_NO_PLUG : SS_HDMI_EVENT_HOTPLUG);
    });
    std::thread timer([&done] {
        _vx_vendor_specific_infoframe record = vendorRecord(0x03, 0x0C, 0x00);
        while (!done)
            vx_vo_set_vendor_info(&record);
    });
    for (int round = 0; round < 300; ++round) {
        // EXPECT and not ASSERT: returning from the test here would destroy two threads that are
        // still joinable, and std::thread ends the process in that case.
        EXPECT_EQ(vx_vo_start(0, 0, 1), 0);
        EXPECT_EQ(vx_vo_stop(0, 0, 1), 0);
    }
    // Has to come before the joins, as both loops run until they see it. The joins in turn come
    // before the call list is read and before done, which the threads hold by reference, goes out
    // of scope.
    done = true;
    plugging.join();
    timer.join();
    std::vector<std::string> all = calls({"ss_mpi_hdmi_"});
    EXPECT_EQ(callsOnAClosedTransmitter(all), std::vector<std::string>{});
    // One init for each of the 300 starts: no event brought the module up a second time, and no
    // start found it still up from the round before.
    EXPECT_EQ(calls({"ss_mpi_hdmi_init"}).size(), 300u);
}

// ---- the receive threshold file ----

struct ThresholdCase {
    const char* name;
    bool present;
    std::string content;
    // The value handed to the SDK, not the one in effect afterwards. It is passed on as read from
    // the file, even when the output will refuse it.
    uint32_t threshold;
};

void PrintTo(const ThresholdCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxVoThreshold : public VxVo, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(VxVoThreshold, ComesFromTheBoardsFile)
{
    const ThresholdCase& c = GetParam();
    // Declared before the start and kept until the end of the test, so the file is in place when
    // the wrapper reads it.
    BoxRoot box;
    if (c.present)
        box.writeFile("/tmp/firmware/threshold.ini", c.content);
    ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
    // A threshold the output refuses is logged; the start goes on.
    EXPECT_EQ(vx_vo_start(0, 0, 1), 0);
    EXPECT_EQ(calls({"ss_mpi_vo_set_chn_recv_threshold"}),
              (std::vector<std::string>{"ss_mpi_vo_set_chn_recv_threshold(0, 0, " +
                                        std::to_string(c.threshold) + ")"}));
    // Checks both ways that the refusal is logged exactly for 0 and for values above the SDK's
    // maximum, and not for accepted ones.
    EXPECT_EQ(contains(log4cplus::ERROR_LOG_LEVEL,
                       "ss_mpi_vo_set_chn_recv_threshold:failed with 0xa00f0003!"),
              c.threshold == 0 || c.threshold > SS_VO_MAX_RECV_THRESHOLD);
}

// A missing or empty file gives the default of 5, but text that is no number gives 0, which the
// output refuses. The last case has 32 zeros followed by a 4: read in full it would be 4, cut at
// 32 bytes it is 0.
INSTANTIATE_TEST_SUITE_P(
    Files, VxVoThreshold,
    testing::Values(ThresholdCase{"Missing", false, "", 5}, ThresholdCase{"Empty", true, "", 5},
                    ThresholdCase{"Number", true, "3", 3},
                    ThresholdCase{"NumberAndNewline", true, "2\n", 2},
                    ThresholdCase{"LeadingBlanks", true, "  8", 8},
                    ThresholdCase{"NotANumber", true, "fast", 0},
                    ThresholdCase{"BeyondTheOutputQueue", true, "9", 9},
                    ThresholdCase{"OnlyTheFirst32BytesCount", true, std::string(32, '0') + "4", 0}),
    [](const testing::TestParamInfo<ThresholdCase>& info) { return std::string(info.param.name); });

// ---- the vendor-specific infoframe ----

// The infoframe as the link carries it: type, version, length 22, check sum, the OUI and the
// 19 payload bytes (or zeros).
std::vector<uint8_t> vendorPacket(const _vx_vendor_specific_infoframe& record, bool payload)
{
    // The length byte 22 covers the three OUI bytes and the 19 payload bytes, not the four bytes
    // in front; the whole packet has 26. The check sum's place holds 0 for now, so that it adds
    // nothing to the sum below.
    std::vector<uint8_t> packet = {
        0x81, 0x01, 22, 0, record.au8Oui[0], record.au8Oui[1], record.au8Oui[2]};
    for (size_t i = 0; i < 19; ++i)
        packet.push_back(payload ? record.au8Payload[i] : 0);
    uint8_t sum = 0;
    for (uint8_t byte : packet)
        sum = uint8_t(sum + byte);
    // Makes all bytes together add up to 0 modulo 256. For OUI 03 0C 00 with the payload of
    // vendorRecord the sum is 642, or 0x82 in one byte, and 0x100 - 0x82 = 0x7E. A sum of 0 also
    // works, as the cast turns 0x100 into 0.
    packet[3] = uint8_t(0x100 - sum);
    return packet;
}

struct VendorCase {
    const char* name;
    uint8_t oui[3];
    // Whether the payload is expected on the link. For other OUIs the packet keeps its full length
    // and the OUI itself, with zeros in place of the payload.
    bool payload;
};

void PrintTo(const VendorCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxVoVendorInfo : public VxVo, public testing::WithParamInterface<VendorCase> {};

TEST_P(VxVoVendorInfo, CarriesThePayloadOfTheKnownOuisOnly)
{
    const VendorCase& c = GetParam();
    startHdmi();
    _vx_vendor_specific_infoframe record = vendorRecord(c.oui[0], c.oui[1], c.oui[2]);
    ASSERT_EQ(vx_vo_set_vendor_info(&record), 0);
    EXPECT_EQ(sssim::hdmi_state().vendor_infoframe, vendorPacket(record, c.payload));
}

// The last case has the bytes of the first in reverse. It is treated as unknown, so the three
// bytes must match by position and not merely as a set.
INSTANTIATE_TEST_SUITE_P(
    Ouis, VxVoVendorInfo,
    testing::Values(VendorCase{"Oui030C00", {0x03, 0x0C, 0x00}, true},
                    VendorCase{"Oui460008", {0x46, 0x00, 0x08}, true},
                    VendorCase{"OuiF0F95C", {0xF0, 0xF9, 0x5C}, true},
                    VendorCase{"Oui850000", {0x85, 0x00, 0x00}, true},
                    VendorCase{"OtherOui", {0xD8, 0x5D, 0xC4}, false},
                    VendorCase{"KnownOuiBytesInAnotherOrder", {0x00, 0x0C, 0x03}, false}),
    [](const testing::TestParamInfo<VendorCase>& info) { return std::string(info.param.name); });

// Bytes written out by hand, independent of vendorPacket. If the helper and the wrapper shared the
// same mistake in length or check sum, the parameterised cases would still pass and this one would
// not.
TEST_F(VxVo, VendorInfoGoldenBytes)
{
    startHdmi();
    _vx_vendor_specific_infoframe record = vendorRecord(0x03, 0x0C, 0x00);
    ASSERT_EQ(vx_vo_set_vendor_info(&record), 0);
    EXPECT_EQ(sssim::hdmi_state().vendor_infoframe,
              (std::vector<uint8_t>{0x81, 0x01, 0x16, 0x7E, 0x03, 0x0C, 0x00, 0x10, 0x11,
                                    0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
                                    0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22}));
}

TEST_F(VxVo, VendorInfoWithoutRunningHdmiTouchesNothing)
{
    _vx_vendor_specific_infoframe record = vendorRecord(0x03, 0x0C, 0x00);
    // A caller on a timer may run before HDMI is up or after it was stopped, so that is no error:
    // the result is 0. The second half of the test shows that the state follows the stop as well
    // as the missing start.
    EXPECT_EQ(vx_vo_set_vendor_info(&record), 0);
    startHdmi();
    ASSERT_EQ(vx_vo_stop(0, 0, 1), 0);
    m_sdk.clearCalls();
    EXPECT_EQ(vx_vo_set_vendor_info(&record), 0);
    EXPECT_TRUE(calls({"ss_mpi_hdmi_"}).empty());
}

TEST_F(VxVo, AnOtherOuiSendsNothingOfThePayloadBefore)
{
    startHdmi();
    _vx_vendor_specific_infoframe known = vendorRecord(0x03, 0x0C, 0x00);
    ASSERT_EQ(vx_vo_set_vendor_info(&known), 0);
    // The order matters: the wrapper reads the current infoframe before writing, so a payload left
    // over from the first record could slip through if the bytes were not cleared for an unknown
    // OUI.
    _vx_vendor_specific_infoframe other = vendorRecord(0xD8, 0x5D, 0xC4);
    ASSERT_EQ(vx_vo_set_vendor_info(&other), 0);
    EXPECT_EQ(sssim::hdmi_state().vendor_infoframe, vendorPacket(other, false));
}

TEST_F(VxVo, VendorInfoReadFailureStillWritesAndWriteFailureIsReturned)
{
    startHdmi();
    _vx_vendor_specific_infoframe record = vendorRecord(0x03, 0x0C, 0x00);
    m_sdk.fail("ss_mpi_hdmi_get_infoframe", kHdmiBusy);
    // The packet is complete without the earlier contents, so a failed read is logged and the
    // write still goes out with the full payload.
    EXPECT_EQ(vx_vo_set_vendor_info(&record), 0);
    EXPECT_TRUE(
        contains(log4cplus::ERROR_LOG_LEVEL, "ss_mpi_hdmi_get_infoframe failure:0xa0120012"));
    EXPECT_EQ(sssim::hdmi_state().vendor_infoframe, vendorPacket(record, true));

    m_sdk.fail("ss_mpi_hdmi_set_infoframe", kHdmiBusy);
    // Here the SDK's own error code comes back, unlike the -1 for a null record at the end of the
    // test. Callers that look for failure should test for nonzero.
    EXPECT_EQ(vx_vo_set_vendor_info(&record), kHdmiBusy);
    EXPECT_TRUE(
        contains(log4cplus::ERROR_LOG_LEVEL, "ss_mpi_hdmi_set_infoframe failure:0xa0120012"));
    EXPECT_EQ(vx_vo_set_vendor_info(nullptr), -1);
}

// ---- pictures, pause and clear ----

TEST_F(VxVo, APictureSentToTheChannelAppearsInTheDevicesPicture)
{
    startHdmi();
    // The default receive threshold: the channel shows its pictures once five have come.
    for (uint32_t frame = 1; frame <= 5; ++frame)
        ASSERT_EQ(m_sdk.sendStampedFrame(0, 0, 1920, 1080, frame), 0);
    // The frame number is drawn into each picture as a stamp, so finding 5 on the output proves
    // that the last picture sent went all the way through.
    EXPECT_TRUE(shows(5));
}

TEST_F(VxVo, ClearingTheLastFrameEmptiesTheScreenRetainingKeepsIt)
{
    startHdmi();
    for (uint32_t frame = 1; frame <= 5; ++frame)
        ASSERT_EQ(m_sdk.sendStampedFrame(0, 0, 1920, 1080, frame), 0);
    ASSERT_TRUE(shows(5));
    m_sdk.clearCalls();
    // Retaining runs first, while there is still a picture to keep; clearing then empties the
    // screen. The last argument in the call list is the difference: 0 keeps the last frame and 1
    // removes it.
    ASSERT_EQ(vx_vo_clear_but_retain_last_frame(), 0);
    ASSERT_EQ(vx_vo_clearlastframe(), 0);
    EXPECT_EQ(calls({"ss_mpi_vo_clear_chn_buf"}),
              (std::vector<std::string>{"ss_mpi_vo_clear_chn_buf(0, 0, 0)",
                                        "ss_mpi_vo_clear_chn_buf(0, 0, 1)"}));
    sssim::Stamp stamp{};
    EXPECT_FALSE(m_sdk.outputStamp(0, &stamp));
}

TEST_F(VxVo, ClearFailuresAreReported)
{
    // No channel runs: the output refuses to clear.
    EXPECT_EQ(vx_vo_clearlastframe(), -1);
    EXPECT_EQ(vx_vo_clear_but_retain_last_frame(), -1);
    // Both functions log the same text, so the entries are counted; a plain search would be
    // satisfied by one of them.
    EXPECT_EQ(m_log.find("core.vo", "ss_mpi_vo_clear_chn_buf failed with 0xa00f0009!").size(), 2u);
}

TEST_F(VxVo, SetOutputPausesOnOneAndResumesOnAnyOtherValue)
{
    startHdmi();
    m_sdk.clearCalls();
    // The third argument is compared with 1 and not treated as a flag, which is why 2 resumes.
    EXPECT_EQ(vx_vo_set_output(0, 0, 1), 0);
    EXPECT_EQ(vx_vo_set_output(0, 0, 2), 0);
    EXPECT_EQ(
        calls({"ss_mpi_vo_pause_chn", "ss_mpi_vo_resume_chn"}),
        (std::vector<std::string>{"ss_mpi_vo_pause_chn(0, 0)", "ss_mpi_vo_resume_chn(0, 0)"}));
    // The success message is logged at error level, so its presence in a log does not mean that
    // something failed.
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, "hi_mpi_vo_pause/resume_chn success!!!"));
    // Channel 0 of device 1 was not started. The SDK's code is returned unchanged, not turned into
    // -1.
    EXPECT_EQ(vx_vo_set_output(1, 0, 1), SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM));
    EXPECT_TRUE(
        contains(log4cplus::ERROR_LOG_LEVEL, "hi_mpi_vo_pause/resume_chn failed with 0xa00f0009!"));
}

TEST_F(VxVo, UninitReleasesLayerAndDeviceZero)
{
    startHdmi();
    // Still in use: both refusals are only logged.
    EXPECT_EQ(vx_vo_uninit(), 0);
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL,
                         "ss_mpi_vo_disable_video_layer failed with 0xa00f0009!"));
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, "ss_mpi_vo_disable failed with 0xa00f0009!"));
    ASSERT_EQ(vx_vo_stop(0, 0, 1), 0);
    m_sdk.clearCalls();
    EXPECT_EQ(vx_vo_uninit(), 0);
    // The layer goes before the device that carries it. Both calls name number 0, so a device 1
    // set up by vx_vo_init is not released here.
    EXPECT_EQ(calls({"ss_mpi_vo_"}), (std::vector<std::string>{"ss_mpi_vo_disable_video_layer(0)",
                                                               "ss_mpi_vo_disable(0)"}));
    EXPECT_TRUE(contains(log4cplus::TRACE_LOG_LEVEL, "vx_vo_uninit end!"));
    // With the device off there is no picture to save. The path is one that keeps nothing, should
    // a save take place.
    EXPECT_FALSE(sssim::vo_save_png(0, "/dev/null"));
}

TEST_F(VxVo, DisableBootlogoCyclesTheDeviceAtHdmi1080p60)
{
    // The device was not configured before, so reading its attributes fails; the function logs
    // that, sets HDMI at sync 23 and goes on. The device has to be enabled with valid attributes
    // before it can be disabled.
    EXPECT_EQ(vx_vo_disable_bootlogo(1), 0);
    EXPECT_EQ(calls({"ss_mpi_vo_"}),
              (std::vector<std::string>{"ss_mpi_vo_get_pub_attr(1)",
                                        "ss_mpi_vo_set_pub_attr(1, intf 16, sync 23)",
                                        "ss_mpi_vo_enable(1)", "ss_mpi_vo_disable(1)"}));
    EXPECT_TRUE(
        contains(log4cplus::ERROR_LOG_LEVEL, "ss_mpi_vo_get_pub_attr failed with 0xa00f0007!"));
    // Three failures are armed together, each for a different call. One run meeting them all shows
    // that no step ends the sequence and that the result stays 0.
    m_sdk.fail("ss_mpi_vo_set_pub_attr", kBusy);
    m_sdk.fail("ss_mpi_vo_enable", kBusy);
    m_sdk.fail("ss_mpi_vo_disable", kBusy);
    EXPECT_EQ(vx_vo_disable_bootlogo(1), 0);
    EXPECT_TRUE(
        contains(log4cplus::ERROR_LOG_LEVEL, "ss_mpi_vo_set_pub_attr failed with 0xa00f0012!"));
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, "ss_mpi_vo_enable failed with 0xa00f0012!"));
    EXPECT_TRUE(contains(log4cplus::ERROR_LOG_LEVEL, "ss_mpi_vo_disable failed with 0xa00f0012!"));
}

}  // namespace
