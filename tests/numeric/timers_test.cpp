/*
 * Checks the date stamp, the tick-counter stopwatch and the processor timer through their
 * arguments and their printed text. Live readings differ from run to run, so those cases test
 * bounds, signs and fixed text, while whole strings are compared where the clock or the tick
 * counts are supplied. Standard output is captured around the calls, and each capture is ended
 * before the next one starts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/messages.h"
#include "common/platform.h"
#include "numeric/timers.h"

namespace vesk {
namespace {

TEST(DateStamp, NumbersWithoutLeadingZeros) {
    struct Case { platform::DateTime t; std::string want; };
    const Case cases[] = {
        {{2025, 1, 1, 0, 0, 0, 0}, "2025/1/1 -- 0:0:0:0"},
        {{2024, 12, 31, 23, 59, 59, 999}, "2024/12/31 -- 23:59:59:999"},
        {{2024, 3, 7, 9, 5, 3, 42}, "2024/3/7 -- 9:5:3:42"},
    };
    for (const auto& c : cases) {
        platform::set_clock_for_tests([t = c.t] { return t; });
        EXPECT_EQ(fdate(), c.want);
    }
    // The replaced clock outlives the call that set it, so it is withdrawn before other tests run.
    platform::set_clock_for_tests(nullptr);
    EXPECT_FALSE(fdate().empty());
}

TEST(SystemClock, StartAndStop) {
    // start and rate hold values that a start has to overwrite, end one that it has to leave
    // alone.
    std::int32_t start = -1, end = 12345, rate = -1;
    testing::internal::CaptureStdout();
    SystemClock(start, end, rate);  // mode absent: starts
    EXPECT_EQ(end, 12345);
    EXPECT_GE(start, 0);
    EXPECT_GE(rate, 1);

    const std::int32_t started = start, r = rate;
    SystemClock(start, end, rate, 2);  // stops silently
    EXPECT_EQ(start, started);
    EXPECT_EQ(rate, r);
    EXPECT_NE(end, 12345);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    SystemClock(start, end, rate, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("\n    [SystemClock]\n    Elapsed time: ", 0), 0u) << out;
    EXPECT_NE(out.find(" [s]\n    [SystemClock]\n"), std::string::npos) << out;
}

TEST(SystemClock, ElapsedTime) {
    struct Case { std::int32_t start, end, rate; std::string shown; };
    // The wrapped case takes 647 ticks to reach 2147483647, one more to 0 and 352 beyond: 1000
    // ticks, one second at rate 1000.
    const Case cases[] = {
        {1000, 3500, 1000, "2.50000"},
        {0, 1234567, 1000, "1234.56702"},                 // divided in single precision
        {2147483000, 352, 1000, "1.00000"},              // the counter wrapped: still forward
        {1000, 3500, 0, "-999.00000"},                   // no tick counter
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        SystemClockEcho(c.start, c.end, c.rate);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\n    [SystemClock]\n    Elapsed time: " + c.shown + " [s]\n    [SystemClock]\n");
    }
}

TEST(ProcessorTimers, Echo) {
    testing::internal::CaptureStdout();
    const double t0 = Start_Timer();
    EndingTimer(t0);  // no switch: no visible effect
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_GE(t0, 0.0);

    testing::internal::CaptureStdout();
    Start_Timer(1);
    // A start time a million seconds ahead makes the elapsed time negative, so its sign in the
    // output is known beforehand.
    EndingTimer(t0 + 1e6, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("    [Start_Timer]\n    ... Starting: ", 0), 0u) << out;
    EXPECT_NE(out.find(" s\n    [Start_Timer]\n    [EndingTimer]\n    ... Telapsed: -"), std::string::npos) << out;
    EXPECT_NE(out.find(" s\n    [EndingTimer]\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace vesk
