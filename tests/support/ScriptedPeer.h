#ifndef VX_TEST_SCRIPTEDPEER_H
#define VX_TEST_SCRIPTEDPEER_H

#include "Program.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vxtest {

// One of the scripted peers of tests/peers (Python) as a child of the test, in the current box
// root: it is given its arguments and then a FIFO, through which it gets its commands one a
// line; what it sees and does comes back on its output, one line each. "quit" ends it.
class ScriptedPeer {
public:
    // script: the peer's file name in tests/peers.
    explicit ScriptedPeer(const std::string& script, std::vector<std::string> arguments = {});
    ~ScriptedPeer();  // "quit", and waits for the peer to end
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    void command(const std::string& line);
    // Sends the command and waits for its answer line (a text the output holds once more).
    bool run(const std::string& line, const std::string& answer,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits until the output holds the text count times in all.
    bool waitCount(const std::string& text, size_t count,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    std::string output() const;  // standard output and error

private:
    std::string m_fifo;
    int m_fd = -1;
    std::unique_ptr<Program> m_program;
};

}  // namespace vxtest

#endif
