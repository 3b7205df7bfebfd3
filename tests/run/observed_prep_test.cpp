/*
 * Exercises the steps that prepare an observed spectrum: finding the first bad point, filling in
 * zero errors, blanking flux outside the usable range, estimating the resolution from the sampling
 * and dropping empty entries. Each test feeds small hand-made arrays straight to one or two of
 * these functions, with no run state involved. Expected positions are counted from 1, as Vec1 is
 * indexed, while the std::vector inputs are built from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "run/observed_prep.h"

namespace vesk {
namespace {

// What a reader delivered is checked before anything computes with it; the
// first bad point is named. Entries at 0 or below are no points (a reader
// leaves them so beyond its data).
TEST(ObservedPrep, FirstBadPoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // index is the 1-based position of the bad point and 0 when there is none. previous is the
    // point it is compared with: for 4000, 4001, 4001 the third point is bad and the second is its
    // predecessor.
    struct Case {
        const char* what;
        std::vector<double> lambda, flux, error;
        BadPoint::Kind kind;
        int index, previous;
    };
    const Case cases[] = {
        {"sound, then the readers' fill", {4000, 4001, 4002, 0, -999}, {1, 2, 3, 0, 0}, {1, 1, 1, 0, 0},
         BadPoint::None, 0, 0},
        {"a grid through zero", {-1, 0, 1, 2}, {1, 1, 1, 1}, {0, 0, 0, 0}, BadPoint::None, 0, 0},
        {"NaN wavelength", {4000, 4001, nan}, {1, 1, 1}, {1, 1, 1}, BadPoint::LambdaNotFinite, 3, 2},
        {"infinite wavelength (a log grid gone too far)", {inf, inf}, {1, 1}, {1, 1}, BadPoint::LambdaNotFinite, 1, 0},
        {"a duplicated wavelength", {4000, 4001, 4001, 4002}, {1, 1, 1, 1}, {1, 1, 1, 1},
         BadPoint::LambdaNotIncreasing, 3, 2},
        {"all equal (a step of 0)", {5, 5, 5}, {1, 1, 1}, {1, 1, 1}, BadPoint::LambdaNotIncreasing, 2, 1},
        {"decreasing", {4002, 4001}, {1, 1}, {1, 1}, BadPoint::LambdaNotIncreasing, 2, 1},
        {"NaN flux", {4000, 4001}, {1, nan}, {1, 1}, BadPoint::FluxNotFinite, 2, 1},
        {"infinite error", {4000, 4001, 4002}, {1, 1, 1}, {1, 1, -inf}, BadPoint::ErrorNotFinite, 3, 2},
    };
    for (const Case& c : cases) {
        const BadPoint b = first_bad_point(c.lambda, c.flux, c.error);
        EXPECT_EQ(b.kind, c.kind) << c.what;
        EXPECT_EQ(b.index, c.index) << c.what;
        // The predecessor matters only for the ordering fault, so the values listed for the other
        // kinds are not checked.
        if (c.kind == BadPoint::LambdaNotIncreasing) {
            EXPECT_EQ(b.previous, c.previous) << c.what;
        }
    }
}

TEST(ObservedPrep, ZeroErrorRunsAreFilledAndFlagged) {
    // A run of zeros takes the mean of the errors on either side, so 2, 0, 0, 4 gives (2 + 4) / 2
    // = 3. At an end the single neighbour is copied, and with no neighbour the zeros stay but are
    // still flagged 5. A negative error inside a run is filled with it, yet keeps flag 0.
    struct Case { std::vector<double> in, out; std::vector<double> flags; };
    const Case cases[] = {
        {{2, 0, 0, 4}, {2, 3, 3, 4}, {0, 5, 5, 0}},
        {{0, 0, 4}, {4, 4, 4}, {5, 5, 0}},
        {{2, 0, 4, 0, 6}, {2, 3, 4, 5, 6}, {0, 5, 0, 5, 0}},
        {{2, 4, 0, 0}, {2, 4, 4, 4}, {0, 0, 5, 5}},
        {{0, 0, 0}, {0, 0, 0}, {5, 5, 5}},
        {{2, 0, -1, 0, 6}, {2, 4, 4, 4, 6}, {0, 5, 0, 5, 0}},
    };
    for (const Case& c : cases) {
        Vec1<double> e(c.in), f(c.in.size(), 0.0);
        repair_zero_errors(e, f, e.size());
        EXPECT_EQ(e.vec(), c.out);
        EXPECT_EQ(f.vec(), c.flags);
    }
}

TEST(ObservedPrep, UsableRangeBlanksTheEnds) {
    Vec1<double> lam, flux, err, flags;
    for (int i = 0; i < 60; ++i) {
        lam.vec().push_back(4000 + i);
        flux.vec().push_back(1);
        err.vec().push_back(1);
        // Flag 0 marks a usable point, here 4001 to 4003 only.
        flags.vec().push_back(i >= 1 && i <= 3 ? 0 : 1);
    }
    double lo, hi;
    usable_range(lam, flux, err, flags, lam.size(), lo, hi);
    EXPECT_EQ(lo, 4001);
    EXPECT_EQ(hi, 4003);
    // The limits themselves are blanked too, so of the three usable points only 4002, strictly
    // between them, keeps its flux.
    for (int i = 1; i <= lam.size(); ++i) EXPECT_EQ(flux(i), lam(i) == 4002 ? 1 : 0) << lam(i);

    flags.fill(1);
    flux.fill(1);
    usable_range(lam, flux, err, flags, lam.size(), lo, hi);
    // With no usable point the limits come back inverted, lowest above highest. Blanking by them
    // would wipe the whole spectrum, so the flux must stay as it was.
    EXPECT_EQ(lo, std::numeric_limits<double>::max());
    EXPECT_EQ(hi, -std::numeric_limits<double>::max());
    for (double v : flux) EXPECT_EQ(v, 1);
}

TEST(ObservedPrep, ResolutionIsTwiceTheWidestStepAndCompactionKeepsOrder) {
    Vec1<double> lam{1, 2, 3, 5, 6, 0, 0};
    // Only the first 5 entries count; the widest step is 3 to 5, which gives 2 * 2 = 4. The zeros
    // behind them would otherwise add a step from 6 to 0.
    EXPECT_EQ(resolution_from_sampling(lam, 5), 4.0);
    Vec1<double> f{10, 20, 30, 50, 60, 0, 0}, e(7, 1.0), m(7, 0.0);
    lam(2) = 0;  // a hole is dropped too
    compact_observed(lam, f, e, m);
    EXPECT_EQ(lam.vec(), (std::vector<double>{1, 3, 5, 6}));
    EXPECT_EQ(f.vec(), (std::vector<double>{10, 30, 50, 60}));
    // All the arrays shrink together, so an index still means the same point in each.
    EXPECT_EQ(e.size(), 4);
}

// Gaps in the coverage are not the sampling: a step wider than five times
// the median one is left out of the estimate and reported; wider steps of
// the sampling itself (a dropped pixel, a logarithmic grid) still count.
TEST(ObservedPrep, ResolutionLeavesGapsInTheCoverageOut) {
    auto grid = [](double start, double step, int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) v.push_back(start + step * i);
        return v;
    };
    auto joined = [](std::vector<double> a, const std::vector<double>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<double> log_grid;
    // The steps grow with wavelength and about double from end to end, so the widest is the last
    // one, still well below five times the median.
    for (int i = 0; i < 3000; ++i) log_grid.push_back(std::pow(10.0, 3.58 + 1e-4 * i));
    // The first piece ends at 4000 + 99 * 1.5 = 4148.5. Restarting at 4156 makes a step of 7.5,
    // exactly five times 1.5, which still counts; restarting at 4168.5 makes a step of 20, which
    // is reported as a gap from 4148.5.
    struct Case {
        const char* what;
        std::vector<double> lambda;
        double resolved, gap_width, gap_from;
    } cases[] = {
        {"one dropped pixel", joined(grid(4000, 1.5, 100), grid(4151.5, 1.5, 100)), 6.0, 0.0, 0.0},
        {"a step of five times the median", joined(grid(4000, 1.5, 100), grid(4156, 1.5, 100)), 15.0, 0.0, 0.0},
        {"a 20 A gap", joined(grid(4000, 1.5, 100), grid(4168.5, 1.5, 100)), 3.0, 20.0, 4148.5},
        {"two gaps, the wider reported",
         joined(joined(grid(4000, 1.5, 100), grid(4168.5, 1.5, 100)), grid(5000, 1.5, 100)), 3.0,
         5000 - 4168.5 - 1.5 * 99, 4168.5 + 1.5 * 99},
        {"a logarithmic grid", log_grid, 2.0 * (log_grid[2999] - log_grid[2998]), 0.0, 0.0},
        {"one step", {4000, 4002}, 4.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec1<double> lam(c.lambda);
        // Starting from 7 shows that the function writes zeros itself when there is no gap.
        CoverageGap gap{7.0, 7.0};
        EXPECT_DOUBLE_EQ(resolution_from_sampling(lam, lam.size(), &gap), c.resolved);
        EXPECT_DOUBLE_EQ(gap.width, c.gap_width);
        EXPECT_DOUBLE_EQ(gap.from, c.gap_from);
    }
}

}  // namespace
}  // namespace vesk
