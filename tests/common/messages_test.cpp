/*
 * Checks the exact text that the message helpers write to the terminal, the log and the error
 * stream. Log blocks end in a date line, so those tests run on a fixed clock, and comparing whole
 * files also shows a missing or doubled line. The last test needs no clock: it catches the
 * exception that ends a run.
 */
#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "testkit.h"

namespace vesk {
namespace {

class FixedClock : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
    }
    // Runs after a failed assertion too, so a clock set here or inside a test does not outlive it.
    void TearDown() override { platform::set_clock_for_tests(nullptr); }
};

TEST_F(FixedClock, DateStampHasNoLeadingZeros) {
    // Fields are not padded: minute 5 and second 3 give "5:3", and the last field, 42, stays two
    // digits.
    EXPECT_EQ(fdate(), "2024/3/7 -- 9:5:3:42");
    platform::set_clock_for_tests([] { return platform::DateTime{2025, 1, 1, 0, 0, 0, 0}; });
    EXPECT_EQ(fdate(), "2025/1/1 -- 0:0:0:0");
    platform::set_clock_for_tests([] { return platform::DateTime{2024, 12, 31, 23, 59, 59, 999}; });
    EXPECT_EQ(fdate(), "2024/12/31 -- 23:59:59:999");
}

TEST_F(FixedClock, ProblemGoesToTerminalAndIsAppendedToTheLog) {
    testkit::TempDir dir;
    testing::internal::CaptureStdout();
    // The final true puts an empty line before the banner on the terminal only; the log gets none.
    problem(Banner::FIT, {"[Read_Config] arq_conf> does not exist"}, "run.LOG", true);
    problem(Banner::BAS, {"second"}, "run.LOG");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "\n"
              "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [Read_Config] arq_conf> does not exist\n"
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    second\n");
    EXPECT_EQ(testkit::slurp("run.LOG"),
              "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [Read_Config] arq_conf> does not exist\n"
              "    VESK - 2024/3/7 -- 9:5:3:42\n"
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    second\n"
              "    VESK - 2024/3/7 -- 9:5:3:42\n");
    // The stamp also stays in the shared state, without the "VESK - " prefix.
    EXPECT_EQ(mv.string_t, "2024/3/7 -- 9:5:3:42");
}

TEST_F(FixedClock, NoLogIsWrittenForNone) {
    testkit::TempDir dir;
    // Both "NONE" and an empty name count as success.
    EXPECT_TRUE(log_block("NONE", {"x"}));
    EXPECT_TRUE(log_block("", {"x"}));
    EXPECT_FALSE(platform::exists("NONE"));
    // The third argument takes the place of "VESK - " before the date.
    EXPECT_TRUE(log_block("a.LOG", {"x"}, "[AddNoisev01] - "));
    EXPECT_EQ(testkit::slurp("a.LOG"), "    x\n    [AddNoisev01] - 2024/3/7 -- 9:5:3:42\n");
}

// Lines that carry their own indentation stand as given; the date line is
// indented as in every block.
TEST_F(FixedClock, LinesAsTheyStand) {
    testkit::TempDir dir;
    EXPECT_TRUE(log_lines("b.LOG", {"    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@", "[Read_BASpec]  0.300E+04---"}));
    EXPECT_EQ(testkit::slurp("b.LOG"),
              "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n[Read_BASpec]  0.300E+04---\n"
              "    VESK - 2024/3/7 -- 9:5:3:42\n");
}

TEST(IoError, SaysWhyOnTheErrorStreamAndEndsTheRunWithAnError) {
    testing::internal::CaptureStderr();
    try {
        io_error("cannot write \"x.dat\"");
        // Reached only if io_error returns instead of throwing.
        ADD_FAILURE() << "the run went on";
    } catch (const RunEnded& e) {
        EXPECT_EQ(e.status, kExitError);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VESK: cannot write \"x.dat\"\n");
}

}  // namespace
}  // namespace vesk
