#ifndef VX_TEST_SESSIONFIXTURE_H
#define VX_TEST_SESSIONFIXTURE_H

// What the tests of the control sessions share: a recorder of an instance's events, an instance
// that lives as long as the test, and the scripted peer (tests/peers/session_peer.py) driven
// line by line through a FIFO.

#include "vx_netcomm.h"
#include "vx_netcomm_session.h"

#include "GoldenBytes.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "Program.h"
#include "ScriptedPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxtest {

using Bytes = std::vector<uint8_t>;

// The box's address on the 2.4 GHz link and the receivers' addresses after it; the whole /24 is
// local in the test's namespace, so that every peer has an address of its own.
const char* const kBoxAddr = "192.168.219.10";
inline std::string PeerAddr(int i)
{
    return "192.168.219." + std::to_string(20 + i);
}

inline bool MakeBoxNetwork(NetNamespace& ns)
{
    return ns.ip({"route", "add", "local", "192.168.219.0/24", "dev", "lo"});
}

struct Event {
    int event;
    uint32_t id;
    Bytes payload;
    void* session;
    uint64_t pass;  // the instance's pass count when it was raised
};

// The user of an instance: keeps every event; the work set by onEvent runs inside the callback,
// on the instance's thread (it may be set while the instance runs).
class Recorder {
public:
    static int Callback(_VX_NETCOMM_EVENT event, uint32_t id, const void* payload, uint32_t length,
                        void* session)
    {
        // The first field of a session record is the configuration's user pointer.
        Recorder* self = *static_cast<Recorder**>(session);
        const uint8_t* bytes = static_cast<const uint8_t*>(payload);
        Event e{event, id, Bytes(bytes, bytes + (bytes ? length : 0)), session,
                self->m_instance ? self->m_instance->u64Passes.load() : 0};
        std::function<void(const Event&)> work;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_events.push_back(e);
            work = self->m_onEvent;
        }
        if (work)
            work(e);
        return 0;
    }

    void onEvent(std::function<void(const Event&)> work)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onEvent = std::move(work);
    }

    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<Event> of(int event) const
    {
        std::vector<Event> found;
        for (const Event& e : events())
            if (e.event == event)
                found.push_back(e);
        return found;
    }
    size_t count(int event) const { return of(event).size(); }
    bool waitCount(int event, size_t n,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        return eventually([&] { return count(event) >= n; }, timeout);
    }

    vx_netcomm_instance* m_instance = nullptr;

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    std::function<void(const Event&)> m_onEvent;
};

inline vx_netcomm_cfg_t Config(uint32_t role, uint32_t protocol, uint16_t port, Recorder* user,
                               uint32_t keepalive = 0)
{
    vx_netcomm_cfg_t cfg;
    memset(&cfg, 0, sizeof(cfg));
    cfg.u32Role = role;
    cfg.u32Protocol = protocol;
    cfg.u32KeepAliveMs = keepalive;
    strncpy(cfg.szAddr, kBoxAddr, sizeof(cfg.szAddr) - 1);
    cfg.u16Port = port;
    cfg.pfnCallback = &Recorder::Callback;
    cfg.pUser = user;
    return cfg;
}

// An initialised instance, deinitialised when the object goes.
class Instance {
public:
    Instance(const vx_netcomm_cfg_t& cfg, Recorder& recorder)
    {
        EXPECT_EQ(vx_netcomm_init(&m_handle, &cfg), 0);
        recorder.m_instance = m_handle;
    }
    ~Instance()
    {
        if (m_handle != nullptr)
            vx_netcomm_deinit(m_handle);
    }
    vx_netcomm_handle_t get() const { return m_handle; }
    uint64_t passes() const { return m_handle->u64Passes.load(); }
    // Waits until the instance's threads have looked at the clock and their sessions `looks`
    // times more: twice make sure that one whole pass began after the call; a client on its way
    // from a pause into a connect needs four.
    bool settle(uint64_t looks = 2) const
    {
        const uint64_t from = passes();
        return eventually([&] { return passes() >= from + looks; });
    }
    int send(void* session, uint32_t id, const Bytes& payload, uint8_t kind = 0) const
    {
        vx_netcomm_msg_t msg;
        memset(&msg, 0, sizeof(msg));
        msg.pSession = session;
        msg.u32MsgId = id;
        msg.u8Kind = kind;
        msg.pPayload = payload.data();
        msg.u32PayloadLen = static_cast<uint32_t>(payload.size());
        memcpy(msg.au8Tag, "1234567", 7);
        msg.u8Flag = 1;
        return vx_netcomm_send(m_handle, &msg);
    }

private:
    vx_netcomm_handle_t m_handle = nullptr;
};

// The scripted peer of the sessions.
class SessionPeer : public ScriptedPeer {
public:
    SessionPeer() : ScriptedPeer("session_peer.py") {}
};

}  // namespace vxtest

#endif
