// rstwatch.ko in Debian's kernel: the test VM loads it over our test GPIO controller, its reset
// line's registers in an ivshmem region whose file this test reads while the VM waits at each
// checkpoint. One boot runs the whole sequence: load, a disarmed and an armed interrupt, the
// release, the refused requests, unload, a refused interrupt type, a level interrupt held.
#include "BoxRoot.h"
#include "Polling.h"
#include "VmHarness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr long kDirectionOffset = 0x400;  // the group's direction register
constexpr long kDataOffset = 0x008;       // bit 1's bit-masked data address
constexpr unsigned char kResetBit = 1 << 1;

// clang-format off
const char* const kScript = R"VM(
. "$VM_LIB"
level=/sys/kernel/debug/vx_testgpio/level
mount -t debugfs debugfs /sys/kernel/debug || exit 1
# How often the test controller has fired the line's interrupt.
fired() { sed 's/.* fired //' "$level"; }
# Sets the line's level and waits until the interrupt has fired N times in all.
drive() {
    echo "$1" >"$level"
    n=0
    until [ "$(fired)" -ge "$2" ]; do
        n=$((n + 1)); [ $n -le 100 ] || { echo "no interrupt $2"; return 1; }
        sleep 0.1
    done
}
# Waits here until the host has read the reset line.
checkpoint() {
    : >"$SHARE/$1.at"
    n=0
    until [ -e "$SHARE/$1.seen" ]; do
        n=$((n + 1)); [ $n -le 600 ] || { echo "checkpoint $1: no answer"; return 1; }
        sleep 0.1
    done
}
ctl() { "$CTL" /dev/ms7200_ctrl "$@"; }
base=$(vm_ivshmem_base) || { echo "no ivshmem device"; exit 1; }
insmod "$TESTGPIO" base=24 || exit 1
echo 1 >"$level"
echo "vermagic $(modinfo -F vermagic "$KO" | cut -d' ' -f1), kernel $(uname -r)"
insmod "$KO" reset_gpio_base="$base"; echo "insmod: $?"
checkpoint loaded
echo "mode $(stat -c %a /dev/ms7200_ctrl)"
ctl status
drive 0 1; drive 1 1
echo "disarmed: $(ctl status), triggers $(dmesg | grep -c interrupt_trigger)," \
    "resets $(dmesg | grep -c 'reset ms7200')"
ctl arm 1
drive 0 2; drive 1 2
echo "armed: $(ctl status), resets $(dmesg | grep -c 'reset ms7200')"
checkpoint reset
echo "release: $(ctl release 1), $(ctl status)"
checkpoint released
echo "status to a bad address: $(ctl status-to 16)"
echo "unknown command: $(ctl command 0x1004), logged $(dmesg | grep -c 'unknow cmd')"
rmmod rstwatch; echo "rmmod: $?"
echo "after rmmod: interrupts $(grep -c gpio_dev_test /proc/interrupts)," \
    "line requested $(grep -c 'gpio-24 ' /sys/kernel/debug/gpio)," \
    "device $(ls /dev/ms7200_ctrl 2>/dev/null | wc -l)"
insmod "$KO" reset_gpio_base="$base" gpio_irq_type=5 2>&1 | grep -o 'Operation not permitted'
echo "type 5: logged $(dmesg | grep -c 'gpio_irq_type error!')," \
    "line requested $(grep -c 'gpio-24 ' /sys/kernel/debug/gpio)," \
    "device $(ls /dev/ms7200_ctrl 2>/dev/null | wc -l)"
insmod "$KO" reset_gpio_base="$base" gpio_irq_type=8; echo "insmod low level: $?"
drive 0 3
echo "held low, disarmed: $(ctl status), fired $(fired)"
ctl arm 1 >/dev/null
drive 0 4
echo "held low, armed: $(ctl status), fired $(fired)"
ctl release 1 >/dev/null
echo "held low, released: $(ctl status), fired $(fired)"
echo 1 >"$level"
rmmod rstwatch; echo "rmmod: $?"
rmmod vx_testgpio; echo "rmmod vx_testgpio: $?"
echo "kernel warnings: $(dmesg | grep -cE 'WARNING:|BUG:|Unbalanced|not an immutable')"
echo "tainted by the unsigned modules: $(dmesg | grep -c 'module verification failed')"
)VM";

const char* const kExpected = R"VM(insmod: 0
mode 600
status 1
disarmed: status 1, triggers 1, resets 0
ok
armed: status 0, resets 1
release: ok, status 1
status to a bad address: error 14 (Bad address)
unknown command: error 25 (Inappropriate ioctl for device), logged 1
rmmod: 0
after rmmod: interrupts 0, line requested 0, device 0
Operation not permitted
type 5: logged 1, line requested 0, device 0
insmod low level: 0
held low, disarmed: status 1, fired 3
held low, armed: status 0, fired 4
held low, released: status 1, fired 4
rmmod: 0
rmmod vx_testgpio: 0
kernel warnings: 0
tainted by the unsigned modules: 1
)VM";
// clang-format on

// The reset line as the host reads it in the ivshmem file.
struct LineSeen {
    unsigned char direction = 0;
    unsigned char data = 0;
};

LineSeen readLine(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    LineSeen seen;
    in.seekg(kDirectionOffset);
    seen.direction = static_cast<unsigned char>(in.get());
    in.seekg(kDataOffset);
    seen.data = static_cast<unsigned char>(in.get());
    return seen;
}

TEST(RstwatchVm, LoadsResetsReleasesRefusesAndUnloadsInDebiansKernel)
{
    vxtest::VmHarness vm;
    VXTEST_REQUIRE_VM(vm);
    vxtest::BoxRoot share;
    const std::string memory = share.dir() + "/ivshmem";
    {
        std::ofstream zeroed(memory, std::ios::binary);
        zeroed << std::string(64 * 1024, '\0');
    }
    vxtest::VmOptions options;
    options.radios = 1;
    options.share = share.dir();
    options.ivshmem = memory;
    options.timeout = 240s;
    std::string script = std::string("VM_LIB=") + VX_VM_LIB + " KO=" + VX_RSTWATCH_KO +
                         " TESTGPIO=" + VX_TESTGPIO_KO + " CTL=" + VX_RSTWATCH_CTL +
                         " SHARE=" + share.dir() + "\n" + kScript;

    vxtest::VmResult result;
    std::atomic<bool> ended{false};
    std::thread run([&] {
        result = vm.run(script, options);
        ended = true;
    });
    // The line at each checkpoint, read while the VM waits there.
    std::map<std::string, LineSeen> seen;
    for (const char* name : {"loaded", "reset", "released"}) {
        const std::string at = share.dir() + "/" + name + ".at";
        bool reached = vxtest::eventually([&] { return ended || access(at.c_str(), F_OK) == 0; },
                                          options.timeout, 50ms);
        if (!reached || access(at.c_str(), F_OK) != 0)
            break;
        seen[name] = readLine(memory);
        std::ofstream(share.dir() + "/" + name + ".seen") << "seen\n";
    }
    run.join();

    ASSERT_EQ(result.status, 0) << result.output << result.log;
    std::string output = result.output;
    const std::string vermagic = output.substr(0, output.find('\n'));
    output.erase(0, vermagic.size() + 1);
    EXPECT_EQ(output, kExpected) << vermagic << "\n" << result.log;
    // Built against the kernel the VM runs.
    const std::string prefix = "vermagic ";
    std::string built = vermagic.substr(prefix.size(), vermagic.find(',') - prefix.size());
    EXPECT_EQ(vermagic, prefix + built + ", kernel " + built);

    ASSERT_EQ(seen.size(), 3u);
    // Loading leaves the line as the board gave it; the armed interrupt drives it low as an
    // output; the release drives it high.
    EXPECT_EQ(seen["loaded"].direction, 0);
    EXPECT_EQ(seen["loaded"].data, 0);
    EXPECT_EQ(seen["reset"].direction, kResetBit);
    EXPECT_EQ(seen["reset"].data, 0);
    EXPECT_EQ(seen["released"].direction, kResetBit);
    EXPECT_EQ(seen["released"].data, 0xFF);
}

}  // namespace
