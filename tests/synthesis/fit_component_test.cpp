#include "synthesis/fit_component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/smoothing.h"
#include "synth_problem.h"

namespace vesk {
namespace {

// n points from 4000 Å in 1 Å steps, the extinction term of the tests'
// curve normalised at 4200 Å, smooth positive columns, an observed
// spectrum with 1 % errors; the end points carry no weight.
struct Fixture {
    int n = 400, N = 3;
    Vec1<double> lambda, red_term, fluxes, weight;
    Mat1<double> base;
    Vec1<double> best_ssp, popx = Vec1<double>(2000, 9.0), chi2 = Vec1<double>(2000, 9.0),
                           adev = Vec1<double>(2000, 9.0), gext = Vec1<double>(2000, 9.0);
    int iskeepon = 1;

    Fixture() {
        lambda.assign(static_cast<std::size_t>(n), 0.0);
        red_term.assign(static_cast<std::size_t>(n), 0.0);
        best_ssp.assign(static_cast<std::size_t>(n), 5.0);
        base.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(N));
        const double q0 = testing_synth::ccm_q(4200.0);
        for (int k = 1; k <= n; ++k) {
            lambda(k) = 4000.0 + (k - 1);
            red_term(k) = -0.4 * (testing_synth::ccm_q(lambda(k)) - q0);
            base(k, 1) = 1.0 + 0.3 * std::sin(0.05 * k);
            base(k, 2) = 2.0 - 0.002 * k + 0.1 * std::cos(0.11 * k);
            base(k, 3) = 0.5 + 0.001 * k;
        }
    }
    // The observed spectrum: scale x 10^(A red_term) x column j.
    void observe(int j, double scale, double A) {
        fluxes.assign(static_cast<std::size_t>(n), 0.0);
        weight.assign(static_cast<std::size_t>(n), 0.0);
        for (int k = 1; k <= n; ++k) {
            fluxes(k) = scale * std::pow(10.0, A * red_term(k)) * base(k, j);
            weight(k) = k == 1 || k == n ? 0.0 : 1.0 / (0.01 * fluxes(k));
        }
    }
    int nleffect() const { return n - 2 - 4; }
    std::string run(double v, double sigma, double low, double upp, int verbose = 0) {
        testing::internal::CaptureStdout();
        FitComponent(lambda, base, fluxes, weight, red_term, best_ssp, popx, chi2, adev, gext, v, sigma, low, upp, n,
                     nleffect(), N, 301, iskeepon, verbose);
        return testing::internal::GetCapturedStdout();
    }
    // The formulas, written out over the whole grid for one broadened column.
    void closed_form(const std::vector<double>& M0, double A, double& s, double& c2) const {
        double num = 0.0, den = 0.0;
        for (int k = 1; k <= n; ++k) {
            const double w = weight(k), m = std::pow(10.0, A * red_term(k)) * M0[static_cast<std::size_t>(k - 1)];
            if (w > 0.0) {
                num += w * w * m * fluxes(k);
                den += w * w * m * m;
            }
        }
        s = den > 0.0 ? num / den : 1.0;
        c2 = 0.0;
        for (int k = 1; k <= n; ++k) {
            const double m = std::pow(10.0, A * red_term(k)) * M0[static_cast<std::size_t>(k - 1)];
            if (weight(k) > 0.0) c2 += std::pow(weight(k) * (fluxes(k) - s * m), 2);
        }
    }
};

TEST(FitComponent, RecoversScaleAndExtinctionOfAColumn) {
    struct Case {
        double scale, A;
    };
    for (const Case c : {Case{2.0, 0.0}, Case{2.0, 0.3}, Case{0.7, -0.2}}) {
        Fixture f;
        f.observe(2, c.scale, c.A);
        f.run(0.0, 0.0, -1.0, 6.0);
        EXPECT_NEAR(f.popx(2), c.scale, 1e-3 * c.scale) << c.A;
        EXPECT_NEAR(f.gext(2), c.A, 2e-3) << c.A;
        EXPECT_LT(f.chi2(2), 1e-3) << c.A;
        EXPECT_GT(f.chi2(1), 100.0) << c.A;
        EXPECT_GT(f.chi2(3), 100.0) << c.A;
        EXPECT_LT(f.adev(2), 1e-3);
        for (int k = 2; k < f.n; ++k) EXPECT_NEAR(f.best_ssp(k), f.fluxes(k), 1e-4 * f.fluxes(k)) << k;
        EXPECT_EQ(f.best_ssp(1), 0.0);  // outside the broadening window
        EXPECT_EQ(f.popx(4), 0.0);      // cleared beyond the columns
        EXPECT_EQ(f.gext(4), 0.0);
    }
}

TEST(FitComponent, BroadenedComponentAndItsFigures) {
    // With kinematics the fit sees the column broadened over the whole
    // grid: its chi-square, scale, deviation and spectrum are those of the
    // formulas on the full broadening.
    Fixture f;
    f.observe(1, 1.3, 0.4);
    for (int k = 1; k <= f.n; ++k) f.fluxes(k) *= 1.0 + 0.02 * std::sin(0.7 * k);
    f.run(60.0, 140.0, -1.0, 6.0);
    const std::vector<double> sig(static_cast<std::size_t>(f.n), 140.0);
    for (int j = 1; j <= f.N; ++j) {
        std::vector<double> M0(static_cast<std::size_t>(f.n));
        LOSVDSmooth(f.lambda, f.base.column(j), f.lambda, M0, 60.0, sig, 301, f.n, f.n, 1);
        double s = 0.0, c2 = 0.0;
        f.closed_form(M0, f.gext(j), s, c2);
        EXPECT_NEAR(f.popx(j), s, 1e-12 * s) << j;
        EXPECT_NEAR(f.chi2(j), c2, 1e-9 * c2) << j;
        double dev = 0.0;
        for (int k = 1; k <= f.n; ++k) {
            const double F = s * std::pow(10.0, f.gext(j) * f.red_term(k)) * M0[static_cast<std::size_t>(k - 1)];
            if (f.fluxes(k) > 0.0 && F > 0.0 && f.weight(k) > 0.0) dev += std::fabs((f.fluxes(k) - F) / f.fluxes(k));
        }
        EXPECT_NEAR(f.adev(j), 100.0 * dev / f.nleffect(), 1e-9) << j;
        if (j == 1) {
            for (int k = 1; k <= f.n; ++k) {
                const double F = s * std::pow(10.0, f.gext(1) * f.red_term(k)) * M0[static_cast<std::size_t>(k - 1)];
                EXPECT_NEAR(f.best_ssp(k), F, 1e-12) << k;
            }
        }
    }
    EXPECT_NEAR(f.gext(1), 0.4, 0.02);
    EXPECT_LT(f.chi2(1), f.chi2(2));
    EXPECT_LT(f.chi2(1), f.chi2(3));
}

TEST(FitComponent, ExtinctionHeldInItsBounds) {
    // The best extinction 2 lies above the bounds: A is the upper bound and
    // the scale and chi-square are those at it.
    Fixture f;
    f.observe(3, 1.5, 2.0);
    f.run(0.0, 0.0, -1.0, 1.0);
    EXPECT_EQ(f.gext(3), 1.0);
    std::vector<double> M0(static_cast<std::size_t>(f.n));
    const std::vector<double> zero(static_cast<std::size_t>(f.n), 0.0);
    LOSVDSmooth(f.lambda, f.base.column(3), f.lambda, M0, 0.0, zero, 301, f.n, f.n, 1);
    double s = 0.0, c2 = 0.0;
    f.closed_form(M0, 1.0, s, c2);
    EXPECT_NEAR(f.popx(3), s, 1e-12 * s);
    EXPECT_NEAR(f.chi2(3), c2, 1e-9 * c2);
    EXPECT_GT(f.chi2(3), 1.0);
}

TEST(FitComponent, PointsWithoutWeightPlayNoPart) {
    // Fluxes at points of zero weight changed wildly: the same scale,
    // chi-square, extinction and deviation for every column.
    Fixture f;
    f.observe(2, 2.0, 0.1);
    for (int k = 50; k <= 60; ++k) f.weight(k) = 0.0;
    Fixture g = f;
    for (int k = 50; k <= 60; ++k) g.fluxes(k) = k % 2 == 0 ? 1.0e6 : -3.0;
    f.run(30.0, 80.0, -1.0, 6.0);
    g.run(30.0, 80.0, -1.0, 6.0);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(g.popx(j), f.popx(j)) << j;
        EXPECT_EQ(g.chi2(j), f.chi2(j)) << j;
        EXPECT_EQ(g.gext(j), f.gext(j)) << j;
        EXPECT_EQ(g.adev(j), f.adev(j)) << j;
    }
}

TEST(FitComponent, TieKeepsTheEarlierColumn) {
    // Columns 1 and 3 differ only at the last point, which neither the
    // weighted points nor their broadening reach: the same chi-square, and
    // the best spectrum, next to that point, is the earlier column's.
    Fixture f;
    for (int k = 1; k <= f.n; ++k) f.base(k, 3) = f.base(k, 1);
    f.base(f.n, 3) = 10.0;
    f.observe(1, 1.1, 0.2);
    for (int k = f.n - 10; k <= f.n; ++k) f.weight(k) = 0.0;
    Fixture g = f;
    for (int k = 1; k <= g.n; ++k) std::swap(g.base(k, 1), g.base(k, 3));
    f.run(0.0, 30.0, -1.0, 6.0);
    g.run(0.0, 30.0, -1.0, 6.0);
    EXPECT_EQ(f.chi2(1), f.chi2(3));
    EXPECT_EQ(g.chi2(1), g.chi2(3));
    EXPECT_LT(f.chi2(1), f.chi2(2));
    const int k = f.n - 1;
    EXPECT_NEAR(f.best_ssp(k), f.fluxes(k), 0.05 * f.fluxes(k));  // broadened near the end
    EXPECT_GT(g.best_ssp(k), 1.5 * f.best_ssp(k));
}

TEST(FitComponent, ZeroColumnAndStoppedSpectrum) {
    Fixture f;
    f.observe(2, 1.0, 0.0);
    for (int k = 1; k <= f.n; ++k) f.base(k, 1) = 0.0;
    double wo2 = 0.0;
    for (int k = 1; k <= f.n; ++k) wo2 += std::pow(f.weight(k) * f.fluxes(k), 2);
    f.run(0.0, 0.0, -1.0, 6.0);
    EXPECT_EQ(f.popx(1), 1.0);
    EXPECT_NEAR(f.chi2(1), wo2, 1e-12 * wo2);
    EXPECT_EQ(f.adev(1), 0.0);

    // With the skip flag down the broadening gives nothing: every column
    // scores like the zero one, and the best spectrum is 0.
    Fixture g;
    g.observe(2, 1.0, 0.0);
    g.iskeepon = 0;
    g.run(50.0, 100.0, -1.0, 6.0);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(g.popx(j), 1.0);
        EXPECT_NEAR(g.chi2(j), wo2, 1e-12 * wo2);
    }
    for (int k = 1; k <= g.n; ++k) EXPECT_EQ(g.best_ssp(k), 0.0);
    EXPECT_EQ(g.iskeepon, 0);
}

TEST(FitComponent, EchoAndShortArrays) {
    Fixture f;
    f.observe(2, 2.0, 0.5);
    f.N = 1;
    const std::string out = f.run(0.0, 0.0, -1.0, 6.0, 1);
    const std::string line = "    " + std::string("    1");
    EXPECT_EQ(out.rfind("\n    [FitComponent]\n" + line, 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 19), "    [FitComponent]\n");
    // One line per column: four blanks, the column in 5 characters, four
    // exponent fields of 15.
    const std::size_t at = out.find(line);
    EXPECT_EQ(out.find('\n', at) - at, 4u + 5u + 4u * 15u);

    Fixture g;
    g.observe(2, 2.0, 0.5);
    Vec1<double> short_popx(2, 0.0);
    testing::internal::CaptureStdout();
    FitComponent(g.lambda, g.base, g.fluxes, g.weight, g.red_term, g.best_ssp, short_popx, g.chi2, g.adev, g.gext,
                 0.0, 0.0, -1.0, 6.0, g.n, g.nleffect(), 3, 301, g.iskeepon);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.iskeepon, 0);
    EXPECT_NE(said.find("[FitComponent] arrays too small"), std::string::npos);
}

}  // namespace
}  // namespace vesk
