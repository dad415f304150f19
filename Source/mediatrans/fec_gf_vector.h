#ifndef FEC_GF_VECTOR_H
#define FEC_GF_VECTOR_H

// The loop of the vector ways, shared by every instruction set. Only the files of the vector
// ways include it, each with its own Ops: every function here is a template of Ops, so no copy
// built for one instruction set can stand in for another's.
//
// A product c * x is split by nibbles: c * x = c * (x & 15) ^ c * (x & 0xF0), each half one byte
// shuffle of a 16-entry table (FecTables::nibble). One step loads Ops::kWidth bytes of every
// source once, splits them, and adds its products into the accumulators of Rows rows; the
// accumulators are stored once per step. The last step of a stretch that is no multiple of the
// width is moved back to end at the stretch's end: it computes some bytes a second time, to the
// same values, so that no byte is handled alone.
//
// Ops provides: Reg (a vector of kWidth bytes), Split (the two nibble halves of one), load and
// store (unaligned), zero, add (XOR), split, and mul (products of one coefficient's nibble table
// with a split vector).

#include "fec_gf.h"

#include <string.h>

namespace fec_gf_vector {

const int kMaxSources = 256;

template <class Ops, int Rows>
void dotRows(const gf* const* src, int nsrc, gf* const* dst, const gf* coef, size_t off, size_t len)
{
    // The nibble tables of the coefficients, in the order the loop takes them: source by
    // source, row by row. Each is then one fixed step from the last, with no coefficient to look
    // up on the way.
    alignas(32) gf tables[Rows * kMaxSources * 32];
    const FecTables& field = FecInitTables();
    for (int j = 0; j < nsrc; j++) {
        for (int r = 0; r < Rows; r++)
            memcpy(tables + (j * Rows + r) * 32, field.nibble[coef[r * nsrc + j]], 32);
    }

    const size_t end = off + len;
    size_t pos = off;
    for (;;) {
        typename Ops::Reg acc[Rows];
        for (int r = 0; r < Rows; r++)
            acc[r] = Ops::zero();
        const gf* table = tables;
        for (int j = 0; j < nsrc; j++, table += Rows * 32) {
            const typename Ops::Split x = Ops::split(Ops::load(src[j] + pos));
            for (int r = 0; r < Rows; r++)
                acc[r] = Ops::add(acc[r], Ops::mul(table + r * 32, x));
        }
        for (int r = 0; r < Rows; r++)
            Ops::store(dst[r] + pos, acc[r]);
        if (pos + Ops::kWidth >= end)
            break;
        pos += Ops::kWidth;
        if (pos + Ops::kWidth > end)
            pos = end - Ops::kWidth;
    }
}

// The way's dot function: rows (1 to Ops::kMaxRows) picks the loop built for that many rows.
template <class Ops>
void dot(const gf* const* src, int nsrc, gf* const* dst, int rows, const gf* coef, size_t off,
         size_t len)
{
    static_assert(Ops::kMaxRows == 8, "one loop for each number of rows up to kMaxRows");
    switch (rows) {
        case 1:
            return dotRows<Ops, 1>(src, nsrc, dst, coef, off, len);
        case 2:
            return dotRows<Ops, 2>(src, nsrc, dst, coef, off, len);
        case 3:
            return dotRows<Ops, 3>(src, nsrc, dst, coef, off, len);
        case 4:
            return dotRows<Ops, 4>(src, nsrc, dst, coef, off, len);
        case 5:
            return dotRows<Ops, 5>(src, nsrc, dst, coef, off, len);
        case 6:
            return dotRows<Ops, 6>(src, nsrc, dst, coef, off, len);
        case 7:
            return dotRows<Ops, 7>(src, nsrc, dst, coef, off, len);
        case 8:
            return dotRows<Ops, 8>(src, nsrc, dst, coef, off, len);
    }
}

}  // namespace fec_gf_vector

#endif
