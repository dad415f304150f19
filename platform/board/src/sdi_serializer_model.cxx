// The GS2972 SDI serializer's driver as the simulated board presents it: it records the
// requests it is sent.
#include "board_sim.h"

#include <errno.h>
#include <stdio.h>

namespace boardsim {

// A request is recorded before its number is judged, so an unknown one shows up in requests()
// although it fails with ENOTTY. Only kSetRate with a null pointer goes unrecorded.
int SdiSerializerModel::ioctl(unsigned long request, unsigned long arg)
{
    char line[64];
    if (request == kSetRate) {
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        if (words == nullptr) {
            errno = EFAULT;
            return -1;
        }
        // Here the argument points to two 32-bit words, so their values are logged, not the
        // address. The longest such line takes 44 bytes with its NUL.
        snprintf(line, sizeof(line), "0x%lx {%u, %u}", request, words[0], words[1]);
    } else {
        snprintf(line, sizeof(line), "0x%lx %lu", request, arg);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.emplace_back(line);
    }
    if (request != kSetRate && request != kInsertPayload && request != kReadPayload &&
        request != kSetTrigger) {
        errno = ENOTTY;
        return -1;
    }
    return 0;
}

std::vector<std::string> SdiSerializerModel::requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void SdiSerializerModel::clear_requests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}

}  // namespace boardsim
