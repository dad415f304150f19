// The video mode mappings of the input manager: every HDMI timing and SDI description of the
// mode table to its mode, every mode to its encoder input, its name and its canonical SDI
// description, and the inputs that map to no mode. The table here is written out on its own,
// row by row, so that a wrong row in the manager's table shows as a failing case.
#include "InputMngPeer.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Mng = CVXInputMngPeer;
using vxtest::LogCapture;

const char* const kLogger = "sys.inputmng";
// What a mapping writes as the mode when no row matches; it comes with a return value of -1.
const uint8_t kNoMode = 70;
// What the fields a mapping must not write hold before it runs.
const uint32_t kUntouched = 0xA5A5A5A5u;

// Width, height, rate and scan of a record: an HDMI timing (rate in 1/100 Hz, 1 interlaced),
// an SDI description (rate code, scan code) or an encoder input (whole rate, 1 interlaced).
struct Timing {
    uint32_t width;
    uint32_t height;
    // The unit depends on the record: 59.94 Hz is 5994 as an HDMI timing, code 10 in a progressive
    // SDI description and 59 as an encoder input.
    uint32_t rate;
    uint32_t scan;
};

// The values follow the field order of vx_inputinfo. The last three fields, which no mapping
// should write, get the marker so that a stray write shows.
vx_inputinfo Record(const Timing& t)
{
    return vx_inputinfo{t.width, t.height, t.rate, t.scan, kUntouched, kUntouched, kUntouched};
}

vx_inputinfo UntouchedRecord()
{
    return Record({kUntouched, kUntouched, kUntouched, kUntouched});
}

// The exact error text for an input without a mode. The scan is printed before the rate: 1920x1080
// at 5992, progressive, gives "--- videoWidth:1920, videoHeight:1080,I:0 refq:5992 not set". It
// also labels failed checks.
std::string NotSetLine(const Timing& t)
{
    return "--- videoWidth:" + std::to_string(t.width) +
           ", videoHeight:" + std::to_string(t.height) + ",I:" + std::to_string(t.scan) +
           " refq:" + std::to_string(t.rate) + " not set";
}

// A computer size maps by its size alone: a sample of rates and scans for each input kind.
std::vector<Timing> AnyHdmi(uint32_t width, uint32_t height)
{
    // Seven rates with two scans each make 14 timings, among them rate 0 and rates that no video
    // row uses, such as 7500.
    std::vector<Timing> timings;
    for (uint32_t rate : {0u, 2400u, 5000u, 5994u, 6000u, 7500u, 8500u})
        for (uint32_t scan : {0u, 1u})
            timings.push_back({width, height, rate, scan});
    return timings;
}

std::vector<Timing> AnySdi(uint32_t width, uint32_t height)
{
    // All 16 rate codes from 0 to 15 with all 4 scan codes from 0 to 3 make 64 descriptions,
    // including pairs that no video row names.
    std::vector<Timing> timings;
    for (uint32_t code = 0; code < 16; ++code)
        for (uint32_t scan = 0; scan < 4; ++scan)
            timings.push_back({width, height, code, scan});
    return timings;
}

// What turning a mode back into an SDI description yields: None fails and sets the mode to 70,
// SizeOnly fills in width and height alone, Full fills in rate and scan code too.
enum class Canonical { None, SizeOnly, Full };

// One mode with everything expected of it in both directions. An empty hdmi or sdi list means that
// no input of that kind leads to the mode; its loop then checks nothing, so such inputs need an
// edge case of their own, as Sdi4K is for the 4K modes.
struct ModeRow {
    const char* caseName;
    uint8_t mode;
    const char* text;
    Timing encoder;
    std::vector<Timing> hdmi;  // the HDMI timings that map to the mode
    std::vector<Timing> sdi;   // the SDI descriptions that map to the mode
    Canonical canonicalKind;
    Timing canonicalSdi;
};

// Builds the row of a computer size. The encoder input is fixed at 60 progressive whatever the
// source rate was. The two zeros in the canonical description are fillers that SizeOnly never
// compares.
ModeRow Computer(const char* caseName, uint8_t mode, const char* text, uint32_t w, uint32_t h)
{
    return {
        caseName,    mode, text, {w, h, 60, 0}, AnyHdmi(w, h), AnySdi(w, h), Canonical::SizeOnly,
        {w, h, 0, 0}};
}

const Canonical kFull = Canonical::Full;
const Canonical kNone = Canonical::None;

// clang-format off
const ModeRow kModeRows[] = {
    {"M13_1080I_60", 13, "1080I_60", {1920, 1080, 60, 1}, {{1920, 1080, 6000, 1}}, {{1920, 540, 7, 0}, {1920, 540, 11, 0}}, kFull, {1920, 540, 11, 0}},
    {"M14_720P_60", 14, "720P_60", {1280, 720, 60, 0}, {{1280, 720, 6000, 0}}, {{1280, 720, 11, 3}}, kFull, {1280, 720, 11, 3}},
    {"M15_1080P_60", 15, "1080P_60", {1920, 1080, 60, 0}, {{1920, 1080, 6000, 0}}, {{1920, 1080, 11, 3}}, kFull, {1920, 1080, 11, 3}},
    {"M16_1080P_59_94", 16, "1080P_59_94", {1920, 1080, 59, 0}, {{1920, 1080, 5994, 0}}, {{1920, 1080, 10, 3}}, kFull, {1920, 1080, 10, 3}},
    {"M17_1080P_29_97", 17, "1080P_29_97", {1920, 1080, 29, 0}, {{1920, 1080, 2997, 0}}, {{1920, 1080, 6, 3}}, kFull, {1920, 1080, 6, 3}},
    {"M18_720P_59_94", 18, "720P_59_94", {1280, 720, 59, 0}, {{1280, 720, 5994, 0}}, {{1280, 720, 10, 3}}, kFull, {1280, 720, 10, 3}},
    {"M19_1080I_59_94", 19, "1080I_59_94", {1920, 1080, 59, 1}, {{1920, 1080, 5994, 1}}, {{1920, 540, 6, 0}}, kFull, {1920, 540, 6, 0}},
    {"M20_1080P_23_98", 20, "1080P_23_98", {1920, 1080, 23, 0}, {{1920, 1080, 2398, 0}}, {{1920, 1080, 2, 3}}, kFull, {1920, 1080, 2, 3}},
    {"M21", 21, "Undefined", {1920, 1080, 48, 1}, {}, {{1920, 1080, 3, 1}}, kNone, {}},
    {"M22", 22, "Undefined", {1920, 1080, 46, 1}, {}, {{1920, 1080, 2, 1}}, kNone, {}},
    {"M23", 23, "Undefined", {1920, 1080, 50, 1}, {}, {{1920, 1080, 5, 1}, {1920, 1080, 9, 1}}, kNone, {}},
    {"M24", 24, "Undefined", {1920, 1080, 59, 1}, {}, {{1920, 1080, 6, 1}, {1920, 1080, 10, 1}}, kNone, {}},
    {"M25", 25, "Undefined", {1920, 1080, 60, 1}, {}, {{1920, 1080, 7, 1}, {1920, 1080, 11, 1}}, kNone, {}},
    Computer("M34_800_600", 34, "800_600", 800, 600),
    {"M35_720_576_P", 35, "720_576_P", {720, 576, 50, 0}, {{720, 576, 5000, 0}}, {{720, 576, 9, 3}}, kFull, {720, 576, 9, 3}},
    {"M36_720_480_P", 36, "720_480_P", {720, 480, 60, 0}, {{720, 480, 6000, 0}}, {{720, 480, 11, 3}}, kFull, {720, 480, 11, 3}},
    Computer("M37_1024_768", 37, "1024_768", 1024, 768),
    Computer("M38_1280_800", 38, "1280_800", 1280, 800),
    Computer("M39_1280_1024", 39, "1280_1024", 1280, 1024),
    Computer("M40_1360_768", 40, "1360_768", 1360, 768),
    Computer("M41_1366_768", 41, "1366_768", 1366, 768),
    Computer("M42_1440_900", 42, "1440_900", 1440, 900),
    Computer("M43_1600_900", 43, "1600_900", 1600, 900),
    Computer("M44_1600_1200", 44, "1600_1200", 1600, 1200),
    Computer("M45_1680_1050", 45, "1680_1050", 1680, 1050),
    {"M46_1080P_50", 46, "1080P_50", {1920, 1080, 50, 0}, {{1920, 1080, 5000, 0}}, {{1920, 1080, 9, 3}}, kFull, {1920, 1080, 9, 3}},
    {"M47_1080P_30", 47, "1080P_30", {1920, 1080, 30, 0}, {{1920, 1080, 3000, 0}}, {{1920, 1080, 7, 3}}, kFull, {1920, 1080, 7, 3}},
    {"M48_1080P_25", 48, "1080P_25", {1920, 1080, 25, 0}, {{1920, 1080, 2500, 0}}, {{1920, 1080, 5, 3}}, kFull, {1920, 1080, 5, 3}},
    {"M49_1080P_24", 49, "1080P_24", {1920, 1080, 24, 0}, {{1920, 1080, 2400, 0}}, {{1920, 1080, 3, 3}}, kFull, {1920, 1080, 3, 3}},
    {"M50_1080I_50", 50, "1080I_50", {1920, 1080, 50, 1}, {{1920, 1080, 5000, 1}}, {{1920, 540, 5, 0}, {1920, 540, 9, 0}}, kFull, {1920, 540, 9, 0}},
    {"M51_720P_50", 51, "720P_50", {1280, 720, 50, 0}, {{1280, 720, 5000, 0}}, {{1280, 720, 9, 3}}, kFull, {1280, 720, 9, 3}},
    {"M52_720P_30", 52, "720P_30", {1280, 720, 30, 0}, {{1280, 720, 3000, 0}}, {{1280, 720, 7, 3}}, kFull, {1280, 720, 7, 3}},
    {"M53_720P_25", 53, "720P_25", {1280, 720, 25, 0}, {{1280, 720, 2500, 0}}, {{1280, 720, 5, 3}}, kFull, {1280, 720, 5, 3}},
    {"M54_720P_24", 54, "720P_24", {1280, 720, 24, 0}, {{1280, 720, 2400, 0}}, {{1280, 720, 3, 3}}, kFull, {1280, 720, 3, 3}},
    {"M55_720_576_I", 55, "720_576_I", {720, 576, 50, 1}, {{720, 576, 5000, 1}}, {{720, 288, 9, 0}}, kFull, {720, 288, 9, 0}},
    {"M56_720_480_I", 56, "720_480_I", {720, 480, 60, 1}, {{720, 480, 6000, 1}}, {{720, 240, 11, 0}}, kFull, {720, 240, 11, 0}},
    Computer("M57_640_480", 57, "640_480", 640, 480),
    {"M58_4k2398", 58, "4k2398", {3840, 2160, 23, 0}, {{3840, 2160, 2300, 0}, {3840, 2160, 2398, 0}}, {}, kFull, {3840, 2160, 16, 3}},
    {"M59_4K24", 59, "4K24", {3840, 2160, 24, 0}, {{3840, 2160, 2400, 0}}, {}, kFull, {3840, 2160, 3, 3}},
    {"M60_4K25", 60, "4K25", {3840, 2160, 25, 0}, {{3840, 2160, 2500, 0}}, {}, kFull, {3840, 2160, 5, 3}},
    {"M61_4k2997", 61, "4k2997", {3840, 2160, 29, 0}, {{3840, 2160, 2997, 0}}, {}, kFull, {3840, 2160, 6, 3}},
    {"M62_4K30", 62, "4K30", {3840, 2160, 30, 0}, {{3840, 2160, 3000, 0}}, {}, kFull, {3840, 2160, 7, 3}},
};
// clang-format on

void PrintTo(const ModeRow& row, std::ostream* os)
{
    *os << row.caseName;
}

// Runs each test below once for every row of kModeRows, so a new row is covered in both directions
// without further code.
class ModeTable : public testing::TestWithParam<ModeRow> {};

TEST_P(ModeTable, EachHdmiTimingMapsToTheMode)
{
    for (const Timing& t : GetParam().hdmi) {
        vx_inputinfo info = Record(t);
        // No row has mode 0, so a mapping that returns 0 without writing the mode still fails the
        // check.
        uint8_t mode = 0;
        EXPECT_EQ(Mng::ViInfo2ViMode(&info, &mode), 0) << NotSetLine(t);
        EXPECT_EQ(mode, GetParam().mode) << NotSetLine(t);
    }
}

// Several descriptions may share a mode: 1920x540 with scan 0 maps to 13 for rate code 7 as well
// as 11. For these interlaced rows the height is that of one field, half of the encoder's 1080.
TEST_P(ModeTable, EachSdiDescriptionMapsToTheMode)
{
    for (const Timing& t : GetParam().sdi) {
        vx_inputinfo info = Record(t);
        uint8_t mode = 0;
        EXPECT_EQ(Mng::SDIInfo2ViMode(&info, &mode), 0) << NotSetLine(t);
        EXPECT_EQ(mode, GetParam().mode) << NotSetLine(t);
    }
}

TEST_P(ModeTable, ModeGivesItsEncoderInputAndWritesNothingElse)
{
    // Every field starts as the marker, so the check shows both that the four picture fields were
    // written and that the other three were not.
    vx_inputinfo info = UntouchedRecord();
    ASSERT_EQ(Mng::ViMode2ViInfo(GetParam().mode, &info), 0);
    const Timing& want = GetParam().encoder;
    EXPECT_EQ(info.u32Width, want.width);
    EXPECT_EQ(info.u32Height, want.height);
    EXPECT_EQ(info.u32Refresh, want.rate);
    EXPECT_EQ(info.u32Interlaced, want.scan);
    EXPECT_EQ(info.u32Status, kUntouched);
    EXPECT_EQ(info.u32Trigger, kUntouched);
    EXPECT_EQ(info.u32Restart, kUntouched);
}

// Modes 21 to 25 do have an encoder input but no name of their own, so they share the text
// "Undefined" with values outside the table.
TEST_P(ModeTable, ModeHasItsText)
{
    EXPECT_STREQ(Mng::_getViModeStr(GetParam().mode), GetParam().text);
}

// The way back is not always the inverse of the way in. Mode 13 is reached from rate codes 7 and
// 11 but gives 11 only. The 4K modes give a description although no SDI input maps to them, and
// mode 58 gives rate code 16, beyond the 0 to 15 sampled by AnySdi.
TEST_P(ModeTable, ModeGivesItsCanonicalSdiDescription)
{
    const ModeRow& row = GetParam();
    vx_inputinfo info = UntouchedRecord();
    // A copy, because the mapping takes the mode by pointer and overwrites it with 70 when it
    // fails.
    uint8_t mode = row.mode;
    LogCapture log;
    int result = Mng::ViMode2SDIInfo(&info, &mode);
    const Timing& want = row.canonicalSdi;
    switch (row.canonicalKind) {
        case Canonical::None:
            EXPECT_EQ(result, -1);
            EXPECT_EQ(mode, kNoMode);
            // Only the end of the line is matched here; the edge cases check the full text for
            // inputs.
            EXPECT_FALSE(log.find(kLogger, " not set").empty());
            EXPECT_EQ(info.u32Width, kUntouched);
            // Leaves before the common checks below, which expect the mode byte to be unchanged.
            return;
        case Canonical::SizeOnly:
            EXPECT_EQ(result, 0);
            EXPECT_EQ(info.u32Width, want.width);
            EXPECT_EQ(info.u32Height, want.height);
            // Any rate and scan fit a computer size, so the mapping leaves both fields as the
            // caller had them. A caller must not take them for results.
            EXPECT_EQ(info.u32Refresh, kUntouched);
            EXPECT_EQ(info.u32Interlaced, kUntouched);
            break;
        case Canonical::Full:
            EXPECT_EQ(result, 0);
            EXPECT_EQ(info.u32Width, want.width);
            EXPECT_EQ(info.u32Height, want.height);
            EXPECT_EQ(info.u32Refresh, want.rate);
            EXPECT_EQ(info.u32Interlaced, want.scan);
            break;
    }
    // On success the mode byte is only read, so it still holds the row's mode.
    EXPECT_EQ(mode, row.mode);
    EXPECT_EQ(info.u32Status, kUntouched);
    EXPECT_EQ(info.u32Trigger, kUntouched);
    EXPECT_EQ(info.u32Restart, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ModeTable, testing::ValuesIn(kModeRows),
                         [](const testing::TestParamInfo<ModeRow>& info) {
                             // The case name becomes part of the test's name, so GoogleTest needs
                             // it to be unique within the table and made of letters, digits and
                             // underscores only.
                             return std::string(info.param.caseName);
                         });

// Inputs at the edges of the table: the one number they map to, 70 with the "not set" line
// when no row names them.
enum class Input { Hdmi, Sdi };

// A single input and its expected mode. With kNoMode the test also expects -1 and the error line;
// with any other mode it expects 0 and no such line.
struct EdgeCase {
    const char* caseName;
    Input input;
    Timing timing;
    uint8_t mode;
};

// Neighbouring cases differ in one number to pin down which field decides. 1920x1080 with rate
// code 9 is mode 23 for scan 1 but 46 for scan 3. 1920x540 with scan 0 is mode 19 for rate code 6
// but has none for code 10. HDMI rates must match exactly: 2300 and 2398 both give 58 at
// 3840x2160, while 2399 gives 70.
const EdgeCase kEdgeCases[] = {
    {"Hdmi1080i5994Is19", Input::Hdmi, {1920, 1080, 5994, 1}, 19},
    {"SdiField1080Code10Interlaced", Input::Sdi, {1920, 540, 10, 0}, kNoMode},
    {"SdiField1080Code6Interlaced", Input::Sdi, {1920, 540, 6, 0}, 19},
    {"SdiField1080Code11IsTakenFor60", Input::Sdi, {1920, 540, 11, 0}, 13},
    {"SdiField1080Code9IsTakenFor50", Input::Sdi, {1920, 540, 9, 0}, 50},
    {"Hdmi4KAt2300Is4k2398", Input::Hdmi, {3840, 2160, 2300, 0}, 58},
    {"Hdmi4KAt2399", Input::Hdmi, {3840, 2160, 2399, 0}, kNoMode},
    {"Hdmi4KInterlaced", Input::Hdmi, {3840, 2160, 3000, 1}, kNoMode},
    {"Sdi4K", Input::Sdi, {3840, 2160, 3, 3}, kNoMode},
    {"Hdmi1024x768At7500", Input::Hdmi, {1024, 768, 7500, 0}, 37},
    {"Sdi1024x768At7500", Input::Sdi, {1024, 768, 7500, 1}, 37},
    {"Sdi1080Code9Psf", Input::Sdi, {1920, 1080, 9, 1}, 23},
    {"Sdi1080Code9Progressive", Input::Sdi, {1920, 1080, 9, 3}, 46},
    {"SdiScan2Computer", Input::Sdi, {1024, 768, 11, 2}, 37},
    {"SdiScan2Frame1080", Input::Sdi, {1920, 1080, 11, 2}, kNoMode},
    {"SdiScan2Frame720", Input::Sdi, {1280, 720, 9, 2}, kNoMode},
    {"SdiFullHeightInterlaced", Input::Sdi, {1920, 1080, 11, 0}, kNoMode},
    {"Sdi720pPsf", Input::Sdi, {1280, 720, 11, 1}, kNoMode},
    {"Sdi576Interlaced", Input::Sdi, {720, 576, 9, 0}, kNoMode},
    {"Hdmi720pInterlaced", Input::Hdmi, {1280, 720, 6000, 1}, kNoMode},
    {"Hdmi576At6000", Input::Hdmi, {720, 576, 6000, 0}, kNoMode},
    {"Hdmi480At5000", Input::Hdmi, {720, 480, 5000, 0}, kNoMode},
    {"Hdmi1080Interlaced2400", Input::Hdmi, {1920, 1080, 2400, 1}, kNoMode},
    {"HdmiNearStandardRateIsNotRounded", Input::Hdmi, {1920, 1080, 5992, 0}, kNoMode},
    {"HdmiNoPicture", Input::Hdmi, {0, 0, 0, 0}, kNoMode},
};

// GoogleTest finds this by its parameter type and prints the case name in failure messages.
void PrintTo(const EdgeCase& edge, std::ostream* os)
{
    *os << edge.caseName;
}

// Kept apart from ModeTable because these cases also cover inputs that must fail, which a mode row
// cannot express.
class EdgeInputs : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeInputs, MapToTheirModeOrTo70WithTheNotSetLine)
{
    const EdgeCase& edge = GetParam();
    vx_inputinfo info = Record(edge.timing);
    uint8_t mode = 0;
    // Capturing starts before the mapping runs, since its error line is written during the call.
    LogCapture log;
    int result = edge.input == Input::Hdmi ? Mng::ViInfo2ViMode(&info, &mode)
                                           : Mng::SDIInfo2ViMode(&info, &mode);
    EXPECT_EQ(mode, edge.mode);
    // The whole line is compared, including the numbers, so swapped rate and scan values in the
    // log would be noticed.
    bool notSetLogged = log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, NotSetLine(edge.timing));
    if (edge.mode == kNoMode) {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(notSetLogged);
    } else {
        EXPECT_EQ(result, 0);
        // A mapped input must stay silent, otherwise the log would report an input as not set
        // although it has a mode.
        EXPECT_FALSE(notSetLogged);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EdgeInputs, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                             return std::string(info.param.caseName);
                         });

// Values outside the table have no encoder input, no name and no SDI description.
class ModesOutsideTheTable : public testing::TestWithParam<uint32_t> {};

// The parameter is 32 bits wide because ViMode2ViInfo takes such a value, while the other two
// mappings take a byte.
TEST_P(ModesOutsideTheTable, HaveNoEncoderInputNameOrSdiDescription)
{
    const uint32_t value = GetParam();
    LogCapture log;
    vx_inputinfo info = UntouchedRecord();
    EXPECT_EQ(Mng::ViMode2ViInfo(value, &info), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL,
                             "--vx_input_vimode2viinfo --vimode[" + std::to_string(value) + "]"));
    // A failed mapping leaves the record alone, which also lets the same record serve the second
    // call below.
    EXPECT_EQ(info.u32Width, kUntouched);

    // Larger values are left out because the cast would change them: 269 would become 13, a real
    // mode.
    if (value <= 0xFF) {
        EXPECT_STREQ(Mng::_getViModeStr(uint8_t(value)), "Undefined");
        uint8_t mode = uint8_t(value);
        EXPECT_EQ(Mng::ViMode2SDIInfo(&info, &mode), -1);
        EXPECT_EQ(mode, kNoMode);
        EXPECT_EQ(info.u32Width, kUntouched);
    }
}

// The values sit at the edges of the table: 12 just below the first mode, 26 and 33 at the ends of
// the gap between 25 and 34, 63 just above the last mode, and 70 as the no-mode number itself. 256
// + 13 shares its low byte with mode 13, so it fails only if the mapping looks at all 32 bits.
INSTANTIATE_TEST_SUITE_P(Values, ModesOutsideTheTable,
                         testing::Values(0u, 1u, 12u, 26u, 33u, 63u, 70u, 255u, 256u + 13u));

// Every mapping refuses a null pointer with the same line.
struct NullCall {
    const char* caseName;
    // A plain function pointer, which a lambda converts to only when it captures nothing. That is
    // why the calls use the globals below instead of locals of the test.
    int (*call)();
};

// Shared by all the null calls, so the test sets both again before each call.
vx_inputinfo g_info = {};
uint8_t g_mode = 0;

// Each pointer parameter is null once while the others are valid. ViMode2ViInfo has a single case
// because its mode is passed by value.
const NullCall kNullCalls[] = {
    {"ViInfo2ViModeNullInfo", [] { return Mng::ViInfo2ViMode(nullptr, &g_mode); }},
    {"ViInfo2ViModeNullMode", [] { return Mng::ViInfo2ViMode(&g_info, nullptr); }},
    {"SDIInfo2ViModeNullInfo", [] { return Mng::SDIInfo2ViMode(nullptr, &g_mode); }},
    {"SDIInfo2ViModeNullMode", [] { return Mng::SDIInfo2ViMode(&g_info, nullptr); }},
    {"ViMode2ViInfoNullInfo", [] { return Mng::ViMode2ViInfo(13, nullptr); }},
    {"ViMode2SDIInfoNullInfo", [] { return Mng::ViMode2SDIInfo(nullptr, &g_mode); }},
    {"ViMode2SDIInfoNullMode", [] { return Mng::ViMode2SDIInfo(&g_info, nullptr); }},
};

void PrintTo(const NullCall& call, std::ostream* os)
{
    *os << call.caseName;
}

// Runs one call per case, so a mapping that crashes on null can be told by its case name.
class NullPointers : public testing::TestWithParam<NullCall> {};

TEST_P(NullPointers, GiveMinusOneWithBadParameter)
{
    // Real values, so that the null pointer is what gets the call refused: this HDMI timing is
    // that of mode 15, and 13 is a mode with a full SDI description.
    g_info = vx_inputinfo{1920, 1080, 6000, 0, 1, 0, 0};
    g_mode = 13;
    LogCapture log;
    EXPECT_EQ(GetParam().call(), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad parameter!!!"));
    // This differs from an unknown input or mode, where the byte becomes 70. After a null pointer
    // the caller still has its old mode, so the return value must be checked.
    EXPECT_EQ(g_mode, 13) << "the mode byte is left alone";
}

INSTANTIATE_TEST_SUITE_P(EveryMapping, NullPointers, testing::ValuesIn(kNullCalls),
                         [](const testing::TestParamInfo<NullCall>& info) {
                             return std::string(info.param.caseName);
                         });

// Callers may keep the returned pointer. If the name were built in one shared buffer, the later
// calls would overwrite it and first would read "Undefined", the text of mode 21.
TEST(ViModeText, StaysValidAfterLaterCalls)
{
    const char* first = Mng::_getViModeStr(13);
    const char* second = Mng::_getViModeStr(50);
    Mng::_getViModeStr(21);
    EXPECT_STREQ(first, "1080I_60");
    EXPECT_STREQ(second, "1080I_50");
}

}  // namespace
