#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/cross_correlation.h"

namespace vesk {
namespace {

struct Screen {
    std::vector<double> lam, flux, out;
    double a = 0, b = 0;
    int count = 0;
    std::string text;
    explicit Screen(int n) : lam(n), flux(n), out(n, 123.0) {
        for (int i = 0; i < n; ++i) {
            lam[i] = 5000.0 + i;
            flux[i] = 10.0 + 0.06 * ((i * 37) % 11 - 5);
        }
    }
    void run(int verbose = 0) {
        testing::internal::CaptureStdout();
        CrossCorrelation(lam, flux, "", a, b, static_cast<int>(lam.size()), count, "", 1, verbose, out);
        text = testing::internal::GetCapturedStdout();
    }
};

TEST(CrossCorrelation, KeepsOneFeatureWithItsNeighboursAndReturns) {
    Screen s(400);
    s.flux[200] += 5.0;
    s.run();
    EXPECT_EQ(s.a, -999.0);
    EXPECT_EQ(s.b, -999.0);
    EXPECT_EQ(s.count, -999);
    for (int i = 0; i < 400; ++i) {
        if (i >= 190 && i <= 210) {
            EXPECT_NE(s.out[i], 0.0) << i;
        } else {
            EXPECT_EQ(s.out[i], 0.0) << i;
        }
    }
    EXPECT_GT(s.out[200], 4.0);
    // One line of five numbers per point, whatever the print switch.
    std::istringstream lines(s.text);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        std::istringstream items(line);
        double v;
        int k = 0;
        while (items >> v) ++k;
        EXPECT_EQ(k, 5) << line;
        ++n;
    }
    EXPECT_EQ(n, 400);
}

TEST(CrossCorrelation, FeaturesNearTheEndsAreDropped) {
    Screen s(400);
    s.flux[12] += 5.0;
    s.flux[388] += 5.0;
    s.run();
    // The spikes and their neighbours within 20 Å of the ends are zero; the
    // neighbours farther in (up to ten points from the spike) keep theirs.
    for (int i = 0; i < 400; ++i) {
        if (i <= 20 || i >= 379 || (i > 22 && i < 378)) {
            EXPECT_EQ(s.out[i], 0.0) << i;
        }
    }
    EXPECT_NE(s.out[22], 0.0);

    // Points without positive flux do not count for the usable range: with
    // the first three at 0 it starts at 5003 Å, so a spike at 5021 Å lies
    // within 20 Å of it.
    Screen z(400);
    for (int i = 0; i < 3; ++i) z.flux[i] = 0.0;
    z.flux[21] += 5.0;
    z.flux[200] += 5.0;
    z.run();
    EXPECT_EQ(z.out[21], 0.0);
    EXPECT_GT(z.out[200], 4.0);
}

TEST(CrossCorrelation, RobustScale) {
    // Equal residuals: the deviation of the median is 0, the plain
    // deviation (0 here) is the scale.
    EXPECT_EQ(sigmarobust(std::vector<double>(9, 2.0)), 0.0);
    // Median absolute deviation 0 with one outlier: plain deviation.
    std::vector<double> r(10, 1.0);
    r[3] = 11.0;
    EXPECT_NEAR(sigmarobust(r), std::sqrt(90.0 / 9.0), 1e-6);
    // Gaussian-like data: near the standard deviation.
    std::vector<double> g;
    for (int i = 1; i < 2000; ++i) g.push_back(std::sqrt(2.0) * std::erfc(2.0 * i / 2000.0) * (i % 2 ? 1 : -1));
    EXPECT_GT(sigmarobust(g), 0.0);
    // Too few points refused without a crash.
    Screen s(1);
    s.run();
    EXPECT_NE(s.text.find("[CrossCorrelation] too few points"), std::string::npos);
}

}  // namespace
}  // namespace vesk
