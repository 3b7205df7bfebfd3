#include "synthesis/blas_kernels.h"

#include <cblas.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vesk {
namespace {

// One panel of the objective's product: 128 pixels x up to 256 stellar
// columns times an even number of weight vectors.
std::vector<double> panel_product(int k, int nv) {
    const int m = 128;
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.0, 2.0);
    std::vector<double> a(static_cast<std::size_t>(m) * k), b(static_cast<std::size_t>(k) * nv),
        c(static_cast<std::size_t>(m) * nv, 0.0);
    for (double& x : a) x = u(gen);
    for (double& x : b) x = u(gen) / k;
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, nv, k, 1.0, a.data(), m, b.data(), k, 0.0, c.data(), m);
    return c;
}

bool processor_takes_avx512_kernels() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

// The library re-initialised with other kernels multiplies on, with the same
// bits for the shapes the objective hands it; on a processor with AVX-512 the
// library's AVX-512 kernels replace its AVX2 ones, also when the environment
// named the AVX2 ones.
TEST(BlasKernels, TheFastestKernelsAreUsedAndRoundAlike) {
    const std::string before = openblas_get_corename();
    const char* set = std::getenv("OPENBLAS_CORETYPE");
    const std::string chosen = set != nullptr ? set : "(none)";
    std::vector<std::vector<double>> first;
    for (int k : {1, 75, 150, 256})
        for (int nv : {2, 8}) first.push_back(panel_product(k, nv));

    const std::string name = use_fastest_blas_kernels();
    EXPECT_EQ(name, openblas_get_corename());
    EXPECT_EQ(use_fastest_blas_kernels(), name) << "a second call changes nothing";
    const char* after = std::getenv("OPENBLAS_CORETYPE");
    EXPECT_EQ(after != nullptr ? after : "(none)", chosen) << "the environment is left as it was";
    if (processor_takes_avx512_kernels() && (before == "Haswell" || before == "Zen")) {
        EXPECT_TRUE(name == "SkylakeX" || name == "Cooperlake") << before << " -> " << name;
    }
    if (!processor_takes_avx512_kernels()) {
        EXPECT_EQ(name, before);
    }

    std::size_t i = 0;
    for (int k : {1, 75, 150, 256})
        for (int nv : {2, 8}) {
            const std::vector<double> again = panel_product(k, nv);
            EXPECT_EQ(std::memcmp(again.data(), first[i].data(), again.size() * sizeof(double)), 0)
                << "k " << k << ", " << nv << " vectors, " << before << " -> " << name;
            ++i;
        }
}

}  // namespace
}  // namespace vesk
