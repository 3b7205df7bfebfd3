/*
 * Checks the Clean*Clear routines, which overwrite scalars, vectors, matrices and cubes with 0 or
 * -999, and then IsValFinite, replace_ima and RemoveDuplo. Table-driven tests run a list of inputs
 * against expected results and compare exactly, since constants and copied values carry no
 * rounding. Echo tests capture standard output around the call and compare the text, so a changed
 * label, number format or loop order fails them. Matrix and cube elements are addressed from 1,
 * not 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/clearing.h"

namespace vesk {
namespace {

// Splits on newlines. A final newline adds no empty entry, so the size equals the number of
// printed lines and can be checked directly.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(CleanFamily, OptionOneGivesTheSentinel) {
    struct Case { int option; double want; };
    // Option 1 alone selects -999; 0, 2 and -1 must all fall through to 0, so the option is
    // neither a truth value nor a range.
    const Case cases[] = {{1, -999.0}, {0, 0.0}, {2, 0.0}, {-1, 0.0}};
    for (const auto& c : cases) {
        // The NaN proves that elements are assigned and not scaled or subtracted: it would survive
        // arithmetic and compare unequal to the expected value.
        std::vector<double> a{3.0, NAN, -7.5};
        CleanAClear(a, c.option);
        for (double v : a) EXPECT_EQ(v, c.want) << "option " << c.option;

        std::vector<std::complex<double>> z{{1.0, 2.0}, {3.0, 4.0}};
        CleanCClear(z, c.option);
        // The sentinel goes into the real and the imaginary part alike, giving (-999, -999) and
        // not (-999, 0).
        for (auto v : z) EXPECT_EQ(v, std::complex<double>(c.want, c.want));

        std::vector<int> l{5, 6};
        CleanLClear(l, c.option);
        for (int v : l) EXPECT_EQ(v, static_cast<int>(c.want));

        int i = 9;
        CleanIClear(i, c.option);
        EXPECT_EQ(i, static_cast<int>(c.want));
        double r = 9.0;
        CleanRClear(r, c.option);
        EXPECT_EQ(r, c.want);

        Mat1<double> m(3, 2, 4.0);
        CleanMClear(m, c.option);
        for (double v : m.span()) EXPECT_EQ(v, c.want);
        Cube1<double> t(2, 2, 2, 4.0);
        CleanTClear(t, c.option);
        // Looks at two elements of the cube, with the third index running over its full range of
        // 2.
        for (int k = 1; k <= 2; ++k) EXPECT_EQ(t(2, 1, k), c.want);
    }
    std::vector<double> a{1.0};
    // Leaving out the option must act like option 0.
    CleanAClear(a);  // no option
    EXPECT_EQ(a[0], 0.0);
    std::vector<double> none;
    // An empty vector has nothing to compare; the call merely has to return.
    CleanAClear(none, 1);
}

TEST(CleanFamily, Echo) {
    // The routines take different argument types, so each call is wrapped in a lambda that owns
    // its data and the loop below can treat them alike. The last argument is the print switch: 1
    // echoes, while 2 in the final case must print nothing.
    struct Case { std::string name; std::function<void()> run; std::string want; };
    const Case cases[] = {
        {"A", [] { std::vector<double> a(2); CleanAClear(a, 1, 1); },
         "    [CleanAClear]\n    ... a(n): -999.00000000\n    ... a(n): -999.00000000\n    [CleanAClear]\n"},
        {"C", [] { std::vector<std::complex<double>> a(1); CleanCClear(a, 1, 1); },
         "    [CleanCClear]\n    ... real(a(n)) & imag(a(n)): -0.99900000E+03 & -0.99900000E+03\n    [CleanCClear]\n"},
        {"I", [] { int a = 3; CleanIClear(a, 1, 1); }, "    [CleanIClear]\n    ... a: -999\n    [CleanIClear]\n"},
        {"L", [] { std::vector<int> a(1); CleanLClear(a, 0, 1); }, "    [CleanLClear]\n    ... a(n): 0\n    [CleanLClear]\n"},
        {"R", [] { double a = 3; CleanRClear(a, 0, 1); },
         "    [CleanRClear]\n    ... a: 0.00000000E+00\n    [CleanRClear]\n"},
        {"M", [] { Mat1<double> a(1, 2); CleanMClear(a, 1, 1); },
         "    [CleanMClear]\n    ... a(n,m): 1 1 -0.99900000E+03\n    ... a(n,m): 1 2 -0.99900000E+03\n    [CleanMClear]\n"},
        {"T", [] { Cube1<double> a(1, 1, 1); CleanTClear(a, 0, 1); },
         "    [CleanTClear]\n    ... a(n,m,o): 1 1 1 0.00000000E+00\n    [CleanTClear]\n"},
        {"A silent", [] { std::vector<double> a(2); CleanAClear(a, 1, 2); }, ""},
    };
    for (const auto& c : cases) {
        // Capture starts anew for each case, so the text compared belongs to one call.
        testing::internal::CaptureStdout();
        c.run();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want) << c.name;
    }
}

TEST(CleanFamily, EchoShowsAtMostTenPerDimension) {
    Mat1<double> m(12, 3, 1.0);
    testing::internal::CaptureStdout();
    CleanMClear(m, 0, 1);
    auto lines = lines_of(testing::internal::GetCapturedStdout());
    // 10 x 3 elements and 2 tags make 32 lines. ASSERT stops here on a wrong count, because the
    // indexing below would otherwise run past the end.
    ASSERT_EQ(lines.size(), 32u);  // two tags and rows 1..10 x columns 1..3
    EXPECT_EQ(lines[1], "    ... a(n,m): 1 1 0.00000000E+00");
    EXPECT_EQ(lines[2], "    ... a(n,m): 1 2 0.00000000E+00");  // column index inner
    EXPECT_EQ(lines[30], "    ... a(n,m): 10 3 0.00000000E+00");
    EXPECT_EQ(m(12, 3), 0.0);  // all of it cleared all the same

    // The second and third dimensions exceed ten and the first does not, so 2 x 10 x 10 = 200
    // elements are echoed between the tags.
    Cube1<double> t(2, 11, 12, 1.0);
    testing::internal::CaptureStdout();
    CleanTClear(t, 1, 1);
    lines = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 2u + 2 * 10 * 10);
    EXPECT_EQ(lines[2], "    ... a(n,m,o): 1 1 2 -0.99900000E+03");  // first index outermost
    EXPECT_EQ(lines[200], "    ... a(n,m,o): 2 10 10 -0.99900000E+03");
    // This element lies beyond the echo limit in two dimensions and must still be set.
    EXPECT_EQ(t(2, 11, 12), -999.0);
}

TEST(IsValFinite, FiniteValues) {
    struct Case { double v; bool finite; };
    // The largest double and the smallest subnormal sit at the edges of the finite range and must
    // still count as finite.
    const Case cases[] = {
        {0.0, true},
        {-1.5, true},
        {std::numeric_limits<double>::max(), true},
        {std::numeric_limits<double>::denorm_min(), true},
        {INFINITY, false},
        {-INFINITY, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValFinite(c.v), c.finite) << c.v;

    testing::internal::CaptureStdout();
    IsValFinite(-2.5, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [IsValFinite]\n    ... xx_value: -2.50000\n    ... IsValFinite: T\n    [IsValFinite]\n");
}

// The NaN in the source fails the threshold comparison, so it is handled like a value that is too
// small and never reaches the target.
TEST(ReplaceIma, CopiesWhatReachesTheThreshold) {
    const std::vector<double> source{1.0, 2.0, 3.0, NAN};
    const std::vector<double> fill{-1.0, -2.0, -3.0, -4.0};

    std::vector<double> target{9.0, 9.0, 9.0, 9.0};
    replace_ima(source.data(), target.data(), 2.0, 4);
    EXPECT_EQ(target, (std::vector<double>{9.0, 2.0, 3.0, 9.0}));  // equal to the threshold copies

    target = {9.0, 9.0, 9.0, 9.0};
    // With a fill array, elements below the threshold are taken from it instead of keeping the 9
    // already in the target: 1.0 becomes -1.0 and the NaN becomes -4.0.
    replace_ima(source.data(), target.data(), 2.0, 4, fill.data());
    EXPECT_EQ(target, (std::vector<double>{-1.0, 2.0, 3.0, -4.0}));

    target = {9.0, 9.0, 9.0, 9.0};
    // The third source value, 3.0, also passes the threshold 0.0, so the 9 left in its place shows
    // that n bounds the loop.
    replace_ima(source.data(), target.data(), 0.0, 2);  // only the first n
    EXPECT_EQ(target, (std::vector<double>{1.0, 2.0, 9.0, 9.0}));
}

// A value is kept if it lies farther than tol from those already kept. In the first case 5.5 and
// 4.2 fall within 1 of 5.0, 7.0 is 2 away and stays, and 6.4 is then dropped for being 0.6 from
// 7.0.
TEST(RemoveDuplo, DistinctValuesInOrderOfFirstAppearance) {
    struct Case { std::vector<double> in; double tol; std::vector<double> want; };
    const Case cases[] = {
        {{5.0, 5.5, 7.0, 4.2, 6.4}, 1.0, {5.0, 7.0}},
        {{5.0, 5.5, 7.0, 4.2, 6.4}, 0.0, {5.0, 5.5, 7.0, 4.2, 6.4}},
        {{3.0, 1.0, 3.0, 1.0, 2.0}, 0.0, {3.0, 1.0, 2.0}},   // exact repeats dropped, order kept
        {{1.0, 2.0, 3.0}, 1.0, {1.0, 3.0}},                  // bounds included; 2 never bridges
        {{8.0}, 1.0, {8.0}},
        {{}, 1.0, {}},
    };
    for (const auto& c : cases) {
        // The output needs room for the whole input, since with distinct values nothing is
        // dropped. Entries past count are not checked.
        std::vector<double> out(c.in.size(), -1.0);
        int count = -1;
        RemoveDuplo(c.in, out, count, c.tol, 0);
        // ASSERT is needed because count sets the end iterator on the next line.
        ASSERT_EQ(count, static_cast<int>(c.want.size()));
        EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + count), c.want);
    }
    // A NaN is never close to anything.
    std::vector<double> in{NAN, NAN, 1.0}, out(3);
    int count = 0;
    // Comparisons with NaN are false, so the second NaN is no repeat of the first and 1.0 is not
    // close to either: all three are kept.
    RemoveDuplo(in, out, count, 1.0, 0);
    EXPECT_EQ(count, 3);
}

TEST(RemoveDuplo, Echo) {
    std::vector<double> in{5.0, 5.5, 7.0}, out(3);
    int count = 0;
    testing::internal::CaptureStdout();
    RemoveDuplo(in, out, count, 1.0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    [RemoveDuplo]\n    ... Unique list has 2 elements: \n    ... outarray: 0.50000E+01\n"
              "    ... outarray: 0.70000E+01\n    [RemoveDuplo]\n");
}

}  // namespace
}  // namespace vesk
