/*
 * Checks IntegralALL, which integrates a table of points between two limits by a rule picked by
 * number, against hand sums, exact integrals of a line and reference values read from
 * quadrature.txt. The tests reach it through one helper that supplies the point count and a keep
 * flag starting at 1. Results come back as the return value, as that flag, which falls to 0 on a
 * refusal, and as text on standard output, which the tests capture and compare. Limits past one
 * end of the table only warn, while tables too short or out of order, and limits that miss the
 * table, give -999.0.
 */
#include "numeric/integration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reference_table.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// keep starts at 1 on each call, so a 0 handed out through keep_out comes from that call and not
// from an earlier one. Callers that pass no pointer ignore the flag.
double integral(const V& x, const V& y, double lo, double up, int rule, int* keep_out = nullptr, int verbose = 0) {
    int keep = 1;
    const double r = IntegralALL(x, y, lo, up, static_cast<int>(x.size()), keep, rule, verbose);
    if (keep_out) *keep_out = keep;
    return r;
}

// Both ends are included: iota(1, 5) gives the five points 1 to 5, and from > to gives an empty
// table.
V iota(int from, int to) {
    V v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

TEST(IntegralALL, PixelSumCountsTheUpperPieceOnce) {
    // y = x on 1 .. 10, limits 2.5 and 7.5: 0.5 * 2.5 below, 3 + 4 + 5 + 6,
    // and 0.5 * 7 for the stretch from the last point to the limit. Counting
    // that stretch a second time through the value at the limit gave 26.5.
    const V x = iota(1, 10);
    // 7 and -1 have no rule of their own and must give the same pixel sum as rule 3: 1.25 + 18 +
    // 3.5 = 22.75.
    for (int rule : {3, 7, -1}) EXPECT_DOUBLE_EQ(integral(x, x, 2.5, 7.5, rule), 22.75) << rule;

    testing::internal::CaptureStdout();
    integral(x, x, 2.5, 7.5, 7, nullptr, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [IntegralALL]\n"
              "    S-> Integral\n"
              "           0       0       2       3         7.0000\n"
              "    ++++++ 1         3.0000         2.5000         2.5000         1.2500\n"
              "    ++++++ 2         7.0000         7.5000         7.0000         3.5000\n"
              "    ... SIntegra: 0.227500E+02\n"
              "    [IntegralALL]\n");
}

TEST(IntegralALL, RectangleRulesOnTabulatedLimits) {
    const V x = iota(1, 5), y{1, 4, 9, 16, 25};
    struct Case { int rule; double lo, up, want; } cases[] = {
        {0, 1, 5, 30},   // R: the last interval counts in full when up = x(N)
        {1, 1, 5, 54},   // L
        {3, 1, 5, 55},   // S: the last point takes the width before it
        {0, 2, 4, 13},   // R: 4 + 9
        {1, 2, 4, 25},   // L: 9 + 16
        {3, 2, 4, 29},   // S: 4 + 9 + 16 (point on the limit takes the width before it)
        {2, 1, 5, 42},   // T
    };
    // Rule 2 averages neighbours over unit intervals: 2.5 + 6.5 + 12.5 + 20.5 = 42.
    for (auto c : cases) EXPECT_DOUBLE_EQ(integral(x, y, c.lo, c.up, c.rule), c.want) << c.rule << " " << c.lo;
}

TEST(IntegralALL, StraightLineIsExactForTrapezoidMidpointSimpsonAndGauss) {
    const V x{1.0, 1.3, 2.2, 2.5, 3.9, 4.0, 5.6, 7.1, 8.0};
    V y;
    for (double t : x) y.push_back(2.0 * t - 3.0);
    // The antiderivative of 2t - 3 is t * t - 3t; from 1.0 to 2.4 this gives -1.44 + 2 = 0.56.
    auto exact = [](double a, double b) { return (b * b - 3.0 * b) - (a * a - 3.0 * a); };
    // Limits fall on points (2.2, 5.6), between them (1.1, 7.9) and inside the narrow interval
    // from 3.9 to 4.0 (3.95), so the shortened end pieces are exercised as well.
    const double limits[][2] = {{1.0, 8.0}, {1.1, 7.9}, {2.2, 5.6}, {1.5, 4.0}, {3.95, 7.5}, {1.0, 2.4}};
    for (int rule : {2, 4, 5, 6})
        for (auto& l : limits)
            EXPECT_NEAR(integral(x, y, l[0], l[1], rule), exact(l[0], l[1]), 1e-12)
                << "rule " << rule << " [" << l[0] << ", " << l[1] << "]";
}

TEST(IntegralALL, SmoothFunctionsAgreeWithIndependentQuadrature) {
    const auto rows = testref::read_rows("quadrature.txt");
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& r : rows) {
        const int id = static_cast<int>(r[0]);
        const double a = r[1], b = r[2], want = r[3];
        // A table reaching past both limits, the limits between points.
        V x, y;
        const int n = 3001;
        for (int i = 0; i < n; ++i) {
            // Runs from a - 0.013 at i = 0 to b + 0.018 at the last point.
            const double t = (a - 0.013) + (b - a + 0.031) * i / (n - 1);
            x.push_back(t);
            y.push_back(testref::quadrature_integrand(id, t));
        }
        for (int rule : {2, 4, 5, 6}) {
            // The 1 + |want| factor keeps the bound from shrinking to nothing when the integral is
            // close to 0.
            EXPECT_NEAR(integral(x, y, a, b, rule), want, 2e-5 * (1 + std::fabs(want))) << id << " rule " << rule;
        }
        for (int rule : {0, 1, 3})  // first-order rules
            EXPECT_NEAR(integral(x, y, a, b, rule), want, 3e-2 * (1 + std::fabs(want))) << id << " rule " << rule;
    }
}

TEST(IntegralALL, LimitsBeyondTheTableWarnAndIntegrateWhatIsThere) {
    const V x = iota(1, 5), y{1, 4, 9, 16, 25};
    testing::internal::CaptureStdout();
    int keep = 1;
    // The warnings appear although verbose is 0, and the sums are those for limits 1 and 5.
    EXPECT_DOUBLE_EQ(integral(x, y, 0.0, 5.0, 1, &keep), 54.0);  // interval [1, 2] kept in full
    EXPECT_DOUBLE_EQ(integral(x, y, 1.0, 6.0, 3, &keep), 55.0);
    EXPECT_EQ(keep, 1);
    const std::string q(65, '?');
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    " + q + "\n"
              "    [IntegralALL] WARNING! lambda_i is out of range\n"
              "    [IntegralALL] WARNING! NO EXTRAPOLATION @@@@@@@\n"
              "    [IntegralALL]           0.000 <           1.000\n"
              "    " + q + "\n" +
              "    " + q + "\n"
              "    [IntegralALL] WARNING! lambda_f is out of range\n"
              "    [IntegralALL] WARNING! NO EXTRAPOLATION @@@@@@@\n"
              "    [IntegralALL]           6.000 >           5.000\n"
              "    " + q + "\n");
}

TEST(IntegralALL, BadTablesAndLimits) {
    const std::string range = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [IntegralALL] λ & F is out of range @@\n";
    const std::string order = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [IntegralALL] λ is not in increasing @\n";
    struct Case { V x; double lo, up; std::string message; } cases[] = {
        {{}, 1, 2, range},
        {{1.5}, 1, 2, range},                  // a single point holds no interval
        {{1, 2, 3}, 3, 4, range},              // lo at the table end
        {{1, 2, 3}, 0, 1, range},              // up at the table start
        {{1, 2, 3}, std::nan(""), 2, range},
        {{1, 2, 3, 3, 4}, 1.5, 2.5, order},    // equal abscissas outside the limits
        {{1, 3, 2, 4}, 1.5, 3.5, order},
    };
    for (const auto& c : cases) {
        V y(c.x.size(), 1.0);
        int keep = 1;
        testing::internal::CaptureStdout();
        // Each of the three rules prints one message, hence the three copies expected below. The
        // messages come without verbose, and do not depend on the rule.
        for (int rule : {0, 3, 6}) EXPECT_EQ(integral(c.x, y, c.lo, c.up, rule, &keep), -999.0);
        const std::string text = testing::internal::GetCapturedStdout();
        EXPECT_EQ(keep, 0);
        EXPECT_EQ(text, c.message + c.message + c.message);
    }
}

TEST(IntegralALL, GaussUsesAtMostTwoHundredNodes) {
    // 50 points give 50 nodes, 500 points are held at 200. The constant 3 integrates to 3 * 49 =
    // 147 and 3 * 499 = 1497.
    for (int n : {50, 500}) {
        V x, y;
        for (int i = 0; i < n; ++i) {
            x.push_back(i);
            y.push_back(3.0);
        }
        testing::internal::CaptureStdout();
        const double r = integral(x, y, 0.0, n - 1.0, 6, nullptr, 1);
        const std::string text = testing::internal::GetCapturedStdout();
        EXPECT_NEAR(r, 3.0 * (n - 1), 1e-9);
        EXPECT_NE(text.find("    G-> Integral\n    ... N_lambda: " + std::to_string(n) + "\n    ... Gausspts: " +
                            std::to_string(std::min(n, 200)) + "\n"),
                  std::string::npos)
            << text;
    }
}

}  // namespace
}  // namespace vesk
