/*
 * Compares two byte vectors and, when they differ, reports both sizes, the first differing offset
 * and both as hex, sixteen bytes a line.
 */
#include "GoldenBytes.h"

#include <cstdio>
#include <string>

namespace vxtest {

namespace {
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Two digits, a separator and the terminating null fill it exactly.
    char pair[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(pair, sizeof(pair), i % 16 == 15 ? "%02x\n" : "%02x ", bytes[i]);
        text += pair;
    }
    return text;
}
}  // namespace

testing::AssertionResult matchesGoldenBytes(const std::vector<uint8_t>& actual,
                                            const std::vector<uint8_t>& golden)
{
    if (actual == golden)
        return testing::AssertionSuccess();
    size_t first = 0;
    // Stops at the shorter end too: four bytes that match the start of six give byte 4.
    while (first < actual.size() && first < golden.size() && actual[first] == golden[first])
        ++first;
    return testing::AssertionFailure()
           << actual.size() << " bytes, " << golden.size() << " golden; first difference at byte "
           << first << "\nactual:\n"
           << hex(actual) << "\ngolden:\n"
           << hex(golden);
}

}  // namespace vxtest
