/*
 * Collects missing sequences, I-frame requests and loss reports from any thread and sends them
 * from one worker thread. The public methods change state under m_mutex and mostly notify
 * m_condition; Run wakes when hasWork holds, takes one round of messages and callback copies under
 * the mutex, and calls the callbacks with it released. m_calling marks that unlocked stretch, so
 * that unregistering can wait for it to end.
 */
#include "NackModule.h"

#include "vx_clock.h"
#include "vx_log.h"
#include "vx_media_datagram.h"

#include <arpa/inet.h>
#include <sys/prctl.h>

namespace {

const char* const kLogger = "root";
// How long "NackSend" waits before it looks again at pending sequences none of which was due.
const std::chrono::milliseconds kIdleRecheck(5);

}  // namespace

std::unique_ptr<NackModule> NackModule::m_instance;
std::mutex NackModule::instanceMtx;

NackModule::NackInfo::NackInfo() : time(vx_clock_steady_now()), send_count(0) {}

NackModule::NackInfo::NackInfo(std::chrono::steady_clock::time_point recorded, uint8_t count)
    : time(recorded), send_count(count)
{
}

NackModule& NackModule::getInstance()
{
    std::lock_guard<std::mutex> lock(instanceMtx);
    if (!m_instance)
        m_instance.reset(new NackModule());
    return *m_instance;
}

void NackModule::destroyInstance()
{
    // The destructor joins the worker with instanceMtx held, so a getInstance on another thread
    // waits for that and then makes a fresh instance.
    std::lock_guard<std::mutex> lock(instanceMtx);
    m_instance.reset();
}

NackModule::NackModule()
{
    // Started in the body, not the initialiser list: m_thread is declared before m_callbacks and
    // other members that Run reads, and these must be initialised first.
    m_thread = std::thread(&NackModule::Run, this);
}

NackModule::~NackModule()
{
    {
        // The inner block releases the mutex before the join; Run needs it to see m_running false
        // and leave.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.clear();
        m_running = false;
        m_callbacks.clear();
        m_condition.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void NackModule::AddNack(const uint32_t& sequence)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // emplace leaves an existing entry alone, so a sequence reported again keeps its time and send
    // count and does not restart its requests.
    m_pending.emplace(sequence, NackInfo());
    m_condition.notify_all();
}

void NackModule::AddNack(const std::vector<uint32_t>& sequences)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint32_t sequence : sequences)
        m_pending.emplace(sequence, NackInfo());
    m_condition.notify_all();
}

void NackModule::AddNack(const std::set<uint32_t>& sequences)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // takeDueSequences skips counts above 1, so starting at 2 suppresses both requests while the
    // entry still counts as pending.
    const uint8_t count = m_nack_interval != 0 ? 0 : 2;
    for (uint32_t sequence : sequences)
        m_pending.emplace(sequence, NackInfo(vx_clock_steady_now(), count));
    m_condition.notify_all();
}

int NackModule::getNackCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_pending.size());
}

void NackModule::RemoveNack(const uint32_t& sequence)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.erase(sequence);
}

void NackModule::ClearNack()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.clear();
}

void NackModule::AddIFrameRequest()
{
    // Set under the mutex: set between the thread's test of its wait condition and its wait,
    // the request would otherwise sleep until the next notification.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iframe_request = true;
    m_condition.notify_all();
}

void NackModule::SendLossPktRate(uint32_t rate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With rates 300, 0, 0 the first two calls set the pending flag and the third clears it. A
    // newer rate overwrites one not yet sent.
    if (rate != 0 || m_loss_rate != 0) {
        m_loss_pending = true;
        m_loss_rate = rate;
        m_condition.notify_all();
    } else {
        m_loss_pending = false;
    }
}

void NackModule::UpdateSendNackTime(const uint16_t& interval)
{
    // Atomic, so no mutex is needed; entries already pending are judged by the new interval the
    // next time the worker looks at them.
    m_nack_interval = interval;
}

void NackModule::setNackEnable(bool enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nack_enable = enable;
    m_condition.notify_all();
}

void NackModule::SyncNetMode(int mode)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "NACK SyncNetMode:: set mode: %d", mode);
    m_net_mode = mode;
}

void NackModule::registerSendCallback(uint16_t id, const SendCallback& callback)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "registerSendCallback = %u ", static_cast<unsigned>(id));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks[id] = callback;
    // A request or report kept for want of a callback can go now.
    m_condition.notify_all();
}

void NackModule::unRegisterSendCallback(uint16_t id)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "unRegisterSendCallback = %u ", static_cast<unsigned>(id));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_callbacks.erase(id);
    // The wait covers the whole round, whichever callback is running. On the worker itself it
    // would never end, since only that thread clears m_calling.
    if (std::this_thread::get_id() != m_thread.get_id())
        m_calls_done.wait(lock, [this] { return !m_calling; });
}

bool NackModule::hasWork() const
{
    // Without a callback, a request or report must not count as work: Run would keep it and loop
    // without sleeping.
    const bool canSend = !m_callbacks.empty();
    return (m_nack_enable && !m_pending.empty()) || (canSend && m_iframe_request) ||
           (canSend && m_loss_pending);
}

std::vector<uint32_t> NackModule::takeDueSequences()
{
    // The message type always comes first, so a result of one word means that no sequence was due.
    std::vector<uint32_t> words{htonl(VX_MEDIA_FEEDBACK_RETRANSMIT)};
    const std::chrono::steady_clock::time_point at = vx_clock_steady_now();
    const std::chrono::milliseconds interval(m_nack_interval.load());
    for (auto& entry : m_pending) {
        NackInfo& info = entry.second;
        // With an interval of 50 ms, a sequence recorded at 0 is due at once with count 0, from 50
        // ms with count 1, and never with count 2.
        if (info.send_count > 1 || at < info.time + info.send_count * interval)
            continue;
        words.push_back(htonl(entry.first));
        ++info.send_count;
    }
    return words;
}

void NackModule::callAll(const std::vector<SendCallback>& callbacks,
                         const std::vector<uint32_t>& words)
{
    if (words.empty())
        return;
    for (const SendCallback& callback : callbacks)
        callback(words);
}

void NackModule::Run()
{
    prctl(PR_SET_NAME, "NackSend", 0, 0, 0);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        m_condition.wait(lock, [this] { return !m_running || hasWork(); });
        if (!m_running)
            break;

        // What to send this round, taken under the mutex; sent after it is released.
        std::vector<SendCallback> callbacks;
        // Copies stay callable after the mutex is released, even if another thread erases the map
        // entry meanwhile.
        for (const auto& entry : m_callbacks)
            callbacks.push_back(entry.second);
        std::vector<uint32_t> iframe, loss, nack;
        SendCallback nackCallback;
        if (!callbacks.empty() && m_iframe_request) {
            iframe = {htonl(VX_MEDIA_FEEDBACK_I_FRAME_REQUEST)};
            m_iframe_request = false;
        }
        if (!callbacks.empty() && m_loss_pending) {
            loss = {htonl(VX_MEDIA_FEEDBACK_LOSS_RATE), htonl(m_loss_rate)};
            m_loss_pending = false;
        }
        bool nothingDue = false;
        if (m_nack_enable && !m_pending.empty()) {
            nack = takeDueSequences();
            nothingDue = nack.size() == 1;
            auto found = m_callbacks.find(kNackCallbackId);
            if (!nothingDue && found != m_callbacks.end())
                nackCallback = found->second;
        }

        // Set before the unlock: otherwise unRegisterSendCallback could return between the copying
        // and the call.
        m_calling = true;
        lock.unlock();
        callAll(callbacks, iframe);
        callAll(callbacks, loss);
        if (nackCallback)
            nackCallback(nack);
        lock.lock();
        m_calling = false;
        m_calls_done.notify_all();

        // Entries that are not due, or already sent twice, still satisfy hasWork, so without this
        // pause the loop would spin. The predicate tests only m_running, so a sequence added now
        // can wait up to 5 ms.
        if (nothingDue)
            m_condition.wait_for(lock, kIdleRecheck, [this] { return !m_running; });
    }
}
