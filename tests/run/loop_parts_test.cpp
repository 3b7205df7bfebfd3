#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "numeric/timers.h"
#include "run/locks.h"
#include "run/output_name.h"
#include "run/skip_check.h"
#include "run/verbosity.h"
#include "testkit.h"

namespace vesk {
namespace {

constexpr LockPolicy kQuick{5, std::chrono::microseconds(0)};

TEST(OutputName, TableOfNamesAndSuffixes) {
    struct Case { const char* name; const char* suffix; const char* outs; };
    const Case cases[] = {
        {"gal01.fits", "NONE", "gal01.fits.VESK"},
        {"gal01.fits", "", "gal01.fits.VESK"},
        {"gal01.fits", "run2", "gal01.fits.run2"},
        {"gal01.fits", "_run2_", "gal01.fits_run2"},
        {"gal01.fits", "_", "gal01.fits.VESK"},
        {"gal01.fits", ".x.", "gal01.fits.x"},
        {"gal01_", "run2", "gal01.run2"},
        {"dir/gal02.txt  extra", "NONE", "dir/gal02.txt.VESK"},
    };
    for (const Case& c : cases) EXPECT_EQ(output_base_name(c.name, c.suffix), c.outs) << c.name << " " << c.suffix;
    // normalising twice changes nothing
    for (const char* s : {"run2", "_run2_", "_", ".x."})
        EXPECT_EQ(normalised_suffix(normalised_suffix(s)), normalised_suffix(s));
}

TEST(Verbosity, LevelTable) {
    struct Case { int level; int f[6]; };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0}},  {1, {1, 0, 0, 0, 0, 0}},  {2, {0, 1, 0, 0, 0, 0}},   {3, {1, 1, 0, 0, 0, 0}},
        {4, {0, 0, 1, 0, 0, 0}},  {5, {1, 0, 1, 0, 0, 0}},  {6, {0, 1, 1, 0, 0, 0}},   {7, {1, 1, 1, 0, 0, 0}},
        {8, {1, 1, 1, 1, 0, 0}},  {9, {1, 1, 1, 1, 1, 0}},  {10, {1, 1, 1, 1, 1, 1}},  {11, {0, 0, 0, 0, 0, 0}},
        {-999, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        int v[6] = {1, 1, 1, 1, 1, 1};
        verbositymode(v[0], v[1], v[2], v[3], v[4], v[5], 1, c.level);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k], c.f[k]) << "level " << c.level << " flag " << k + 1;
    }
    int v[6] = {1, 0, 1, 0, 1, 0};
    verbositymode(v[0], v[1], v[2], v[3], v[4], v[5], 0, 10);  // a skipped spectrum keeps its flags
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[0], 1);
}

TEST(Locks, SingleLockIsExclusiveAndReleasedOnEveryPath) {
    testkit::TempDir dir;
    reset_run_state();
    {
        HeldLock a = take_plot_lock("PLOT.config.lock", kQuick);
        ASSERT_TRUE(a.held());
        EXPECT_TRUE(platform::exists("PLOT.config.lock"));
        HeldLock b = take_plot_lock("PLOT.config.lock", kQuick);  // held by "another copy"
        EXPECT_FALSE(b.held());
    }
    EXPECT_FALSE(platform::exists("PLOT.config.lock"));  // released when the holder goes away
    // a stale lock this copy did not create is never deleted
    testkit::spit("VESK.config.lock", "");
    mv.arq_conf = "VESK.config";
    mv.fverbose = 0;
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        take_config_lock("VESK.config.lock", kQuick);
    } catch (const RunEnded& e) {
        status = e.status;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(status, 0);
    EXPECT_EQ(out,
              "    ... Something went wrong with configuration file\n"
              "    ... Verify if .lock file exists in the directory\n"
              "    ... Remove it before starting the runs with VESK\n"
              "    ... Original configuration file: VESK.config\n"
              "    ... Clues on the locked file: VESK.config.lock\n");
    EXPECT_TRUE(platform::exists("VESK.config.lock"));
}

TEST(Locks, ConfigLockTalksAtReadingLevels) {
    testkit::TempDir dir;
    reset_run_state();
    mv.fverbose = 3;
    testing::internal::CaptureStdout();
    HeldLock l = take_config_lock("c.lock", kQuick);
    release_config_lock(l);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    ... Opening lock config file\n    ... Closing lock config file\n");
    EXPECT_FALSE(platform::exists("c.lock"));
}

TEST(Locks, TablePairIsTakenWholeOrNotAtAll) {
    testkit::TempDir dir;
    reset_run_state();
    testkit::spit("B.table.lock", "other");  // another copy holds only the second table
    testing::internal::CaptureStdout();
    try {
        take_table_locks("A.table.lock", "B.table.lock", "./gal01.VESK_1D.fits", kQuick);
        FAIL() << "expected the run to end";
    } catch (const RunEnded& e) {
        EXPECT_NE(e.status, 0);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(platform::exists("A.table.lock"));  // never held alone
    EXPECT_EQ(testkit::slurp("B.table.lock"), "other");
    EXPECT_NE(out.find("    ... Waiting locks stats file\n"), std::string::npos);
    EXPECT_NE(out.find("    ... Remove before VESK runs ...\n"), std::string::npos);

    platform::remove_file("B.table.lock");
    testing::internal::CaptureStdout();
    HeldPair p = take_table_locks("A.table.lock", "B.table.lock", "./gal01.VESK_1D.fits", kQuick);
    EXPECT_EQ(testkit::slurp("A.table.lock"), "    ./gal01.VESK_1D.fits\n");
    EXPECT_EQ(testkit::slurp("B.table.lock"), "    ./gal01.VESK_1D.fits\n");
    mv.prolixon = 1;
    SystemClock(mv.strltr_b, mv.endltr_b, mv.rteltr_b);   // step b began
    release_table_locks(p);
    // the release shows the time taken since step b began
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(),
                                 std::regex("    \\.\\.\\. Opening locks stats file\n"
                                            "\n    \\[SystemClock\\]\n"
                                            "    Elapsed time: [0-9.]+ \\[s\\]\n"
                                            "    \\[SystemClock\\]\n"
                                            "    \\.\\.\\. Closing locks stats file\n")));
    EXPECT_FALSE(platform::exists("A.table.lock"));
    EXPECT_FALSE(platform::exists("B.table.lock"));
}

TEST(Locks, ManyContendersOneHolderAtATime) {
    testkit::TempDir dir;
    std::atomic<int> inside{0}, worst{0}, done{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([&] {
            for (int k = 0; k < 20; ++k) {
                HeldLock l = take_lock("x.lock", LockPolicy{100000, std::chrono::microseconds(50)}, [] {}, [] {});
                ASSERT_TRUE(l.held());
                int now = ++inside;
                worst = std::max(worst.load(), now);
                --inside;
                ++done;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(worst.load(), 1);
    EXPECT_EQ(done.load(), 160);
    EXPECT_FALSE(platform::exists("x.lock"));
}

class SkipCheck : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
        mv.outs_dir = "./";
        mv.arq_outs = "gal01.VESK";
        mv.isskipon = 1;
        mv.iskeepon = 1;
    }
    void TearDown() override { platform::set_clock_for_tests(nullptr); }
};

TEST_F(SkipCheck, PlaceholderClaimsTheSpectrumThenASecondPassSkipsIt) {
    testkit::TempDir dir;
    struct Case { int isoutput; const char* file; };
    for (Case c : {Case{1, "./gal01.VESK_1D.fits"}, Case{3, "./gal01.VESK.ascii"}, Case{0, "./gal01.VESK"}}) {
        mv.isoutput = c.isoutput;
        mv.iskeepon = 1;
        testing::internal::CaptureStdout();
        SkippedFile();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 1);
        EXPECT_EQ(testkit::slurp(c.file),
                  "    ... arq_outs: gal01.VESK\n"
                  "    ... filexist:   F\n"
                  "    ... IsSkipOn: 1\n"
                  "    VESK - 2024/3/7 -- 9:5:3:42\n");
        EXPECT_NE(out.find("    ... arq_outs: gal01.VESK\n    ... IsSkipOn: 1\n    ... filexist: F\n"),
                  std::string::npos);
        testing::internal::CaptureStdout();
        SkippedFile();
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 0);
        EXPECT_NE(out.find(std::string("    ... IsSkipOn: 1\n    ... filexist: T\n    ... arq_outs: ") + c.file +
                           " exists\n"),
                  std::string::npos)
            << out;
    }
}

TEST_F(SkipCheck, DelayModeClaimsReprocessesABadPlaceholderAndEndsOnAGoodOne) {
    testkit::TempDir dir;
    mv.isoutput = 2;
    mv.delay_on = 1;
    // absent: claimed as in the ordinary check
    testing::internal::CaptureStdout();
    SkippedFile();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mv.iskeepon, 1);
    const std::string placeholder = testkit::slurp("gal01.VESK.ascii");
    ASSERT_FALSE(placeholder.empty());

    // fewer than four lines: processed again
    testkit::spit("gal01.VESK.ascii", "a\nb\nc\n");
    testing::internal::CaptureStdout();
    SkippedFile();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mv.iskeepon, 1);
    EXPECT_NE(out.find("    ... arq_outs: ./gal01.VESK.ascii exists\n    ... Checking: output format\n"
                       "    ... arq_outs: ./gal01.VESK.ascii   Badly Processed\n"),
              std::string::npos)
        << out;

    // a complete placeholder: both stamps in their parts, then the end of the run
    testkit::spit("gal01.VESK.ascii", placeholder);
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        SkippedFile();
    } catch (const RunEnded& e) {
        status = e.status;
    }
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(status, kExitOk);
    const std::string parts = " 2024/3/7    9:5:3:42\n 2024\n 3\n 7\n 9\n 5\n 3\n";
    EXPECT_NE(out.find("    ... Checking: output format\n" + parts + parts + " ... delay not yet implemented\n"),
              std::string::npos)
        << out;
}

TEST_F(SkipCheck, SwitchOffTestsNothing) {
    testkit::TempDir dir;
    mv.isskipon = 0;
    mv.isoutput = 1;
    testkit::spit("gal01.VESK_1D.fits", "done");
    SkippedFile();
    EXPECT_EQ(mv.iskeepon, 1);
}

}  // namespace
}  // namespace vesk
