#ifndef FEC_H
#define FEC_H

#include <stddef.h>
#include <stdint.h>

// Systematic Reed-Solomon erasure code over GF(2^8), built from a Vandermonde matrix.
//
// A code for (k, n) turns k equally long data blocks into n blocks: blocks 0 to k - 1 are the
// data blocks themselves, blocks k to n - 1 are parity blocks. Any k of the n blocks rebuild the
// data. The broadcast link uses k = 8, n = 20; the code takes any 1 <= k <= n <= 256. The block
// number is the fragment index on the air, and the parity bytes are wire data: they must never
// change, whichever CPU computes them.
//
// The field: bytes, addition is XOR, multiplication modulo x^8 + x^4 + x^3 + x^2 + 1 (0x11D),
// generator 0x02. Its tables are built once per process, thread-safely, by the first
// FecInitTables (fec_new calls it) and never change afterwards.
//
// Callers' mistakes (an impossible (k, n), a foreign code object, a block in the wrong input
// position) stop the program with an assertion line naming the condition, in release builds
// too. Encoding and decoding only read the tables and the code object: several threads may use
// one code at once with distinct block buffers.

typedef unsigned char gf;

#define FEC_MAGIC 0xFECC0DECu

// The code object. enc_matrix holds n rows of k coefficients: rows 0 to k - 1 are the identity,
// row j >= k gives the coefficients of parity block j. magic is FEC_MAGIC ^ k ^ n ^ the address
// of enc_matrix, so that fec_free recognises a corrupted or foreign object.
typedef struct fec_t {
    uint32_t magic;
    unsigned short k;
    unsigned short n;
    gf* enc_matrix;
} fec_t;

// The field's tables. exp holds 510 entries so that exp[log[a] + log[b]] needs no modulo;
// log[0] is 255 and inv[0] is 0, as placeholders. mul[a][b] is the product of a and b. nibble[c]
// holds c times each low nibble (0x00 to 0x0F) and then c times each high nibble (0x00, 0x10 to
// 0xF0): c * x = nibble[c][x & 15] ^ nibble[c][16 + (x >> 4)], the split tables of the
// vectorised multiply.
typedef struct FecTables {
    gf exp[510];
    gf log[256];
    gf inv[256];
    gf mul[256][256];
    gf nibble[256][32];
} FecTables;

// Builds the tables on the first call (other threads calling meanwhile wait for it) and returns
// them.
const FecTables& FecInitTables();

// A code for (k, n), or null when memory ran out. Stops the program unless 1 <= k <= n <= 256
// ("k >= 1", "n >= 1", "n <= 256", "k <= n").
fec_t* fec_new(unsigned short k, unsigned short n);
// Releases a code from fec_new; stops the program for anything else.
void fec_free(fec_t* p);

// Writes the n - k parity blocks of the k data blocks src[0..k-1]: fecs[i] receives block k + i.
// Every block is sz bytes long (the caller pads shorter data with zeros). With k = n it writes
// nothing.
void fec_encode(const fec_t* code, const gf* const* src, gf* const* fecs, size_t sz);

// Rebuilds the missing data blocks from k received blocks. inpkts[r] holds the received block
// numbered index[r]: a received data block sits at its own position (index[r] == r), every other
// position holds a parity block (k <= index[r] < n). For each position r with index[r] >= k, in
// increasing r, the next output block receives data block r. All blocks are sz bytes long. A block
// in a wrong position or a number of n or more stops the program; so does a set of blocks that
// cannot rebuild the data (the same parity block twice).
void fec_decode(const fec_t* code, const gf* const* inpkts, gf* const* outpkts,
                const unsigned* index, size_t sz);

// Fills matrix (k x k) with the decoding matrix of the received block numbers (the unit row r for
// a data block at its own position, else encoding row index[r]) and inverts it in place.
void build_decode_matrix_into_space(const fec_t* code, const unsigned* index, int k, gf* matrix);

// In-place inversion of a k x k matrix (row-major): _invert_vdm for the top k x k part of a
// Vandermonde matrix whose row i is (1, p_i, p_i^2, ...) with distinct points p_i, _invert_mat
// for any invertible matrix (Gauss-Jordan with full pivoting; a singular matrix stops the
// program).
void _invert_vdm(gf* src, int k);
void _invert_mat(gf* src, int k);

#endif
