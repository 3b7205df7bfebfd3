#include "synthesis/batched_kernels.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>

// Each version is the code of batched_kernels.inc compiled for one
// instruction set, in a namespace of its own and inside a target region, so
// no function built for one set can be taken for another. Contraction of
// separate multiplications and additions into fused ones is off, so the
// versions round the same way wherever they use the same operations.
//
// exp: glibc's vector math library where the build has it (VESK_HAVE_MVEC),
// one entry per instruction set (the same algorithm, at most a few units in
// the last place from std::exp); std::exp lane by lane otherwise.

namespace vesk::batched {

namespace baseline {
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#if defined(VESK_HAVE_MVEC)
extern "C" __m128d _ZGVbN2v_exp(__m128d x);
#endif
struct V {
    __m128d v;
    static constexpr int W = 2;
    static V zero() { return {_mm_setzero_pd()}; }
    static V set1(double x) { return {_mm_set1_pd(x)}; }
    static V load(const double* p) { return {_mm_loadu_pd(p)}; }
    static void store(double* p, V a) { _mm_storeu_pd(p, a.v); }
    static V add(V a, V b) { return {_mm_add_pd(a.v, b.v)}; }
    static V sub(V a, V b) { return {_mm_sub_pd(a.v, b.v)}; }
    static V mul(V a, V b) { return {_mm_mul_pd(a.v, b.v)}; }
    static V fmadd(V a, V b, V c) { return {_mm_add_pd(_mm_mul_pd(a.v, b.v), c.v)}; }
    static V abs(V a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
    // x where m > 0 (not where m is not a number), else 0.
    static V where_positive(V m, V x) { return {_mm_and_pd(_mm_cmpgt_pd(m.v, _mm_setzero_pd()), x.v)}; }
    static V exp(V a) {
#if defined(VESK_HAVE_MVEC)
        return {_ZGVbN2v_exp(a.v)};
#else
        double x[2];
        _mm_storeu_pd(x, a.v);
        return {_mm_set_pd(std::exp(x[1]), std::exp(x[0]))};
#endif
    }
};
constexpr int kGroup = 4;
#define KGROUP_ABOVE_4 0
#include "synthesis/batched_kernels.inc"
#undef KGROUP_ABOVE_4
#pragma GCC pop_options
}  // namespace baseline

namespace avx2 {
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
#if defined(VESK_HAVE_MVEC)
extern "C" __m256d _ZGVdN4v_exp(__m256d x);
#endif
struct V {
    __m256d v;
    static constexpr int W = 4;
    static V zero() { return {_mm256_setzero_pd()}; }
    static V set1(double x) { return {_mm256_set1_pd(x)}; }
    static V load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static void store(double* p, V a) { _mm256_storeu_pd(p, a.v); }
    static V add(V a, V b) { return {_mm256_add_pd(a.v, b.v)}; }
    static V sub(V a, V b) { return {_mm256_sub_pd(a.v, b.v)}; }
    static V mul(V a, V b) { return {_mm256_mul_pd(a.v, b.v)}; }
    static V fmadd(V a, V b, V c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
    static V abs(V a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
    static V where_positive(V m, V x) {
        return {_mm256_and_pd(_mm256_cmp_pd(m.v, _mm256_setzero_pd(), _CMP_GT_OQ), x.v)};
    }
    static V exp(V a) {
#if defined(VESK_HAVE_MVEC)
        return {_ZGVdN4v_exp(a.v)};
#else
        double x[4];
        _mm256_storeu_pd(x, a.v);
        return {_mm256_set_pd(std::exp(x[3]), std::exp(x[2]), std::exp(x[1]), std::exp(x[0]))};
#endif
    }
};
constexpr int kGroup = 4;
#define KGROUP_ABOVE_4 0
#include "synthesis/batched_kernels.inc"
#undef KGROUP_ABOVE_4
#pragma GCC pop_options
}  // namespace avx2

namespace avx512 {
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
#if defined(VESK_HAVE_MVEC)
extern "C" __m512d _ZGVeN8v_exp(__m512d x);
#endif
struct V {
    __m512d v;
    static constexpr int W = 8;
    static V zero() { return {_mm512_setzero_pd()}; }
    static V set1(double x) { return {_mm512_set1_pd(x)}; }
    static V load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static void store(double* p, V a) { _mm512_storeu_pd(p, a.v); }
    static V add(V a, V b) { return {_mm512_add_pd(a.v, b.v)}; }
    static V sub(V a, V b) { return {_mm512_sub_pd(a.v, b.v)}; }
    static V mul(V a, V b) { return {_mm512_mul_pd(a.v, b.v)}; }
    static V fmadd(V a, V b, V c) { return {_mm512_fmadd_pd(a.v, b.v, c.v)}; }
    static V abs(V a) { return {_mm512_abs_pd(a.v)}; }
    static V where_positive(V m, V x) {
        return {_mm512_maskz_mov_pd(_mm512_cmp_pd_mask(m.v, _mm512_setzero_pd(), _CMP_GT_OQ), x.v)};
    }
    static V exp(V a) {
#if defined(VESK_HAVE_MVEC)
        return {_ZGVeN8v_exp(a.v)};
#else
        double x[8];
        _mm512_storeu_pd(x, a.v);
        for (double& e : x) e = std::exp(e);
        return {_mm512_loadu_pd(x)};
#endif
    }
};
constexpr int kGroup = 7;
#define KGROUP_ABOVE_4 1
#include "synthesis/batched_kernels.inc"
#undef KGROUP_ABOVE_4
#pragma GCC pop_options
}  // namespace avx512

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

std::size_t scratch_size(int count, int K) {
    return static_cast<std::size_t>(count) * (static_cast<std::size_t>(K) + 16);
}

void product_scores(Isa isa, const PackedColumns& cols, const Pixels& px, const double* weights,
                    const MemberModel* models, int count, Score* out, double* scratch) {
    if (count <= 0) return;
    switch (isa) {
        case Isa::avx512: avx512::product_scores(cols, px, weights, models, count, out, scratch); break;
        case Isa::avx2: avx2::product_scores(cols, px, weights, models, count, out, scratch); break;
        default: baseline::product_scores(cols, px, weights, models, count, out, scratch); break;
    }
}

Score scores_of(Isa isa, const double* T, std::size_t panels, const Pixels& px, const MemberModel& model) {
    switch (isa) {
        case Isa::avx512: return avx512::scores_of(T, panels, px, model);
        case Isa::avx2: return avx2::scores_of(T, panels, px, model);
        default: return baseline::scores_of(T, panels, px, model);
    }
}

void exp_scaled(Isa isa, double a, const double* x, double* out, std::size_t n) {
    switch (isa) {
        case Isa::avx512: avx512::exp_scaled(a, x, out, n); break;
        case Isa::avx2: avx2::exp_scaled(a, x, out, n); break;
        default: baseline::exp_scaled(a, x, out, n); break;
    }
}

}  // namespace vesk::batched
