/*
 * Checks BracketingM, which turns two starting points into three around a minimum, and
 * GoldenSlumbers, which narrows such a triple to xmin and returns the value there. Several of the
 * functions searched count their calls, so the tests bound the cost as well as the result. A
 * constant function has no minimum to bracket and must end at the iteration cap with a warning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "numeric/line_search.h"

namespace vesk {
namespace {

TEST(BracketingM, ParabolaInOneStep) {
    int calls = 0;
    LineFunction f = [&](double& x) {
        ++calls;
        return (x - 2.0) * (x - 2.0);
    };
    struct Case {
        double ax, bx;
    };
    // Downhill as given, and uphill (exchanged before the first expansion).
    for (Case cs : {Case{0.0, 1.0}, Case{1.0, 0.0}}) {
        calls = 0;
        double ax = cs.ax, bx = cs.bx, cx, fa, fb, fc;
        // The first three evaluations are at 0, 1 and 1 + 1.618034 * 1 = 2.618034; the fourth is
        // at the vertex of the parabola through them, 2.0. The triple then moves up to 1, 2,
        // 2.618034.
        BracketingM(ax, bx, cx, fa, fb, fc, f);
        EXPECT_DOUBLE_EQ(ax, 1.0);
        EXPECT_NEAR(bx, 2.0, 1e-14);
        EXPECT_DOUBLE_EQ(cx, 2.618034);
        EXPECT_DOUBLE_EQ(fa, 1.0);
        EXPECT_LT(fb, fa);
        EXPECT_LT(fb, fc);
        EXPECT_EQ(calls, 4);
    }
}

TEST(BracketingM, BracketsAFarMinimum) {
    LineFunction f = [](double& x) { return std::cosh(x - 40.0); };
    double ax = 0.0, bx = 1.0, cx, fa, fb, fc;
    BracketingM(ax, bx, cx, fa, fb, fc, f);
    // The triple may run in either direction, hence min and max.
    EXPECT_LT(std::min(ax, cx), 40.0);
    EXPECT_GT(std::max(ax, cx), 40.0);
    EXPECT_LT(fb, fa);
    EXPECT_LT(fb, fc);
}

TEST(LineSearch, ConstantFunctionWarnsAfterTheCap) {
    int calls = 0;
    LineFunction f = [&](double&) {
        ++calls;
        return 0.0;
    };
    double ax = 0.0, bx = 1.0, cx, fa, fb, fc;
    testing::internal::CaptureStdout();
    BracketingM(ax, bx, cx, fa, fb, fc, f);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text,
              "    ... WARNING bracketing has more than 100 iterations\n"
              "    ... Usually this happens when there are ZERO arrays\n");
    // Three starting evaluations, then at most two in each of at most 101 passes.
    EXPECT_LE(calls, 3 + 2 * 101);

    double xmin;
    testing::internal::CaptureStdout();
    // Each golden-section step keeps about 0.618 of the interval, so 100 steps only bring 1e30
    // down to about 1e9, far from so small a tolerance.
    double v = GoldenSlumbers(0.0, 1.0, 1e30, 1e-300, xmin, f);
    text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, 0.0);
    EXPECT_NE(text.find("    ... WARNING GoldenSlumbers has more than 100 iterations\n"), std::string::npos);
}

TEST(GoldenSlumbers, FindsTheMinimumOfAParabola) {
    struct Case {
        double ax, bx, cx, tol, centre;
    };
    const Case cases[] = {{1.0, 2.0, 2.618034, 1e-6, 2.0}, {-3.0, 0.5, 1.0, 1e-8, 0.3}, {10.0, 5.0, 0.0, 1e-6, 4.0}};
    for (const Case& cs : cases) {
        int calls = 0;
        LineFunction f = [&](double& x) {
            ++calls;
            return (x - cs.centre) * (x - cs.centre) + 1.0;
        };
        double xmin = -1;
        double v = GoldenSlumbers(cs.ax, cs.bx, cs.cx, cs.tol, xmin, f);
        // Near the minimum the function changes by the square of the distance, so below about 1e-8
        // rounding hides the difference; the position is therefore held to a looser bound than the
        // value.
        EXPECT_NEAR(xmin, cs.centre, 1e-4 * std::max(1.0, std::fabs(cs.centre)));
        EXPECT_NEAR(v, 1.0, 1e-8);
        EXPECT_LT(calls, 2 + 101);
    }
    // Equal values at the end: the second point wins (a tolerance so wide
    // that no step is made leaves x2 = bx).
    LineFunction flat = [](double&) { return 5.0; };
    double xmin;
    GoldenSlumbers(0.0, 1.0, 2.0, 10.0, xmin, flat);
    EXPECT_EQ(xmin, 1.0);
}

}  // namespace
}  // namespace vesk
