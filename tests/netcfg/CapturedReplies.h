#ifndef VX_TEST_CAPTURED_REPLIES_H
#define VX_TEST_CAPTURED_REPLIES_H

// The replies of the board's tools that the Wi-Fi test VM captured (tests/vm/replies: an index
// line "NAME<TAB>STATUS<TAB>COMPARE<TAB>COMMAND" and NAME.out each), and the box's own answer to
// the same command, for the tests of the stand-ins that copy them.

#include "BoxRoot.h"
#include "RadioDriver.h"
#include "vx_exec.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vxtest {

struct Reply {
    int status = -1;
    std::string compare;  // "exact", or "keys" where values change from run to run
    std::string command;
    std::string output;  // standard output and error together
};

// The committed replies by name, from their index in dir.
inline std::map<std::string, Reply> committedReplies(const std::string& dir)
{
    std::map<std::string, Reply> replies;
    std::istringstream index(readHostFile(dir + "/index"));
    for (std::string line; std::getline(index, line);) {
        std::istringstream fields(line);
        std::string name, status;
        Reply reply;
        std::getline(fields, name, '\t');
        std::getline(fields, status, '\t');
        std::getline(fields, reply.compare, '\t');
        std::getline(fields, reply.command);
        reply.status = std::stoi(status);
        reply.output = readHostFile(dir + "/" + name + ".out");
        replies[name] = reply;
    }
    return replies;
}

// A command line run by the box's shell: its exit status and its output and errors together.
inline Reply runInBox(const std::string& command)
{
    Reply reply;
    reply.command = command;
    int raw = vx_run({"/bin/sh", "-c", command + " 2>&1"}, &reply.output);
    reply.status = raw >= 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return reply;
}

// Each line's key: the text before its first colon, the whole line when it has none.
inline std::vector<std::string> keysOf(const std::string& text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        keys.push_back(line.substr(0, line.find(':')));
    return keys;
}

// A box with the simulated radio driver and the committed replies of dir: a stand-in answers
// the command of a reply as the VM's tool did.
class CapturedRepliesTest : public testing::Test {
protected:
    explicit CapturedRepliesTest(const std::string& dir) : m_replies(committedReplies(dir)) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_radio.ok()) << m_radio.why();
        ASSERT_FALSE(m_replies.empty()) << "no replies";
    }

    // The box's answer to the command of the named reply, without the reply's prefix (the VM ran
    // busybox's applets as "busybox APPLET ..."), equals the reply: its lines (their keys where
    // the VM's counters ran) and its exit status.
    void expectReply(const std::string& name, const std::string& prefix = "")
    {
        ASSERT_EQ(m_replies.count(name), 1u) << name;
        const Reply& real = m_replies[name];
        ASSERT_EQ(real.command.rfind(prefix, 0), 0u) << name;
        const Reply ours = runInBox(real.command.substr(prefix.size()));
        if (real.compare == "keys")
            EXPECT_EQ(keysOf(ours.output), keysOf(real.output)) << name << ":\n" << ours.output;
        else
            EXPECT_EQ(ours.output, real.output) << name << ": " << real.command;
        EXPECT_EQ(ours.status, real.status) << name << ": " << real.command;
    }

    BoxRoot m_box;
    RadioDriver m_radio{m_box};
    std::map<std::string, Reply> m_replies;
};

}  // namespace vxtest

#endif
