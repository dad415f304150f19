#ifndef VXNETCOMMPHONEMNG_H
#define VXNETCOMMPHONEMNG_H

// The transmitter's manager of the phone apps: the phones logged in, each with the flag that
// says whether it is sent the stream, as the phone handlers record them.

#include "Mutex.h"
#include "Singleton.h"

#include <string>
#include <vector>

class CVXNetCommPhoneMng : public CVXSingleton<CVXNetCommPhoneMng> {
public:
    // The stream flag of the phone with the address, 0 when none matches.
    int isSendStream(const char* address);
    // Adds the phone of the address or replaces its flag.
    void SetSendStream(const char* address, int sendStream);
    void RemoveAllPhones();

private:
    friend class CVXSingleton<CVXNetCommPhoneMng>;
    CVXNetCommPhoneMng() = default;
    ~CVXNetCommPhoneMng() = default;

    struct Phone {
        std::string strAddr;
        int s32SendStream;
    };
    CMutex m_mutex;
    std::vector<Phone> m_phones;
};

#endif
