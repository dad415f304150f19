#ifndef VX_TEST_EARLIER_START_H
#define VX_TEST_EARLIER_START_H

// What the Wi-Fi library's start finds on a box that has run before, for the tests that need an
// initialised library without caring how its radios came up.

#include "BoxRoot.h"
#include "Polling.h"
#include "vx_netcfg_ap.h"
#include "vx_netcfg_utils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vxtest {

// Before the library's start: the files of wlan1 and wlan2 that an earlier start left (written
// by the library's own writers, with the SSIDs of that start), and the flag of the 5 GHz start
// cleared as in a new process. The 5 GHz and DFS SSIDs come from the interfaces' MACs, which a
// test outside a private network namespace cannot read: the start then keeps these files, as a
// box does whose MAC read fails, and its radios come up from them at once instead of after the
// interface check's 10 s.
inline void prepareAnEarlierStartsFiles()
{
    vx_set_ap_monitor_status(0);
    vx_chnlist_info_t list = {};
    memcpy(list.country, "CN", 2);
    list.chnum = 4;
    list.chnlist[0] = 36;
    list.chnlist[1] = 44;
    list.chnlist[2] = 149;
    list.chnlist[3] = 157;
    ASSERT_EQ(
        vx_set_wireless_5Gap_config_file(VX_HOSTAPD_5G_CONF, "VXN_3300000", "tqxnrwvm", &list, 0),
        0);
    ASSERT_EQ(vx_set_wireless_monitor_5G_ap_config_file(VX_HOSTAPD_5G_MONITOR_CONF, &list, 0), 0);
    ASSERT_EQ(vx_set_wireless_dfs_ap_config_file(VX_HOSTAPD_DFS_CONF, "VXN_3300001", &list), 0);
}

// Waits until the library's detached start of wlan1 has issued its command (and set the flag
// that says so), so that a test may change the flag without the start thread overwriting it.
inline void waitForTheFiveGhzStart()
{
    ASSERT_TRUE(eventually([] { return vx_get_ap_monitor_status() == 1; }))
        << "the start of wlan1 was not issued";
}

// After the library's start: its start of wlan1 issued, and the box's command log emptied of
// the start's commands, so that a test sees only those of its own calls.
inline void afterTheStart(const BoxRoot& box)
{
    waitForTheFiveGhzStart();
    box.clearCommands();
}

}  // namespace vxtest

#endif
