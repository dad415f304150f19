// The face of the control-protocol library: instances, their states and the calls a user makes.
#include "vx_netcomm.h"

#include "vx_log.h"
#include "vx_netcomm_session.h"

#include <algorithm>
#include <new>

namespace {

const char* const kLogger = "sys.netcomm";

// Compares pointer values without reading through them, so a handle whose record is already freed
// can be tested. Callers hold listMutex.
bool Holds(const std::list<vx_netcomm_session*>& list, const void* session)
{
    return std::find(list.begin(), list.end(), session) != list.end();
}

// The instance's session of that handle, held in use until Release; null when the instance holds
// no such session.
vx_netcomm_session* Acquire(vx_netcomm_instance* instance, const void* handle)
{
    // Lookup and count are one step under the lock; otherwise the session could leave the list
    // between them.
    std::lock_guard<std::mutex> lock(instance->listMutex);
    if (!Holds(instance->tcpSessions, handle) && !Holds(instance->udpSessions, handle))
        return nullptr;
    vx_netcomm_session* session = static_cast<vx_netcomm_session*>(const_cast<void*>(handle));
    ++session->u32Users;
    return session;
}

void Release(vx_netcomm_instance* instance, vx_netcomm_session* session)
{
    std::lock_guard<std::mutex> lock(instance->listMutex);
    --session->u32Users;
    // The condition belongs to the whole instance, not to one session, so a woken waiter has to
    // check the count of its own session again.
    instance->usersDone.notify_all();
}

// A thread that has finished stays joinable until it is joined, so this also reports threads that
// ended by themselves. A socket still open counts too.
bool ThreadsLeft(const vx_netcomm_instance* instance)
{
    return instance->tcpThread.joinable() || instance->udpThread.joinable() ||
           instance->s32TcpFd >= 0 || instance->s32UdpFd >= 0;
}

}  // namespace

int vx_netcomm_init(vx_netcomm_handle_t* handle, const vx_netcomm_cfg_t* cfg)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, " %s enter", __func__);
    // Role and protocol are unsigned, so one upper bound checks each: roles 0 to 1, protocols 0 to
    // 3.
    if (handle == nullptr || cfg == nullptr || cfg->u32Role > VX_NETCOMM_ROLE_SERVER ||
        cfg->u32Protocol > VX_NETCOMM_PROTOCOL_WIFI) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!");
        return -1;
    }
    vx_netcomm_instance* instance = new (std::nothrow) vx_netcomm_instance();
    if (instance == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "malloc failure!");
        return -1;
    }
    instance->stCfg = *cfg;
    // The caller's text may fill all 16 bytes. Forcing the last to NUL leaves 15 characters,
    // enough for the longest dotted IPv4 text (12 digits and 3 dots).
    instance->stCfg.szAddr[VX_NETCOMM_ADDR_SIZE - 1] = '\0';
    instance->stCfg.szUdpAddr[VX_NETCOMM_ADDR_SIZE - 1] = '\0';
    // The caller's handle is written only after this, so a failed init leaves it as it was.
    instance->s32State.store(VX_NETCOMM_STATE_INITED);
    VX_LOG(kLogger, VX_LOG_DEBUG, "netcomm init successed!!");
    *handle = instance;
    return 0;
}

int vx_netcomm_start(vx_netcomm_handle_t handle)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, " %s enter", __func__);
    if (handle == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!");
        return -1;
    }
    // Held for the whole call, as in vx_netcomm_stop, so a start and a stop cannot interleave.
    std::lock_guard<std::mutex> lock(handle->mutex);
    const int state = handle->s32State.load();
    if (state == VX_NETCOMM_STATE_NONE) {
        VX_LOG(kLogger, VX_LOG_ERROR, "netcomm not inited!");
        return -1;
    }
    // Logged as an error but answered with 0, since the instance is in the state the caller wants.
    if (state == VX_NETCOMM_STATE_STARTED) {
        VX_LOG(kLogger, VX_LOG_ERROR, "netcomm already started!");
        return 0;
    }
    // Threads that ended by themselves (a UDP socket failure) are joined before new ones start.
    vx_netcomm_session_reap(handle);
    // Stored before the threads are created, so they find STARTED on their first look.
    handle->s32State.store(VX_NETCOMM_STATE_STARTED);
    if (vx_netcomm_session_create(handle) != 0) {
        // A failed creation may leave a part running. The state leaves STARTED before the reap, as
        // in vx_netcomm_stop, and ends at INITED so that another start is accepted.
        handle->s32State.store(VX_NETCOMM_STATE_STOPPED);
        vx_netcomm_session_reap(handle);
        handle->s32State.store(VX_NETCOMM_STATE_INITED);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "netcomm start successed!!");
    return 0;
}

int vx_netcomm_stop(vx_netcomm_handle_t handle)
{
    if (handle == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!");
        return -1;
    }
    std::lock_guard<std::mutex> lock(handle->mutex);
    // Both conditions are needed: an instance that is not STARTED but has a thread or socket left
    // must still be reaped.
    if (handle->s32State.load() != VX_NETCOMM_STATE_STARTED && !ThreadsLeft(handle)) {
        VX_LOG(kLogger, VX_LOG_WARN, "netcomm already stoped!!!");
        return 0;
    }
    // Other states are kept. STOPPED remains after the reap, and vx_netcomm_start accepts it, as
    // it refuses only NONE and STARTED.
    if (handle->s32State.load() == VX_NETCOMM_STATE_STARTED)
        handle->s32State.store(VX_NETCOMM_STATE_STOPPED);
    vx_netcomm_session_reap(handle);
    VX_LOG(kLogger, VX_LOG_DEBUG, "netcomm stop successed!!");
    return 0;
}

int vx_netcomm_deinit(vx_netcomm_handle_t handle)
{
    if (handle == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    // The instance may be deleted only once its threads are joined. The stop also releases the
    // instance's mutex before returning, so the mutex is not destroyed while locked. The handle
    // must not be used in another call from here on.
    vx_netcomm_stop(handle);
    handle->s32State.store(VX_NETCOMM_STATE_NONE);
    delete handle;
    VX_LOG(kLogger, VX_LOG_DEBUG, "netcomm deinit successed!!");
    return 0;
}

int vx_netcomm_send(vx_netcomm_handle_t handle, const vx_netcomm_msg_t* msg)
{
    if (handle == nullptr || msg == nullptr || msg->pSession == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    // listMutex is held inside Acquire and Release but not during the send, so a send waiting on a
    // full socket does not block calls for other sessions. The use count marks the record as
    // needed meanwhile.
    vx_netcomm_session* session = Acquire(handle, msg->pSession);
    int result = -1;
    if (session != nullptr) {
        result = vx_netcomm_session_send(session, msg);
        Release(handle, session);
    }
    if (result != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "netcomm send data fail");
    return result;
}

int vx_netcomm_disconnect(vx_netcomm_handle_t handle, void* session)
{
    if (handle == nullptr || session == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    // Held until the mark is stored, so the session is still listed when its record is written. A
    // UDP session's handle gives -1.
    std::lock_guard<std::mutex> lock(handle->listMutex);
    if (!Holds(handle->tcpSessions, session))
        return -1;
    static_cast<vx_netcomm_session*>(session)->s32State.store(VX_NETCOMM_SESSION_CLOSING);
    return 0;
}

const char* vx_netcomm_get_ipaddr(vx_netcomm_handle_t handle, void* session)
{
    if (handle == nullptr || session == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(handle->listMutex);
    // A UDP session's handle gives null, as only the TCP list is searched.
    if (!Holds(handle->tcpSessions, session))
        return nullptr;
    // Points into the record instead of copying, and the lock ends with the return, so a caller
    // that needs the text longer has to copy it.
    return static_cast<vx_netcomm_session*>(session)->szPeerAddr;
}
