#include "run/run_tables.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/fortran_format.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/text.h"
#include "products/tables_export.h"
#include "products/tables_fixture.h"
#include "products/tables_format.h"
#include "run/spectrum_outcome.h"
#include "testkit.h"

namespace vesk {
namespace {

TEST(TableNames, SuffixCases) {
    struct Case {
        const char* list;
        const char* tsuff;
        const char* osuff;
        const char* stats;
    };
    const Case cases[] = {
        {"list.txt", "run7", "NONE", "out/SampleStatistics_list.txt.run7.table"},
        {"list.txt", "run7_", "NONE", "out/SampleStatistics_list.txt.run7.table"},
        {"list.txt", "A", "NONE", "out/SampleStatistics_list.txtA.table"},  // one character: no dot
        {"list.txt", "_x", "NONE", "out/SampleStatistics_list.txt_x.table"},
        {"list.txt", "_", "NONE", "out/SampleStatistics_list.txt.table"},
        {"list.txt", "run7", "B", "out/SampleStatistics_list.txt.run7.table"},  // -t before the output suffix
        {"list.txt", "NONE", "A", "out/SampleStatistics_list.txt.A.table"},     // as the loop made it, ".A"
        {"list.txt", "", "run7_", "out/SampleStatistics_list.txt.run7.table"},
        {"list.txt", "NONE", "_", "out/SampleStatistics_list.txt.VESK.table"},
        {"list.txt", "NONE", "NONE", "out/SampleStatistics_list.txt.table"},
        {"list_", "NONE", "NONE", "out/SampleStatistics_list.table"},
        {"list.", "  ", "", "out/SampleStatistics_list.table"},
    };
    for (const Case& c : cases) {
        const TableNames t = table_names("out/", c.list, c.tsuff, c.osuff);
        EXPECT_EQ(t.stats, c.stats) << c.list << " | " << c.tsuff << " | " << c.osuff;
    }
    const TableNames t = table_names("./tables/ x", "gals.lis  extra", "run7", "NONE");
    EXPECT_EQ(t.lines, "./tables/SampleEmissionEL_gals.lis.run7.table");
    EXPECT_EQ(t.list, "gals.lis");
}

// The run state of a list run whose spectra all reach their products.
class TableBlock : public ::testing::Test {
protected:
    testkit::TempDir dir;
    const std::string st = "tab/SampleStatistics_galaxies_list.txt.table";
    const std::string el = "tab/SampleEmissionEL_galaxies_list.txt.table";

    void SetUp() override {
        reset_run_state();
        fixture::fill_state(mv, 7);
        std::filesystem::create_directory("tab");
        std::filesystem::create_directory("out");
        mv.isliston = 1;
        mv.tabledir = "tab/";
        mv.fverbose = 0;
        mv.fcomment = "[MainVESKv.1]";
        mv.arqglogs = "run.LOG";
        mv.arq_logs = "gal.LOG";
        mv.isoutput = 0;
    }
    void TearDown() override { set_table_write_hook(nullptr); }

    // One spectrum's table block; its terminal output.
    std::string spectrum(const std::string& name, int* status = nullptr) {
        mv.arq_outs = name;
        testing::internal::CaptureStdout();
        const int s = run_wide_tables();
        if (status != nullptr) *status = s;
        return testing::internal::GetCapturedStdout();
    }
    static std::vector<std::string> lines(const std::string& path) {
        std::vector<std::string> out;
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // The spectra named by a table's rows, in order.
    static std::vector<std::string> rows(const std::string& path, int header) {
        std::vector<std::string> names;
        const auto all = lines(path);
        for (std::size_t i = static_cast<std::size_t>(header); i < all.size(); ++i)
            names.push_back(trim(all[i].substr(0, 50)));
        return names;
    }
    static std::set<std::string> files(const std::string& d) {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(d)) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(TableBlock, ANewListStartsThePairAndLaterSpectraAppend) {
    std::string out = spectrum("gal1.VESK");
    const std::string start =
        "    ... Opening locks stats file\n"
        "    ... loopunit ==>    1    0  100\n"
        "    ... Removed tables, but why?\n"
        "         100         100           1\n"
        "    ... A fresh pair of tables starts\n";
    EXPECT_EQ(out.substr(0, start.size()), start);
    EXPECT_NE(out.find("    ... Closing locks stats file\n"), std::string::npos);
    EXPECT_EQ(testkit::slurp(st), stats_table_header(mv) + stats_table_row(mv));
    EXPECT_EQ(mv.arq_aux1, st);
    EXPECT_EQ(mv.arq_aux2, el);
    EXPECT_EQ(mv.arq_lixo, "galaxies_list.txt");
    EXPECT_FALSE(mv.table_stamp.empty());

    out = spectrum("gal2.VESK");
    EXPECT_EQ(out.substr(0, 69), "    ... Opening locks stats file\n    ... loopunit ==>    3    1    0\n");
    EXPECT_EQ(out.find("Removed tables"), std::string::npos);
    out = spectrum("gal3.VESK");
    EXPECT_NE(out.find("    ... loopunit ==>    4    2    0\n"), std::string::npos);
    EXPECT_EQ(rows(st, kStatsHeaderLines), (std::vector<std::string>{"gal1.VESK", "gal2.VESK", "gal3.VESK"}));
    EXPECT_EQ(rows(el, kLinesHeaderLines), (std::vector<std::string>{"gal1.VESK", "gal2.VESK", "gal3.VESK"}));
    EXPECT_EQ(files("tab"), (std::set<std::string>{"SampleEmissionEL_galaxies_list.txt.table",
                                                   "SampleStatistics_galaxies_list.txt.table"}));
    mv.isliston = 0;  // a single spectrum has no run-wide tables
    EXPECT_EQ(spectrum("gal4.VESK"), "");
    EXPECT_EQ(rows(st, kStatsHeaderLines).size(), 3u);
}

TEST_F(TableBlock, TablesOfOtherInputsEndTheRunAndStayAsTheyWere) {
    spectrum("gal1.VESK");
    const std::string before = testkit::slurp(st) + testkit::slurp(el);
    struct Case {
        void (*change)(modvariabletype&);
        const char* line;
    };
    const Case cases[] = {
        {[](modvariabletype& s) { s.r_lawopt = "CAL"; }, "    ... R_LawOPT: CAL CCJ\n"},
        {[](modvariabletype& s) { s.arq_base = "other/bases.txt"; }, "    ... arq_base: bases.txt base_list.txt\n"},
        {[](modvariabletype& s) { s.gals_dir = "./other/"; }, "    ... gals_dir: ./other/ ./data/\n"},
    };
    for (const Case& c : cases) {
        fixture::fill_state(mv, 7);
        c.change(mv);
        int status = 0;
        testing::internal::CaptureStdout();
        try {
            run_wide_tables();
        } catch (const RunEnded& e) {
            status = e.status;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(status, 0) << c.line;
        const std::size_t diff = out.find(c.line),
                          end = out.find("    ... Different ingredients used to create table\n");
        EXPECT_NE(diff, std::string::npos) << out;
        EXPECT_LT(diff, end);
        EXPECT_LT(end, out.find("    ... Closing locks stats file\n"));
        EXPECT_EQ(testkit::slurp(st) + testkit::slurp(el), before);
        EXPECT_EQ(files("tab").size(), 2u);  // no lock left
    }
    // An equal base list named through another directory is the same input.
    fixture::fill_state(mv, 7);
    mv.arq_base = "elsewhere/base_list.txt";
    EXPECT_NE(spectrum("gal2.VESK").find("loopunit ==>    3"), std::string::npos);
    EXPECT_NE(testkit::slurp("run.LOG").find("Different ingredients"), std::string::npos);
}

TEST_F(TableBlock, ALoneOrTruncatedTableIsMovedAsideAndAFreshPairStarts) {
    testkit::spit(st, "#TimeStamp: x\n# lst_gals: galaxies_list.txt\n");  // cut short, its partner gone
    std::string out = spectrum("gal1.VESK");
    EXPECT_NE(out.find("    ... loopunit ==>    1    0  100\n"), std::string::npos);
    EXPECT_NE(out.find("    ... " + st + " stands without its partner\n"), std::string::npos);
    EXPECT_NE(out.find("    ... Moved aside: " + st + " -> " + st + ".aside-"), std::string::npos) << out;
    EXPECT_EQ(rows(st, kStatsHeaderLines), std::vector<std::string>{"gal1.VESK"});
    EXPECT_EQ(files("tab").size(), 3u);

    // Both present, one with fewer lines than the identity needs: no
    // "different ingredients", both aside, a fresh pair.
    testkit::spit(el, "#TimeStamp: x\n");
    out = spectrum("gal2.VESK");
    EXPECT_EQ(out.find("Different ingredients"), std::string::npos);
    EXPECT_NE(out.find("    ... " + el + " holds 1 whole line(s), fewer than its header\n"), std::string::npos) << out;
    EXPECT_EQ(rows(el, kLinesHeaderLines), std::vector<std::string>{"gal2.VESK"});
    EXPECT_EQ(files("tab").size(), 5u);
    const std::string log = testkit::slurp("run.LOG");
    EXPECT_NE(log.find("[MainVESKv.1] run-wide tables mended"), std::string::npos);
    EXPECT_NE(log.find("... Moved aside: " + el), std::string::npos);
}

TEST_F(TableBlock, AnUnevenPairIsCutBackAndTheCutLinesKept) {
    spectrum("gal1.VESK");
    spectrum("gal2.VESK");
    // A row in the statistics table only, and half a row in the other.
    mv.arq_outs = "gal3.VESK";
    const std::string third = stats_table_row(mv);
    platform::append_text(st, third);
    platform::append_text(el, "                                         gal3.VESK    0.1");
    const std::string out = spectrum("gal4.VESK");
    EXPECT_NE(out.find("    ... loopunit ==>    4    2    0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    ... Removed tables, but why?\n"), std::string::npos);
    EXPECT_NE(out.find("    ... Rows differ: 3 and 2\n"), std::string::npos);
    EXPECT_NE(out.find("    ... " + el + " ends in an unfinished line\n"), std::string::npos);
    EXPECT_NE(out.find("    ... Cut back to 2 rows: " + st + "\n"), std::string::npos);
    EXPECT_EQ(rows(st, kStatsHeaderLines), (std::vector<std::string>{"gal1.VESK", "gal2.VESK", "gal4.VESK"}));
    EXPECT_EQ(rows(el, kLinesHeaderLines), (std::vector<std::string>{"gal1.VESK", "gal2.VESK", "gal4.VESK"}));
    std::string cut_st, cut_el;
    for (const std::string& f : files("tab")) {
        if (f.rfind("SampleStatistics_galaxies_list.txt.table.cut-", 0) == 0) cut_st = testkit::slurp("tab/" + f);
        if (f.rfind("SampleEmissionEL_galaxies_list.txt.table.cut-", 0) == 0) cut_el = testkit::slurp("tab/" + f);
    }
    EXPECT_EQ(cut_st, third);
    EXPECT_EQ(cut_el, "                                         gal3.VESK    0.1");
    EXPECT_NE(testkit::slurp("run.LOG").find("... 1 line(s) kept in " + st + ".cut-"), std::string::npos);
}

// A long list: each spectrum's look at the pair reads its header, its last
// rows and what was added since this copy's look before, not both tables
// from their start (which made every spectrum slower than the one before).
// Rows other copies add meanwhile are counted; a table rewritten since, or
// replaced by a fresh pair, is read whole again.
TEST_F(TableBlock, EachSpectrumReadsOnlyWhatWasAddedToThePair) {
    // What one look reads, the pair holding `n` rows before it.
    const auto look = [&](int n) {
        for (int i = static_cast<int>(rows(st, kStatsHeaderLines).size()) + 1; i <= n; ++i)
            spectrum("gal" + std::to_string(i) + ".VESK");
        const std::int64_t before = table_bytes_read();
        const std::string out = spectrum("gal" + std::to_string(n + 1) + ".VESK");
        EXPECT_NE(out.find("    ... loopunit ==>" + ff::I(n + 2, 5) + ff::I(n, 5) + "    0\n"), std::string::npos)
            << out;
        return table_bytes_read() - before;
    };
    const std::int64_t at_ten = look(10);
    EXPECT_EQ(look(80), at_ten);
    EXPECT_LT(at_ten, platform::file_size(st) + platform::file_size(el));

    // Two rows of another copy are counted.
    std::int64_t added = 0;
    for (const char* other : {"other1.VESK", "other2.VESK"}) {
        mv.arq_outs = other;
        const std::string srow = stats_table_row(mv), erow = lines_table_row(mv);
        platform::append_text(st, srow);
        platform::append_text(el, erow);
        added += static_cast<std::int64_t>(srow.size() + erow.size());
    }
    const std::int64_t before = table_bytes_read();
    std::string out = spectrum("gal82.VESK");
    EXPECT_NE(out.find("    ... loopunit ==>   85   83    0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Removed tables"), std::string::npos);
    EXPECT_LE(table_bytes_read() - before, at_ten + added);

    // A copy stopped between its two rows: the pair is read whole and mended.
    mv.arq_outs = "other3.VESK";
    platform::append_text(st, stats_table_row(mv));
    out = spectrum("gal83.VESK");
    EXPECT_NE(out.find("    ... Rows differ: 85 and 84\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    ... Cut back to 84 rows: " + st + "\n"), std::string::npos) << out;
    std::vector<std::string> want = rows(el, kLinesHeaderLines);
    EXPECT_EQ(rows(st, kStatsHeaderLines), want);
    ASSERT_EQ(want.size(), 85u);
    EXPECT_EQ(want[83], "gal82.VESK");
    EXPECT_EQ(want[84], "gal83.VESK");
    out = spectrum("gal84.VESK");
    EXPECT_NE(out.find("    ... loopunit ==>   87   85    0\n"), std::string::npos) << out;

    // The pair replaced by a fresh one (its files removed; a new file may
    // get the old one's inode): counted from the start.
    std::filesystem::remove(st);
    std::filesystem::remove(el);
    spectrum("new1.VESK");
    spectrum("new2.VESK");
    out = spectrum("new3.VESK");
    EXPECT_NE(out.find("    ... loopunit ==>    4    2    0\n"), std::string::npos) << out;
    want = {"new1.VESK", "new2.VESK", "new3.VESK"};
    EXPECT_EQ(rows(st, kStatsHeaderLines), want);
    EXPECT_EQ(rows(el, kLinesHeaderLines), want);
}

TEST_F(TableBlock, AMissingTableDirectoryIsSaidAtOnce) {
    mv.tabledir = "nowhere/";
    int status = 0;
    const std::string out = spectrum("gal1.VESK", &status);
    EXPECT_EQ(status, ENOENT);
    EXPECT_NE(out.find("[MainVESKv.1] Tables not written@@@@@@"), std::string::npos) << out;
    EXPECT_NE(out.find("... table directory: nowhere"), std::string::npos);
    EXPECT_EQ(out.find("Waiting locks"), std::string::npos);
    for (const char* log : {"run.LOG", "gal.LOG"})
        EXPECT_NE(testkit::slurp(log).find("... The spectrum goes on without its table rows"), std::string::npos);
    EXPECT_FALSE(platform::exists("nowhere"));

    // A lock file that cannot be made for another reason than being held
    // is no wait either.
    mv.tabledir = "tab/";
    mv.lst_gals = std::string(300, 'L');
    const std::string again = spectrum("gal1.VESK", &status);
    EXPECT_EQ(status, ENAMETOOLONG);
    EXPECT_NE(again.find("... reason: File name too long"), std::string::npos) << again;
    EXPECT_EQ(again.find("Waiting locks"), std::string::npos);
    EXPECT_TRUE(files("tab").empty());
}

// The placeholder of the current spectrum, as the skip-if-done check makes
// it, and the spectrum taken.
void claim_spectrum(const std::string& placeholder) {
    reset_spectrum_outcomes();
    int ticket = -1;
    ASSERT_EQ(platform::create_registered(placeholder, "placeholder\n", platform::Cleanup::RemoveIfSame, ticket), 0);
    spectrum_taken(ticket);
}

// A full disk (here a limit on the size of a file, set once the statistics
// row is in) keeps the spectrum's emission-line row out: both tables stay
// as they were, and the spectrum is not done: it writes no report and
// gives up its placeholder, and the run log names it with the table and
// the system's reason. The next run over the list takes it again: its
// rows go in once, its report follows.
TEST_F(TableBlock, RowsNotWrittenLeaveTheSpectrumToTheNextRun) {
    spectrum("gal1.VESK");
    const std::string before = testkit::slurp(st) + testkit::slurp(el);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto limit = static_cast<rlim_t>(platform::file_size(el) + 10);
    set_table_write_hook([&](int stage) {
        rlimit r = saved;
        if (stage == 1) r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    });
    mv.isoutput = 2;
    mv.arq_outs = "gal2.VESK";
    mv.arq_gals = "gal2.txt";
    const std::string report = "./out/gal2.VESK.ascii";
    claim_spectrum(report);
    testing::internal::CaptureStdout();
    tables_and_report();
    const std::string out = testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    set_table_write_hook(nullptr);
    EXPECT_NE(out.find("[Export_List] table row not written"), std::string::npos) << out;
    EXPECT_EQ(testkit::slurp(st) + testkit::slurp(el), before);
    EXPECT_EQ(files("tab").size(), 2u);  // no lock, no temporary file
    EXPECT_FALSE(platform::exists(report));
    spectrum_done();
    EXPECT_EQ(orderly_exit_status(), kExitAllFailed);
    EXPECT_NE(testkit::slurp("run.LOG").find("    [MainVESKv.1] table rows not written: gal2.txt, table " + el +
                                             ": File too large; the next run over the list treats it again (see "
                                             "gal.LOG)\n"),
              std::string::npos)
        << testkit::slurp("run.LOG");

    // The next run: the spectrum is free to take, and done.
    claim_spectrum(report);
    testing::internal::CaptureStdout();
    tables_and_report();
    testing::internal::GetCapturedStdout();
    spectrum_done();
    EXPECT_EQ(orderly_exit_status(), kExitOk);
    std::vector<std::string> want{"gal1.VESK", "gal2.VESK"};
    EXPECT_EQ(rows(st, kStatsHeaderLines), want);
    EXPECT_EQ(rows(el, kLinesHeaderLines), want);
    EXPECT_EQ(testkit::slurp(report).substr(0, 83), std::string(83, '#'));

    // With the FITS images alone, the images that mark the spectrum done
    // are written only once its rows are in.
    mv.isoutput = 1;
    mv.arq_outs = "gal3.VESK";
    const std::string image = "./out/gal3.VESK_1D.fits";
    const auto images = [&] { ASSERT_TRUE(platform::write_atomic(image, "the image\n")); };
    claim_spectrum(image);
    mv.tabledir = "nowhere/";  // tables that cannot be written
    testing::internal::CaptureStdout();
    tables_and_report(images);
    testing::internal::GetCapturedStdout();
    mv.tabledir = "tab/";
    EXPECT_FALSE(platform::exists(image));  // neither the image nor the placeholder
    claim_spectrum(image);
    testing::internal::CaptureStdout();
    tables_and_report(images);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testkit::slurp(image), "the image\n");
    want.push_back("gal3.VESK");
    EXPECT_EQ(rows(st, kStatsHeaderLines), want);
    reset_spectrum_outcomes();
}

// A copy killed after a spectrum's rows went in and before its report
// replaced its placeholder leaves the rows; the user removes the
// placeholder and runs the list again, and the spectrum is fitted again.
// Its rows are found, whether this copy read them before or they were
// added since its last look, or the table is read whole by a fresh copy:
// nothing is added, and the run log says so. A row that the mending of an
// uneven pair cuts off does not count: the spectrum's rows go in again.
TEST_F(TableBlock, ARowOfTheSameSpectrumIsNotAddedTwice) {
    spectrum("gal1.VESK");
    spectrum("gal2.VESK");
    const auto add_rows = [&](const std::string& name, bool both) {
        mv.arq_outs = name;
        platform::append_text(st, stats_table_row(mv));
        if (both) platform::append_text(el, lines_table_row(mv));
    };
    add_rows("gal3.VESK", true);  // by another copy, since this copy's last look
    for (const char* name : {"gal3.VESK", "gal1.VESK"}) {
        const std::string out = spectrum(name);
        EXPECT_NE(out.find("    [MainVESKv.1] table rows already written: " + std::string(name) + " has its row in " +
                           st + "; nothing added\n"),
                  std::string::npos)
            << out;
    }
    // The pair as a fresh copy finds it: other files under the same names.
    for (const std::string& t : {st, el}) {
        const std::string text = testkit::slurp(t);
        ASSERT_TRUE(platform::remove_file(t));
        testkit::spit(t, text);
    }
    spectrum("gal2.VESK");
    std::vector<std::string> want{"gal1.VESK", "gal2.VESK", "gal3.VESK"};
    EXPECT_EQ(rows(st, kStatsHeaderLines), want);
    EXPECT_EQ(rows(el, kLinesHeaderLines), want);
    const std::string log = testkit::slurp("run.LOG");
    EXPECT_NE(log.find("    [MainVESKv.1] table rows already written: gal2.VESK has its row in " + st +
                       "; nothing added\n    VESK - "),
              std::string::npos)
        << log;

    add_rows("gal4.VESK", false);  // a copy stopped between its two rows
    spectrum("gal4.VESK");
    want.push_back("gal4.VESK");
    EXPECT_EQ(rows(st, kStatsHeaderLines), want);
    EXPECT_EQ(rows(el, kLinesHeaderLines), want);
}

// Rows kept out of the tables are a failed write like a product not
// written: a run whose every spectrum lost its rows must not end with 0.
TEST_F(TableBlock, RowsNotWrittenCountAgainstTheExitStatus) {
    const struct {
        const char* what;
        const char* tabledir;
        bool table_is_directory;
        int status;
    } cases[] = {
        {"rows written", "tab/", false, kExitOk},
        {"a table directory that is not there", "nowhere/", false, kExitAllFailed},
        {"a table that cannot be read", "tab/", true, kExitAllFailed},
    };
    mv.isoutput = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("tab");
        std::filesystem::create_directory("tab");
        if (c.table_is_directory) std::filesystem::create_directory(st);
        mv.tabledir = c.tabledir;
        mv.arq_outs = "gal1.VESK";
        reset_spectrum_outcomes();
        spectrum_taken(-1);
        testing::internal::CaptureStdout();
        tables_and_report();
        const std::string out = testing::internal::GetCapturedStdout();
        spectrum_done();
        EXPECT_EQ(orderly_exit_status(), c.status) << out;
        // The report only with the rows: without them the spectrum is not done.
        EXPECT_EQ(testkit::slurp("out/gal1.VESK.ascii").substr(0, 83) == std::string(83, '#'), c.status == kExitOk);
        platform::remove_file("out/gal1.VESK.ascii");
    }
    reset_spectrum_outcomes();
}

TEST_F(TableBlock, TheReportFollowsTheOutputSwitch) {
    mv.isliston = 0;
    for (int isoutput : {0, 1, 2, 3}) {
        mv.isoutput = isoutput;
        mv.arq_outs = "g" + std::to_string(isoutput);
        testkit::spit("out/" + mv.arq_outs + ".ascii", "placeholder");
        text_report();
        const std::string text = testkit::slurp("out/" + mv.arq_outs + ".ascii");
        EXPECT_EQ(text == "placeholder", isoutput < 2) << isoutput;
    }
    EXPECT_EQ(mv.power_law_exponent, -9.0);
    mv.isnebcpl = 1;
    mv.exploded(mv.num_base + 2) = 1.25;
    text_report();
    EXPECT_EQ(mv.power_law_exponent, -0.75);
}

// Four copies share one list of 40 spectra: each claims a spectrum by
// making its placeholder, then runs the table block for it.
TEST_F(TableBlock, FourCopiesShareTheTables) {
    const int n = 40;
    std::vector<pid_t> kids;
    for (int c = 0; c < 4; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            int code = 0;
            for (int k = 1; k <= n; ++k) {
                if (!platform::create_exclusive("gal" + std::to_string(k) + ".claim")) continue;
                mv.arq_outs = "gal" + std::to_string(k) + ".VESK";
                try {
                    if (run_wide_tables() != 0) code = 2;
                } catch (...) {
                    code = 3;
                }
            }
            std::fflush(stdout);
            ::_exit(code);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int wstatus = 0;
        ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    }
    for (const auto& [path, header, width] :
         {std::tuple{st, kStatsHeaderLines, 1865u}, std::tuple{el, kLinesHeaderLines, 1580u}}) {
        const auto all = lines(path);
        ASSERT_EQ(all.size(), static_cast<std::size_t>(header + n)) << path;
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l[0] == '#'; }), header);
        std::set<std::string> names;
        for (std::size_t i = static_cast<std::size_t>(header); i < all.size(); ++i) {
            EXPECT_EQ(all[i].size(), width);
            names.insert(trim(all[i].substr(0, 50)));
        }
        EXPECT_EQ(names.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(testkit::slurp(path).back(), '\n');
    }
    EXPECT_EQ(files("tab").size(), 2u);  // no lock left
}

// A copy killed between its two rows leaves an uneven pair and its locks.
// Once the stale locks are gone, the next spectrum mends the pair.
TEST_F(TableBlock, ACopyKilledBetweenItsRowsIsMendedByTheNext) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        for (int k = 1; k <= 4; ++k) {
            if (k == 4)
                set_table_write_hook([](int stage) {
                    if (stage == 1) ::raise(SIGKILL);
                });
            mv.arq_outs = "gal" + std::to_string(k) + ".VESK";
            run_wide_tables();
        }
        ::_exit(0);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL);
    EXPECT_EQ(rows(st, kStatsHeaderLines).size(), 4u);
    EXPECT_EQ(rows(el, kLinesHeaderLines).size(), 3u);
    ASSERT_TRUE(platform::exists(st + ".lock"));
    std::filesystem::remove(st + ".lock");  // the user removes the stale locks
    std::filesystem::remove(el + ".lock");
    const std::string out = spectrum("gal5.VESK");
    EXPECT_NE(out.find("    ... Cut back to 3 rows: " + st), std::string::npos) << out;
    const std::vector<std::string> want{"gal1.VESK", "gal2.VESK", "gal3.VESK", "gal5.VESK"};
    EXPECT_EQ(rows(st, kStatsHeaderLines), want);
    EXPECT_EQ(rows(el, kLinesHeaderLines), want);
    std::string kept;
    for (const std::string& f : files("tab"))
        if (f.find(".cut-") != std::string::npos) kept = testkit::slurp("tab/" + f);
    EXPECT_EQ(trim(kept.substr(0, 50)), "gal4.VESK");
    EXPECT_EQ(kept.size(), 1866u);
    EXPECT_EQ(files("tab").size(), 3u);  // both tables and the kept row: nothing deleted
}

// A copy stopped (SIGTERM, SIGINT, SIGHUP) while it writes a spectrum's
// rows finishes the spectrum first: both rows and the report are written,
// the locks released and the placeholder left standing, then the copy ends
// by the signal. Stopped there before, it left the rows, removed the
// placeholder, and the next run fitted the spectrum again and added its
// rows a second time.
TEST_F(TableBlock, AStopWhileTheRowsGoInWaitsForTheSpectrumsProducts) {
    spectrum("gal1.VESK");
    for (const int stage : {1, 2}) {
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            const std::string name = "gal" + std::to_string(10 * stage + sig) + ".VESK";
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                std::freopen("/dev/null", "w", stdout);
                platform::install_signal_cleanup();
                reset_spectrum_outcomes();
                int ticket = -1;
                if (platform::create_registered("out/" + name + ".ascii", "placeholder\n",
                                                platform::Cleanup::RemoveIfSame, ticket) != 0)
                    ::_exit(5);
                spectrum_taken(ticket);
                set_table_write_hook([stage, sig](int at) {
                    if (at == stage) ::raise(sig);
                });
                mv.isoutput = 2;
                mv.arq_outs = name;
                tables_and_report();
                ::_exit(0);  // not reached: the signal ends the copy
            }
            int wstatus = 0;
            ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << stage << " " << sig;
            EXPECT_EQ(rows(st, kStatsHeaderLines).back(), name) << stage << " " << sig;
            EXPECT_EQ(rows(el, kLinesHeaderLines).back(), name) << stage << " " << sig;
            EXPECT_EQ(testkit::slurp("out/" + name + ".ascii").substr(0, 83), std::string(83, '#'));
            EXPECT_EQ(files("tab").size(), 2u);  // no lock left
        }
    }
    EXPECT_EQ(rows(st, kStatsHeaderLines).size(), 7u);
    EXPECT_EQ(rows(el, kLinesHeaderLines).size(), 7u);
}

}  // namespace
}  // namespace vesk
