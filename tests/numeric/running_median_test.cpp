/*
 * Checks the running median smoother against hand-worked outputs. A helper runs SmoothMedia on an
 * output prefilled with -1 and hands the result back, and most inputs are ramps whose value equals
 * their 1-based position, so an output value shows directly which position it came from. The last
 * case calls MedianArray itself, to see its result without the end windows and to check what it
 * prints.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numeric/running_median.h"

namespace vesk {
namespace {

std::vector<double> smooth(const std::vector<double>& x, int width) {
    // No expected result is -1, so an element left unwritten shows up in the callers' checks.
    std::vector<double> out(x.size(), -1.0);
    int flag = 0;
    SmoothMedia(out, x, width, flag, 0);
    EXPECT_EQ(flag, 1);
    return out;
}

std::vector<double> ramp(int n) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = i + 1;
    return x;
}

TEST(SmoothMedia, RampWithWidthFive) {
    // With N = 12 the p - 1 branch covers position 6 alone; with N = 20 it covers 6 to 14.
    for (int N : {12, 20}) {
        const auto out = smooth(ramp(N), 5);
        for (int p = 1; p <= N; ++p) {
            double expect;
            if (p == 1) expect = 3;
            else if (p <= 5) expect = p + 1;
            else if (p <= N - 6) expect = p - 1;
            else if (p <= N - 1) expect = p;
            else expect = N - 2;
            EXPECT_EQ(out[p - 1], expect) << "N " << N << " position " << p;
        }
    }
}

TEST(SmoothMedia, WidthOneAndConstants) {
    const int N = 10;
    auto x = ramp(N);
    x[4] = 40;  // position 5
    const auto out = smooth(x, 1);
    // Position p holds the input of position p - 2, so the 40 put at position 5 is expected at 7,
    // the last p here.
    for (int p = 3; p <= N - 3; ++p) EXPECT_EQ(out[p - 1], x[p - 3]) << p;
    EXPECT_EQ(out[1], 0.0);      // position 2
    EXPECT_EQ(out[N - 3], 0.0);  // position N - 2
    EXPECT_EQ(out[N - 2], 9.0);  // median of the last three
    EXPECT_EQ(out[0], 1.0);      // median of -1, 1, 2
    EXPECT_EQ(out[N - 1], 10.0); // median of 11, 10, 9

    for (int width : {2, 3, 6}) EXPECT_EQ(smooth(std::vector<double>(30, 4.5), width), std::vector<double>(30, 4.5));
}

TEST(SmoothMedia, ShortVectorsAndWideWindowsStayInside) {
    struct Case {
        int n, width;
    };
    for (Case cs : {Case{1, 5}, Case{2, 5}, Case{3, 8}, Case{5, 0}, Case{6, 40}, Case{7, -3}}) {
        const auto x = ramp(cs.n);
        const auto out = smooth(x, cs.width);
        ASSERT_EQ(out.size(), x.size());
        for (double v : out) {
            // Fails on a leftover -1; the upper bound leaves room above the ramp's largest value,
            // n.
            EXPECT_GE(v, 0.0) << cs.n << "/" << cs.width;
            EXPECT_LE(v, cs.n + 2.0) << cs.n << "/" << cs.width;
        }
    }
    // Shorter than 2 * half: the running median leaves everything at 0 but
    // still sets the flag; the end windows fill both ends.
    std::vector<double> out(5, -1.0);
    int flag = 0;
    testing::internal::CaptureStdout();
    MedianArray(out, ramp(5), 5, flag, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [MedianArray]\n    ... Computed!\n    [MedianArray]\n");
    EXPECT_EQ(out, std::vector<double>(5, 0.0));
    EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace vesk
