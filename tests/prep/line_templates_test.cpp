/*
 * Checks two kinds of template preparation on small synthetic grids. SimulateELs paints lines as
 * boxes of pixels, compared exactly with hand-computed arrays. redshift_sp and redshiftIsp shift a
 * spectrum to the rest frame and back: each fills one array with the shifted wavelengths and
 * another with the flux resampled onto the original grid. A shift there and back must recover the
 * input, and an unusable redshift must leave both outputs untouched.
 */
#include "prep/line_templates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/rebinning.h"
#include "testkit.h"

namespace vesk {
namespace {

using V = std::vector<double>;

V grid(double first, double step, int n) {
    V g(static_cast<std::size_t>(n));
    // Each value is computed from the index rather than by adding steps up, so whole-number grids
    // are exact and the tests can compare wavelengths with ==.
    for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] = first + step * i;
    return g;
}

TEST(SimulateELs, LinesOnTheGrid) {
    const V g1 = grid(1, 1, 10), g2 = grid(1, 2, 5);
    // A line's strength is shared equally among the grid pixels its box covers: strength 3 over
    // pixels 4, 5 and 6 gives 1 each, and a box cut off by the grid's end still spends all of it,
    // as 4 over pixels 9 and 10 gives 2 each. With near_pts 1 a centre below the grid paints
    // nothing, while with 0 its box may still reach in.
    struct Case {
        const char* what;
        const V& lam;
        V centre, strength, half;
        int near_pts;
        V want;
    } cases[] = {
        {"nearest pixel and its neighbours", g1, {5.2}, {3}, {1.5}, 1, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
        {"whole strength on the nearest pixel", g1, {5.2}, {3}, {0}, 1, {0, 0, 0, 0, 3, 0, 0, 0, 0, 0}},
        {"halfway goes to the lower pixel", g1, {5.5}, {2}, {0}, 1, {0, 0, 0, 0, 2, 0, 0, 0, 0, 0}},
        {"later line replaces", g2, {4.4, 5.4}, {2, 7}, {0, 0}, 1, {0, 0, 7, 0, 0}},
        {"centre below the grid", g1, {0.5}, {3}, {2}, 1, V(10, 0.0)},
        {"centre at the last pixel", g1, {10}, {4}, {1}, 1, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2}},
        {"box around the centre", g1, {5}, {3}, {1}, 0, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
        {"centre between pixels, no width", g1, {5.5}, {3}, {0}, 0, V(10, 0.0)},
        {"box past the end", g1, {9.5}, {3}, {2}, 0, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
        {"centre below the grid, box reaching in", g1, {0.5}, {2}, {1}, 0, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"other placement", g1, {5}, {3}, {1}, 2, V(10, 0.0)},
    };
    for (const Case& c : cases) {
        V tmpl(c.lam.size(), -1.0);  // cleared before painting
        SimulateELs(c.lam, tmpl, static_cast<int>(c.lam.size()), c.centre, c.strength, c.half,
                    static_cast<int>(c.centre.size()), c.near_pts, 1, 0);
        EXPECT_EQ(tmpl, c.want) << c.what;
    }
}

TEST(SimulateELs, Report) {
    V tmpl(3);
    testing::internal::CaptureStdout();
    // No lines are passed, so the report has to come out even with empty line lists.
    SimulateELs(V{1, 2, 3}, tmpl, 3, V{}, V{}, V{}, 0, 1, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    [SimulateELs]\n    ... Grid spectrum created\n    ... Near_Pts: 1\n    [SimulateELs]\n");
}

// A sloping continuum with a narrow line at `at`.
V spectrum(const V& lam, double at) {
    V f;
    // The continuum runs from 0.9 at 4000 Å to 1.1 at 6000 Å and is never 0 there, so an exact 0
    // after a shift marks a pixel without data.
    for (double l : lam) f.push_back(1.0 + 1e-4 * (l - 5000.0) + 3.0 * std::exp(-0.5 * std::pow((l - at) / 8.0, 2)));
    return f;
}

TEST(RedshiftSp, ToTheRestFrameAndBack) {
    const V lam = grid(4000, 1, 2001);
    const int n = static_cast<int>(lam.size());
    // z = 0 is the resampling onto the spectrum's own grid.
    {
        const V flux = spectrum(lam, 5000);
        V w(lam.size()), shifted(lam.size()), direct(lam.size());
        int keep = 1, keep_direct = 1;
        redshift_sp(lam, flux, w, shifted, 0.0, n, 1, "NONE", keep, 0);
        // Exact equality is fair here because dividing by 1 + 0 leaves the wavelengths unchanged,
        // so both routes resample the same input.
        ReBin1_Spec(lam, flux, lam, direct, 1, 1, "NONE", keep_direct, 0);
        EXPECT_EQ(w, lam);
        EXPECT_EQ(shifted, direct);
        EXPECT_EQ(keep, 1);
    }
    // A line observed at 5500 Å lies at 5000 Å in the rest frame of z = 0.1;
    // the pixels whose rest wavelength was not observed are 0.
    const V observed = spectrum(lam, 5500);
    V w(lam.size()), rest(lam.size());
    int keep = 1;
    redshift_sp(lam, observed, w, rest, 0.1, n, 1, "NONE", keep, 0);
    EXPECT_EQ(keep, 1);
    // w holds the shifted wavelengths, but rest stays on lam, which is why the peak below is
    // looked up in lam.
    EXPECT_DOUBLE_EQ(w[1000], 5000.0 / 1.1);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (rest[i] > rest[peak]) peak = i;
    EXPECT_EQ(lam[peak], 5000.0);
    EXPECT_GT(rest[0], 0.0);     // 4000 Å at rest was seen at 4400 Å
    EXPECT_GT(rest[1400], 0.0);  // 5400 Å at rest was seen at 5940 Å
    EXPECT_EQ(rest[1500], 0.0);  // 5500 Å at rest would be seen at 6050 Å: not observed

    // And back: the spectrum again, up to the resampling, where neither
    // shift pushed the pixels off the grid.
    V w2(lam.size()), back(lam.size());
    redshiftIsp(lam, rest, w2, back, 0.1, n, 1, "NONE", keep, 0);
    EXPECT_EQ(keep, 1);
    EXPECT_DOUBLE_EQ(w2[1000], 5000.0 * 1.1);
    // The rest-frame flux starts at 4000 Å, which returns to 4400 Å, so pixels below that cannot
    // be recovered. The range 4450 to 5949 Å stays about 50 Å inside both ends, and the 1%
    // tolerance allows for two resamplings.
    for (std::size_t i = 450; i < 1950; ++i) EXPECT_NEAR(back[i], observed[i], 0.01 * observed[i]) << lam[i];
}

TEST(RedshiftSp, RedshiftNotAbove) {
    const V lam = grid(4000, 1, 100), flux(100, 1.0);
    // At -1 the factor 1 + z is 0 and below that it is negative. NaN fails every ordered
    // comparison, so a plain z <= -1 test would let it through.
    for (double z : {-1.0, -2.0, std::nan("")}) {
        for (bool inverse : {false, true}) {
            // The fill values 7 and 9 would reveal any write to the outputs before the redshift is
            // rejected.
            V w(100, 7.0), shifted(100, 9.0);
            int keep = 1;
            testing::internal::CaptureStdout();
            (inverse ? redshiftIsp : redshift_sp)(lam, flux, w, shifted, z, 100, 1, "NONE", keep, 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(keep, 0);
            EXPECT_EQ(w, V(100, 7.0));
            EXPECT_EQ(shifted, V(100, 9.0));
        }
    }
}

TEST(RedshiftSp, Report) {
    const V lam = grid(4000, 1, 100), flux(100, 1.0);
    V w(100), shifted(100);
    int keep = 1;
    testing::internal::CaptureStdout();
    // Even a rejected redshift is reported when printing is on, and redshiftIsp reports under the
    // name redshift_sp.
    redshiftIsp(lam, flux, w, shifted, -1.0, 100, 1, "NONE", keep, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n    [redshift_sp]\n    ... redshift: -0.10000E+01\n    [redshift_sp]\n");
}

}  // namespace
}  // namespace vesk
