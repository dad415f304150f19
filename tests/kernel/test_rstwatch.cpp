// rstwatch's own sources in user space: the ioctls and the interrupt handler move the reset
// status and the chip's reset line as the input manager expects; every failed load leaves
// nothing held; a level interrupt does not storm; the status never says "released" while the
// line is held low.
#include "kernel_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

// The module's lock and reset status, for the snapshot of the concurrency test.
extern "C" spinlock_t ms7200_lock;
extern "C" u32 ms7200_reset_status;

namespace {

constexpr unsigned long kArm = 0x1001;
constexpr unsigned long kReadStatus = 0x1002;
constexpr unsigned long kSetReset = 0x1003;
// The watched line with the default parameters (group 3, bit 0) and its interrupt.
constexpr unsigned kWatchedGpio = 24;
constexpr unsigned kWatchedIrq = 1000 + kWatchedGpio;
// The reset line's registers with the default group base 0x1109C000 and bit 1.
constexpr unsigned long kResetDirection = 0x1109C400;
constexpr unsigned long kResetData = 0x1109C008;
constexpr unsigned char kResetBit = 1 << 1;

class RstwatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        ksim::reset();
        // The chip's interrupt line idles high; the chip pulls it low.
        ksim::set_gpio_level(kWatchedGpio, 1);
    }
    void TearDown() override
    {
        if (m_file)
            ksim::close(m_file);
        if (m_loaded)
            ksim::unload();
        EXPECT_EQ(ksim::faults(), std::vector<std::string>());
        ksim::reset();
    }

    // Loads the module with its parameters set and opens "ms7200_ctrl".
    void loadAndOpen()
    {
        ASSERT_EQ(ksim::load(), 0);
        m_loaded = true;
        int result = 0;
        m_file = ksim::open_device("ms7200_ctrl", &result);
        ASSERT_NE(m_file, nullptr) << result;
    }

    long ioctl(unsigned long command, unsigned long argument)
    {
        return ksim::ioctl(m_file, command, argument);
    }
    // The status as the input manager reads it: into a byte preset to 1.
    int status()
    {
        unsigned char byte = 1;
        EXPECT_EQ(ioctl(kReadStatus, reinterpret_cast<unsigned long>(&byte)), 0);
        return byte;
    }
    // A falling edge of the chip's interrupt line, handled before this returns.
    static void interrupt()
    {
        ksim::set_gpio_level(kWatchedGpio, 0);
        ksim::set_gpio_level(kWatchedGpio, 1);
        ASSERT_TRUE(ksim::wait_irq_idle(10s));
    }

    ksim::File* m_file = nullptr;
    bool m_loaded = false;
};

// What the reset line shows: untouched (not made an output), driven low or driven high.
enum class Line { Untouched, Low, High };

Line resetLine()
{
    if (!(ksim::phys_read8(kResetDirection) & kResetBit))
        return Line::Untouched;
    unsigned char data = ksim::phys_read8(kResetData);
    EXPECT_TRUE(data == 0 || data == 0xFF) << int(data);
    return data ? Line::High : Line::Low;
}

std::ostream& operator<<(std::ostream& out, Line line)
{
    return out << (line == Line::Untouched ? "untouched" : line == Line::Low ? "low" : "high");
}

// One step of user space or of the chip: an ioctl with its argument, or an interrupt (0).
using Step = std::pair<unsigned long, unsigned long>;
constexpr Step kInterrupt{0, 0};

struct StateCase {
    const char* name;
    std::vector<Step> steps;
    int status;
    Line line;
    size_t resets;  // "reset ms7200" lines
};

class RstwatchStateTest : public RstwatchTest, public testing::WithParamInterface<StateCase> {};

TEST_P(RstwatchStateTest, StepsLeaveStatusAndResetLine)
{
    const StateCase& c = GetParam();
    loadAndOpen();
    for (const Step& step : c.steps) {
        if (step == kInterrupt)
            interrupt();
        else
            EXPECT_EQ(ioctl(step.first, step.second), 0);
    }
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(resetLine(), c.line);
    EXPECT_EQ(ksim::count_logged("interrupt_trigger"), ksim::irq_handler_runs(kWatchedIrq));
    EXPECT_EQ(ksim::count_logged("reset ms7200"), c.resets);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Steps, RstwatchStateTest,
    testing::Values(
        StateCase{"BeforeAnyInterrupt", {},
                  1, Line::Untouched, 0},
        StateCase{"DisarmedInterruptChangesNothing", {kInterrupt},
                  1, Line::Untouched, 0},
        StateCase{"TwoArmedInterruptsResetTheChip", {{kArm, 1}, kInterrupt, kInterrupt},
                  0, Line::Low, 2},
        StateCase{"ReleaseRaisesTheLine", {{kArm, 1}, kInterrupt, kInterrupt, {kSetReset, 1}},
                  1, Line::High, 2},
        StateCase{"ReleaseLeavesTheWatchArmed", {{kArm, 1}, kInterrupt, {kSetReset, 1}, kInterrupt},
                  0, Line::Low, 2},
        StateCase{"LowByteOneArms", {{kArm, 0x101}, kInterrupt},
                  0, Line::Low, 1},
        StateCase{"OtherValueDisarms", {{kArm, 1}, {kArm, 2}, kInterrupt},
                  1, Line::Untouched, 0},
        StateCase{"DisarmLeavesLineAndStatus", {{kArm, 1}, kInterrupt, {kArm, 0}, kInterrupt},
                  0, Line::Low, 1},
        StateCase{"LowByteZeroDrivesTheLineLow", {{kSetReset, 0x100}},
                  0, Line::Low, 0}),
    [](const testing::TestParamInfo<StateCase>& info) { return info.param.name; });
// clang-format on

TEST_F(RstwatchTest, ReleaseLogsTheValueAndSetsTheDirectionBitAlone)
{
    loadAndOpen();
    EXPECT_EQ(ioctl(kSetReset, 0x1FF), 0);
    EXPECT_TRUE(ksim::logged("###set ms7200 reset status = ff ###"));
    EXPECT_EQ(ksim::phys_read8(kResetDirection), kResetBit);
    EXPECT_EQ(ksim::phys_read8(kResetData), 0xFF);
}

TEST_F(RstwatchTest, StatusToABadAddressFaultsAndAnUnknownCommandIsRefused)
{
    loadAndOpen();
    EXPECT_EQ(ioctl(kReadStatus, 16), -EFAULT);
    EXPECT_EQ(ioctl(0x1004, 0), -ENOTTY);
    EXPECT_TRUE(ksim::logged("ioctl: unknow cmd!!!"));
    EXPECT_EQ(status(), 1);
}

TEST_F(RstwatchTest, OpenReadWriteAndCloseTransferNothing)
{
    loadAndOpen();
    EXPECT_TRUE(ksim::logged("open ms7200"));
    char buffer[4] = {};
    EXPECT_EQ(ksim::read(m_file, buffer, sizeof buffer), 0);
    EXPECT_EQ(ksim::write(m_file, buffer, sizeof buffer), 0);
    EXPECT_EQ(ksim::close(m_file), 0);
    m_file = nullptr;
    EXPECT_TRUE(ksim::logged("close ms7200"));
}

TEST_F(RstwatchTest, ModuleInformationHoldsLicenceAndReadOnlyParameters)
{
    EXPECT_EQ(ksim::license(), "GPL");
    std::vector<std::string> described;
    for (const ksim::ParamInfo& param : ksim::params()) {
        EXPECT_EQ(param.perm, 0444) << param.name;
        described.push_back(param.name + ": " + param.description + " = " +
                            std::to_string(ksim::param(param.name)));
    }
    EXPECT_EQ(described,
              (std::vector<std::string>{
                  "gpio_chip_num: gpio chip num = 3",
                  "gpio_dir: gpio dir = 0",
                  "gpio_irq_type: gpio irq type = 2",
                  "gpio_offset_num: gpio offset num = 0",
                  "gpio_out_val: gpio out val = 1",
                  "reset_gpio_base: reset gpio group base = " + std::to_string(0x1109C000),
                  "reset_gpio_bit: reset gpio bit = 1",
              }));
}

// A load with its parameters and one call made to fail.
struct LoadCase {
    const char* name;
    std::vector<std::pair<const char*, unsigned long>> params;
    const char* failingCall;  // "" for none
    int callsBefore;          // calls of it that succeed first
    int result;
    const char* logged;
    unsigned long irqFlags;  // the interrupt requested; 0: none
    int output;              // the watched line's output level; -1: an input
};

class RstwatchLoadTest : public RstwatchTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(RstwatchLoadTest, LoadsOrLeavesNothingHeld)
{
    const LoadCase& c = GetParam();
    for (const auto& [name, value] : c.params)
        ASSERT_TRUE(ksim::set_param(name, value)) << name;
    if (*c.failingCall)
        ksim::fail_call(c.failingCall, -EIO, c.callsBefore);

    EXPECT_EQ(ksim::load(), c.result);
    EXPECT_TRUE(ksim::logged(c.logged)) << c.logged;
    if (c.result == 0) {
        std::vector<unsigned> irqs;
        if (c.irqFlags)
            irqs.push_back(kWatchedIrq);
        EXPECT_EQ(ksim::requested_irqs(), irqs);
        EXPECT_EQ(ksim::irq_flags(kWatchedIrq), c.irqFlags);
        unsigned gpio = ksim::param("gpio_chip_num") * 8 + ksim::param("gpio_offset_num");
        EXPECT_EQ(ksim::requested_gpios(), std::vector<unsigned>{gpio});
        EXPECT_EQ(ksim::gpio_is_output(gpio), c.output >= 0);
        if (c.output >= 0) {
            EXPECT_EQ(ksim::gpio_output_value(gpio), c.output);
        }
        std::vector<std::pair<unsigned long, unsigned long>> maps;
        for (const ksim::Mapping& map : ksim::mappings())
            maps.emplace_back(map.phys, map.size);
        EXPECT_EQ(maps, (std::vector<std::pair<unsigned long, unsigned long>>{
                            {kResetData, 8}, {kResetDirection, 8}}));
        // The reset line keeps the level the board gave it.
        EXPECT_EQ(resetLine(), Line::Untouched);
        ksim::unload();
    }
    EXPECT_EQ(ksim::requested_gpios(), std::vector<unsigned>());
    EXPECT_EQ(ksim::requested_irqs(), std::vector<unsigned>());
    EXPECT_EQ(ksim::registered_devices(), std::vector<std::string>());
    EXPECT_TRUE(ksim::mappings().empty());
}

constexpr unsigned long kShared = IRQF_SHARED;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Loads, RstwatchLoadTest,
    testing::Values(
        LoadCase{"Defaults", {}, "", 0,
                 0, "gpio_irq_type = 2", IRQF_TRIGGER_FALLING | kShared, -1},
        LoadCase{"RisingEdge", {{"gpio_irq_type", 1}}, "", 0,
                 0, "gpio_irq_type = 1", IRQF_TRIGGER_RISING | kShared, -1},
        LoadCase{"BothEdges", {{"gpio_irq_type", 3}}, "", 0,
                 0, "gpio_irq_type = 3", 3 | kShared, -1},
        LoadCase{"HighLevel", {{"gpio_irq_type", 4}}, "", 0,
                 0, "gpio_irq_type = 4", IRQF_TRIGGER_HIGH | kShared, -1},
        LoadCase{"LowLevel", {{"gpio_irq_type", 8}}, "", 0,
                 0, "gpio_irq_type = 8", IRQF_TRIGGER_LOW | kShared, -1},
        LoadCase{"OutputAtOne", {{"gpio_dir", 1}}, "", 0,
                 0, "gpio3_0 out 1", 0, 1},
        LoadCase{"OutputNonZeroIsOne", {{"gpio_dir", 1}, {"gpio_out_val", 7}}, "", 0,
                 0, "gpio3_0 out 1", 0, 1},
        LoadCase{"OutputAtZero", {{"gpio_dir", 1}, {"gpio_out_val", 0}}, "", 0,
                 0, "gpio3_0 out 0", 0, 0},
        LoadCase{"InputWithoutInterruptLogsTheLevel", {{"gpio_irq_type", 0}}, "", 0,
                 0, "gpio3_0 in 1", 0, -1},
        LoadCase{"OtherLine",
                 {{"gpio_chip_num", 2}, {"gpio_offset_num", 7}, {"gpio_irq_type", 0}}, "", 0,
                 0, "gpio2_7 in 0", 0, -1},
        LoadCase{"DeviceRefusedLoadsWithoutIt", {}, "misc_register", 0,
                 0, "misc_register fail!", IRQF_TRIGGER_FALLING | kShared, -1},
        LoadCase{"GpioRequestRefused", {}, "gpio_request", 0,
                 -EIO, "gpio_request fail! gpio_num=24 ", 0, -1},
        LoadCase{"InterruptTypeFive", {{"gpio_irq_type", 5}}, "", 0,
                 -EPERM, "gpio_irq_type error!", 0, -1},
        LoadCase{"RequestIrqRefused", {}, "request_irq", 0,
                 -EPERM, "request_irq error!", 0, -1},
        LoadCase{"NoInterruptForTheLine", {}, "gpio_to_irq", 0,
                 -EPERM, "request_irq error!", 0, -1},
        LoadCase{"InputDirectionRefused", {}, "gpio_direction_input", 0,
                 -EIO, "gpio_direction_input fail!", 0, -1},
        LoadCase{"InputDirectionRefusedWithoutInterrupt", {{"gpio_irq_type", 0}},
                 "gpio_direction_input", 0,
                 -EIO, "gpio_direction_input fail!", 0, -1},
        LoadCase{"OutputDirectionRefused", {{"gpio_dir", 1}}, "gpio_direction_output", 0,
                 -EIO, "gpio_direction_output fail!", 0, -1},
        LoadCase{"MapRefused", {}, "ioremap", 0,
                 -ENOMEM, "ioremap fail!", 0, -1},
        LoadCase{"SecondMapRefused", {}, "ioremap", 1,
                 -ENOMEM, "ioremap fail!", 0, -1},
        LoadCase{"ResetBitBeyondTheGroup", {{"reset_gpio_bit", 8}}, "", 0,
                 -EINVAL, "reset_gpio_bit error!", 0, -1}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });
// clang-format on

TEST_F(RstwatchTest, OtherResetLineMapsItsGroupAndBit)
{
    ksim::set_param("reset_gpio_base", 0xFE000000);
    ksim::set_param("reset_gpio_bit", 7);
    loadAndOpen();
    std::vector<unsigned long> mapped;
    for (const ksim::Mapping& map : ksim::mappings())
        mapped.push_back(map.phys);
    EXPECT_EQ(mapped, (std::vector<unsigned long>{0xFE000200, 0xFE000400}));
    EXPECT_EQ(ioctl(kSetReset, 1), 0);
    EXPECT_EQ(ksim::phys_read8(0xFE000400), 0x80);
    EXPECT_EQ(ksim::phys_read8(0xFE000200), 0xFF);
}

TEST_F(RstwatchTest, EdgesStayUnmaskedAndTheirLinesAreRateLimited)
{
    loadAndOpen();
    for (int i = 0; i < 30; ++i)
        interrupt();
    EXPECT_EQ(ksim::irq_handler_runs(kWatchedIrq), 30u);
    EXPECT_TRUE(ksim::irq_enabled(kWatchedIrq));
    EXPECT_EQ(ksim::count_logged("interrupt_trigger"), 10u);
    EXPECT_EQ(status(), 1);
}

// A level held asserted: the handler masks its interrupt on each run, arming unmasks it.
struct LevelCase {
    const char* name;
    unsigned long type;
    int asserted;
};

class RstwatchLevelTest : public RstwatchTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(RstwatchLevelTest, HeldLevelRunsTheHandlerOnceUntilRearmed)
{
    const LevelCase& c = GetParam();
    ksim::set_gpio_level(kWatchedGpio, !c.asserted);
    ksim::set_param("gpio_irq_type", c.type);
    loadAndOpen();
    auto settled = [] { return ksim::wait_irq_idle(10s); };

    // Disarmed: one run, which masks the interrupt, and nothing else.
    ksim::set_gpio_level(kWatchedGpio, c.asserted);
    ASSERT_TRUE(settled());
    EXPECT_EQ(ksim::irq_handler_runs(kWatchedIrq), 1u);
    EXPECT_FALSE(ksim::irq_enabled(kWatchedIrq));
    EXPECT_EQ(status(), 1);

    // Arming unmasks: the held level resets the chip, once.
    EXPECT_EQ(ioctl(kArm, 1), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(ksim::irq_handler_runs(kWatchedIrq), 2u);
    EXPECT_EQ(status(), 0);

    // Released while the level holds: no further run until armed again.
    EXPECT_EQ(ioctl(kSetReset, 1), 0);
    EXPECT_EQ(ioctl(kArm, 0), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(ksim::irq_handler_runs(kWatchedIrq), 2u);
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(ioctl(kArm, 1), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(ksim::irq_handler_runs(kWatchedIrq), 3u);
    EXPECT_EQ(status(), 0);

    // The level gone, arming again runs nothing; arming twice unmasks once.
    ksim::set_gpio_level(kWatchedGpio, !c.asserted);
    EXPECT_EQ(ioctl(kSetReset, 1), 0);
    EXPECT_EQ(ioctl(kArm, 1), 0);
    EXPECT_EQ(ioctl(kArm, 1), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(ksim::irq_handler_runs(kWatchedIrq), 3u);
    EXPECT_TRUE(ksim::irq_enabled(kWatchedIrq));
    EXPECT_EQ(status(), 1);
}

INSTANTIATE_TEST_SUITE_P(Levels, RstwatchLevelTest,
                         testing::Values(LevelCase{"Low", IRQF_TRIGGER_LOW, 0},
                                         LevelCase{"High", IRQF_TRIGGER_HIGH, 1}),
                         [](const testing::TestParamInfo<LevelCase>& info) {
                             return info.param.name;
                         });

TEST_F(RstwatchTest, UnloadWithALevelInterruptMaskedLeavesNothingHeld)
{
    ksim::set_param("gpio_irq_type", IRQF_TRIGGER_LOW);
    loadAndOpen();
    ksim::set_gpio_level(kWatchedGpio, 0);
    ASSERT_TRUE(ksim::wait_irq_idle(10s));
    ksim::close(m_file);
    m_file = nullptr;
    ksim::unload();
    m_loaded = false;
    EXPECT_EQ(ksim::requested_irqs(), std::vector<unsigned>());
    EXPECT_EQ(ksim::registered_devices(), std::vector<std::string>());
}

// Interrupts against user space releasing and reading the status: at no moment between the
// module's steps (its lock free) does the status say released while the line is low, or reset
// while it is high.
TEST_F(RstwatchTest, StatusAndLineChangeTogetherUnderInterrupts)
{
    loadAndOpen();
    // Released first: before that the line keeps the board's level whatever the status says.
    ASSERT_EQ(ioctl(kSetReset, 1), 0);
    ASSERT_EQ(ioctl(kArm, 1), 0);
    std::atomic<bool> done{false};
    std::atomic<long> mismatches{0}, snapshots{0};

    std::thread chip([&] {
        for (int i = 0; i < 3000; ++i) {
            ksim::set_gpio_level(kWatchedGpio, 0);
            ksim::set_gpio_level(kWatchedGpio, 1);
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        done = true;
    });
    std::thread observer([&] {
        while (!done) {
            ksim_spin_lock(&ms7200_lock);
            u32 statusNow = ms7200_reset_status;
            unsigned char data = ksim::phys_read8(kResetData);
            ksim_spin_unlock(&ms7200_lock);
            if ((statusNow == 1) != (data == 0xFF))
                ++mismatches;
            ++snapshots;
        }
    });
    long releases = 0;
    while (!done) {
        EXPECT_EQ(ioctl(kSetReset, 1), 0);
        status();
        ++releases;
    }
    chip.join();
    observer.join();
    ASSERT_TRUE(ksim::wait_irq_idle(10s));

    EXPECT_EQ(mismatches, 0) << "of " << snapshots << " snapshots, " << releases << " releases";
    EXPECT_GT(ksim::irq_handler_runs(kWatchedIrq), 0u);
    EXPECT_EQ(status() == 1, resetLine() == Line::High);
}

}  // namespace
