#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/threshold.h"

namespace vesk {
namespace {

struct Library {
    std::vector<double> popx, aux, ages, fnorm, mst;
    std::vector<int> iori, inew;
    double lage = -1, mage = -1;
    int numfinal = -1;
    std::string text;
    Library(std::vector<double> log_ages, std::vector<double> light, double factor = 1.0) {
        popx.push_back(factor);
        for (double l : light) popx.push_back(l);
        popx.push_back(0.3);  // an extinction parameter, only copied
        for (double la : log_ages) ages.push_back(la < 0 ? 0.0 : std::pow(10.0, la));
        fnorm.assign(ages.size(), 1.0);
        mst.assign(ages.size(), 1.0);
        aux.assign(popx.size(), -1.0);
        iori.assign(ages.size(), -1);
        inew.assign(ages.size(), -1);
    }
    std::vector<int> run(double threshold, int num_mets, int verbose = 0) {
        testing::internal::CaptureStdout();
        Threshold_c(popx, aux, ages, fnorm, mst, iori, inew, threshold, lage, mage, 0.0, 1.0, 1.0,
                    static_cast<int>(popx.size()), static_cast<int>(ages.size()), num_mets, numfinal, verbose);
        text = testing::internal::GetCapturedStdout();
        return std::vector<int>(inew.begin(), inew.begin() + std::max(numfinal, 0));
    }
};

TEST(Threshold_c, AgeWindowAndSelections) {
    struct Case {
        const char* what;
        std::vector<double> log_ages, light;
        double threshold;
        int num_mets;
        std::vector<int> retained;
        int J;
    };
    const Case cases[] = {
        // All light in the first: the first window holds it, cut 9.02.
        {"all light in one", {9.0, 8.5, 9.5, 9.01, 8.0, 9.015}, {1, 0, 0, 0, 0, 0}, 0.05, 1, {1, 2, 4, 5, 6}, 2},
        // Equal light at 7.955 and 8.045: windows 1 to 4 empty, the fifth full.
        {"two around the mean", {7.955, 8.045, 8.5, 7.0, 8.0, 6.0}, {1, 1, 0, 0, 0, 0}, 0.05, 1, {1, 2, 4, 5, 6}, 6},
        // threshold above 1: no window measured, cut at the mean + 0.01.
        {"threshold above one", {9.0, 8.5, 9.5, 9.05, 8.0, 9.02}, {1, 0, 0, 0, 0, 0}, 1.5, 1, {1, 2, 5}, 1},
    };
    for (const Case& cs : cases) {
        Library lib(cs.log_ages, cs.light);
        auto got = lib.run(cs.threshold, cs.num_mets, 1);
        EXPECT_EQ(got, cs.retained) << cs.what;
        EXPECT_NE(lib.text.find("    ...        j: " + std::to_string(cs.J) + "\n"), std::string::npos)
            << cs.what << lib.text;
        for (std::size_t k = got.size(); k < lib.inew.size(); ++k) EXPECT_EQ(lib.inew[k], 0);
    }
}

TEST(Threshold_c, FallsBackToTwoAgeStepsPerMetallicity) {
    // Three components, one metallicity: 2 / 1 <= 2, so the second selection
    // (within 0.2 of the mean 9.0) replaces the first and the count of two
    // is reported.
    Library lib({9.0, 8.5, 9.15}, {1, 0, 0});
    EXPECT_EQ(lib.run(0.05, 1), (std::vector<int>{1, 3}));
    EXPECT_NE(lib.text.find("Something wrong check.... "), std::string::npos);
    EXPECT_DOUBLE_EQ(lib.lage, 9.0);
    // Normalised weights and the index sort by weight.
    EXPECT_DOUBLE_EQ(lib.aux[1], 1.0);
    EXPECT_DOUBLE_EQ(lib.aux[4], 0.3);
    EXPECT_EQ(lib.iori.back(), 1);
}

TEST(Threshold_c, MetallicityCountBelowOneIsTakenAsOne) {
    Library lib({9.0, 8.5, 9.5, 9.01, 8.0, 9.015}, {1, 0, 0, 0, 0, 0});
    auto got = lib.run(0.05, 0);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 4, 5, 6}));
    EXPECT_NE(lib.text.find("[Threshold_c] num_mets < 1: taken as 1"), std::string::npos);
}

TEST(Threshold_c, RetainAllAndAgeZero) {
    Library none({9.0, 8.0, 7.0}, {0, 0, 0});
    EXPECT_EQ(none.run(0.05, 1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(none.lage, 0.0);
    EXPECT_EQ(none.aux[0], -1.0);  // not written

    Library negative({9.0, 8.0, 7.0}, {1, 1, 1});
    negative.ages[1] = -5.0;
    EXPECT_EQ(negative.run(0.05, 1), (std::vector<int>{1, 2, 3}));

    // Age 0 counts with log age 4 in both means.
    Library young({-1.0, 6.0}, {1, 1});
    young.run(0.05, 1);
    EXPECT_DOUBLE_EQ(young.lage, 5.0);
    EXPECT_DOUBLE_EQ(young.mage, 5.0);
}

}  // namespace
}  // namespace vesk
