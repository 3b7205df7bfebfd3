/*
 * Runs line_ratio_summary on a table of three-block inputs and compares both log ratios and their
 * errors with worked values. The four flags of a row go into a vector otherwise filled with 1, and
 * the block values are passed straight through. Rows that spoil one ratio expect the other
 * unchanged, so the two are judged separately.
 */
#include "products/line_ratios.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vesk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* what;
    int f24, f28, f41, f42;                // flags of Hβ, [OIII], Hα, [NII]
    std::vector<double> o3, eo3, n2, en2;  // three blocks each
    // A ratio is the mean of its blocks and its error the largest block error: 0.2, 0.3, 0.4 give
    // 0.3, and 0.05, 0.07, 0.06 give 0.07. The value -999 stands for no result.
    double logbo3hb, errbo3hb, logbn2ha, errbn2ha;
};

TEST(LineRatioSummary, Cases) {
    const std::vector<double> o3 = {0.2, 0.3, 0.4}, e = {0.05, 0.07, 0.06}, n2 = {-0.5, -0.4, -0.3};
    const std::vector<Case> cases = {
        {"both usable", 1, 1, 1, 1, o3, e, n2, e, 0.3, 0.07, -0.4, 0.07},
        {"range ends count as inside", 1, 1, 1, 1, {-2, 2, 2}, e, {-3, 0.6, 0.6}, e, 2.0 / 3.0, 0.07, -1.8 / 3.0, 0.07},
        {"one [NII] value at 0.7", 1, 1, 1, 1, o3, e, {-0.5, 0.7, -0.3}, e, 0.3, 0.07, -999, -999},
        {"one [OIII] value above 2", 1, 1, 1, 1, {0.2, 2.0001, 0.4}, e, n2, e, -999, -999, -0.4, 0.07},
        {"a value not a number", 1, 1, 1, 1, {0.2, kNaN, 0.4}, e, n2, e, -999, -999, -0.4, 0.07},
        {"[OIII] rejected", 1, 0, 1, 1, o3, e, n2, e, -999, -999, -0.4, 0.07},
        {"Hβ not fitted", -999, 1, 1, 1, o3, e, n2, e, -999, -999, -0.4, 0.07},
        {"Hα rejected", 1, 1, 0, 1, o3, e, n2, e, 0.3, 0.07, -999, -999},
        {"[NII] rejected", 1, 1, 1, 0, o3, e, n2, e, 0.3, 0.07, -999, -999},
        {"an error not a number loses", 1, 1, 1, 1, o3, {kNaN, 0.01, 0.02}, n2, e, 0.3, 0.02, -0.4, 0.07},
        {"no error at all", 1, 1, 1, 1, o3, {kNaN, kNaN, kNaN}, n2, e, 0.3, -999, -0.4, 0.07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> physical(51, 1);
        // The flags are numbered from 1, so flag 24 sits at index 23.
        physical[23] = c.f24;
        physical[27] = c.f28;
        physical[40] = c.f41;
        physical[41] = c.f42;
        const DiagramPoint out = line_ratio_summary(physical, c.n2, c.en2, c.o3, c.eo3);
        EXPECT_NEAR(out.log_oiii_hbeta, c.logbo3hb, 1e-15);
        EXPECT_EQ(out.log_oiii_hbeta_error, c.errbo3hb);
        EXPECT_NEAR(out.log_nii_halpha, c.logbn2ha, 1e-15);
        EXPECT_EQ(out.log_nii_halpha_error, c.errbn2ha);
    }
}

}  // namespace
}  // namespace vesk
