// spiburn_sim.ko in Debian's kernel: the module's sim variant, its flash model built in, loads,
// takes a 3-sector update through /dev/flashctrl that reads back equal, unloads and loads
// again, and logs its load, update and release lines. One boot runs the whole sequence.
#include "VmHarness.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// clang-format off
const char* const kScript = R"VM(
count() { dmesg | grep -c -- "$1"; }
insmod "$KO"; echo "insmod: $?"
echo "mode $(stat -c %a /dev/flashctrl)"
"$UPDATE" /dev/flashctrl 0x10000 3
echo "write finish $(count 'write finish(12188)!!!'), over $(count 'update fpga over,please restart system.')"
rmmod spiburn_sim; echo "rmmod: $?, device $(ls /dev/flashctrl 2>/dev/null | wc -l)"
insmod "$KO"; echo "insmod again: $?"
"$UPDATE" /dev/flashctrl 0 3
rmmod spiburn_sim; echo "rmmod: $?"
echo "loads $(count 'register flash driver success!'), exits $(count 'spi driver exit!')," \
    "opens $(count '--- open'), set-ups $(count '---soc:0  flash:0')," \
    "inits $(count '---common init success'), bus moves $(count 'success!!!')"
echo "kernel warnings: $(dmesg | grep -cE 'WARNING:|BUG:')"
)VM";

const char* const kExpected = R"VM(insmod: 0
mode 600
update ok
write finish 1, over 2
rmmod: 0, device 0
insmod again: 0
update ok
rmmod: 0
loads 2, exits 2, opens 4, set-ups 2, inits 2, bus moves 8
kernel warnings: 0
)VM";
// clang-format on

TEST(SpiburnVm, SimModuleTakesAnUpdateReadsItBackAndReloads)
{
    vxtest::VmHarness vm;
    VXTEST_REQUIRE_VM(vm);
    vxtest::VmOptions options;
    options.radios = 1;
    options.timeout = 180s;
    std::string script =
        std::string("KO=") + VX_SPIBURN_SIM_KO + " UPDATE=" + VX_SPIBURN_UPDATE + "\n" + kScript;
    vxtest::VmResult result = vm.run(script, options);
    ASSERT_EQ(result.status, 0) << result.output << result.log;
    EXPECT_EQ(result.output, kExpected) << result.log;
}

}  // namespace
