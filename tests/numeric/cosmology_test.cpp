#include "numeric/cosmology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reference_table.h"

namespace vesk {
namespace {

TEST(CosmoParam, EachCodeCompletesTheOtherTwo) {
    struct Case { int code; double om, ol, ok, q0; double wom, wol, wok, wq0; } cases[] = {
        {1, 0.3, 0.7, 9, 9, 0.3, 0.7, 0.0, -0.55},
        {2, 0.3, 9, 0.1, 9, 0.3, 0.6, 0.1, -0.45},
        {3, 9, 0.6, 0.1, 9, 0.3, 0.6, 0.1, -0.45},
        {4, 0.3, 9, 9, -0.45, 0.3, 0.6, 0.1, -0.45},
        {5, 9, 0.6, 9, -0.45, 0.3, 0.6, 0.1, -0.45},
        {6, 9, 9, 0.1, -0.45, 0.3, 0.6, 0.1, -0.45},
        {0, 1, 2, 3, 4, 1, 2, 3, 4},
        {7, 1, 2, 3, 4, 1, 2, 3, 4},
        {-1, 1, 2, 3, 4, 1, 2, 3, 4},
    };
    for (auto c : cases) {
        Cosmo_Param(c.om, c.ol, c.ok, c.q0, c.code, 0);
        EXPECT_NEAR(c.om, c.wom, 1e-15) << c.code;
        EXPECT_NEAR(c.ol, c.wol, 1e-15) << c.code;
        EXPECT_NEAR(c.ok, c.wok, 1e-15) << c.code;
        EXPECT_NEAR(c.q0, c.wq0, 1e-15) << c.code;
    }
    double om = 0.3, ol = 0.7, ok = 5, q0 = 5;
    testing::internal::CaptureStdout();
    Cosmo_Param(om, ol, ok, q0, 1, 1);
    EXPECT_EQ(ok, 0.0);
    EXPECT_EQ(q0, -0.5499999999999999);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [Cosmo_Param]\n"
              "    ... N_type_C: 1\n"
              "    ... Omega_m0: 0.30000\n"
              "    ... Omega_L0: 0.70000\n"
              "    ... Omega_k0: 0.00000\n"
              "    ... aceleraq: -0.55000\n"
              "    [Cosmo_Param]\n");
}

TEST(AgeOfGalaxy, AgreesWithIndependentCosmology) {
    const auto rows = testref::read_rows("cosmic_age.txt");
    ASSERT_EQ(rows.size(), 20u);
    for (const auto& r : rows) {
        double om = r[0], ol = r[1], ok = -5, q0 = -5;
        const double years = AgeOfGalaxy(r[2], r[3], 70.0, om, ol, ok, q0, 1, 0);
        // The sum is a left-point rule of step 1e-5: against the exact
        // integral (with the program's own Hubble time) it is good to a few
        // parts in a million; the reference ages use a slightly different
        // year and Hubble time.
        EXPECT_NEAR(years, r[5] * 977820241026.4698 / 70.0, 1e-5 * years) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_NEAR(years, r[4], 1e-4 * years) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_NEAR(ok, 1.0 - r[0] - r[1], 1e-15);
    }
}

TEST(AgeOfGalaxy, EmptySpanEchoAndCap) {
    double om = 0.3, ol = 0.7, ok = 0, q0 = 0;
    EXPECT_EQ(AgeOfGalaxy(1.0, 1.0, 70, om, ol, ok, q0, 1, 0), 0.0);
    EXPECT_EQ(AgeOfGalaxy(2.0, 1.0, 70, om, ol, ok, q0, 1, 0), 0.0);
    testing::internal::CaptureStdout();
    AgeOfGalaxy(2.0, 1.0, 70, om, ol, ok, q0, 1, 1);
    const std::string echo = testing::internal::GetCapturedStdout();
    EXPECT_NE(echo.find("    [AgeOfGalaxy]\n    ... AgeOfGalaxy: 0.00000\n    [AgeOfGalaxy]\n"), std::string::npos);

    // 6000 in z would need 6e8 steps: capped at 5e8, that is z in [0, 5000].
    // The time from z = 100 to 5000 adds about 1.67e7 years to that of
    // [0, 100] (matter-dominated: 2 / (3 H0 sqrt(Om)) (1 + z)^-1.5).
    testing::internal::CaptureStdout();
    const double capped = AgeOfGalaxy(0.0, 6000.0, 70, om, ol, ok, q0, 1, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [AgeOfGalaxy] N_p   > 500000000 points\n");
    const double to100 = AgeOfGalaxy(0.0, 100.0, 70, om, ol, ok, q0, 1, 0);
    const double tail = 2.0 / (3.0 * std::sqrt(0.3)) * 977820241026.4698 / 70.0 * std::pow(101.0, -1.5);
    EXPECT_NEAR(capped, to100 + tail, 0.01 * tail);
}

TEST(Distances, LuminosityDistanceAgreesWithIndependentCosmology) {
    const auto rows = testref::read_rows("luminosity_distance.txt");
    ASSERT_EQ(rows.size(), 9u);
    for (const auto& r : rows) {
        double om = r[0], ol = r[1], ok = 9, q0 = 9;
        // The sum runs over both end points with step 1e-5, which adds about
        // one step's worth to the comoving integral.
        const double step_error = (1.0 + r[2]) * 299792.458 / 70.0 * 1e-5;
        EXPECT_NEAR(cosmol_dist(r[2], 70.0, ok, ol, om, q0), r[3], 1.2 * step_error + 1e-6 * r[3])
            << r[0] << " " << r[1] << " " << r[2];
    }
}

TEST(Distances, ClosedFormsAndSmallRedshifts) {
    double om = 1.0, ol = 0.0, ok = 9, q0 = 9;
    EXPECT_NEAR(cosmol_dist(1.0, 70.0, ok, ol, om, q0), 5017.553, 1e-3);
    EXPECT_EQ(q0, 0.5);
    om = 0.3, ol = 0.7;
    EXPECT_EQ(cosmol_dist(0.0, 70.0, ok, ol, om, q0), 0.0);
    EXPECT_EQ(cosmol_dist(-0.5, 70.0, ok, ol, om, q0), 0.0);
    EXPECT_NEAR(hdistlinear(1.0), 2569.64964, 1e-5);
    EXPECT_EQ(hdistlinear(0.0), 0.0);
    EXPECT_EQ(hdistlinear(-1.0), 0.0);
    EXPECT_EQ(luminosityd(1.0, 0.5, 0.0), 1.0 / std::sqrt(4.0 * 2.0));
    EXPECT_EQ(luminosityd(1.0, -5.0, 0.0), 0.0);  // E^2 negative
    EXPECT_NEAR(argumendtdz(0.0, 0.7, -0.55), 1.0, 1e-15);
}

}  // namespace
}  // namespace vesk
