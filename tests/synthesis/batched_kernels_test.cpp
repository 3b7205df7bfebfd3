#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "synthesis/batched_kernels.h"

namespace vesk {
namespace {

// The distance of v from the exact exp(x) in units in the last place of the
// correctly rounded value (long double as the reference).
double ulps_from_exp(double x, double v) {
    const long double exact = std::exp(static_cast<long double>(x));
    const double near = static_cast<double>(exact);
    const double ulp = std::nextafter(near, std::numeric_limits<double>::infinity()) - near;
    return static_cast<double>(std::fabs(static_cast<long double>(v) - exact) / ulp);
}

// The factors exp(a x) of the extinction and the power law, in every version
// the processor runs: within two ulps of exp over |a x| <= 700, exactly
// std::exp beyond and for values that are not numbers, whatever the length
// (the last elements go through the vector code too); all versions agree to
// the bit, and the one-argument form is one of them.
TEST(BatchedKernels, ExponentialFactors) {
    std::vector<double> x;
    for (int i = 0; i <= 200001; ++i) x.push_back(-700.0 + 1400.0 * i / 200001.0);
    for (double v : {0.0, -0.0, 1e-300, -1e-17, 0.5 * std::log(2.0), 700.0, 709.0, 710.0, -745.0, -800.0,
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::nan("")})
        x.push_back(v);
    std::vector<std::vector<double>> results;
    for (batched::Isa isa : {batched::Isa::avx512, batched::Isa::avx2, batched::Isa::baseline}) {
        if (!batched::supported(isa)) continue;
        SCOPED_TRACE(static_cast<int>(isa));
        std::vector<double> out(x.size(), -1.0);
        batched::exp_scaled(isa, 1.0, x.data(), out.data(), x.size());
        const double bound = 2.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (std::fabs(x[i]) <= 700.0) {
                ASSERT_LE(ulps_from_exp(x[i], out[i]), bound) << x[i];
            } else if (std::isnan(x[i])) {
                ASSERT_TRUE(std::isnan(out[i]));
            } else {
                ASSERT_EQ(out[i], std::exp(x[i])) << x[i];
            }
        }
        // A scale a and a length that is no multiple of any width.
        std::vector<double> y(37), scaled(37);
        for (int i = 0; i < 37; ++i) y[i] = 0.1 * i - 2.0;
        batched::exp_scaled(isa, -2.5, y.data(), scaled.data(), 37);
        for (int i = 0; i < 37; ++i) ASSERT_LE(ulps_from_exp(-2.5 * y[i], scaled[i]), bound) << i;
        results.push_back(out);
    }
    std::vector<double> best(x.size());
    batched::exp_scaled(1.0, x.data(), best.data(), x.size());
    results.push_back(best);
    for (std::size_t r = 1; r < results.size(); ++r) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!std::isnan(x[i])) {
                ASSERT_EQ(results[0][i], results[r][i]) << x[i];
            }
        }
    }
}

}  // namespace
}  // namespace vesk
