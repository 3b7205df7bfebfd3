/*
 * Sends small, large and NaN inputs through one table of sorting routines, so each routine meets
 * the same expectations in its one-array and two-array form. The routines sort in place, so the
 * loops hand them copies and keep the inputs for the next routine. Stack depth, partitioning, gap
 * sequences, order checks, unequal lengths and printed text have tests of their own. Printed text
 * is checked by capturing stdout, and each capture is read back before the next one starts.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "numeric/sorting.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// Gives routines with different parameter lists one call shape. The lambdas pass the element count
// where a routine needs it, and leave the verbosity to its default argument, which a plain
// function pointer could not do.
struct Sorter {
    const char* name;
    bool checks_first;  // a driver leaves an array in order untouched
    std::function<void(V&)> one;
    std::function<void(V&, V&)> two;
};

const Sorter kSorters[] = {
    {"quick", true, [](V& a) { QuickNSort1(a); }, [](V& a, V& b) { QuickNSort2(a, b); }},
    {"shell", true, [](V& a) { ShellNSort1(a); }, [](V& a, V& b) { ShellNSort2(a, b); }},
    {"quick_sort", false, [](V& a) { quick_sort1(a, static_cast<int>(a.size())); },
     [](V& a, V& b) { quick_sort2(a, b, static_cast<int>(a.size())); }},
    {"shell_sort", false, [](V& a) { shell_sort1(a, static_cast<int>(a.size())); },
     [](V& a, V& b) { shell_sort2(a, b, static_cast<int>(a.size())); }},
};

TEST(Sorting, SmallCasesWithCompanion) {
    // ties marks a case whose companions show which of two equal keys came first. The five-element
    // case has equal keys too but leaves it false: each companion there equals its key, so trading
    // them changes nothing.
    struct Case { V a, b, want_a, want_b; bool ties = false; };
    const Case cases[] = {
        {{}, {}, {}, {}},
        {{4.0}, {40.0}, {4.0}, {40.0}},
        {{2.0, 1.0}, {10.0, 20.0}, {1.0, 2.0}, {20.0, 10.0}},
        {{1.0, 1.0, 2.0}, {11.0, 10.0, 20.0}, {1.0, 1.0, 2.0}, {11.0, 10.0, 20.0}, true},  // in order: untouched
        {{3.0, 1.0, 2.0}, {30.0, 10.0, 20.0}, {1.0, 2.0, 3.0}, {10.0, 20.0, 30.0}},
        {{5.0, -1.0, 5.0, 0.0, -1.0}, {5.0, -1.0, 5.0, 0.0, -1.0}, {-1.0, -1.0, 0.0, 5.0, 5.0}, {-1.0, -1.0, 0.0, 5.0, 5.0}},
    };
    for (const auto& s : kSorters)
        for (const auto& c : cases) {
            // Fresh copies, because the call sorts in place and the next routine needs the case
            // unsorted.
            V a = c.a, b = c.b;
            s.two(a, b);
            EXPECT_EQ(a, c.want_a) << s.name;
            // Not stable: without the order check, equal keys may trade companions.
            if (s.checks_first || !c.ties) {
                EXPECT_EQ(b, c.want_b) << s.name;
            }
            // The two-array call has already sorted a. Without this reload the one-array form
            // would only see ordered input.
            a = c.a;
            s.one(a);
            EXPECT_EQ(a, c.want_a) << s.name;
        }
}

TEST(Sorting, LargeInputsKeepPairsTogether) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> pick(0, 50);
    // 3001 draws from 51 possible values force repeats: at least one value occurs 59 times or
    // more.
    V random(3001);
    for (double& v : random) v = pick(gen);  // many equal keys
    V reversed(20000), sorted(20000);
    for (int k = 0; k < 20000; ++k) reversed[k] = 20000 - k, sorted[k] = k;
    V saw(20000);
    // Even positions fall and odd ones rise: 20000, 1, 19998, 3, 19996, 5 and so on. The values
    // are 1 to 20000, each once.
    for (int k = 0; k < 20000; ++k) saw[k] = k % 2 ? k : 20000 - k;

    for (const auto& s : kSorters)
        for (const V* in : {&random, &reversed, &sorted, &saw}) {
            V a = *in, b(a.size());
            // The companion depends on the key alone, so key 2 carries 20.5 wherever it lands.
            // Equal keys have equal companions, which lets the check below hold for sorts that are
            // not stable.
            for (std::size_t k = 0; k < a.size(); ++k) b[k] = a[k] * 10.0 + 0.5;  // companion follows its key
            s.two(a, b);
            V want = *in;
            std::sort(want.begin(), want.end());
            // ASSERT rather than EXPECT: the first mismatch ends the test instead of reporting
            // thousands of elements.
            ASSERT_EQ(a, want) << s.name;
            for (std::size_t k = 0; k < a.size(); ++k) ASSERT_EQ(b[k], a[k] * 10.0 + 0.5) << s.name << " " << k;
        }
}

// Thread entry point, so that the recursion of quick_sort1 runs on the small stack of the new
// thread. The caller owns the vector and must keep it alive until the join.
void* sort_reversed(void* arg) {
    auto* a = static_cast<V*>(arg);
    for (std::size_t k = 0; k < a->size(); ++k) (*a)[k] = static_cast<double>(a->size() - k);
    quick_sort1(*a, static_cast<int>(a->size()));
    return nullptr;
}

TEST(Sorting, QuicksortStaysShallowOnAdverseOrder) {
    // A reversed array makes one part of every partition hold all but one
    // element. Sorted on a 64 KiB stack, 20000 elements would overflow it if
    // the recursion followed that part instead of the smaller one.
    V a(20000);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 64 KiB over 20000 nested calls would leave about 3 bytes for each. Recursion into the
    // smaller part at least halves the size each time, so about 15 levels are enough. The call
    // fails if the size is below the system's minimum.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, sort_reversed, &a), 0);
    // The join must come before a is read: it ends the sharing and makes the thread's writes
    // visible here.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    // The vector starts as zeros, which also count as sorted. The end values show that the thread
    // really filled it.
    EXPECT_EQ(a.front(), 1.0);
    EXPECT_EQ(a.back(), 20000.0);
}

TEST(Sorting, PartitionSplitsAroundTheFirstElement) {
    // marker is the one-based position where the right part starts. With {3, 1, 2} the result is
    // {2, 1, 3} and marker 3: 2 and 1 lie left of it, 3 lies at it.
    struct Case { V a; int marker; V after; };
    const Case cases[] = {
        {{3.0, 1.0, 2.0}, 3, {2.0, 1.0, 3.0}},
        {{2.0, 1.0}, 2, {1.0, 2.0}},
        {{1.0, 2.0, 3.0}, 2, {1.0, 2.0, 3.0}},
        {{2.0, 2.0, 2.0}, 3, {2.0, 2.0, 2.0}},   // equal elements stop both scans
    };
    for (const auto& c : cases) {
        V a = c.a, b = c.a;
        int m = 0;
        q_partition(a, m);
        EXPECT_EQ(m, c.marker);
        EXPECT_EQ(a, c.after);
        // Both branches pass a in its original order, restoring it only if the first call changed
        // it. Keys and companion are then equal, so b must end up as the keys do.
        q2partition(c.a == a ? a : (a = c.a), b, static_cast<int>(b.size()), m);
        EXPECT_EQ(m, c.marker);
        EXPECT_EQ(b, c.after);
    }
}

TEST(Sorting, NaNDoesNotLeaveTheArray) {
    for (const auto& s : kSorters) {
        // Comparisons with NaN are false, so no sorted order is expected here, only that nothing
        // is lost. The companions are distinct, which makes a lost or doubled one visible.
        V a{3.0, NAN, 1.0, NAN, 2.0, 0.5}, b{1, 2, 3, 4, 5, 6};
        s.two(a, b);
        int nans = 0;
        V finite;
        // The comma expression gives the second branch the type int, since push_back returns
        // nothing.
        for (double v : a) std::isnan(v) ? ++nans : (finite.push_back(v), 0);
        EXPECT_EQ(nans, 2) << s.name;
        EXPECT_EQ(finite.size(), 4u) << s.name;
        V ids = b;
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (V{1, 2, 3, 4, 5, 6})) << s.name;  // companion is a permutation
    }
}

TEST(Sorting, ShellGaps) {
    // The listed gaps start at n / 2 and go on by dividing by 2.2 and rounding down, except that 2
    // is followed by 1. For 100: 50, 22, 10, 4, 1. The final gap of 1 compares neighbours, without
    // which the order would not be complete.
    struct Case { int n; std::vector<int> gaps; };
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {2, {1}},
        {3, {1}},
        {10, {5, 2, 1}},
        {100, {50, 22, 10, 4, 1}},
        {20000, {10000, 4545, 2065, 938, 426, 193, 87, 39, 17, 7, 3, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::shell_gaps(c.n), c.gaps) << c.n;
}

TEST(Sorting, OrderChecks) {
    // The NaN cases show that neighbours are compared: in {1, NaN, 0.5} no neighbouring pair
    // compares as descending, so it counts as in order, while {NaN, 1, 0.5} fails on its last
    // pair.
    struct Case { V a; int inorder; };
    const Case cases[] = {
        {{}, 1}, {{7.0}, 1}, {{1.0, 1.0}, 1}, {{2.0, 1.0}, 0}, {{1.0, 3.0, 2.0}, 0}, {{NAN, 1.0, 0.5}, 0}, {{1.0, NAN, 0.5}, 1},
    };
    for (const auto& c : cases) {
        // -1 is neither answer, so a check that never writes its flag is noticed.
        int q = -1, s = -1;
        QuickCheck1(c.a, q);
        ShellCheck1(c.a, s);
        EXPECT_EQ(q, c.inorder);
        EXPECT_EQ(s, c.inorder);
    }

    int flag = -1;
    testing::internal::CaptureStdout();
    QuickCheck1(V{1.0, 3.0, 2.0}, flag, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n    [QuickCheck1] A not sorted @@@@@@@@@@@\n");
    EXPECT_EQ(flag, 0);
    testing::internal::CaptureStdout();
    QuickCheck1(V{1.0, 2.0, 3.0}, flag, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [QuickCheck1]\n    ... Sorted array is OK\n    [QuickCheck1]\n");
    EXPECT_EQ(flag, 1);
    testing::internal::CaptureStdout();
    ShellCheck1(V{2.0, 1.0}, flag, 1);
    ShellCheck1(V{2.0, 1.0}, flag, 2);  // only 1 prints
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n    [ShellCheck1] A not sorted @@@@@@@@@@@\n");
}

TEST(Sorting, SizeMismatch) {
    V a{3.0, 2.0, 1.0}, b{1.0, 2.0, 3.0, 4.0};
    testing::internal::CaptureStdout();
    QuickNSort2(a, b, 0);  // printed whatever the verbosity
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Quick_Sort2] A & B ==> sizes are diff\n");
    EXPECT_EQ(a, (V{3.0, 2.0, 1.0}));
    EXPECT_EQ(b, (V{1.0, 2.0, 3.0, 4.0}));

    // The Shell sort carries only the first n companions along.
    ShellNSort2(a, b);
    // The refused call above left a and b unchanged, so this sort starts from 3, 2, 1. The fourth
    // companion has no key and keeps its place.
    EXPECT_EQ(a, (V{1.0, 2.0, 3.0}));
    EXPECT_EQ(b, (V{3.0, 2.0, 1.0, 4.0}));

    // A companion shorter than the keys is refused, not read past its end.
    V c{2.0, 1.0}, d{5.0};
    testing::internal::CaptureStdout();
    ShellNSort2(c, d);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n    [ShellNSort2] B is shorter than A @@@@\n");
    EXPECT_EQ(c, (V{2.0, 1.0}));
}

TEST(Sorting, DriverEcho) {
    V a{2.0, 1.0}, b{10.0, 20.0};
    testing::internal::CaptureStdout();
    QuickNSort2(a, b, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [QuickNSort2]\n"
              "    ... Origin array is ==\n    0.20000E+01    0.10000E+01\n"
              "    ... Origin array is ==\n    0.10000E+02    0.20000E+02\n"
              "    ... Sorted array is ==\n    0.10000E+01    0.20000E+01\n"
              "    ... Sorted array is ==\n    0.20000E+02    0.10000E+02\n"
              "    [QuickNSort2]\n");

    V big(12);
    // Already in order, so the same rows are expected before and after. Twelve values at ten to a
    // row also show the line break.
    for (int k = 0; k < 12; ++k) big[k] = k;
    testing::internal::CaptureStdout();
    ShellNSort1(big, 1);
    const std::string row1 = "    0.00000E+00    0.10000E+01    0.20000E+01    0.30000E+01    0.40000E+01"
                             "    0.50000E+01    0.60000E+01    0.70000E+01    0.80000E+01    0.90000E+01\n";
    const std::string row2 = "    0.10000E+02    0.11000E+02\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [ShellNSort1]\n    ... Origin array is ==\n" + row1 + row2 + "    ... Sorted array is ==\n" + row1 +
                  row2 + "    [ShellNSort1]\n");
}

}  // namespace
}  // namespace vesk
