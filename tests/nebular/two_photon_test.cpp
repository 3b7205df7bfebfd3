#include "nebular/two_photon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/platform.h"
#include "testkit.h"

namespace vesk {
namespace {

using V = std::vector<double>;

TEST(PhotonDecay, WorkedValues) {
    // n_e = 1 cm^-3, 1e4 K: peak at y = 1/2 (2431.4 A); nothing at or below Lyman alpha.
    V lam{1000.0, 1215.7, 2431.4, 5000.0, 10000.0}, em(7, 5.0);
    int keep = 1;
    PhotonDecay(lam, em, 10000.0, 1.0, 5, "", keep);
    EXPECT_EQ(keep, 1);
    const V want{0.0, 0.0, 7.18876, 3.03727, 1.11406};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(em[i], want[i], 5e-6) << lam[i];
    EXPECT_EQ(em[5], 0.0);  // beyond n the array is cleared
    EXPECT_EQ(em[6], 0.0);
}

TEST(PhotonDecay, CollisionalDeexcitation) {
    // 1 + n_e q / A: collisions empty the 2s level at high density.
    auto at = [](double T, double ne) {
        V lam{5000.0}, em(1);
        int keep = 1;
        PhotonDecay(lam, em, T, ne, 1, "", keep);
        EXPECT_EQ(keep, 1);
        return em[0];
    };
    const double q = 0.000592 - 6.1e-9 * 10000.0;
    EXPECT_NEAR(at(10000.0, 1e4) / at(10000.0, 1.0), (1.0 + q / 8.2249) / (1.0 + 1e4 * q / 8.2249), 1e-14);
    // Above 97 049 K the fitted rate would turn negative: taken as 0, so no
    // density can make the emission negative or infinite.
    EXPECT_EQ(at(1.2e5, 1e6), at(1.2e5, 0.0));
    EXPECT_GT(at(1.2e5, 1e6), 0.0);
}

TEST(PhotonDecay, Echo) {
    V lam{5000.0}, em(1);
    int keep = 1;
    testing::internal::CaptureStdout();
    PhotonDecay(lam, em, 10000.0, 1.0, 1, "", keep, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PhotonDecay]\n"
              "    ... Telectro: 0.10000E+05\n"
              "    ... alphaeff: 0.83734E-13\n"
              "    ... q2t_coll: 0.53100E-03\n"
              "    ... Nlambdas: 1\n"
              "    [PhotonDecay]\n");
}

TEST(PhotonDecay, FlagNotOneIsReportedAndLogged) {
    testkit::TempDir dir;
    platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
    V lam{5000.0}, em{4.0};
    int keep = 0;
    testing::internal::CaptureStdout();
    PhotonDecay(lam, em, 10000.0, 1.0, 1, "run.LOG", keep);
    const std::string block =
        "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [PhotonDecay] IsKeepOn not equal to 1@\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), block);
    EXPECT_EQ(testkit::slurp("run.LOG"), block + "    VESK - 2024/3/7 -- 9:5:3:42\n");
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(em[0], 4.0);
    platform::set_clock_for_tests(nullptr);
}

TEST(PhotonDecay, RefusedConditionsAreSilent) {
    for (auto tn : {std::pair{0.0, 1.0}, std::pair{-5.0, 1.0}, std::pair{1e4, -1.0}}) {
        V lam{5000.0}, em{4.0};
        int keep = 1;
        testing::internal::CaptureStdout();
        PhotonDecay(lam, em, tn.first, tn.second, 1, "", keep);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(keep, 0);
        EXPECT_EQ(em[0], 4.0);
    }
}

}  // namespace
}  // namespace vesk
