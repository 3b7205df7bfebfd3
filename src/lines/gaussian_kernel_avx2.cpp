// The objective of the line model, 4 lanes (AVX2), chosen at run time
// where the processor has the unit. No fused multiply-add: the lanes round
// as the two-lane loop does. Two pixels side by side, for the overlap of their chains.
#include <cstddef>

#include "common/constants.h"
#include "lines/gaussian_kernel.h"
#include "lines/lane_vectors.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#pragma GCC target("avx2")
#pragma GCC optimize("fp-contract=off")
#endif
#include "lines/gaussian_lanes.h"

namespace vesk::detail {

void lanes_kernel_4(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int used,
                    LineLanes* lines, double* values, double* models, std::size_t ld) {
    Lanes<4>::group<4>(d, npar, vectors, stride, used, lines, values, models, ld);
}

void chain_kernel_4(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used, LineChain* lines,
                    double* values, double* models, std::size_t ld) {
    Lanes<4>::chain_any(g, npar, vectors, stride, used, lines, values, models, ld);
}

}  // namespace vesk::detail
