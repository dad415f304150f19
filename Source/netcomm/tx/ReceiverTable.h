#ifndef RECEIVERTABLE_H
#define RECEIVERTABLE_H

// The receivers a session manager knows, one record per address (the record type has a
// std::string strAddr), with a lock of its own: the media transport's threads ask and report
// while the session threads record.

#include <stdint.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

// A receiver's loss figure, as the media transport hands it to the session managers: the loss
// fraction times 10000 and the address text of the receiver that reported it.
struct vx_lossrate_report_t {
    uint32_t u32LossRate;
    char szAddr[16];
};

template <typename Receiver>
class CVXReceiverTable {
public:
    // Adds the receiver of the address or replaces its record.
    void Update(const Receiver& receiver)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Receiver& known : m_receivers)
            if (known.strAddr == receiver.strAddr) {
                known = receiver;
                return;
            }
        m_receivers.push_back(receiver);
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receivers.clear();
    }

    // Calls use(record) for the first record that matches and returns true; false for none.
    template <typename Match, typename Use>
    bool First(Match match, Use use)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Receiver& receiver : m_receivers)
            if (match(receiver)) {
                use(receiver);
                return true;
            }
        return false;
    }

    // The record of the address (false for none).
    bool Get(const char* address, Receiver* out)
    {
        return address != nullptr && First([&](const Receiver& r) { return r.strAddr == address; },
                                           [&](const Receiver& r) { *out = r; });
    }

    // Stores the report's figure (a vx_lossrate_report_t) into the record of its address; no
    // match changes nothing. Always 0.
    int StoreLossReport(const void* pReport)
    {
        if (pReport == nullptr)
            return 0;
        const vx_lossrate_report_t* report = static_cast<const vx_lossrate_report_t*>(pReport);
        const std::string address(report->szAddr, strnlen(report->szAddr, sizeof(report->szAddr)));
        First([&](const Receiver& r) { return r.strAddr == address; },
              [&](Receiver& r) { r.u32LossRate = report->u32LossRate; });
        return 0;
    }

private:
    std::mutex m_mutex;
    std::vector<Receiver> m_receivers;
};

#endif
