/*
 * Checks how NormaliSpec finds the flux level in a wavelength window, and how it falls back to a
 * window around the middle of the grid when the requested one cannot be used. Each test builds a
 * working spectrum, sets the window and calls run, which returns the printed text; the numeric
 * results are then read from the same object. The expected warning for a moved window is put
 * together by one helper, so its wording is kept in a single place.
 */
#include "prep/normalise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace vesk {
namespace {

// A working spectrum on the grid first, first + 1, ..., last (Å).
std::unique_ptr<modvariabletype> spectrum(double first, double last, const std::function<double(double)>& flux,
                                          const std::function<double(double)>& smooth) {
    auto s = std::make_unique<modvariabletype>();
    // Both ends count: 3000 to 9000 gives 6001 points.
    s->nglambda = static_cast<int>(last - first) + 1;
    for (int i = 1; i <= s->nglambda; ++i) {
        const double lam = first + (i - 1);
        s->grlambda.vec().push_back(lam);
        s->grfluxes.vec().push_back(flux(lam));
        s->grsmooth.vec().push_back(smooth(lam));
    }
    s->maskzero.assign(static_cast<std::size_t>(s->nglambda), 0.0);
    // The windows near 5000 lie inside these limits, while the one at 9500 lies beyond them and
    // has to move.
    s->olsynini = 3250.0;
    s->olsynfin = 8750.0;
    s->iskeepon = 1;
    return s;
}

// Of these three, lbd_norm is also a result: after a move it holds the new centre, while llownorm
// and luppnorm keep the requested limits.
void set_window(modvariabletype& s, double lo, double up, double at) {
    s.llownorm = lo;
    s.luppnorm = up;
    s.lbd_norm = at;
}

std::string run(modvariabletype& s, int verbose = 0) {
    testing::internal::CaptureStdout();
    NormaliSpec(verbose, s);
    return testing::internal::GetCapturedStdout();
}

const std::string kOutOfRange =
    "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
    "    [StatsReNorm] λ is out of range @@@@@@\n";

// Takes the numbers as text because the match is exact: callers must give five decimals, as in
// "6000.00000".
std::string moved(const char* lbd, const char* lo, const char* up, const char* norm) {
    return std::string("    ... WARNING Normalization win re-defined\n    [Norm_Window]\n") + "    ... lbd_norm: " + lbd +
           "\n    ... llownorm: " + lo + "\n    ... luppnorm: " + up + "\n    ... galsnorm: " + norm +
           "\n    [Norm_Window]\n";
}

auto constant(double v) {
    return [v](double) { return v; };
}

TEST(NormaliSpec, MeasuredInTheWindow) {
    // The pseudo-continuum's median above the smallest working flux.
    auto s = spectrum(3000, 9000, [](double l) { return l == 3000 ? 0.5 : 2.0; },
                      [](double l) { return l < 5050 ? 3.0 : 4.0; });
    // The window holds 100 points, 5000 to 5049 with a smoothed level of 3.0 and 5050 to 5099 with
    // 4.0, so the median is (3.0 + 4.0) / 2 = 3.5. The fluxes there are 2.0, which shows that the
    // level comes from the smoothed curve.
    set_window(*s, 5000, 5099, 5050);
    EXPECT_EQ(run(*s), "");
    EXPECT_DOUBLE_EQ(s->galsnorm, 3.5);
    // The curve is 4.0 at 5050 itself, so 3.5 is the level of the window and not of its centre
    // point.
    EXPECT_DOUBLE_EQ(s->g_renorm, 3.5);
    // The single flux of 0.5 sits at 3000, far outside the window, so the search for the smallest
    // flux reaches beyond the window.
    EXPECT_DOUBLE_EQ(s->sgreater, 0.5);
    EXPECT_EQ(s->issorted, 1);
    EXPECT_EQ(s->lbd_norm, 5050.0);
    EXPECT_EQ(s->lamb_min, 3000.0);
    EXPECT_EQ(s->lamb_max, 9000.0);
    EXPECT_EQ(s->iskeepon, 1);

    // The report: the tag's line is completed by the first report after it.
    const std::string out = run(*s, 1);
    EXPECT_EQ(out.rfind("\n    [NormaliSpec]\n    [EvalCFluxes]\n", 0), 0u) << out;
    const std::string tail =
        "    [Norm_Window]\n    ... lbd_norm: 5050.00000\n    ... llownorm: 5000.00000\n"
        "    ... luppnorm: 5099.00000\n    ... galsnorm: 3.50000\n    [Norm_Window]\n    [NormaliSpec]\n";
    // Must stop the test on failure: with a shorter text the subtraction below would wrap round
    // and substr would throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(NormaliSpec, WindowOutsideTheSynthesisRangeMoves) {
    auto s = spectrum(3000, 9000, constant(1.0), constant(1.0));
    set_window(*s, 9500, 9600, 9550);
    // lbd_norm lies outside the grid too: the interpolation's problem lines,
    // but the spectrum goes on.
    EXPECT_EQ(run(*s), kOutOfRange + moved("6000.00000", "5950.00000", "6050.00000", "1.00000"));
    EXPECT_DOUBLE_EQ(s->galsnorm, 1.0);
    EXPECT_DOUBLE_EQ(s->g_renorm, 1.0);
    EXPECT_EQ(s->sgreater, 0.0);
    // The middle of the grid, (3000 + 9000) / 2. The moved window reaches 50 to each side, and
    // lamb_min and lamb_max take its limits instead of the ends of the grid.
    EXPECT_EQ(s->lbd_norm, 6000.0);
    EXPECT_EQ(s->lamb_min, 5950.0);
    EXPECT_EQ(s->lamb_max, 6050.0);
    EXPECT_EQ(s->llownorm, 9500.0);
    EXPECT_EQ(s->luppnorm, 9600.0);
    EXPECT_EQ(s->iskeepon, 1);
}

TEST(NormaliSpec, ManyNegativeFluxes) {
    // 81 non-positive against 20 positive fluxes in the window.
    auto flux = [](double l) { return l >= 5000 && l <= 5080 ? -1.0 : 2.0; };
    // A positive, a zero and a negative smoothed level in the window: the majority of non-positive
    // fluxes moves the window whatever the sign of that level.
    struct Case {
        double smooth_in_window;
        const char* g_renorm;
    } cases[] = {{1.0, "+0.10000E+01"}, {0.0, "+0.00000E+00"}, {-0.5, "-0.50000E+00"}};
    for (const Case& c : cases) {
        auto s = spectrum(3000, 9000, flux,
                          [&](double l) { return l >= 5000 && l <= 5100 ? c.smooth_in_window : 1.0; });
        set_window(*s, 5000, 5100, 5050);
        EXPECT_EQ(run(*s), "    ... WARNING: Are you crazy? Many negative fluxes in spectrum\n"
                           "    Obs_Norm: 0.20000E+01\n"
                           "    G_ReNorm: " + std::string(c.g_renorm) + "\n" +
                               moved("6000.00000", "5950.00000", "6050.00000", "2.00000"));
        // Around 6000 the fluxes are 2.0 and the smoothed curve is 1.0, so after a move the level
        // is taken from the fluxes.
        EXPECT_DOUBLE_EQ(s->galsnorm, 2.0);
        EXPECT_EQ(s->iskeepon, 1);
    }
}

TEST(NormaliSpec, ShortGridAlwaysMoves) {
    // Twenty points are too few even though the window lies inside the grid. The new centre is
    // (5000 + 5019) / 2 = 5009.5, and the window of 50 to each side is wider than the grid itself.
    auto s = spectrum(5000, 5019, constant(1.0), constant(1.0));
    set_window(*s, 5005, 5010, 5007);
    EXPECT_EQ(run(*s), moved("5009.50000", "4959.50000", "5059.50000", "1.00000"));
    EXPECT_EQ(s->iskeepon, 1);

    // One point more, 21 in all, is enough for the requested window to stay.
    auto longer = spectrum(5000, 5020, constant(1.0), constant(1.0));
    set_window(*longer, 5005, 5010, 5007);
    EXPECT_EQ(run(*longer), "");
}

TEST(NormaliSpec, NoPositiveLevelAnywhere) {
    // Nowhere positive pseudo-continuum: the moved window sits in the middle
    // of the grid, and finds no positive flux either.
    auto s = spectrum(3000, 9000, constant(-1.0), constant(0.0));
    set_window(*s, 5000, 5100, 5050);
    const std::string out = run(*s);
    EXPECT_NE(out.find(moved("6000.00000", "5950.00000", "6050.00000", "0.00000") +
                       "\n    ... Something bad with re-normalization\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(s->galsnorm, 0.0);
    EXPECT_EQ(s->lbd_norm, 6000.0);
    // With no positive level even after the move the spectrum is given up; the other tests here
    // expect the flag to stay 1.
    EXPECT_EQ(s->iskeepon, 0);
}

TEST(NormaliSpec, LevelThatIsNotANumberStays) {
    // Comparisons with NaN are false, so such a level does not count as non-positive. The window
    // stays, nothing is printed and iskeepon remains 1, which leaves it to the caller to notice
    // the NaN.
    auto s = spectrum(3000, 9000, constant(std::nan("")), constant(1.0));
    set_window(*s, 5000, 5100, 5050);
    EXPECT_EQ(run(*s), "");
    EXPECT_TRUE(std::isnan(s->galsnorm));
    EXPECT_EQ(s->lbd_norm, 5050.0);
    EXPECT_EQ(s->iskeepon, 1);
}

}  // namespace
}  // namespace vesk
