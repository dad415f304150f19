// The first channel start of the process brings HDMI up whatever it asks for. A program of its
// own, since that start happens once per process.
#include "vx_ss524v100_vo.h"

#include "vx_codec_info.h"
#include "vx_ss524v100_sys.h"

#include "SdkSim.h"
#include "ss_sim.h"

#include <gtest/gtest.h>

namespace {

using vxtest::SdkSim;

TEST(VxVoFirstStart, BringsHdmiUpWhateverItAsksForAndOnlyOnce)
{
    SdkSim sdk;
    const ss_size size = {1920, 1080};
    ASSERT_EQ(vx_sys_init(&size), 0);
    ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
    ASSERT_EQ(vx_vo_init(1, SS_VO_INTF_BT1120, VX_SIZE_1920X1080, 60, 0, 0), 0);
    sdk.clearCalls();

    ASSERT_EQ(vx_vo_start(1, 0, 0), 0);
    EXPECT_EQ(sdk.calls({"ss_mpi_hdmi_init"}).size(), 1u);
    EXPECT_TRUE(sssim::hdmi_state().started);
    // Up, but no start asked for HDMI: the vendor-specific infoframe waits for one that does.
    _vx_vendor_specific_infoframe record = {0, {0x03, 0x0C, 0x00}, {1, 2, 3}};
    EXPECT_EQ(vx_vo_set_vendor_info(&record), 0);
    EXPECT_TRUE(sssim::hdmi_state().vendor_infoframe.empty());

    // The start that asks for HDMI finds it up and brings it up no second time.
    ASSERT_EQ(vx_vo_start(0, 0, 1), 0);
    EXPECT_EQ(sdk.calls({"ss_mpi_hdmi_init"}).size(), 1u);
    EXPECT_EQ(sdk.calls({"ss_mpi_hdmi_open"}).size(), 1u);
    EXPECT_EQ(sdk.calls({"ss_mpi_hdmi_register_callback"}).size(), 1u);
    EXPECT_EQ(vx_vo_set_vendor_info(&record), 0);
    EXPECT_FALSE(sssim::hdmi_state().vendor_infoframe.empty());

    // Later starts without HDMI leave it alone.
    ASSERT_EQ(vx_vo_stop(0, 0, 1), 0);
    ASSERT_EQ(vx_vo_stop(1, 0, 0), 0);
    sdk.clearCalls();
    ASSERT_EQ(vx_vo_start(1, 0, 0), 0);
    EXPECT_TRUE(sdk.calls({"ss_mpi_hdmi_"}).empty());
    EXPECT_FALSE(sssim::hdmi_state().module_up);

    EXPECT_EQ(vx_vo_stop(1, 0, 0), 0);
    EXPECT_EQ(vx_vo_uninit(), 0);
    EXPECT_EQ(vx_sys_uninit(), 0);
}

}  // namespace
