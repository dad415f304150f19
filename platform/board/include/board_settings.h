#ifndef BOARD_SETTINGS_H
#define BOARD_SETTINGS_H

// The simulated board's settings in the box root ("sim/<name>" under $VX_ROOT), read by the
// simulated media SDK's video input and by the HDMI receiver chip model's source alike, so
// that both present the same input. Not part of the board's interface.
//
//   sim/video_input            "<width>x<height><p|i><rate>" ("1920x1080p60", "1920x1080i59.94"),
//                              the rate whole pictures per second (1 to 240) or 59.94, 29.97,
//                              23.98; or "none": nothing plugged in (no +5 V from the source).
//                              Missing or malformed: 1920x1080p60.
//   sim/hdmi_vendor_infoframe  the source's 24 vendor-specific infoframe bytes in hex, two
//                              digits a byte, with or without blanks between bytes. Missing or
//                              malformed: 24 zero bytes.
// A malformed setting is reported on stderr once per read, with the default it falls back to.

#include <stdint.h>

#include <array>
#include <string>

namespace boardsim {

struct VideoInputSetting {
    bool present = true;  // false: "none"
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t rate = 6000;  // hundredths of a picture per second: 5994 for 59.94
    bool interlaced = false;
};

// Reads a video input setting (one line, a trailing line end allowed); false for a malformed one.
bool parse_video_input(const std::string& text, VideoInputSetting* setting);
// Reads 24 hex bytes; false for a malformed text or another count.
bool parse_vendor_infoframe(const std::string& text, std::array<uint8_t, 24>* bytes);

// Pictures per second of a rate in hundredths: 5994, 2997 and 2398 are the 1000/1001 rates
// (60000/1001, ...), any other the rate itself.
double exact_rate(uint32_t hundredths);
// The rate in whole pictures per second, rounded (60 for 59.94).
uint32_t whole_rate(uint32_t hundredths);

// The first line of a setting; false without a box root or without the file.
bool read_setting(const char* name, std::string* line);
// The settings as the box root holds them now (the defaults where missing or malformed).
VideoInputSetting video_input_setting();
std::array<uint8_t, 24> vendor_infoframe_setting();

// Follows one setting for a reader that polls it: changed() reads the file and tells whether
// its first line, or whether it exists at all, differs from the last call's (true the first
// time).
class SettingWatch {
public:
    explicit SettingWatch(const char* name) : m_name(name) {}
    bool changed();

private:
    const char* m_name;
    bool m_read = false;
    bool m_exists = false;
    std::string m_line;
};

}  // namespace boardsim

#endif
