// The pixel loop of the line model, 8 lanes (AVX-512F), chosen at run time
// where the processor has the unit. No fused multiply-add: the lanes round
// as the two-lane loop does.
#include <cstddef>

#include "lines/gaussian_kernel.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
#endif
#include "lines/gaussian_lanes.h"

namespace vesk::detail {

void lanes_kernel_8(const GaussianData& d, const LineLanes* lines, int nl, const double* offset, double* chi2,
                    double* model, std::size_t ld, int count) {
    Lanes<8>::run(d, lines, nl, offset, chi2, model, ld, count);
}

}  // namespace vesk::detail
