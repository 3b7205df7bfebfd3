#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/platform.h"
#include "lines/line_optimizer.h"

namespace vesk {
namespace {

TEST(Mudarind, RanksDrawsWithTiesInIndexOrder) {
    struct Case {
        std::vector<double> u;
        std::vector<int> ranks;
    };
    const Case cases[] = {
        {{0.3, 0.1, 0.3, 0.9}, {2, 1, 3, 4}},
        {{0.5, 0.5, 0.5}, {1, 2, 3}},
        {{0.9, 0.8, 0.7, 0.1, 0.2}, {5, 4, 3, 1, 2}},
        {{0.0}, {1}},
    };
    for (const Case& c : cases) {
        const Vec1<int> r = rank_draws(Vec1<double>(c.u));
        EXPECT_EQ(r.vec(), c.ranks);
    }
}

TEST(Mudarind, RanksOfAnySetFollowTheirDefinition) {
    // 1 + the draws below + the equal draws before, against every size the
    // ranking treats alike or apart (few, a block of unit draws, many), with
    // ties, a single pair of equal draws among different ones, both zeros,
    // values outside [0, 1) and values that are not numbers.
    std::mt19937_64 gen(12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double specials[] = {0.0, -0.0, 0.5, std::nextafter(1.0, 0.0), 1.0, -0.25, 3.0, 1e-310, std::nan("")};
    for (int n = 1; n <= 70; ++n) {
        for (int kind = 0; kind < 5; ++kind) {
            std::vector<double> u(static_cast<std::size_t>(n));
            for (double& v : u) v = unit(gen);
            if (kind == 1)  // ties
                for (double& v : u) v = std::floor(v * 5.0) / 5.0;
            if (kind == 2 || kind == 3)  // a value outside [0, 1) or special, at a random place
                u[static_cast<std::size_t>(gen() % u.size())] = specials[gen() % (kind == 2 ? 4 : 9)];
            if (kind == 4)  // one draw repeats another
                u[static_cast<std::size_t>(gen() % u.size())] = u[static_cast<std::size_t>(gen() % u.size())];
            std::vector<int> want(u.size());
            for (int a = 0; a < n; ++a) {
                int r = 1;
                for (int b = 0; b < n; ++b) r += u[b] < u[a] || (b < a && u[b] == u[a]);
                want[static_cast<std::size_t>(a)] = r;
            }
            EXPECT_EQ(rank_draws(Vec1<double>(u)).vec(), want) << "n " << n << " kind " << kind;
        }
    }
}

TEST(Annealing, AcceptsWhenTheExponentialExceedsTheDraw) {
    const double as[] = {0.0,   -0.0,       -1e-300, -1.0,   -36.0,  -39.999999,
                         -40.0, -40.000001, -45.0,   -745.0, -1e300, std::nan("")};
    const double us[] = {0.0, 1e-300, 1e-17, 0x1p-53, 1e-16, 0.25, std::nextafter(1.0, 0.0)};
    for (double a : as)
        for (double u : us) EXPECT_EQ(annealing_accepts(a, u), std::exp(std::max(a, -700.0)) > u) << a << " " << u;
}

TEST(Mudarind, IsAPermutationFromNConsecutiveDraws) {
    platform::random_seed(99);
    const Vec1<int> p = mudarind(30);
    const double next = platform::random_number();
    std::vector<int> sorted = p.vec();
    std::sort(sorted.begin(), sorted.end());
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i - 1)], i);
    // It took exactly 30 draws, and ranks them.
    platform::random_seed(99);
    std::vector<double> u(30);
    for (double& v : u) v = platform::random_number();
    EXPECT_EQ(platform::random_number(), next);
    EXPECT_EQ(rank_draws(Vec1<double>(u)), p);
}

TEST(Convergencec, ScaleReductionOfTheTrajectories) {
    // Two members, one parameter, n = 4 generations: member 1 ran through
    // 1, 2, 3, 4 (mean 2.5, variance 5/3), member 2 through 2, 3, 4, 5
    // (mean 3.5, variance 5/3). W = 5/3, B = 0.5, R = 3/4 + 0.5 * (4/1) / 4 / W.
    Mat1<double> sums(2, 1), sumsq(2, 1);
    sums(1, 1) = 10;
    sumsq(1, 1) = 30;
    sums(2, 1) = 14;
    sumsq(2, 1) = 54;
    Vec1<double> R(1);
    const double W = static_cast<float>(5.0 / 3.0);
    const double expected = (0.75 * W + 0.5) / W;
    EXPECT_FALSE(convergencec(4, sums, sumsq, 1.05, R));
    EXPECT_NEAR(R(1), expected, 1e-12);
    EXPECT_TRUE(convergencec(4, sums, sumsq, expected + 1e-9, R));

    // One generation is never converged; a parameter that never moved
    // gives the sentinel 10 * npar * R_lim + 9999.
    EXPECT_FALSE(convergencec(1, sums, sumsq, 100.0, R));
    Mat1<double> still(2, 1, 8.0), still2(2, 1, 16.0);
    EXPECT_FALSE(convergencec(4, still, still2, 1.2, R));  // every value 2
    EXPECT_EQ(R(1), 10 * 1 * 1.2 + 9999);
}

// A bowl with its minimum at c: 1e4 sum (v_j - c_j)^2, steep enough for the
// annealing at temperature 1 to keep the population near the bottom; the
// model is unused.
const double kCentre[5] = {0.3, -1.2, 2.5, 0.7, -0.4};
void bowl(Span1<const double> v, Span1<const double>, Span1<const double>, Span1<const double>, Span1<double> model,
          int n, int npar, double& value) {
    for (int i = 1; i <= n; ++i) model(i) = 0.0;
    value = 0.0;
    for (int j = 1; j <= npar; ++j) value += 1e4 * (v(j) - kCentre[j - 1]) * (v(j) - kCentre[j - 1]);
}

struct OptRun {
    Vec1<double> best = Vec1<double>(kLineParMax, 0.0);
    double best_val = -1, K = -1;
    int num_eval = -1, n_gen = -1;
    Mat1<double> curves, pop, sums, sumsq;
};

OptRun optimise(int npar, const std::vector<double>& lo, const std::vector<double>& hi, int random_start,
             double R_lim = 1.2, const std::vector<double>& seed = {}, LineObjective f = bowl) {
    const std::vector<double> x{0.0, 0.5, 1.5}, y{0.2, 0.4, 0.1}, w{1.0, 1.0, 1.0};
    OptRun r;
    for (std::size_t j = 0; j < seed.size(); ++j) r.best(static_cast<int>(j) + 1) = seed[j];
    de_optimized(f, npar, Vec1<double>(lo), Vec1<double>(hi), 30, 200, 0.9, 0.5, r.K, r.best, r.best_val,
                 r.num_eval, 1.0, x, y, w, r.curves, 3, r.pop, r.sums, r.sumsq, random_start, r.n_gen, R_lim);
    return r;
}

TEST(DeOptimized, FindsTheMinimumOfBowlsOfTwoToFiveParameters) {
    platform::random_seed(1);
    for (int npar = 2; npar <= 5; ++npar) {
        const std::vector<double> lo(static_cast<std::size_t>(npar), -5.0), hi(static_cast<std::size_t>(npar), 5.0);
        for (int start : {1, 0}) {
            const OptRun r = optimise(npar, lo, hi, start, 1.2, std::vector<double>(static_cast<std::size_t>(npar), 4.0));
            for (int j = 1; j <= npar; ++j) EXPECT_NEAR(r.best(j), kCentre[j - 1], 5e-3) << npar << " " << j;
            EXPECT_LT(r.best_val, 1.0);
            EXPECT_EQ(r.num_eval, 30 + 30 * r.n_gen);
            EXPECT_EQ(r.n_gen % 200, 0);
            EXPECT_GE(r.n_gen, start == 0 ? 400 : 200);
            EXPECT_EQ(r.pop.rows(), 30);
            EXPECT_EQ(r.pop.cols(), npar);
            EXPECT_EQ(r.curves.cols(), 3);
            EXPECT_GE(r.K, 0.0);
            EXPECT_LT(r.K, 1.0);
        }
    }
}

TEST(DeOptimized, StopsAfterThePassThatConverges) {
    // An easy bowl converges in the first pass of an unseeded call; a seeded
    // call runs its 400 generations all the same.
    platform::random_seed(5);
    const std::vector<double> lo{-1, -2}, hi{1, 2};
    EXPECT_EQ(optimise(2, lo, hi, 1).n_gen, 200);
    EXPECT_EQ(optimise(2, lo, hi, 0, 1.2, {0.3, -1.2}).n_gen, 400);
}

TEST(DeOptimized, AParameterThatCannotMoveNeverConverges) {
    // Equal bounds at 0 (slot 4 of four: member 2 resets slots 2 and 3 only)
    // or at 1 leave the trajectories without variance: 50 passes.
    platform::random_seed(3);
    for (double b : {0.0, 1.0}) {
        const OptRun r = optimise(4, {-5, -5, -5, b}, {5, 5, 5, b}, 1);
        EXPECT_EQ(r.n_gen, 10000) << b;
        EXPECT_EQ(r.num_eval, 30 + 30 * 10000);
        EXPECT_EQ(r.best(4), b);
    }
}

TEST(DeOptimized, SeededMemberOneAndMemberTwo) {
    // Seeded with the minimum itself, the best is never given up. Member 2
    // starts at amplitude 1.2 * max y and width = the finest step of x,
    // outside the bounds, so its row only moves into them by trials.
    platform::random_seed(11);
    const OptRun r = optimise(3, {-5, -5, -5}, {5, 5, 5}, 0, 1.2, {0.3, -1.2, 2.5});
    EXPECT_EQ(r.best(1), 0.3);
    EXPECT_EQ(r.best(2), -1.2);
    EXPECT_EQ(r.best(3), 2.5);
    EXPECT_EQ(r.best_val, 0.0);
}

TEST(DeOptimized, SameSeedSameResult) {
    const std::vector<double> lo{-5, -5, -5}, hi{5, 5, 5};
    platform::random_seed(21);
    const OptRun a = optimise(3, lo, hi, 1);
    platform::random_seed(21);
    const OptRun b = optimise(3, lo, hi, 1);
    EXPECT_EQ(a.best, b.best);
    EXPECT_EQ(a.n_gen, b.n_gen);
    EXPECT_EQ(a.pop.span()[0], b.pop.span()[0]);
    EXPECT_TRUE(std::equal(a.pop.span().begin(), a.pop.span().end(), b.pop.span().begin()));
    // A call continues the stream: a second call differs.
    const OptRun c = optimise(3, lo, hi, 1);
    EXPECT_FALSE(std::equal(a.pop.span().begin(), a.pop.span().end(), c.pop.span().begin()));
}

// Not a number left of 0: such values must lose every comparison.
void bowl_with_hole(Span1<const double> v, Span1<const double> x, Span1<const double> y, Span1<const double> w,
                    Span1<double> model, int n, int npar, double& value) {
    bowl(v, x, y, w, model, n, npar, value);
    if (v(1) < 0.0) value = std::nan("");
}

TEST(DeOptimized, ValuesThatAreNotNumbersLose) {
    platform::random_seed(8);
    const OptRun r = optimise(2, {-5, -5}, {5, 5}, 1, 1.2, {}, bowl_with_hole);
    EXPECT_TRUE(std::isfinite(r.best_val));
    EXPECT_NEAR(r.best(1), 0.3, 1e-3);
    EXPECT_NEAR(r.best(2), -1.2, 1e-3);
}

}  // namespace
}  // namespace vesk
