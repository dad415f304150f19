// The Wi-Fi library's channel scan and DFS radio: the scores of survey and load points (which
// saturate), the best and worst channels, the parsers of the driver's tables, the DFS choice
// and change over the simulated driver with the exact lines it runs and writes, the DFS
// monitor's load timer on the process clock, and the life of a scan (one at a time, ended by
// command 3 and deinit) up to its event 6 in a box.
#include "BoxRoot.h"
#include "ChannelList.h"
#include "EarlierStart.h"
#include "FakeClock.h"
#include "GoldenBytes.h"
#include "LogCapture.h"
#include "Polling.h"
#include "RadioDriver.h"
#include "vx_exec.h"
#include "vx_netcfg.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* const kLogger = "system.scan";
// This path lies inside the box and is read through m_box. kFixtures below is a directory of the
// host, set by the build, and is read with readHostFile.
const std::string kDetect = "/proc/net/rtl88x2cu_detect_5G/wlan2/";
const std::string kFixtures = VX_DRIVER_FIXTURES;

// One line of a driver table. In a survey the value is the signal without its minus sign (-45
// becomes 45, so a larger value is a weaker neighbour). In a load list it is the channel's load.
struct Pair {
    int channel;
    int value;
};

// The same channel may appear more than once, one entry for each neighbour heard, and the order is
// kept. Nothing checks the length here, so a case must stay within the list's fixed array.
vx_netcfg_survey_list_t surveyOf(const std::vector<Pair>& pairs)
{
    vx_netcfg_survey_list_t list = {};
    for (const Pair& p : pairs)
        list.pair[list.count++] = {p.channel, p.value};
    return list;
}

// Order matters for this list: neighbouring entries are treated as the two halves of a 40 MHz pair
// by the sort and by the broadcast score, so a case must list partners next to each other.
vx_netcfg_acs_list_t acsOf(const std::vector<Pair>& pairs)
{
    vx_netcfg_acs_list_t list = {};
    for (const Pair& p : pairs)
        list.pair[list.count++] = {p.channel, p.value};
    return list;
}

// Sets the count and channels and leaves score and bad alone. Callers start from a zeroed request,
// because scoring and picking read those arrays too. The channels must fit the fixed array; the
// longest list used here has 28.
void setBand(vx_netcfg_scan_band_t* band, const std::vector<uint32_t>& channels)
{
    band->count = uint32_t(channels.size());
    std::copy(channels.begin(), channels.end(), band->channels);
}

// ---- scores ----

struct ScoreCase {
    // The scores and bad flags run parallel to the channels: entry k of each belongs to
    // channels[k]. In transMode 0 is unicast, 1 broadcast and -1 a mode that is not known, for
    // which loads give no points.
    const char* name;
    std::vector<Pair> survey;
    std::vector<Pair> acs;
    int transMode;
    std::vector<uint32_t> channels;  // of the 5 GHz band
    std::vector<int> scores;
    std::vector<int> bad;
    uint32_t best;
};

// The parameterised cases run under the suite name "Cases/ScanScore", so the plain TEST(ScanScore,
// ...) cases further down form a suite of their own and do not clash with this fixture class.
class ScanScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(ScanScore, OfThe5GhzBand)
{
    const ScoreCase& c = GetParam();
    vx_netcfg_scan_req_t req = {};
    // Band 1 is the 5 GHz band. Band 0 keeps a count of 0 here, so the pick at the end has nothing
    // to choose from there.
    setBand(&req.band[1], c.channels);
    const vx_netcfg_survey_list_t survey = surveyOf(c.survey);
    const vx_netcfg_acs_list_t acs = acsOf(c.acs);
    vx_netcfg_scan_score_channels(&req, &survey, &acs, c.transMode);
    for (size_t k = 0; k < c.channels.size(); ++k) {
        EXPECT_EQ(req.band[1].score[k], c.scores[k]) << "channel " << c.channels[k];
        EXPECT_EQ(req.band[1].bad[k], c.bad[k]) << "channel " << c.channels[k];
    }
    // The result is left uninitialised on purpose of the check: the pick has to fill in the fields
    // that are read afterwards.
    vx_netcfg_scan_result_t result;
    vx_netcfg_scan_pick_channels(&req, &result);
    EXPECT_EQ(result.best[1], c.best);
}

// In SurveyPoints the signal 45 gives 21 points and 70 gives 11, so channel 36 adds up to 32 and
// is bad, while 90 gives 149 just 2. In UnicastLoads a load of 12 gives 21 points and 9 gives
// none. Thirteen neighbours at 45 would make 13 * 21 = 273, and twelve with a load of 50 make 252
// + 21 = 273 as well; both are held at 255. A wrap of the byte would leave 17, which would pass
// for a quiet channel.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanScore,
    testing::Values(
        ScoreCase{"SurveyPoints",
                  {{36, 45}, {36, 70}, {149, 90}},
                  {},
                  -1,
                  {36, 149},
                  {32, 2},
                  {1, 0},
                  149},
        ScoreCase{"UnicastLoads", {}, {{40, 12}, {44, 9}}, 0, {40, 44}, {21, 0}, {1, 0}, 44},
        ScoreCase{
            "BroadcastLoadsWeighed", {}, {{36, 10}, {40, 0}}, 1, {36, 40}, {0, 0}, {0, 0}, 36},
        // The last pair's partner load is 0: (7 * 20 + 0) / 10 = 14.
        ScoreCase{"BroadcastLastPair", {}, {{36, 0}, {40, 20}}, 1, {36, 40}, {0, 21}, {0, 1}, 36},
        ScoreCase{"UnknownModeNoLoadPoints", {}, {{40, 90}}, -1, {40}, {0}, {0}, 40},
        ScoreCase{"SaturatesAt255",
                  std::vector<Pair>(13, Pair{36, 45}),
                  {},
                  -1,
                  {36, 40},
                  {255, 0},
                  {1, 0},
                  40},
        // Survey points reach both bands; load points only the 5 GHz one (see below).
        ScoreCase{"SaturatesWithLoadPoints",
                  std::vector<Pair>(12, Pair{36, 45}),
                  {{36, 50}},
                  0,
                  {36},
                  {255},
                  {1},
                  0}),
    [](const testing::TestParamInfo<ScoreCase>& info) { return std::string(info.param.name); });

// Channel 36 is put into both bands so that the two sources of points can be told apart. A signal
// of 80 gives 7 points in either band, and the load of 50 adds 21 in band 1 alone, which makes 28
// there.
TEST(ScanScore, LoadPointsAreThe5GhzBandsOnly)
{
    vx_netcfg_scan_req_t req = {};
    setBand(&req.band[0], {36});  // not a 2.4 GHz channel, but listed there
    setBand(&req.band[1], {36});
    const vx_netcfg_survey_list_t survey = surveyOf({{36, 80}});
    const vx_netcfg_acs_list_t acs = acsOf({{36, 50}});
    vx_netcfg_scan_score_channels(&req, &survey, &acs, 0);
    EXPECT_EQ(req.band[0].score[0], 7);
    EXPECT_EQ(req.band[1].score[0], 28);
}

// The count comes from the caller's request and can be larger than the arrays behind it. Both the
// scoring and the pick must stop at 28 entries, or they would run past the end of the band.
TEST(ScanScore, ACountBeyond28ScoresOnly28Channels)
{
    vx_netcfg_scan_req_t req = {};
    // All 28 entries hold channel 36, so the last one, index 27, scores the same 21 points as the
    // first and shows that the loop reaches the end of the array.
    setBand(&req.band[1], std::vector<uint32_t>(28, 36));
    req.band[1].count = 0xffffffff;
    const vx_netcfg_survey_list_t survey = surveyOf({{36, 45}});
    const vx_netcfg_acs_list_t acs = {};
    vx_netcfg_scan_score_channels(&req, &survey, &acs, 0);
    EXPECT_EQ(req.band[1].score[27], 21);
    vx_netcfg_scan_result_t result;
    vx_netcfg_scan_pick_channels(&req, &result);
    EXPECT_EQ(result.worst[1], 36u);
    EXPECT_EQ(result.best[1], 36u);
}

// ---- best and worst ----

struct PickCase {
    // The best channel is the first one with the lowest score below 100, and the worst is the
    // first one with the highest score above 0. Where no channel qualifies, the answer is 0, which
    // is no channel number.
    const char* name;
    std::vector<uint32_t> channels;
    std::vector<uint8_t> scores;
    uint32_t best;
    uint32_t worst;
};

class ScanPick : public testing::TestWithParam<PickCase> {};

TEST_P(ScanPick, BestAndWorstOfABand)
{
    const PickCase& c = GetParam();
    vx_netcfg_scan_req_t req = {};
    setBand(&req.band[0], c.channels);
    // The scores are put in by hand, without the scoring step, so that the pick is tested alone
    // and can be given values such as exactly 100.
    std::copy(c.scores.begin(), c.scores.end(), req.band[0].score);
    vx_netcfg_scan_result_t result;
    vx_netcfg_scan_pick_channels(&req, &result);
    EXPECT_EQ(result.best[0], c.best);
    EXPECT_EQ(result.worst[0], c.worst);
    // The 5 GHz band was left empty, so both of its answers must be 0 and nothing may carry over
    // from band 0.
    EXPECT_EQ(result.best[1], 0u);
    EXPECT_EQ(result.worst[1], 0u);
    // The result carries the request along, so the receiver of the event gets the scores and bad
    // flags together with the choice. The comparison takes in every byte of it.
    EXPECT_EQ(memcmp(&result.req, &req, sizeof(req)), 0);
}

// In FirstOfTheLowestAndHighest the scores 30, 7, 7, 30 tie twice: 6 wins over 11 as the best and
// 1 over 13 as the worst. In NoneBelow100 the 100 already fails the limit, so there is no best
// channel, while 255 still makes 6 the worst.
INSTANTIATE_TEST_SUITE_P(
    Bands, ScanPick,
    testing::Values(PickCase{"NoHits",
                             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
                             std::vector<uint8_t>(13, 0),
                             1,
                             0},
                    PickCase{"FirstOfTheLowestAndHighest", {1, 6, 11, 13}, {30, 7, 7, 30}, 6, 1},
                    PickCase{"NoneBelow100", {1, 6}, {100, 255}, 0, 6},
                    PickCase{"EmptyBand", {}, {}, 0, 0}),
    [](const testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

// ---- parsers ----

std::string repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

// Taken as it stands, the cut line would read as a neighbour at -1 in place of -100, about the
// strongest signal there can be, and would spoil the score of channel 165. A line counts when its
// line end has been read.
TEST(ScanParseSurvey, ACutLastLineIsSkippedTheEarlierOnesKept)
{
    // 4 + 454 * 9 = 4090: the cut at 4096 leaves "165 -1" of the next line.
    const std::string text = ("ch:\n" + repeat("165 -100\n", 460)).substr(0, 4096);
    // Guards the test's own arithmetic: were the header or the line changed in length, the cut
    // would fall elsewhere and the case would no longer test a shortened figure.
    ASSERT_EQ(text.substr(text.size() - 7), "\n165 -1");
    vx_netcfg_survey_list_t list;
    vx_netcfg_scan_parse_survey(text.data(), text.size(), &list);
    ASSERT_EQ(list.count, 454);
    EXPECT_EQ(list.pair[453].channel, 165);
    EXPECT_EQ(list.pair[453].value, 100);
}

// Of these lines two are kept, 36 and 149. A bad line is dropped by itself, without ending the
// parse or borrowing a figure from the line after it, and "-090" is read as decimal 90 in spite of
// its leading zero.
TEST(ScanParseSurvey, LinesAreJudgedOneByOne)
{
    vxtest::LogCapture log;
    const std::string text =
        "ch signal\n"
        "36 -45\n"
        "20 -40\n"   // below 36
        "44\n"       // no blank
        "48 40\n"    // no "-": the next line's is not its
        "-52 -50\n"  // a negative channel
        "56 -\n"     // no figure
        "  \n"
        "149 -090\n";
    vx_netcfg_survey_list_t list;
    vx_netcfg_scan_parse_survey(text.data(), text.size(), &list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.pair[0].channel, 36);
    EXPECT_EQ(list.pair[0].value, 45);
    EXPECT_EQ(list.pair[1].channel, 149);
    EXPECT_EQ(list.pair[1].value, 90);
    // Dropping single lines is no failure of the survey: the error is logged when the header is
    // absent, and here "ch signal" is present.
    EXPECT_TRUE(log.find(kLogger, "failure").empty());
}

// A table without its header line is taken as no survey at all, even though its lines look like
// good pairs. The list comes back empty with an error logged, and the scan can go on with the
// loads.
TEST(ScanParseSurvey, WithoutAHeaderOnlyLoadPointsCount)
{
    vxtest::LogCapture log;
    const std::string text = "36 -45\n40 -45\n";
    vx_netcfg_survey_list_t list;
    vx_netcfg_scan_parse_survey(text.data(), text.size(), &list);
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(
        log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "cat auto scan wifi result failure"));

    // The empty list is passed on as a scan would do it. Channel 36 gets no points from its -45,
    // and 40 gets 21 from its load of 10, which is the lowest load shown here to give points.
    vx_netcfg_scan_req_t req = {};
    setBand(&req.band[1], {36, 40});
    const vx_netcfg_acs_list_t acs = acsOf({{40, 10}});
    vx_netcfg_scan_score_channels(&req, &list, &acs, 0);
    EXPECT_EQ(req.band[1].score[0], 0);
    EXPECT_EQ(req.band[1].score[1], 21);
}

// The survey list has room for 500 pairs and the parser must stop there, whatever the length of
// the text. The 100 lines beyond that are dropped, not written past the array.
TEST(ScanParseSurvey, KeepsAt500Pairs)
{
    const std::string text = "ch\n" + repeat("36 -45\n", 600);
    vx_netcfg_survey_list_t list;
    vx_netcfg_scan_parse_survey(text.data(), text.size(), &list);
    EXPECT_EQ(list.count, 500);
}

// Lines beyond the 28th are dropped, in the order of the text and not by load. With 40 lines the
// last one kept is i = 27, channel 36 + 4 * 27 = 144 with the load 27.
TEST(ScanParseAcs, ListsAndPlansBeyond28LinesAreIgnored)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += std::to_string(36 + 4 * i) + " " + std::to_string(i) + "\n";
    vx_netcfg_acs_list_t list;
    vx_netcfg_scan_parse_acs(text.data(), text.size(), &list);
    ASSERT_EQ(list.count, 28);
    EXPECT_EQ(list.pair[27].channel, 36 + 4 * 27);
    EXPECT_EQ(list.pair[27].value, 27);
}

// "ch load" has no numbers, "40" has no load, and "48 1" has no line end, so its load might be the
// start of a longer figure. The load of 44 is too large for a 32-bit int and is held at 1000000,
// so that the sums made with it later cannot overflow.
TEST(ScanParseAcs, SkipsWhatIsNoPairAndACutLastLine)
{
    const std::string text = "36 12\nch load\n40\n44 99999999999\n48 1";
    vx_netcfg_acs_list_t list;
    vx_netcfg_scan_parse_acs(text.data(), text.size(), &list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.pair[0].channel, 36);
    EXPECT_EQ(list.pair[0].value, 12);
    EXPECT_EQ(list.pair[1].channel, 44);
    EXPECT_EQ(list.pair[1].value, 1000000);
}

// ---- DFS choice ----

struct SortCase {
    const char* name;
    int transMode;
    std::vector<Pair> acs;
    std::vector<Pair> sorted;
};

class DfsSort : public testing::TestWithParam<SortCase> {};

// The list is changed in place. Combining has to come before sorting, because partners are found
// by their neighbouring positions and a sort by the single loads would tear them apart.
TEST_P(DfsSort, CombinesPairsThenSortsByLoad)
{
    const SortCase& c = GetParam();
    vx_netcfg_acs_list_t acs = acsOf(c.acs);
    vx_netcfg_dfs_sort_acs(&acs, c.transMode);
    ASSERT_EQ(acs.count, int(c.sorted.size()));
    for (int i = 0; i < acs.count; ++i) {
        EXPECT_EQ(acs.pair[i].channel, c.sorted[i].channel) << i;
        EXPECT_EQ(acs.pair[i].value, c.sorted[i].value) << i;
    }
}

// In unicast both halves of a pair take the lower load: 36 at 2 and 40 at 9 both become 2, and 100
// at 9 and 104 at 4 both become 4. In broadcast they take a weighed one: 10 and 0 give (7 * 10 + 3
// * 0) / 10 = 7, and 10 and 10 give 10. Equal loads keep their order, so the halves of a pair stay
// side by side after the sort.
INSTANTIATE_TEST_SUITE_P(
    Cases, DfsSort,
    testing::Values(
        SortCase{"Unicast",
                 0,
                 {{36, 2}, {40, 9}, {52, 1}, {56, 9}, {100, 9}, {104, 4}, {149, 50}},
                 {{52, 1}, {56, 1}, {36, 2}, {40, 2}, {100, 4}, {104, 4}, {149, 50}}},
        SortCase{"Broadcast",
                 1,
                 {{36, 10}, {40, 0}, {165, 0}, {161, 0}},
                 {{36, 7}, {40, 7}, {165, 150}, {165, 150}}},
        // A lone last pair keeps its load; in broadcast 165 still gets 150.
        SortCase{"UnicastOddLength", 0, {{36, 5}, {40, 9}, {165, 0}}, {{165, 0}, {36, 5}, {40, 5}}},
        SortCase{"BroadcastOddLength165",
                 1,
                 {{36, 5}, {40, 5}, {165, 0}},
                 {{36, 5}, {40, 5}, {165, 150}}},
        SortCase{
            "BroadcastOddLength", 1, {{36, 10}, {40, 10}, {44, 3}}, {{44, 3}, {36, 10}, {40, 10}}}),
    [](const testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

// ---- DFS change over the simulated driver ----

// A box with its radio driver and an instance whose events go to a recording user.
class NetcfgBox : public testing::Test {
protected:
    // A copy of what the library passed, since its buffer need not outlive the callback.
    struct Event {
        VX_NETCFG_UCMD_E id;
        std::vector<uint8_t> data;
    };

    // The instance is not created here, because some tests still change m_cfg (the mode, a channel
    // list) and the library must see that at its init. Each test calls init() itself once the
    // configuration is complete.
    void SetUp() override
    {
        ASSERT_TRUE(m_radio.ok()) << m_radio.why();
        m_cfg.event_cb = &NetcfgBox::handle;
        m_cfg.user = this;
        m_cfg.chnlist[0] = vxtest::channelList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
        m_cfg.chnlist[1] = vxtest::channelList({36, 40, 44, 48, 149, 153, 157, 161, 165});
        m_cfg.chnlist[2] = vxtest::channelList({36, 40, 44, 48, 149, 153, 157, 161});
    }
    void TearDown() override
    {
        // The handle is null when init() was never reached or failed, or when the test has already
        // ended the instance itself. A FakeClock local to a test is gone by now, so the deinit
        // does not depend on a clock that stands still.
        if (m_handle != nullptr) {
            EXPECT_EQ(vx_netcfg_deinit(m_handle), 0);
        }
    }
    // The order counts. The earlier start's files must be there before the library starts, and the
    // 5 GHz access point must be up before the killall, or it would come on the air afterwards and
    // be heard by the survey. The last call leaves the command log empty, which tests that compare
    // whole command lists rely on.
    void init()
    {
        vxtest::prepareAnEarlierStartsFiles();
        ASSERT_EQ(vx_netcfg_init(&m_handle, &m_cfg), 0);
        vxtest::waitForTheFiveGhzStart();
        // The box's own access points off the air: a survey hears only the fixtures' neighbours.
        std::string ignored;
        vx_run({"/bin/sh", "-c", "killall hostapd hostapd_1 hostapd_2"}, &ignored);
        vxtest::afterTheStart(m_box);
    }

    // Called on the library's threads, so m_events is touched under the mutex. The mode is written
    // into the caller's buffer before the event is recorded, so a recorded GET_TRANS_MODE holds
    // the answer and not the bytes that came in. An answer is given just for a 4-byte buffer, the
    // size of the mode.
    static int handle(VX_NETCFG_UCMD_E id, void* data, uint32_t len, void* user)
    {
        auto* self = static_cast<NetcfgBox*>(user);
        if (id == EM_UCMD_GET_TRANS_MODE && len == 4)
            memcpy(data, &self->m_answerMode, 4);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        const auto* bytes = static_cast<const uint8_t*>(data);
        self->m_events.push_back({id, std::vector<uint8_t>(bytes, bytes + len)});
        return 1;
    }
    // Returns copies, so a test can walk through them without the mutex while the library's
    // threads add more events.
    std::vector<Event> eventsOf(VX_NETCFG_UCMD_E id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Event> found;
        for (const Event& e : m_events)
            if (e.id == id)
                found.push_back(e);
        return found;
    }

    uint8_t monitoringByte()
    {
        // The library's own lock is needed for this byte, because the DFS thread and commands may
        // be using it while the test looks.
        VxNetcfgLock lock(m_handle);
        return m_handle->cfg.dfs_monitor_on;
    }
    void setMonitoringByte(uint8_t on)
    {
        VxNetcfgLock lock(m_handle);
        m_handle->cfg.dfs_monitor_on = on;
    }

    // Runs a call that waits on the process clock to its end, moving the clock meanwhile.
    template <typename Call>
    int withClockMoving(vxtest::FakeClock& clock, Call call)
    {
        // The call gets a thread of its own, because it sleeps on a clock that this thread has to
        // move. Called directly it would never return.
        auto result = std::async(std::launch::async, call);
        EXPECT_TRUE(vxtest::eventually(
            [&] {
                clock.advance(100ms);
                return result.wait_for(0s) == std::future_status::ready;
            },
            60s, 5ms));
        // If the limit above ran out, the failure is recorded and this still blocks until the call
        // ends. The result can be had in no other way.
        return result.get();
    }

    // The order of declaration matters: m_radio takes m_box in its initialiser, so the box must be
    // constructed first, and it is destroyed after the driver.
    vxtest::BoxRoot m_box;
    vxtest::RadioDriver m_radio{m_box};
    vxtest::LogCapture m_log;
    vx_netcfg_cfg_t m_cfg = {};
    vx_netcfg_inst_t* m_handle = nullptr;
    // 0 is unicast. A scan asks for the mode through the event callback and gets this value, so
    // its loads are scored by the unicast rule.
    int32_t m_answerMode = 0;
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

struct ChangeCase {
    const char* name;
    int transMode;
    const char* wlan2Channel;
    const char* wlan1Channel;
    const char* plan;       // wlan2's figure "plan"
    const char* loads;      // wlan2's figure "loads"
    std::vector<int> list;  // the mode's 5 GHz list
    int result;
    const char* written;  // what change_bss_chbw holds afterwards
    std::vector<std::string> commands;
    const char* logged;
};

class DfsChange : public NetcfgBox, public testing::WithParamInterface<ChangeCase> {};

// Runs the whole command against the simulated driver: read wlan2's and wlan1's channels, survey,
// sort the loads, choose, write the driver's file. The error cases leave at different points of
// that path, which the expected command list shows.
TEST_P(DfsChange, ChoosesWritesAndRestoresTheMonitoringByte)
{
    const ChangeCase& c = GetParam();
    m_cfg.trans_mode = c.transMode;
    // Index 1 of the configuration holds the 5 GHz channels for broadcast and index 2 those for
    // unicast. Setting the wrong one would leave the library choosing from the fixture's default
    // list.
    m_cfg.chnlist[c.transMode == 1 ? 1 : 2] = vxtest::channelList(c.list);
    init();
    m_radio.set("wlan2", "channel", c.wlan2Channel);
    m_radio.set("wlan1", "channel", c.wlan1Channel);
    m_radio.set("wlan2", "plan", c.plan);
    m_radio.set("wlan2", "loads", c.loads);
    // The figures set above reach the driver's files with this rewrite. Without it the change
    // could read tables made from the earlier figures.
    ASSERT_TRUE(m_radio.rewrite());
    // The byte starts at 1 so that a way out which left it clear would show. The check after the
    // call covers the failing cases as well: monitoring must go on even when no channel was found.
    setMonitoringByte(1);
    const size_t before = m_box.commands().size();

    // Created after init(), so the start runs in real time and the change's waits alone depend on
    // the moving clock.
    vxtest::FakeClock clock;
    const int result = withClockMoving(
        clock, [&] { return vx_netcfg_ctrl(m_handle, EM_NETCFG_CHANGE_DFS_CHANNEL, nullptr, 0); });

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(m_box.readFile(kDetect + "change_bss_chbw"), c.written);
    const std::vector<std::string> all = m_box.commands();
    // The commands are compared as a whole from here on, so an extra command fails the test just
    // as a missing one does.
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), c.commands);
    EXPECT_EQ(monitoringByte(), 1);
    if (*c.logged != '\0') {
        EXPECT_FALSE(m_log.find(kLogger, c.logged).empty()) << c.logged;
    }
    if (c.result == 0) {
        // The driver's file begins with the channel number, so the text up to the first blank is
        // the channel: "104 0 0 /" gives "104".
        const std::string channel =
            std::string(c.written).substr(0, std::string(c.written).find(' '));
        EXPECT_TRUE(vxtest::eventually([&] { return m_radio.get("wlan2", "channel") == channel; }))
            << "the driver moves wlan2";
    }
}

const std::vector<std::string> kBothChannels = {"iw dev wlan2 info", "iw dev wlan1 info"};

// A candidate must be open in the plan (0), and the walk over the sorted list passes over wlan2's
// own channel, the link's channel and the second halves of pairs. In Broadcast165Pair the raw
// loads favour 165 at 0, but its 150 puts it behind 36 at 20. In NoCandidate the whole plan is
// blocked, so the call fails and nothing is written. NoDfsChannel fails before wlan1 is asked,
// hence its single command.
INSTANTIATE_TEST_SUITE_P(
    Cases, DfsChange,
    testing::Values(
        // Sorted: 52 (the DFS channel), 56, 36 (the link's), 40, 100 (104 is listed), 104.
        ChangeCase{"Unicast100Becomes104",
                   0,
                   "52",
                   "36",
                   "36 0\n40 0\n52 0\n56 0\n100 0\n104 0\n149 0",
                   "36 2\n40 9\n52 1\n56 9\n100 9\n104 4\n149 50",
                   {36, 40, 104, 149},
                   0,
                   "104 0 0 /\n",
                   kBothChannels,
                   "s32AltChannel:104"},
        // 165 has no partner above it: it and its pair weigh 150.
        ChangeCase{"Broadcast165Pair",
                   1,
                   "52",
                   "149",
                   "165 0\n161 0\n36 0\n40 0",
                   "165 0\n161 0\n36 20\n40 20",
                   {36, 40, 161, 165},
                   0,
                   "36 0 0 /\n",
                   kBothChannels,
                   "channel:165 chanload:150"},
        // 48 = 52 - 4 is skipped; 56 is at an odd position; 60 is blocked in the plan.
        ChangeCase{"SkipsBelowTheDfsChannelAndBlocked",
                   0,
                   "52",
                   "36",
                   "48 0\n56 0\n60 1\n64 0\n149 0\n153 0",
                   "",
                   {48, 56, 60, 149},
                   0,
                   "149 0 0 /\n",
                   kBothChannels,
                   "s32AltChannel:149"},
        ChangeCase{"NoCandidate",
                   0,
                   "52",
                   "36",
                   "36 1\n40 1\n44 1\n48 1",
                   "",
                   {36, 40, 44, 48},
                   -1,
                   "",
                   kBothChannels,
                   "no channel for DFS(wlan2) to change to"},
        ChangeCase{"NoDfsChannel",
                   0,
                   "",
                   "36",
                   "",
                   "",
                   {36},
                   -1,
                   "",
                   {"iw dev wlan2 info"},
                   "vx_netcfg_get_pwd cmd:iw dev wlan2 info | grep channel | awk '{print $2}' "
                   "error"},
        ChangeCase{"NoLinkChannel",
                   0,
                   "52",
                   "",
                   "",
                   "",
                   {36},
                   -1,
                   "",
                   kBothChannels,
                   "cmd:iw dev wlan1 info | grep channel | awk '{print $2}' error"}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// Both calls share the driver's files and the monitoring byte, so the second has to wait for the
// first to end. Two changes that ran together could show wlan2 asked twice before wlan1.
TEST_F(NetcfgBox, DfsChangesRunOneAtATime)
{
    init();
    m_radio.set("wlan2", "channel", "52");
    m_radio.set("wlan1", "channel", "36");
    ASSERT_TRUE(m_radio.rewrite());
    vxtest::FakeClock clock;
    auto change = [&] {
        return vx_netcfg_ctrl(m_handle, EM_NETCFG_CHANGE_DFS_CHANNEL, nullptr, 0);
    };
    auto first = std::async(std::launch::async, change);
    auto second = std::async(std::launch::async, change);
    // One loop moves the clock for both calls. The second starts its own wait after the first is
    // done, so the clock must keep going until both have returned.
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            clock.advance(100ms);
            return first.wait_for(0s) == std::future_status::ready &&
                   second.wait_for(0s) == std::future_status::ready;
        },
        60s, 5ms));
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
    // One survey wait after the other: the iw lines of one change never come between another's.
    const std::vector<std::string> commands = m_box.commands();
    // Exactly four lines: init() left the log empty, and each change reads two channels.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], "iw dev wlan2 info");
    EXPECT_EQ(commands[1], "iw dev wlan1 info");
    EXPECT_EQ(commands[2], "iw dev wlan2 info");
    EXPECT_EQ(commands[3], "iw dev wlan1 info");
}

// ---- command 37 ----

struct DfsChannelCase {
    const char* name;
    const char* clm;      // wlan2's channel load figure, "" for none
    const char* channel;  // wlan2's channel, "" for none
    int result;
    const char* logged;
};

class DfsChannel : public NetcfgBox, public testing::WithParamInterface<DfsChannelCase> {};

// The result is the channel number itself, or -1. The load figure decides first: in UnderCac wlan2
// does have channel 52, yet without a load figure it counts as still checking the channel and the
// command fails.
TEST_P(DfsChannel, IsWlan2sOutsideCac)
{
    const DfsChannelCase& c = GetParam();
    init();
    m_radio.set("wlan2", "clm", c.clm);
    m_radio.set("wlan2", "channel", c.channel);
    ASSERT_TRUE(m_radio.rewrite());
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_GET_DFS_CHANNEL, nullptr, 0), c.result);
    EXPECT_FALSE(m_log.find(kLogger, c.logged).empty()) << c.logged;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DfsChannel,
    testing::Values(DfsChannelCase{"OnItsChannel", "30", "52", 52,
                                   "DFS interface current channel: 52"},
                    DfsChannelCase{"UnderCac", "", "52", -1, "wlan2 under CAC"},
                    DfsChannelCase{"OnNoChannel", "30", "", -1, "vx_netcfg_get_pwd cmd:"}),
    [](const testing::TestParamInfo<DfsChannelCase>& info) {
        return std::string(info.param.name);
    });

// ---- the DFS monitor ----

TEST_F(NetcfgBox, MonitorChangesOnceTheLoadWasHighForMoreThan4999Ms)
{
    init();
    m_radio.set("wlan2", "channel", "52");
    m_radio.set("wlan1", "channel", "36");
    m_box.writeFile("/opt/config/chanload.ini", "40\n");
    setMonitoringByte(1);
    vxtest::FakeClock clock;
    vx_netcfg_dfs_timer_t timer = {false, 0};
    const char* const kSwitch = "DFS current channel need to be switched because of interferens";
    // One second apart: 45 starts the timer, 42 and 41 (at or above 40) keep it; at 46, 5000 ms
    // have passed; 48 starts it again.
    const std::vector<std::pair<const char*, size_t>> passes = {
        {"45", 0}, {"50", 0}, {"42", 0}, {"41", 0}, {"44", 0}, {"46", 1}, {"48", 1}};
    // The first pass, at 0 ms, starts the timer and the sixth comes at 5000 ms, the first of them
    // past the limit of 4999. Loads that fall from 50 to 41 do not restart the timer, because they
    // stay at or above the 40 of the file. The second value of a pair is the number of switches
    // logged so far.
    for (const auto& pass : passes) {
        m_radio.set("wlan2", "clm", pass.first);
        ASSERT_TRUE(m_radio.rewrite());
        // Counted before the pass, to tell whether this one is expected to switch. The other
        // passes are called with the clock at rest, because moving it during them would upset the
        // count of exactly 5000 ms.
        const size_t changes = m_log.find(kLogger, kSwitch).size();
        // A pass that changes waits for the change's survey, on the clock; the others do not.
        const int wait =
            changes < pass.second
                ? withClockMoving(clock,
                                  [&] { return vx_netcfg_dfs_monitor_pass(m_handle, &timer); })
                : vx_netcfg_dfs_monitor_pass(m_handle, &timer);
        EXPECT_EQ(wait, 1000);
        EXPECT_EQ(m_log.find(kLogger, kSwitch).size(), pass.second) << "load " << pass.first;
        // The switch clears the timer, so a load that is high again must last for the full time
        // once more before the next change.
        EXPECT_EQ(timer.running, pass.first != std::string("46")) << "load " << pass.first;
        clock.advance(1000ms);  // the monitor's second between passes
    }
    EXPECT_EQ(m_box.readFile(kDetect + "change_bss_chbw"), "44 0 0 /\n");
    EXPECT_EQ(monitoringByte(), 1);
}

// The limit is the first figure of the file, and the load counts as high when it is equal or
// above. Without a usable positive figure (no file, an empty one, text, 0 or a negative number)
// the limit is 25.
struct ThresholdCase {
    const char* name;
    const char* ini;  // nullptr: no file
    const char* clm;
    bool timerRuns;
};

class DfsThreshold : public NetcfgBox, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(DfsThreshold, AHighLoadStartsTheTimer)
{
    const ThresholdCase& c = GetParam();
    init();
    if (c.ini != nullptr)
        m_box.writeFile("/opt/config/chanload.ini", c.ini);
    m_radio.set("wlan2", "clm", c.clm);
    ASSERT_TRUE(m_radio.rewrite());
    setMonitoringByte(1);
    // A single pass can do no more than start the timer, so no change is made and the test needs
    // no moving clock.
    vx_netcfg_dfs_timer_t timer = {false, 0};
    EXPECT_EQ(vx_netcfg_dfs_monitor_pass(m_handle, &timer), 1000);
    EXPECT_EQ(timer.running, c.timerRuns);
}

INSTANTIATE_TEST_SUITE_P(Cases, DfsThreshold,
                         testing::Values(ThresholdCase{"NoFile25", nullptr, "25", true},
                                         ThresholdCase{"NoFileBelow25", nullptr, "24", false},
                                         ThresholdCase{"Empty25", "", "25", true},
                                         ThresholdCase{"Above", "40\n", "30", false},
                                         ThresholdCase{"TextCounts25", "busy\n", "24", false},
                                         ThresholdCase{"TextCounts25High", "busy\n", "30", true},
                                         ThresholdCase{"ZeroCounts25", "0\n", "24", false},
                                         ThresholdCase{"NegativeCounts25", "-5\n", "24", false},
                                         // 300 is held at 255, not cut to the byte 44.
                                         ThresholdCase{"LoadHeldAt255", "250\n", "300", true}),
                         [](const testing::TestParamInfo<ThresholdCase>& info) {
                             return std::string(info.param.name);
                         });

// A load of 90 is far above any limit used here, so a timer that stays off can be put down to the
// cleared byte alone. The pass still asks for the usual second, so the monitor takes up its work
// soon after the byte is set again.
TEST_F(NetcfgBox, MonitorPausesWhileTheByteIsClear)
{
    init();
    m_radio.set("wlan2", "clm", "90");
    ASSERT_TRUE(m_radio.rewrite());
    setMonitoringByte(0);
    vx_netcfg_dfs_timer_t timer = {false, 0};
    EXPECT_EQ(vx_netcfg_dfs_monitor_pass(m_handle, &timer), 1000);
    EXPECT_FALSE(timer.running);
}

TEST_F(NetcfgBox, UnderCacTheMonitorWaits60sAndStopEndsTheWait)
{
    init();
    vxtest::FakeClock clock;                  // stands still: only the stop can end the wait
    ASSERT_EQ(vx_netcfg_start(m_handle), 0);  // with the DFS thread
    ASSERT_TRUE(
        vxtest::eventually([&] { return !m_log.find(kLogger, "wlan2 under CAC or NOP").empty(); }));
    // This test never sets the byte, so the value shows that the library itself has monitoring on
    // after its start.
    EXPECT_EQ(monitoringByte(), 1);
    auto stopped = std::async(std::launch::async, [&] { return vx_netcfg_stop(m_handle); });
    ASSERT_EQ(stopped.wait_for(vxtest::realTimeLimit(30s)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), 0);
}

// ---- the scan ----

vx_netcfg_scan_req_t scanRequest()
{
    vx_netcfg_scan_req_t req = {};
    setBand(&req.band[0], {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    setBand(&req.band[1], {36, 40, 44, 48, 149, 153, 157, 161, 165});
    return req;
}

class NetcfgScan : public NetcfgBox {
protected:
    // The neighbours feed the survey and the loads feed the second table. Both are set after
    // init(), when the box's own access points are already off the air.
    void SetUp() override
    {
        NetcfgBox::SetUp();
        init();
        m_box.writeFile("/sim/neighbours", readHostFixture("neighbours"));
        m_radio.set("wlan2", "loads", "36 12\n40 3");
        ASSERT_TRUE(m_radio.rewrite());
    }
    static std::string readHostFixture(const std::string& name)
    {
        return vxtest::readHostFile(kFixtures + "/" + name);
    }
    int startScan()
    {
        vx_netcfg_scan_req_t req = scanRequest();
        return vx_netcfg_ctrl(m_handle, EM_NETCFG_START_SCAN, &req, sizeof(req));
    }
    // Starts a scan and waits until its survey has been asked of the driver.
    void startSurvey()
    {
        // A marker text the driver would not write. Once it has gone, the scan has asked for its
        // survey, so a stop or a second start that follows meets a running scan.
        m_box.writeFile(kDetect + "survey_info", "none yet\n");
        ASSERT_EQ(startScan(), 0);
        ASSERT_TRUE(vxtest::eventually(
            [&] { return m_box.readFile(kDetect + "survey_info") != "none yet\n"; }));
    }
    // A whole scan on a moving clock, once the driver has surveyed: its event 6.
    vx_netcfg_scan_result_t fullScan(vxtest::FakeClock& clock)
    {
        // Counted first, so that a second scan in the same test waits for its own event and not
        // for the one already there.
        const size_t before = eventsOf(EM_UCMD_SCAN_RESULT).size();
        m_box.writeFile(kDetect + "survey_info", "none yet\n");
        EXPECT_EQ(startScan(), 0);
        // The driver works in real time while the library waits on the test clock. The clock must
        // stand still until the table, which starts with "index", is written; moved earlier, it
        // could end the library's wait while the file still held the marker.
        EXPECT_TRUE(vxtest::eventually(
            [&] { return m_box.readFile(kDetect + "survey_info").compare(0, 5, "index") == 0; }));
        EXPECT_TRUE(vxtest::eventually(
            [&] {
                clock.advance(100ms);
                return eventsOf(EM_UCMD_SCAN_RESULT).size() > before;
            },
            60s, 5ms));
        vx_netcfg_scan_result_t result = {};
        const std::vector<Event> results = eventsOf(EM_UCMD_SCAN_RESULT);
        // The size is checked before the copy. After a missing or odd event the result stays
        // zeroed, and the caller's comparisons fail on that instead of reading past the data.
        if (results.size() > before && results.back().data.size() == sizeof(result))
            memcpy(&result, results.back().data.data(), sizeof(result));
        return result;
    }
};

TEST_F(NetcfgScan, AFullScanReportsTheGoldenRecord)
{
    vxtest::FakeClock clock;
    const vx_netcfg_scan_result_t result = fullScan(clock);
    // The receiver copies the event as a plain record, so its size is part of the interface. A
    // changed field would show here before the bytes are compared.
    ASSERT_EQ(eventsOf(EM_UCMD_SCAN_RESULT).back().data.size(), 360u);

    // The fixtures' air: 149 at -45 (21 points), 36 at -70 (11); loads 36: 12 (21), 40: 3.
    vx_netcfg_scan_result_t golden;
    // The comparison goes over raw bytes, so the record starts from zeros and nothing is left
    // undefined in it.
    memset(&golden, 0, sizeof(golden));
    golden.req = scanRequest();
    golden.req.band[1].score[0] = 32;
    golden.req.band[1].bad[0] = 1;
    golden.req.band[1].score[4] = 21;
    golden.req.band[1].bad[4] = 1;
    golden.best[0] = 1;
    // 40 has a load of 3, which gives no points, and is the first channel with a score of 0. In
    // the 2.4 GHz band nothing was heard, so the best is the first channel, 1, and there is no
    // worst.
    golden.best[1] = 40;
    golden.worst[0] = 0;
    golden.worst[1] = 36;
    EXPECT_TRUE(vxtest::hasGoldenBytes(result, vxtest::bytesOf(golden)));
    EXPECT_EQ(eventsOf(EM_UCMD_GET_TRANS_MODE).size(), 1u);
    EXPECT_FALSE(m_log.find(kLogger, "channel:36 chanload:12").empty());

    // A neighbour on 149 more, and a second scan after the first is done.
    m_box.writeFile("/sim/neighbours",
                    readHostFixture("neighbours") + "149 -60 aa:bb:cc:dd:ee:02 Neighbour Two\n");
    const vx_netcfg_scan_result_t again = fullScan(clock);
    // The neighbour at -60 gives another 21 points: 21 + 21 = 42. Channel 36 stays at 32, which
    // shows that the second scan starts from fresh scores and does not add to those of the first.
    EXPECT_EQ(again.req.band[1].score[4], 42);
    EXPECT_EQ(again.req.band[1].score[0], 32);
}

// The refusal must not disturb the scan that is running: the stop afterwards still finds it and
// clears the handle's scan pointer.
TEST_F(NetcfgScan, ASecondStartIsRefusedWhileOneRuns)
{
    startSurvey();
    EXPECT_EQ(startScan(), -1);
    EXPECT_FALSE(m_log.find(kLogger, "scan already running").empty());
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_STOP_SCAN, nullptr, 0), 0);
    EXPECT_EQ(m_handle->scan, nullptr);
}

TEST_F(NetcfgScan, StopDuringTheSurveyEndsItWithoutAReport)
{
    startSurvey();
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_STOP_SCAN, nullptr, 0), 0);
    EXPECT_EQ(m_handle->scan, nullptr);
    // The stop has returned, so the scan is over and no late event can follow. A stop without a
    // scan is no error and returns 0 as well.
    EXPECT_TRUE(eventsOf(EM_UCMD_SCAN_RESULT).empty());
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_STOP_SCAN, nullptr, 0), 0) << "none runs now";
}

TEST_F(NetcfgScan, DeinitDuringTheScanEndsIt)
{
    startSurvey();
    EXPECT_EQ(vx_netcfg_deinit(m_handle), 0);
    // The instance is gone, so the handle is cleared to keep TearDown from ending it a second
    // time.
    m_handle = nullptr;
    EXPECT_TRUE(eventsOf(EM_UCMD_SCAN_RESULT).empty());
}

TEST_F(NetcfgScan, WithoutWlan2TheScanReadsWlan1sFiles)
{
    // The presence of this file tells the box to have no wlan2; its content plays no part.
    m_box.writeFile("/tmp/no_wlan2", "");
    m_radio.set("wlan1", "loads", "44 30");
    ASSERT_TRUE(m_radio.rewrite());
    vxtest::FakeClock clock;
    const size_t before = m_box.readFile(kDetect + "survey_info").size();
    m_box.writeFile("/proc/net/rtl88x2cu_5G/wlan1/survey_info", "none yet\n");
    ASSERT_EQ(startScan(), 0);
    ASSERT_TRUE(vxtest::eventually([&] {
        return m_box.readFile("/proc/net/rtl88x2cu_5G/wlan1/survey_info").compare(0, 5, "index") ==
               0;
    }));
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            clock.advance(100ms);
            return !eventsOf(EM_UCMD_SCAN_RESULT).empty();
        },
        60s, 5ms));
    vx_netcfg_scan_result_t result;
    memcpy(&result, eventsOf(EM_UCMD_SCAN_RESULT)[0].data.data(), sizeof(result));
    // The load of 30 gives 44 its 21 points. Channel 36 keeps just the 11 of its neighbour at -70;
    // had wlan2's load of 12 been read, it would stand at 32.
    EXPECT_EQ(result.req.band[1].score[2], 21) << "wlan1's load of 44";
    EXPECT_EQ(result.req.band[1].score[0], 11) << "no load points from wlan2's 36";
    // The size of wlan2's table is unchanged, a sign that no survey was asked of that interface.
    EXPECT_EQ(m_box.readFile(kDetect + "survey_info").size(), before);
}

// ---- the driver's tables ----

TEST(DriverTables, TheStandInWritesTheFixtures)
{
    vxtest::BoxRoot box;
    vxtest::RadioDriver radio(box);
    ASSERT_TRUE(radio.ok()) << radio.why();
    box.writeFile("/sim/neighbours", vxtest::readHostFile(kFixtures + "/neighbours"));
    radio.set("wlan2", "loads", "36 12\n40 3");
    radio.set("wlan2", "clm", "44");
    ASSERT_TRUE(radio.rewrite());
    for (const char* file : {"survey_info", "acs", "chan_plan", "chan_load"})
        EXPECT_EQ(box.readFile(kDetect + file), vxtest::readHostFile(kFixtures + "/" + file))
            << file;
}

}  // namespace
