/*
 * Checks two table helpers that work with fractional positions counted from 1: FindBIindex turns
 * values into positions in a table, and finterpolar turns positions back into table values. For
 * FindBIindex the tests also cover refused input, where the flag, the untouched output and the
 * text on the terminal and in the log matter.
 */
#include "numeric/index_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit.h"

namespace vesk {
namespace {

using V = std::vector<double>;

TEST(FindBIindex, FractionalPositions) {
    // A position is the lower entry's number plus the fraction of the interval: 3 lies halfway
    // between entries 2 and 3, giving 2.5. In that table 20 gives 3 + (20 - 4) / 4 = 7, as the
    // interval from 4 to 8 is extended.
    struct Case { V table, targets, want; } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, {3.5, 7.5}, {3.5, 7.5}},
        // The last two are extrapolated from the interval between 4 and 8.
        {{1, 2, 4, 8, 16}, {3, 5, 12, 20}, {2.5, 3.25, 5.0, 7.0}},
        // Targets in the first interval, or below the table beside others,
        // take their position from the first interval.
        {{1, 2, 3, 4, 5, 6, 7, 8}, {1.5, 6.25, 0.5}, {1.5, 6.25, 0.5}},
        {{10, 20}, {12, 15, 19}, {1.2, 1.5, 1.9}},
    };
    for (const auto& c : cases) {
        V out(c.targets.size(), -1.0);
        int keep = 1;
        FindBIindex(c.table, c.targets, out, "NONE", keep);
        EXPECT_EQ(keep, 1);
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.want[i], 1e-12) << i;
    }
}

TEST(FindBIindex, FailuresReportAndLeaveTheOutputAlone) {
    testkit::TempDir dir;
    const std::string log = dir.file("spec.LOG");
    testkit::spit(log, "earlier\n");
    // The value 0.5 fails here as the sole target, though beside others it is extrapolated above.
    // An empty terminal string means that the terminal text is not compared.
    struct Case { V table, targets; std::string terminal, logged; } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8},
         {0.5},
         "    binary search failed\n"
         "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
         "    [FindBIindex] Binary search has failed\n"
         "    iterativ:     5\n",
         "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [FindBIindex] Binary search has failed\n"},
        {{1, 2, 2, 4},
         {1.5},
         "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [FindBIindex] inpvecxx not monotonic @\n",
         "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [FindBIindex] inpvecxx not monotonic @\n"},
        {{5}, {5}, "", "    [FindBIindex] Binary search has failed\n"},
        {{1, 2, 3}, {}, "", "    [FindBIindex] Binary search has failed\n"},
    };
    for (const auto& c : cases) {
        // Rewriting the log for each case keeps an earlier case's message from satisfying the
        // search below.
        testkit::spit(log, "earlier\n");
        V out(c.targets.size(), -7.0);
        int keep = 1;
        testing::internal::CaptureStdout();
        FindBIindex(c.table, c.targets, out, log, keep);
        const std::string terminal = testing::internal::GetCapturedStdout();
        EXPECT_EQ(keep, 0);
        for (double v : out) EXPECT_EQ(v, -7.0);
        if (!c.terminal.empty()) {
            EXPECT_EQ(terminal, c.terminal);
        }
        const std::string text = testkit::slurp(log);
        // Finding the old line at position 0 shows that the log is appended to, not replaced.
        EXPECT_EQ(text.rfind("earlier\n", 0), 0u);
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_NE(text.find("    VESK - "), std::string::npos);
    }
}

// Position 2.5 is halfway from 10 to 30, so 20. Position 3.5 continues that same interval: 30 +
// 0.5 * 20 = 40. Position 0.5 lies before the first entry and takes its value, 0.
TEST(Finterpolar, WalksForwardAndExtrapolatesFromTheLastButOneInterval) {
    V out(4);
    finterpolar(V{0, 10, 30, 60}, V{0.5, 1.0, 2.5, 3.5}, out);
    EXPECT_EQ(out, (V{0, 0, 20, 40}));
    // No backward search: a position behind the current entry takes its value.
    finterpolar(V{0, 10, 30, 60}, V{2.5, 1.5}, out);
    // The search has moved to entry 2 for 2.5, so 1.5 yields that entry's 10 instead of 5.
    // Positions must therefore ascend to be interpolated.
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[1], 10);
    // A single value: every result is that value.
    V one(2);
    finterpolar(V{7}, V{0.5, 3.0}, one);
    EXPECT_EQ(one, (V{7, 7}));
}

}  // namespace
}  // namespace vesk
