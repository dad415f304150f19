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
    EXPECT_EQ(vx_box_path(box.dir() + "x/y"), box.dir() + "x/y");  // a neighbour, not inside
    EXPECT_EQ(vx_box_path("/elsewhere"), "/elsewhere");
    EXPECT_EQ(vx_box_path(""), "");
}

TEST(VxPath, LeavesPathsAloneOnTheBox)
{
    std::string saved = std::getenv("VX_ROOT");
    unsetenv("VX_ROOT");
    EXPECT_EQ(vx_path("/opt/config/pairing"), "/opt/config/pairing");
    EXPECT_TRUE(vx_box_root().empty());
    setenv("VX_ROOT", "/some/root/", 1);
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

}  // namespace
