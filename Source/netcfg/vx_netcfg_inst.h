#ifndef VX_NETCFG_INST_H
#define VX_NETCFG_INST_H

// The instance of the Wi-Fi library and its library-wide state, for the library's own modules.

#include "vx_netcfg.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

enum {
    VX_NETCFG_STATE_NONE = 0,
    VX_NETCFG_STATE_INITED = 1,
    VX_NETCFG_STATE_STARTED = 2,
    VX_NETCFG_STATE_STOPPED = 3,
};

struct _vx_netcfg_inst {
    // The library lock (recursive): the instance and the library-wide state. Never held while
    // an event is raised or a thread of the library is joined.
    pthread_mutex_t mutex;
    // Held across each rewrite of an access point's file and the restart command that follows
    // it (VxNetcfgApRewrite), so that no rewrite comes between another one and its restart.
    // Taken before the library lock; never held while an event is raised.
    std::mutex ap_rewrite;
    std::atomic<bool> monitor_run;  // while the monitor threads shall run
    std::thread monitor_24g;
    std::thread monitor_5g;
    std::thread monitor_dfs;
    std::atomic<int32_t> state;  // read without the lock, changed under it
    char first_ip[16];           // the last addresses obtained by DHCP
    char second_ip[16];
    void* scan;  // the running scan's context, null when none runs
    vx_netcfg_cfg_t cfg;
};

// Holds the access point rewrite lock of an instance for a scope: a file's rewrite and its
// restart, as one.
class VxNetcfgApRewrite {
public:
    explicit VxNetcfgApRewrite(vx_netcfg_inst_t* inst) : m_hold(inst->ap_rewrite) {}

private:
    std::lock_guard<std::mutex> m_hold;
};

// Holds the library lock of an instance for a scope.
class VxNetcfgLock {
public:
    explicit VxNetcfgLock(vx_netcfg_inst_t* inst) : m_inst(inst)
    {
        pthread_mutex_lock(&m_inst->mutex);
    }
    ~VxNetcfgLock() { pthread_mutex_unlock(&m_inst->mutex); }
    VxNetcfgLock(const VxNetcfgLock&) = delete;
    VxNetcfgLock& operator=(const VxNetcfgLock&) = delete;

private:
    vx_netcfg_inst_t* m_inst;
};

#endif
