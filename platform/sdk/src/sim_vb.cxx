// Video buffer pools: real memory, blocks taken and given back by handle or by reference.
#include "sim_core.h"
#include "ss_mpi_sys.h"

#include <sys/mman.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace sssim {

namespace {

// Allocates pools of equally sized blocks and tracks which blocks are held. Applications take
// blocks by handle and must release them, while units hold a BlockRef that gives its block back
// when the last reference goes. Common pools are made by init from the stored configuration,
// module pools per uid once init has run, and user pools one by one. Calls find a pool under the
// state lock and mark blocks under the pool's own lock. Ordinary release is refused while a block
// is held, whereas vb_shutdown drops the pools regardless.
enum class PoolKind { common, module, user };

// Shared between the pool table and the Blocks taken from it, so the memory outlives its table
// entry while a Block exists. Only taken changes after creation, and lock guards it.
struct Pool {
    uint32_t id;
    PoolKind kind;
    uint64_t blk_size;
    uint32_t blk_cnt;
    uint8_t* memory = nullptr;
    size_t bytes = 0;
    std::mutex lock;
    std::vector<bool> taken;

    // memory is still null when the mapping failed during creation, and then there is nothing to
    // unmap.
    ~Pool()
    {
        if (memory != nullptr)
            munmap(memory, bytes);
    }
    bool any_taken()
    {
        std::lock_guard<std::mutex> guard(lock);
        for (bool held : taken)
            if (held)
                return true;
        return false;
    }
    // Index of a block taken now, or -1 when every block is held.
    int take()
    {
        std::lock_guard<std::mutex> guard(lock);
        // The lowest free index wins, so a block just given back may be handed out again at once.
        for (uint32_t i = 0; i < blk_cnt; ++i)
            if (!taken[i]) {
                taken[i] = true;
                return int(i);
            }
        return -1;
    }
    // Does not check that the block was held; index must come from an earlier take.
    void give_back(uint32_t index)
    {
        std::lock_guard<std::mutex> guard(lock);
        taken[index] = false;
    }
    uint8_t* block_memory(uint32_t index) const { return memory + uint64_t(index) * blk_size; }
};

using PoolRef = std::shared_ptr<Pool>;

// Lock order is this lock first, then a pool's. Blocks are taken only with this lock held, but can
// be given back with the pool's lock alone. The configurations and their flags survive vb_exit, so
// init can be repeated without setting them again.
struct VbState {
    std::mutex lock;
    bool cfg_set = false;
    ss_vb_cfg cfg{};
    bool up = false;
    std::map<uint32_t, PoolRef> pools;
    bool mod_cfg_set[SS_VB_UID_MAX] = {};
    ss_vb_cfg mod_cfg[SS_VB_UID_MAX] = {};
    // Pool ids for each uid, in the order of its configuration. A list that is not empty means
    // that the module's pools are initialised.
    std::vector<uint32_t> mod_pools[SS_VB_UID_MAX];
};

VbState& vb()
{
    static VbState& state = *new VbState;  // never destroyed: unit threads may outlive main()
    return state;
}

constexpr uint64_t kMaxPoolBytes = uint64_t(4) << 30;

ss_vb_blk make_handle(uint32_t pool, uint32_t index)
{
    // The pool id sits in the upper 16 bits and the block index in the lower: pool 3, block 5
    // gives 0x30005. pool_of_handle takes it apart the same way.
    return (pool << 16) | index;
}

// Creates a pool with memory (lock held). nullptr when no id or memory is left.
PoolRef create_pool_locked(VbState& state, PoolKind kind, const ss_vb_pool_cfg& cfg)
{
    // Dividing the limit by the count avoids an overflowing product: with 4 blocks, each may ask
    // for up to 1 GiB. A count of at most 0xFFFF keeps each index within the 16 bits of a handle.
    if (cfg.blk_size == 0 || cfg.blk_cnt == 0 || cfg.blk_cnt > 0xFFFF ||
        cfg.blk_size > kMaxPoolBytes / cfg.blk_cnt)
        return nullptr;
    // Finds the lowest unused id, so the id of a destroyed pool is used again.
    uint32_t id = 0;
    while (id < SS_VB_MAX_POOLS && state.pools.count(id) != 0)
        ++id;
    if (id == SS_VB_MAX_POOLS)
        return nullptr;
    auto pool = std::make_shared<Pool>();
    pool->id = id;
    pool->kind = kind;
    // Rounds the block size up to a multiple of 64, so each block starts on a 64 byte boundary:
    // 100 becomes 163 & ~63 = 128, and 64 stays 64. Later size checks use the rounded value.
    pool->blk_size = (cfg.blk_size + 63) & ~uint64_t(63);
    pool->blk_cnt = cfg.blk_cnt;
    pool->bytes = size_t(pool->blk_size * cfg.blk_cnt);
    // Anonymous memory: pages cost nothing until a picture is written to them.
    void* memory =
        mmap(nullptr, pool->bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    pool->memory = static_cast<uint8_t*>(memory);
    pool->taken.assign(cfg.blk_cnt, false);
    // The pool enters the table only once it is complete, so the failures above leave no trace
    // there.
    state.pools[id] = pool;
    return pool;
}

// Pools of a kind (and module uid) that hold no block; false when one is still held.
bool release_pools_locked(VbState& state, const std::vector<uint32_t>& ids)
{
    // Checks all pools before erasing any, so a refusal changes nothing. The state lock keeps new
    // blocks from being taken between the two loops. Ids not in the table are ignored.
    for (uint32_t id : ids) {
        auto it = state.pools.find(id);
        if (it != state.pools.end() && it->second->any_taken())
            return false;
    }
    for (uint32_t id : ids)
        state.pools.erase(id);
    return true;
}

// Creates the pools of a configuration, at most max_pool_cnt of them (lock held); on failure
// none is left.
bool create_pools_locked(VbState& state, PoolKind kind, const ss_vb_cfg& cfg,
                         std::vector<uint32_t>* created)
{
    // created must be empty on entry: its size is held against the limit, and its pools are what a
    // failure removes. With max_pool_cnt 2 and three filled entries, the third fails and the first
    // two go again.
    for (const ss_vb_pool_cfg& pool_cfg : cfg.common_pool) {
        if (pool_cfg.blk_cnt == 0 || pool_cfg.blk_size == 0)
            continue;
        PoolRef pool = created->size() < cfg.max_pool_cnt
                           ? create_pool_locked(state, kind, pool_cfg)
                           : nullptr;
        if (!pool) {
            // This cannot be refused: the state lock has been held since these pools were made, so
            // no block of theirs is taken.
            release_pools_locked(state, *created);
            created->clear();
            return false;
        }
        created->push_back(pool->id);
    }
    return true;
}

// The pool of a block handle and the block's index in it; nullptr for a bad handle.
PoolRef pool_of_handle(ss_vb_blk blk, uint32_t* index)
{
    if (blk == SS_VB_INVALID_HANDLE)
        return nullptr;
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.pools.find(blk >> 16);
    // Checks only that the block exists, not that it is held; release_blk tests that itself.
    if (it == state.pools.end() || (blk & 0xFFFF) >= it->second->blk_cnt)
        return nullptr;
    *index = blk & 0xFFFF;
    // The returned reference keeps the memory mapped after the state lock is released, even if the
    // pool leaves the table meanwhile.
    return it->second;
}

// Takes a free block of the smallest common pool that fits (lock held).
PoolRef take_common_locked(VbState& state, uint64_t size, uint32_t* index)
{
    if (!state.up)
        return nullptr;
    std::vector<PoolRef> fitting;
    // Only common pools take part; blocks of module and user pools must be asked for by uid or
    // pool id.
    for (auto& entry : state.pools)
        if (entry.second->kind == PoolKind::common && entry.second->blk_size >= size)
            fitting.push_back(entry.second);
    // Trying small pools first saves large blocks for large requests. With pools of 1 MiB and 4
    // MiB, a request for 900 KiB uses the second only when the first is full. Equal sizes are
    // tried in order of id.
    std::stable_sort(fitting.begin(), fitting.end(),
                     [](const PoolRef& a, const PoolRef& b) { return a->blk_size < b->blk_size; });
    for (auto& pool : fitting) {
        int taken = pool->take();
        if (taken >= 0) {
            *index = uint32_t(taken);
            return pool;
        }
    }
    return nullptr;
}

}  // namespace

// Owns one taken block and gives it back on destruction. Copying is disabled because two owners
// would give the same block back twice. Holding the pool reference keeps the memory valid even
// after vb_shutdown.
class Block {
public:
    // The block must already be marked as taken; the constructor does not do so.
    Block(PoolRef pool, uint32_t index) : m_pool(std::move(pool)), m_index(index) {}
    ~Block() { m_pool->give_back(m_index); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    uint8_t* memory() const { return m_pool->block_memory(m_index); }
    uint64_t size() const { return m_pool->blk_size; }
    uint32_t pool_id() const { return m_pool->id; }
    ss_vb_blk handle() const { return make_handle(m_pool->id, m_index); }

private:
    PoolRef m_pool;
    uint32_t m_index;
};

// Tries the module's pools in configuration order, not by size, and takes the first free block
// that is large enough. nullptr for a bad uid, for a module without pools or when none has room.
BlockRef take_module_block(int32_t uid, uint64_t size)
{
    if (uid < 0 || uid >= SS_VB_UID_MAX)
        return nullptr;
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    for (uint32_t id : state.mod_pools[uid]) {
        auto it = state.pools.find(id);
        if (it == state.pools.end() || it->second->blk_size < size)
            continue;
        int taken = it->second->take();
        if (taken >= 0)
            return std::make_shared<Block>(it->second, uint32_t(taken));
    }
    return nullptr;
}

BlockRef take_common_block(uint64_t size)
{
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    uint32_t index = 0;
    PoolRef pool = take_common_locked(state, size, &index);
    return pool ? std::make_shared<Block>(pool, index) : nullptr;
}

// Describes a picture of two planes inside the block without touching its pixels. info holds only
// addresses and a handle, not a reference, so the caller must keep the BlockRef for as long as the
// picture is used.
bool layout_picture(const BlockRef& block, uint32_t width, uint32_t height, int32_t format,
                    ss_video_frame_info* info)
{
    uint64_t bytes = picture_bytes(width, height, format);
    // Checked before info is written, so a refusal leaves it untouched.
    if (bytes == 0 || bytes > block->size())
        return false;
    // Rows are padded to a multiple of 16 bytes: a width of 1918 gives 1933 & ~15 = 1920, and 1920
    // stays.
    uint32_t stride = (width + 15u) & ~15u;
    std::memset(info, 0, sizeof(*info));
    ss_video_frame& frame = info->frame;
    frame.width = width;
    frame.height = height;
    frame.pixel_format = format;
    frame.virt_addr[0] = block->memory();
    // The second plane begins right after the rows of the first, padding included: at stride 1920
    // and height 1080 the offset is 2073600 bytes.
    frame.virt_addr[1] = block->memory() + uint64_t(stride) * height;
    frame.phys_addr[0] = uint64_t(uintptr_t(frame.virt_addr[0]));
    frame.phys_addr[1] = uint64_t(uintptr_t(frame.virt_addr[1]));
    frame.stride[0] = stride;
    frame.stride[1] = stride;
    info->pool_id = block->pool_id();
    info->blk = block->handle();
    return true;
}

bool vb_is_up()
{
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.up;
}

// True when the range lies within a single pool of whatever kind. It may span several blocks, and
// they need not be taken.
bool vb_address_in_block(uint64_t phys_addr, uint32_t size)
{
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto& entry : state.pools) {
        const Pool& pool = *entry.second;
        uint64_t start = uint64_t(uintptr_t(pool.memory));
        if (phys_addr >= start && phys_addr + size <= start + pool.bytes)
            return true;
    }
    return false;
}

void vb_shutdown()
{
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    // Drops the table's references without asking whether blocks are held. Memory still used by a
    // Block stays mapped until that Block goes, but handles into these pools no longer resolve.
    state.pools.clear();
    state.up = false;
    state.cfg_set = false;
    for (int uid = 0; uid < SS_VB_UID_MAX; ++uid) {
        state.mod_cfg_set[uid] = false;
        state.mod_pools[uid].clear();
    }
}

}  // namespace sssim

using namespace sssim;

namespace {

// Runs body(state, uid) for a unit's module pools under the state lock.
template <typename Body>
int32_t with_module(int32_t uid, Body&& body)
{
    if (uid < 0 || uid >= SS_VB_UID_MAX)
        return SS_ERR(SS_ID_VB, SS_ERR_ILLEGAL_PARAM);
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    return body(state, uid);
}

}  // namespace

extern "C" {

int32_t ss_mpi_vb_set_cfg(const ss_vb_cfg* cfg)
{
    if (int32_t injected = enter(__func__, "%u", cfg ? cfg->max_pool_cnt : 0))
        return injected;
    if (cfg == nullptr)
        return SS_ERR(SS_ID_VB, SS_ERR_NULL_PTR);
    if (cfg->max_pool_cnt == 0 || cfg->max_pool_cnt > SS_VB_MAX_POOLS)
        return SS_ERR(SS_ID_VB, SS_ERR_ILLEGAL_PARAM);
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    // The configuration is frozen while the pools exist. Before init a new one simply replaces the
    // old.
    if (state.up)
        return SS_ERR(SS_ID_VB, SS_ERR_NOT_PERM);
    state.cfg = *cfg;
    state.cfg_set = true;
    return 0;
}

int32_t ss_mpi_vb_get_cfg(ss_vb_cfg* cfg)
{
    if (int32_t injected = enter(__func__))
        return injected;
    if (cfg == nullptr)
        return SS_ERR(SS_ID_VB, SS_ERR_NULL_PTR);
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.cfg_set)
        return SS_ERR(SS_ID_VB, SS_ERR_NOT_CONFIG);
    *cfg = state.cfg;
    return 0;
}

int32_t ss_mpi_vb_init(void)
{
    if (int32_t injected = enter(__func__))
        return injected;
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.cfg_set)
        return SS_ERR(SS_ID_VB, SS_ERR_NOT_CONFIG);
    if (state.up)
        return SS_ERR(SS_ID_VB, SS_ERR_EXIST);
    std::vector<uint32_t> created;
    // All configured pools or none: on failure the state stays down, and init may be tried again.
    if (!create_pools_locked(state, PoolKind::common, state.cfg, &created))
        return SS_ERR(SS_ID_VB, SS_ERR_NO_MEM);
    state.up = true;
    return 0;
}

int32_t ss_mpi_vb_exit(void)
{
    if (int32_t injected = enter(__func__))
        return injected;
    // The media system must be stopped first. It is asked before the state lock is taken, so the
    // two locks are not nested.
    if (sys_is_up())
        return SS_ERR(SS_ID_VB, SS_ERR_NOT_PERM);
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.up)
        return 0;
    // Collects pools of all kinds, so one held block in a user or module pool is enough to refuse
    // the exit and leave everything up.
    std::vector<uint32_t> all;
    for (auto& entry : state.pools)
        all.push_back(entry.first);
    if (!release_pools_locked(state, all))
        return SS_ERR(SS_ID_VB, SS_ERR_BUSY);
    // These ids name pools that are gone. Left in place, they would make init_mod_common_pool
    // answer SS_ERR_EXIST after the next init.
    for (auto& ids : state.mod_pools)
        ids.clear();
    state.up = false;
    return 0;
}

// Returns an id, not an error code, so the caller sees the same invalid id for each kind of
// failure.
uint32_t ss_mpi_vb_create_pool(const ss_vb_pool_cfg* cfg)
{
    if (enter(__func__, "%" PRIu64 " x %u", cfg ? cfg->blk_size : 0, cfg ? cfg->blk_cnt : 0))
        return SS_VB_INVALID_POOL_ID;
    if (cfg == nullptr)
        return SS_VB_INVALID_POOL_ID;
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.up)
        return SS_VB_INVALID_POOL_ID;
    PoolRef pool = create_pool_locked(state, PoolKind::user, *cfg);
    return pool ? pool->id : SS_VB_INVALID_POOL_ID;
}

int32_t ss_mpi_vb_destroy_pool(uint32_t pool)
{
    if (int32_t injected = enter(__func__, "%u", pool))
        return injected;
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.pools.find(pool);
    // Common and module pools are reported as absent here; they go only through their own exit
    // calls.
    if (it == state.pools.end() || it->second->kind != PoolKind::user)
        return SS_ERR(SS_ID_VB, SS_ERR_UNEXIST);
    if (!release_pools_locked(state, {pool}))
        return SS_ERR(SS_ID_VB, SS_ERR_BUSY);
    return 0;
}

ss_vb_blk ss_mpi_vb_get_blk(uint32_t pool, uint64_t size, const char* mmz_name)
{
    (void)mmz_name;
    if (enter(__func__, "%d, %" PRIu64, int32_t(pool), size))
        return SS_VB_INVALID_HANDLE;
    VbState& state = vb();
    std::lock_guard<std::mutex> guard(state.lock);
    // The invalid id doubles as a request for a block from whichever common pool fits.
    if (pool == SS_VB_INVALID_POOL_ID) {
        uint32_t index = 0;
        PoolRef common = take_common_locked(state, size, &index);
        return common ? make_handle(common->id, index) : SS_VB_INVALID_HANDLE;
    }
    auto it = state.pools.find(pool);
    // A named pool is used as it is: when it is full or its blocks are too small, no other pool is
    // tried.
    if (!state.up || it == state.pools.end() || it->second->blk_size < size)
        return SS_VB_INVALID_HANDLE;
    int index = it->second->take();
    return index < 0 ? SS_VB_INVALID_HANDLE : make_handle(pool, uint32_t(index));
}

int32_t ss_mpi_vb_release_blk(ss_vb_blk blk)
{
    if (int32_t injected = enter(__func__, "%#x", blk))
        return injected;
    uint32_t index = 0;
    PoolRef pool = pool_of_handle(blk, &index);
    if (!pool)
        return SS_ERR(SS_ID_VB, SS_ERR_ILLEGAL_PARAM);
    // The test and the change happen under one lock, so of two releases of the same block only one
    // succeeds and the other gets SS_ERR_NOT_PERM.
    std::lock_guard<std::mutex> pool_guard(pool->lock);
    if (!pool->taken[index])
        return SS_ERR(SS_ID_VB, SS_ERR_NOT_PERM);
    pool->taken[index] = false;
    return 0;
}

uint64_t ss_mpi_vb_handle_to_phys_addr(ss_vb_blk blk)
{
    // The result of enter is dropped, so this call does not report an injected failure; 0 means a
    // bad handle.
    enter(__func__, "%#x", blk);
    uint32_t index = 0;
    PoolRef pool = pool_of_handle(blk, &index);
    return pool ? uint64_t(uintptr_t(pool->block_memory(index))) : 0;
}

uint32_t ss_mpi_vb_handle_to_pool_id(ss_vb_blk blk)
{
    enter(__func__, "%#x", blk);
    uint32_t index = 0;
    PoolRef pool = pool_of_handle(blk, &index);
    return pool ? pool->id : SS_VB_INVALID_POOL_ID;
}

int32_t ss_mpi_vb_set_mod_pool_cfg(int32_t uid, const ss_vb_cfg* cfg)
{
    if (int32_t injected = enter(__func__, "%d", uid))
        return injected;
    if (cfg == nullptr)
        return SS_ERR(SS_ID_VB, SS_ERR_NULL_PTR);
    return with_module(uid, [cfg](VbState& state, int32_t unit) {
        // Refused while the module's pools exist. The buffer system itself need not be up, because
        // the configuration is only stored until init_mod_common_pool.
        if (!state.mod_pools[unit].empty())
            return SS_ERR(SS_ID_VB, SS_ERR_NOT_PERM);
        state.mod_cfg[unit] = *cfg;
        state.mod_cfg_set[unit] = true;
        return 0;
    });
}

int32_t ss_mpi_vb_init_mod_common_pool(int32_t uid)
{
    if (int32_t injected = enter(__func__, "%d", uid))
        return injected;
    return with_module(uid, [](VbState& state, int32_t unit) {
        // Module pools can be made only after ss_mpi_vb_init, and ss_mpi_vb_exit removes them
        // along with the others.
        if (!state.up)
            return SS_ERR(SS_ID_VB, SS_ERR_NOT_READY);
        if (!state.mod_cfg_set[unit])
            return SS_ERR(SS_ID_VB, SS_ERR_NOT_CONFIG);
        if (!state.mod_pools[unit].empty())
            return SS_ERR(SS_ID_VB, SS_ERR_EXIST);
        // The ids go straight into the module's list, which is empty at this point and is emptied
        // again if a pool cannot be made.
        if (!create_pools_locked(state, PoolKind::module, state.mod_cfg[unit],
                                 &state.mod_pools[unit]))
            return SS_ERR(SS_ID_VB, SS_ERR_NO_MEM);
        return 0;
    });
}

int32_t ss_mpi_vb_exit_mod_common_pool(int32_t uid)
{
    if (int32_t injected = enter(__func__, "%d", uid))
        return injected;
    return with_module(uid, [](VbState& state, int32_t unit) {
        // With a block still held, the pools and the list stay as they were, so the call can be
        // repeated later. A module without pools gets 0.
        if (!release_pools_locked(state, state.mod_pools[unit]))
            return SS_ERR(SS_ID_VB, SS_ERR_BUSY);
        state.mod_pools[unit].clear();
        return 0;
    });
}

}  // extern "C"

SS_MPI_ALIAS(vb_set_cfg);
SS_MPI_ALIAS(vb_get_cfg);
SS_MPI_ALIAS(vb_init);
SS_MPI_ALIAS(vb_exit);
SS_MPI_ALIAS(vb_create_pool);
SS_MPI_ALIAS(vb_destroy_pool);
SS_MPI_ALIAS(vb_get_blk);
SS_MPI_ALIAS(vb_release_blk);
SS_MPI_ALIAS(vb_handle_to_phys_addr);
SS_MPI_ALIAS(vb_handle_to_pool_id);
SS_MPI_ALIAS(vb_set_mod_pool_cfg);
SS_MPI_ALIAS(vb_init_mod_common_pool);
SS_MPI_ALIAS(vb_exit_mod_common_pool);
