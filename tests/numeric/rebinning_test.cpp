#include "numeric/rebinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "testkit.h"

namespace vesk {
namespace {

using V = std::vector<double>;

V grid(double from, double step, int n) {
    V g(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] = from + step * i;
    return g;
}

V rebin(const V& lam, const V& flux, const V& out_lam, int per_bins = 1, int method = 1, int* keep_out = nullptr) {
    V out(out_lam.size(), -5.0);
    int keep = 1;
    ReBin1_Spec(lam, flux, out_lam, out, per_bins, method, "NONE", keep);
    if (keep_out) *keep_out = keep;
    return out;
}

TEST(ReBin1Spec, OntoItsOwnGridDropsTheLastTwoPoints) {
    const V lam{1, 2, 3, 4, 5}, flux{1, 2, 3, 4, 5};
    EXPECT_EQ(rebin(lam, flux, lam), (V{1, 2, 3, 0, 0}));
    EXPECT_EQ(rebin(lam, flux, lam, 1, 7), rebin(lam, flux, lam, 1, 1));
    // Two points in and out are enough.
    int keep = 1;
    rebin(V{1, 2}, V{3, 4}, V{1, 2}, 1, 1, &keep);
    EXPECT_EQ(keep, 1);
}

TEST(ReBin1Spec, CutsOutsideTheInputAndAfterTheLastNonZeroValue) {
    const V lam = grid(100, 1, 21);
    V flux(21, 2.0);
    for (int i = 15; i < 21; ++i) flux[static_cast<std::size_t>(i)] = 0.0;  // zero from 115 on
    const V out_lam = grid(90.5, 1, 40);  // reaches both sides of the input
    const V out = rebin(lam, flux, out_lam);
    for (std::size_t j = 0; j < out.size(); ++j) {
        const double x = out_lam[j];
        if (x < 100 || x >= 114) {
            EXPECT_EQ(out[j], 0.0) << x;
        } else if (x > 100.5 && x < 113) {
            EXPECT_NEAR(out[j], 2.0, 1e-12) << x;
        }
    }
    // Every value 0.0: every output point is cut (no overflow of the cut-off).
    EXPECT_EQ(rebin(lam, V(21, 0.0), out_lam), V(out_lam.size(), 0.0));
}

TEST(ReBin1Spec, SumsWithoutFluxDensity) {
    const V lam = grid(1000, 1, 60);
    V flux(60);
    for (int i = 0; i < 60; ++i) flux[static_cast<std::size_t>(i)] = 1.0 + 0.01 * i;
    const V out_lam = grid(1010, 2, 15);
    const V sums = rebin(lam, flux, out_lam, 0);
    const V dens = rebin(lam, flux, out_lam, 1);
    for (std::size_t j = 0; j < out_lam.size(); ++j) {
        const double at = 1.0 + 0.01 * (out_lam[j] - 1000);
        EXPECT_NEAR(dens[j], at, 1e-9) << j;
        EXPECT_NEAR(sums[j], 2.0 * at, 1e-9) << j;
    }
}

TEST(ReBin1Spec, EveryMethodConservesASmoothSpectrum) {
    // Input bins of 1 A centred on the points, output bins of 2.5 A.
    const V lam = grid(4000, 1, 1001);
    auto f = [](double t) { return 1.0 + 0.5 * std::sin(t / 50.0); };
    V flux(lam.size());
    for (std::size_t i = 0; i < lam.size(); ++i) flux[i] = f(lam[i]);
    const V out_lam = grid(4100.25, 2.5, 321);
    // Linear interpolation of the running sum treats each input bin as
    // holding its point value: the output is the mean of that step curve.
    auto step_integral = [&](double a, double b) {
        double s = 0.0;
        for (std::size_t i = 0; i < lam.size(); ++i)
            s += flux[i] * std::max(0.0, std::min(b, lam[i] + 0.5) - std::max(a, lam[i] - 0.5));
        return s;
    };
    for (int method : {0, 1, 2, 3, 4}) {
        int keep = 1;
        const V out = rebin(lam, flux, out_lam, 1, method, &keep);
        EXPECT_EQ(keep, 1);
        for (std::size_t j = 0; j < out.size(); ++j) {
            const double a = out_lam[j] - 1.25, b = out_lam[j] + 1.25;
            if (method <= 2) {
                ASSERT_NEAR(out[j], step_integral(a, b) / 2.5, 1e-10) << "method " << method << " at " << out_lam[j];
            } else {
                // A smooth interpolant of the running sum (a midpoint-rule
                // integral at the edges) follows the curve itself.
                const double mean = 1.0 + 0.5 * 50.0 * (std::cos(a / 50.0) - std::cos(b / 50.0)) / 2.5;
                ASSERT_NEAR(out[j], mean, 2e-5) << "method " << method << " at " << out_lam[j];
            }
        }
    }
}

TEST(ReBin1Spec, FailuresLeaveTheOutputAndReachTheLog) {
    testkit::TempDir dir;
    const std::string log = dir.file("spec.LOG");
    struct Case { V lam, flux, out_lam; std::size_t nout; std::string message, extra; } cases[] = {
        {{1, 2, 3}, {1, 2}, {1, 2}, 2, "[ReBin1_Spec] N_fluxes !== N_lambda @@",
         "    [ReBin1_Spec]         2 !==          3\n"},
        {{1, 2, 3}, {1, 2, 3}, {1, 2}, 3, "[ReBin1_Spec] Nrfluxes !== Nrlambda @@", ""},
        {{1}, {1}, {1, 2}, 2, "[ReBin1_Spec] not sufficient points @@", ""},
        {{1, 2, 3}, {1, 2, 3}, {1}, 1, "[ReBin1_Spec] not sufficient points @@", ""},
        {{1, 2, 2, 3}, {1, 2, 3, 4}, {1, 2}, 2, "[ReBin1_Spec] λ->Is not equally spaced", ""},
        {{1, 3, 2, 4}, {1, 2, 3, 4}, {1, 2}, 2, "[ReBin1_Spec] λ->Is not equally spaced", ""},
    };
    for (const auto& c : cases) {
        testkit::spit(log, "earlier\n");
        V out(c.nout, -5.0);
        int keep = 1;
        testing::internal::CaptureStdout();
        ReBin1_Spec(c.lam, c.flux, c.out_lam, out, 1, 1, log, keep);
        const std::string terminal = testing::internal::GetCapturedStdout();
        EXPECT_EQ(keep, 0);
        EXPECT_EQ(out, V(c.nout, -5.0));
        EXPECT_EQ(terminal, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    " + c.message + "\n" + c.extra);
        const std::string text = testkit::slurp(log);
        const std::string block = "earlier\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    " + c.message + "\n    VESK - ";
        EXPECT_EQ(text.rfind(block, 0), 0u) << text;
    }
}

TEST(ReBin1Spec, EchoHeaderAndTable) {
    const V lam{1, 2, 3}, flux{1, 1, 1}, out_lam{1.5, 2.5};
    V out(2);
    int keep = 1;
    testing::internal::CaptureStdout();
    ReBin1_Spec(lam, flux, out_lam, out, 1, 1, "NONE", keep, 1);
    ReBin1_Spec(lam, flux, out_lam, out, 0, 1, "NONE", keep, 2);
    const std::string text = testing::internal::GetCapturedStdout();
    const std::string dashes(54, '-');
    EXPECT_EQ(text.substr(0, text.find("    ", 300)),
              std::string("\n    [ReBin1_Spec]\n"
                          "    ... per_bins: 1 -- [Conserving flux density]\n"
                          "    [Re-sampling] ==> 1.50000 <---> 2.50000 Å\n    ") +
                  dashes + "\n    | N_lambda ==>           3 | Nrlambda ==>           2|\n    " + dashes +
                  "\n    [ReBin1_Spec]\n");
    EXPECT_NE(text.find("\n         0.3000E+01     0.1000E+01           0.0            0.0 \n"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace vesk
