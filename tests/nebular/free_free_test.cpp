#include "nebular/free_free.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace vesk {
namespace {

using V = std::vector<double>;

double nu_of(double lambda) { return 299792458.0 / lambda * 1e10; }

TEST(FreeFree, WorkedValues) {
    // At 1e4 K: u = h nu / kT = 2.8776 at 5000 A, emission 0.43721.
    V lam{5000.0}, em(1);
    int keep = 1;
    FreeFree_EM(lam, em, 1.0, 10000.0, 1, keep);
    EXPECT_EQ(keep, 1);
    EXPECT_NEAR(em[0], 0.43721, 5e-6);
    struct Case {
        double lambda, Z, g;
    } cases[] = {
        {5000, 1, 1.13567}, {3000, 1, 1.1291}, {10000, 1, 1.1555}, {100000, 1, 1.3891}, {5000, 2, 1.09456},
    };
    for (auto c : cases) EXPECT_NEAR(FreeFree_Gaunt(nu_of(c.lambda), c.Z, 10000.0), c.g, 5e-5) << c.lambda;
}

// The Clenshaw sums against numpy's chebval2d (tests/fixtures/nebular/make_gaunt_refs.py).
TEST(FreeFree, GauntAgainstIndependentChebyshevSeries) {
    std::ifstream in(std::string(VESK_FIXTURES) + "/nebular/gaunt_refs.txt");
    ASSERT_TRUE(in);
    double T, Z, lam, g;
    int count = 0;
    while (in >> T >> Z >> lam >> g) {
        EXPECT_NEAR(FreeFree_Gaunt(nu_of(lam), Z, T), g, 1e-13) << T << " " << Z << " " << lam;
        ++count;
    }
    EXPECT_GT(count, 200);
}

TEST(FreeFree, OutsideTheSeries) {
    // 1e4 K admits about 455 A to 1.44e8 A: zero outside, only there.
    V lam{400.0, 500.0, 5000.0, 1.0e8, 2.0e8}, em(5, 9.0);
    int keep = 1;
    FreeFree_EM(lam, em, 1.0, 10000.0, 5, keep);
    EXPECT_EQ(keep, 1);
    EXPECT_EQ(em[0], 0.0);
    EXPECT_GT(em[1], 0.0);
    EXPECT_GT(em[3], 0.0);
    EXPECT_EQ(em[4], 0.0);
    // 100 K with Z = 1 lies outside in temperature (x_gamma = 2.13): all zero, flag kept.
    em.assign(5, 9.0);
    FreeFree_EM(lam, em, 1.0, 100.0, 5, keep);
    EXPECT_EQ(keep, 1);
    for (double v : em) EXPECT_EQ(v, 0.0);
}

TEST(FreeFree, RefusedArguments) {
    struct Case {
        double Z, T;
        int n;
    } cases[] = {
        {0.5, 1e4, 2},        {127, 1e4, 2},          {1, -1, 2},  {1, 0, 2},
        {1, std::nan(""), 2}, {std::nan(""), 1e4, 2}, {1, 1e4, 0}, {1, 1e4, 3},  // n beyond the arrays
    };
    for (auto c : cases) {
        V lam{5000, 6000}, em{7.0, 7.0};
        int keep = 1;
        FreeFree_EM(lam, em, c.Z, c.T, c.n, keep);
        EXPECT_EQ(keep, 0) << c.Z << " " << c.T << " " << c.n;
        EXPECT_EQ(em, (V{7.0, 7.0}));
    }
    // The limits themselves are accepted.
    for (double Z : {1.0, 126.0}) {
        V lam{5000}, em(1);
        int keep = 1;
        FreeFree_EM(lam, em, Z, 1e4, 1, keep);
        EXPECT_EQ(keep, 1);
    }
}

}  // namespace
}  // namespace vesk
