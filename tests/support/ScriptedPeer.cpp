/*
 * Drives a Python peer through a FIFO and follows it by its output. Commands go in as lines;
 * answers are recognised by counting how often a text occurs in all the output so far, so nothing
 * is consumed and earlier output still counts.
 */
#include "ScriptedPeer.h"

#include "Polling.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace vxtest {

namespace {
std::atomic<int> s_next{0};
}

ScriptedPeer::ScriptedPeer(const std::string& script, std::vector<std::string> arguments)
{
    // The process id and the counter keep names apart between test programs and between peers of
    // one program. A FIFO left under the same name would make mkfifo fail, hence the unlink.
    m_fifo = testing::TempDir() + "scripted_peer_" + std::to_string(getpid()) + "_" +
             std::to_string(s_next++);
    unlink(m_fifo.c_str());
    EXPECT_EQ(mkfifo(m_fifo.c_str(), 0600), 0);
    // Read-write, so that opening does not wait for the peer.
    m_fd = open(m_fifo.c_str(), O_RDWR | O_CLOEXEC);
    arguments.insert(arguments.begin(), std::string(VX_PEERS_DIR) + "/" + script);
    arguments.push_back(m_fifo);
    m_program.reset(new Program("/usr/bin/python3", arguments, Program::Run::HostTool));
    EXPECT_TRUE(m_program->start());
}

ScriptedPeer::~ScriptedPeer()
{
    command("quit");
    m_program->waitExit(std::chrono::seconds(10), nullptr);
    close(m_fd);
    unlink(m_fifo.c_str());
}

void ScriptedPeer::command(const std::string& line)
{
    const std::string text = line + "\n";
    // m_fd is open for reading too, so the FIFO keeps a reader and a write after the peer has
    // ended raises no SIGPIPE.
    ASSERT_EQ(write(m_fd, text.data(), text.size()), ssize_t(text.size()));
}

bool ScriptedPeer::run(const std::string& line, const std::string& answer,
                       std::chrono::milliseconds timeout)
{
    // Counted before sending, or a quick answer would already be in the count and the wait would
    // be for one more. With 2 answers so far, it waits for the third.
    const size_t before = countOf(m_program->output(), answer);
    command(line);
    return waitCount(answer, before + 1, timeout);
}

bool ScriptedPeer::waitCount(const std::string& text, size_t count,
                             std::chrono::milliseconds timeout) const
{
    return eventually([&] { return countOf(m_program->output(), text) >= count; }, timeout,
                      std::chrono::milliseconds(5));
}

std::string ScriptedPeer::output() const
{
    return m_program->output() + m_program->errors();
}

}  // namespace vxtest
