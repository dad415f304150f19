/*
 * Keeps one stream flag per phone address in a list under one mutex. SetSendStream writes the flag
 * and isSendStream reads it; a null address, or one without an entry, reads as 0.
 */
#include "VXNetCommPhoneMng.h"

int CVXNetCommPhoneMng::isSendStream(const char* address)
{
    CMutexLocker lock(m_mutex);
    for (const Phone& phone : m_phones)
        if (address != nullptr && phone.strAddr == address)
            return phone.s32SendStream;
    return 0;
}

void CVXNetCommPhoneMng::SetSendStream(const char* address, int sendStream)
{
    if (address == nullptr)
        return;
    CMutexLocker lock(m_mutex);
    for (Phone& phone : m_phones)
        if (phone.strAddr == address) {
            phone.s32SendStream = sendStream;
            return;
        }
    m_phones.push_back({address, sendStream});
}

void CVXNetCommPhoneMng::RemoveAllPhones()
{
    CMutexLocker lock(m_mutex);
    m_phones.clear();
}
