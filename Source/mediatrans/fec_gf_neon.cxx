// The erasure code's products with NEON on ARMv7: 16 bytes per step. Built with -mfpu=neon; run
// only where the CPU has NEON (the kernel's HWCAP_NEON).
#include "fec_gf_vector.h"

#include <arm_neon.h>

namespace {

struct NeonOps {
    typedef uint8x16_t Reg;
    struct Split {
        uint8x16_t low;
        uint8x16_t high;
    };
    static const size_t kWidth = 16;
    static const int kMaxRows = 8;

    static Reg load(const gf* p) { return vld1q_u8(p); }
    static void store(gf* p, Reg v) { vst1q_u8(p, v); }
    static Reg zero() { return vdupq_n_u8(0); }
    static Reg add(Reg a, Reg b) { return veorq_u8(a, b); }
    static Split split(Reg x) { return {vandq_u8(x, vdupq_n_u8(0x0F)), vshrq_n_u8(x, 4)}; }
    // ARMv7 looks up 8 bytes at a time in a table of up to 16 (vtbl2).
    static uint8x8x2_t table16(const gf* table)
    {
        const uint8x16_t entries = vld1q_u8(table);
        return {{vget_low_u8(entries), vget_high_u8(entries)}};
    }
    static Reg mul(const gf* table, const Split& x)
    {
        const uint8x8x2_t low = table16(table);
        const uint8x8x2_t high = table16(table + 16);
        const uint8x8_t first =
            veor_u8(vtbl2_u8(low, vget_low_u8(x.low)), vtbl2_u8(high, vget_low_u8(x.high)));
        const uint8x8_t second =
            veor_u8(vtbl2_u8(low, vget_high_u8(x.low)), vtbl2_u8(high, vget_high_u8(x.high)));
        return vcombine_u8(first, second);
    }
};

}  // namespace

const FecGfPath fec_gf_neon = {"neon", NeonOps::kWidth, NeonOps::kMaxRows,
                               fec_gf_vector::dot<NeonOps>};
