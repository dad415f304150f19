/*
 * Answers pairing, peer, group id, station and binding calls with a logged warning and -1. The
 * functions share notAvailable, ignore their arguments and change no state, so a null argument
 * gives the same result as a valid one.
 */
#include "vx_netcfg_bodies.h"

#include "vx_log.h"

namespace {

const char* const kLogger = "system.netcfg";

// Returning the fixed -1 lets a caller log and fail in one statement; what names the operation in
// the log.
int notAvailable(const char* what)
{
    VX_LOG(kLogger, VX_LOG_WARN, "%s: not available in this build", what);
    return -1;
}

}  // namespace

int vx_netcfg_start_pair(vx_netcfg_inst_t*)
{
    return notAvailable("start pair");
}

int vx_netcfg_stop_pair(vx_netcfg_inst_t*)
{
    return notAvailable("stop pair");
}

int vx_netcfg_get_peer_mac(vx_netcfg_peer_mac_t*)
{
    return notAvailable("peer mac");
}

int vx_netcfg_set_group_id(const vx_netcfg_group_rec_t*)
{
    return notAvailable("set group id");
}

int vx_netcfg_set_5g_sta_info(const vx_netcfg_sta_info_t*)
{
    return notAvailable("5G station network");
}

int vx_netcfg_login_failed(uint8_t)
{
    return notAvailable("login failed");
}

int vx_netcfg_bind_restart_wpa_supplicant(const vx_netcfg_rx_bind_t*)
{
    return notAvailable("bind restart of wpa_supplicant");
}

int vx_netcfg_remove_network(void)
{
    return notAvailable("remove network");
}
