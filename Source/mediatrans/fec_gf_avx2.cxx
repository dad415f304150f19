// The erasure code's products with AVX2: 32 bytes per step. Built with -mavx2; run only where
// the CPU has AVX2.
#include "fec_gf_vector.h"

#include <immintrin.h>

namespace {

struct Avx2Ops {
    typedef __m256i Reg;
    struct Split {
        __m256i low;
        __m256i high;
    };
    static const size_t kWidth = 32;
    static const int kMaxRows = 8;

    static Reg load(const gf* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(gf* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Reg zero() { return _mm256_setzero_si256(); }
    static Reg add(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    static Split split(Reg x)
    {
        const __m256i mask = _mm256_set1_epi8(0x0F);
        return {_mm256_and_si256(x, mask), _mm256_and_si256(_mm256_srli_epi16(x, 4), mask)};
    }
    // Each 128-bit lane shuffles its own 16 bytes, so both lanes get the whole table.
    static Reg mul(const gf* table, const Split& x)
    {
        const __m256i low =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
        const __m256i high = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)));
        return _mm256_xor_si256(_mm256_shuffle_epi8(low, x.low), _mm256_shuffle_epi8(high, x.high));
    }
};

}  // namespace

const FecGfPath fec_gf_avx2 = {"avx2", Avx2Ops::kWidth, Avx2Ops::kMaxRows,
                               fec_gf_vector::dot<Avx2Ops>};
