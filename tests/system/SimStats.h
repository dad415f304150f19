#ifndef VX_TEST_SIM_STATS_H
#define VX_TEST_SIM_STATS_H

#include <stdint.h>

#include <map>
#include <sstream>
#include <string>

namespace vxtest {

// The figures of one line of a simulated unit's publication in a box root ("sim/vo_stats",
// "sim/venc_stats", "sim/ao_stats", ...): the line that begins "<kind> <index>", as its name and
// value pairs; empty when the text holds no such line.
inline std::map<std::string, uint64_t> simStatsLine(const std::string& text,
                                                    const std::string& kind, int index)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string first;
        int number = -1;
        if (!(fields >> first >> number) || first != kind || number != index)
            continue;
        std::map<std::string, uint64_t> figures;
        std::string name, value;
        while (fields >> name >> value) {
            try {
                figures[name] = std::stoull(value);
            } catch (const std::exception&) {
                // a text value (a codec name): not a figure
            }
        }
        return figures;
    }
    return {};
}

}  // namespace vxtest

#endif
