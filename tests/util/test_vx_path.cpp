/*
 * Checks how box paths turn into host paths under the folder that VX_ROOT names, how they turn
 * back, and when a simulated build is refused for want of such a folder. The environment belongs
 * to the whole process, so tests that unset or replace VX_ROOT set it again before they end. The
 * refusal cases also compare the reason printed on stderr.
 */
#include "vx_path.h"

#include "BoxRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(VxPath, PutsTheBoxRootInFrontOfAbsolutePaths)
{
    vxtest::BoxRoot box;
    EXPECT_EQ(vx_path("/opt/config/pairing"), box.dir() + "/opt/config/pairing");
    EXPECT_EQ(vx_path("./vxlog.cfg"), "./vxlog.cfg");
    EXPECT_EQ(vx_path(""), "");
}

TEST(VxPath, BoxPathIsTheReverseForPathsInsideTheRoot)
{
    vxtest::BoxRoot box;
    EXPECT_EQ(vx_box_path(vx_path("/tmp/sysUnixUdp")), "/tmp/sysUnixUdp");
    // The path starts with the root's text, but an x follows where a slash would have to, so a
    // plain prefix comparison would cut it wrongly.
    EXPECT_EQ(vx_box_path(box.dir() + "x/y"), box.dir() + "x/y");  // a neighbour, not inside
    EXPECT_EQ(vx_box_path("/elsewhere"), "/elsewhere");
    EXPECT_EQ(vx_box_path(""), "");
}

TEST(VxPath, LeavesPathsAloneOnTheBox)
{
    // Copied into a string because the pointer from getenv may not outlive the next change of the
    // variable. VX_ROOT must be set when the test starts.
    std::string saved = std::getenv("VX_ROOT");
    unsetenv("VX_ROOT");
    EXPECT_EQ(vx_path("/opt/config/pairing"), "/opt/config/pairing");
    EXPECT_TRUE(vx_box_root().empty());
    setenv("VX_ROOT", "/some/root/", 1);
    // The slash that ends the root must not be doubled in the result.
    EXPECT_EQ(vx_path("/dev/mem"), "/some/root/dev/mem");
    setenv("VX_ROOT", saved.c_str(), 1);
}

TEST(VxPath, SimulatedBuildNeedsABoxRoot)
{
    std::string saved = std::getenv("VX_ROOT");
    unsetenv("VX_ROOT");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vx_box_root_check("transmitter"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("VX_ROOT is not set"), std::string::npos);
    setenv("VX_ROOT", saved.c_str(), 1);
    EXPECT_TRUE(vx_box_root_check("transmitter"));
}

// A VX_ROOT that names no box root is refused as an unset one is, with the reason.
struct NotABoxRootCase {
    const char* name;
    const char* root;  // inside a fresh box root
    const char* reason;
};

class VxPathNotABoxRoot : public testing::TestWithParam<NotABoxRootCase> {};

TEST_P(VxPathNotABoxRoot, SimulatedBuildRefusesIt)
{
    vxtest::BoxRoot box;
    box.writeFile("/tmp/file", "not a folder\n");
    // This gives noshell a bin folder without an sh, so only the shell check can refuse it.
    box.writeFile("/tmp/noshell/bin/.keep", "");
    const std::string root = box.path(GetParam().root);
    setenv("VX_ROOT", root.c_str(), 1);
    testing::internal::CaptureStderr();
    bool allowed = vx_box_root_check("transmitter");
    std::string errors = testing::internal::GetCapturedStderr();
    setenv("VX_ROOT", box.dir().c_str(), 1);
    EXPECT_FALSE(allowed);
    EXPECT_NE(errors.find("transmitter: VX_ROOT=" + root + " is not a box root (" +
                          GetParam().reason + ")"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("sim/mkboxroot"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Roots, VxPathNotABoxRoot,
    testing::Values(NotABoxRootCase{"Missing", "/tmp/missing", "No such file or directory"},
                    NotABoxRootCase{"File", "/tmp/file", "not a folder"},
                    NotABoxRootCase{"NoShell", "/tmp/noshell", "no box shell bin/sh in it"}),
    [](const testing::TestParamInfo<NotABoxRootCase>& info) {
        // Test names may hold only letters, digits and underscores.
        return std::string(info.param.name);
    });

}  // namespace
