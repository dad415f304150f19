/*
 * Appends each tapped record to its channel's file. start opens one descriptor per channel, attach
 * pairs a writer handle with a copy of that descriptor, and record finds the pair by handle. Where
 * start opens nothing, no pair is ever made and record returns at its lookup.
 */
#include "VXAVBufTap.h"

#include "ByteIO.h"
#include "vx_log.h"
#include "vx_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {
const char* const kLogger = "sys.avbufmng";
}

void CVXAVBufTap::start(const char* const* names, unsigned count)
{
#if VX_PLATFORM_SIM
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every channel gets -1 before the setting is checked, so attach refuses them all when the
    // file is absent.
    m_fds.assign(count, -1);
    if (access(vx_path("/sim/avbuf_tap").c_str(), F_OK) != 0)
        return;
    for (unsigned index = 0; index < count; ++index) {
        const std::string path = std::string("/sim/avbuf_") + names[index] + ".rec";
        // O_TRUNC starts each run with an empty file. A failed open leaves a negative entry, and
        // just that channel goes untapped.
        m_fds[index] =
            ::open(vx_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fds[index] < 0)
            VX_LOG(kLogger, VX_LOG_ERROR, "tap %s cannot be opened", path.c_str());
        else
            VX_LOG(kLogger, VX_LOG_DEBUG, "tap %s", path.c_str());
    }
#else
    (void)names;
    (void)count;
#endif
}

void CVXAVBufTap::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
    m_fds.clear();
    // The pairs hold copies of the descriptors closed above; left in place, a later record could
    // write into an unrelated file that got the same number.
    m_writers.clear();
}

void CVXAVBufTap::attach(unsigned index, void* writer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Two writers of one channel share the descriptor and so its file offset: their records follow
    // one another.
    if (writer != nullptr && index < m_fds.size() && m_fds[index] >= 0)
        m_writers.push_back({writer, m_fds[index]});
}

void CVXAVBufTap::detach(void* handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writers.erase(std::remove_if(m_writers.begin(), m_writers.end(),
                                   [handle](const Writer& w) { return w.handle == handle; }),
                    m_writers.end());
}

void CVXAVBufTap::record(void* handle, const struct iovec* list, unsigned count, int length)
{
    if (length < 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto writer = std::find_if(m_writers.begin(), m_writers.end(),
                               [handle](const Writer& w) { return w.handle == handle; });
    if (writer == m_writers.end())
        return;
    uint8_t head[4];
    // A length of 300 (0x12C) is stored as 2C 01 00 00, and the writev below must then return 304.
    ByteWriter<uint32_t, 4>::WriteLittleEndian(head, static_cast<uint32_t>(length));
    // The head becomes the first part, so length and payload leave in one call; only the iovec
    // entries are copied, not the payload.
    std::vector<struct iovec> parts(1, {head, sizeof(head)});
    parts.insert(parts.end(), list, list + count);
    // A regular file takes the whole record; a short write (a full disk) ends the tap.
    ssize_t expected = static_cast<ssize_t>(sizeof(head)) + length;
    if (writev(writer->fd, parts.data(), static_cast<int>(parts.size())) != expected) {
        VX_LOG(kLogger, VX_LOG_ERROR, "tap write failed, tap of this writer ends");
        // Drops the pair only; the descriptor stays in m_fds until stop closes it.
        m_writers.erase(writer);
    }
}
