/*
 * Checks gausslegcoe, which fills arrays with Gauss-Legendre nodes and weights for an interval,
 * and QuadratureG, which sums a function over such nodes. The nodes and weights are compared with
 * tabulated ones and with closed forms for small counts. The two are then used together, the first
 * feeding the second, on integrals with reference values.
 */
#include "numeric/quadrature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "reference_table.h"

namespace vesk {
namespace {

using V = std::vector<double>;

TEST(Gausslegcoe, NodesAndWeightsAgreeWithIndependentLibrary) {
    const auto rows = testref::read_rows("gauss_legendre.txt");
    ASSERT_FALSE(rows.empty());
    // Group the rows by (n, x1, x2).
    std::map<std::vector<double>, std::vector<std::vector<double>>> sets;
    // The first three columns identify a set; the others are the point number k, the node and the
    // weight.
    for (const auto& r : rows) sets[{r[0], r[1], r[2]}].push_back(r);
    ASSERT_EQ(sets.size(), 8u);
    for (const auto& [key, entries] : sets) {
        const int n = static_cast<int>(key[0]);
        // The three spare elements keep -7.0 unless something is written past n.
        V nodes(static_cast<std::size_t>(n) + 3, -7.0), weights(static_cast<std::size_t>(n) + 3, -7.0);
        gausslegcoe(nodes, weights, key[1], key[2], n);
        const double scale = std::fabs(key[2] - key[1]);
        for (const auto& e : entries) {
            // The table counts points from 1, the arrays from 0.
            const auto k = static_cast<std::size_t>(e[3]) - 1;
            EXPECT_NEAR(nodes[k], e[4], 4e-15 * (1 + scale)) << "n " << n << " k " << k + 1;
            EXPECT_NEAR(weights[k], e[5], 4e-15 * (1 + scale)) << "n " << n << " k " << k + 1;
        }
        // Only elements 1 .. n are written.
        EXPECT_EQ(nodes[static_cast<std::size_t>(n)], -7.0);
        EXPECT_EQ(weights[static_cast<std::size_t>(n) + 2], -7.0);
    }
}

TEST(Gausslegcoe, SmallCasesAndDegenerateCounts) {
    V x(3, -7.0), w(3, -7.0);
    gausslegcoe(x, w, 0.0, 1.0, 1);
    // A single point is the midpoint, with the full length of the interval as its weight.
    EXPECT_DOUBLE_EQ(x[0], 0.5);
    EXPECT_DOUBLE_EQ(w[0], 1.0);
    gausslegcoe(x, w, -1.0, 1.0, 3);
    EXPECT_NEAR(x[0], -std::sqrt(0.6), 1e-15);
    EXPECT_NEAR(x[1], 0.0, 1e-15);
    EXPECT_NEAR(w[1], 8.0 / 9.0, 1e-15);
    V x0(2, -7.0), w0(2, -7.0);
    // Neither call may write anything: one asks for no points, the other for more than the arrays
    // hold.
    gausslegcoe(x0, w0, 0.0, 1.0, 0);
    gausslegcoe(x0, w0, 0.0, 1.0, 3);  // arrays too short for three points
    EXPECT_EQ(x0, V(2, -7.0));
    EXPECT_EQ(w0, V(2, -7.0));

    V x200(200), w200(200);
    gausslegcoe(x200, w200, 0.0, 1.0, 200);
    double sum = 0.0;
    for (double v : w200) sum += v;
    // The weights add up to the length of the interval, here 1, and the nodes rise from its lower
    // end.
    EXPECT_NEAR(sum, 1.0, 5e-15);
    EXPECT_NEAR(x200[0], 3.6e-5, 0.1e-5);
    // Many points still end (the Newton iteration is capped).
    V xl(3000), wl(3000);
    gausslegcoe(xl, wl, -1.0, 1.0, 3000);
    EXPECT_TRUE(std::isfinite(xl[1500]) && std::isfinite(wl[1500]));
}

TEST(QuadratureG, SmoothFunctionsAgreeWithIndependentQuadrature) {
    const auto rows = testref::read_rows("quadrature.txt");
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& r : rows) {
        const int id = static_cast<int>(r[0]);
        int calls = 0;
        auto f = [&](double& t) {
            ++calls;
            return testref::quadrature_integrand(id, t);
        };
        V x(40), w(40);
        gausslegcoe(x, w, r[1], r[2], 40);
        double result = -1;
        QuadratureG(f, x, w, 40, result);
        EXPECT_NEAR(result, r[3], 1e-13 * (1 + std::fabs(r[3]))) << id;
        // One evaluation per node, with none repeated.
        EXPECT_EQ(calls, 40);
    }
}

TEST(QuadratureG, EmptySumAndEcho) {
    auto one = [](double&) { return 1.0; };
    double result = -1;
    QuadratureG(one, V{}, V{}, 0, result);
    EXPECT_EQ(result, 0.0);
    testing::internal::CaptureStdout();
    // For a function that is 1 everywhere the result is the sum of the weights, 0.5 + 0.25 = 0.75,
    // whatever the nodes.
    QuadratureG(one, V{0.1, 0.2}, V{0.5, 0.25}, 2, result, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [QuadratureG]\n    ... integral: 0.750000E+00\n    [QuadratureG]\n");
}

}  // namespace
}  // namespace vesk
