#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "lines/line_results.h"

namespace vesk {
namespace {

constexpr double kC = kSqrtTwoPi;

TEST(Medianarray, MedianAboveTheThreshold) {
    std::vector<double> v(30);
    std::iota(v.begin(), v.end(), 1.0);
    std::reverse(v.begin(), v.end());
    for (int sort : {1, 0}) {
        EXPECT_EQ(medianarray(Vec1<double>(v), -1.0e15, sort), 15.5);
        EXPECT_EQ(medianarray(Vec1<double>(std::vector<double>{5, 1, 4, 2, 3}), 2.0, sort), 4.0);
        EXPECT_EQ(medianarray(Vec1<double>(std::vector<double>{5, 1, 4, 2}), 1.0, sort), 4.0);
        EXPECT_EQ(medianarray(Vec1<double>(std::vector<double>{1, 2}), 2.0, sort), -999.0);
    }
}

// One line at 5000 A on a 0.5 A grid from 4990 to 5010 (41 points), pixel
// errors 0.5 (weights 4), a flat line spectrum of 0.3 and a continuum of 2.
// The population: 15 members at (4999.9, A 9, sigma 1.1) and 15 at
// (5000.1, A 11, sigma 0.9), all with velocity 20 and offset 0.5, so every
// member has the flux 9.9 c while the best, mean and median are
// (5000, 10, 1): the mean-block flux is 10 c, a product of means. Every
// member's curve lies 0.1 above the data.
struct Fixture {
    Vec1<double> grid, flux, weight, continuum;
    ReadHeader rh;
    GroupFit g;
    LineSpectrum s;
    double resolved = 2.3548200450309493;  // FWHM of a Gaussian of sigma 1
    Fixture() {
        for (int i = 0; i <= 40; ++i) {
            grid.vec().push_back(4990.0 + 0.5 * i);
            flux.vec().push_back(0.3);
            weight.vec().push_back(4.0);
            continuum.vec().push_back(2.0);
        }
        g.nl = 1;
        g.npar = 5;
        g.n = 41;
        g.x_fitted = grid;
        g.y_fitted = flux;
        g.w_fitted = weight;
        g.curves_f.resize(30, 41, 0.4);
        const double best[5] = {5000.0, 10.0, 1.0, 0.5, 20.0};
        for (int j = 1; j <= 5; ++j) rh.best_ind(j) = best[j - 1];
        rh.popxbest.fill(-999.0);
        for (int m = 1; m <= 30; ++m) {
            const bool low = m % 2 == 1;
            rh.popxbest(m, 1) = low ? 4999.9 : 5000.1;
            rh.popxbest(m, 2) = low ? 9.0 : 11.0;
            rh.popxbest(m, 3) = low ? 1.1 : 0.9;
            rh.popxbest(m, 4) = 0.5;
            rh.popxbest(m, 5) = 20.0;
        }
        s = LineSpectrum{grid, flux, weight, continuum, 41};
    }
    void run(Vec1<double>& fit, Vec1<double>& err, int& iskeepon) {
        fit.assign(21, -999.0);
        err.assign(21, -999.0);
        calculastats(rh, g, 1, s, resolved, 1, iskeepon, fit, err);
    }
};

TEST(Calculastats, BlocksAndEveryErrorTerm) {
    Fixture f;
    Vec1<double> fit, err;
    int iskeepon = 1;
    f.run(fit, err, iskeepon);
    EXPECT_EQ(iskeepon, 1);

    // Line window [4997, 5003]: 13 points; side windows 7 points each.
    const double S = std::sqrt(13 * 0.25);
    const double noise = std::sqrt(7 * 0.09 / 6);
    const double sigma_model = std::sqrt(30 * 13 * 0.01 / (30 * 12));
    const double F = 10 * kC, EW = F / 2.0;
    const double T = S * std::sqrt(13 + EW / 1.0);
    const double sigma_prop = kC * std::sqrt(120.0 / 29);  // var_A 30/29, var_s 0.3/29, |cov| 3/29
    const double sigma_F = std::sqrt(noise * noise + T * T + sigma_prop * sigma_prop + sigma_model * sigma_model);
    const double sigma_EW = EW * std::sqrt(std::pow(sigma_F / F, 2) + std::pow(S / (2.0 * 13), 2));
    for (int b = 1; b <= 3; ++b) {
        const int o = 7 * (b - 1);
        EXPECT_NEAR(fit(o + 1), 5000.0, 1e-9) << b;
        EXPECT_NEAR(fit(o + 2), 10.0, 1e-12) << b;
        EXPECT_NEAR(fit(o + 3), 1.0, 1e-12) << b;
        EXPECT_EQ(fit(o + 4), 20.0) << b;
        EXPECT_EQ(fit(o + 5), 0.5) << b;
        EXPECT_NEAR(fit(o + 6), F, 1e-12) << b;
        EXPECT_NEAR(fit(o + 7), EW, 1e-12) << b;
        EXPECT_NEAR(err(o + 1), std::sqrt(0.3 / 29), 1e-9) << b;
        EXPECT_NEAR(err(o + 2), std::sqrt(30.0 / 29), 1e-12) << b;
        EXPECT_NEAR(err(o + 3), std::sqrt(0.3 / 29), 1e-12) << b;
        EXPECT_EQ(err(o + 4), 0.0) << b;
        EXPECT_EQ(err(o + 5), 0.0) << b;
        EXPECT_NEAR(err(o + 6), sigma_F, 1e-9) << b;
        EXPECT_NEAR(err(o + 7), sigma_EW, 1e-9) << b;
    }

    // The three fit terms of the best block, by hand.
    const double block[7] = {5000.0, 10.0, 1.0, 20.0, 0.5, F, EW};
    const FluxErrorTerms t = flux_error_terms(block, 2.0, 2, 3, f.rh.popxbest, f.g, f.s, f.resolved, 1);
    EXPECT_EQ(t.n_line, 13);
    EXPECT_EQ(t.n_blue, 7);
    EXPECT_EQ(t.n_red, 7);
    EXPECT_NEAR(t.S, S, 1e-12);
    EXPECT_NEAR(t.noise, noise, 1e-12);
    EXPECT_NEAR(t.sigma_model, sigma_model, 1e-12);
    EXPECT_NEAR(t.T, T, 1e-12);
    EXPECT_NEAR(t.sigma_pop, 0.1 * kC * std::sqrt(30.0 / 29), 1e-12);
    EXPECT_NEAR(t.sigma_prop, sigma_prop, 1e-12);
    EXPECT_NEAR(t.sigma_rel, F * std::sqrt(0.6 / 29), 1e-12);  // var_A/A^2 + var_s/s^2
    // A width given in resolving power instead: w_inst = lambda / R.
    const FluxErrorTerms r = flux_error_terms(block, 2.0, 2, 3, f.rh.popxbest, f.g, f.s, 2500.0, 0);
    EXPECT_NEAR(r.T, S * std::sqrt(13 + EW / 2.0), 1e-12);
}

TEST(Calculastats, TheMeanFluxIsTheProductOfTheMeans) {
    // Members' amplitudes 1..30 with widths 30..1: the mean of the members'
    // fluxes differs from the product of the mean amplitude and width.
    Fixture f;
    double sa = 0, ss = 0;
    for (int m = 1; m <= 30; ++m) {
        f.rh.popxbest(m, 2) = m;
        f.rh.popxbest(m, 3) = 0.1 * (31 - m);
        sa += m;
        ss += 0.1 * (31 - m);
    }
    Vec1<double> fit, err;
    int iskeepon = 1;
    f.run(fit, err, iskeepon);
    EXPECT_NEAR(fit(13), sa * ss / 900 * kC, 1e-12);
    EXPECT_NEAR(fit(20), fit(16) * fit(17) * kC, 1e-12);  // medians 15.5 and 1.55
    EXPECT_EQ(fit(16), 15.5);
}

TEST(Calculastats, IdenticalMembersHaveNoScatter) {
    Fixture f;
    for (int m = 1; m <= 30; ++m)
        for (int j = 1; j <= 5; ++j) f.rh.popxbest(m, j) = f.rh.best_ind(j);
    Vec1<double> fit, err;
    int iskeepon = 1;
    f.run(fit, err, iskeepon);
    for (int b = 1; b <= 3; ++b)
        for (int o = 1; o <= 5; ++o) EXPECT_EQ(err(7 * (b - 1) + o), 0.0) << b << o;
    const double block[7] = {5000.0, 10.0, 1.0, 20.0, 0.5, 10 * kC, 5 * kC};
    const FluxErrorTerms t = flux_error_terms(block, 2.0, 2, 3, f.rh.popxbest, f.g, f.s, f.resolved, 1);
    EXPECT_EQ(t.sigma_pop, 0.0);
    EXPECT_EQ(t.sigma_prop, 0.0);
    EXPECT_EQ(t.sigma_rel, 0.0);
}

TEST(Calculastats, WhatCannotBeMeasuredStaysMissing) {
    struct Case {
        const char* what;
        void (*change)(Fixture&);
        bool flux_error, ew, iskeepon;
    };
    const Case cases[] = {
        // No pixel of positive weight in the blue noise window.
        {"masked blue side", [](Fixture& f) { for (int i = 1; i <= 16; ++i) f.weight(i) = 0.0; }, false, true, true},
        // A non-positive mean continuum in the red window: no equivalent width.
        {"no continuum", [](Fixture& f) { for (int i = 23; i <= 27; ++i) f.continuum(i) = -1.0; }, true, false, true},
        // A continuum that is not a number in the red window, or at the
        // centre where it is interpolated: no equivalent width, never a NaN.
        {"continuum NaN beside the line", [](Fixture& f) { f.continuum(25) = std::nan(""); }, true, false, true},
        {"continuum NaN at the centre", [](Fixture& f) { f.continuum(21) = std::nan(""); }, true, false, true},
        // A grid that is not increasing: the continuum cannot be taken.
        {"bad grid", [](Fixture& f) { f.grid(41) = f.grid(40); }, true, false, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.change(f);
        Vec1<double> fit, err;
        int iskeepon = 1;
        testing::internal::CaptureStdout();
        f.run(fit, err, iskeepon);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(iskeepon == 1, c.iskeepon) << c.what;
        for (int b = 1; b <= 3; ++b) {
            const int o = 7 * (b - 1);
            EXPECT_NEAR(fit(o + 6), 10 * kC, 1e-12) << c.what;
            EXPECT_EQ(fit(o + 7) != -999.0, c.ew) << c.what;
            EXPECT_EQ(err(o + 6) != -999.0, c.flux_error) << c.what;
            EXPECT_EQ(err(o + 7) != -999.0, c.flux_error && c.ew) << c.what;
            EXPECT_NEAR(err(o + 2), std::sqrt(30.0 / 29), 1e-12) << c.what;
        }
    }
    // Without an equivalent width the data term counts the line's pixels only.
    Fixture f;
    for (int i = 23; i <= 27; ++i) f.continuum(i) = 0.0;
    const double block[7] = {5000.0, 10.0, 1.0, 20.0, 0.5, 10 * kC, -999.0};
    const FluxErrorTerms t = flux_error_terms(block, -999.0, 2, 3, f.rh.popxbest, f.g, f.s, f.resolved, 1);
    EXPECT_NEAR(t.T, std::sqrt(13 * 0.25) * std::sqrt(13.0), 1e-12);
    EXPECT_EQ(t.sigma_ew, -999.0);
}

}  // namespace
}  // namespace vesk
