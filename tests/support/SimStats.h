#ifndef VX_TEST_SIM_STATS_H
#define VX_TEST_SIM_STATS_H

#include <stdint.h>

#include <map>
#include <sstream>
#include <string>

namespace vxtest {

// Reading the publications of the simulated units in a box root ("sim/vo_stats",
// "sim/venc_stats", "sim/ao_stats", ...): lines of name and value pairs, such as "time_us
// <us>" or "dev <n> refreshes <count> shown <count> ...".

// The figures of one line by name; a pair whose value is no number (a codec name) is left out.
inline std::map<std::string, uint64_t> simStatsFigures(const std::string& line)
{
    std::map<std::string, uint64_t> figures;
    std::istringstream words(line);
    std::string name, value;
    while (words >> name >> value) {
        try {
            figures[name] = std::stoull(value);
        } catch (const std::exception&) {
        }
    }
    return figures;
}

// The figures of the line that begins "<kind> <index>" (kind among them, with the index);
// empty when the text holds no such line.
inline std::map<std::string, uint64_t> simStatsLine(const std::string& text,
                                                    const std::string& kind, uint64_t index)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(kind + " ", 0) != 0)
            continue;
        std::map<std::string, uint64_t> figures = simStatsFigures(line);
        if (figures.count(kind) != 0 && figures[kind] == index)
            return figures;
    }
    return {};
}

// The publication's time ("time_us"), 0 without one.
inline uint64_t simStatsTime(const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, uint64_t> figures = simStatsFigures(line);
        if (figures.count("time_us") != 0)
            return figures["time_us"];
    }
    return 0;
}

}  // namespace vxtest

#endif
