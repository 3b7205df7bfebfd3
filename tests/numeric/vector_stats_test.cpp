/*
 * Checks a median, plain array statistics, windowed and masked statistics and a mean percentage
 * deviation against hand-worked values and a reference table. The table holds rows in pairs, a
 * data set and then its expected results, and two tests read it, so the plain and the windowed
 * routines answer to the same numbers. Windowed calls go through one helper, which hands back the
 * four results and the keep flag together. For that routine three outcomes are kept apart:
 * computed results, the floor in all four results with the flag still 1, and a refusal that prints
 * a problem block and sets the flag to 0.
 */
#include "numeric/vector_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "reference_table.h"

namespace vesk {
namespace {

using V = std::vector<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The results start at -1 and the flag at 1, so the zeros expected after a refusal can only come
// from the call itself.
struct Out {
    double ave = -1, med = -1, var = -1, sig = -1;
    int keep = 1;
};

Out stats(const V& lam, const V& flux, const V& mask, double lo, double up, double floor, int method = 1,
          int verbose = 0) {
    Out o;
    StatsVector(lam, flux, mask, lo, up, floor, o.ave, o.med, o.var, o.sig, method, o.keep, verbose);
    return o;
}

TEST(Med1Vector, MedianAboveTheFloor) {
    struct Case { V v; double floor; double want; } cases[] = {
        {{1, 2, 3, 4}, 0, 2.5},
        {{5, 1, 3}, 0, 3},
        {{-5, 1, 3}, 0, 2},
        {{-5, -1}, 0, -999},
        {{}, 0, -999},
        {{7}, 0, 7},
        {{kNaN, 3, kNaN, 1, 2}, 0, 2},  // not-a-number elements count on neither side
        {{2, 2, 2, 0}, 2, -999},        // at the floor is not above it
    };
    for (const auto& c : cases) {
        // Both methods must give the same median, and the input must come back in its own order
        // although a median depends on sorted values.
        for (int method : {0, 1}) {
            V copy = c.v;
            double med = 0;
            Med1_Vector(copy, c.floor, med, static_cast<int>(copy.size()), method);
            EXPECT_EQ(med, c.want) << "method " << method;
            EXPECT_EQ(copy.size(), c.v.size());
            for (std::size_t i = 0; i < copy.size(); ++i)
                EXPECT_TRUE(copy[i] == c.v[i] || (std::isnan(copy[i]) && std::isnan(c.v[i])));  // unchanged
        }
    }
    double med = 0;
    // The first three elements, 9, 1 and 2, have the median 2; all five would give 9.
    Med1_Vector(V{9, 1, 2, 100, 100}, 0, med, 3, 0);  // only the first n count
    EXPECT_EQ(med, 2);
}

TEST(Med1Vector, EchoAndMissingMedianLines) {
    double med = 0;
    testing::internal::CaptureStdout();
    // This call and the next differ only in the last argument, and the problem block is expected
    // once for the two of them.
    Med1_Vector(V{-5, -1}, 0, med, 2, 0);
    Med1_Vector(V{-5, -1}, 0, med, 2, 0, 1);
    // Only 1 and 3 lie above the floor; an even count takes the mean of the two middle values, (1
    // + 3) / 2 = 2.
    Med1_Vector(V{-5, 1, 3}, 0, med, 3, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [Med1_Vector] No elements  >  Sgreater\n"
              "    [Med1_Vector] Setting Saux_med == -999\n"
              "    [Med1_Vector]\n"
              "    ... Number 1: 2\n"
              "    ... Number 2: 1\n"
              "    ... Number 3: 3\n"
              "    ... S_median: 0.1000E+01 ||    (N2+1)\n"
              "    ... S_median: 0.1000E+01 ||   (N2+N4)\n"
              "    ... S_median: 0.3000E+01 || (N2+N4+1)\n"
              "    ... Saux_med: 0.2000E+01\n"
              "    [Med1_Vector]\n");
}

TEST(StatsArray, AgreesWithIndependentLibrary) {
    const auto rows = testref::read_rows("stats.txt");
    ASSERT_EQ(rows.size(), 12u);
    // Each pass takes two rows. The first two entries of a data row are not data, hence the offset
    // of 2.
    for (std::size_t r = 0; r < rows.size(); r += 2) {
        const V data(rows[r].begin() + 2, rows[r].end());
        const auto& want = rows[r + 1];  // id, median, mean, var, std, min, max, sum
        const int n = static_cast<int>(data.size());
        double mn, mx, ave, sd, var, sum;
        Stats_Array(data, mn, mx, ave, sd, var, sum, n, 0);
        // The added 1 keeps the tolerance from shrinking to nothing when the expected value is
        // near 0.
        const double tol = 1e-12 * (1 + std::fabs(want[2]));
        EXPECT_NEAR(ave, want[2], tol);
        EXPECT_NEAR(var, want[3], 1e-10 * (1 + want[3]));
        EXPECT_NEAR(sd, want[4], 1e-10 * (1 + want[4]));
        // The extremes are elements of the data, so no rounding is allowed for.
        EXPECT_EQ(mn, want[5]);
        EXPECT_EQ(mx, want[6]);
        EXPECT_NEAR(sum, want[7], 1e-12 * (1 + std::fabs(want[7])));
        double med = 0;
        // A floor this low leaves every element in, as the median of the whole set requires.
        Med1_Vector(data, -1e300, med, n, 0);
        EXPECT_EQ(med, want[1]) << "set " << want[0];
    }
}

TEST(StatsArray, SmallAndEmptyArrays) {
    double mn, mx, ave, sd, var, sum;
    Stats_Array(V{4.5}, mn, mx, ave, sd, var, sum, 1, 0);
    // A single element has no spread to measure: variance and deviation are -999, while the other
    // four equal the element.
    EXPECT_EQ((V{mn, mx, sum, ave, var, sd}), (V{4.5, 4.5, 4.5, 4.5, -999, -999}));
    Stats_Array(V{}, mn, mx, ave, sd, var, sum, 0, 0);
    // Without elements the extremes sit at the opposite ends of the double range, the smallest
    // above the largest. The sum is 0 and the mean is not a number, so a caller cannot rely on
    // -999 to recognise an empty array in each result.
    EXPECT_EQ(mn, std::numeric_limits<double>::max());
    EXPECT_EQ(mx, -std::numeric_limits<double>::max());
    EXPECT_EQ(sum, 0.0);
    EXPECT_TRUE(std::isnan(ave));
    EXPECT_EQ(var, -999);
    // The extremes pass over a not-a-number element as long as a number is present.
    Stats_Array(V{kNaN, 2, -1}, mn, mx, ave, sd, var, sum, 3, 0);
    EXPECT_EQ(mn, -1);
    EXPECT_EQ(mx, 2);
    // With nothing but not-a-number elements the extremes are not numbers either, unlike those of
    // an empty array.
    Stats_Array(V{kNaN, kNaN}, mn, mx, ave, sd, var, sum, 2, 0);
    EXPECT_TRUE(std::isnan(mn) && std::isnan(mx));

    testing::internal::CaptureStdout();
    // The mean is 2 and the squared deviations 1 + 1 are divided by n - 1 = 1, so the deviation
    // printed is sqrt(2) = 1.414214.
    Stats_Array(V{1, 3}, mn, mx, ave, sd, var, sum, 2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    [Stats_Array]\n"
              "    ... minarray: 0.1000000E+01\n"
              "    ... maxarray: 0.3000000E+01\n"
              "    ... sumarray: 0.4000000E+01\n"
              "    ... avearray: 0.2000000E+01 +/- 0.1414214E+01\n"
              "    [Stats_Array]\n");
}

TEST(StatsVector, AgreesWithIndependentLibraryInAnyOrder) {
    const auto rows = testref::read_rows("stats.txt");
    for (std::size_t r = 0; r < rows.size(); r += 2) {
        const V flux(rows[r].begin() + 2, rows[r].end());
        const auto& want = rows[r + 1];
        const std::size_t n = flux.size();
        V lam(n), mask(n, 0.0);
        // Steps of 2 keep the wavelengths distinct, since equal ones inside the window are
        // refused, and the window from 3990 to 1e5 takes them all in.
        for (std::size_t i = 0; i < n; ++i) lam[i] = 4000.0 + 2.0 * static_cast<double>(i);
        // The same points given in descending order, each flux beside its wavelength.
        V rlam(lam.rbegin(), lam.rend()), rflux(flux.rbegin(), flux.rend());
        // Neither the method nor the order of the points may change a result, so all four
        // combinations face the same table row.
        for (int method : {1, 2}) {
            for (bool reversed : {false, true}) {
                const Out o = reversed ? stats(rlam, rflux, mask, 3990, 1e5, -1e300, method)
                                       : stats(lam, flux, mask, 3990, 1e5, -1e300, method);
                EXPECT_EQ(o.keep, 1);
                EXPECT_NEAR(o.ave, want[2], 1e-12 * (1 + std::fabs(want[2])));
                EXPECT_EQ(o.med, want[1]);
                EXPECT_NEAR(o.var, want[3], 1e-10 * (1 + want[3]));
                EXPECT_NEAR(o.sig, want[4], 1e-10 * (1 + want[4]));
            }
        }
    }
}

TEST(StatsVector, WindowFloorAndMask) {
    const V lam{10, 11, 12, 13, 14, 15, 16, 17};
    // The two values of 100 lie just outside the window 11 .. 16. Letting one in would lift the
    // mean from 3.5 to 121 / 7, about 17.3.
    const V flux{100, 1, 2, 3, 4, 5, 6, 100};
    const V zero(8, 0.0);
    // The window edges are inclusive: 11 .. 16 holds 1 .. 6.
    Out o = stats(lam, flux, zero, 11, 16, 0);
    // The squared deviations of 1 .. 6 add up to 17.5, and 17.5 / 5 = 3.5, so mean, median and
    // variance coincide here.
    EXPECT_DOUBLE_EQ(o.ave, 3.5);
    EXPECT_DOUBLE_EQ(o.med, 3.5);
    EXPECT_DOUBLE_EQ(o.var, 3.5);
    EXPECT_DOUBLE_EQ(o.sig, std::sqrt(3.5));
    // A flux equal to the floor is left out: 2 .. 6 remain.
    o = stats(lam, flux, zero, 11, 16, 1);
    EXPECT_DOUBLE_EQ(o.ave, 4.0);
    EXPECT_DOUBLE_EQ(o.med, 4.0);
    // Masked points (any value but exactly 0, not-a-number included) are left out.
    const V mask{0, 1, kNaN, 0, 0, 0.5, 0, 0};
    o = stats(lam, flux, mask, 11, 16, 0);
    // The mask drops the fluxes 1, 2 and 5, which leaves 3, 4 and 6 inside the window.
    EXPECT_DOUBLE_EQ(o.ave, (3 + 4 + 6) / 3.0);
    EXPECT_DOUBLE_EQ(o.med, 4.0);
    // Equal selected fluxes: no spread.
    o = stats(lam, V(8, 2.5), zero, 10, 17, 0);
    EXPECT_EQ((V{o.ave, o.med, o.var, o.sig}), (V{2.5, 2.5, 0, 0}));
    // Fewer than two unmasked points, or every point below the window: the floor.
    o = stats(lam, flux, V{1, 1, 1, 0, 1, 1, 1, 1}, 10, 17, -3);
    EXPECT_EQ((V{o.ave, o.med, o.var, o.sig}), V(4, -3.0));
    // Too few points are no failure: the floor stands in for the results and the flag is left at
    // 1.
    EXPECT_EQ(o.keep, 1);
    o = stats(lam, flux, zero, 20, 30, -3);
    EXPECT_EQ((V{o.ave, o.med, o.var, o.sig}), V(4, -3.0));
    // Equal wavelengths below the window drop out before the order test.
    o = stats(V{1, 1, 12, 13}, V{9, 9, 2, 4}, V(4, 0.0), 10, 20, 0);
    EXPECT_EQ(o.keep, 1);
    // Only the fluxes 2 and 4 are inside the window; the two points at wavelength 1 add nothing.
    EXPECT_DOUBLE_EQ(o.ave, 3.0);
}

TEST(StatsVector, Problems) {
    const std::string banner = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
    // The sizes are tested before the window: the single point at 1 is reported as too few, not as
    // lying outside 10 .. 20. The repeated 12 is inside that window, so its order error is not
    // dropped with the points below.
    struct Case { V lam, flux, mask; std::string message; } cases[] = {
        {{1, 2, 3}, {1, 2}, {0, 0, 0}, "[StatsVector] Nvecsize are not equal @"},
        {{1, 2, 3}, {1, 2, 3}, {0, 0}, "[StatsVector] Nvecsize are not equal @"},
        {{1}, {1}, {0}, "[StatsVector] Nvecsize is less than 02"},
        {{}, {}, {}, "[StatsVector] Nvecsize is less than 02"},
        {{1, 12, 12, 14}, {1, 2, 3, 4}, {0, 0, 0, 0}, "[StatsVector] λ is not increasing @@@@"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        // The verbose argument keeps its default of 0, so a problem block is printed without being
        // asked for.
        const Out o = stats(c.lam, c.flux, c.mask, 10, 20, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), banner + "    " + c.message + "\n");
        EXPECT_EQ(o.keep, 0);
        EXPECT_EQ((V{o.ave, o.med, o.var, o.sig}), V(4, 0.0));
    }
}

TEST(StatsVector, EchoBlocks) {
    testing::internal::CaptureStdout();
    // Sorted by wavelength the fluxes are 2, 3, 1, 5, and the window 2 .. 4 keeps 3, 1, 5: mean 3,
    // squared deviations 0 + 4 + 4 = 8, variance 8 / 2 = 4. The mask then removes the 5, leaving 3
    // and 1 with mean 2 and variance 2. Both sets are echoed, the masked one second.
    stats(V{3, 1, 2, 4}, V{1, 2, 3, 5}, V{0, 0, 0, 1}, 2, 4, 0, 1, 1);
    const std::string all = testing::internal::GetCapturedStdout();
    // The two order checks print their own lines first.
    const std::size_t at = all.find("    [StatsVector]\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(all.substr(0, at).find("[QuickCheck1]"), std::string::npos);
    const std::string text = all.substr(at);
    EXPECT_EQ(text,
              "    [StatsVector]\n"
              "    ... Nvecsize: 4\n"
              "    ... Nnegatif: 1\n"
              "    ... Nvecauxs: 3\n"
              "    ... S_stats1[1] ==> 2.0000\n"
              "    ... S_stats1[2] ==> 4.0000\n"
              "    ### Statistics\n"
              "    ... NLawaves: 3\n"
              "    ... Sgreater: 0.0000E+00\n"
              "    ... llow_lim: 0.2000E+01\n"
              "    ... lupp_lim: 0.4000E+01\n"
              "    ... fauxAave: 0.30000000E+01\n"
              "    ... fauxAmed: 0.30000000E+01\n"
              "    ... fauxAvar: 0.40000000E+01\n"
              "    ... fauxAsig: 0.20000000E+01\n"
              "    ... fauxAmo1: 0.00000000E+00\n"
              "    ... fauxAmo2: 0.80000000E+01\n"
              "    ### Statistics\n"
              "    ### Statistics with Masks\n"
              "    ... Nlambdas: 2\n"
              "    ... Sgreater: 0.0000E+00\n"
              "    ... llow_lim: 0.2000E+01\n"
              "    ... lupp_lim: 0.4000E+01\n"
              "    ... faux_ave: 0.20000000E+01\n"
              "    ... faux_med: 0.20000000E+01\n"
              "    ... faux_var: 0.20000000E+01\n"
              "    ... faux_sig: 0.14142136E+01\n"
              "    ... faux_mo1: 0.00000000E+00\n"
              "    ... faux_mo2: 0.20000000E+01\n"
              "    ### Statistics with Masks\n"
              "    [StatsVector]\n");
}

TEST(AveAbsDev, PercentOverTheCallersCount) {
    // A point adds 100 * |o - s| / o, so o = 2 and s = 1 give 50. In the second case the points
    // with o = 0, with s = -1 and with w = 0 add nothing, and the first and last add 50 each. The
    // sum is divided by the caller's m, not by the number of points used: 100 / 4 = 25.
    struct Case { V o, s, w; int n, m; double want; } cases[] = {
        {{2}, {1}, {1}, 1, 1, 50},
        {{2, 0, 4, 5, 6}, {1, 1, -1, 5, 3}, {1, 1, 1, 0, 1}, 5, 4, (50 + 50) / 4.0},
        {{2, 4}, {1, 1}, {1, 1}, 1, 2, 25},  // only the first n points
        {{2}, {1}, {1}, 0, 1, 0},
        {{2}, {1}, {1}, 1, 0, 0},            // no divisor: nothing to average
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ave_abs_dev(c.o, c.s, c.w, c.n, c.m), c.want);
}

}  // namespace
}  // namespace vesk
