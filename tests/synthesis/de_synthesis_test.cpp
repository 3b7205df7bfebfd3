#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "common/platform.h"
#include "synth_problem.h"
#include "testkit.h"

namespace vesk {
namespace {

using testing_synth::Outcome;
using testing_synth::Problem;
using testing_synth::Settings;

Problem small_problem(int isnebcon = 1, std::uint64_t seed = 3) {
    Problem p = testing_synth::random_problem(300, 6, isnebcon, 0, seed, 3050.0, 3280.0);
    p.self_con = isnebcon == 1 ? 2 : 0;
    return p;
}

Outcome run(const Problem& p, const Settings& s, std::string* out = nullptr, ObjectiveFunction f = &obj_func) {
    return testing_synth::run_quiet(p, s, out, f);
}

TEST(DESynthesis, RunEndsConsistentlyAndRepeats) {
    const Problem p = small_problem();
    Settings s;
    std::string out1, out2;
    const Outcome a = run(p, s, &out1);
    const Outcome b = run(p, s, &out2);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.iskeepon, 1);
    // Every generation counts NP trials on top of the NP initial members.
    EXPECT_EQ(a.ncompute, s.NP + s.NP * a.n_passos);
    EXPECT_EQ(a.n_passos % s.maxitera, 0);
    EXPECT_GE(a.ncompute + 1, 3 * p.D() * s.NP);
    EXPECT_EQ(a.chrverge, 1);
    EXPECT_EQ(a.bestfeas == 0.0 || a.bestfeas == 1.0, true);
    // The population is returned in rows 1..NP, zero elsewhere.
    EXPECT_EQ(a.popxbest(s.NP + 1, 1), 0.0);
    EXPECT_EQ(a.popxbest(1, p.D() + 1), 0.0);
    EXPECT_GT(a.popxbest(s.NP, 1), 0.0);
    // The running sums cover every generation.
    EXPECT_NEAR(a.soma(1, 1) / a.n_passos, a.popxbest(1, 1), 1.0);
    // The best vector carries the reference kinematics.
    EXPECT_EQ(a.best_ind(p.S() + 4), a.best_ind(p.S() + 6));
    EXPECT_EQ(a.best_ind(p.S() + 5), a.best_ind(p.S() + 7));
    // The same seed gives the same run, to the bit and to the character.
    EXPECT_EQ(a.best_ind, b.best_ind);
    EXPECT_EQ(a.best_val, b.best_val);
    EXPECT_EQ(a.ncompute, b.ncompute);
    EXPECT_EQ(out1, out2);
    for (int i = 1; i <= s.NP; ++i)
        for (int j = 1; j <= p.D(); ++j) ASSERT_EQ(a.popxbest(i, j), b.popxbest(i, j));
    // Another seed, another run.
    s.seed += 1;
    EXPECT_NE(run(p, s).best_ind, a.best_ind);
}

TEST(DESynthesis, BatchedAndVectorByVectorRunsAgree) {
    const Problem p = small_problem();
    Settings s;
    const Outcome a = run(p, s);
    const Outcome b = run(p, s, nullptr, &testing_synth::literal_objective);
    EXPECT_EQ(a.ncompute, b.ncompute);
    EXPECT_NEAR(a.best_val, b.best_val, 1e-9 * a.best_val);
    for (int j = 1; j <= p.D(); ++j) EXPECT_NEAR(a.best_ind(j), b.best_ind(j), 1e-9) << j;
}

TEST(DESynthesis, EqualFitnessMakesTheLastMemberBestAndWorst) {
    // No usable point: every member has chi2 0, which also reaches the
    // target value, so the call ends early after three generations.
    Problem p = small_problem(0);
    for (int k = 1; k <= p.n; ++k) p.errors(k) = 0.0;
    Settings s;
    s.verbose = 1;
    std::string out;
    const Outcome o = run(p, s, &out);
    EXPECT_NE(out.find("    ... Starting best  individual:  70.00000E+00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    ... Starting worst individual:  70.00000E+00\n"), std::string::npos);
    EXPECT_EQ(o.n_passos, 3);
    EXPECT_EQ(o.ncompute, 4 * s.NP);
    EXPECT_EQ(o.chrverge, 1);
    EXPECT_EQ(o.bestfeas, -1.0);  // not set by an early end
    for (int i = 1; i <= s.NP; ++i)
        for (int j = 1; j <= p.D(); ++j) ASSERT_EQ(o.popxbest(i, j), o.best_ind(j));
    EXPECT_NE(out.find("    ... The best fit is smaller than FitnessV\n"), std::string::npos);
}

TEST(DESynthesis, ConvergenceWaitsForTheEvaluationFloor) {
    // D = 20, NP = 7: whatever the test says, no stop before ncompute + 1 >= 420.
    Problem p = testing_synth::random_problem(200, 13, 0, 0, 8, 3020.0, 3180.0);
    ASSERT_EQ(p.D(), 20);
    Settings s;
    // Cycles of 30 generations end at ncompute = 7 + 210 k: the first cycle
    // converges at 217 and goes on, the second stops at 427.
    s.maxitera = 30;
    s.converge = 1e30;
    std::string out;
    const Outcome o = run(p, s, &out);
    EXPECT_EQ(o.ncompute, 427);
    EXPECT_EQ(o.n_passos, 60);
    EXPECT_EQ(out.find("    ... Testing Burn-in for the average: 0\n"), std::string::npos);
}

// A population pinned by equal bounds keeps one vector for good: its time
// variances are pure rounding residue, and whether one comes out below zero
// (a machine-precision event) depends on how the variance is formed. Slot 1
// is the only one whose sums round; the others are 0, 1 or 150. Each cycle
// end must count an event exactly when (sum x^2 - n ave^2) / (n - 1), ave^2
// squared first, is negative in single precision.
TEST(DESynthesis, MachinePrecisionEventsOfAPinnedPopulation) {
    for (const double x : {0.5028, 0.5091, 0.5138, 0.5190, 0.75}) {
        Problem p = testing_synth::random_problem(120, 1, 0, 0, 4, 3010.0, 3110.0);
        for (int k = 1; k <= p.n; ++k) {
            p.base(k, 1) = 0.9;
            p.fluxes(k) = x;  // f_norm = x, so the pure component is member 3 itself
            p.errors(k) = 0.03 * x;
        }
        p.make_weights();
        Vec1<double> low, upp;
        testing_synth::default_bounds(p, low, upp);
        const double pinned[8] = {x, 1.0, 0.0, 0.0, 0.0, 150.0, 0.0, 150.0};
        ASSERT_EQ(p.D(), 8);
        for (int j = 1; j <= 8; ++j) low(j) = upp(j) = pinned[j - 1];
        Settings s;
        s.NP = 5;
        s.maxitera = 10;
        Outcome o;
        testing::internal::CaptureStdout();
        testing_synth::run_de(p, low, upp, s, o, &testing_synth::literal_objective);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(o.ok);
        ASSERT_EQ(o.n_passos % s.maxitera, 0);
        int expected = 0;
        for (int n = s.maxitera; n <= o.n_passos; n += s.maxitera) {
            double sum = 0.0, sq = 0.0;
            for (int g = 1; g <= n; ++g) {
                sum += x;
                sq += x * x;
            }
            const double nn = static_cast<float>(n);
            const double ave = sum / nn;
            if (static_cast<float>((sq - nn * (ave * ave)) / static_cast<float>(n - 1)) < 0.0f) ++expected;
        }
        int events = 0;
        for (std::size_t at = out.find("Machine Precision"); at != std::string::npos;
             at = out.find("Machine Precision", at + 1))
            ++events;
        EXPECT_EQ(events, expected) << x;
        EXPECT_EQ(o.machinep, expected > 0 ? 0 : 1) << x;
        for (int j = 1; j <= 8; ++j) EXPECT_EQ(o.popxbest(s.NP, j), pinned[j - 1]) << x << " slot " << j;
    }
}

TEST(DESynthesis, EvaluationCapStopsWithoutConvergence) {
    Problem p = testing_synth::random_problem(120, 4, 0, 0, 21, 3010.0, 3110.0);
    Settings s;
    s.converge = 1e-12;
    std::string out;
    const Outcome o = run(p, s, &out);
    // Cycles end at 5607, 11207, ... 28007, the first count above 24998.
    EXPECT_EQ(o.ncompute, 28007);
    EXPECT_EQ(o.chrverge, 0);
}

TEST(DESynthesis, NoStellarWeightIsFatal) {
    testkit::TempDir dir;
    Problem p = small_problem(0);
    Vec1<double> low, upp;
    testing_synth::default_bounds(p, low, upp);
    for (int j = 2; j <= p.N + 1; ++j) upp(j) = 0.0;
    Settings s;
    Outcome o;
    testing::internal::CaptureStdout();
    testing_synth::run_de(p, low, upp, s, o);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.iskeepon, 0);
    EXPECT_EQ(out, "    Fatal error in Differential Evolution\n");
}

TEST(DESynthesis, ArraysSmallerThanTheCountsAreRefused) {
    const Problem p = small_problem();
    Vec1<double> low, upp;
    testing_synth::default_bounds(p, low, upp);
    Settings s;
    for (int rows : {s.NP - 1, 300}) {
        Outcome o;
        o.popxbest = Mat1<double>(static_cast<std::size_t>(rows), 2000);
        if (rows == 300) o.best_ind = Vec1<double>(static_cast<std::size_t>(p.D() - 1), 0.0);
        testing::internal::CaptureStdout();
        testing_synth::run_de(p, low, upp, s, o);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.iskeepon, 0);
        EXPECT_EQ(out.rfind("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [DESynthesis] arrays too small @@@@@@@\n", 0),
                  0u)
            << out;
    }
}

TEST(DESynthesis, ReportsHaveTheirLayout) {
    const Problem p = small_problem();
    Settings s;
    s.verbose = 1;
    s.maxitera = 400;
    s.frefresh = 400;
    std::string out;
    const Outcome o = run(p, s, &out);
    const auto has = [&](const std::string& line) { return out.find(line) != std::string::npos; };
    EXPECT_TRUE(has("\n    [DifferentialEvolution]\n    ... Num_base: 5\n    ... IsNebcOn: 1\n"
                    "    ... IsNebcPL: 0\n    ... ScndLife: 0\n    ... seedused: 123456\n"
                    "    ... Generating pop. vector\n"));
    EXPECT_TRUE(has("\n    < ---------------------------------------------------- >\n"
                    "    ... Iterando ==> 400 ==> plot\n    ... Temp now ==> 1.00000\n"));
    EXPECT_TRUE(std::regex_search(out, std::regex("\n    \\.\\.\\. N_passos: 400\n    \\.\\.\\. accepted: \\d+\n"
                                                  "    \\.\\.\\. rejected: \\d+\n    \\.\\.\\. ratioeff: 0\\.\\d{7}E[+-]\\d\\d\n"
                                                  "    \\.\\.\\. ind_best ==>  {10}[ \\d]{4}\\d     \\.\\.\\. bestbest ==>   0\\.\\d{7}E[+-]\\d\\d\n")));
    EXPECT_TRUE(has("    ... FitnessF ==>  -0.1000000E-14\n"));
    EXPECT_TRUE(std::regex_search(
        out, std::regex("\n    \\.\\.\\. popxnorm ==> [-\\d.]+ \\|\\| Gextinct ==> [-\\d.]+ \\|\\| Gnebular ==> [-\\d.]+ "
                        "\\|\\| v_system ==> [-\\d.]+ \\|\\| σ_system ==> [\\d.]+\n")));
    EXPECT_TRUE(std::regex_search(out, std::regex("\n    \\.\\.\\. popxnorm ==> ( {6,}\\d\\.\\d{5}){7}\n")));
    EXPECT_TRUE(has("\n    ... Chromossome convergence test -----------------------\n"
                    "    ... Testing Burn-in for the average: "));
    EXPECT_TRUE(has("\n    ... Pop #  | par #                1               2               3"));
    EXPECT_TRUE(has("\n    ... index_comp ==>                1               1               1"));
    // D = 13: slots 1..12 in two groups, the second under 19 blanks.
    EXPECT_TRUE(has("\n                                     11              12\n"));
    EXPECT_TRUE(std::regex_search(out, std::regex("\n    \\.\\.\\. adev_min: \\d+\\.\\d{5} \\[%\\]\n")));
    EXPECT_TRUE(std::regex_search(out, std::regex("\n    \\.\\.\\. n_iteras: " + std::to_string(o.ncompute) +
                                                  "\n    \\.\\.\\. chi2_red: 0\\.\\d{5}E[+-]\\d\\d\n"
                                                  "    \\.\\.\\. adev_min: 0\\.\\d{5}E[+-]\\d\\d\n"
                                                  "    \\[DifferentialEvolution\\]\n$")));
}

// Every report of a small call with the echo on, against its text kept in
// the fixtures (vector by vector, so no library kernel's rounding enters).
// VESK_WRITE_GOLDEN=1 writes the text anew.
TEST(DESynthesis, ReportsAsGoldenText) {
    Problem p = testing_synth::random_problem(60, 3, 1, 0, 17, 3005.0, 3055.0);
    p.self_con = 2;
    p.measure_balmer();
    Settings s;
    s.NP = 5;
    s.maxitera = 6;
    s.frefresh = 3;
    s.verbose = 1;
    std::string out;
    run(p, s, &out, &testing_synth::literal_objective);
    const std::string golden = std::string(VESK_FIXTURES) + "/synthesis/de_report.txt";
    if (std::getenv("VESK_WRITE_GOLDEN")) testkit::spit(golden, out);
    EXPECT_EQ(out, testkit::slurp(golden));
}

}  // namespace
}  // namespace vesk
