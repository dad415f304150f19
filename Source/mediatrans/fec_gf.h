#ifndef FEC_GF_H
#define FEC_GF_H

#include "fec.h"

// The ways this build computes the erasure code's products, and the code's entry points on a
// chosen one (for tests and benchmarks; fec_encode and fec_decode take the fastest).
//
// Every way computes rows of GF(2^8) dot products over a stretch [off, off + len) of the blocks:
//   dst[r][b] = XOR over j < nsrc of coef[r * nsrc + j] * src[j][b],   r < rows,
// overwriting dst. The table way is the reference: one lookup in the 64 KiB product table per
// byte and coefficient, a zero coefficient skipping its block. The vector ways multiply 16 or 32
// bytes at a time with byte shuffles over the split nibble tables and compute several rows per
// pass over the data; their results are the same bytes.

typedef void (*fec_gf_dot_t)(const gf* const* src, int nsrc, gf* const* dst, int rows,
                             const gf* coef, size_t off, size_t len);

typedef struct FecGfPath {
    const char* name;  // "table", "ssse3", "avx2", "neon"
    size_t minLength;  // shortest stretch the way takes (its vector width); shorter ones use table
    int maxRows;       // most rows per call
    fec_gf_dot_t dot;
} FecGfPath;

// The ways this CPU runs, the table way first, the fastest last; count receives their number.
const FecGfPath* fec_gf_paths(size_t* count);
// The fastest of them, chosen once from the CPU's features.
const FecGfPath& fec_gf_best();

// fec_encode and fec_decode on the given way.
void fec_encode_on(const FecGfPath& path, const fec_t* code, const gf* const* src, gf* const* fecs,
                   size_t sz);
void fec_decode_on(const FecGfPath& path, const fec_t* code, const gf* const* inpkts,
                   gf* const* outpkts, const unsigned* index, size_t sz);

// The reference way, which every CPU runs.
extern const FecGfPath fec_gf_table;

// The vector ways, each in a file of its own built for its instruction set. Call them only on a
// CPU that has the instructions (fec_gf_paths lists those it has).
#if defined(__x86_64__)
extern const FecGfPath fec_gf_ssse3;
extern const FecGfPath fec_gf_avx2;
#endif
#if defined(__arm__)
extern const FecGfPath fec_gf_neon;
#endif

#endif
