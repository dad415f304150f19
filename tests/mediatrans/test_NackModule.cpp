// The NACK module: when each feedback message goes out and to which callback, on a fake clock.
#include "NackModule.h"

#include "FakeClock.h"
#include "LogCapture.h"
#include "Polling.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Words = std::vector<uint32_t>;

// These ids name the links that callbacks are registered for. The link tests below rely on k5G
// being served before k24G, and on sequence requests going to k5G alone.
const uint16_t k5G = 40005;
const uint16_t k24G = 40006;

// Long enough for "NackSend" to run many rounds, to show that it sends nothing more.
const auto kQuietPeriod = 100ms;

// The first word tells the kind of message: 10001 is followed by the sequences asked for, 10002
// stands alone and asks for an I-frame, 10003 is followed by the loss rate.
struct Sent {
    uint16_t id;
    Words words;  // in host order
};

// A fresh module on a fake clock, with the messages its callbacks got.
class Nack : public testing::Test {
protected:
    // The module is one shared instance, so entries and callbacks of an earlier test would leak
    // into this one. The next module() call builds a new one, by then on the fake clock, as
    // m_clock exists before SetUp runs.
    void SetUp() override { NackModule::destroyInstance(); }
    // Destroying the module here, while the members are still alive, keeps a late callback from
    // writing into a dead fixture.
    void TearDown() override { NackModule::destroyInstance(); }

    NackModule& module() { return NackModule::getInstance(); }
    void record(uint16_t id)
    {
        // The words arrive in network order and are turned to host order here, so that the tests
        // can compare plain numbers.
        module().registerSendCallback(id, [this, id](const Words& words) {
            Words host;
            for (uint32_t word : words)
                host.push_back(ntohl(word));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.push_back({id, host});
        });
    }
    std::vector<Sent> sent()
    {
        // Returns a copy made under the callback's lock, since messages may arrive while the test
        // looks at the list.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    bool sentCount(size_t count)
    {
        // Waits for at least this many messages. A test that needs an exact count sleeps for
        // kQuietPeriod afterwards and compares the size.
        return vxtest::eventually([&] { return sent().size() >= count; });
    }

    vxtest::FakeClock m_clock;
    std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

TEST_F(Nack, SequenceIsRequestedAtOnceAndAfterOneIntervalNeverAThirdTime)
{
    record(k5G);
    module().AddNack(std::set<uint32_t>{5, 6});
    ASSERT_TRUE(sentCount(1));
    // One millisecond short of the 50 ms interval. The real sleep gives the sending thread time to
    // run, while the fake clock stands still.
    m_clock.advance(49ms);
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_EQ(sent().size(), 1u);
    m_clock.advance(1ms);
    ASSERT_TRUE(sentCount(2));
    // Ten seconds are 200 intervals, ample for a third request if one were due.
    m_clock.advance(10s);
    std::this_thread::sleep_for(kQuietPeriod);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].words, (Words{10001, 5, 6}));
    EXPECT_EQ(sent()[1].words, (Words{10001, 5, 6}));
    EXPECT_EQ(module().getNackCount(), 2);  // kept until the jitter buffer removes them
}

TEST_F(Nack, RemovedSequenceIsNotRequestedAgain)
{
    record(k5G);
    module().AddNack(std::vector<uint32_t>{5, 6});
    ASSERT_TRUE(sentCount(1));
    // Only 5 leaves, after its first request, so the repeat at 50 ms carries 6 alone.
    module().RemoveNack(5);
    m_clock.advance(50ms);
    ASSERT_TRUE(sentCount(2));
    EXPECT_EQ(sent()[1].words, (Words{10001, 6}));
    EXPECT_EQ(module().getNackCount(), 1);
}

TEST_F(Nack, SequenceAddedWhileTheIntervalIsZeroIsNeverRequested)
{
    record(k5G);
    module().UpdateSendNackTime(0);
    // The entry is stored and counted although it is never sent: the count below is 1.
    module().AddNack(std::set<uint32_t>{9});
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(module().getNackCount(), 1);
}

TEST_F(Nack, DisabledNackSendsNoRequest)
{
    record(k5G);
    module().setNackEnable(false);
    // Added while sending is off, the entry waits in the module and goes out once sending is
    // enabled, without being added again.
    module().AddNack(7u);
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_TRUE(sent().empty());
    module().setNackEnable(true);
    ASSERT_TRUE(sentCount(1));
    EXPECT_EQ(sent()[0].words, (Words{10001, 7}));
}

TEST_F(Nack, LossRateIsReportedOnlyOnChange)
{
    record(k5G);
    module().SendLossPktRate(300);
    ASSERT_TRUE(sentCount(1));
    // Going from 300 to 0 is a change and is reported; the second 0 is not.
    module().SendLossPktRate(0);
    ASSERT_TRUE(sentCount(2));
    module().SendLossPktRate(0);
    std::this_thread::sleep_for(kQuietPeriod);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].words, (Words{10003, 300}));
    EXPECT_EQ(sent()[1].words, (Words{10003, 0}));
}

TEST_F(Nack, LossRateChangedBeforeItWentOutSendsTheLastRate)
{
    // No callback exists yet, so both rates are set before anything can go out, and 300 is
    // replaced unseen.
    module().SendLossPktRate(300);
    module().SendLossPktRate(0);
    record(k5G);
    ASSERT_TRUE(sentCount(1));
    std::this_thread::sleep_for(kQuietPeriod);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].words, (Words{10003, 0}));
}

// The CPU time "NackSend" has used, in nanoseconds, from the scheduler's count.
long long nackSendRunTime()
{
    DIR* tasks = opendir("/proc/self/task");
    // Stays -1 as long as no thread of that name runs, which lets the caller wait for the thread
    // to appear.
    long long runTime = -1;
    while (dirent* task = readdir(tasks)) {
        std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::string name;
        std::getline(std::ifstream(dir + "/comm"), name);
        // The first number in schedstat is the time spent on the CPU; the others are not read.
        if (name == "NackSend")
            std::ifstream(dir + "/schedstat") >> runTime;
    }
    closedir(tasks);
    return runTime;
}

TEST_F(Nack, IFrameRequestWaitsWithoutSpinningUntilACallbackIsRegistered)
{
    module().AddIFrameRequest();
    // Without this wait, "before" could be -1 and the difference below would mean nothing.
    ASSERT_TRUE(vxtest::eventually([] { return nackSendRunTime() >= 0; }));
    long long before = nackSendRunTime();
    std::this_thread::sleep_for(200ms);
    // A thread looping for 200 ms would use most of it; a waiting one next to nothing.
    EXPECT_LT(nackSendRunTime() - before, 20'000'000);

    // The request outlived the wait and goes out once, to the first link that registers.
    record(k24G);
    ASSERT_TRUE(sentCount(1));
    std::this_thread::sleep_for(kQuietPeriod);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].words, (Words{10002}));
}

TEST_F(Nack, RequestsAndReportsReachEveryLinkRetransmissionsOnlyThe5GLink)
{
    // Registered in the reverse of the expected order, to show that k5G comes first whatever the
    // order of registration.
    record(k24G);
    record(k5G);
    module().AddIFrameRequest();
    // Waiting for each kind before adding the next fixes the order of the list checked below: 2
    // messages, then 4, then 5.
    ASSERT_TRUE(sentCount(2));
    module().SendLossPktRate(120);
    ASSERT_TRUE(sentCount(4));
    module().AddNack(11u);
    ASSERT_TRUE(sentCount(5));
    std::this_thread::sleep_for(kQuietPeriod);
    std::vector<Sent> all = sent();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].id, k5G);
    EXPECT_EQ(all[0].words, (Words{10002}));
    EXPECT_EQ(all[1].id, k24G);
    EXPECT_EQ(all[1].words, (Words{10002}));
    EXPECT_EQ(all[2].id, k5G);
    EXPECT_EQ(all[2].words, (Words{10003, 120}));
    EXPECT_EQ(all[3].id, k24G);
    EXPECT_EQ(all[4].id, k5G);
    EXPECT_EQ(all[4].words, (Words{10001, 11}));
}

TEST_F(Nack, UnregisteredCallbackIsNotCalledAgain)
{
    record(k5G);
    module().unRegisterSendCallback(k5G);
    module().AddIFrameRequest();
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_TRUE(sent().empty());
}

// A callback may call into the module: it runs outside the module's mutex.
TEST_F(Nack, CallbackMayCallIntoTheModule)
{
    std::atomic<int> seen{-1};
    module().registerSendCallback(k5G, [&](const Words&) {
        // The entry still counts while its request is being delivered, hence 1. The variable is
        // atomic because the test polls it while the callback may run.
        seen = module().getNackCount();
        // The callback removes itself while it is running, which the module has to survive.
        module().unRegisterSendCallback(k5G);
    });
    module().AddNack(3u);
    ASSERT_TRUE(vxtest::eventually([&] { return seen == 1; }));
}

TEST_F(Nack, RegistrationsAreLogged)
{
    vxtest::LogCapture log;
    record(k5G);
    module().unRegisterSendCallback(k5G);
    module().SyncNetMode(2);
    EXPECT_TRUE(log.contains("root", log4cplus::DEBUG_LOG_LEVEL, "registerSendCallback = 40005 "));
    EXPECT_TRUE(
        log.contains("root", log4cplus::DEBUG_LOG_LEVEL, "unRegisterSendCallback = 40005 "));
    EXPECT_TRUE(log.contains("root", log4cplus::DEBUG_LOG_LEVEL, "NACK SyncNetMode:: set mode: 2"));
}

TEST_F(Nack, DestroyedWhileIdleAndWhileEntriesArePending)
{
    // Creates a module with no callback and no entry, to be destroyed idle. record() below then
    // builds a second one.
    module();
    NackModule::destroyInstance();
    record(k5G);
    module().AddNack(1u);
    ASSERT_TRUE(sentCount(1));
    NackModule::destroyInstance();
    // Destroying the module does not flush the repeat that is still due for sequence 1.
    EXPECT_EQ(sent().size(), 1u);
}

}  // namespace
