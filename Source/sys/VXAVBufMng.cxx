/*
 * Maps a channel index and mode onto the named vx_bufchan channels and copies what writers send to
 * a tap. Init creates the channels before it starts the tap, and CleanUp undoes this in reverse.
 * In between, open registers writer handles with the tap, write hands it each result, and close
 * takes the handle out again.
 */
#include "VXAVBufMng.h"

#include "vx_bufchan.h"
#include "vx_log.h"

#include <climits>

namespace {
const char* const kLogger = "sys.avbufmng";

// Modes 0 to 3 pass the manager's check; 1 << mode is the channel's open mode, of which only
// 2 (reader) and 4 (writer) exist.
constexpr unsigned kModeLimit = 4;

vx_bufchan_handle_t* channelHandle(void* handle)
{
    return static_cast<vx_bufchan_handle_t*>(handle);
}

// Logs a null handle as the bad parameter it is.
bool isBadHandle(const void* handle)
{
    if (handle != nullptr)
        return false;
    VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
    return true;
}

int listCount(unsigned count)
{
    // A count above INT_MAX, such as 0x80000000, has no int value and is passed on as -1.
    return count > INT_MAX ? -1 : static_cast<int>(count);
}
}  // namespace

int CVXAVBufMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    const char* names[kChannelCount];
    for (unsigned index = 0; index < kCreatedChannels; ++index) {
        vx_bufchan_mkfifo(m_stChannels[index].name, static_cast<int>(m_stChannels[index].size));
        names[index] = m_stChannels[index].name;
    }
    // Just the first kCreatedChannels entries of names are filled, so the tap gets that count and
    // not kChannelCount.
    m_tap.start(names, kCreatedChannels);
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXAVBufMng Init OK");
    m_u8Inited = 1;
    return 1;
}

int CVXAVBufMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    m_tap.stop();
    for (unsigned index = 0; index < kCreatedChannels; ++index)
        vx_bufchan_unlink(m_stChannels[index].name);
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXAVBufMng CleanUp OK");
    m_u8Inited = 0;
    return 1;
}

void* CVXAVBufMng::open(unsigned index, VX_AVBUF_MODE_E mode)
{
    if (index >= kChannelCount || mode >= kModeLimit) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return nullptr;
    }
    // The enum value is a bit number here: READ 1 gives 1 << 1 = 2, WRITE 2 gives 1 << 2 = 4.
    void* handle = vx_bufchan_open(m_stChannels[index].name, 1u << mode);
    // Readers are not tapped. A null handle from a failed open may go in, as attach ignores it.
    if ((1u << mode) == VX_BUFCHAN_WRITE)
        m_tap.attach(index, handle);
    return handle;
}

int CVXAVBufMng::close(void* handle)
{
    if (isBadHandle(handle))
        return -1;
    // Detached before the close: a later open could return the same address, and a stale entry
    // would then match it.
    m_tap.detach(handle);
    return vx_bufchan_close(channelHandle(handle));
}

int CVXAVBufMng::read(void* handle, void* list, unsigned count, unsigned timeout)
{
    if (isBadHandle(handle))
        return -1;
    // Clamped because a larger value would turn negative as an int.
    int wait = timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout);
    return vx_bufchan_readv(channelHandle(handle), static_cast<const struct iovec*>(list),
                            listCount(count), wait);
}

int CVXAVBufMng::write(void* handle, void* list, unsigned count)
{
    if (isBadHandle(handle))
        return -1;
    int length = vx_bufchan_writev(channelHandle(handle), static_cast<const struct iovec*>(list),
                                   listCount(count));
    // Recorded after the write, since the tap needs its result: a negative length makes it skip
    // the record.
    m_tap.record(handle, static_cast<const struct iovec*>(list), count, length);
    return length;
}

int CVXAVBufMng::reset(void* handle)
{
    if (isBadHandle(handle))
        return -1;
    return vx_bufchan_reset(channelHandle(handle));
}
