// The simulated board's settings: the video input and the source's vendor infoframe.
#include "board_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using boardsim::VideoInputSetting;

// One text and what the parser must make of it. The setting is compared only for valid rows, so
// the refused ones leave it empty.
struct InputCase {
    const char* name;
    const char* text;
    bool valid;
    VideoInputSetting setting;
};

class VideoInputSettingTest : public testing::TestWithParam<InputCase> {};

// A refused text is checked by the return value alone. For "none" only the present flag counts,
// and the sizes and rate are not compared.
TEST_P(VideoInputSettingTest, Parses)
{
    VideoInputSetting setting{false, 0, 0, 0, false};
    ASSERT_EQ(boardsim::parse_video_input(GetParam().text, &setting), GetParam().valid);
    if (!GetParam().valid)
        return;
    const VideoInputSetting& want = GetParam().setting;
    EXPECT_EQ(setting.present, want.present);
    if (want.present) {
        EXPECT_EQ(setting.width, want.width);
        EXPECT_EQ(setting.height, want.height);
        EXPECT_EQ(setting.rate, want.rate);
        EXPECT_EQ(setting.interlaced, want.interlaced);
    }
}

// Rates are kept in hundredths: p60 gives 6000 and p59.94 gives 5994. Of the fractions tried,
// 59.94, 29.97 and 23.98 pass while 59.95 and 49.95 are refused. 240 is still accepted and 241 is
// not. One line end may follow the text, but other trailing text is refused.
INSTANTIATE_TEST_SUITE_P(
    Settings, VideoInputSettingTest,
    testing::Values(
        InputCase{"Progressive", "1920x1080p60", true, {true, 1920, 1080, 6000, false}},
        InputCase{"Interlaced", "1920x1080i50", true, {true, 1920, 1080, 5000, true}},
        InputCase{"LineEnd", "3840x2160p30\n", true, {true, 3840, 2160, 3000, false}},
        InputCase{"Rate5994", "1920x1080p59.94", true, {true, 1920, 1080, 5994, false}},
        InputCase{"Rate2997", "3840x2160p29.97", true, {true, 3840, 2160, 2997, false}},
        InputCase{"Rate2398", "1920x1080p23.98", true, {true, 1920, 1080, 2398, false}},
        InputCase{"InterlacedFractional", "1920x1080i59.94", true, {true, 1920, 1080, 5994, true}},
        InputCase{"HighestRate", "640x480p240", true, {true, 640, 480, 24000, false}},
        InputCase{"None", "none", true, {false, 0, 0, 0, false}},
        InputCase{"NoneLineEnd", "none\n", true, {false, 0, 0, 0, false}},
        InputCase{"OtherFraction", "1920x1080p59.95", false, {}},
        InputCase{"FractionOfFifty", "1920x1080p49.95", false, {}},
        InputCase{"RateTooHigh", "1920x1080p241", false, {}},
        InputCase{"NoScanLetter", "1920x1080x60", false, {}},
        InputCase{"RateZero", "1920x1080p0", false, {}},
        InputCase{"NoRate", "1920x1080p", false, {}},
        InputCase{"WidthZero", "0x1080p60", false, {}},
        InputCase{"OddWidth", "1921x1080p60", false, {}},
        InputCase{"TextAfter", "1920x1080p60 extra", false, {}},
        InputCase{"NoneWithText", "none yet", false, {}}, InputCase{"Empty", "", false, {}}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// The stored hundredths are a label for fractional rates: 5994 means 60000/1001, about 59.94006,
// and 2398 means 24000/1001, about 23.976. whole_rate gives the nominal 60 and 24 for them, while
// 5000 is exactly 50.
TEST(BoardSettings, FractionalRatesAreTheThousandOneRates)
{
    EXPECT_DOUBLE_EQ(boardsim::exact_rate(5994), 60000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(boardsim::exact_rate(2997), 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(boardsim::exact_rate(2398), 24000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(boardsim::exact_rate(5000), 50.0);
    EXPECT_EQ(boardsim::whole_rate(5994), 60u);
    EXPECT_EQ(boardsim::whole_rate(2398), 24u);
}

struct InfoframeCase {
    const char* name;
    std::string text;
    bool valid;
};

class VendorInfoframeSettingTest : public testing::TestWithParam<InfoframeCase> {};

// The array starts as 0xEE throughout, a value no valid row expects, so a byte the parser fails to
// write is noticed.
TEST_P(VendorInfoframeSettingTest, Parses)
{
    std::array<uint8_t, 24> bytes;
    bytes.fill(0xEE);
    ASSERT_EQ(boardsim::parse_vendor_infoframe(GetParam().text, &bytes), GetParam().valid);
    if (GetParam().valid) {
        // Apart from the first and last byte, each expected value equals its own index, so a
        // shifted or swapped byte shows up.
        for (size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], i == 0 ? 0x81 : i == 23 ? 0xaf : i) << "byte " << i;
    } else {
        // Rows such as TooFew begin with a good 81, so this also catches a parser that stores
        // bytes before it has checked the whole text.
        EXPECT_EQ(bytes[0], 0xEE) << "a refused text leaves the bytes";
    }
}

const std::string kSpaced =
    "81 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 AF";
// The same 24 bytes in three groups of eight, with lower-case digits and a line end.
const std::string kPacked = "8101020304050607 08090a0b0c0d0e0f 10111213141516af\n";

// TooFew cuts off the final " AF" and leaves 23 bytes; TooMany has 25. SplitDigit still has 48
// digits, but a space parts the first pair. OddDigits has 49.
INSTANTIATE_TEST_SUITE_P(
    Settings, VendorInfoframeSettingTest,
    testing::Values(InfoframeCase{"Spaced", kSpaced, true},
                    InfoframeCase{"PackedGroups", kPacked, true},
                    InfoframeCase{"TooFew", kSpaced.substr(0, kSpaced.size() - 3), false},
                    InfoframeCase{"TooMany", kSpaced + " 00", false},
                    InfoframeCase{"SplitDigit", "8 1" + kSpaced.substr(2), false},
                    InfoframeCase{"NotHex", "g1" + kSpaced.substr(2), false},
                    InfoframeCase{"OddDigits", kSpaced + "0", false},
                    InfoframeCase{"Empty", "", false}),
    [](const testing::TestParamInfo<InfoframeCase>& info) { return std::string(info.param.name); });

}  // namespace
