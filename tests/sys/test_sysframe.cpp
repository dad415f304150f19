// The signal plumbing of the process frames: a handler records each signal for the main thread,
// with or without giving the signal back its default action.
#include "vx_sysframe.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

TEST(SysFrame, EverySignalIsRecordedWhileTheHandlerStays)
{
    while (vx_sysframe_take_signal() != 0) {
    }
    vx_sysframe_catch_signal(SIGUSR1, 0);
    ASSERT_EQ(raise(SIGUSR1), 0);
    ASSERT_EQ(raise(SIGUSR1), 0);  // still caught: the process lives on
    EXPECT_TRUE(vx_sysframe_exit_requested());
    EXPECT_EQ(vx_sysframe_take_signal(), SIGUSR1);
    EXPECT_EQ(vx_sysframe_take_signal(), SIGUSR1);
    EXPECT_EQ(vx_sysframe_take_signal(), 0);
    signal(SIGUSR1, SIG_DFL);
}

TEST(SysFrame, OnceGivesTheDefaultActionBack)
{
    vx_sysframe_catch_signal(SIGUSR2, VX_SIGNAL_ONCE);
    ASSERT_EQ(raise(SIGUSR2), 0);
    EXPECT_EQ(vx_sysframe_take_signal(), SIGUSR2);
    struct sigaction now = {};
    ASSERT_EQ(sigaction(SIGUSR2, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
