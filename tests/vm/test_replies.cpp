// The committed replies of Debian's Wi-Fi tools (tests/vm/replies, which the stand-ins copy)
// still are what the tools answer: the VM recaptures them and each must match, line for line
// where the index says "exact", and in its keys (the text before each line's first colon) where
// counters, times and rates change from run to run. A change of Debian's tools fails here; then
// tests/vm/capture-replies writes the new replies and the stand-ins follow them.
#include "BoxRoot.h"
#include "VmHarness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

const std::string kVmDir = VX_VM_SOURCE_DIR;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each line's key: the text before its first colon, the whole line when it has none.
std::vector<std::string> keysOf(const std::string& text)
{
    std::vector<std::string> keys;
    for (const std::string& line : linesOf(text))
        keys.push_back(line.substr(0, line.find(':')));
    return keys;
}

TEST(Replies, RecapturedRepliesMatchTheCommittedOnes)
{
    vxtest::VmHarness vm;
    VXTEST_REQUIRE_VM(vm);
    vxtest::BoxRoot share;
    vxtest::VmOptions options;
    options.radios = 6;
    options.country = "CN";
    options.modules = {"bridge"};
    options.share = share.dir();
    options.timeout = std::chrono::seconds(200);

    auto result = vm.run("sh " + kVmDir + "/capture.sh " + share.dir(), options);
    ASSERT_EQ(result.status, 0) << result.output << result.log;

    const std::string committed = kVmDir + "/replies";
    std::string index = vxtest::readHostFile(committed + "/index");
    ASSERT_FALSE(index.empty()) << "no " << committed << "/index";
    EXPECT_EQ(vxtest::readHostFile(share.dir() + "/index"), index)
        << "the replies' commands or exit statuses changed";
    for (const std::string& entry : linesOf(index)) {
        std::istringstream fields(entry);
        std::string name, status, compare;
        std::getline(fields, name, '\t');
        std::getline(fields, status, '\t');
        std::getline(fields, compare, '\t');
        std::string before = vxtest::readHostFile(committed + "/" + name + ".out");
        std::string now = vxtest::readHostFile(share.dir() + "/" + name + ".out");
        if (compare == "keys")
            EXPECT_EQ(keysOf(now), keysOf(before)) << name << " now:\n" << now;
        else
            EXPECT_EQ(now, before) << name;
    }
}

}  // namespace
