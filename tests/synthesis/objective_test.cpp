#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "synth_problem.h"
#include "synthesis/batched_objective.h"
#include "synthesis/objective.h"

namespace vesk {
namespace {

using testing_synth::Problem;

struct Eval {
    double chi2 = -1, bal = -1, adev = -1;
    int feas = -1;
    Vec1<double> model;
    std::string out;
};

Eval call(const Problem& p, Vec1<double>& x) {
    Eval e;
    e.model.assign(static_cast<std::size_t>(p.n), -1.0);
    testing::internal::CaptureStdout();
    obj_func(p.base, p.lambda, p.fluxes, p.weight, p.red_term, e.model, p.chi2_0(), x, p.fluxnorm, p.qhc, p.oel_nebf,
             p.qlbdline, p.paramfit, p.paramerr, p.physical, p.n, p.N, p.flag_bpt, kLineRows, kLineValues, e.chi2,
             e.bal, e.adev, p.lbd_norm, p.qlbdnorm, 1, p.isnebcon, p.isnebcpl, p.isleakon, p.self_con, e.feas);
    e.out = testing::internal::GetCapturedStdout();
    return e;
}

// Two flat columns of 1 and 2, observed (1, 1.25, 2) with unit errors.
Problem two_columns() {
    Problem p;
    p.n = 3;
    p.N = 2;
    p.lambda = Vec1<double>{4000.0, 4020.0, 4040.0};
    p.fluxes = Vec1<double>{1.0, 1.25, 2.0};
    p.errors = Vec1<double>{1.0, 1.0, 1.0};
    p.red_term = Vec1<double>{0.0, 0.0, 0.0};
    p.base.resize(3, 2);
    for (int k = 1; k <= 3; ++k) {
        p.base(k, 1) = 1.0;
        p.base(k, 2) = 2.0;
    }
    p.fluxnorm = Vec1<double>{1.0, 2.0};
    p.qhc = Vec1<double>{0.0, 0.0};
    p.make_weights();
    return p;
}

TEST(Objective, TwoColumnFixture) {
    Problem p = two_columns();
    EXPECT_DOUBLE_EQ(p.chi2_0(), 6.5625);
    Vec1<double> x{1, 3, 1, 0, 0.4, 0, 150, 0, 150};
    const Eval e = call(p, x);
    EXPECT_DOUBLE_EQ(x(2), 0.75);
    EXPECT_DOUBLE_EQ(x(3), 0.25);
    EXPECT_EQ(x(5), 0.0);  // the nebular extinction follows A_V
    for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(e.model(k), 1.25);
    EXPECT_DOUBLE_EQ(e.chi2, 0.625);
    EXPECT_DOUBLE_EQ(e.adev, 62.5);
    EXPECT_EQ(e.bal, 0.0);
    EXPECT_EQ(e.feas, 1);
    EXPECT_EQ(e.out, "");
    // The kinematic slots are not read.
    EXPECT_EQ(x(7), 150.0);

    // Negative weights count by their size; all zero: the normalisation line.
    Vec1<double> y{-1, -3, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(call(p, y).chi2, 0.625);
    EXPECT_DOUBLE_EQ(y(2), 0.75);
    Vec1<double> z{1, 0, 0, 0, 0, 0, 0, 0, 0};
    const Eval ez = call(p, z);
    EXPECT_EQ(ez.out, "    ... BABOU A Normalização\n");
    EXPECT_EQ(z(2), 0.5);
    EXPECT_EQ(z(3), 0.5);
    EXPECT_DOUBLE_EQ(ez.model(1), 1.5);
}

TEST(Objective, PointsWithoutModelKeepOnlyTheirObservedShare) {
    Problem p = two_columns();
    p.base(3, 1) = 0.0;  // point 3: model 0 where the second column has no weight
    Vec1<double> x{1, 1, 0, 0, 0, 0, 0, 0, 0};
    const Eval e = call(p, x);
    // Points 1 and 2 complete w (O - M)^2; point 3 keeps w O^2 = 4.
    EXPECT_DOUBLE_EQ(e.chi2, 0.0 + 0.0625 + 4.0);
    EXPECT_DOUBLE_EQ(e.adev, 100.0 * (0.0 + 0.25 / 1.25));
}

TEST(Objective, ExtinctionNebularAndPowerLaw) {
    // One stellar column, the nebular column, the power law column.
    Problem p = two_columns();
    p.N = 3;
    p.isnebcon = 1;
    p.isnebcpl = 1;
    p.base.resize(3, 3);
    for (int k = 1; k <= 3; ++k) {
        p.base(k, 1) = 1.0;
        p.base(k, 2) = 0.5;
        p.base(k, 3) = 7.0;  // never read
    }
    p.red_term = Vec1<double>{0.1, 0.0, -0.1};
    p.fluxnorm = Vec1<double>{2.0, 4.0, 1.0};
    p.qhc = Vec1<double>{6.0, 0.0, 0.0};
    // Slots: 1 scale, 2 star, 3 nebular, 4 power-law weight, 5 alpha, 6 A_V, 7 A_neb, 8-11 kinematics.
    struct Case {
        int self_con;
        double expect_neb_weight;  // per unit of b(k, c), before extinction
    };
    for (const Case c : {Case{0, 2.0 * 0.25}, Case{1, 2.0 * 6.0 / 2.0 * 4.0}}) {
        p.self_con = c.self_con;
        Vec1<double> x{-2, 1, 0.25, 0.5, 3.0, 1.0, 9.0, 0, 0, 0, 0};
        const Eval e = call(p, x);
        EXPECT_EQ(x(7), 1.0) << "the nebular extinction is tied to A_V without Balmer lines";
        for (int k = 1; k <= 3; ++k) {
            const double ext = std::pow(10.0, 1.0 * p.red_term(k));
            const double pl = 2.0 * 0.5 * std::pow(p.lambda(k) / p.lbd_norm, 1.0);
            EXPECT_NEAR(e.model(k), 2.0 * ext + 0.5 * c.expect_neb_weight * ext + pl, 1e-12) << c.self_con;
        }
    }
}

// The Balmer penalty, one line or the decrement at a time; the line table
// rows are 15 Hδ, 16 Hγ, 24 Hβ, 41 Hα.
TEST(Objective, BalmerPenaltyTable) {
    struct Line {
        int row;
        double f[3], e[3];
    };
    struct Case {
        const char* what;
        std::vector<Line> lines;
        double L, aneb, chi2_bal;
        int feasible;
    };
    const std::vector<Case> cases = {
        {"Hγ off by more than its error", {{16, {3, 3, 3}, {.3, .3, .3}}}, 1.0, 0.0, 33.33333332, 0},
        {"Hγ within its error", {{16, {3, 3, 3}, {.6, .6, .6}}}, 1.4, 0.0, 0.3333333324000005, 1},
        {"Hδ reddened by A_neb", {{15, {3, 3, 3}, {.6, .6, .6}}}, 1.4, 0.5, 30.017007155055516, 0},
        {"first flux not positive", {{16, {-1, 3, 3}, {.3, .3, .3}}}, 1.0, 0.0, 0.0, 1},
        {"second error not positive", {{16, {3, 3, 3}, {.3, 0, .3}}}, 1.0, 0.0, 0.0, 1},
        {"third flux not positive: line skipped", {{16, {3, 3, 0}, {.3, .3, .3}}}, 1.0, 0.0, 0.0, 1},
        {"decrement alone",
         {{41, {6, 6, 6}, {.6, 0, .6}}, {24, {2, 2, 2}, {.2, 0, .2}}},
         1.0,
         0.5,
         7.143667588519909,
         1},
        {"decrement with a flux not positive", {{41, {6, 6, 6}, {.6, 0, .6}}, {24, {2, 2, 0}, {.2, 0, .2}}}, 1.0, 0.5,
         0.0, 1},
        {"Hα, Hβ and the decrement",
         {{41, {6, 6, 6}, {.6, .6, .6}}, {24, {2, 2, 2}, {.2, .2, .2}}},
         1.0,
         0.0,
         157.27222219225487,
         0},
    };
    for (const Case& c : cases) {
        Problem p;
        p.qlbdline = Vec1<double>{1.4, 1.3, 1.2, 0.4};
        for (const Line& l : c.lines) {
            p.physical(l.row) = 1;
            for (int b = 0; b < 3; ++b) {
                p.paramfit((l.row - 1) * kLineValues + 6 + 7 * b) = l.f[b];
                p.paramerr((l.row - 1) * kLineValues + 6 + 7 * b) = l.e[b];
            }
        }
        double bal = 0.0;
        int feas = 1;
        balmer_penalty(p.context(), c.L, c.aneb, bal, feas);
        EXPECT_NEAR(bal, c.chi2_bal, 1e-12 * std::max(1.0, c.chi2_bal)) << c.what;
        EXPECT_EQ(feas, c.feasible) << c.what;
    }
}

TEST(Objective, PenaltyOnlyForSelfConsistentNebulaAndStarFormingClass) {
    Problem p = testing_synth::random_problem(50, 3, 1, 0, 5);
    p.measure_balmer();
    Vec1<double> x{1.0, 0.5, 0.5, 0.0, 0.2, 0.3, 0, 100, 0, 100};
    for (int self_con : {0, 1, 2}) {
        for (int flag : {1, 3, -999}) {
            p.self_con = self_con;
            p.flag_bpt = flag;
            Vec1<double> y = x;
            const Eval e = call(p, y);
            const bool penalised = self_con == 2 && flag == 1;
            EXPECT_EQ(e.bal > 0.0, penalised) << self_con << " " << flag;
            if (!penalised) {
                EXPECT_EQ(e.feas, 1);
            }
            // A free nebular extinction needs the Balmer lines, a class 0..2 and self-consistency.
            EXPECT_EQ(y(6), self_con >= 1 && flag == 1 ? 0.3 : 0.2) << self_con << " " << flag;
        }
    }
}

// The versions of the batched kernels this processor runs.
std::vector<batched::Isa> runnable_isas() {
    std::vector<batched::Isa> r;
    for (batched::Isa isa : {batched::Isa::avx512, batched::Isa::avx2, batched::Isa::baseline})
        if (batched::supported(isa)) r.push_back(isa);
    return r;
}

// Row i of pop through the one-vector form (its printed lines dropped).
struct OneVector {
    double chi2 = 0.0, adev = 0.0;
};
OneVector evaluate_alone(BatchObjective& batch, const Mat1<double>& pop, int i, int D) {
    Vec1<double> y(static_cast<std::size_t>(D));
    for (int j = 1; j <= D; ++j) y(j) = pop(i, j);
    OneVector v;
    double bal = 0.0;
    int feas = 0;
    testing::internal::CaptureStdout();
    batch.evaluate_vector(y, v.chi2, bal, v.adev, feas);
    testing::internal::GetCapturedStdout();
    return v;
}

// The batched evaluation against obj_func on populations of the size of a
// real fit: 7001 grid points, about 5000 usable, 151 columns; in every
// version of the scoring kernels the processor runs, with 7 members and 11.
TEST(Objective, BatchedAgreesWithLiteral) {
    struct Config {
        int isnebcon, isnebcpl, isleakon, self_con;
        bool balmer;
    };
    const Config configs[] = {{1, 0, 0, 2, true}, {1, 0, 0, 0, false}, {0, 0, 0, 0, false},
                              {1, 1, 1, 2, true}, {0, 1, 0, 1, false}, {1, 0, 1, 2, true}};
    int seed = 11;
    for (const Config& c : configs) {
        Problem p = testing_synth::random_problem(7001, 151, c.isnebcon, c.isnebcpl, static_cast<std::uint64_t>(seed));
        p.isleakon = c.isleakon;
        p.self_con = c.self_con;
        if (c.balmer) p.measure_balmer();
        Vec1<double> low, upp;
        testing_synth::default_bounds(p, low, upp);
        const int D = p.D(), NP = seed % 2 == 1 ? 7 : 11;
        testing_synth::TestRng rng(static_cast<std::uint64_t>(seed++));
        Mat1<double> pop(NP, D);
        for (int i = 1; i <= NP; ++i)
            for (int j = 1; j <= D; ++j) pop(i, j) = low(j) + (upp(j) - low(j)) * rng.uniform();
        for (int j = 2; j <= p.N + 1 - p.isnebcon - p.isnebcpl; ++j) pop(4, j) = 0.0;  // normalisation line
        for (int j = 2; j <= p.N + 1; ++j) pop(5, j) = j == 9 ? 0.7 : 0.0;             // a pure component
        pop(6, p.N + p.isnebcpl + 2) = pop(7, p.N + p.isnebcpl + 2);  // two members with one extinction
        const double chi2_0 = p.chi2_0();
        int usable = 0;
        for (int k = 1; k <= p.n; ++k) usable += p.weight(k) > 0.0;
        const int n_eff = usable - D + 1;

        // The literal objective, member by member.
        Mat1<double> lpop = pop;
        Vec1<double> chi2(NP), bal(NP), adev(NP);
        Vec1<int> feas(NP);
        std::string literal_out;
        for (int i = 1; i <= NP; ++i) {
            Vec1<double> x(static_cast<std::size_t>(D));
            for (int j = 1; j <= D; ++j) x(j) = pop(i, j);
            Vec1<double> model(static_cast<std::size_t>(p.n));
            testing::internal::CaptureStdout();
            obj_func(p.base, p.lambda, p.fluxes, p.weight, p.red_term, model, chi2_0, x, p.fluxnorm, p.qhc, p.oel_nebf,
                     p.qlbdline, p.paramfit, p.paramerr, p.physical, p.n, p.N, p.flag_bpt, kLineRows, kLineValues,
                     chi2(i), bal(i), adev(i), p.lbd_norm, p.qlbdnorm, n_eff, p.isnebcon, p.isnebcpl, p.isleakon,
                     p.self_con, feas(i));
            literal_out += testing::internal::GetCapturedStdout();
            for (int j = 1; j <= D; ++j) lpop(i, j) = x(j);
        }
        EXPECT_NE(literal_out.find("BABOU"), std::string::npos);

        for (batched::Isa isa : runnable_isas()) {
            SCOPED_TRACE("kernel version " + std::to_string(static_cast<int>(isa)) + ", members " + std::to_string(NP));
            BatchObjective batch(p.context(), p.lambda, p.fluxes, p.weight, p.red_term, p.n, chi2_0, n_eff, NP);
            batch.use_isa(isa);
            ASSERT_EQ(batch.isa(), isa);
            batch.gather(p.base);
            EXPECT_EQ(batch.usable_pixels(), usable);
            Mat1<double> bpop = pop;
            Vec1<double> bchi2(NP), bbal(NP), badev(NP);
            Vec1<int> bfeas(NP);
            testing::internal::CaptureStdout();
            batch.evaluate_rows(bpop, NP, D, bchi2, bbal, badev, bfeas);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), literal_out);
            for (int i = 1; i <= NP; ++i) {
                // Random members can fit far worse than no model at all; their sums
                // are then rounded at the size of chi2 itself.
                const double tol = 1e-12 * std::max(chi2_0, std::fabs(chi2(i)));
                EXPECT_NEAR(bchi2(i), chi2(i), tol) << "member " << i;
                EXPECT_NEAR(badev(i), adev(i), 1e-12 * adev(i)) << "member " << i;
                EXPECT_EQ(bbal(i), bal(i)) << "member " << i;
                EXPECT_EQ(bfeas(i), feas(i)) << "member " << i;
                for (int j = 1; j <= D; ++j) ASSERT_EQ(bpop(i, j), lpop(i, j)) << "member " << i << " slot " << j;

                // The one-vector form agrees too (member 5 takes its one-column path).
                const OneVector v = evaluate_alone(batch, pop, i, D);
                EXPECT_NEAR(v.chi2, chi2(i), tol) << "member " << i;
                EXPECT_NEAR(v.adev, adev(i), 1e-12 * adev(i)) << "member " << i;
            }
        }
    }
}

// A vector's result is the same to the bit whatever the version of the
// kernels among those with fused multiply-adds (AVX-512, AVX2), the number
// of vectors evaluated with it and its place among them, alone or in a
// generation; the plain version, whose stellar sums round twice per column,
// to the bit whatever the grouping. More than 256 stellar columns,
// extinctions, nebular column and power law on.
TEST(Objective, SameBitsWhateverTheVersionAndGrouping) {
    Problem p = testing_synth::random_problem(2001, 300, 1, 1, 5);
    Vec1<double> low, upp;
    testing_synth::default_bounds(p, low, upp);
    const int D = p.D(), NP = 13;
    testing_synth::TestRng rng(3);
    Mat1<double> pop(NP, D);
    for (int i = 1; i <= NP; ++i)
        for (int j = 1; j <= D; ++j) pop(i, j) = low(j) + (upp(j) - low(j)) * rng.uniform();
    auto evaluate = [&](BatchObjective& batch, int first, int count, Vec1<double>& chi2, Vec1<double>& adev) {
        Mat1<double> work(count, D);
        for (int i = 1; i <= count; ++i)
            for (int j = 1; j <= D; ++j) work(i, j) = pop(first + i - 1, j);
        Vec1<double> c(count), bal(count), a(count);
        Vec1<int> feas(count);
        batch.evaluate_rows(work, count, D, c, bal, a, feas);
        for (int i = 1; i <= count; ++i) {
            chi2(first + i - 1) = c(i);
            adev(first + i - 1) = a(i);
        }
    };
    Vec1<double> fused_chi2(NP), fused_adev(NP);
    bool have_fused = false;
    for (batched::Isa isa : runnable_isas()) {
        SCOPED_TRACE("kernel version " + std::to_string(static_cast<int>(isa)));
        BatchObjective batch(p.context(), p.lambda, p.fluxes, p.weight, p.red_term, p.n, p.chi2_0(), 100, NP);
        batch.use_isa(isa);
        batch.gather(p.base);
        Vec1<double> chi2(NP), adev(NP);
        evaluate(batch, 1, NP, chi2, adev);
        const bool fused = isa != batched::Isa::baseline;
        if (fused && !have_fused) {
            fused_chi2 = chi2;
            fused_adev = adev;
            have_fused = true;
        }
        const Vec1<double> ref_chi2 = fused ? fused_chi2 : chi2, ref_adev = fused ? fused_adev : adev;
        for (int i = 1; i <= NP; ++i) {
            EXPECT_EQ(chi2(i), ref_chi2(i)) << i;
            EXPECT_EQ(adev(i), ref_adev(i)) << i;
        }
        // Groups of 1, 2, 3, 4 and 3 members, and each member alone.
        int first = 1;
        for (int count : {1, 2, 3, 4, 3}) {
            evaluate(batch, first, count, chi2, adev);
            first += count;
        }
        for (int i = 1; i <= NP; ++i) {
            EXPECT_EQ(chi2(i), ref_chi2(i)) << i;
            EXPECT_EQ(adev(i), ref_adev(i)) << i;
            const OneVector v = evaluate_alone(batch, pop, i, D);
            EXPECT_EQ(v.chi2, ref_chi2(i)) << i;
            EXPECT_EQ(v.adev, ref_adev(i)) << i;
        }
    }
}

// chi2 and adev of vector `one` (a 1 x D matrix) evaluated alone by a fresh
// objective: what a kept or held factor set must reproduce to the bit.
std::pair<double, double> fresh_values(const Problem& p, Mat1<double> one, int D) {
    BatchObjective fresh(p.context(), p.lambda, p.fluxes, p.weight, p.red_term, p.n, p.chi2_0(), 1, 1);
    fresh.gather(p.base);
    Vec1<double> f_chi2(1), f_bal(1), f_adev(1);
    Vec1<int> f_feas(1);
    testing::internal::CaptureStdout();
    fresh.evaluate_rows(one, 1, D, f_chi2, f_bal, f_adev, f_feas);
    testing::internal::GetCapturedStdout();
    return {f_chi2(1), f_adev(1)};
}

// The extinction and power-law factors are kept per distinct value and
// replaced when unused for longest: over many generations whose values come
// back after others pushed them out, and where members of one generation
// share values, every result is obj_func's (up to rounding) and, to the bit,
// that of a fresh evaluation of the member alone.
TEST(Objective, KeptFactorsGiveTheResultsOfFreshOnes) {
    Problem p = testing_synth::random_problem(400, 12, 1, 1, 9, 3000.0, 7000.0, 10.0);
    p.self_con = 1;
    p.measure_balmer();  // the nebular extinction free: three kinds of factors per member
    Vec1<double> low, upp;
    testing_synth::default_bounds(p, low, upp);
    const int D = p.D(), NP = 3, S = p.S(), N = p.N;
    testing_synth::TestRng rng(21);
    BatchObjective kept(p.context(), p.lambda, p.fluxes, p.weight, p.red_term, p.n, p.chi2_0(), 1, NP);
    kept.gather(p.base);
    ASSERT_EQ(kept.usable_pixels(), 400);
    // A pool of 60 values for each slot, more than the kept sets hold, drawn
    // again and again, and now and then a value never seen.
    auto pooled = [&](int slot, int round) {
        const double u = round % 7 == 0 ? rng.uniform() : std::floor(60.0 * rng.uniform()) / 60.0;
        return low(slot) + (upp(slot) - low(slot)) * u;
    };
    Mat1<double> pop(NP, D), copy(NP, D), one(1, D);
    Vec1<double> chi2(NP), bal(NP), adev(NP);
    Vec1<int> feas(NP);
    Vec1<double> x(static_cast<std::size_t>(D));
    for (int round = 0; round < 300; ++round) {
        for (int i = 1; i <= NP; ++i) {
            for (int j = 1; j <= D; ++j) pop(i, j) = low(j) + (upp(j) - low(j)) * rng.uniform();
            for (int slot : {S + 2, S + 3, N + 2}) pop(i, slot) = pooled(slot, round);
        }
        if (round % 5 == 0) pop(2, S + 2) = pop(1, S + 2);  // one value for two members
        copy = pop;
        testing::internal::CaptureStdout();
        kept.evaluate_rows(pop, NP, D, chi2, bal, adev, feas);
        testing::internal::GetCapturedStdout();
        for (int i = 1; i <= NP; ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + " member " + std::to_string(i));
            for (int j = 1; j <= D; ++j) x(j) = one(1, j) = copy(i, j);
            const Eval e = call(p, x);
            ASSERT_NEAR(chi2(i), e.chi2, 1e-12 * std::max(p.chi2_0(), std::fabs(e.chi2)));
            ASSERT_NEAR(adev(i), e.adev, 1e-12 * e.adev);
            const auto [f_chi2, f_adev] = fresh_values(p, one, D);
            ASSERT_EQ(chi2(i), f_chi2);
            ASSERT_EQ(adev(i), f_adev);
        }
    }
}

// Members holding their vectors over many generations, as the optimiser
// does: trials take their member's extinctions back now and then, a
// replaced member holds its trial's; every result is, to the bit, that of a
// fresh objective, and the sets members hold never crowd out those an
// evaluation needs.
TEST(Objective, HeldFactorsGiveTheResultsOfFreshOnes) {
    Problem p = testing_synth::random_problem(300, 10, 1, 1, 9, 3000.0, 7000.0, 10.0);
    p.self_con = 1;
    p.measure_balmer();
    Vec1<double> low, upp;
    testing_synth::default_bounds(p, low, upp);
    const int D = p.D(), NP = 4, S = p.S(), N = p.N;
    testing_synth::TestRng rng(5);
    BatchObjective obj(p.context(), p.lambda, p.fluxes, p.weight, p.red_term, p.n, p.chi2_0(), 1, NP);
    obj.gather(p.base);
    Mat1<double> members(NP, D), trials(NP, D), one(1, D);
    Vec1<double> chi2(NP), bal(NP), adev(NP);
    Vec1<int> feas(NP);
    for (int i = 1; i <= NP; ++i)
        for (int j = 1; j <= D; ++j) members(i, j) = low(j) + (upp(j) - low(j)) * rng.uniform();
    testing::internal::CaptureStdout();
    obj.evaluate_rows(members, NP, D, chi2, bal, adev, feas);
    testing::internal::GetCapturedStdout();
    for (int i = 1; i <= NP; ++i) obj.hold(i, i);
    for (int round = 0; round < 400; ++round) {
        for (int i = 1; i <= NP; ++i)
            for (int j = 1; j <= D; ++j) {
                const bool own = (j == S + 2 || j == S + 3 || j == N + 2) && rng.uniform() < 0.6;
                trials(i, j) = own ? members(i, j) : low(j) + (upp(j) - low(j)) * rng.uniform();
            }
        const Mat1<double> asked = trials;
        testing::internal::CaptureStdout();
        obj.evaluate_rows(trials, NP, D, chi2, bal, adev, feas);
        testing::internal::GetCapturedStdout();
        for (int i = 1; i <= NP; ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + " member " + std::to_string(i));
            for (int j = 1; j <= D; ++j) one(1, j) = asked(i, j);
            const auto [f_chi2, f_adev] = fresh_values(p, one, D);
            ASSERT_EQ(chi2(i), f_chi2);
            ASSERT_EQ(adev(i), f_adev);
        }
        for (int i = 1; i <= NP; ++i) {
            if (rng.uniform() < 0.5) continue;
            for (int j = 1; j <= D; ++j) members(i, j) = trials(i, j);
            obj.hold(i, i);
        }
    }
}

// The model of one vector, written out as the grid loops of the literal
// objective (x as vector_terms left it).
std::vector<double> literal_model(const Problem& p, const Vec1<double>& x, const VectorTerms& t) {
    const int N = p.N, P = p.isnebcpl, n_st = N - p.isnebcon - P;
    std::vector<double> y(static_cast<std::size_t>(p.n), 0.0);
    for (int j = 1; j <= n_st; ++j) {
        const double w = std::fabs(x(1) * x(j + 1));
        for (int k = 1; k <= p.n; ++k) y[static_cast<std::size_t>(k - 1)] += p.base(k, j) * w;
    }
    for (int k = 1; k <= p.n; ++k) y[static_cast<std::size_t>(k - 1)] *= std::pow(10.0, t.av * p.red_term(k));
    if (p.isnebcon == 1) {
        for (int k = 1; k <= p.n; ++k) {
            const double b = p.base(k, N - P);
            double nk = p.self_con == 0 ? b * t.neb_weight : b * t.q * p.fluxnorm(N - P);
            nk *= std::pow(10.0, t.aneb * p.red_term(k)) * t.fneb;
            if (t.leak) nk *= t.fill;
            y[static_cast<std::size_t>(k - 1)] += nk;
        }
    }
    if (P == 1)
        for (int k = 1; k <= p.n; ++k)
            y[static_cast<std::size_t>(k - 1)] +=
                t.pl_amp * std::pow(p.lambda(k) / p.lbd_norm, static_cast<double>(t.pl_exp));
    return y;
}

bool same_bits(const double* a, const double* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

// The models of many vectors formed at once (the kinematic searches' input)
// are, bit for bit, those of the grid loops one vector at a time: with and
// without nebular column and power law, the nebular extinction tied or free,
// the filling factor, a grid whose length is no multiple of the vector width
// or the block, one vector and more than one group of them; and the column
// sums of every kernel version alike.
TEST(Objective, ModelsOfManyVectorsAreThoseOfOneAtATime) {
    struct Config {
        int isnebcon, isnebcpl, isleakon, self_con;
        bool balmer;
        int n, columns, members;
    };
    const Config configs[] = {{1, 0, 0, 2, false, 1003, 41, 7},  {1, 0, 1, 2, true, 1003, 41, 11},
                              {1, 1, 0, 0, false, 517, 30, 1},   {0, 1, 0, 1, false, 2001, 12, 9},
                              {0, 0, 0, 0, false, 7, 5, 3},      {1, 1, 1, 1, true, 801, 25, 17}};
    std::uint64_t seed = 40;
    for (const Config& c : configs) {
        SCOPED_TRACE("grid " + std::to_string(c.n) + ", members " + std::to_string(c.members));
        Problem p = testing_synth::random_problem(c.n, c.columns, c.isnebcon, c.isnebcpl, seed, 3000.0,
                                                  3000.0 + c.n);
        p.isleakon = c.isleakon;
        p.self_con = c.self_con;
        if (c.balmer) p.measure_balmer();
        Vec1<double> low, upp;
        testing_synth::default_bounds(p, low, upp);
        const int D = p.D(), NP = c.members, S = p.S();
        testing_synth::TestRng rng(seed++);
        std::vector<Vec1<double>> xs(static_cast<std::size_t>(NP), Vec1<double>(static_cast<std::size_t>(D)));
        for (Vec1<double>& x : xs)
            for (int j = 1; j <= D; ++j) x(j) = low(j) + (upp(j) - low(j)) * rng.uniform();
        xs[0](2) = -0.0;                                // a weight of minus zero
        if (NP > 1) xs[1](S + 3) = xs[1](S + 2);        // a free extinction equal to the stellar one
        if (NP > 2) xs[2](1) = -xs[2](1);               // a negative scale

        const ObjectiveContext ctx = p.context();
        std::vector<VectorTerms> terms;
        std::vector<const double*> firsts;
        for (Vec1<double>& x : xs) {
            ASSERT_TRUE(stellar_weights_normalisable(ctx, x) || p.N - p.isnebcon - p.isnebcpl < 1);
            terms.push_back(vector_terms(ctx, x));
            firsts.push_back(x.data());
        }
        const std::size_t ld = static_cast<std::size_t>(p.n) + 3;
        std::vector<double> models(ld * static_cast<std::size_t>(NP), -1.0);
        objective_models(ctx, p.base, p.lambda, p.red_term, p.n, firsts, terms, models.data(), ld);
        for (int m = 0; m < NP; ++m) {
            const std::vector<double> y = literal_model(p, xs[static_cast<std::size_t>(m)], terms[static_cast<std::size_t>(m)]);
            EXPECT_TRUE(same_bits(models.data() + static_cast<std::size_t>(m) * ld, y.data(), y.size()))
                << "member " << m;
            EXPECT_EQ(models[static_cast<std::size_t>(m) * ld + static_cast<std::size_t>(p.n)], -1.0) << "written past the grid";
        }

        // The stellar sums alone, in every version the processor runs.
        const int n_st = p.N - p.isnebcon - p.isnebcpl;
        std::vector<double> w(static_cast<std::size_t>(NP * n_st));
        for (double& v : w) v = rng.uniform() - 0.25;
        std::vector<double> want(static_cast<std::size_t>(p.n) * static_cast<std::size_t>(NP), 0.0);
        for (int m = 0; m < NP; ++m)
            for (int j = 0; j < n_st; ++j)
                for (int k = 1; k <= p.n; ++k)
                    want[static_cast<std::size_t>(m * p.n + k - 1)] += p.base(k, j + 1) * w[static_cast<std::size_t>(m * n_st + j)];
        for (batched::Isa isa : runnable_isas()) {
            std::vector<double> got(want.size(), -1.0);
            batched::column_sums(isa, p.base.data(), static_cast<std::size_t>(p.base.rows()), n_st, w.data(), NP,
                                 static_cast<std::size_t>(p.n), got.data(), static_cast<std::size_t>(p.n));
            EXPECT_TRUE(same_bits(got.data(), want.data(), want.size())) << "kernel version " << static_cast<int>(isa);
        }
    }
}

}  // namespace
}  // namespace vesk
