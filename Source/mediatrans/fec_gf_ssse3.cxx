// The erasure code's products with SSSE3: 16 bytes per step. Built with -mssse3; run only where
// the CPU has SSSE3.
#include "fec_gf_vector.h"

#include <tmmintrin.h>

namespace {

struct Ssse3Ops {
    typedef __m128i Reg;
    struct Split {
        __m128i low;
        __m128i high;
    };
    static const size_t kWidth = 16;
    static const int kMaxRows = 8;

    static Reg load(const gf* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(gf* p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static Reg zero() { return _mm_setzero_si128(); }
    static Reg add(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    static Split split(Reg x)
    {
        const __m128i mask = _mm_set1_epi8(0x0F);
        // SSSE3 has no byte-wide shift, so the shift works on 16-bit lanes and bits of the upper
        // byte slide into the lower one: 0x35A7 becomes 0x035A. The mask strips them, leaving 0x03
        // and 0x0A, and keeps bit 7 of every index clear, since a set bit 7 makes the shuffle
        // yield 0.
        return {_mm_and_si128(x, mask), _mm_and_si128(_mm_srli_epi16(x, 4), mask)};
    }
    static Reg mul(const gf* table, const Split& x)
    {
        // For a byte 0xA7 this gives table[7] ^ table[16 + 10].
        return _mm_xor_si128(_mm_shuffle_epi8(load(table), x.low),
                             _mm_shuffle_epi8(load(table + 16), x.high));
    }
};

}  // namespace

const FecGfPath fec_gf_ssse3 = {"ssse3", Ssse3Ops::kWidth, Ssse3Ops::kMaxRows,
                                fec_gf_vector::dot<Ssse3Ops>};
