// The simulated board's settings in the box root (board_settings.h).
#include "board_settings.h"

#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>

namespace boardsim {
namespace {

// The rate of "<whole>" or "<whole>.<two digits>" in hundredths; 0 for a malformed or
// unsupported one.
uint32_t ParseRate(const std::string& text)
{
    // The product is rounded rather than cut because these rates have no exact binary form: 59.94
    // * 100 may come out just under 5994.
    static const char* const kFractional[] = {"59.94", "29.97", "23.98"};
    for (const char* fractional : kFractional) {
        if (text == fractional)
            return static_cast<uint32_t>(std::lround(atof(fractional) * 100));
    }
    // Digits only, so a sign, a space or any other fraction ("23.976") yields 0, and three digits
    // at most keep strtoul far from overflow.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    unsigned long whole = strtoul(text.c_str(), nullptr, 10);
    return whole >= 1 && whole <= 240 ? static_cast<uint32_t>(whole * 100) : 0;
}

// Accepts even numbers from 64 to 8192 and leaves the value untouched on failure.
bool ParseDimension(const std::string& text, uint32_t* value)
{
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long number = strtoul(text.c_str(), nullptr, 10);
    if (number < 64 || number > 8192 || number % 2 != 0)
        return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes off one '\n' and then one '\r', in that order, so that "\r\n" goes completely. A line from
// getline has lost its '\n' already but can still carry the '\r'.
std::string WithoutLineEnd(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

}  // namespace

// Splits "1920x1080i59.94" at the 'x' (4) and the scan letter (9) into width 1920, height 1080,
// interlaced, rate 5994. The result is assigned only once all parts have parsed, so a bad text
// leaves the caller's setting as it was.
bool parse_video_input(const std::string& raw, VideoInputSetting* setting)
{
    std::string text = WithoutLineEnd(raw);
    if (text == "none") {
        *setting = VideoInputSetting{};
        setting->present = false;
        return true;
    }
    size_t cross = text.find('x');
    size_t scan = text.find_first_of("pi", cross == std::string::npos ? 0 : cross);
    if (cross == std::string::npos || scan == std::string::npos)
        return false;
    VideoInputSetting parsed;
    parsed.interlaced = text[scan] == 'i';
    parsed.rate = ParseRate(text.substr(scan + 1));
    if (!ParseDimension(text.substr(0, cross), &parsed.width) ||
        !ParseDimension(text.substr(cross + 1, scan - cross - 1), &parsed.height) ||
        parsed.rate == 0)
        return false;
    *setting = parsed;
    return true;
}

// Needs exactly 24 bytes as two-digit hex. Blanks may separate bytes but not the digits of one:
// "0a0b" gives two bytes, "a b" fails. The output is unchanged on failure.
bool parse_vendor_infoframe(const std::string& raw, std::array<uint8_t, 24>* bytes)
{
    std::string text = WithoutLineEnd(raw);
    std::array<uint8_t, 24> parsed{};
    size_t count = 0;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == ' ' || text[at] == '\t') {
            ++at;
            continue;
        }
        int high = HexDigit(text[at]);
        int low = at + 1 < text.size() ? HexDigit(text[at + 1]) : -1;
        // The count is tested before the store below, so a 25th byte is refused instead of written
        // past the array.
        if (high < 0 || low < 0 || count == parsed.size())
            return false;
        parsed[count++] = static_cast<uint8_t>(high << 4 | low);
        at += 2;
    }
    if (count != parsed.size())
        return false;
    *bytes = parsed;
    return true;
}

// A fractional rate stands for its whole neighbour times 1000/1001: 5994 rounds to 60 and gives
// 59.9401, 2398 gives 23.976.
double exact_rate(uint32_t hundredths)
{
    if (hundredths % 100 == 0)
        return hundredths / 100.0;
    return std::round(hundredths / 100.0) * 1000.0 / 1001.0;
}

// Rounds to the nearest whole rate: 5994 + 50 = 6044 gives 60, and 2398 gives 24.
uint32_t whole_rate(uint32_t hundredths)
{
    return (hundredths + 50) / 100;
}

// False without VX_ROOT, without the file and for an empty file; a blank first line counts as a
// setting with empty text.
bool read_setting(const char* name, std::string* line)
{
    const char* root = getenv("VX_ROOT");
    if (root == nullptr)
        return false;
    std::ifstream in(std::string(root) + "/sim/" + name);
    return static_cast<bool>(std::getline(in, *line));
}

// An absent setting silently gives the defaults, a malformed one gives them with a message; the
// parser's untouched output makes both work.
VideoInputSetting video_input_setting()
{
    VideoInputSetting setting;
    std::string line;
    if (read_setting("video_input", &line) && !parse_video_input(line, &setting))
        fprintf(stderr, "board sim: sim/video_input: bad setting \"%s\", using 1920x1080p60\n",
                line.c_str());
    return setting;
}

std::array<uint8_t, 24> vendor_infoframe_setting()
{
    std::array<uint8_t, 24> bytes{};
    std::string line;
    if (read_setting("hdmi_vendor_infoframe", &line) && !parse_vendor_infoframe(line, &bytes))
        fprintf(stderr,
                "board sim: sim/hdmi_vendor_infoframe: bad setting \"%s\", using zero bytes\n",
                line.c_str());
    return bytes;
}

// Compares the text itself, so rewriting the same line is no change. The first call reports a
// change even without a file, which makes the caller apply the defaults once.
bool SettingWatch::changed()
{
    std::string line;
    bool exists = read_setting(m_name, &line);
    if (m_read && exists == m_exists && line == m_line)
        return false;
    m_read = true;
    m_exists = exists;
    m_line = line;
    return true;
}

}  // namespace boardsim
