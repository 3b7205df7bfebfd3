#pragma once
// out[p] = exp(a x[p]) for p < n: two at a time through glibc's vector math
// library where the build has it (at most a few units in the last place
// from std::exp, chosen by glibc at run time), std::exp otherwise.

#include <cmath>
#include <cstddef>
#if defined(VESK_HAVE_MVEC)
#include <emmintrin.h>
extern "C" __m128d _ZGVbN2v_exp(__m128d x);
#endif

namespace vesk {

inline void exp_scaled(double a, const double* x, double* out, std::size_t n) {
    std::size_t p = 0;
#if defined(VESK_HAVE_MVEC)
    const __m128d av = _mm_set1_pd(a);
    for (; p + 2 <= n; p += 2) _mm_storeu_pd(out + p, _ZGVbN2v_exp(_mm_mul_pd(av, _mm_loadu_pd(x + p))));
#endif
    for (; p < n; ++p) out[p] = std::exp(a * x[p]);
}

}  // namespace vesk
