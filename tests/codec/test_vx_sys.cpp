// The media system and buffer pool wrappers over the simulated SDK.
#include "vx_ss524v100_sys.h"

#include "LogCapture.h"
#include "SdkSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vxtest::LogCapture;
using vxtest::SdkSim;

// Checks the media system wrappers against a simulated SDK that records each call as a line of
// text and can be told to make a named call fail. The buffer size calculation is covered by tables
// of accepted and refused inputs. The bring-up, the teardown and the decoder module pool are
// checked by comparing the recorded call lines, the captured log and the blocks the pools really
// hand out. Tests that bring the system up also take it down, and the call record is cleared after
// the bring-up where only later calls matter.
struct BufCase {
    uint32_t width, height;
    int format;
    uint32_t align;
    int compress;
    int expected;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter of a
// failing case, instead of dumping the bytes of the struct.
void PrintTo(const BufCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " format " << c.format << " align " << c.align
        << " compress " << c.compress;
}

class VxSysPicBufSize : public testing::TestWithParam<BufCase> {};

// The expected sizes follow from rounding width and height up to the alignment, then taking 2
// bytes per pixel for format 30 and 3/2 for format 31. With alignment 16, 1080 rows become 1088,
// so 1920x1080 in format 30 needs 1920 * 1088 * 2 = 4177920 bytes.
TEST_P(VxSysPicBufSize, MatchesTheSizeTable)
{
    const BufCase& c = GetParam();
    // The call gets a local record by pointer, so the checks after it can tell whether the
    // function wrote its rounding back into the caller's size.
    ss_size size = {c.width, c.height};
    EXPECT_EQ(vx_sys_calc_pic_buf_size(&size, c.format, c.align, c.compress), c.expected);
    // The caller's record stays as it was, 704 included.
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

// Width 704 is the special case: it is counted as 720, although it is already a multiple of 16.
// Compress 1 adds a header per aligned row, 24 bytes in format 31 and 32 in format 30; with
// alignment 64, 720 rows become 768, hence 768 * 24. Compress 2 adds nothing. Width 1366 with
// alignment 32 becomes 43 * 32 = 1376.
INSTANTIATE_TEST_SUITE_P(
    Sizes, VxSysPicBufSize,
    testing::Values(BufCase{1920, 1080, 30, 16, 0, 1920 * 1088 * 2},
                    BufCase{1280, 720, 31, 64, 1, 1280 * 768 * 3 / 2 + 768 * 24},
                    BufCase{1280, 720, 30, 64, 1, 1280 * 768 * 2 + 768 * 32},
                    BufCase{1920, 1080, 31, 16, 0, 1920 * 1088 * 3 / 2},
                    BufCase{3840, 2160, 30, 16, 0, 3840 * 2160 * 2},
                    BufCase{704, 576, 30, 16, 0, 720 * 576 * 2},
                    BufCase{1366, 768, 31, 32, 0, 1376 * 768 * 3 / 2},
                    BufCase{720, 480, 30, 16, 2, 720 * 480 * 2}),
    [](const testing::TestParamInfo<BufCase>& info) {
        const BufCase& c = info.param;
        std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "_Format" +
                           std::to_string(c.format) + "_Align" + std::to_string(c.align);
        // The suffix appears only for a non-zero mode, giving for example
        // 1280x720_Format31_Align64_Compress1. Test names must be unique within the suite, so a
        // new row has to differ in one of these fields.
        if (c.compress != 0)
            name += "_Compress" + std::to_string(c.compress);
        return name;
    });

struct BadBufCase {
    int format;
    uint32_t align;
    const char* message;
};

void PrintTo(const BadBufCase& c, std::ostream* os)
{
    *os << "format " << c.format << " align " << c.align;
}

class VxSysPicBufSizeRefused : public testing::TestWithParam<BadBufCase> {};

// Each row breaks one input and keeps the other valid, so the expected message can only come from
// the check on the broken one. Formats 29 and 27 come with the accepted alignment 16, and
// alignments 8 and 128 with accepted formats.
TEST_P(VxSysPicBufSizeRefused, LogsWhatWasWrong)
{
    LogCapture log;
    ss_size size = {1920, 1080};
    EXPECT_EQ(vx_sys_calc_pic_buf_size(&size, GetParam().format, GetParam().align, 0), -1);
    EXPECT_TRUE(log.contains("codec.sys", log4cplus::ERROR_LOG_LEVEL, GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Inputs, VxSysPicBufSizeRefused,
                         testing::Values(BadBufCase{29, 16, "pixel format[29] input failed!"},
                                         BadBufCase{27, 16, "pixel format[27] input failed!"},
                                         BadBufCase{30, 8, "system align width[8] input failed!"},
                                         BadBufCase{31, 128,
                                                    "system align width[128] input failed!"}),
                         [](const testing::TestParamInfo<BadBufCase>& info) {
                             return "Format" + std::to_string(info.param.format) + "_Align" +
                                    std::to_string(info.param.align);
                         });

const ss_size k1080 = {1920, 1080};

TEST(VxSys, InitSetsUpOneCommonPoolAndTheMediaSystem)
{
    SdkSim sdk;
    LogCapture log;
    ASSERT_EQ(vx_sys_init(&k1080), 0);
    EXPECT_TRUE(log.contains("codec.sys", log4cplus::TRACE_LOG_LEVEL,
                             "=====u32Height:1080 u32Width:1920======= u32BlkSize:4177920"));
    // Teardown of a previous run first, ignoring its results, then the bring-up.
    std::vector<std::string> calls = sdk.calls();
    // The sum follows the order of the calls: one system exit, 25 module pools, 768 pools, one
    // buffer exit and four bring-up calls, 799 in total. The module pool calls therefore take
    // indexes 1 to 25, the pool calls 26 to 793, and the last five entries start at 794.
    ASSERT_EQ(calls.size(), 1u + 25u + 768u + 1u + 4u);
    EXPECT_EQ(calls[0], "ss_mpi_sys_exit()");
    EXPECT_EQ(calls[1], "ss_mpi_vb_exit_mod_common_pool(0)");
    EXPECT_EQ(calls[25], "ss_mpi_vb_exit_mod_common_pool(24)");
    EXPECT_EQ(calls[26], "ss_mpi_vb_destroy_pool(0)");
    EXPECT_EQ(calls[26 + 767], "ss_mpi_vb_destroy_pool(767)");
    EXPECT_EQ(
        std::vector<std::string>(calls.end() - 5, calls.end()),
        (std::vector<std::string>{"ss_mpi_vb_exit()", "ss_mpi_vb_set_cfg(64)", "ss_mpi_vb_init()",
                                  "ss_mpi_sys_set_cfg(align 16)", "ss_mpi_sys_init()"}));
    ss_vb_cfg cfg = {};
    ASSERT_EQ(ss_mpi_vb_get_cfg(&cfg), 0);
    EXPECT_EQ(cfg.common_pool[0].blk_size, 4177920u);
    EXPECT_EQ(cfg.common_pool[0].blk_cnt, 12u);
    // A block count of zero in the second entry shows that only one common pool was configured.
    EXPECT_EQ(cfg.common_pool[1].blk_cnt, 0u);
    // Twelve blocks of that size, no more.
    std::vector<ss_vb_blk> blocks;
    // Blocks are taken until the pool refuses, so the count proves the real capacity and not just
    // the stored configuration. They are kept in the vector because a block released at once could
    // be handed out again and the loop would not end.
    for (ss_vb_blk blk; (blk = ss_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, 4177920, nullptr)) !=
                        SS_VB_INVALID_HANDLE;)
        blocks.push_back(blk);
    EXPECT_EQ(blocks.size(), 12u);
    for (ss_vb_blk blk : blocks)
        ss_mpi_vb_release_blk(blk);
    EXPECT_EQ(vx_sys_uninit(), 0);
}

// The second init runs without an uninit in between and works because the bring-up starts with a
// teardown of its own. The block size then follows the new picture: 720 is a multiple of 16, so it
// is 1280 * 720 * 2 = 1843200 bytes.
TEST(VxSys, InitTwiceInARowSucceeds)
{
    SdkSim sdk;
    ASSERT_EQ(vx_sys_init(&k1080), 0);
    ss_size k720 = {1280, 720};
    ASSERT_EQ(vx_sys_init(&k720), 0);
    ss_vb_cfg cfg = {};
    ASSERT_EQ(ss_mpi_vb_get_cfg(&cfg), 0);
    EXPECT_EQ(cfg.common_pool[0].blk_size, 1280u * 720u * 2u);
    EXPECT_EQ(vx_sys_uninit(), 0);
}

TEST(VxSys, UninitGoesOnPastTheMediaSystemAndReportsThePools)
{
    SdkSim sdk;
    LogCapture log;
    ASSERT_EQ(vx_sys_init(&k1080), 0);
    // The code packs the module and the error: this one is logged as 0xa0020012, while the buffer
    // module's codes below start with 0xa001.
    const int32_t code = SS_ERR(SS_ID_SYS, SS_ERR_BUSY);
    sdk.fail("ss_mpi_sys_exit", code);
    sdk.clearCalls();
    // The media system still runs: the pools cannot be left.
    EXPECT_EQ(vx_sys_uninit(), -1);
    EXPECT_TRUE(
        log.contains("codec.sys", log4cplus::WARN_LOG_LEVEL, "ss_mpi_sys_exit failed: 0xa0020012"));
    // No failure was injected for this call. The simulator refuses it by itself because the media
    // system is still running.
    EXPECT_TRUE(
        log.contains("codec.sys", log4cplus::WARN_LOG_LEVEL, "ss_mpi_vb_exit failed: 0xa0010009"));
    EXPECT_EQ(sdk.calls({"ss_mpi_vb_exit_mod"}).size(), 25u);
    EXPECT_EQ(sdk.calls({"ss_mpi_vb_destroy_pool"}).size(), 768u);
    // The injected failure applied to one call only, so a second uninit can complete what the
    // first had to leave.
    EXPECT_EQ(vx_sys_uninit(), 0);
    EXPECT_TRUE(log.contains("codec.sys", log4cplus::TRACE_LOG_LEVEL, "vx_sys_uninit successed"));
}

// Shared by the two failure suites. The undo list is compared only for the init steps; the module
// pool cases leave it empty and check instead that the failing call was the last one.
struct StepCase {
    const char* failing;
    const char* message;
    std::vector<std::string> undo;  // the calls after the failing one
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.failing;
}

// A case is named after the call that fails.
std::string stepName(const testing::TestParamInfo<StepCase>& info)
{
    return info.param.failing;
}

class VxSysInitFailure : public testing::TestWithParam<StepCase> {};

TEST_P(VxSysInitFailure, UndoesExactlyTheStepsThatSucceeded)
{
    SdkSim sdk;
    LogCapture log;
    sdk.fail(GetParam().failing, SS_ERR(SS_ID_SYS, SS_ERR_NO_MEM));
    EXPECT_EQ(vx_sys_init(&k1080), -1);
    EXPECT_TRUE(log.contains("codec.sys", log4cplus::ERROR_LOG_LEVEL, GetParam().message));
    std::vector<std::string> calls = sdk.calls();
    // The search runs from the back and matches by prefix, because a recorded line carries
    // arguments, as in ss_mpi_vb_set_cfg(64).
    auto failed = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& line) {
        return line.rfind(GetParam().failing, 0) == 0;
    });
    ASSERT_NE(failed, calls.rend());
    // The base of a reverse iterator points one past the element it found, so this range holds
    // just the calls made after the failing one. When ss_mpi_sys_init fails, that is the single
    // line ss_mpi_vb_exit().
    EXPECT_EQ(std::vector<std::string>(failed.base(), calls.end()), GetParam().undo);
    // Everything is down: the media system does not run and no pool is left.
    EXPECT_EQ(ss_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, 1, nullptr), SS_VB_INVALID_HANDLE);
    ss_mpp_chn src = {SS_ID_VI, 0, 0}, dst = {SS_ID_VPSS, 0, 0};
    EXPECT_EQ(ss_mpi_sys_bind(&src, &dst), SS_ERR(SS_ID_SYS, SS_ERR_NOT_READY));
    EXPECT_EQ(vx_sys_init(&k1080), 0);
    EXPECT_EQ(vx_sys_uninit(), 0);
}

// The undo starts to matter once ss_mpi_vb_init has succeeded: failures up to that call leave
// nothing to take back, later ones need the buffer exit. The messages show 0xa002000c for the
// buffer calls too, since the test injects the same system module code for each step.
INSTANTIATE_TEST_SUITE_P(
    Steps, VxSysInitFailure,
    testing::Values(
        StepCase{"ss_mpi_vb_set_cfg", "ot_mpi_vb_set_cfg failed s32Ret  0xa002000c", {}},
        StepCase{"ss_mpi_vb_init", "ot_mpi_vb_init failed 0xa002000c!", {}},
        StepCase{"ss_mpi_sys_set_cfg", "ot_mpi_sys_init failed 0xa002000c!", {"ss_mpi_vb_exit()"}},
        StepCase{"ss_mpi_sys_init", "ot_mpi_sys_init failed! 0xa002000c!", {"ss_mpi_vb_exit()"}}),
    stepName);

TEST(VxSysVdecPool, SizesFiveDecoderPicturesInTheDecoderModulePool)
{
    SdkSim sdk;
    ASSERT_EQ(vx_sys_init(&k1080), 0);
    sdk.clearCalls();
    ASSERT_EQ(vx_sys_vdec_initvbpool(&k1080, 1), 0);
    EXPECT_EQ(sdk.calls(), (std::vector<std::string>{"ss_mpi_vb_exit_mod_common_pool(4)",
                                                     "ss_mpi_vb_set_mod_pool_cfg(4)",
                                                     "ss_mpi_vb_init_mod_common_pool(4)"}));
    // Width and height rounded up to 64, a header of 544 x 16 bytes, 4:2:0, rounded to 256.
    const uint64_t block = ((1920u * 1088u + 544u * 16u) * 3 / 2 + 255) / 256 * 256;
    // The module pool is the pool made after the common pool: five blocks of that size.
    const uint32_t pool = 1;
    // Asking for one byte more must fail and asking for the exact size must succeed, which
    // together pin the block size from both sides.
    EXPECT_EQ(ss_mpi_vb_get_blk(pool, block + 1, nullptr), SS_VB_INVALID_HANDLE);
    std::vector<ss_vb_blk> blocks;
    for (ss_vb_blk blk; (blk = ss_mpi_vb_get_blk(pool, block, nullptr)) != SS_VB_INVALID_HANDLE;)
        blocks.push_back(blk);
    EXPECT_EQ(blocks.size(), 5u);
    for (ss_vb_blk blk : blocks)
        ss_mpi_vb_release_blk(blk);

    // An unknown payload is only reported; the pool is made again the same way.
    LogCapture log;
    sdk.clearCalls();
    ASSERT_EQ(vx_sys_vdec_initvbpool(&k1080, 7), 0);
    EXPECT_TRUE(log.contains("codec.sys", log4cplus::ERROR_LOG_LEVEL, "uPayLoad is error : 7"));
    EXPECT_EQ(sdk.calls().size(), 3u);
    EXPECT_EQ(vx_sys_uninit(), 0);
}

class VxSysVdecPoolFailure : public testing::TestWithParam<StepCase> {};

TEST_P(VxSysVdecPoolFailure, StopsAtTheFirstFailure)
{
    SdkSim sdk;
    LogCapture log;
    ASSERT_EQ(vx_sys_init(&k1080), 0);
    sdk.clearCalls();
    // The failure is set after the init on purpose: vx_sys_init itself calls
    // ss_mpi_vb_exit_mod_common_pool and ignores the result, so an earlier injection would be used
    // up there.
    sdk.fail(GetParam().failing, SS_ERR(SS_ID_VB, SS_ERR_NO_MEM));
    EXPECT_EQ(vx_sys_vdec_initvbpool(&k1080, 0), -1);
    EXPECT_TRUE(log.contains("codec.sys", log4cplus::ERROR_LOG_LEVEL, GetParam().message));
    EXPECT_TRUE(sdk.calls().back().rfind(GetParam().failing, 0) == 0);
    EXPECT_EQ(vx_sys_uninit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VxSysVdecPoolFailure,
    testing::Values(StepCase{"ss_mpi_vb_exit_mod_common_pool",
                             "ss_mpi_vb_exit_mod_common_pool failed! s32Ret  0xa001000c",
                             {}},
                    StepCase{"ss_mpi_vb_set_mod_pool_cfg",
                             "ss_mpi_vb_set_mod_pool_cfg failed! s32Ret  0xa001000c",
                             {}},
                    StepCase{"ss_mpi_vb_init_mod_common_pool",
                             "ss_mpi_vb_init_mod_common_pool failed! s32Ret  0xa001000c",
                             {}}),
    stepName);

}  // namespace
