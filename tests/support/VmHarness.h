#ifndef VX_TEST_VMHARNESS_H
#define VX_TEST_VMHARNESS_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vxtest {

// The Wi-Fi test VM (tests/vm/run): Debian's kernel under qemu with simulated radios
// (mac80211_hwsim), the host root read-only, at most one writable share, no network device. A
// script runs there as root under the host's /bin/sh, so the real hostapd, wpa_supplicant and
// iw can judge the box's files without touching the host. Each run is one boot; a test program
// batches its checks into one script.
//
// The VM needs an x86-64 machine with qemu-system-x86_64, Debian's kernel image and its
// mac80211_hwsim module (scripts/setup); ok() is false and why() names what is missing where
// the machine cannot run it, and in builds whose code it would not run anyway: the cross build
// under qemu-arm and the sanitizer builds (nothing of ours runs inside the VM). Use
// VXTEST_REQUIRE_VM.
struct VmOptions {
    int radios = 2;                     // wlan0 ... wlan(radios-1)
    std::string country;                // regulatory country set first ("" = the world domain)
    std::vector<std::string> modules;   // further kernel modules ("bridge", ...)
    std::string share;                  // a host folder, writable, at the same path inside
    std::string ivshmem;                // a host file as the memory of an ivshmem PCI device
    std::chrono::seconds timeout{120};  // for the whole run, boot included
};

struct VmResult {
    int status = -1;     // the script's exit status; 124: overran the time-out; 125: VM failure
    std::string output;  // the script's standard output and error
    std::string log;     // the run's own messages: times, and the console log on a failure
    std::chrono::milliseconds time{0};  // the whole run as the test waited for it
    double bootSeconds = 0;             // the boot (and power-off) as the run measured it
    double scriptSeconds = 0;           // the script inside the VM
};

class VmHarness {
public:
    // `qemu` is the emulator's program name, searched in PATH.
    explicit VmHarness(std::string qemu = "qemu-system-x86_64");

    bool ok() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }

    // Boots the VM, runs the script (sh -c) and powers off; logs the boot and script times.
    VmResult run(const std::string& script, const VmOptions& options = {}) const;

private:
    std::string m_why;
};

}  // namespace vxtest

// Skips the current test with the reason when the VM cannot run here.
#define VXTEST_REQUIRE_VM(vm)                                          \
    do {                                                               \
        if (!(vm).ok())                                                \
            GTEST_SKIP() << "needs the Wi-Fi test VM: " << (vm).why(); \
    } while (0)

#endif
