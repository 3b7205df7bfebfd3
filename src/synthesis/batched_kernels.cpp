#include "synthesis/batched_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

// Each version is the code of batched_kernels.inc compiled for one
// instruction set, in a namespace of its own and inside a target region, so
// no function built for one set can be taken for another. Contraction of
// separate multiplications and additions into fused ones is off, so the
// versions round every value the same way and give the same bits.
//
// pow2(t): 2^n for t = n + 1.5 2^52 (n an integer, |n| < 1022), built in the
// exponent bits; within(x, c): the lanes (bit q for lane q) where |x| <= c.
// (A masked AVX-512 shift with every lane set spares the compiler's false
// warning about the unmasked form's undefined input.)

namespace vesk::batched {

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
    static V abs(V a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
    // x where m > 0 (not where m is not a number), else 0.
    static V where_positive(V m, V x) { return {_mm_and_pd(_mm_cmpgt_pd(m.v, _mm_setzero_pd()), x.v)}; }
    static V pow2(V t) {
        return {_mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(_mm_castpd_si128(t.v), _mm_set1_epi64x(1023)), 52))};
    }
    static int within(V x, double c) { return _mm_movemask_pd(_mm_cmple_pd(abs(x).v, _mm_set1_pd(c))); }
};
#include "synthesis/batched_kernels.inc"
#pragma GCC pop_options
}  // namespace baseline

namespace avx2 {
#pragma GCC push_options
#pragma GCC target("avx2")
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
    static V abs(V a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
    static V where_positive(V m, V x) {
        return {_mm256_and_pd(_mm256_cmp_pd(m.v, _mm256_setzero_pd(), _CMP_GT_OQ), x.v)};
    }
    static V pow2(V t) {
        return {_mm256_castsi256_pd(
            _mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(t.v), _mm256_set1_epi64x(1023)), 52))};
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
    static constexpr int kExpVectors = 8;  // 32 registers
    static V set1(double x) { return {_mm512_set1_pd(x)}; }
    static V load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static void store(double* p, V a) { _mm512_storeu_pd(p, a.v); }
    static V add(V a, V b) { return {_mm512_add_pd(a.v, b.v)}; }
    static V sub(V a, V b) { return {_mm512_sub_pd(a.v, b.v)}; }
    static V mul(V a, V b) { return {_mm512_mul_pd(a.v, b.v)}; }
    static V abs(V a) { return {_mm512_abs_pd(a.v)}; }
    static V where_positive(V m, V x) {
        return {_mm512_maskz_mov_pd(_mm512_cmp_pd_mask(m.v, _mm512_setzero_pd(), _CMP_GT_OQ), x.v)};
    }
    static V pow2(V t) {
        return {_mm512_castsi512_pd(
            _mm512_maskz_slli_epi64(0xFF, _mm512_add_epi64(_mm512_castpd_si512(t.v), _mm512_set1_epi64(1023)), 52))};
    }
    static int within(V x, double c) { return _mm512_cmp_pd_mask(abs(x).v, _mm512_set1_pd(c), _CMP_LE_OQ); }
};
#include "synthesis/batched_kernels.inc"
#pragma GCC pop_options
}  // namespace avx512

bool supported(Isa isa) {
    switch (isa) {
        case Isa::avx512: {
            static const bool yes = __builtin_cpu_supports("avx512f");
            return yes;
        }
        case Isa::avx2: {
            static const bool yes = __builtin_cpu_supports("avx2");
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

void column_sums(Isa isa, const double* cols, std::size_t ld, int ncols, const double* w, int nm, std::size_t n,
                 double* out, std::size_t ldo) {
    switch (isa) {
        case Isa::avx512: avx512::column_sums(cols, ld, ncols, w, nm, n, out, ldo); break;
        case Isa::avx2: avx2::column_sums(cols, ld, ncols, w, nm, n, out, ldo); break;
        default: baseline::column_sums(cols, ld, ncols, w, nm, n, out, ldo); break;
    }
}

}  // namespace vesk::batched
