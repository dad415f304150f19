#include "fec_gf.h"

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

const size_t kMaxPaths = 3;

struct PathList {
    FecGfPath paths[kMaxPaths];
    size_t count;
};

// The table way, then each vector way this CPU (and, for AVX2, its operating system) supports,
// slower ones first.
PathList detectPaths()
{
    PathList list = {};
    list.paths[list.count++] = fec_gf_table;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        list.paths[list.count++] = fec_gf_ssse3;
    if (__builtin_cpu_supports("avx2"))
        list.paths[list.count++] = fec_gf_avx2;
#endif
#if defined(__arm__)
    if (getauxval(AT_HWCAP) & HWCAP_NEON)
        list.paths[list.count++] = fec_gf_neon;
#endif
    return list;
}

const PathList& paths()
{
    static const PathList list = detectPaths();
    return list;
}

}  // namespace

const FecGfPath* fec_gf_paths(size_t* count)
{
    if (count != nullptr)
        *count = paths().count;
    return paths().paths;
}

const FecGfPath& fec_gf_best()
{
    return paths().paths[paths().count - 1];
}
