/*
 * Checks that EvalCFluxes takes the median flux in a blue and a red window and reads the straight
 * line through the two window centres at a requested wavelength. A table varies threshold, mask
 * and position on the line; two more tests pin the failure result and the printed report. The keep
 * flag passed in must survive success and drop to 0 on failure.
 */
#include "prep/eval_cfluxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

using V = std::vector<double>;

struct Windows {
    double bi, bf, ri, rf;
};

TEST(EvalCFluxes, MedianLevelsAndTheLineBetweenThem) {
    // The flux of 1 equals the threshold of the first cases and drops out, since a point must lie
    // strictly above it. That leaves 2, 3, 5 and 7, with median (3 + 5) / 2 = 4.
    const V lam5{1, 2, 3, 4, 5}, flux5{1, 5, 3, 7, 2}, zero5(5, 0.0);
    V masked5 = zero5;
    masked5[3] = 0.5;  // the 7 does not count
    V lam31, flux31;
    for (int i = 0; i <= 30; ++i) {
        lam31.push_back(i);
        flux31.push_back(i <= 10 ? 1.0 : i >= 20 ? 3.0 : 2.0);
    }
    const V zero31(31, 0.0);
    // With threshold 6 only the 7 qualifies, and the expected result is then the threshold, not 7.
    // On the 31-point grid the centres are 5 and 25, so at 15 the line gives 1 + 2 * 10 / 20 = 2.
    struct Case {
        const char* what;
        const V &lam, &flux, &mask;
        Windows w;
        double threshold, lambda_c, want;
    } cases[] = {
        {"one window, median of 5 3 7 2", lam5, flux5, zero5, {1, 5, 1, 5}, 1.0, 3.0, 4.0},
        {"one window, any centre", lam5, flux5, zero5, {1, 5, 1, 5}, 1.0, 1000.0, 4.0},
        {"one point above the threshold", lam5, flux5, zero5, {1, 5, 1, 5}, 6.0, 3.0, 6.0},
        {"masked point left out", lam5, flux5, masked5, {1, 5, 1, 5}, 1.0, 3.0, 3.0},
        {"line at the blue centre", lam31, flux31, zero31, {0, 10, 20, 30}, 0.0, 5.0, 1.0},
        {"line halfway", lam31, flux31, zero31, {0, 10, 20, 30}, 0.0, 15.0, 2.0},
        {"line at the red centre", lam31, flux31, zero31, {0, 10, 20, 30}, 0.0, 25.0, 3.0},
    };
    for (const Case& c : cases) {
        // A flag already at 0 does not stop the calculation: the same value is expected.
        for (int keep_in : {1, 0}) {
            int keep = keep_in;
            const V lam_before = c.lam, flux_before = c.flux;
            const double got = EvalCFluxes(c.lam, c.flux, c.mask, c.lambda_c, c.w.bi, c.w.bf, c.w.ri, c.w.rf,
                                           c.threshold, static_cast<int>(c.lam.size()), 1, keep);
            EXPECT_DOUBLE_EQ(got, c.want) << c.what;
            EXPECT_EQ(keep, keep_in) << c.what;  // success leaves the flag as it was
            EXPECT_EQ(c.lam, lam_before);
            EXPECT_EQ(c.flux, flux_before);
        }
    }
}

TEST(EvalCFluxes, EqualWavelengthsFail) {
    const V lam{1, 2, 2, 3}, flux{1, 2, 3, 4}, zero(4, 0.0);
    for (int sort_method : {1, 0}) {
        int keep = 1;
        testing::internal::CaptureStdout();
        const double got = EvalCFluxes(lam, flux, zero, 2.0, 1, 3, 1, 3, 0.0, 4, sort_method, keep, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                  "    [StatsVector] λ is not increasing @@@@\n");
        EXPECT_EQ(got, -999.0);
        EXPECT_EQ(keep, 0);
    }
}

TEST(EvalCFluxes, Report) {
    int keep = 1;
    testing::internal::CaptureStdout();
    // The medians 2 and 4 sit at centres 1.5 and 3.5, so at 2.3 the line gives 2 + 2 * 0.8 / 2 =
    // 2.8.
    EvalCFluxes(V{1, 2, 3, 4}, V{2, 2, 4, 4}, V(4, 0.0), 2.3, 1, 2, 3, 4, 0.0, 4, 1, keep, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    [EvalCFluxes]\n"
              "    ... bilambda: 1.00000\n"
              "    ... bflambda: 2.00000\n"
              "    ... rilambda: 3.00000\n"
              "    ... rflambda: 4.00000\n"
              "    ... faux_blu: 0.20000E+01\n"
              "    ... faux_red: 0.40000E+01\n"
              "    ... lambda_c: 2.30000\n"
              "    ... EvalCFluxes: 0.28000E+01\n"
              "    [EvalCFluxes]\n");
}

}  // namespace
}  // namespace vesk
