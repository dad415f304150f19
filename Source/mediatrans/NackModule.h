#ifndef NACK_MODULE_H
#define NACK_MODULE_H

// The receiver's sender of media feedback on the unicast link.
//
// The jitter buffer tells the module which packet sequences are missing, when an I frame is
// needed and what loss rate it measured. The thread "NackSend" turns these into feedback
// messages (big-endian word lists, vx_media_datagram.h): [10001, sequences...],
// [10002] and [10003, rate], and hands them to the send callbacks that the unicast receivers
// register under their local port.
//
// Timing: a missing sequence is requested at once and again one NACK interval (50 ms) after it
// was recorded, never a third time; it stays pending until the jitter buffer removes it. Time is
// read through the process-wide clock (vx_clock.h). While anything pending is enabled, the thread
// looks again every 5 ms; otherwise it sleeps until something is added. An I-frame request or a
// loss report waits, without the thread waking, until a callback is registered to send it.
// Loss reports go out on change: a zero rate once after a non-zero one.
//
// Callbacks: [10002] and [10003, rate] go to every callback in ascending id order, [10001, ...]
// only to the one under id 40005. Callbacks run on "NackSend" outside the module's mutex, so a
// callback may call into the module; once unRegisterSendCallback has returned, its callback is
// no longer running and is never called again.
//
// One instance per process, made (and its thread started) on the first getInstance.

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class NackModule {
public:
    using SendCallback = std::function<void(const std::vector<uint32_t>&)>;

    // The state of one missing sequence.
    struct NackInfo {
        NackInfo();  // {now, 0}
        NackInfo(std::chrono::steady_clock::time_point recorded, uint8_t count);
        std::chrono::steady_clock::time_point time;
        uint8_t send_count;
    };

    // The id whose callback sends the retransmission requests: the 5 GHz link's media port.
    static constexpr uint16_t kNackCallbackId = 40005;

    static NackModule& getInstance();
    // Stops the thread and deletes the instance; the next getInstance makes a fresh one.
    static void destroyInstance();

    ~NackModule();
    NackModule(const NackModule&) = delete;
    NackModule& operator=(const NackModule&) = delete;

    // Records sequences as missing now; a sequence already pending stays unchanged.
    void AddNack(const uint32_t& sequence);
    void AddNack(const std::vector<uint32_t>& sequences);
    // As above, but while the NACK interval is 0 the sequences are recorded as already sent
    // twice, so they are never requested.
    void AddNack(const std::set<uint32_t>& sequences);
    int getNackCount();
    void RemoveNack(const uint32_t& sequence);
    void ClearNack();

    void AddIFrameRequest();
    // rate: the loss fraction times 10000.
    void SendLossPktRate(uint32_t rate);
    // milliseconds between the first and the second request of a sequence
    void UpdateSendNackTime(const uint16_t& interval);
    void setNackEnable(bool enable);
    // Only stored and logged: sending does not depend on the mode.
    void SyncNetMode(int mode);

    // Stores the callback under the id, replacing one stored before.
    void registerSendCallback(uint16_t id, const SendCallback& callback);
    // Removes the id's callback; returns once a call of it in progress has ended (at once when
    // called from a callback).
    void unRegisterSendCallback(uint16_t id);

private:
    NackModule();
    void Run();
    // The wait condition of "NackSend"; the mutex is held.
    bool hasWork() const;
    // The sequences due now, their send counts raised; the mutex is held.
    std::vector<uint32_t> takeDueSequences();
    void callAll(const std::vector<SendCallback>& callbacks, const std::vector<uint32_t>& words);

    std::map<uint32_t, NackInfo> m_pending;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_running = true;
    std::thread m_thread;
    std::atomic<bool> m_iframe_request{false};
    bool m_loss_pending = false;
    uint32_t m_loss_rate = 0;
    std::atomic<uint16_t> m_nack_interval{50};
    std::map<uint16_t, SendCallback> m_callbacks;
    bool m_nack_enable = true;
    std::atomic<int> m_net_mode{0};
    // Callbacks being called by "NackSend" right now, outside the mutex.
    bool m_calling = false;
    std::condition_variable m_calls_done;

    static std::unique_ptr<NackModule> m_instance;
    static std::mutex instanceMtx;
};

#endif
