#include "vx_netcfg_scan.h"

#include "vx_log.h"
#include "vx_misc.h"
#include "vx_netcfg_bodies.h"
#include "vx_netcfg_events.h"
#include "vx_path.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace {

const char* const kLogger = "system.scan";
const size_t kScanReadLimit = 4096;
const int32_t kFigureLimit = 1000000;

// The context of one scan, owned by the instance (inst->scan) from command 2 until command 3,
// deinit or the next command 2 frees it. Only the scan thread writes its state and lists.
struct VxNetcfgScan {
    vx_netcfg_inst_t* inst;
    std::thread thread;
    std::atomic<bool> running{true};  // cleared by command 3 or by the thread after its report
    std::atomic<bool> done{false};    // set by the thread as its last step
    int state = 1;  // 0 done, 1 started, 2 survey due, 3 ACS read due, 4 scoring due, 5 report due
    int trans_mode = -1;
    vx_netcfg_scan_req_t work;
    vx_netcfg_survey_list_t survey;
    vx_netcfg_acs_list_t acs;
};

VxNetcfgScan* scanOf(vx_netcfg_inst_t* inst)
{
    return static_cast<VxNetcfgScan*>(inst->scan);
}

// The interface whose driver files the scan reads: wlan1 on a box without the DFS radio.
const char* scanIface()
{
    return access(vx_path("/tmp/no_wlan2").c_str(), F_OK) == 0 ? "wlan1" : "wlan2";
}

// Calls line(begin, end) for each line of the text that ends with a line end, from offset on.
template <typename Line>
void forEachWholeLine(const std::string& text, size_t offset, Line line)
{
    while (offset < text.size()) {
        const size_t end = text.find('\n', offset);
        if (end == std::string::npos)
            return;  // cut short: its figures may be cut too
        if (!line(text.substr(offset, end - offset)))
            return;
        offset = end + 1;
    }
}

uint8_t saturatedAdd(uint8_t score, int points)
{
    return uint8_t(std::min(int(score) + points, int(VX_NETCFG_SCORE_MAX)));
}

int surveyPoints(int32_t figure)
{
    if (figure < 66)
        return 21;
    if (figure < 76)
        return 11;
    if (figure < 86)
        return 7;
    return 2;
}

uint32_t bandCount(const vx_netcfg_scan_band_t& band)
{
    return std::min<uint32_t>(band.count, VX_NETCFG_MAX_CHANNELS);
}

// ---- the scan thread's steps ----

void survey(VxNetcfgScan* scan)
{
    const char* iface = scanIface();
    const std::string file = vx_netcfg_driver_file(iface, "survey_info");
    vx_system_cmd(("echo 1 > " + file).c_str(), 1);
    if (!vx_netcfg_wait_ms(5000, [scan] { return scan->running.load(); }))
        return;
    std::string text;
    vx_netcfg_read_output("cat " + file + " | awk '{print $3,$4}'", kScanReadLimit, &text);
    vx_netcfg_scan_parse_survey(text.data(), text.size(), &scan->survey);
}

void readAcs(VxNetcfgScan* scan)
{
    std::string text;
    vx_netcfg_read_output(
        "cat " + vx_netcfg_driver_file(scanIface(), "acs") + " | awk '$2>13&&$2<170 {print $2,$4}'",
        kScanReadLimit, &text);
    vx_netcfg_scan_parse_acs(text.data(), text.size(), &scan->acs);
}

void report(VxNetcfgScan* scan)
{
    vx_netcfg_scan_result_t result;
    vx_netcfg_scan_pick_channels(&scan->work, &result);
    vx_netcfg_notify_scan_result(scan->inst, &result);
}

void scanProc(VxNetcfgScan* scan)
{
    prctl(PR_SET_NAME, "netcfg_scan", 0, 0, 0);
    vx_netcfg_get_transmode(scan->inst, &scan->trans_mode);
    while (scan->running) {
        switch (scan->state) {
            case 1:
                scan->state = 2;
                break;
            case 2:
                survey(scan);
                scan->state = 3;
                break;
            case 3:
                readAcs(scan);
                scan->state = 4;
                break;
            case 4:
                vx_netcfg_scan_score_channels(&scan->work, &scan->survey, &scan->acs,
                                              scan->trans_mode);
                scan->state = 5;
                break;
            case 5:
                report(scan);
                scan->state = 0;
                break;
            default:
                scan->running = false;
                break;
        }
    }
    scan->done = true;
}

// Ends a scan's thread and frees its context (already taken out of the instance).
void endScan(vx_netcfg_inst_t* inst, VxNetcfgScan* scan)
{
    scan->running = false;
    if (scan->thread.joinable())
        scan->thread.join();
    VxNetcfgLock lock(inst);
    delete scan;
}

}  // namespace

// ---- parsers ----

void vx_netcfg_scan_parse_survey(const char* text, size_t len, vx_netcfg_survey_list_t* list)
{
    list->count = 0;
    const std::string survey(text, len);
    const size_t header = survey.find("ch");
    if (header == std::string::npos) {
        VX_LOG(kLogger, VX_LOG_ERROR, "cat auto scan wifi result failure");
        return;
    }
    const size_t headerEnd = survey.find('\n', header);
    if (headerEnd == std::string::npos)
        return;
    forEachWholeLine(survey, headerEnd + 1, [list](const std::string& line) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos)
            return true;
        const int32_t channel = vx_netcfg_decimal(line.substr(0, blank).c_str());
        const size_t dash = line.find('-', blank);
        if (channel < 36 || dash == std::string::npos)
            return true;
        const std::string digits = line.substr(dash + 1);
        if (digits.empty() || digits[0] < '0' || digits[0] > '9')
            return true;
        list->pair[list->count++] = {channel, vx_netcfg_decimal(digits.c_str())};
        return list->count < VX_NETCFG_SURVEY_MAX;
    });
}

void vx_netcfg_scan_parse_acs(const char* text, size_t len, vx_netcfg_acs_list_t* list)
{
    list->count = 0;
    forEachWholeLine(std::string(text, len), 0, [list](const std::string& line) {
        const char* start = line.c_str();
        char* end = nullptr;
        const long long channel = strtoll(start, &end, 10);
        if (end == start)
            return true;
        const char* second = end;
        const long long value = strtoll(second, &end, 10);
        if (end == second)
            return true;
        auto held = [](long long figure) {
            return int32_t(
                std::max<long long>(-kFigureLimit, std::min<long long>(figure, kFigureLimit)));
        };
        list->pair[list->count++] = {held(channel), held(value)};
        return list->count < VX_NETCFG_ACS_MAX;
    });
}

// ---- scoring ----

void vx_netcfg_scan_score_channels(vx_netcfg_scan_req_t* req, const vx_netcfg_survey_list_t* survey,
                                   const vx_netcfg_acs_list_t* acs, int trans_mode)
{
    for (int i = 0; i < survey->count; ++i) {
        const vx_netcfg_chan_pair_t& heard = survey->pair[i];
        for (vx_netcfg_scan_band_t& band : req->band) {
            for (uint32_t k = 0; k < bandCount(band); ++k) {
                if (int64_t(band.channels[k]) != heard.channel)
                    continue;
                band.score[k] = saturatedAdd(band.score[k], surveyPoints(heard.value));
                if (band.score[k] > 19)
                    band.bad[k] = 1;
            }
        }
    }
    if (trans_mode != 0 && trans_mode != 1)
        return;  // the mode is not known: no load points
    vx_netcfg_scan_band_t& band5g = req->band[1];
    for (int i = 0; i < acs->count; ++i) {
        const int32_t channel = acs->pair[i].channel;
        int32_t load = acs->pair[i].value;
        if (trans_mode == 1) {
            // The channel and the one above it, weighed 70/30.
            const int32_t above = i + 1 < acs->count ? acs->pair[i + 1].value : 0;
            load = (7 * load + 3 * above) / 10;
        }
        for (uint32_t k = 0; k < bandCount(band5g); ++k) {
            if (int64_t(band5g.channels[k]) != channel)
                continue;
            VX_LOG(kLogger, VX_LOG_DEBUG, "channel:%d chanload:%d", channel, load);
            if (load > 9) {
                band5g.score[k] = saturatedAdd(band5g.score[k], 21);
                band5g.bad[k] = 1;
            }
        }
    }
}

void vx_netcfg_scan_pick_channels(const vx_netcfg_scan_req_t* req, vx_netcfg_scan_result_t* result)
{
    memset(result, 0, sizeof(*result));
    result->req = *req;
    for (int b = 0; b < 2; ++b) {
        const vx_netcfg_scan_band_t& band = req->band[b];
        int bestScore = 100;  // the best must score below 100
        int worstScore = 0;   // the worst must score above 0
        for (uint32_t k = 0; k < bandCount(band); ++k) {
            if (band.score[k] < bestScore) {
                bestScore = band.score[k];
                result->best[b] = band.channels[k];
            }
            if (band.score[k] > worstScore) {
                worstScore = band.score[k];
                result->worst[b] = band.channels[k];
            }
        }
    }
}

// ---- commands 2 and 3 ----

int vx_netcfg_start_scan(vx_netcfg_inst_t* inst, const vx_netcfg_scan_req_t* req)
{
    VxNetcfgScan* finished = nullptr;
    {
        VxNetcfgLock lock(inst);
        VxNetcfgScan* current = scanOf(inst);
        if (current != nullptr && !current->done) {
            VX_LOG(kLogger, VX_LOG_ERROR, "scan already running");
            return -1;
        }
        VxNetcfgScan* scan = new (std::nothrow) VxNetcfgScan();
        if (scan == nullptr) {
            VX_LOG(kLogger, VX_LOG_ERROR, "malloc fail");
            return -1;
        }
        scan->inst = inst;
        scan->work = *req;
        try {
            scan->thread = std::thread(scanProc, scan);
        } catch (const std::system_error& error) {
            VX_LOG(kLogger, VX_LOG_ERROR, "create scan thread failure: %s", error.what());
            delete scan;
            return -1;
        }
        finished = current;
        inst->scan = scan;
    }
    if (finished != nullptr)
        endScan(inst, finished);
    return 0;
}

int vx_netcfg_stop_scan(vx_netcfg_inst_t* inst)
{
    VxNetcfgScan* scan;
    {
        VxNetcfgLock lock(inst);
        scan = scanOf(inst);
        inst->scan = nullptr;
    }
    if (scan != nullptr)
        endScan(inst, scan);
    return 0;
}
