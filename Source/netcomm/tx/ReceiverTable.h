#ifndef RECEIVERTABLE_H
#define RECEIVERTABLE_H

// The receivers a session manager knows, one record per address (the record type has a
// std::string strAddr), with a lock of its own: the media transport's threads ask and report
// while the session threads record.

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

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

    // Stores a loss figure (loss fraction times 10000) into the record of the address.
    void SetLossRate(const std::string& address, uint32_t rate)
    {
        First([&](const Receiver& r) { return r.strAddr == address; },
              [&](Receiver& r) { r.u32LossRate = rate; });
    }

private:
    std::mutex m_mutex;
    std::vector<Receiver> m_receivers;
};

#endif
