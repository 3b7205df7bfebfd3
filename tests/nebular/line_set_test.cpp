#include "nebular/line_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk {
namespace {

using V = std::vector<double>;

struct Set {
    NebularLines lines;
    V lambda, energy;
    double e_beta = 0.0;
    std::string out;
    int keep = 1;
};

Set line_set(double T, double ne, double Z = 0.004) {
    Set s;
    s.lines = NebularLineIntensities(T, ne, Z, s.keep);
    s.lambda.assign(70, -5.0);
    s.energy.assign(70, -5.0);
    testing::internal::CaptureStdout();
    s.e_beta = NebularLineStore(s.lines, s.lambda, s.energy);
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

TEST(NebularLines, HBetaEnergyAndControlLine) {
    const Set s = line_set(1e4, 100.0);
    EXPECT_EQ(s.keep, 1);
    EXPECT_EQ(s.out, "    ... Control test for Hβ: 0.47646E-12 [erg/s/NLyC]\n");
    EXPECT_NEAR(s.energy[2], 4.7646e-13, 1e-17);
    EXPECT_EQ(s.energy[2], s.e_beta);
    EXPECT_NEAR(s.energy[3], 1.36411e-12, 1e-17);  // H-alpha: 2.863 E_beta
    EXPECT_EQ(s.lines.alp_H_Te, 2.59);
    EXPECT_EQ(s.lines.alp_HBTe, 0.302);
    EXPECT_NEAR(line_set(5000.0, 100.0).e_beta, 4.8333e-13, 1e-17);
    EXPECT_NEAR(line_set(20000.0, 100.0).e_beta, 4.6006e-13, 1e-17);
    // Entries beyond the set keep their contents.
    for (std::size_t k = 63; k < s.lambda.size(); ++k) {
        EXPECT_EQ(s.lambda[k], -5.0);
        EXPECT_EQ(s.energy[k], -5.0);
    }
}

TEST(NebularLines, Wavelengths) {
    const Set s = line_set(1e4, 100.0);
    EXPECT_EQ(s.lambda[0], 4101.734);
    EXPECT_EQ(s.lambda[3], 6562.82);
    EXPECT_EQ(s.lambda[24], 8750.5);
    EXPECT_EQ(s.lambda[36], 4068.60009765625);  // held in single precision
    EXPECT_EQ(s.lambda[62], static_cast<double>(10336.41f));
    // Lines 34 and 35 share their wavelengths with hydrogen lines 6 and 5.
    EXPECT_EQ(s.lambda[33], s.lambda[5]);
    EXPECT_EQ(s.lambda[34], s.lambda[4]);
    for (int k = 1; k <= NumTNebl; ++k) EXPECT_GT(s.lambda[static_cast<std::size_t>(k - 1)], 0.0);
}

TEST(NebularLines, LimitsAndNodes) {
    // Outside the grids the nearer end holds; the last node gives its own column.
    struct Case {
        double T, ne, T_same, ne_same;
    } cases[] = {
        {3000.0, 100.0, 5000.0, 100.0},
        {25000.0, 100.0, 20000.0, 100.0},
        {1e4, 10.0, 1e4, 100.0},
        {1e4, 1e8, 1e4, 1e6},
    };
    for (auto c : cases) {
        const Set a = line_set(c.T, c.ne), b = line_set(c.T_same, c.ne_same);
        EXPECT_EQ(a.energy, b.energy) << c.T << " " << c.ne;
        EXPECT_EQ(a.lines.alp_H_Te, b.lines.alp_H_Te);
    }
    const Set hot = line_set(20000.0, 1e6);
    EXPECT_DOUBLE_EQ(hot.lines.intensity[3], 2.725);
    EXPECT_DOUBLE_EQ(hot.lines.alp_H_Te, 1.43);
    EXPECT_DOUBLE_EQ(hot.lines.alp_HBTe, 0.162);
    // Linear in the density itself: midway between 100 and 1e4 cm^-3.
    EXPECT_NEAR(line_set(1e4, 5050.0).lines.intensity[3], 2.855, 1e-12);
    // And in the temperature itself: 7500 K is midway between 5000 and 1e4 K.
    EXPECT_NEAR(line_set(7500.0, 100.0).lines.alp_H_Te, (4.54 + 2.59) / 2.0, 1e-12);
}

TEST(NebularLines, Metallicity) {
    auto I = [](double Z, int k) { return line_set(1e4, 100.0, Z).lines.intensity[static_cast<std::size_t>(k - 1)]; };
    const double set1 = 3.159f, set2 = 4.752f, set3 = 4.081f;  // line 43, [O III] 5007
    EXPECT_EQ(I(0.0001, 43), set1);
    EXPECT_EQ(I(0.0004, 43), set1);
    EXPECT_EQ(I(0.004, 43), set2);
    EXPECT_EQ(I(0.008, 43), set3);
    EXPECT_EQ(I(0.02, 43), set3);
    EXPECT_NEAR(I(0.006, 43), 4.4165, 1e-6);
    EXPECT_NEAR(I(0.0022, 43), (set1 + set2) / 2.0, 1e-12);
    EXPECT_NEAR(I(0.0022, 32), (double{0.489f} + double{1.791f}) / 2.0, 1e-12);  // [O II] 3727
}

}  // namespace
}  // namespace vesk
