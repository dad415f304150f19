// The Wi-Fi driver's scan tables as the Wi-Fi library reads them through their pipelines: the
// survey ("channel signal" lines after a header), the ACS list and the channel plan ("channel
// value" lines). The input is the pipelines' output; it is also read cut at 4096 bytes (the
// scan's reads) and at 256 bytes (the DFS change's), and the lists it gives are scored, picked
// from and sorted as the scan and the DFS change do.
#include "FuzzTarget.h"
#include "vx_netcfg_scan.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

const std::string kDetect = "/proc/net/rtl88x2cu_detect_5G/wlan2/";

// What the library's pipelines print of what the simulated driver writes for the figures
// (sim/radiod write), whole and cut as the library reads it.
void driverTables(vxfuzz::Seeds& seeds, const std::string& name, const std::string& neighbours,
                  const std::string& loads, const std::string& plan)
{
    const vxtest::BoxRoot& box = vxfuzz::box();
    box.writeFile("/sim/neighbours", neighbours);
    box.writeFile("/sim/radio/wlan2/loads", loads);
    box.writeFile("/sim/radio/wlan2/plan", plan);
    const std::string command = "'" VX_SIM_DIR "/radiod' write '" + box.dir() + "'";
    vxfuzz::require(std::system(command.c_str()) == 0, "the driver writes its files");
    const struct {
        const char* suffix;
        const char* file;
        const char* filter;
    } pipelines[] = {
        {"survey", "survey_info", "awk '{print $3,$4}'"},
        {"acs", "acs", "awk '$2>13&&$2<170 {print $2,$4}'"},
        {"plan", "chan_plan", "awk '$1>14&&$1<170 {print $1,$3}'"},
    };
    for (const auto& pipeline : pipelines) {
        std::string text;
        vxfuzz::require(vx_netcfg_read_output(
                            "cat '" + box.path(kDetect + pipeline.file) + "' | " + pipeline.filter,
                            1 << 20, &text),
                        "the pipeline runs");
        seeds.add(name + "-" + pipeline.suffix, text);
        if (text.size() > 4096)
            seeds.add(name + "-" + pipeline.suffix + "-4096", text.substr(0, 4096));
        if (text.size() > 256)
            seeds.add(name + "-" + pipeline.suffix + "-256", text.substr(0, 256));
    }
}

std::string crowdedAir()
{
    std::string air;
    for (int i = 0; i < 600; ++i)
        air += std::to_string(i % 2 == 0 ? 36 : 165) + " -" + std::to_string(40 + i % 60) +
               " 02:00:00:00:" + std::to_string(10 + i % 90) + ":00 NET" + std::to_string(i) + "\n";
    return air;
}

void requireList(int count, int limit)
{
    vxfuzz::require(count >= 0 && count <= limit, "a list within its room");
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    driverTables(seeds, "empty", "", "", "");
    driverTables(seeds, "air", "149 -45 02:11:22:33:44:55 VXTX_5G\n36 -70 aa:bb:cc:dd:ee:ff N\n",
                 "36 12\n40 3\n149 80\n", "");
    driverTables(seeds, "plan", "", "100 4\n104 9\n165 0\n",
                 "36 0\n40 0\n52 1\n56 1\n100 0\n104 0\n165 0\n");
    driverTables(seeds, "crowded", crowdedAir(), "", "");
    for (const char* word : {"ch", " signal", "\n", " -", "36 ", "100 ", "165 ", "-"})
        seeds.word(word);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string whole(reinterpret_cast<const char*>(data), size);
    for (size_t limit : {whole.size(), size_t(4096), size_t(256)}) {
        const std::string text = whole.substr(0, std::min(limit, whole.size()));
        vx_netcfg_survey_list_t survey;
        vx_netcfg_scan_parse_survey(text.data(), text.size(), &survey);
        requireList(survey.count, VX_NETCFG_SURVEY_MAX);
        for (int i = 0; i < survey.count; ++i)
            vxfuzz::require(survey.pair[i].channel >= 36, "only 5 GHz channels are surveyed");
        vx_netcfg_acs_list_t acs;
        vx_netcfg_scan_parse_acs(text.data(), text.size(), &acs);
        requireList(acs.count, VX_NETCFG_ACS_MAX);

        vx_netcfg_scan_req_t req = {};
        for (vx_netcfg_scan_band_t& band : req.band) {
            band.count = uint32_t(std::min(acs.count, int(VX_NETCFG_MAX_CHANNELS)));
            for (uint32_t k = 0; k < band.count; ++k)
                band.channels[k] = uint32_t(acs.pair[k].channel);
        }
        for (int mode : {-1, 0, 1}) {
            vx_netcfg_scan_req_t scored = req;
            vx_netcfg_scan_score_channels(&scored, &survey, &acs, mode);
            vx_netcfg_scan_result_t result;
            vx_netcfg_scan_pick_channels(&scored, &result);
            vx_netcfg_acs_list_t sorted = acs;
            vx_netcfg_dfs_sort_acs(&sorted, mode);
            for (int i = 1; i < sorted.count; ++i)
                vxfuzz::require(sorted.pair[i - 1].value <= sorted.pair[i].value, "sorted by load");
            vx_chnlist_info_t lists[3] = {};
            lists[1].chnum = lists[2].chnum = 28;
            for (int k = 0; k < 28; ++k)
                lists[1].chnlist[k] = lists[2].chnlist[k] = 36 + 4 * k;
            const int channel = vx_netcfg_dfs_pick_channel(&sorted, &acs, lists, mode, 52, 36);
            vxfuzz::require(channel == 0 || (channel != 52 && channel != 48 && channel != 36),
                            "never the DFS channel, the one below it or the link's");
        }
    }
    return 0;
}
