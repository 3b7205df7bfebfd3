#include "synthesis/fit_by_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "numeric/smoothing.h"
#include "synth_problem.h"

namespace vesk {
namespace {

using Blocks = std::vector<std::pair<int, int>>;

TEST(FitBlocks, BlocksOfAThousandUsablePoints) {
    struct Case {
        const char* what;
        int n;
        bool (*unusable)(int k);  // the point's flux is 0
        Blocks blocks;
    };
    const std::vector<Case> cases = {
        {"999 usable: one block over the whole range", 1000, [](int k) { return k == 500; }, {{1, 1000}}},
        {"2000 usable: three blocks, the third from the 2000th", 2100, [](int k) { return k > 2000; },
         {{1, 1001}, {1001, 2000}, {2000, 2100}}},
        {"1000 usable: the second block would start at the end", 1000, [](int) { return false; }, {{1, 1000}}},
        {"unusable at the start and in the middle", 2000, [](int k) { return k <= 5 || (k >= 1006 && k <= 1100); },
         {{1, 1101}, {1101, 2000}}},
        {"every third point unusable", 3000, [](int k) { return k % 3 == 0; },
         {{1, 1501}, {1501, 2999}, {2999, 3000}}},
    };
    for (const Case& c : cases) {
        std::vector<double> fluxes(static_cast<std::size_t>(c.n), 1.0), errors(static_cast<std::size_t>(c.n), 0.1);
        for (int k = 1; k <= c.n; ++k)
            if (c.unusable(k)) fluxes[static_cast<std::size_t>(k - 1)] = 0.0;
        EXPECT_EQ(FitBlocks(fluxes, errors, c.n), c.blocks) << c.what;
    }
    // A point counts only with a positive error too.
    std::vector<double> fluxes(2100, 1.0), errors(2100, 0.1);
    for (std::size_t k = 2000; k < 2100; ++k) errors[k] = 0.0;
    EXPECT_EQ(FitBlocks(fluxes, errors, 2100), (Blocks{{1, 1001}, {1001, 2000}, {2000, 2100}}));
}

// n points from 3500 Å in 1 Å steps, a varying extinction term.
struct Grid {
    int n;
    Vec1<double> lambda, red_term;
    explicit Grid(int points) : n(points) {
        lambda.assign(static_cast<std::size_t>(n), 0.0);
        red_term.assign(static_cast<std::size_t>(n), 0.0);
        const double q0 = testing_synth::ccm_q(4500.0);
        for (int k = 1; k <= n; ++k) {
            lambda(k) = 3500.0 + (k - 1);
            red_term(k) = -0.4 * (testing_synth::ccm_q(lambda(k)) - q0);
        }
    }
};

// The chi-square of component j printed by the echo line "    jjjjj" + A + chi2.
double echoed_chi2(const std::string& out, int j) {
    const std::string head = "    " + std::string(4, ' ') + std::to_string(j);
    const std::size_t at = out.find("\n" + head);
    return at == std::string::npos ? -1.0 : std::atof(out.substr(at + 1 + 9 + 15, 15).c_str());
}

TEST(FitByBlocks, EachBlockTakesItsBestComponent) {
    // Columns: D, A, B, then the last column C that is added to each in
    // proportion to its photons. The spectrum is A + 0.5 C up to point 1001
    // and B + 0.2 C after it (the two meet there). D comes first but has no
    // normalisation flux: it cannot be scaled and is not fitted.
    const Grid g(2100);
    const int n = g.n;
    Mat1<double> base(static_cast<std::size_t>(n), 4);
    std::vector<double> fluxes(static_cast<std::size_t>(n)), errors(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        base(k, 1) = 0.7;
        base(k, 2) = 1.0 + 0.3 * std::sin(0.01 * k);
        base(k, 4) = 0.2 + 0.1 * std::cos(0.003 * k);
        base(k, 3) = base(k, 2) + 0.3 * base(k, 4) + 0.4 * (k - 1001.0) / n;
        const double f = k <= 1001 ? base(k, 2) + 0.5 * base(k, 4) : base(k, 3) + 0.2 * base(k, 4);
        fluxes[static_cast<std::size_t>(k - 1)] = f;
        errors[static_cast<std::size_t>(k - 1)] = 0.01 * f;
    }
    const Vec1<double> fluxnorm{0.0, 1.0, 1.0, 2.0}, qhc{0.3, 0.25, 0.1, 5.0};  // 2 x 0.25 = 0.5, 2 x 0.1 = 0.2
    std::vector<double> model(static_cast<std::size_t>(n), -1.0), want(static_cast<std::size_t>(n));
    int iskeepon = 1;
    testing::internal::CaptureStdout();
    FitByBlocks(g.lambda, base, fluxes, errors, g.red_term, model, fluxnorm, qhc, -1.0, 6.0, n, 4, iskeepon, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<double> sig(static_cast<std::size_t>(n), 400.0);
    LOSVDSmooth(g.lambda, fluxes, g.lambda, want, 0.0, sig, 201, n, n, 1);
    for (int k = 1; k <= n; ++k)
        EXPECT_NEAR(model[static_cast<std::size_t>(k - 1)], want[static_cast<std::size_t>(k - 1)], 1e-5) << k;
    EXPECT_EQ(model[0], 0.0);  // outside the broadening window
    // Three blocks, two components fitted in each.
    EXPECT_EQ(echoed_chi2(out, 1), -1.0);
    std::size_t lines = 0;
    for (std::size_t at = out.find("\n        2"); at != std::string::npos; at = out.find("\n        2", at + 1)) ++lines;
    EXPECT_EQ(lines, 3u);
}

TEST(FitByBlocks, OneColumnLeavesNothingToFit) {
    const Grid g(300);
    Mat1<double> base(300, 1, 1.0);
    std::vector<double> fluxes(300, 2.0), errors(300, 0.1), model(300, -1.0);
    int iskeepon = 1;
    for (int columns : {1, 0}) {
        testing::internal::CaptureStdout();
        FitByBlocks(g.lambda, base, fluxes, errors, g.red_term, model, Vec1<double>{1.0}, Vec1<double>{1.0}, -1.0,
                    6.0, 300, columns, iskeepon, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        for (double m : model) EXPECT_EQ(m, 0.0);
        EXPECT_EQ(out, "\n    [FitByBlocks]\n    [FitByBlocks]\n\n");
    }
}

TEST(FitByBlocks, SquaredResidualsWeighedByTheInverseVariance) {
    // The same spectrum with errors twice as large: the same scale and
    // extinction, a chi-square four times smaller.
    const Grid g(500);
    Mat1<double> base(500, 2, 0.0);
    std::vector<double> fluxes(500);
    for (int k = 1; k <= 500; ++k) {
        base(k, 1) = 1.0 + 0.2 * std::sin(0.02 * k);
        fluxes[static_cast<std::size_t>(k - 1)] = 1.3 * base(k, 1) * (1.0 + 0.05 * std::cos(0.7 * k));
    }
    double chi2[2] = {0.0, 0.0};
    for (int e = 0; e < 2; ++e) {
        std::vector<double> errors(500, e == 0 ? 0.02 : 0.04), model(500);
        int iskeepon = 1;
        testing::internal::CaptureStdout();
        FitByBlocks(g.lambda, base, fluxes, errors, g.red_term, model, Vec1<double>{1.0, 1.0}, Vec1<double>{0.0, 0.0},
                    -1.0, 6.0, 500, 2, iskeepon, 1);
        chi2[e] = echoed_chi2(testing::internal::GetCapturedStdout(), 1);
    }
    ASSERT_GT(chi2[1], 0.0);
    EXPECT_NEAR(chi2[0] / chi2[1], 4.0, 1e-3);
    // The value itself: about 500 x (0.05 / sqrt 2 / 0.02)^2 / (1 + ...) in the
    // units of 1/error^2, not 1/error^4.
    EXPECT_GT(chi2[0], 500.0);
    EXPECT_LT(chi2[0], 5000.0);
}

}  // namespace
}  // namespace vesk
