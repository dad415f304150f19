/*
 * Front door of the Wi-Fi library: the instance's life cycle, the dispatch of numbered commands
 * and the raising of events. vx_netcfg_ctrl looks up the low byte of the id in kCommands and runs
 * a small adapter, which checks the buffer where needed, casts it and calls the function that does
 * the work. Events go the other way: the functions at the end wrap their values and pass them to
 * raise, which calls the user's callback with the lock released. The state set by init, start,
 * stop and deinit decides which calls are accepted.
 */
#include "vx_netcfg.h"

#include "Mutex.h"
#include "vx_log.h"
#include "vx_netcfg_bodies.h"
#include "vx_netcfg_events.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_monitor.h"
#include "vx_netcfg_radio.h"
#include "vx_netcfg_utils.h"

#include <string.h>

#include <algorithm>
#include <new>

namespace {

const char* const kLogger = "system.netcfg";

// Library-wide state beside the instance, under the library lock.
vx_netcfg_rx_bind_t g_rxBind;  // command 41's record, for command 42

// ---- argument checks: every command checks its length before it reads ----

bool hasWord(const void* data, int len)
{
    // The cast keeps the comparison signed; against a plain sizeof, a length of -1 would turn into
    // a huge unsigned number and pass.
    return data != nullptr && len >= int(sizeof(uint32_t));
}

// Copies bytes because the caller's buffer need not be aligned for a 32-bit read. hasWord must
// have accepted the buffer first.
uint32_t wordOf(const void* data)
{
    uint32_t word;
    memcpy(&word, data, sizeof(word));
    return word;
}

// Writes four bytes unconditionally, so it too relies on an earlier hasWord.
void putWord(void* data, uint32_t word)
{
    memcpy(data, &word, sizeof(word));
}

// A record of exactly its size; logs the command and the length otherwise.
bool isRecord(uint8_t cmd, const void* data, int len, size_t size)
{
    // The match is exact: for the 344-byte scan request both 343 and 345 are refused.
    if (data != nullptr && len == int(size))
        return true;
    VX_LOG(kLogger, VX_LOG_ERROR, "cmd #%02x: bad param, length %d of %zu", cmd, len, size);
    return false;
}

// A record of at least its size.
bool holdsRecord(uint8_t cmd, const void* data, int len, size_t size)
{
    if (data != nullptr && len >= int(size))
        return true;
    VX_LOG(kLogger, VX_LOG_ERROR, "cmd #%02x: bad param, length %d below %zu", cmd, len, size);
    return false;
}

// ---- the commands ----

int startPair(vx_netcfg_inst_t* inst, void*, int)
{
    // Buffer and length are ignored here, so null and 0 will do.
    return vx_netcfg_start_pair(inst);
}

int stopPair(vx_netcfg_inst_t* inst, void*, int)
{
    return vx_netcfg_stop_pair(inst);
}

int startScan(vx_netcfg_inst_t* inst, void* data, int len)
{
    // vx_netcfg_start_scan receives no length, so the size has to be proved before the cast.
    if (!isRecord(EM_NETCFG_START_SCAN, data, len, sizeof(vx_netcfg_scan_req_t)))
        return -1;
    return vx_netcfg_start_scan(inst, static_cast<const vx_netcfg_scan_req_t*>(data));
}

// Stops a running scan and waits for its thread; nothing when none runs. Always 0.
int stopScan(vx_netcfg_inst_t* inst, void*, int)
{
    bool running;
    {
        // Held only to read the pointer. Stopping waits for the scan thread, and waiting with the
        // lock held would block every thread that raises an event, as raise takes the same lock.
        VxNetcfgLock lock(inst);
        running = inst->scan != nullptr;
    }
    if (running)
        vx_netcfg_stop_scan(inst);
    return 0;
}

int set24gChannel(vx_netcfg_inst_t* inst, void* data, int len)
{
    // A longer buffer passes as well; only its first four bytes are used.
    if (!hasWord(data, len)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    return vx_netcfg_set_24g_channel(inst, wordOf(data));
}

int set5gChannel(vx_netcfg_inst_t*, void* data, int len)
{
    if (!hasWord(data, len)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    return vx_netcfg_set_5g_channel(wordOf(data));
}

int setMonitorChannel(vx_netcfg_inst_t*, void* data, int len)
{
    if (!hasWord(data, len)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set channel param error");
        return -1;
    }
    return vx_netcfg_set_monitor_channel(int(wordOf(data)));
}

// The channel of wlan0 (mode 0) or wlan1 (mode 1) into the word: 0 and -1 when it cannot be
// read.
int ifaceChannel(uint8_t cmd, int mode, void* data, int len)
{
    if (!hasWord(data, len)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "cmd #%02x: bad param, length %d", cmd, len);
        return -1;
    }
    uint32_t channel = 0;
    int ret = vx_netcfg_get_wifi_channel(&channel, sizeof(channel), mode);
    // A failed read overwrites the word with 0, so an old value such as 36 cannot be mistaken for
    // the current channel. A refused buffer was left untouched above.
    putWord(data, ret == 0 ? channel : 0);
    // Folds every non-zero result of the read into -1.
    return ret == 0 ? 0 : -1;
}

int get24gChannel(vx_netcfg_inst_t*, void* data, int len)
{
    return ifaceChannel(EM_NETCFG_GET_24G_CHANNEL, EM_WIFI_MODE_24G, data, len);
}

// 0 while the 5 GHz start command has not been issued (vx_netcfg_get_wifi_channel).
int get5gChannel(vx_netcfg_inst_t*, void* data, int len)
{
    return ifaceChannel(EM_NETCFG_GET_5G_CHANNEL, EM_WIFI_MODE_5G, data, len);
}

int getMonitorChannel(vx_netcfg_inst_t*, void* data, int len)
{
    // Reads the same wlan1 channel as get5gChannel; only the command number in the log differs.
    return ifaceChannel(EM_NETCFG_GET_MONITOR_CHANNEL, EM_WIFI_MODE_5G, data, len);
}

int getSsid(vx_netcfg_inst_t*, void* data, int len)
{
    // Any positive length is accepted, since it is handed on with the buffer as the room
    // available.
    if (data == nullptr || len <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "cmd #%02x: bad param, length %d", EM_NETCFG_GET_SSID, len);
        return -1;
    }
    return vx_netcfg_get_ssid(static_cast<char*>(data), len);
}

// cmd serves only the log line; selector decides which stored pair is read. The buffer must be
// exactly one 29-byte record, which is filled in place.
int ssidPwdOf(uint8_t cmd, int selector, void* data, int len)
{
    if (!isRecord(cmd, data, len, sizeof(vx_netcfg_ssid_rec_t)))
        return -1;
    return vx_netcfg_get_ssid_pwd(static_cast<vx_netcfg_ssid_rec_t*>(data), len, selector);
}

// Selector 0 reads the 2.4 GHz access point's file, 1 and 2 the 5 GHz one's.
int get24gSsidPwd(vx_netcfg_inst_t*, void* data, int len)
{
    return ssidPwdOf(EM_NETCFG_GET_24G_SSID_PWD, 0, data, len);
}

int getAppSsidPwd(vx_netcfg_inst_t*, void* data, int len)
{
    return ssidPwdOf(EM_NETCFG_GET_APP_SSID_PWD, 2, data, len);
}

int get5gSsidPwd(vx_netcfg_inst_t*, void* data, int len)
{
    return ssidPwdOf(EM_NETCFG_GET_5G_SSID_PWD, 1, data, len);
}

int set5gSsidPwd(vx_netcfg_inst_t* inst, void* data, int len)
{
    if (!isRecord(EM_NETCFG_SET_5G_SSID_PWD, data, len, sizeof(vx_netcfg_ssid_rec_t)))
        return -1;
    return vx_network_set_5g_ssid_pwd(inst, static_cast<const vx_netcfg_ssid_rec_t*>(data));
}

int getMac(vx_netcfg_inst_t*, void* data, int len)
{
    // A minimum of 24 bytes; the full length is passed on with the record.
    if (!holdsRecord(EM_NETCFG_GET_MAC, data, len, sizeof(vx_netcfg_mac_rec_t)))
        return -1;
    return vx_netcfg_get_mac(static_cast<vx_netcfg_mac_rec_t*>(data), len);
}

// The flag byte after the record counts only when the length holds it.
int setMac(vx_netcfg_inst_t*, void* data, int len)
{
    if (!holdsRecord(EM_NETCFG_SET_MAC, data, len, sizeof(vx_netcfg_mac_rec_t)))
        return -1;
    // The length goes on uncut: 24 means the record alone, while 25 tells the callee that the flag
    // byte is there.
    return vx_netcfg_set_mac(static_cast<const vx_netcfg_mac_rec_t*>(data), len);
}

int getMcs(vx_netcfg_inst_t*, void*, int)
{
    // The answer is the return value; the caller's buffer is not touched.
    return vx_netcfg_get_mcs();
}

// A null MAC or one shorter than "XX:XX:XX:XX:XX:XX" is refused there.
int get24gRssi(vx_netcfg_inst_t*, void* data, int len)
{
    return vx_netcfg_get_rssi(static_cast<const char*>(data), len, EM_WIFI_MODE_24G);
}

int get5gRssi(vx_netcfg_inst_t*, void* data, int len)
{
    return vx_netcfg_get_rssi(static_cast<const char*>(data), len, EM_WIFI_MODE_5G);
}

int getPeerMac(vx_netcfg_inst_t*, void* data, int len)
{
    // The callee gets no length, so this check is what guarantees all 48 bytes, 16 for the IP text
    // and 32 for the MAC it writes.
    if (!holdsRecord(EM_NETCFG_GET_PEER_MAC, data, len, sizeof(vx_netcfg_peer_mac_t)))
        return -1;
    return vx_netcfg_get_peer_mac(static_cast<vx_netcfg_peer_mac_t*>(data));
}

int setGroupId(vx_netcfg_inst_t*, void* data, int len)
{
    // Although only the group id is used, the whole 57-byte record is demanded, as the id is its
    // last byte.
    if (!isRecord(EM_NETCFG_SET_GROUP_ID, data, len, sizeof(vx_netcfg_group_rec_t)))
        return -1;
    return vx_netcfg_set_group_id(static_cast<const vx_netcfg_group_rec_t*>(data));
}

int set5gStaInfo(vx_netcfg_inst_t*, void* data, int len)
{
    // At least 28 bytes (12 + 16), proved here because the callee is given only the pointer.
    if (!holdsRecord(EM_NETCFG_SET_5G_STA_INFO, data, len, sizeof(vx_netcfg_sta_info_t)))
        return -1;
    return vx_netcfg_set_5g_sta_info(static_cast<const vx_netcfg_sta_info_t*>(data));
}

int getDfsChannel(vx_netcfg_inst_t*, void*, int)
{
    return vx_netcfg_get_dfs_channel();
}

int changeDfsChannel(vx_netcfg_inst_t* inst, void*, int)
{
    return vx_netcfg_change_dfs_channel(inst);
}

int loginFailed(vx_netcfg_inst_t*, void* data, int len)
{
    // One byte is enough. A caller that passes a 32-bit word on a little-endian machine hands over
    // its lowest byte.
    if (!holdsRecord(EM_NETCFG_LOGIN_FAILED, data, len, 1))
        return -1;
    return vx_netcfg_login_failed(*static_cast<const uint8_t*>(data));
}

int getChanload(vx_netcfg_inst_t*, void* data, int len)
{
    if (!hasWord(data, len)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error.");
        return -1;
    }
    uint32_t load = 0;
    int ret = vx_netcfg_get_chanload(&load);
    // Unlike ifaceChannel, a failure leaves the caller's word as it was and returns the callee's
    // own result.
    if (ret == 0)
        putWord(data, load);
    return ret;
}

// A record of another length is logged and not stored; 0 either way.
int setRxBindInfo(vx_netcfg_inst_t* inst, void* data, int len)
{
    if (isRecord(EM_NETCFG_SET_RX_BIND_INFO, data, len, sizeof(vx_netcfg_rx_bind_t))) {
        // Commands 41 and 42 may come from different threads; the lock keeps command 42 from
        // copying a half-written record.
        VxNetcfgLock lock(inst);
        memcpy(&g_rxBind, data, sizeof(g_rxBind));
    }
    return 0;
}

int bindRestartWpaSupplicant(vx_netcfg_inst_t* inst, void*, int)
{
    // A private copy lets the restart run without the lock; a record stored meanwhile counts from
    // the next command 42. Before the first command 41 the copy is all zero, so bind is 0. The
    // record is not part of the instance and survives deinit and a new init.
    vx_netcfg_rx_bind_t bind;
    {
        VxNetcfgLock lock(inst);
        bind = g_rxBind;
    }
    return vx_netcfg_bind_restart_wpa_supplicant(&bind);
}

int removeNetwork(vx_netcfg_inst_t*, void*, int)
{
    return vx_netcfg_remove_network();
}

// One row of the dispatch table. All adapters share this signature, including those that need
// neither instance nor buffer, so that a single call can run any of them.
struct Command {
    // One byte wide to match the masked command number, so an id above 255 could not be told apart
    // from its low byte.
    uint8_t id;
    int (*run)(vx_netcfg_inst_t* inst, void* data, int len);
};

// Searched from the top, so the order of rows is free and the first of two equal ids would win.
// The ids have gaps (4 and 5, for instance), which is why they are not used as indexes. A new
// command needs an adapter above and a row here.
const Command kCommands[] = {
    {EM_NETCFG_START_PAIR, startPair},
    {EM_NETCFG_STOP_PAIR, stopPair},
    {EM_NETCFG_START_SCAN, startScan},
    {EM_NETCFG_STOP_SCAN, stopScan},
    {EM_NETCFG_SET_24G_CHANNEL, set24gChannel},
    {EM_NETCFG_SET_5G_CHANNEL, set5gChannel},
    {EM_NETCFG_SET_MONITOR_CHANNEL, setMonitorChannel},
    {EM_NETCFG_GET_24G_CHANNEL, get24gChannel},
    {EM_NETCFG_GET_5G_CHANNEL, get5gChannel},
    {EM_NETCFG_GET_MONITOR_CHANNEL, getMonitorChannel},
    {EM_NETCFG_GET_SSID, getSsid},
    {EM_NETCFG_GET_24G_SSID_PWD, get24gSsidPwd},
    {EM_NETCFG_GET_APP_SSID_PWD, getAppSsidPwd},
    {EM_NETCFG_GET_5G_SSID_PWD, get5gSsidPwd},
    {EM_NETCFG_SET_5G_SSID_PWD, set5gSsidPwd},
    {EM_NETCFG_GET_MAC, getMac},
    {EM_NETCFG_SET_MAC, setMac},
    {EM_NETCFG_GET_MCS, getMcs},
    {EM_NETCFG_GET_24G_RSSI, get24gRssi},
    {EM_NETCFG_GET_5G_RSSI, get5gRssi},
    {EM_NETCFG_GET_PEER_MAC, getPeerMac},
    {EM_NETCFG_SET_GROUP_ID, setGroupId},
    {EM_NETCFG_SET_5G_STA_INFO, set5gStaInfo},
    {EM_NETCFG_GET_DFS_CHANNEL, getDfsChannel},
    {EM_NETCFG_CHANGE_DFS_CHANNEL, changeDfsChannel},
    {EM_NETCFG_LOGIN_FAILED, loginFailed},
    {EM_NETCFG_GET_CHANLOAD, getChanload},
    {EM_NETCFG_SET_RX_BIND_INFO, setRxBindInfo},
    {EM_NETCFG_BIND_RESTART_WPA_SUPPLICANT, bindRestartWpaSupplicant},
    {EM_NETCFG_REMOVE_NETWORK, removeNetwork},
};

// Raises an event to the user when the configuration holds a callback, outside the lock.
void raise(vx_netcfg_inst_t* inst, VX_NETCFG_UCMD_E event, void* data, uint32_t len)
{
    // Callback and user pointer are copied as a pair under one lock. Calling with the lock held
    // could block a handler that sends a command which takes it, such as command 41.
    vx_netcfg_event_cb callback;
    void* user;
    {
        VxNetcfgLock lock(inst);
        callback = inst->cfg.event_cb;
        user = inst->cfg.user;
    }
    // Without a callback the event is dropped and data stays as the caller set it. The pointer is
    // passed through uncopied, so what a handler writes is what a query reads back; it is good
    // only until the callback returns.
    if (callback != nullptr)
        callback(event, data, len, user);
}

}  // namespace

int vx_netcfg_init(vx_netcfg_inst_t** handle, const vx_netcfg_cfg_t* cfg)
{
    if (handle == nullptr || cfg == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!");
        return -1;
    }
    // The nothrow form reports exhausted memory as null, which becomes -1 here; a plain new would
    // throw out of this function.
    vx_netcfg_inst_t* inst = new (std::nothrow) vx_netcfg_inst_t();
    if (inst == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "malloc failure!");
        return -1;
    }
    // Created before the handle is given out, since VxNetcfgLock needs it. When it fails there is
    // only the memory to release, and *handle is not written.
    if (locker_create(&inst->mutex) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "mutex create failure!");
        delete inst;
        return -1;
    }
    // Copies the record but not what it points to: the object behind user must live as long as
    // events can be raised.
    inst->cfg = *cfg;
    inst->state = VX_NETCFG_STATE_INITED;
    *handle = inst;
    // Comes after the handle is stored, so a handler that runs during the bring-up already finds
    // the caller's handle set.
    vx_netcfg_monitor_init(inst);
    VX_LOG(kLogger, VX_LOG_DEBUG, "netcfg init successed!!");
    return 0;
}

int vx_netcfg_start(vx_netcfg_inst_t* handle)
{
    if (handle == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    if (handle->state == VX_NETCFG_STATE_NONE) {
        VX_LOG(kLogger, VX_LOG_ERROR, "not init");
        return -1;
    }
    {
        VxNetcfgLock lock(handle);
        // Tested again under the lock so that of two simultaneous starts just one goes on to the
        // monitor. A stopped instance passes and can be started again.
        if (handle->state == VX_NETCFG_STATE_STARTED) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "already start");
            return 0;
        }
        // Set before the monitor is started, so its threads find it true from their first look.
        handle->monitor_run = true;
        handle->state = VX_NETCFG_STATE_STARTED;
    }
    // A monitor thread that cannot be made is logged there and does not fail the start.
    vx_netcfg_monitor_start(handle);
    VX_LOG(kLogger, VX_LOG_DEBUG, "netcfg start successed!!");
    return 0;
}

int vx_netcfg_stop(vx_netcfg_inst_t* handle)
{
    if (handle == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    if (handle->state == VX_NETCFG_STATE_NONE) {
        VX_LOG(kLogger, VX_LOG_ERROR, "not init");
        return -1;
    }
    {
        VxNetcfgLock lock(handle);
        // Only a second stop ends here. An instance that was initialised but not started goes
        // through and becomes stopped too.
        if (handle->state == VX_NETCFG_STATE_STOPPED) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "already stop");
            return 0;
        }
        // The lock is dropped after this, because the monitor stop waits for threads that may need
        // it to finish.
        handle->state = VX_NETCFG_STATE_STOPPED;
    }
    vx_netcfg_monitor_stop(handle);
    VX_LOG(kLogger, VX_LOG_DEBUG, "netcfg stop successed!!");
    return 0;
}

int vx_netcfg_deinit(vx_netcfg_inst_t* handle)
{
    if (handle == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    if (handle->state == VX_NETCFG_STATE_NONE) {
        VX_LOG(kLogger, VX_LOG_ERROR, "not init");
        return -1;
    }
    // Nothing of the library may run on the instance once it is freed.
    vx_netcfg_monitor_stop(handle);
    // No earlier vx_netcfg_stop is required: the monitor is stopped here whatever the state,
    // before its own clean-up.
    vx_netcfg_monitor_deinit(handle);
    // Borrows the command's adapter, which does nothing when no scan runs. It takes the lock, so
    // it has to come before the mutex is destroyed.
    stopScan(handle, nullptr, 0);
    handle->state = VX_NETCFG_STATE_NONE;
    // By now the monitor and the scan have been waited for; the mutex goes before the memory that
    // holds it.
    locker_destroy(&handle->mutex);
    delete handle;
    VX_LOG(kLogger, VX_LOG_DEBUG, "netcfg deinit successed!!");
    return 0;
}

int vx_netcfg_ctrl(vx_netcfg_inst_t* handle, uint32_t cmd, void* data, int len)
{
    if (handle == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    if (handle->state == VX_NETCFG_STATE_NONE) {
        VX_LOG(kLogger, VX_LOG_ERROR, "not init");
        return -1;
    }
    // Higher bits are dropped: 0x0102 runs as 0x02, the start of a scan.
    const uint8_t id = uint8_t(cmd & 0xff);
    const Command* end = kCommands + sizeof(kCommands) / sizeof(kCommands[0]);
    const Command* command =
        std::find_if(kCommands, end, [id](const Command& entry) { return entry.id == id; });
    if (command == end) {
        VX_LOG(kLogger, VX_LOG_WARN, "not support cmd: #%02x!", id);
        return -1;
    }
    // Runs in the caller's thread without the lock, so commands from several threads can overlap;
    // whatever needs the lock takes it further down.
    return command->run(handle, data, len);
}

// ---- events ----

int vx_netcfg_get_transmode(vx_netcfg_inst_t* inst, int* mode)
{
    if (inst == nullptr || mode == nullptr)
        return -1;
    // The handler writes straight into *mode. With no callback it keeps its old value and the
    // result is still 0, so the caller should set a default first.
    raise(inst, EM_UCMD_GET_TRANS_MODE, mode, sizeof(*mode));
    return 0;
}

int vx_netcfg_notify_transmode(vx_netcfg_inst_t* inst, int mode)
{
    if (inst == nullptr)
        return -1;
    // The address of the parameter is enough because the callback has returned before this
    // function does. The 4-byte payload has the form that CVXNetCfgMng::_handleSetModeResult
    // reads.
    raise(inst, EM_UCMD_SET_MODE_RESULT, &mode, sizeof(mode));
    return 0;
}

int vx_netcfg_notify_scan_result(vx_netcfg_inst_t* inst, const vx_netcfg_scan_result_t* result)
{
    if (inst == nullptr || result == nullptr)
        return -1;
    // The event buffer is writable, so the handler gets a copy and cannot change the caller's
    // const result.
    vx_netcfg_scan_result_t copy = *result;
    raise(inst, EM_UCMD_SCAN_RESULT, &copy, sizeof(copy));
    return 0;
}

int vx_netcfg_notify_mode(vx_netcfg_inst_t* inst, int mode)
{
    if (inst == nullptr)
        return -1;
    // Same payload as vx_netcfg_notify_transmode, told apart by the event number: 17 here, 8
    // there.
    raise(inst, EM_UCMD_NOTIFY_MODE, &mode, sizeof(mode));
    return 0;
}

int vx_netcfg_get_bind_restart_flag(vx_netcfg_inst_t* inst, int* flag)
{
    if (inst == nullptr || flag == nullptr)
        return -1;
    // As with the transport mode, 0 does not prove that a handler answered; *flag may be
    // unchanged.
    raise(inst, EM_UCMD_GET_BIND_RESTART_FLAG, flag, sizeof(*flag));
    return 0;
}

int vx_netcfg_set_bind_restart_flag(vx_netcfg_inst_t* inst, int* flag)
{
    if (inst == nullptr || flag == nullptr)
        return -1;
    // Hands over the caller's own variable rather than a copy, so a handler that writes to it
    // changes *flag.
    raise(inst, EM_UCMD_SET_BIND_RESTART_FLAG, flag, sizeof(*flag));
    return 0;
}

int vx_get_netcomm_connect_status(vx_netcfg_inst_t* inst, int* status)
{
    if (inst == nullptr || status == nullptr)
        return -1;
    // The handler answers with two words, of which only the second is returned. Both start at 0,
    // so without a callback *status becomes 0 rather than keeping its old value.
    int32_t words[2] = {0, 0};
    raise(inst, EM_UCMD_GET_NETCOMM_STATUS, words, sizeof(words));
    *status = words[1];
    return 0;
}

int vx_netcfg_raise_event(vx_netcfg_inst_t* inst, VX_NETCFG_UCMD_E event, void* data, uint32_t len)
{
    if (inst == nullptr)
        return -1;
    // Neither the payload nor its length is checked; null and 0 go to the handler as they are.
    raise(inst, event, data, len);
    return 0;
}

// Returns the status itself, not a success code: a null instance, a missing callback and a handler
// that answers 0 all read as 0.
int vx_get_netcomm_init_status(vx_netcfg_inst_t* inst)
{
    if (inst == nullptr)
        return 0;
    int status = 0;
    raise(inst, EM_UCMD_GET_NETCOMM_INIT_STATUS, &status, sizeof(status));
    return status;
}
