// The objective of the line model, 8 lanes (AVX-512F), chosen at run time
// where the processor has the unit. No fused multiply-add: the lanes round
// as the two-lane loop does. Four pixels at a time: their exponentials,
// independent of one another, keep the unit busy.
#include <cstddef>

#include "common/constants.h"
#include "lines/gaussian_kernel.h"
#include "lines/lane_vectors.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
#endif
#include "lines/gaussian_lanes.h"

namespace vesk::detail {

void lanes_kernel_8(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int used,
                    LineLanes* lines, double* values, double* models, std::size_t ld) {
    Lanes<8>::group<4>(d, npar, vectors, stride, used, lines, values, models, ld);
}

void chain_kernel_8(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used, LineChain* lines,
                    double* values, double* models, std::size_t ld) {
    Lanes<8>::chain_any(g, npar, vectors, stride, used, lines, values, models, ld);
}

}  // namespace vesk::detail
