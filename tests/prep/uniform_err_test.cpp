/*
 * Checks Uniform_Err, which gives each point of a spectrum the same error: the standard deviation
 * of the usable fluxes in a wavelength window. When the window shows no scatter it is widened to
 * the whole spectrum, and the limits are handed back changed. The run helper makes the call on
 * fresh outputs and returns them together with the printed text.
 */
#include "prep/uniform_err.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

using V = std::vector<double>;

struct Result {
    V errors;
    double lo = 0.0, up = 0.0, sn = -1.0;
    int keep = 1;
    std::string out;
};

Result run(const V& lam, const V& flux, const V& weight, double lo, double up, int verbose = 0) {
    Result r;
    // The errors start at -5, which no deviation can equal, so an entry left unwritten would show.
    r.errors.assign(lam.size(), -5.0);
    r.lo = lo;
    r.up = up;
    testing::internal::CaptureStdout();
    Uniform_Err(lam, flux, weight, r.errors, r.lo, r.up, r.sn, static_cast<int>(lam.size()), r.keep, verbose);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

TEST(Uniform_Err, ScatterOfTheWindow) {
    const V lam{1, 2, 3, 4, 5}, ramp{1, 2, 3, 4, 5};
    const V usable(5, 100.0);
    // The deviation divides by n - 1 and the ratio is mean over deviation. Fluxes 1 to 5 give
    // sqrt(10 / 4) = 1.5811 and 3 / 1.5811 = 1.8974. Both window limits are inclusive, so 1.5 to
    // 3.0 holds the points 2 and 3, enough to keep it. Weights of 0 and below make a point
    // unusable, which leaves 1, 2 and 4 in the last case.
    struct Case {
        const char* what;
        V flux, weight;
        double lo, up, want_lo, want_up, sigma, sn;
    } cases[] = {
        {"whole spectrum", ramp, usable, 1, 5, 1, 5, 1.5811388300841898, 1.8973665961010275},
        {"empty window widened", ramp, usable, 2.2, 2.8, 1, 5, 1.5811388300841898, 1.8973665961010275},
        {"one point widened", ramp, usable, 2.5, 3.5, 1, 5, 1.5811388300841898, 1.8973665961010275},
        {"two points kept", ramp, usable, 1.5, 3.0, 1.5, 3.0, 0.70710678118654757, 3.5355339059327378},
        {"equal fluxes widened", {3, 3, 3, 4, 5}, usable, 1, 3, 1, 5, 0.89442719099991586, 4.0249223594996213},
        {"unusable point left out", {1, 2, 1000, 4, 5}, {100, 100, 0, 100, -100}, 1, 5, 1, 5,
         1.5275252316519468, 1.5275252316519468},
    };
    for (const Case& c : cases) {
        const Result r = run(lam, c.flux, c.weight, c.lo, c.up);
        EXPECT_EQ(r.lo, c.want_lo) << c.what;
        EXPECT_EQ(r.up, c.want_up) << c.what;
        EXPECT_NEAR(r.sn, c.sn, 1e-12) << c.what;
        for (double e : r.errors) EXPECT_NEAR(e, c.sigma, 1e-12) << c.what;
        EXPECT_EQ(r.keep, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
    }
}

TEST(Uniform_Err, NoUsablePoints) {
    const V lam{1, 2, 3, 4, 5};
    // One usable point has no scatter either, so it ends like none at all: error and ratio 0, and
    // keep lowered without a message.
    for (const V& weight : {V(5, -100.0), V{-100, -100, 100, -100, -100}}) {
        const Result r = run(lam, lam, weight, 1, 5);
        EXPECT_EQ(r.sn, 0.0);
        EXPECT_EQ(r.errors, V(5, 0.0));
        EXPECT_EQ(r.keep, 0);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Uniform_Err, Report) {
    const V lam{1, 2, 3, 4, 5};
    // The window asked for, 2.2 to 2.8, holds no point, so the printed limits 1 and 5 show that
    // the report gives the widened window.
    EXPECT_EQ(run(lam, lam, V(5, 100.0), 2.2, 2.8, 1).out,
              "\n    [Uniform_Err]\n"
              "    ... Computed uniform error\n"
              "    ... llow_win: 1.00000\n"
              "    ... lupp_win: 5.00000\n"
              "    ...      S/N: 1.89737\n"
              "    ...  S/N_mod: 1.89737\n"
              "    ... O_errors: 0.15811E+01\n"
              "    [Uniform_Err]\n");
}

}  // namespace
}  // namespace vesk
