#include "MsgQue.h"

#include "Function.h"
#include "vx_objname.h"

CMsgQue::CMsgQue(const char* name, int size) : m_nMaxMsg(size)
{
    vx_copy_name(m_szName, name);
}

CMsgQue::~CMsgQue() = default;

int CMsgQue::SendMsg(unsigned msg, unsigned param1, unsigned long param2, unsigned priority)
{
    {
        CMutexLocker lock(m_mutex);
        if (m_nMsg >= m_nMaxMsg || priority > 1 || !m_bAccepting)
            return 0;
        tagXMSG message = {msg, param1, param2, SystemGetMSCount()};
        if (priority == 0)
            m_msgList.push_back(message);
        else
            m_msgList.push_front(message);
        ++m_nMsg;
    }
    m_semaphore.Post();
    return 1;
}

int CMsgQue::RecvMsg(tagXMSG* out, unsigned char wait)
{
    if (wait) {
        // Claims a message before the mutex is taken: the receiver blocks without holding it.
        m_semaphore.Wait();
        CMutexLocker lock(m_mutex);
        return takeBack(out);
    }
    CMutexLocker lock(m_mutex);
    // Messages whose token a waiting receiver already took are that receiver's.
    if (m_msgList.empty() || !m_semaphore.TryWait())
        return 0;
    return takeBack(out);
}

// Under the mutex, with the message's token taken: moves the back message out.
int CMsgQue::takeBack(tagXMSG* out)
{
    if (m_msgList.empty())
        return 0;
    VX_ASSERT(m_nMsg);
    if (out != nullptr)
        *out = m_msgList.back();
    m_msgList.pop_back();
    --m_nMsg;
    return 1;
}

int CMsgQue::ClearMsg()
{
    CMutexLocker lock(m_mutex);
    while (!m_msgList.empty() && m_semaphore.TryWait()) {
        m_msgList.pop_back();
        --m_nMsg;
    }
    return 1;
}

int CMsgQue::QuitMsg()
{
    CMutexLocker lock(m_mutex);
    m_bAccepting = 0;
    return 1;
}

int CMsgQue::GetMsgCount()
{
    CMutexLocker lock(m_mutex);
    return m_nMsg;
}

int CMsgQue::GetMsgSize()
{
    CMutexLocker lock(m_mutex);
    return m_nMaxMsg;
}

void CMsgQue::SetMsgSize(int size)
{
    CMutexLocker lock(m_mutex);
    m_nMaxMsg = size;
}
