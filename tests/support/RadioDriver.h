#ifndef VX_TEST_RADIODRIVER_H
#define VX_TEST_RADIODRIVER_H

#include "BoxRoot.h"
#include "Program.h"

#include <string>

namespace vxtest {

// The simulated Wi-Fi driver of a box root (sim/radiod) while the object lives: the radios
// wlan0, wlan1 and (without /tmp/no_wlan2) wlan2 (managed, on no channel, numbered as Debian's
// simulated radios are), which the box's iw shows and changes, and the driver's files under
// /proc/net/rtl88x2cu_5G/wlan1/ and /proc/net/rtl88x2cu_detect_5G/wlan2/, where a write to
// change_bss_chbw moves the radio and one to survey_info surveys the air. ok() is false and why()
// tells the reason when the driver did not start.
class RadioDriver {
public:
    explicit RadioDriver(const BoxRoot& box);
    ~RadioDriver();  // stops the driver (SIGTERM) and waits for it
    RadioDriver(const RadioDriver&) = delete;
    RadioDriver& operator=(const RadioDriver&) = delete;

    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }

    // One figure of an interface as iw shows it ("type", "channel", "width", "ssid", "addr",
    // "ifindex", "wdev", "wiphy"); setting one of a new interface adds the interface once its
    // type is set. An empty value is none.
    void set(const std::string& iface, const std::string& figure, const std::string& value) const;
    std::string get(const std::string& iface, const std::string& figure) const;

    // wlan1's receive rate name and channel load, written into the driver's files (an empty
    // text: the file has no such line).
    bool setFigures(const std::string& rxRate, const std::string& channelLoad) const;
    // Writes the driver's files again from the figures set (sim/radiod write).
    bool rewrite() const;

private:
    const BoxRoot& m_box;
    Program m_driver;
    bool m_ok = false;
    std::string m_why;
};

}  // namespace vxtest

#endif
