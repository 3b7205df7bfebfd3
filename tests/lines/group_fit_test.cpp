#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/platform.h"
#include "lines/gaussian_kernel.h"
#include "lines/group_fit.h"
#include "line_spectrum_fixture.h"

namespace vesk {
namespace {

using testlines::Line;
using testlines::make_line_spectrum;

TEST(Gaussian, WindowOfSixSigmaAndWeights) {
    // One line at 5000 A (velocity 0), sigma 0.5, amplitude 2, offset 0.1.
    const Vec1<double> v{5000.0, 2.0, 0.5, 0.1, 0.0};
    const std::vector<double> x{4996.9999999, 4997.0, 4999.5, 5000.0, 5003.0, 5003.0000001, 5001.0};
    const std::vector<double> y{0.1, 0.0, 1.0, 2.0, 0.0, 0.0, 5.0};
    const std::vector<double> w{1.0, 1.0, 2.0, 1.0, 1.0, 1.0, 0.0};
    Vec1<double> model(7);
    double value = -1;
    gaussian(v, x, y, w, model, 7, 5, value);
    const double edge = 0.1 + 2.0 * std::exp(-18.0);
    const double half = 0.1 + 2.0 * std::exp(-0.5);
    const double expected[7] = {0.1, edge, half, 2.1, edge, 0.1, 0.0};
    for (int i = 1; i <= 7; ++i) EXPECT_NEAR(model(i), expected[i - 1], 1e-15) << i;
    EXPECT_NE(model(2), 0.1);  // exactly 6 sigma still counts
    double chi2 = 0;
    for (int i = 0; i < 6; ++i) chi2 += w[i] * (y[i] - expected[i]) * (y[i] - expected[i]);
    EXPECT_NEAR(value, chi2, 1e-12);

    // The same pixels in another order give the same model pixel by pixel.
    const std::vector<double> xr(x.rbegin(), x.rend()), yr(y.rbegin(), y.rend()), wr(w.rbegin(), w.rend());
    Vec1<double> model_r(7);
    double value_r = -1;
    gaussian(v, xr, yr, wr, model_r, 7, 5, value_r);
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(model_r(i), model(8 - i));

    // The velocity shifts every centre: at +c_v^-1 * 1e-4 the line sits 0.5 A up.
    const Vec1<double> moved{5000.0, 2.0, 0.5, 0.0, 0.5 / 5000.0 / kInvClightLines};
    gaussian(moved, std::vector<double>{5000.5}, std::vector<double>{0.0}, std::vector<double>{1.0}, model, 1, 5,
             value);
    EXPECT_NEAR(model(1), 2.0, 1e-9);
}

TEST(Gaussian, ItsExponentialAgreesWithTheLibrary) {
    double worst = 0;
    for (double t = 0.0; t >= -40.0; t -= 0.00123) {
        const double r = std::fabs(detail::exp_negative(t) / std::exp(t) - 1.0);
        worst = std::max(worst, r);
    }
    EXPECT_LT(worst, 1e-15);
    EXPECT_EQ(detail::exp_negative(0.0), 1.0);
    EXPECT_TRUE(std::isnan(detail::exp_negative(std::nan(""))));
    EXPECT_NEAR(detail::exp_negative(-1000.0) / std::exp(-700.0), 1.0, 1e-14);
}

// A group of lines with their marks.
GroupFit group(int ig, std::vector<double> lambdas, std::vector<int> marks) {
    GroupFit g;
    g.ig = ig;
    g.partofit = Vec1<double>(std::move(lambdas));
    g.flag2fit = Vec1<int>(std::move(marks));
    return g;
}

TEST(GroupFit, DataSelectionAndBounds) {
    // 1 A grid, one pixel of weight 0 inside the window of [OIII] 4363.
    auto d = make_line_spectrum({{4363.2, 50.0}}, 0.0, 0.0, 1, 4300.0, 4430.0, 1.0, 0.5);
    d.weight(4360 - 4300 + 1) = 0.0;
    GroupFit g = group(13, {4363.2}, {0});
    select_group_data(g, d.grid, d.flux, d.weight, d.n);
    // [4363.2 * (1 - 600/c) - 5, 4363.2 * (1 + 600/c) + 5] = [4349.47, 4376.93]
    EXPECT_EQ(g.n, 27 - 1);
    EXPECT_EQ(g.x_fitted(1), 4350.0);
    EXPECT_EQ(g.x_fitted(g.n), 4376.0);
    for (double x : g.x_fitted) EXPECT_NE(x, 4360.0);

    struct Case {
        int ig;
        double vlim;
    };
    for (const Case c : {Case{0, 300}, Case{12, 300}, Case{13, 100}, Case{29, 100}}) {
        g.ig = c.ig;
        ReadHeader rh;
        rh.best_ind.fill(9.0);
        const double M = set_group_bounds(g, rh);
        EXPECT_EQ(M, *std::max_element(g.y_fitted.begin(), g.y_fitted.end()));
        EXPECT_EQ(rh.parv_min(5), -c.vlim);
        EXPECT_EQ(rh.parv_max(5), c.vlim);
        const double lo[4] = {4363.2 - 2.0, 0.0, 0.75, -4 * M}, hi[4] = {4363.2 + 2.0, 20 * M, 10.0, 4 * M};
        for (int j = 1; j <= 4; ++j) {
            EXPECT_EQ(rh.parv_min(j), lo[j - 1]) << j;
            EXPECT_EQ(rh.parv_max(j), hi[j - 1]) << j;
        }
        for (int j = 1; j <= kLineParMax; ++j) EXPECT_EQ(rh.best_ind(j), 0.0);
    }
}

TEST(GroupFit, TooFewPixelsOrNoDataAreRejectedWithoutEvaluation) {
    // Weights positive on 10 or 11 pixels of the window; all-zero data.
    struct Case {
        int pixels;
        double flux;
        int isuccess;
    };
    platform::random_seed(4);
    for (const Case c : {Case{10, 60.0, 0}, Case{11, 60.0, 1}, Case{30, 0.0, 0}}) {
        auto d = make_line_spectrum({{5875.6, c.flux}}, 0.0, 0.0, 1, 5800.0, 5950.0, 1.0, 1.0);
        for (int i = 1; i <= d.n; ++i)
            if (std::fabs(d.grid(i) - 5875.6) > c.pixels / 2.0) d.weight(i) = 0.0;
        GroupFit g = group(16, {5875.6}, {0});
        int isuccess = 1;
        fit_group(g, d.grid, d.flux, d.weight, d.n, read_header(), isuccess);
        EXPECT_EQ(g.n, c.pixels);
        EXPECT_EQ(isuccess, c.isuccess) << c.pixels;
        EXPECT_EQ(g.evaluations > 0, c.isuccess == 1) << c.pixels;
    }
}

TEST(GroupFit, TheDoubletWidthsFollowTheStrongestLine) {
    // best_ind: (centre, amplitude, width) per line, then offset, velocity.
    struct Case {
        std::vector<int> marks;
        std::vector<double> amps;
        std::vector<double> widths;  // expected starting widths
        std::vector<bool> bounded;   // width bounds 0.8 .. 1.2 of the reference
    };
    const Case cases[] = {
        // Group 0: Halpha strongest; both [NII] take its width, Halpha stays free.
        {{1, 0, 1}, {10, 30, 25}, {3, 3, 3}, {true, false, true}},
        // Group 0 with an [NII] line the strongest.
        {{1, 0, 1}, {10, 20, 25}, {4, 3, 4}, {true, false, true}},
        // Group 1: the stronger [OIII] line is bounded by its own width.
        {{1, 1}, {10, 30}, {3, 3}, {true, true}},
        // Equal amplitudes: the first is the reference.
        {{1, 1}, {30, 30}, {2, 2}, {true, true}},
        // No doublet member: nothing changes.
        {{0, 0}, {10, 30}, {2, 3}, {false, false}},
        // Hydrogen marks are never the reference.
        {{-1, 1}, {50, 30}, {2, 3}, {false, true}},
    };
    for (const Case& c : cases) {
        const int nl = static_cast<int>(c.marks.size());
        GroupFit g = group(0, std::vector<double>(static_cast<std::size_t>(nl), 5000.0), c.marks);
        g.nl = nl;
        ReadHeader rh;
        for (int k = 1; k <= nl; ++k) {
            rh.best_ind(3 * k - 1) = c.amps[static_cast<std::size_t>(k - 1)];
            rh.best_ind(3 * k) = k + 1;  // widths 2, 3, 4
            rh.parv_min(3 * k) = 0.75;
            rh.parv_max(3 * k) = 10.0;
        }
        tie_doublet_widths(g, rh);
        for (int k = 1; k <= nl; ++k) {
            const double wk = c.widths[static_cast<std::size_t>(k - 1)];
            EXPECT_EQ(rh.best_ind(3 * k), wk) << k;
            EXPECT_EQ(rh.parv_min(3 * k), c.bounded[static_cast<std::size_t>(k - 1)] ? 0.8 * wk : 0.75) << k;
            EXPECT_EQ(rh.parv_max(3 * k), c.bounded[static_cast<std::size_t>(k - 1)] ? 1.2 * wk : 10.0) << k;
        }
    }
}

TEST(GroupFit, FitsALine) {
    platform::random_seed(6);
    // A noise-free line at 50 km/s: the best member finds it; the final
    // population is in popxbest, -999 beyond npar; curves for every member.
    auto d = make_line_spectrum({{5875.6, 80.0}}, 50.0, 0.0, 1, 5800.0, 5950.0, 1.0, 0.05);
    GroupFit g = group(16, {5875.6}, {0});
    ReadHeader& rh = read_header();
    int isuccess = 1;
    fit_group(g, d.grid, d.flux, d.weight, d.n, rh, isuccess);
    EXPECT_EQ(isuccess, 1);
    const double lam = rh.best_ind(1) * (1.0 + rh.best_ind(5) * kInvClightLines);
    EXPECT_NEAR(lam, 5875.6 * (1.0 + 50.0 / kSpeedOfLight), 1e-3);
    EXPECT_NEAR(kSqrtTwoPi * rh.best_ind(2) * rh.best_ind(3), 80.0, 0.1);
    EXPECT_NEAR(rh.best_ind(3), 2.0, 1e-3);
    EXPECT_GE(g.evaluations, 3 * 30 + 30 * (200 + 400 + 400));
    EXPECT_EQ(rh.popxbest(30, 6), -999.0);
    EXPECT_EQ(rh.popxbest(1, 14), -999.0);
    EXPECT_NE(rh.popxbest(30, 5), -999.0);
    EXPECT_EQ(g.curves_f.rows(), 30);
    EXPECT_EQ(g.curves_f.cols(), g.n);
}

TEST(GroupFit, ALineWithoutPositiveAmplitudeRejectsTheGroup) {
    struct Case {
        std::vector<int> marks;
        std::vector<double> amps;
        bool ok;
    };
    const Case cases[] = {
        {{0}, {1e-300}, true},          {{0}, {0.0}, false},
        {{1, 1}, {3.0, -1e-9}, false},  {{-1, 0}, {0.0, 2.0}, false},
        {{-2, 0}, {0.0, 2.0}, true},    {{0}, {std::nan("")}, false},
    };
    for (const Case& c : cases) {
        GroupFit g = group(0, std::vector<double>(c.marks.size(), 5000.0), c.marks);
        g.nl = static_cast<int>(c.marks.size());
        ReadHeader rh;
        for (int k = 1; k <= g.nl; ++k) rh.best_ind(3 * k - 1) = c.amps[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(amplitudes_positive(g, rh), c.ok);
    }
}

}  // namespace
}  // namespace vesk
