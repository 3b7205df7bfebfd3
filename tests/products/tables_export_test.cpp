#include "products/tables_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "products/tables_fixture.h"
#include "products/tables_format.h"
#include "testkit.h"

namespace vesk {
namespace {

const std::string kSt = "SampleStatistics_list.table", kEl = "SampleEmissionEL_list.table";

class ExportList : public ::testing::Test {
protected:
    testkit::TempDir dir;
    void SetUp() override {
        reset_run_state();
        fixture::fill_state(mv, 7);
        mv.fverbose = 0;
        mv.arqglogs = "run.LOG";
        mv.arq_logs = "gal.LOG";
        platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
    }
    void TearDown() override {
        set_table_write_hook(nullptr);
        platform::set_clock_for_tests(nullptr);
    }
    int call(int loopunit, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        const int status = Export_List(loopunit, 23, kSt, kEl);
        const std::string text = testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = text;
        return status;
    }
    static std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ExportList, StartsThePairThenAppends) {
    std::string out;
    mv.fverbose = 1;
    ASSERT_EQ(call(1, &out), 0);
    EXPECT_EQ(out,
              "\n    [Export_List]\n    ... StatsFil: " + kSt + "\n    ... EMLs_Fil: " + kEl + "\n    [Export_List]\n");
    const std::string st1 = stats_table_header(mv) + stats_table_row(mv);
    const std::string el1 = lines_table_header(mv) + lines_table_row(mv);
    EXPECT_EQ(testkit::slurp(kSt), st1);
    EXPECT_EQ(testkit::slurp(kEl), el1);

    mv.fverbose = 0;
    mv.arq_outs = "gal02.VESK";
    ASSERT_EQ(call(3, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(testkit::slurp(kSt), st1 + stats_table_row(mv));
    EXPECT_EQ(testkit::slurp(kEl), el1 + lines_table_row(mv));
    EXPECT_EQ(files(), (std::vector<std::string>{kEl, kSt}));
}

TEST_F(ExportList, AFreshPairMovesOldTablesAsideAndAppendingToNoTableMakesARowOnly) {
    testkit::spit(kSt, "old statistics\n");
    testkit::spit(kEl, "old lines\n");
    ASSERT_EQ(call(1), 0);
    EXPECT_EQ(testkit::slurp(kSt), stats_table_header(mv) + stats_table_row(mv));
    // Nothing deleted: the old tables stand beside, under a dated name.
    EXPECT_EQ(testkit::slurp(kSt + ".aside-20240307-090503"), "old statistics\n");
    EXPECT_EQ(testkit::slurp(kEl + ".aside-20240307-090503"), "old lines\n");
    EXPECT_NE(testkit::slurp("run.LOG").find("table moved aside: " + kSt + " -> " + kSt + ".aside-20240307-090503"),
              std::string::npos);
    // The same second again: the next free dated name.
    ASSERT_EQ(call(1), 0);
    EXPECT_TRUE(platform::exists(kSt + ".aside-20240307-090503-2"));

    std::filesystem::remove(kSt);
    std::filesystem::remove(kEl);
    ASSERT_EQ(call(2), 0);
    EXPECT_EQ(testkit::slurp(kSt), stats_table_row(mv));
    EXPECT_EQ(testkit::slurp(kEl), lines_table_row(mv));
}

// The emission-line row fails half-way (a file-size limit set between the
// two tables): both tables stay as they were, the failure is reported.
TEST_F(ExportList, AFailedSecondRowTakesTheFirstBack) {
    ASSERT_EQ(call(1), 0);
    const std::string st = testkit::slurp(kSt), el = testkit::slurp(kEl);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    set_table_write_hook([&](int stage) {
        rlimit r = saved;
        if (stage == 1) r.rlim_cur = static_cast<rlim_t>(el.size() + 100);  // room for part of the row
        setrlimit(RLIMIT_FSIZE, &r);
    });
    std::string out;
    mv.arq_outs = "gal02.VESK";
    mv.fverbose = 1;
    EXPECT_NE(call(2, &out), 0);
    mv.fverbose = 0;
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(testkit::slurp(kSt), st);
    EXPECT_EQ(testkit::slurp(kEl), el);
    // The emission-line table is named before what is said about it.
    EXPECT_LT(out.find("... EMLs_Fil: " + kEl), out.find("[Export_List] table row not written@@@")) << out;
    EXPECT_NE(out.find("[Export_List] table row not written@@@"), std::string::npos) << out;
    EXPECT_NE(out.find("... table: " + kEl), std::string::npos);
    EXPECT_NE(out.find("... reason: File too large"), std::string::npos) << out;
    for (const char* log : {"run.LOG", "gal.LOG"})
        EXPECT_NE(testkit::slurp(log).find("... Both tables kept as they were"), std::string::npos) << log;

    // A fresh pair whose second table cannot be made leaves no first table.
    std::filesystem::remove(kSt);
    std::filesystem::remove(kEl);
    set_table_write_hook([](int stage) {
        if (stage == 1) std::filesystem::create_directory(kEl);  // the name is taken by a directory
    });
    EXPECT_NE(call(1), 0);
    EXPECT_FALSE(platform::exists(kSt));
    EXPECT_TRUE(platform::is_directory(kEl));

    // A statistics row that cannot be taken back (here both names are taken
    // by directories once the row is in) is not said to be kept.
    std::filesystem::remove(kEl);
    set_table_write_hook(nullptr);
    ASSERT_EQ(call(1), 0);
    set_table_write_hook([](int stage) {
        if (stage != 1) return;
        for (const std::string& t : {kSt, kEl}) {
            std::filesystem::rename(t, t + ".moved");
            std::filesystem::create_directory(t);
        }
    });
    EXPECT_NE(call(2, &out), 0);
    EXPECT_EQ(out.find("Both tables kept as they were"), std::string::npos) << out;
    EXPECT_NE(out.find("... Statistics row not taken back: the pair is mended when next written"), std::string::npos)
        << out;
}

// The report of the statistics table follows its name; the emission-line
// table, never tried, is not named.
TEST_F(ExportList, AMissingDirectoryIsReportedAndMakesNothing) {
    mv.fverbose = 1;
    testing::internal::CaptureStdout();
    const int status = Export_List(1, 23, "nodir/" + kSt, "nodir/" + kEl);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(status, 0);
    const std::string head = "\n    [Export_List]\n    ... StatsFil: nodir/" + kSt + "\n\n    [PROBLEM_FIT]";
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    EXPECT_NE(out.find("... table: nodir/" + kSt), std::string::npos);
    EXPECT_EQ(out.find("EMLs_Fil"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 18), "    [Export_List]\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"gal.LOG", "run.LOG"}));
}

}  // namespace
}  // namespace vesk
