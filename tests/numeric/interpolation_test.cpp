/*
 * Checks four table interpolators on small tables, on lines and polynomials they must reproduce
 * and, for two of them, on values read from akima.txt and lagrange.txt. They differ at the edges:
 * LINEAR1_Deg takes both end points, SPLINE1_Deg continues its curve below the table but gives 0.0
 * above it, AkimaInterp refuses the last abscissa and x = 0.0, and LagrangeInt gives 0.0 at both
 * ends. LINEAR1_Deg also keeps an interval index between calls, shared by its callers, so the
 * order of calls matters to the tests that read it.
 */
#include "numeric/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reference_table.h"

namespace vesk {
namespace {

using V = std::vector<double>;

double linear(double x, const V& xs, const V& ys, int& ilast, int verbose = 0) {
    // -1.0 is not a value the tests expect, so a call that leaves y unwritten shows up, even where
    // 0.0 is wanted.
    double y = -1.0;
    LINEAR1_Deg(x, y, xs, ys, static_cast<int>(xs.size()), ilast, verbose);
    return y;
}

TEST(Linear1Deg, ValuesInsideAndOutsideTheTable) {
    const V xs{1, 2, 3}, ys{10, 20, 30};
    // 2.5 gives 20 + 10 * 0.5 = 25. The end points 1 and 3 count as inside; 0.5 and 3.5 are
    // outside and give 0.0.
    struct Case { double x, want; } cases[] = {{2.5, 25}, {3, 30}, {1, 10}, {2, 20}, {1.25, 12.5}, {0.5, 0}, {3.5, 0}};
    for (auto c : cases) {
        int ilast = -999;
        EXPECT_DOUBLE_EQ(linear(c.x, xs, ys, ilast), c.want) << "x = " << c.x;
    }
}

TEST(Linear1Deg, KeptIndexResetAndLeftAloneOutsideTheTable) {
    const V xs{1, 2, 3, 4, 5}, ys{1, 4, 9, 16, 25};
    int ilast = 0;
    // 4.5 lies in interval 4, counted from 1, so the value is 16 + 9 * 0.5 = 20.5. ilast reports
    // the index from before the search and linear1_kept_index the one after it, which is why the
    // two differ below.
    EXPECT_DOUBLE_EQ(linear(4.5, xs, ys, ilast), 20.5);
    EXPECT_EQ(ilast, 1);  // the kept index as it stood at entry, after the reset
    EXPECT_EQ(linear1_kept_index(), 4);
    // Calls outside the table do not move the kept index, so the entry value reported afterwards
    // is the 4 of the first call.
    EXPECT_DOUBLE_EQ(linear(7.0, xs, ys, ilast), 0.0);
    EXPECT_DOUBLE_EQ(linear(0.0, xs, ys, ilast), 0.0);
    EXPECT_EQ(linear1_kept_index(), 4);
    EXPECT_EQ(ilast, 4);
}

TEST(Linear1Deg, AnyOrderOfAbscissaeAndAlternatingTablesGiveTheInterpolant) {
    // The search walks from wherever the previous call (of any caller) left
    // it; the values must not depend on that.
    V lx, ly;
    for (int i = 1; i <= 40; ++i) {
        lx.push_back(i + 0.1 * std::sin(i));
        ly.push_back(std::cos(0.3 * i));
    }
    const V sx{2.0, 7.0, 9.0}, sy{1.0, -1.0, 5.0};
    // Scans from the first interval without any memory of earlier calls, and gives 0.0 outside the
    // table as LINEAR1_Deg does.
    auto brute = [](double x, const V& xs, const V& ys) {
        for (std::size_t i = 0; i + 1 < xs.size(); ++i)
            if (xs[i] <= x && x <= xs[i + 1])
                return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
        return 0.0;
    };
    int ilong = -999, ishort = -999;
    // The probes jump back and forth to force long walks both ways. The long table starts at 1 +
    // 0.1 sin 1, about 1.084, so 1.05 and 0.5 are outside and must give 0.0, while 40.05 is just
    // inside its end at about 40.075.
    const double probes[] = {39.5, 3.3, 20.0, 1.05, 38.0, 12.7, 40.05, 0.5, 25.25};
    for (double p : probes) {
        EXPECT_NEAR(linear(p, lx, ly, ilong), brute(p, lx, ly), 1e-14) << p;
        // q stays from 2 to just below 9, inside the short table: 39.5 gives 2 + 4.5 = 6.5.
        const double q = 2.0 + std::fmod(p, 7.0);
        EXPECT_NEAR(linear(q, sx, sy, ishort), brute(q, sx, sy), 1e-14) << q;
        // The short table has two intervals, so an index left high by the long table must have
        // come down to 1 or 2.
        EXPECT_LE(linear1_kept_index(), 2);
    }
}

TEST(Linear1Deg, EchoAndProblemLines) {
    const V xs{1, 2, 3}, ys{10, 20, 30};
    int ilast = -999;
    testing::internal::CaptureStdout();
    // In the echo, ilastnum is the interval found, here 2, and ilastval the index at entry, here
    // 1.
    linear(2.5, xs, ys, ilast, 1);
    linear(0.5, xs, ys, ilast, 1);
    linear(0.5, xs, ys, ilast, 0);  // silent
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [LINEAR1_Deg]\n"
              "    ... nx_value: 2.5000 ==> ny_value: 25.0000\n"
              "    ... ilastnum: 2\n"
              "    ... ilastval: 1\n"
              "    [LINEAR1_Deg]\n"
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [LINEAR1_Deg] Out of allowed range @@@\n"
              "    [LINEAR1_Deg] 0.5000E+00 LT 0.1000E+01\n"
              "    [LINEAR1_Deg] LINEAR1_Deg set = 0.0 @@\n");
}

TEST(Linear1Deg, TablesTooShortGiveZero) {
    int ilast = -999;
    double y = 7.0;
    LINEAR1_Deg(1.0, y, V{1.0}, V{5.0}, 1, ilast);
    EXPECT_EQ(y, 0.0);
    y = 7.0;
    LINEAR1_Deg(1.5, y, V{1.0, 2.0}, V{5.0, 6.0}, 9, ilast);  // n beyond the arrays
    EXPECT_DOUBLE_EQ(y, 5.5);
    LINEAR1_Deg(1.5, y, V{}, V{}, 0, ilast);
    EXPECT_EQ(y, 0.0);
}

TEST(Spline1Deg, TableFromZero) {
    const V t{1, 2, 3}, y{10, 20, 30};
    // The second argument is the last index, not the count: 2 means t[0] to t[2]. The points lie
    // on y = 10x, so -1 giving -10 shows that the curve is continued below the table, whereas 3.5,
    // above it, gives 0.0.
    struct Case { double x, want; } cases[] = {{0, 0}, {3, 30}, {3.5, 0}, {1.5, 15}, {2, 20}, {-1, -10}};
    for (auto c : cases) EXPECT_NEAR(SPLINE1_Deg(2, t, y, c.x), c.want, 1e-12) << c.x;
    EXPECT_EQ(SPLINE1_Deg(2, t, y, std::nan("")), 0.0);
    EXPECT_EQ(SPLINE1_Deg(0, t, y, 1.0), 0.0);   // a single point: no interval
    EXPECT_NEAR(SPLINE1_Deg(5, t, y, 2.5), 25.0, 1e-12);  // n clamped to the table
}

TEST(Spline1Deg, EchoAndProblemLines) {
    const V t{1, 2, 3}, y{10, 20, 30};
    testing::internal::CaptureStdout();
    SPLINE1_Deg(2, t, y, 1.5, 1);
    SPLINE1_Deg(2, t, y, 4.0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [SPLINE1_Deg]\n"
              "    ... x: 0.15000000E+01 ==> y: 0.15000000E+02\n"
              "    [SPLINE1_Deg]\n"
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [SPLINE1_Deg] Out of allowed range @@@\n"
              "    [SPLINE1_Deg] SPLINE1_Deg set = 0.0 @@\n");
}

TEST(AkimaInterp, AgreesWithIndependentLibrary) {
    const auto rows = testref::read_rows("akima.txt");
    ASSERT_GT(rows.size(), 3u);
    // The first two rows hold the table itself; the rows after them hold one x and its expected
    // value.
    const V x = testref::counted(rows[0]), y = testref::counted(rows[1]);
    for (std::size_t r = 2; r < rows.size(); ++r) {
        double v = -1;
        int status = -1;
        AkimaInterp(static_cast<int>(x.size()), rows[r][0], v, x, y, status);
        EXPECT_EQ(status, 1);
        EXPECT_NEAR(v, rows[r][1], 1e-12 * (1 + std::fabs(rows[r][1]))) << "x = " << rows[r][0];
    }
}

TEST(AkimaInterp, RefusalsAndStraightLine) {
    const V x{-2, -1, 0.5, 1, 3, 4}, y{-3, -1, 2, 3, 7, 9};  // y = 2x + 1
    struct Case { double at; int status; double want; } cases[] = {
        {-1.5, 1, -2.0}, {0.75, 1, 2.5}, {3.9, 1, 8.8}, {-2.0, 1, -3.0},
        {0.0, 0, 0.0},    // exactly 0.0 is refused even inside the table
        {4.0, 0, 0.0},    // the last abscissa is refused
        {-2.5, 0, 0.0}, {5.0, 0, 0.0}, {std::nan(""), 0, 0.0}};
    // Status 1 goes with a value on the line, status 0 with a refusal and a value of 0.0. The
    // accepted range includes the first abscissa, -2, but not the last, 4.
    for (auto c : cases) {
        double v = -1;
        int status = -1;
        AkimaInterp(6, c.at, v, x, y, status);
        EXPECT_EQ(status, c.status) << c.at;
        EXPECT_NEAR(v, c.want, 1e-12) << c.at;
    }
    double v = -1;
    int status = -1;
    AkimaInterp(2, 1.5, v, V{1, 2}, V{1, 2}, status);  // too short for the end slopes
    EXPECT_EQ(status, 0);
    EXPECT_EQ(v, 0.0);
}

TEST(AkimaInterp, ProblemLinesOnlyWithEcho) {
    const V x{1, 2, 3, 4}, y{1, 4, 9, 16};
    double v;
    int status;
    testing::internal::CaptureStdout();
    // This call is refused like the two after it but prints nothing, so without the echo argument
    // status is what tells a refusal from a true 0.0.
    AkimaInterp(4, 4.0, v, x, y, status);
    AkimaInterp(4, 0.5, v, x, y, status, 1);
    AkimaInterp(4, 4.0, v, x, y, status, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [AkimaInterp] New_yval = 0.0 @@@@@@@@@\n"
              "    [AkimaInterp] No Borders left @@@@@@@@\n"
              "    ... New_xval: 0.50000\n"
              "    ... Oxvector: 2.00000\n"
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [AkimaInterp] New_yval = 0.0 @@@@@@@@@\n"
              "    [AkimaInterp] No Borders right @@@@@@@\n"
              "    ... New_xval: 4.00000\n"
              "    ... Oxvector: 2.00000\n");
}

TEST(LagrangeInt, AgreesWithIndependentLibrary) {
    const auto rows = testref::read_rows("lagrange.txt");
    ASSERT_GT(rows.size(), 3u);
    const V x = testref::counted(rows[0]), y = testref::counted(rows[1]);
    for (std::size_t r = 2; r < rows.size(); ++r) {
        // A fresh variable per row, because LagrangeInt can change the order through its argument.
        int order = static_cast<int>(rows[r][0]);
        const double got = LagrangeInt(rows[r][1], x, y, static_cast<int>(x.size()), order);
        EXPECT_NEAR(got, rows[r][4], 1e-11 * (1 + std::fabs(rows[r][4])))
            << "order " << rows[r][0] << " x " << rows[r][1];
    }
}

TEST(LagrangeInt, WindowOrderAndEnds) {
    V x(10), y(10, 0.0);
    for (int i = 0; i < 10; ++i) x[static_cast<std::size_t>(i)] = i + 1;
    // Order 4, x between abscissae 5 and 6: the window is points 4 .. 7.
    int order = 4;
    // With 1.0 at one point and 0.0 at the others, the result is nonzero exactly when that point
    // is in the window, since 5.5 is not itself an abscissa.
    y[7] = 1.0;  // point 8 lies outside the window
    EXPECT_EQ(LagrangeInt(5.5, x, y, 10, order), 0.0);
    y[7] = 0.0;
    y[3] = 1.0;  // point 4 lies inside
    EXPECT_NE(LagrangeInt(5.5, x, y, 10, order), 0.0);

    // A polynomial of degree below the order is reproduced.
    for (int i = 0; i < 10; ++i) {
        const double t = x[static_cast<std::size_t>(i)];
        y[static_cast<std::size_t>(i)] = 2 * t * t * t - t + 4;
    }
    order = 5;
    // A cubic comes out exactly only if the window holds at least four points, which must also be
    // so close to the right end, at 9.6.
    EXPECT_NEAR(LagrangeInt(2.7, x, y, 10, order), 2 * 2.7 * 2.7 * 2.7 - 2.7 + 4, 1e-10);
    EXPECT_NEAR(LagrangeInt(9.6, x, y, 10, order), 2 * 9.6 * 9.6 * 9.6 - 9.6 + 4, 1e-10);

    // The ends give 0.0; an order above 50 is lowered in the caller's variable.
    EXPECT_EQ(LagrangeInt(1.0, x, y, 10, order), 0.0);
    EXPECT_EQ(LagrangeInt(10.0, x, y, 10, order), 0.0);
    order = 60;
    LagrangeInt(5.5, x, y, 10, order);
    EXPECT_EQ(order, 50);
}

TEST(LagrangeInt, TableShorterThanTheOrderGivesZero) {
    const V x{1, 2, 3}, y{1, 4, 9};
    int order = 10;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LagrangeInt(2.5, x, y, 3, order, 1), 0.0);
    order = 0;
    EXPECT_EQ(LagrangeInt(2.5, x, y, 3, order), 0.0);
    order = 60;
    // Two blocks come from this call: the order is first lowered from 60 to 50, and 50 is still
    // more than the three points, so the range refusal follows.
    LagrangeInt(2.5, x, y, 3, order, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [LagrangeInt] Out of allowed range @@@\n"
              "    [LagrangeInt] LagrangeInt set = ZERO @\n"
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [LagrangeInt] Np_order is too high @@@\n"
              "    [LagrangeInt] Np_order set = 50 @@@@@@\n"
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [LagrangeInt] Out of allowed range @@@\n"
              "    [LagrangeInt] LagrangeInt set = ZERO @\n");
}

}  // namespace
}  // namespace vesk
