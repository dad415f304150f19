// Signal and loss thresholds from single-value files, and a receiver's signal level.
#include "vx_netcomm.h"

#include "TimeMs.h"
#include "vx_log.h"
#include "vx_misc.h"

#include <cstdio>

namespace {

const char* const kLogger = "sys.netcomm";

// The files and these defaults hold magnitudes without the minus sign, and Boundary negates them.
// With the defaults t1, t2 and t3 are -40, -50 and -70.
const int kRssi1Default = 40;
const int kRssi2Default = 50;
const int kRssi3Default = 70;
const int kLostRateDefault = 50;
// How long a signal stays in a zone before the level follows it.
const int64_t kZoneHoldMs = 3000;
// Indexed by zone: the weakest signal, zone 0, gives 125 and the strongest, zone 3, gives 1.
const uint8_t kZoneLevel[] = {125, 25, 5, 1};

int Boundary(const char* path, int defaultValue)
{
    int value = defaultValue;
    _vx_ini_readparam(path, &value, defaultValue);
    return -value;
}

}  // namespace

int vx_get_rssi_param(char* text, size_t size, const char* path, int defaultValue)
{
    if (text == nullptr || size == 0 || path == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    int value = defaultValue;
    _vx_ini_readparam(path, &value, defaultValue);
    snprintf(text, size, "%d", value);
    return 0;
}

int vx_get_lost_rate_threshold(char* text, size_t size)
{
    if (text == nullptr || size == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, parameter error");
        return -1;
    }
    return vx_get_rssi_param(text, size, VX_LOST_RATE_THRESHOLD_FILE, kLostRateDefault);
}

// The result goes to flag->u8Level, which may keep its old value on a call that returns 0. The
// flag carries the zone and its start from call to call, so each receiver needs its own.
int vx_netcomm_get_rssi_level(_vx_session_mode_flag* flag)
{
    if (flag == nullptr || flag->s32Rssi > 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param!!");
        return -1;
    }
    const uint64_t now = static_cast<uint64_t>(GetMonoTimeMs());
    if (flag->u64ZoneStartMs == 0)
        flag->u64ZoneStartMs = now;
    const int t1 = Boundary(VX_RSSI1_FILE, kRssi1Default);
    const int t2 = Boundary(VX_RSSI2_FILE, kRssi2Default);
    const int t3 = Boundary(VX_RSSI3_FILE, kRssi3Default);
    const int rssi = flag->s32Rssi;
    // With the defaults, -60 is not below -70 but is below -50, so zone 1; exactly -40 stays in
    // zone 3.
    uint8_t zone = 3;
    if (rssi < t3)
        zone = 0;
    else if (rssi < t2)
        zone = 1;
    else if (rssi < t1)
        zone = 2;
    // A change of zone only restarts the clock, so a signal that hops between zones leaves the
    // level alone.
    if (flag->u8Zone != zone) {
        flag->u8Zone = zone;
        flag->u64ZoneStartMs = now;
    } else if (now - flag->u64ZoneStartMs > static_cast<uint64_t>(kZoneHoldMs)) {
        flag->u8Level = kZoneLevel[zone];
    }
    return 0;
}
