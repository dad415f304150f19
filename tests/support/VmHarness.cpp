/*
 * Checks whether this machine and build can use the Wi-Fi test VM, and runs scripts in it through
 * the tests/vm/run program. The constructor keeps the first obstacle it finds as the reason, and
 * an empty reason means ready; run does not look at it, so callers check ok() first. run turns its
 * options into command-line arguments, waits for the program to end and takes the boot and script
 * times out of its log.
 */
#include "VmHarness.h"

#include "Emulation.h"
#include "HostTool.h"
#include "Program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vxtest {

namespace {

#if defined(__x86_64__)
// Looks for the program as a shell would, with a default search path when PATH is not set. Empty
// entries are passed over, so the current folder is not searched through them.
bool executableInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// The version of the newest Debian kernel image in /boot ("" when there is none), the one
// tests/vm/run boots.
std::string newestKernelVersion()
{
    // sort -V compares the numbers in the names, so 1.10 comes after 1.9, where a plain sort would
    // put it first.
    std::string image = hostOutput("ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1");
    const std::string prefix = "/boot/vmlinuz-";
    // Without an image the output is empty, and the comparison fails here before the substr below
    // could start past the end.
    if (image.compare(0, prefix.size(), prefix) != 0)
        return "";
    // Cuts at the newline: with the 14 characters of the prefix and a newline at position 22, the
    // version is the 8 characters between.
    return image.substr(prefix.size(), image.find('\n') - prefix.size());
}
#endif

// The number right after the first occurrence of the label, 0 when the label is missing. atof
// stops at the first character that is not part of the number, so the text behind it does no harm.
double secondsAfter(const std::string& text, const std::string& label)
{
    size_t at = text.find(label);
    return at == std::string::npos ? 0 : std::atof(text.c_str() + at + label.size());
}

}  // namespace

VmHarness::VmHarness(std::string qemu)
{
#if !defined(__x86_64__)
    (void)qemu;
    m_why = "an x86-64 build: the VM runs Debian's x86-64 kernel and tools";
#else
    // These two checks come before the search for tools, so such a build names its real obstacle
    // and not a missing package.
    if (underEmulation()) {
        m_why = "a native run: under user-mode emulation the VM would run nothing of this build";
        return;
    }
    if (underSanitizer()) {
        m_why = "a build without sanitizers: nothing of ours runs inside the VM";
        return;
    }
    if (!executableInPath(qemu)) {
        m_why = "no " + qemu + " in PATH (scripts/setup installs qemu-system-x86)";
        return;
    }
    std::string version = newestKernelVersion();
    if (version.empty()) {
        m_why = "no kernel image /boot/vmlinuz-* (scripts/setup installs linux-image-amd64)";
        return;
    }
    // The module must belong to the very kernel that will boot, so the path is built from the
    // version found above.
    std::string hwsim =
        "/lib/modules/" + version + "/kernel/drivers/net/wireless/mac80211_hwsim.ko";
    if (access(hwsim.c_str(), R_OK) != 0)
        m_why = "no module " + hwsim + " of kernel " + version;
#endif
}

VmResult VmHarness::run(const std::string& script, const VmOptions& options) const
{
    std::vector<std::string> arguments = {"--radios", std::to_string(options.radios), "--timeout",
                                          std::to_string(options.timeout.count())};
    if (!options.country.empty())
        arguments.insert(arguments.end(), {"--country", options.country});
    if (!options.modules.empty()) {
        // All modules travel as one argument, separated by spaces: "bridge" and "dummy" become
        // "bridge dummy".
        std::string modules;
        for (const std::string& module : options.modules)
            modules += (modules.empty() ? "" : " ") + module;
        arguments.insert(arguments.end(), {"--modules", modules});
    }
    if (!options.share.empty())
        arguments.insert(arguments.end(), {"--share", options.share});
    if (!options.ivshmem.empty())
        arguments.insert(arguments.end(), {"--ivshmem", options.ivshmem});
    arguments.insert(arguments.end(), {"--", "sh", "-c", script});

    // The boot files are made once per build tree, beside the other build products.
    setenv("VX_VM_DIR", VX_VM_DIR, 1);
    VmResult result;
    Program vm(VX_VM_RUN, arguments, Program::Run::HostTool);
    auto start = std::chrono::steady_clock::now();
    // Receives the raw wait status, decoded below. With the default time-out of 120 s the wait
    // lasts up to 240 s; on failure the result keeps its status of -1 and zero times.
    int raw = 0;
    // run stops the VM itself at the time-out; the margin covers making the boot files.
    if (!vm.start() || !vm.waitExit(options.timeout + std::chrono::seconds(120), &raw)) {
        result.log = "tests/vm/run did not start or did not end\n" + vm.errors();
        return result;
    }
    result.time = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // -1 also stands for a program ended by a signal, which has no exit status.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.output = vm.output();
    result.log = vm.errors();
    result.bootSeconds = secondsAfter(result.log, "vm: boot ");
    result.scriptSeconds = secondsAfter(result.log, ", command ");
    std::printf("VM run: status %d in %.1f s (boot %.1f s, script %.1f s)\n", result.status,
                result.time.count() / 1000.0, result.bootSeconds, result.scriptSeconds);
    // Puts the times into the test's XML report. A second run in the same test replaces them,
    // since a property keeps its last value.
    testing::Test::RecordProperty("vm_boot_seconds", std::to_string(result.bootSeconds));
    testing::Test::RecordProperty("vm_script_seconds", std::to_string(result.scriptSeconds));
    return result;
}

}  // namespace vxtest
