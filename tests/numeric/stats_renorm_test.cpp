/*
 * Checks that StatsReNorm interpolates the flux linearly at a given wavelength, and how it reports
 * failure. Results come back through two reference arguments, the value and the keep flag, so each
 * call gets fresh starting values. Messages are compared through captured stdout.
 */
#include "numeric/stats_renorm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vesk {
namespace {

using V = std::vector<double>;

TEST(StatsReNorm, FluxAtAWavelength) {
    const V lam{4000, 4010, 4020, 4030}, flux{1.0, 3.0, 2.0, 5.0};
    // 4027.5 lies three quarters of the way from 4020 to 4030, so the flux is 2 + 0.75 * 3 = 4.25.
    struct Case { double at, want; } cases[] = {{4000, 1.0}, {4030, 5.0}, {4005, 2.0}, {4010, 3.0}, {4027.5, 4.25}};
    for (auto c : cases) {
        for (int keep_in : {0, 1}) {
            double r = -1;
            int keep = keep_in;
            StatsReNorm(lam, flux, c.at, r, 4, keep);
            EXPECT_DOUBLE_EQ(r, c.want) << c.at;
            EXPECT_EQ(keep, keep_in);  // success leaves the flag as it was
        }
    }
    // Only the first n points count.
    double r = -1;
    int keep = 1;
    // Halfway between 3.0 and 2.0, the last interval that three points allow.
    StatsReNorm(lam, flux, 4015, r, 3, keep);
    EXPECT_DOUBLE_EQ(r, 2.5);
}

TEST(StatsReNorm, Problems) {
    const std::string banner = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
    const std::string order = "    [StatsReNorm] λ is not in increasing @\n";
    const std::string range = "    [StatsReNorm] λ is out of range @@@@@@\n";
    // The range depends on n: 3.5 fails with n = 3 although the array reaches 4. NaN is reported
    // as out of range too.
    struct Case { V lam; double at; int n; std::string message; } cases[] = {
        {{1, 2, 3, 4}, 0.999, 4, range},
        {{1, 2, 3, 4}, 4.001, 4, range},
        {{1, 2, 3, 4}, 3.5, 3, range},
        {{1, 2, 3, 4}, std::nan(""), 4, range},
        {{1, 2, 3, 3, 5, 6}, 1.5, 6, order},  // equal neighbours far from the wavelength
        {{1, 3, 2, 4}, 1.5, 4, order},
        {{1}, 1.0, 1, range},                 // no interval to interpolate in
        {{}, 1.0, 0, range},
    };
    for (const auto& c : cases) {
        V flux(c.lam.size(), 1.0);
        // Neither starting value is the one expected after a failure, so both must be written.
        double r = 5;
        int keep = 1;
        testing::internal::CaptureStdout();
        StatsReNorm(c.lam, flux, c.at, r, c.n, keep, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), banner + c.message);
        EXPECT_EQ(r, -999.0);
        EXPECT_EQ(keep, 0);
    }
}

TEST(StatsReNorm, Echo) {
    double r = 0;
    int keep = 1;
    testing::internal::CaptureStdout();
    // Equal fluxes make the interpolated value 1234.56, which prints as 0.1235E+04 with four
    // digits.
    StatsReNorm(V{4000, 4010}, V{1234.56, 1234.56}, 4005, r, 2, keep, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    [StatsReNorm]\n"
              "    ... llow_lim: 4000.0000\n"
              "    ... lupp_lim: 4010.0000\n"
              "    ... S_ReNorm: 0.1235E+04\n"
              "    [StatsReNorm]\n");
}

}  // namespace
}  // namespace vesk
