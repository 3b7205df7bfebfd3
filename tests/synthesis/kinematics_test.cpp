#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/smoothing.h"
#include "synth_problem.h"
#include "synthesis/kinematics.h"
#include "synthesis/smoothing_cache.h"

namespace vesk {
namespace {

using testing_synth::Outcome;
using testing_synth::Problem;
using testing_synth::Settings;

std::vector<double> smoothed(const Problem& p, const double* column, double v, double sigma) {
    std::vector<double> in(column, column + p.n), out(static_cast<std::size_t>(p.n), 0.0);
    const std::vector<double> sig(static_cast<std::size_t>(p.n), sigma);
    LOSVDSmooth(p.lambda.span(), in, p.lambda.span(), out, v, sig, 41, p.n, p.n, 1);
    return out;
}

// One base column; the observed spectrum is that column broadened at
// (v, sigma), without noise.
Problem one_column(double v, double sigma) {
    Problem p = testing_synth::random_problem(1500, 1, 0, 0, 42, 3100.0, 4400.0, 1.0);
    const std::vector<double> obs = smoothed(p, p.base.col(1), v, sigma);
    for (int k = 1; k <= p.n; ++k) {
        const bool usable = p.errors(k) > 0.0;
        p.fluxes(k) = usable ? obs[static_cast<std::size_t>(k - 1)] : 0.0;
        p.errors(k) = usable ? 0.01 * obs[static_cast<std::size_t>(k - 1)] : 0.0;
    }
    p.make_weights();
    return p;
}

int count(const std::string& text, const std::string& what) {
    int c = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++c;
    return c;
}

// Kinematic passes in the output: each opens and closes with its tag.
int passes(const std::string& text) { return count(text, "    [Kinematical fitting]\n") / 2; }

// The value of the first line "    ... name: value" of the output.
double first_value(const std::string& text, const std::string& name) {
    const std::string key = "    ... " + name + ": ";
    const std::size_t at = text.find(key);
    return at == std::string::npos ? std::nan("") : std::stod(text.substr(at + key.size()));
}

TEST(KinematicChi2, ShiftsOnAndOffTheGrid) {
    const Problem p = one_column(80.0, 120.0);
    KinematicChi2 chi2(p.lambda, p.fluxes, p.weight, p.n);
    chi2.set_model(p.base.column(1));
    double no_model = 0.0;
    for (int k = 1; k <= p.n; ++k)
        if (p.weight(k) > 0.0 && p.fluxes(k) > 0.0) no_model += p.weight(k) * p.fluxes(k) * p.fluxes(k);
    const double at_truth = chi2(80.0, 120.0, 1);
    for (double v : {-400.0, 0.0, 60.0, 100.0, 300.0}) EXPECT_LT(at_truth, chi2(v, 120.0, 1)) << v;
    EXPECT_LT(at_truth, 1e-6 * no_model);
    // The usable points end 100 Å before the grid does; a shift of 20000 km/s
    // moves part of the model off the grid, 2e5 km/s all of it.
    const double partly = chi2(20000.0, 120.0, 1), entirely = chi2(200000.0, 120.0, 1);
    EXPECT_GT(partly, chi2(300.0, 120.0, 1));
    EXPECT_DOUBLE_EQ(entirely, no_model);
    EXPECT_GT(entirely, 0.0);
    // A failed step before: the convolution gives nothing, as for no model.
    EXPECT_DOUBLE_EQ(chi2(80.0, 120.0, 0), no_model);
    // Ten values, the one at 300 km/s asked for twice and convolved once;
    // a new model forgets the values of the old one.
    EXPECT_EQ(chi2.convolutions(), 9);
    const double before = chi2(300.0, 120.0, 1);
    chi2.set_model(p.fluxes);
    EXPECT_NE(chi2(300.0, 120.0, 1), before);
    EXPECT_EQ(chi2.convolutions(), 10);
}

// The value the search returns with the kinematics is their chi-square,
// also when the dispersion the narrowing found lies outside its bounds and
// the one returned is the bound.
TEST(MemberKinematicsFit, ValueIsThatOfTheKinematicsReturned) {
    const Problem p = one_column(0.0, 220.0);
    KinematicChi2 chi2(p.lambda, p.fluxes, p.weight, p.n);
    chi2.set_model(p.base.column(1));
    struct Case {
        double shi;  // upper bound of the dispersion
        bool held;
    };
    for (const Case c : {Case{500.0, false}, Case{100.0, true}}) {
        const MemberKinematics r = fit_kinematics(chi2, 150.0, -500.0, 500.0, 0.0, c.shi, 1);
        EXPECT_NEAR(r.v, 0.0, 1.0) << c.shi;
        EXPECT_NEAR(r.sigma, c.held ? 100.0 : 220.0, c.held ? 0.0 : 1.0) << c.shi;
        // Unheld, the value may be that of the mirrored dispersion (the search
        // can end below zero), which differs only by the kernel's asymmetry.
        if (c.held)
            EXPECT_EQ(r.fmin, chi2(r.v, r.sigma, 1));
        else
            EXPECT_NEAR(r.fmin, chi2(r.v, r.sigma, 1), 1e-4 * r.fmin);
    }
    // Held at 100 km/s the fit is worse than at the 150 km/s it started from.
    EXPECT_GT(chi2(0.0, 100.0, 1), chi2(0.0, 150.0, 1));
}

TEST(KinematicPass, FindsTheKinematicsOfOneColumn) {
    struct Case {
        double v, sigma;
    };
    for (const Case c : {Case{0.0, 100.0}, Case{120.0, 250.0}, Case{-80.0, 60.0}}) {
        const Problem p = one_column(c.v, c.sigma);
        Settings s;
        std::string out;
        testing_synth::run_quiet(p, s, &out);
        // The first pass (its lines print whatever the verbosity) moves the
        // reference to the best member's fitted kinematics.
        ASSERT_GE(passes(out), 1);
        EXPECT_NEAR(first_value(out, "v0_besty"), c.v, 2.0) << c.v;
        EXPECT_NEAR(first_value(out, "vd_besty"), c.sigma, 2.0) << c.v;
        EXPECT_LT(first_value(out, "chi2_sys"), first_value(out, "FittingF"));
    }
}

TEST(KinematicPass, FinalModelUsesAFreshSmoothingAtTheReference) {
    Problem p = one_column(120.0, 250.0);
    testing_synth::TestRng rng(4);
    for (int k = 1; k <= p.n; ++k)
        if (p.errors(k) > 0.0) p.fluxes(k) += p.errors(k) * rng.normal();
    p.make_weights();
    Settings s;
    const Outcome o = testing_synth::run_quiet(p, s);
    ASSERT_TRUE(o.ok);
    ASSERT_NE(o.best_ind(p.S() + 4), 0.0);  // the reference moved
    // obj_func on the base smoothed afresh at the reference kinematics gives
    // the final chi2 and model of the call, to the bit.
    Problem q = p;
    const std::vector<double> col = smoothed(p, p.base.col(1), o.best_ind(p.S() + 4), o.best_ind(p.S() + 5));
    for (int k = 1; k <= p.n; ++k) q.base(k, 1) = col[static_cast<std::size_t>(k - 1)];
    Vec1<double> x(o.best_ind.vec());
    Vec1<double> model(static_cast<std::size_t>(p.n));
    double chi2 = 0, bal = 0, adev = 0;
    int feas = 0, usable = 0;
    for (int k = 1; k <= p.n; ++k) usable += p.weight(k) > 0.0;
    obj_func(q.base, p.lambda, p.fluxes, p.weight, p.red_term, model, p.chi2_0(), x, p.fluxnorm, p.qhc, p.oel_nebf,
             p.qlbdline, p.paramfit, p.paramerr, p.physical, p.n, p.N, p.flag_bpt, kLineRows, kLineValues, chi2, bal,
             adev, p.lbd_norm, p.qlbdnorm, usable - p.D() + 1, 0, 0, 0, 0, feas);
    EXPECT_EQ(chi2, o.best_val);
    for (int k = 1; k <= p.n; ++k) ASSERT_EQ(model(k), o.synthesy(k)) << k;
}

TEST(KinematicPass, OnePassPerCycleOrOnePerMemberPerCycle) {
    for (int NP : {7, 10}) {
        const Problem p = testing_synth::random_problem(300, 6, 0, 0, 3, 3050.0, 3280.0);
        Settings s;
        s.NP = NP;
        std::string out;
        testing_synth::run_quiet(p, s, &out);
        const int cycles = count(out, "    ... Chromossome convergence test") / 2;
        ASSERT_GE(cycles, 1);
        // NP = 7: ncompute = 7 (1 + g) reaches a multiple of 800 at g = 799;
        // NP = 10: at every 80th generation.
        EXPECT_EQ(passes(out), NP == 7 ? cycles : 10 * cycles) << NP;
    }
}

TEST(KinematicPass, ABestMemberThatDoesNotImproveKeepsTheReference) {
    // The observed spectrum is at v = 0, the reference kinematics (0, 150),
    // but the velocity bounds are 100..300: every member is fitted to v = 100
    // and the best one gets worse there, so the reference stays.
    const Problem p = one_column(0.0, 150.0);
    Vec1<double> low, upp;
    testing_synth::default_bounds(p, low, upp);
    low(p.S() + 4) = low(p.S() + 6) = 100.0;
    upp(p.S() + 4) = upp(p.S() + 6) = 300.0;
    Settings s;
    s.maxitera = s.NP;  // a pass after every generation, the last one just before the end
    Outcome o;
    testing::internal::CaptureStdout();
    testing_synth::run_de(p, low, upp, s, o);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.best_ind(p.S() + 4), 0.0);
    EXPECT_EQ(o.best_ind(p.S() + 5), 150.0);
    EXPECT_GE(passes(out), 2);
    EXPECT_EQ(count(out, "    ... v0_besty: 0.00000E+00\n"), passes(out));
    EXPECT_EQ(count(out, "    ... vd_besty: 0.15000E+03\n"), passes(out));
    for (int i = 1; i <= s.NP; ++i) {
        EXPECT_EQ(o.popxbest(i, p.S() + 4), 100.0) << i;
        EXPECT_EQ(o.popxbest(i, p.S() + 6), 100.0) << i;
        EXPECT_EQ(o.popxbest(i, p.S() + 5), o.popxbest(i, p.S() + 7)) << i;
        EXPECT_GT(o.popxbest(i, p.S() + 5), 0.0) << i;
    }
}

TEST(KinematicPass, ADispersionHeldInItsBoundsIsAdoptedOnlyWhenItImproves) {
    // The observed spectrum is one column at (0, 220); a second-life call
    // starts from that column at the reference kinematics (0, 200). The
    // search finds about 220 km/s; bounded by 100 the dispersion returned is
    // 100, which fits far worse than the reference, so the reference stays;
    // bounded by 210 it is 210, which fits better and becomes the reference.
    struct Case {
        double shi, reference;
    };
    for (const Case c : {Case{100.0, 200.0}, Case{210.0, 210.0}}) {
        const Problem p = one_column(0.0, 220.0);
        const int S = p.S();
        Vec1<double> low, upp;
        testing_synth::default_bounds(p, low, upp);
        upp(S + 5) = upp(S + 7) = c.shi;
        Settings s;
        s.scndlife = 1;
        s.maxitera = s.NP;  // a pass after every generation
        Outcome o;
        o.best_ind(1) = o.best_ind(2) = 1.0;
        o.best_ind(S + 5) = o.best_ind(S + 7) = 200.0;
        testing::internal::CaptureStdout();
        testing_synth::run_de(p, low, upp, s, o);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_GE(passes(out), 2) << c.shi;
        EXPECT_EQ(first_value(out, "vd_besty"), c.reference) << c.shi;
        EXPECT_EQ(o.best_ind(S + 5), c.reference) << c.shi;
        if (c.shi == 100.0) {
            EXPECT_EQ(count(out, "    ... vd_besty: 0.20000E+03\n"), passes(out));
            EXPECT_GT(first_value(out, "chi2_sys"), first_value(out, "FittingF"));
            // Every member still carries the dispersion its search returned.
            for (int i = 1; i <= s.NP; ++i) EXPECT_EQ(o.popxbest(i, S + 5), 100.0) << i;
        }
    }
}

TEST(KinematicPass, BatchedAndVectorByVectorAgreeAfterResmoothing) {
    const Problem p = one_column(120.0, 250.0);
    Settings s;
    const Outcome a = testing_synth::run_quiet(p, s);
    const Outcome b = testing_synth::run_quiet(p, s, nullptr, &testing_synth::literal_objective);
    EXPECT_EQ(a.ncompute, b.ncompute);
    // A noiseless fit ends near chi2 = 0, where chi2_0 + sum rounds at the size
    // of chi2_0: the last selections between nearly perfect members, and so
    // the last digits of the best vector, then follow the rounding of the
    // sums, and the kinematic searches on that vector's model end a few
    // thousandths of a km/s apart (up to 0.005 over eight such problems).
    EXPECT_NEAR(a.best_val, b.best_val, 1e-12 * p.chi2_0());
    const int S = p.N + p.isnebcpl;
    for (int j = 1; j <= p.D(); ++j)
        EXPECT_NEAR(a.best_ind(j), b.best_ind(j), j >= S + 4 && j <= S + 7 ? 0.01 : 1e-6) << j;
}

// Calls as a fit driver makes them: a first run, a second-life run on the
// same columns, then one after the last column was replaced (a nebular
// refresh); a kinematic pass every 25 generations (ncompute a multiple of
// 25 with 7 members). The printed text of all three goes to *out.
std::vector<Outcome> driver_like_calls(const Problem& p, SmoothingCache* cache, std::string* out) {
    Vec1<double> low, upp;
    testing_synth::default_bounds(p, low, upp);
    Settings s;
    s.maxitera = 25;
    s.frefresh = 40;
    const Vec1<int> demethod{0, 1, 0};
    Problem q = p;
    std::vector<Outcome> results(3);
    Vec1<double> best(2000, 0.0);
    testing::internal::CaptureStdout();
    for (int call = 0; call < 3; ++call) {
        if (call == 2)
            for (int k = 1; k <= q.n; ++k) q.base(k, q.N - q.isnebcpl) *= 1.0 + 0.1 * std::sin(k * 0.1);
        Outcome& o = results[static_cast<std::size_t>(call)];
        o.best_ind = best;
        o.synthesy.assign(static_cast<std::size_t>(q.n), 0.0);
        o.mutation = s.mutation;
        o.randomcr = s.randomcr;
        Vec1<int> marks(2000, 0);
        for (int k = 1; k <= q.N + 3; ++k) marks(k) = 1;
        o.ok = DE_Synthesis(&obj_func, q.base, q.lambda, q.fluxes, q.errors, q.red_term, q.qhc, q.fluxnorm, o.best_ind,
                            o.synthesy, demethod, low, upp, o.best_val, o.bestfval, o.popxbest, o.soma, o.quad,
                            q.oel_nebf, q.qlbdline, q.paramfit, q.paramerr, q.physical, s.fitnessv, s.cruzover,
                            o.mutation, o.randomcr, q.lbd_norm, q.qlbdnorm, o.bestfeas, 1.0, 0.0, s.converge, q.n, q.N,
                            q.flag_bpt, kLineRows, kLineValues, q.D(), s.maxitera, o.ncompute, s.NP, o.n_passos,
                            s.frefresh, s.strategy, 1, q.isnebcon, q.isnebcpl, q.isleakon, q.self_con,
                            call == 0 ? 0 : 1, 0, "plot", o.machinep, o.chrverge, s.seed + 100 * call, marks,
                            o.iskeepon, 1, "", cache);
        best = o.best_ind;
    }
    *out = testing::internal::GetCapturedStdout();
    return results;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}
bool same_bits(const Mat1<double>& a, const Mat1<double>& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           std::memcmp(a.data(), b.data(), sizeof(double) * a.count()) == 0;
}

// Every output of the calls, bit for bit, and their printed text.
void expect_same_calls(const std::vector<Outcome>& a, const std::string& a_out, const std::vector<Outcome>& b,
                       const std::string& b_out) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t call = 0; call < a.size(); ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        const Outcome &x = a[call], &y = b[call];
        EXPECT_TRUE(x.ok && y.ok);
        EXPECT_TRUE(same_bits(x.best_ind.vec(), y.best_ind.vec()));
        EXPECT_TRUE(same_bits(x.synthesy.vec(), y.synthesy.vec()));
        EXPECT_TRUE(same_bits(x.popxbest, y.popxbest));
        EXPECT_TRUE(same_bits(x.soma, y.soma));
        EXPECT_TRUE(same_bits(x.quad, y.quad));
        const double xs[] = {x.best_val, x.bestfval, x.bestfeas, x.mutation, x.randomcr};
        const double ys[] = {y.best_val, y.bestfval, y.bestfeas, y.mutation, y.randomcr};
        EXPECT_EQ(std::memcmp(xs, ys, sizeof xs), 0);
        EXPECT_EQ(x.ncompute, y.ncompute);
        EXPECT_EQ(x.n_passos, y.n_passos);
        EXPECT_EQ(x.chrverge, y.chrverge);
        EXPECT_EQ(x.machinep, y.machinep);
        EXPECT_EQ(x.iskeepon, y.iskeepon);
    }
    EXPECT_EQ(a_out, b_out);
}

// With a cache of smoothings the results are the same to the bit, and
// columns are reused.
TEST(SmoothingCache, DriverLikeCallsGiveTheSameResults) {
    Problem p = testing_synth::random_problem(600, 5, 1, 0, 9, 3050.0, 3550.0);
    p.self_con = 0;
    SmoothingCache cache;
    std::string plain_out, cached_out;
    const auto plain = driver_like_calls(p, nullptr, &plain_out);
    const auto cached = driver_like_calls(p, &cache, &cached_out);
    expect_same_calls(plain, plain_out, cached, cached_out);
    EXPECT_GE(passes(plain_out), 6);
    // Second call: every column; third call: all but the replaced one.
    EXPECT_EQ(cache.hits(), p.N + (p.N - 1));
}

// A kept column is found whatever the order it is asked for in; a column
// that differs from a kept one anywhere (here only between the few values
// its key is made of), or comes with other kinematics, is not.
TEST(SmoothingCache, FindsOnlyTheSameColumnAtTheSameKinematics) {
    const int n = 301, N = 4;
    Mat1<double> base(n, N), smoothed(n, N);
    for (int j = 1; j <= N; ++j)
        for (int k = 1; k <= n; ++k) {
            base(k, j) = 1.0 + 0.01 * k + j;
            smoothed(k, j) = -base(k, j);
        }
    SmoothingCache cache;
    EXPECT_EQ(cache.find(base.col(1), n, 10.0, 150.0), nullptr);
    cache.keep(base, smoothed, n, N, 10.0, 150.0);
    for (int j : {3, 1, 4, 2, 2}) {
        const double* kept = cache.find(base.col(j), n, 10.0, 150.0);
        ASSERT_NE(kept, nullptr) << j;
        EXPECT_EQ(std::memcmp(kept, smoothed.col(j), sizeof(double) * n), 0) << j;
    }
    EXPECT_EQ(cache.hits(), 5);
    EXPECT_EQ(cache.find(base.col(1), n, 10.0, 151.0), nullptr);
    EXPECT_EQ(cache.find(base.col(1), n, 11.0, 150.0), nullptr);
    EXPECT_EQ(cache.find(base.col(1), n - 1, 10.0, 150.0), nullptr);
    std::vector<double> other(base.col(2), base.col(2) + n);
    for (int k : {1, 2, n / 2 + 1, n - 2}) {
        other[static_cast<std::size_t>(k)] += 1e-12;
        EXPECT_EQ(cache.find(other.data(), n, 10.0, 150.0), nullptr) << k;
        other[static_cast<std::size_t>(k)] = base(k + 1, 2);
    }
    EXPECT_NE(cache.find(other.data(), n, 10.0, 150.0), nullptr);
    EXPECT_EQ(cache.hits(), 6);
}

// The members' models of a kinematic pass formed all at once or each in its
// turn: the same calls to the bit, with or without nebular column, power law
// and a free nebular extinction.
TEST(KinematicPass, MembersModelsTogetherOrInTurnGiveTheSameCalls) {
    struct Config {
        int isnebcon, isnebcpl, self_con;
        bool balmer;
    };
    for (const Config c : {Config{1, 0, 0, false}, Config{1, 1, 2, true}, Config{0, 1, 0, false}}) {
        SCOPED_TRACE("nebular " + std::to_string(c.isnebcon) + ", power law " + std::to_string(c.isnebcpl));
        Problem p = testing_synth::random_problem(600, 5, c.isnebcon, c.isnebcpl, 17, 3050.0, 3550.0);
        p.self_con = c.self_con;
        if (c.balmer) p.measure_balmer();
        std::string in_turn_out, together_out;
        detail::form_member_models_together(false);
        const auto in_turn = driver_like_calls(p, nullptr, &in_turn_out);
        detail::form_member_models_together(true);
        const auto together = driver_like_calls(p, nullptr, &together_out);
        expect_same_calls(in_turn, in_turn_out, together, together_out);
        EXPECT_GE(passes(together_out), 6);
    }
}

}  // namespace
}  // namespace vesk
