/*
 * Checks FitFunction, which first corrects the starting parameters and then fits them by least
 * squares through a residual routine given by the caller. Gaussians supplies both sides: data
 * computed from known parameters, so that the residuals vanish at the truth, and the routine the
 * solver calls for residuals or derivatives. The tests cover a full fit, a call with zero tries
 * that stops after the corrections, and a solver stopped from inside the routine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/lsq_fit.h"

namespace vesk {
namespace {

// Data of a sum of Gaussians a * exp(-(x - c)^2 / (2 s^2)) and the residual
// routine with its analytic Jacobian, as the redshift search supplies one.
struct Gaussians {
    std::vector<double> x, y;
    int evaluations = 0;
    Gaussians(const std::vector<double>& par, int m, double x0, double dx) {
        for (int i = 0; i < m; ++i) {
            x.push_back(x0 + i * dx);
            y.push_back(model(par.data(), static_cast<int>(par.size()), x.back()));
        }
    }
    static double model(const double* p, int n, double xi) {
        double s = 0;
        // Parameters go in threes: amplitude, centre, width. The bound g + 2 < n leaves out an
        // incomplete group at the end.
        for (int g = 0; g + 2 < n; g += 3) s += p[g] * std::exp(-std::pow(xi - p[g + 1], 2) / (2 * p[g + 2] * p[g + 2]));
        return s;
    }
    // The returned function holds a pointer to this object, which must outlive it and not be
    // moved; its calls also raise evaluations here.
    LsqResidual residual() {
        return [this](int m, int n, const double* p, double* fvec, double* fjac, int ld, int& iflag) {
            ++evaluations;
            for (int i = 0; i < m; ++i) {
                // iflag 1 fills fvec alone; any other value fills fjac alone. The Jacobian is
                // stored by columns, so the derivative of residual i by parameter g is at i + ld *
                // g.
                if (iflag == 1) {
                    fvec[i] = model(p, n, x[i]) - y[i];
                    continue;
                }
                for (int g = 0; g + 2 < n; g += 3) {
                    const double d = x[i] - p[g + 1], s = p[g + 2];
                    const double e = std::exp(-d * d / (2 * s * s));
                    fjac[i + ld * g] = e;
                    fjac[i + ld * (g + 1)] = p[g] * e * d / (s * s);
                    fjac[i + ld * (g + 2)] = p[g] * e * d * d / (s * s * s);
                }
            }
        };
    }
};

TEST(FitFunction, RecoversANoiselessGaussian) {
    const std::vector<double> truth = {3.5, 0.42, 0.08};
    Gaussians data(truth, 81, 0.0, 0.01);
    std::vector<double> par = {2.0, 0.37, 0.12};
    int converged = 0;
    testing::internal::CaptureStdout();
    int info = FitFunction(data.residual(), data.x, data.y, 81, par, 3, 2, converged, 1);
    std::string text = testing::internal::GetCapturedStdout();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(par[i], truth[i], 1e-8 * std::fabs(truth[i])) << i;
    // converged must be 1 just when info is 1. With any other info it has to remain at its
    // starting 0, even if the parameters are close to the truth.
    EXPECT_EQ(converged, info == 1 ? 1 : 0);
    EXPECT_NE(text.find("    [FitFunction]\n    ... Numtries: 2\n    ... Num_vars: 3\n"), std::string::npos);
    EXPECT_NE(text.find("    ... par(2): 0.42000E+00\n"), std::string::npos) << text;
}

TEST(FitFunction, StartingChecks) {
    struct Case {
        const char* what;
        std::vector<double> start, expect;
    };
    // Abscissae 0..10, ordinates between 1 and 5: middle 5, halfway 3.
    const Case cases[] = {
        {"centre below the range", {2.0, -1.0, 1.0}, {2.0, 5.0, 1.0}},
        {"centre above the range", {2.0, 11.0, 1.0}, {2.0, 5.0, 1.0}},
        {"centres at the ends stay", {2.0, 0.0, 1.0, 2.0, 10.0, 1.0}, {2.0, 0.0, 1.0, 2.0, 10.0, 1.0}},
        {"zero amplitude", {0.0, 4.0, 1.0}, {3.0, 4.0, 1.0}},
        {"negative amplitude stays", {-2.0, 4.0, 1.0}, {-2.0, 4.0, 1.0}},
        {"fourth parameter untouched", {0.0, 20.0, 1.0, 0.0}, {3.0, 5.0, 1.0, 0.0}},
    };
    std::vector<double> x, y;
    for (int i = 0; i <= 10; ++i) {
        x.push_back(i);
        y.push_back(1.0 + 0.4 * i);
    }
    for (const Case& cs : cases) {
        std::vector<double> par = cs.start;
        int calls = 0, converged = 7;
        LsqResidual none = [&](int, int, const double*, double*, double*, int, int&) { ++calls; };
        // With zero tries the routine is not called, converged keeps the 7 put there, and info is
        // -999, yet par has already been corrected in place.
        int info = FitFunction(none, x, y, 11, par, static_cast<int>(par.size()), 0, converged, 0);
        EXPECT_EQ(par, cs.expect) << cs.what;
        EXPECT_EQ(calls, 0) << cs.what;
        EXPECT_EQ(converged, 7) << cs.what;
        EXPECT_EQ(info, -999) << cs.what;
    }
}

TEST(FitFunction, FlagStaysWhenTheSolverIsStopped) {
    Gaussians data({1.0, 0.5, 0.1}, 40, 0.0, 0.025);
    std::vector<double> par = {0.8, 0.45, 0.12};
    int converged = 0;
    LsqResidual inner = data.residual();
    LsqResidual stopping = [&](int m, int n, const double* p, double* fvec, double* fjac, int ld, int& iflag) {
        // The inner routine has to run first: it reads iflag to choose between residuals and
        // derivatives, and it raises the counter. The fifth evaluation is thus the first to hand
        // back -1, which ends the fit with a negative info.
        inner(m, n, p, fvec, fjac, ld, iflag);
        if (data.evaluations > 4) iflag = -1;
    };
    int info = FitFunction(stopping, data.x, data.y, 40, par, 3, 1, converged, 0);
    EXPECT_LT(info, 0);
    EXPECT_EQ(converged, 0);
}

}  // namespace
}  // namespace vesk
