#include "synthesis/batched_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

// Each version is the code of batched_kernels.inc compiled for one
// instruction set, in a namespace of its own and inside a target region, so
// no function built for one set can be taken for another. Contraction of
// separate multiplications and additions into fused ones is off, so the
// versions round every value the same way and give the same bits; the
// stellar sums ask for their fused operations by name (mul_add), which the
// plain version does in two steps.
//
// The exponential's table (batched_kernels.inc): 2^(j/32) = kExp2Hi[j] +
// kExp2Lo[j], the first the nearest double, the second the rest rounded.
// lookup(table, t, hi, lo) reads entry j and pow2_shifted(t) builds 2^n in
// the exponent bits, for t = (32 n + j) + 1.5 2^52 (n an integer, |n| <
// 1022, 0 <= j < 32): j is the low five bits of t, and shifting t five bits
// right leaves n above a multiple of 2^47 that the shift into the exponent
// drops. within(x, c): the lanes (bit q for lane q) where |x| <= c.
// (A masked AVX-512 shift with every lane set spares the compiler's false
// warning about the unmasked form's undefined input.)

namespace vesk::batched {

namespace {
constexpr int kExpTableShift = 5;  // 32 entries
alignas(64) constexpr double kExp2Hi[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
    0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
    0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
    0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
    0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
    0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
    0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};
alignas(64) constexpr double kExp2Lo[32] = {
    0.0, 0x1.d73e2a475b465p-55, 0x1.8a62e4adc610bp-54, -0x1.6c51039449b3ap-54,
    -0x1.19041b9d78a76p-55, 0x1.e016e00a2643cp-54, 0x1.9b07eb6c70573p-54, 0x1.612e8afad1255p-55,
    0x1.6f46ad23182e4p-55, -0x1.63aeabf42eae2p-54, 0x1.ada0911f09ebcp-55, 0x1.89b7a04ef80d0p-59,
    0x1.d4397afec42e2p-56, -0x1.07abe1db13cadp-55, 0x1.6324c054647adp-54, -0x1.383c17e40b497p-54,
    -0x1.bdd3413b26456p-54, -0x1.16e4786887a99p-55, -0x1.41577ee04992fp-55, -0x1.d4c1dd41532d8p-54,
    0x1.6e9f156864b27p-54, -0x1.75fc781b57ebcp-57, 0x1.c7c46b071f2bep-56, -0x1.d2f6edb8d41e1p-54,
    0x1.7a1cd345dcc81p-54, -0x1.5584f7e54ac3bp-56, 0x1.11065895048ddp-55, 0x1.503cbd1e949dbp-56,
    0x1.2ed02d75b3707p-55, -0x1.1a5cd4f184b5cp-54, -0x1.e9c23179c2893p-54, 0x1.9d3e12dd8a18bp-54,
};
}  // namespace

namespace baseline {
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
struct V {
    __m128d v;
    static constexpr int W = 2;
    static constexpr int kExpVectors = 4;  // independent vectors per step of exp (16 registers)
    static V set1(double x) { return {_mm_set1_pd(x)}; }
    static V load(const double* p) { return {_mm_loadu_pd(p)}; }
    static void store(double* p, V a) { _mm_storeu_pd(p, a.v); }
    static V add(V a, V b) { return {_mm_add_pd(a.v, b.v)}; }
    static V sub(V a, V b) { return {_mm_sub_pd(a.v, b.v)}; }
    static V mul(V a, V b) { return {_mm_mul_pd(a.v, b.v)}; }
    // a b + c, rounded twice: this version is for processors without fused operations.
    static V mul_add(V a, V b, V c) { return {_mm_add_pd(_mm_mul_pd(a.v, b.v), c.v)}; }
    static constexpr int kSumRegs = 2, kSumVectors = 4;  // stellar sums: 4 pixels x 4 vectors per tile
    static V abs(V a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
    // x where m > 0 (not where m is not a number), else 0.
    static V where_positive(V m, V x) { return {_mm_and_pd(_mm_cmpgt_pd(m.v, _mm_setzero_pd()), x.v)}; }
    struct ExpTable {};
    static ExpTable exp_table() { return {}; }
    static void lookup(ExpTable, V t, V& hi, V& lo) {
        const __m128i b = _mm_castpd_si128(t.v);
        const auto j0 = static_cast<std::size_t>(_mm_cvtsi128_si64(b) & 31);
        const auto j1 = static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(b, b)) & 31);
        hi.v = _mm_set_pd(kExp2Hi[j1], kExp2Hi[j0]);
        lo.v = _mm_set_pd(kExp2Lo[j1], kExp2Lo[j0]);
    }
    static V pow2_shifted(V t) {
        const __m128i n = _mm_srli_epi64(_mm_castpd_si128(t.v), kExpTableShift);
        return {_mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(n, _mm_set1_epi64x(1023)), 52))};
    }
    static int within(V x, double c) { return _mm_movemask_pd(_mm_cmple_pd(abs(x).v, _mm_set1_pd(c))); }
};
#include "synthesis/batched_kernels.inc"
#pragma GCC pop_options
}  // namespace baseline

namespace avx2 {
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
struct V {
    __m256d v;
    static constexpr int W = 4;
    static constexpr int kExpVectors = 4;
    static V set1(double x) { return {_mm256_set1_pd(x)}; }
    static V load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static void store(double* p, V a) { _mm256_storeu_pd(p, a.v); }
    static V add(V a, V b) { return {_mm256_add_pd(a.v, b.v)}; }
    static V sub(V a, V b) { return {_mm256_sub_pd(a.v, b.v)}; }
    static V mul(V a, V b) { return {_mm256_mul_pd(a.v, b.v)}; }
    static V mul_add(V a, V b, V c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
    static constexpr int kSumRegs = 2, kSumVectors = 4;  // 8 pixels x 4 vectors
    static V abs(V a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
    static V where_positive(V m, V x) {
        return {_mm256_and_pd(_mm256_cmp_pd(m.v, _mm256_setzero_pd(), _CMP_GT_OQ), x.v)};
    }
    struct ExpTable {};
    static ExpTable exp_table() { return {}; }
    static void lookup(ExpTable, V t, V& hi, V& lo) {
        const __m256i j = _mm256_and_si256(_mm256_castpd_si256(t.v), _mm256_set1_epi64x(31));
        hi.v = _mm256_i64gather_pd(kExp2Hi, j, 8);
        lo.v = _mm256_i64gather_pd(kExp2Lo, j, 8);
    }
    static V pow2_shifted(V t) {
        const __m256i n = _mm256_srli_epi64(_mm256_castpd_si256(t.v), kExpTableShift);
        return {_mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(n, _mm256_set1_epi64x(1023)), 52))};
    }
    static int within(V x, double c) {
        return _mm256_movemask_pd(_mm256_cmp_pd(abs(x).v, _mm256_set1_pd(c), _CMP_LE_OQ));
    }
};
#include "synthesis/batched_kernels.inc"
#pragma GCC pop_options
}  // namespace avx2

namespace avx512 {
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
struct V {
    __m512d v;
    static constexpr int W = 8;
    static constexpr int kExpVectors = 4;  // the table takes 8 of the 32 registers
    static V set1(double x) { return {_mm512_set1_pd(x)}; }
    static V load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static void store(double* p, V a) { _mm512_storeu_pd(p, a.v); }
    static V add(V a, V b) { return {_mm512_add_pd(a.v, b.v)}; }
    static V sub(V a, V b) { return {_mm512_sub_pd(a.v, b.v)}; }
    static V mul(V a, V b) { return {_mm512_mul_pd(a.v, b.v)}; }
    static V mul_add(V a, V b, V c) { return {_mm512_fmadd_pd(a.v, b.v, c.v)}; }
    static constexpr int kSumRegs = 3, kSumVectors = 7;  // 24 pixels x 7 vectors: 21 of 32 registers
    static V abs(V a) { return {_mm512_abs_pd(a.v)}; }
    static V where_positive(V m, V x) {
        return {_mm512_maskz_mov_pd(_mm512_cmp_pd_mask(m.v, _mm512_setzero_pd(), _CMP_GT_OQ), x.v)};
    }
    // The table in four registers: entries 0-15 and 16-31 each a pair that
    // one two-source permutation reads by the low four bits, bit 4 choosing
    // the pair.
    struct ExpTable {
        __m512d hi[4], lo[4];
    };
    static ExpTable exp_table() {
        ExpTable e;
        for (int q = 0; q < 4; ++q) {
            e.hi[q] = _mm512_load_pd(kExp2Hi + 8 * q);
            e.lo[q] = _mm512_load_pd(kExp2Lo + 8 * q);
        }
        return e;
    }
    static void lookup(const ExpTable& e, V t, V& hi, V& lo) {
        const __m512i j = _mm512_castpd_si512(t.v);
        const __mmask8 upper = _mm512_test_epi64_mask(j, _mm512_set1_epi64(16));
        hi.v = _mm512_mask_mov_pd(_mm512_permutex2var_pd(e.hi[0], j, e.hi[1]), upper,
                                  _mm512_permutex2var_pd(e.hi[2], j, e.hi[3]));
        lo.v = _mm512_mask_mov_pd(_mm512_permutex2var_pd(e.lo[0], j, e.lo[1]), upper,
                                  _mm512_permutex2var_pd(e.lo[2], j, e.lo[3]));
    }
    static V pow2_shifted(V t) {
        const __m512i n = _mm512_maskz_srli_epi64(0xFF, _mm512_castpd_si512(t.v), kExpTableShift);
        return {_mm512_castsi512_pd(_mm512_maskz_slli_epi64(0xFF, _mm512_add_epi64(n, _mm512_set1_epi64(1023)), 52))};
    }
    static int within(V x, double c) { return _mm512_cmp_pd_mask(abs(x).v, _mm512_set1_pd(c), _CMP_LE_OQ); }
};
#include "synthesis/batched_kernels.inc"
#pragma GCC pop_options
}  // namespace avx512

void stellar_sums(Isa isa, const double* G, std::size_t rows, int ncols, const double* W, std::size_t ldw, int nv,
                  double* T, std::size_t ldt) {
    switch (isa) {
        case Isa::avx512: avx512::stellar_sums(G, rows, ncols, W, ldw, nv, T, ldt); break;
        case Isa::avx2: avx2::stellar_sums(G, rows, ncols, W, ldw, nv, T, ldt); break;
        default: baseline::stellar_sums(G, rows, ncols, W, ldw, nv, T, ldt); break;
    }
}

bool supported(Isa isa) {
    switch (isa) {
        case Isa::avx512: {
            static const bool yes = __builtin_cpu_supports("avx512f");
            return yes;
        }
        case Isa::avx2: {
            static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
            return yes;
        }
        default:
            return true;
    }
}

Isa best_isa() {
    if (supported(Isa::avx512)) return Isa::avx512;
    if (supported(Isa::avx2)) return Isa::avx2;
    return Isa::baseline;
}

void add_scores(Isa isa, const double* T, std::size_t row0, std::size_t rows, const Pixels& px,
                const MemberModel& model, double* lanes) {
    switch (isa) {
        case Isa::avx512: avx512::add_scores(T, row0, rows, px, model, lanes); break;
        case Isa::avx2: avx2::add_scores(T, row0, rows, px, model, lanes); break;
        default: baseline::add_scores(T, row0, rows, px, model, lanes); break;
    }
}

Score total(const double* lanes) { return Score{baseline::lane_total(lanes), baseline::lane_total(lanes + 8)}; }

void exp_scaled(Isa isa, double a, const double* x, double* out, std::size_t n) {
    switch (isa) {
        case Isa::avx512: avx512::exp_scaled(a, x, out, n); break;
        case Isa::avx2: avx2::exp_scaled(a, x, out, n); break;
        default: baseline::exp_scaled(a, x, out, n); break;
    }
}

void exp_scaled(double a, const double* x, double* out, std::size_t n) { exp_scaled(best_isa(), a, x, out, n); }

void exp2_table(int j, double& hi, double& lo) {
    hi = kExp2Hi[j & 31];
    lo = kExp2Lo[j & 31];
}

void column_sums(Isa isa, const double* cols, std::size_t ld, int ncols, const double* w, int nm, std::size_t n,
                 double* out, std::size_t ldo) {
    switch (isa) {
        case Isa::avx512: avx512::column_sums(cols, ld, ncols, w, nm, n, out, ldo); break;
        case Isa::avx2: avx2::column_sums(cols, ld, ncols, w, nm, n, out, ldo); break;
        default: baseline::column_sums(cols, ld, ncols, w, nm, n, out, ldo); break;
    }
}

}  // namespace vesk::batched
