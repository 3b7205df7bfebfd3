/*
 * Checks the building blocks of a differential evolution step one at a time, on inputs small
 * enough to work out by hand: seeding, permutations, index shifts, mutation, crossover, bounds and
 * the random starting weights. The arithmetic steps are pure calls compared with exact values. The
 * random ones draw from one generator behind platform, so a test that needs a repeatable stream
 * seeds it first, and a comparison of two runs has to seed again before the second. Where the
 * values are random, the tests check properties instead, such as a sum of one or each index
 * appearing once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/platform.h"
#include "synthesis/de_steps.h"
#include "synthesis/generate_pop.h"

namespace vesk {
namespace {

// Elements rise by 10 from the given seed, and the length is the requested one but at least 12:
// asking for 9 gives 1000 to 1110, asking for 20 from -5 ends at -5 + 19 * 10 = 185.
TEST(DeSteps, SeedVector) {
    const auto v9 = seed_vector(1000, 9);
    ASSERT_EQ(v9.size(), 12u);
    EXPECT_EQ(v9.front(), 1000);
    EXPECT_EQ(v9[1], 1010);
    EXPECT_EQ(v9.back(), 1110);
    const auto v20 = seed_vector(-5, 20);
    ASSERT_EQ(v20.size(), 20u);
    EXPECT_EQ(v20.back(), -5 + 190);

    // Equal vectors give equal streams; one element more changes the stream.
    platform::random_seed_vector(v9);
    const double a = platform::random_number();
    platform::random_seed_vector(v9);
    EXPECT_EQ(platform::random_number(), a);
    platform::random_seed_vector(seed_vector(1000, 13));
    EXPECT_NE(platform::random_number(), a);
}

TEST(DeSteps, RanksOfDraws) {
    EXPECT_EQ(rank_draws(Vec1<double>{0.3, 0.1, 0.3, 0.9}), (Vec1<int>{2, 1, 3, 4}));
    EXPECT_EQ(rank_draws(Vec1<double>{0.5}), (Vec1<int>{1}));
    platform::random_seed(7);
    for (int m : {1, 4, 7, 100}) {
        Vec1<int> p = randperm(m);
        // Slot 0 stays spare because the permutation holds 1..m; a repeated value would leave
        // another one with a count of 0.
        std::vector<int> seen(static_cast<std::size_t>(m) + 1, 0);
        for (int v : p) ++seen[static_cast<std::size_t>(v)];
        for (int v = 1; v <= m; ++v) EXPECT_EQ(seen[static_cast<std::size_t>(v)], 1) << m;
    }
}

// The shifts add up from vector to vector, so the fifth is a1 moved by 10 in all and equals a1
// when NP divides 10. For NP = 11 the running offsets 0, 2, 3, 7, 10 all differ modulo 11; for NP
// = 7 the offset 7 would fall back on a1.
TEST(DeSteps, IndexVectorsShiftCyclically) {
    const Vec1<int> s{2, 1, 4, 3};  // shifts sum to 10
    for (int NP : {5, 7, 10, 11}) {
        Vec1<int> a1(static_cast<std::size_t>(NP));
        // 3 shares no factor with any of these NP, so a1 is a permutation without repeats.
        for (int i = 1; i <= NP; ++i) a1(i) = ((i * 3) % NP) + 1;
        const auto a = index_vectors(a1, s);
        for (int i = 1; i <= NP; ++i) EXPECT_EQ(a[1](i), a1(((i - 1 + 2) % NP) + 1));
        EXPECT_EQ(a[4] == a1, NP == 5 || NP == 10) << NP;
        if (NP == 11) {
            // Five different members for every i.
            for (int i = 1; i <= NP; ++i) {
                std::vector<int> m;
                for (const auto& v : a) m.push_back(v(i));
                std::sort(m.begin(), m.end());
                EXPECT_EQ(std::unique(m.begin(), m.end()), m.end());
            }
        }
    }
}

TEST(DeSteps, MutantStrategies) {
    // p = 1, b = 10, q1..q5 = 3, 2, 7, 5, 11; F = 0.5, Fcr = 0.25.
    struct Case {
        int strategy;
        double expect;
    };
    // Strategy numbers without a formula of their own fall back to this one, q3 + F (q1 - q2) =
    // 7.5.
    const double rand1 = 7 + 0.5 * (3 - 2);
    const Case cases[] = {{1, 10 + 0.5}, {3, 1 + 0.5 * (10 - 1 + 1)}, {4, 10 + 0.5 * (1 + 2)},
                          {5, 11 + 0.5 * (1 + 2)}, {6, 1 + 0.25 * 9 + 0.5}, {0, rand1},
                          {2, rand1}, {7, rand1}, {-1, rand1}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(mutant_value(c.strategy, 0.5, 0.25, 1, 10, 3, 2, 7, 5, 11), c.expect) << c.strategy;
}

TEST(DeSteps, CrossoverAndBounds) {
    // cruzover 1: every draw in [0, 1) is below it; 0: none is.
    for (double u : {0.0, 0.5, 0.999999}) {
        EXPECT_EQ(cross(3.0, 9.0, 1.0, u), 3.0);
        EXPECT_EQ(cross(3.0, 9.0, 0.0, u), 9.0);
    }
    // The comparison is strict: a draw equal to cruzover keeps the old value.
    EXPECT_EQ(cross(3.0, 9.0, 0.5, 0.5), 9.0);
    // The crossover is the sum m mutant + (1 - m) old with m 1 or 0, not a
    // choice: -0 comes back as +0, and a slot that is not finite spoils the
    // other one's share.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan_ = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(std::signbit(cross(-0.0, 5.0, 1.0, 0.5)));
    EXPECT_FALSE(std::signbit(cross(5.0, -0.0, 0.0, 0.5)));
    EXPECT_EQ(cross(inf, 9.0, 1.0, 0.5), inf);
    EXPECT_TRUE(std::isnan(cross(3.0, inf, 1.0, 0.5)));
    EXPECT_TRUE(std::isnan(cross(nan_, 9.0, 0.0, 0.5)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double v, low, upp, expect;
    };
    // NaN ends at the upper bound, and with crossed bounds (low 2, upp 1) the lower one wins.
    const Case cases[] = {{5, 0, 1, 1}, {-5, 0, 1, 0}, {0.5, 0, 1, 0.5}, {nan, 0, 1, 1},
                          {0.5, 2, 1, 2}, {7, 3, 3, 3},  {-7, 3, 3, 3}};
    for (const Case& c : cases) EXPECT_EQ(hold_in_bounds(c.v, c.low, c.upp), c.expect) << c.v;
}

TEST(GeneratePop, WeightsSumToOne) {
    platform::random_seed(99);
    for (int n : {1, 2, 3, 10, 150, 2000}) {
        for (double limit : {0.5, 1.0, 0.05}) {
            // The negative fill makes any element left unwritten fail the check for x >= 0.
            Vec1<double> v(static_cast<std::size_t>(n), -3.0);
            GeneratePop(v, limit, 0);
            double sum = 0.0;
            int above = 0;
            for (double x : v) {
                EXPECT_GE(x, 0.0);
                sum += x;
                above += x > limit;
            }
            EXPECT_NEAR(sum, 1.0, 1e-12) << n << " " << limit;
            // Only the remainder element may exceed the limit.
            EXPECT_LE(above, 1);
        }
    }
    Vec1<double> one(1, 0.0);
    GeneratePop(one, 0.5, 0);
    EXPECT_EQ(one(1), 1.0);
}

TEST(GeneratePop, LimitNotPositiveAndEmptyVector) {
    platform::random_seed(5);
    for (double limit : {0.0, -1.0}) {
        Vec1<double> v(6, 0.0);
        GeneratePop(v, limit, 0);
        int ones = 0;
        for (double x : v) ones += x == 1.0;
        EXPECT_EQ(ones, 1);
    }
    Vec1<double> empty;
    GeneratePop(empty, 0.5, 0);  // nothing to do, no draw
}

// The third argument differs between the two calls and must not affect the weights; the trace,
// asked for by the fourth, must not disturb the draws either.
TEST(GeneratePop, SameStateSameVectorAndTrace) {
    Vec1<double> a(5, 0.0), b(5, 0.0);
    platform::random_seed(17);
    testing::internal::CaptureStdout();
    GeneratePop(a, 0.5, 1, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    platform::random_seed(17);
    GeneratePop(b, 0.5, 12345);
    EXPECT_EQ(a, b);
    EXPECT_EQ(out.rfind("\n    [GeneratePop]\n", 0), 0u);
    EXPECT_NE(out.find("    |                                      "
                       "     - Population Vector -     "
                       "                                      |\n"),
              std::string::npos);
    EXPECT_NE(out.find("      Pop Vec ==>            5           1         0.0000       5\n"), std::string::npos);
    EXPECT_NE(out.find("      Sum Pop ==>   1.00000000\n"), std::string::npos);
    EXPECT_NE(out.find("      Pop #    | par#               1               2"), std::string::npos);
}

}  // namespace
}  // namespace vesk
