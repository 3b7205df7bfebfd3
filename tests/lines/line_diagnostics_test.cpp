/*
 * Follows the path from line fluxes to a spectral class. Flux pairs become ratios and logarithms
 * with errors, a point in the plane of the two logarithms is integrated into class probabilities
 * in percent, and these together with the point give a class number. The numerical steps are
 * tested alone first, then classify on fixtures whose logarithms are set directly, and last the
 * ratio routines and their echo. The value -999 stands for a missing result throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lines/line_diagnostics.h"
#include "line_call_fixture.h"
#include "reference_blocks.h"

namespace vesk {
namespace {

using testlines::CallFixture;
using namespace row;

// Chains the three steps in the order they depend on each other: the probabilities give a first
// class, which is then passed on with the point itself for the final one. Both errors are fixed at
// 0.05.
int point_class(double x, double y, ClassProbabilities* out = nullptr) {
    const ClassProbabilities p = probabilities(x, 0.05, y, 0.05);
    if (out) *out = p;
    return class_from_mean_point(class_from_probabilities(p), x, y);
}

TEST(ClassProbabilities, AgreeWithAnIndependentIntegral) {
    const auto rows = testlines::read_blocks("class_refs.txt").at("points");
    ASSERT_EQ(rows.size(), 9u);
    // Each row holds x, y and then the six reference percentages in the order of the array below.
    for (const auto& r : rows) {
        const ClassProbabilities p = probabilities(r[0], 0.05, r[1], 0.05);
        const double ours[6] = {p.psf, p.sf, p.com, p.kew, p.lin, p.sey};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(ours[i], r[2 + i], 1e-3) << r[0] << " " << r[1] << " " << i;
    }
    // The worked values.
    ClassProbabilities p;
    // At (-1, -1) psf equals sf, so their difference is under 50 and the class is 0. At (0, 0) com
    // and kew share the total, 21.2535 + 78.7462 = 99.9997, and lin equals kew.
    EXPECT_EQ(point_class(-1.0, -1.0, &p), 0);
    EXPECT_NEAR(p.psf, 99.9997, 1e-4);
    EXPECT_NEAR(p.sf, 99.9997, 1e-4);
    EXPECT_EQ(point_class(0.0, 0.0, &p), 3);
    EXPECT_NEAR(p.com, 21.2535, 1e-4);
    EXPECT_NEAR(p.kew, 78.7462, 1e-4);
    EXPECT_NEAR(p.lin, 78.7462, 1e-4);
}

TEST(ClassProbabilities, HugeErrorsSumABoundedNumberOfColumns) {
    // Up to an error of about 1667 the step stays 0.01; beyond, the column
    // count is bounded and the sums stay finite and within 100.
    struct Case {
        double sx;
        int columns;
    };
    // The counts fit a range 12 sx wide: 12 * 1000 / 0.01 + 1 = 1200001. At 1.0e4 the same step
    // would need 12 million columns, so the step grows and the count stays at 2000001. Without
    // that bound a huge error would make the sum run almost endlessly.
    for (const Case c : {Case{1.0, 1201}, Case{1000.0, 1200001}, Case{1.0e4, 2000001}, Case{1.0e9, 2000001}}) {
        int columns = 0;
        const ClassProbabilities p = probabilities(-0.3, c.sx, 0.2, 0.5, &columns);
        EXPECT_NEAR(columns, c.columns, 1) << c.sx;
        for (double v : {p.psf, p.sf, p.com, p.kew, p.lin, p.sey}) {
            EXPECT_TRUE(std::isfinite(v)) << c.sx;
            EXPECT_LE(std::fabs(v), 100.0 + 1e-9) << c.sx;
        }
    }
}

TEST(ClassProbabilities, ClassesOfPoints) {
    struct Case {
        double x, y;
        int flag;
    };
    for (const Case c : {Case{-1.0, -1.0, 0}, Case{0.0, 0.0, 3}, Case{-0.3, 1.0, 4}, Case{0.3, 0.0, 3},
                         Case{-0.2, 0.0, 2}, Case{-0.5, 0.1, 1}, Case{-0.7, 0.3, 0}})
        EXPECT_EQ(point_class(c.x, c.y), c.flag) << c.x << " " << c.y;
    // Equal largest probabilities keep the first: sf + com equal to sf
    // leaves sf, star-forming unless sf - psf < 50; with sf + com the
    // largest, com = sf gives 0.
    ClassProbabilities tie;
    // The difference 60 - 5 = 55 reaches 50 and gives 1; raising psf to 15 leaves 45 and gives 0.
    // That psf of 15 is still in place for the two com cases below.
    tie.sf = 60, tie.psf = 5;
    EXPECT_EQ(class_from_probabilities(tie), 1);
    tie.psf = 15;
    EXPECT_EQ(class_from_probabilities(tie), 0);
    tie.sf = tie.com = 30;
    EXPECT_EQ(class_from_probabilities(tie), 0);
    tie.com = 30.0001;
    EXPECT_EQ(class_from_probabilities(tie), 1);
    // [NII]/Halpha alone.
    for (const auto& [x, flag] : std::vector<std::pair<double, int>>{{-0.4, 1}, {-0.3, 2}, {-0.2, 2}, {-0.1, 6}})
        EXPECT_EQ(class_from_nii(x), flag) << x;
}

TEST(ClassProbabilities, ColumnsOfTheSum) {
    int n = 0;
    // An error of 0.05 gives 121 columns, which is 0.6 / 0.005 + 1, so small errors use a finer
    // step than 0.01. For 0.15 the count is 180, one below 1.8 / 0.01 + 1, so these exact values
    // also pin how the end of the range is handled.
    for (const auto& [sx, cols] : std::vector<std::pair<double, int>>{{0.05, 121}, {0.2, 241}, {0.15, 180}}) {
        probabilities(0.0, sx, 0.0, 0.05, &n);
        EXPECT_EQ(n, cols) << sx;
    }
}

// A fixture with Halpha, [NII] 6584, Hbeta and [OIII] 5007 usable and the
// ratios of the three blocks set to (x, y) with errors (sx, sy).
struct Diagram : CallFixture {
    // Only the logarithms and their errors are filled. The plain ratios stay at -999, so classify
    // has to work without them.
    Diagram(double x, double y, double sx = 0.05, double sy = 0.05) {
        for (int k : {Halpha, NII6584, Hbeta, OIII5007}) physical(k) = 1;
        for (int b = 1; b <= 3; ++b) {
            r[1](b) = x;
            r[3](b) = sx;
            r[5](b) = y;
            r[7](b) = sy;
        }
    }
};

TEST(Classify, RangesErrorsAndTheReport) {
    struct Case {
        double y, sx;
        int flag;
        bool report;
    };
    // The limit y = 2 is inclusive. A zero or NaN error is refused before anything is printed, and
    // the probabilities then remain 0.
    for (const Case c : {Case{2.0, 0.05, 4, true}, Case{2.0001, 0.05, -999, false}, Case{0.3, 0.0, -999, false},
                         Case{0.3, std::nan(""), -999, false}}) {
        Diagram d(-0.7, c.y, c.sx);
        testing::internal::CaptureStdout();
        classify(d.c);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(d.c.flag_bpt, c.flag) << c.y << " " << c.sx;
        EXPECT_EQ(!out.empty(), c.report) << c.y << " " << c.sx;
        if (!c.report) {
            EXPECT_EQ(d.c.prob.sf, 0.0);
        }
    }
    Diagram d(-0.7, 0.3);
    // The other two blocks are valid, so this shows that a single block out of range is enough to
    // leave the class at -999.
    d.r[5](2) = 2.0001;  // one block out of range
    classify(d.c);
    EXPECT_EQ(d.c.flag_bpt, -999);

    // Hbeta unusable: the class from [NII]/Halpha alone.
    Diagram n(-0.1, 0.3);
    n.physical(Hbeta) = 0;
    classify(n.c);
    EXPECT_EQ(n.c.flag_bpt, 6);

    Diagram g(-1.0, -1.0);
    testing::internal::CaptureStdout();
    classify(g.c);
    // The whole text is compared, so spacing counts. The 99.9997 of the worked values appears as
    // 100.000 at three decimals.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n"
              "    Prob_PSF:           100.000\n"
              "    Prob__SF:           100.000\n"
              "    Prob_COM:             0.000\n"
              "    Prob_Kew:             0.000\n"
              "    Prob_Lin:             0.000\n"
              "    Prob_Sey:             0.000\n"
              "    Prob_Lin+Prob_Sey:    0.000\n"
              "    Total Probability:  100.000\n");
    EXPECT_EQ(g.c.flag_bpt, 0);
}

TEST(Ratios, ValuesErrorsAndTheirEcho) {
    CallFixture x;
    x.line(Halpha, 100.0, 2.0);
    x.line(NII6584, 10.0, 2.0);
    for (int b = 1; b <= 3; ++b) {
        // Relative errors of 3 % and 4 % add in quadrature to 5 %. The ratio 0.1 then has error
        // 0.005, and its logarithm 0.43429448 * 0.05 = 0.02171, the factor being 1 / ln 10.
        x.c.err(Halpha, b, 6) = 3.0 * x.c.fit(Halpha, b, 6) / 100.0;
        x.c.err(NII6584, b, 6) = 4.0 * x.c.fit(NII6584, b, 6) / 100.0;
    }
    // A missing error spoils only the errors derived from it: block 3 still gets its ratio and
    // logarithm, as the echo shows. The percentage is 100 * error / |value|, so -999 over 0.1
    // prints as -999000.
    x.c.err(NII6584, 3, 6) = -999.0;
    x.c.verbose = true;
    testing::internal::CaptureStdout();
    nii_halpha_ratios(x.c);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(x.r[0](1), 0.1, 1e-15);
    EXPECT_NEAR(x.r[1](1), -1.0, 1e-15);
    EXPECT_NEAR(x.r[2](1), 0.1 * 0.05, 1e-15);
    EXPECT_NEAR(x.r[3](1), 0.43429448 * 0.05, 1e-15);
    EXPECT_EQ(x.r[2](3), -999.0);
    EXPECT_EQ(x.r[3](3), -999.0);
    EXPECT_EQ(out,
              "    N2Halpha                    -> Not corrected for extinction\n"
              "    +0.10000  +/-  0.00500 ==>   5.00000 %\n"
              "    +0.10000  +/-  0.00500 ==>   5.00000 %\n"
              "    +0.10000  +/-  -999.00000 ==>   -999000.00000 %\n"
              "    log_N2Ha                    -> Not corrected for extinction\n"
              "    -1.00000  +/-  0.02171 ==>   2.17147 %\n"
              "    -1.00000  +/-  0.02171 ==>   2.17147 %\n"
              "    -1.00000  +/-  -999.00000 ==>   -99900.00000 %\n");
    // A block whose fluxes are not both positive keeps its entry values; a
    // ratio of 1 has a logarithm written without a sign.
    CallFixture y;
    y.line(Hbeta, 10.0, 2.0);
    y.line(OIII5007, 10.0, 2.0);
    // Zero flux makes the block 2 ratio undefined, so its -999 must survive. The other blocks have
    // equal fluxes, ratio 1 and logarithm 0.
    y.c.fit(Hbeta, 2, 6) = 0.0;
    y.c.verbose = true;
    testing::internal::CaptureStdout();
    oiii_hbeta_ratios(y.c);
    const std::string out2 = testing::internal::GetCapturedStdout();
    EXPECT_EQ(y.r[4](1), 1.0);
    EXPECT_EQ(y.r[4](2), -999.0);
    EXPECT_NE(out2.find("log_O3Hb                    -> Not corrected for extinction\n    0.00000  +/-"),
              std::string::npos)
        << out2;
}

}  // namespace
}  // namespace vesk
