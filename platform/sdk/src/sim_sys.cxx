// The media system: its start and stop, the bindings between units, the PTS clock and the
// mapping of pool memory.
#include "sim_core.h"
#include "ss_mpi_sys.h"

#include <cinttypes>
#include <mutex>
#include <vector>

namespace sssim {
namespace {

// Holds the state of the media system and routes pictures and audio from a source channel to the
// channels bound to it. Configuration comes first, then init, which also needs the buffer pools
// up; binding and the schedule mode work only between init and exit. Units push data through
// deliver and deliver_audio, which look up the bindings and call the receiving unit directly. The
// PTS clock is the monotonic clock plus an offset and can be read and set whether or not the
// system is up. One mutex guards all of this state, and it is released before data is handed on.
struct Binding {
    ss_mpp_chn src;
    ss_mpp_chn dst;
};

// A destination occurs at most once in bindings, while a source may occur many times.
// ss_mpi_sys_exit leaves cfg_set and the PTS offset alone, so init can follow again without a new
// set_cfg; sys_shutdown resets them too.
struct SysState {
    std::mutex lock;
    bool cfg_set = false;
    bool up = false;
    std::vector<Binding> bindings;
    int64_t pts_offset_us = 0;  // PTS = monotonic + offset
    int32_t schedule_mode = SS_SCHEDULE_NORMAL;
};

SysState& sys()
{
    static SysState& state = *new SysState;  // never destroyed: unit threads may outlive main()
    return state;
}

// A channel is identified by all three numbers together; the same channel number on another device
// is a different end.
bool same(const ss_mpp_chn& a, const ss_mpp_chn& b)
{
    return a.mod_id == b.mod_id && a.dev_id == b.dev_id && a.chn_id == b.chn_id;
}

// Accepts only the listed units, with device and channel numbers that are not negative. It does
// not check that the channel exists or that the unit can act as the given end.
bool bindable(const ss_mpp_chn& end)
{
    switch (end.mod_id) {
        case SS_ID_VI:
        case SS_ID_VPSS:
        case SS_ID_VENC:
        case SS_ID_VDEC:
        case SS_ID_VO:
        case SS_ID_AI:
        case SS_ID_AO:
        case SS_ID_AENC:
        case SS_ID_ADEC:
            return end.dev_id >= 0 && end.chn_id >= 0;
        default:
            return false;
    }
}

// Logs a bind or unbind call; the failure to return (injected, or null ends), else 0.
int32_t enter_link(const char* name, const ss_mpp_chn* src, const ss_mpp_chn* dst)
{
    // Null ends are caught before the log line reads their fields. The result of enter is dropped
    // here, since the call fails in any case.
    if (src == nullptr || dst == nullptr) {
        enter(name, "null");
        return SS_ERR(SS_ID_SYS, SS_ERR_NULL_PTR);
    }
    return enter(name, "%d:%d:%d -> %d:%d:%d", src->mod_id, src->dev_id, src->chn_id, dst->mod_id,
                 dst->dev_id, dst->chn_id);
}

}  // namespace

bool sys_is_up()
{
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.up;
}

// Takes the state lock, so it must not be called by code that already holds it.
uint64_t sys_pts_now()
{
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    // The sum is signed because the offset is negative whenever the base lies below the monotonic
    // time.
    return uint64_t(int64_t(monotonic_us()) + state.pts_offset_us);
}

void sys_shutdown()
{
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    state.bindings.clear();
    state.up = false;
    state.cfg_set = false;
    state.pts_offset_us = 0;
    state.schedule_mode = SS_SCHEDULE_NORMAL;
}

// Returns a copy in the order of binding, so callers can walk it without the lock while other
// threads bind and unbind. An unbound source gives an empty list.
std::vector<ss_mpp_chn> bound_destinations(const ss_mpp_chn& src)
{
    std::vector<ss_mpp_chn> destinations;
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    for (const Binding& binding : state.bindings)
        if (same(binding.src, src))
            destinations.push_back(binding.dst);
    return destinations;
}

void deliver_audio(const ss_mpp_chn& src, const AudioFrame& frame)
{
    // The lock is free while receivers run, so they may themselves call sys_pts_now or deliver
    // onwards. A destination unbound during the loop can still get this frame.
    for (const ss_mpp_chn& dst : bound_destinations(src)) {
        if (dst.mod_id == SS_ID_AENC)
            aenc_receive(dst, frame);
        else if (dst.mod_id == SS_ID_AO)
            ao_receive(dst, frame);  // a full output loses the captured frame
    }
}

// Runs the receivers one after another on the calling thread, in the order of binding. With no
// binding the picture goes nowhere, and that is not an error.
void deliver(const ss_mpp_chn& src, const PictureRef& picture)
{
    for (const ss_mpp_chn& dst : bound_destinations(src)) {
        switch (dst.mod_id) {
            case SS_ID_VPSS:
                vpss_receive(dst, picture);
                break;
            case SS_ID_VENC:
                venc_receive(dst, picture);
                break;
            case SS_ID_VO:
                vo_receive(dst, picture);
                break;
            default:
                break;  // a unit that takes no pictures in this simulation
        }
    }
}

}  // namespace sssim

using namespace sssim;

extern "C" {

int32_t ss_mpi_sys_set_cfg(const ss_sys_cfg* cfg)
{
    // The log line is written before the null check, hence the 0 in place of a missing align.
    if (int32_t injected = enter(__func__, "align %u", cfg ? cfg->align : 0))
        return injected;
    if (cfg == nullptr)
        return SS_ERR(SS_ID_SYS, SS_ERR_NULL_PTR);
    if (cfg->align != 16 && cfg->align != 32 && cfg->align != 64)
        return SS_ERR(SS_ID_SYS, SS_ERR_ILLEGAL_PARAM);
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    // The configuration is fixed while the system is up; before init the call may be repeated.
    if (state.up)
        return SS_ERR(SS_ID_SYS, SS_ERR_NOT_PERM);
    state.cfg_set = true;
    return 0;
}

int32_t ss_mpi_sys_init(void)
{
    if (int32_t injected = enter(__func__))
        return injected;
    // Asked before the state lock is taken, so the pool lock and this one are never nested here.
    // ss_mpi_vb_exit does the same in the other direction.
    if (!vb_is_up())
        return SS_ERR(SS_ID_SYS, SS_ERR_NOT_READY);
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.cfg_set)
        return SS_ERR(SS_ID_SYS, SS_ERR_NOT_CONFIG);
    if (state.up)
        return SS_ERR(SS_ID_SYS, SS_ERR_EXIST);
    state.up = true;
    // The schedule mode does not survive a restart; it begins at normal after each init.
    state.schedule_mode = SS_SCHEDULE_NORMAL;
    return 0;
}

int32_t ss_mpi_sys_exit(void)
{
    if (int32_t injected = enter(__func__))
        return injected;
    // Every unit goes down with the media system; capture first, so that nothing flows.
    vi_shutdown();
    vdec_shutdown();
    vpss_shutdown();
    venc_shutdown();
    vo_shutdown();
    // The lock is taken only after the units are down, because deliver and sys_pts_now need it on
    // whatever thread calls them. Exiting a system that is not up also returns 0.
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    state.bindings.clear();
    state.up = false;
    return 0;
}

int32_t ss_mpi_sys_bind(const ss_mpp_chn* src, const ss_mpp_chn* dst)
{
    if (int32_t refused = enter_link(__func__, src, dst))
        return refused;
    if (!bindable(*src) || !bindable(*dst))
        return SS_ERR(SS_ID_SYS, SS_ERR_ILLEGAL_PARAM);
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.up)
        return SS_ERR(SS_ID_SYS, SS_ERR_NOT_READY);
    // A destination takes data from one source only. Binding the same pair twice is refused as
    // well, while one source may feed several destinations.
    for (const Binding& binding : state.bindings)
        if (same(binding.dst, *dst))
            return SS_ERR(SS_ID_SYS, SS_ERR_EXIST);
    state.bindings.push_back(Binding{*src, *dst});
    return 0;
}

// Both ends must match a stored binding exactly. The system need not be up: after exit the list is
// empty and the answer is simply SS_ERR_UNEXIST.
int32_t ss_mpi_sys_unbind(const ss_mpp_chn* src, const ss_mpp_chn* dst)
{
    if (int32_t refused = enter_link(__func__, src, dst))
        return refused;
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto it = state.bindings.begin(); it != state.bindings.end(); ++it)
        if (same(it->src, *src) && same(it->dst, *dst)) {
            state.bindings.erase(it);
            return 0;
        }
    return SS_ERR(SS_ID_SYS, SS_ERR_UNEXIST);
}

int32_t ss_mpi_sys_init_pts_base(uint64_t pts_base)
{
    if (int32_t injected = enter(__func__, "%" PRIu64, pts_base))
        return injected;
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    // Chooses the offset so that the clock reads pts_base now. With base 1000 at monotonic 5000000
    // the offset is -4999000, and 2000 us later the clock reads 3000.
    state.pts_offset_us = int64_t(pts_base) - int64_t(monotonic_us());
    return 0;
}

// Moves the clock to pts in one step, forwards or backwards, with the same arithmetic as
// init_pts_base.
int32_t ss_mpi_sys_sync_pts(uint64_t pts)
{
    if (int32_t injected = enter(__func__, "%" PRIu64, pts))
        return injected;
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    state.pts_offset_us = int64_t(pts) - int64_t(monotonic_us());
    return 0;
}

// Takes no lock of its own, since sys_pts_now does and the mutex is not recursive.
int32_t ss_mpi_sys_get_cur_pts(uint64_t* pts)
{
    if (int32_t injected = enter(__func__))
        return injected;
    if (pts == nullptr)
        return SS_ERR(SS_ID_SYS, SS_ERR_NULL_PTR);
    *pts = sys_pts_now();
    return 0;
}

int32_t ss_mpi_sys_get_schedule_mode(int32_t* mode)
{
    if (int32_t injected = enter(__func__))
        return injected;
    if (mode == nullptr)
        return SS_ERR(SS_ID_SYS, SS_ERR_NULL_PTR);
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.up)
        return SS_ERR(SS_ID_SYS, SS_ERR_NOT_READY);
    *mode = state.schedule_mode;
    return 0;
}

int32_t ss_mpi_sys_set_schedule_mode(int32_t mode)
{
    if (int32_t injected = enter(__func__, "%d", mode))
        return injected;
    if (mode != SS_SCHEDULE_NORMAL && mode != SS_SCHEDULE_QUICK)
        return SS_ERR(SS_ID_SYS, SS_ERR_ILLEGAL_PARAM);
    SysState& state = sys();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.up)
        return SS_ERR(SS_ID_SYS, SS_ERR_NOT_READY);
    state.schedule_mode = mode;
    return 0;
}

void* ss_mpi_sys_mmap(uint64_t phys_addr, uint32_t size)
{
    // The result is a pointer, so an injected failure can only show as nullptr, the same as an
    // address outside the pools.
    if (enter(__func__, "%#" PRIx64 ", %u", phys_addr, size))
        return nullptr;
    // Pool memory already lies in the process: its physical address is its address.
    return vb_address_in_block(phys_addr, size) ? reinterpret_cast<void*>(uintptr_t(phys_addr))
                                                : nullptr;
}

// Nothing is unmapped: mmap handed out the pool's own address, and the memory belongs to the pool
// until that goes away.
int32_t ss_mpi_sys_munmap(void* virt_addr, uint32_t size)
{
    if (int32_t injected = enter(__func__, "%p, %u", virt_addr, size))
        return injected;
    return virt_addr == nullptr ? SS_ERR(SS_ID_SYS, SS_ERR_NULL_PTR) : 0;
}

}  // extern "C"

SS_MPI_ALIAS(sys_set_cfg);
SS_MPI_ALIAS(sys_init);
SS_MPI_ALIAS(sys_exit);
SS_MPI_ALIAS(sys_bind);
SS_MPI_ALIAS(sys_unbind);
SS_MPI_ALIAS(sys_init_pts_base);
SS_MPI_ALIAS(sys_sync_pts);
SS_MPI_ALIAS(sys_get_cur_pts);
SS_MPI_ALIAS(sys_get_schedule_mode);
SS_MPI_ALIAS(sys_set_schedule_mode);
SS_MPI_ALIAS(sys_mmap);
SS_MPI_ALIAS(sys_munmap);
