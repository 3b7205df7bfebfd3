/*
 * Each test writes a list of spectra to data/list.txt, passes it with -l through the command-line
 * parser and checks the state in mv, the printed text and the run logs in the current directory.
 * The first line of a list decides how it is read: a number there is taken as the count, otherwise
 * the entries are counted and a warning is printed. After a successful parse the list stays open
 * at its first entry, so a test can read that entry before closing the list. Logs are removed
 * between cases because the checks expect a fixed number of them. The last test follows the naming
 * and removal of those logs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/list_file.h"
#include "cli_fixture.h"
#include "common/platform.h"
#include "common/run_state.h"

namespace vesk {
namespace {

using clitest::CliDir;

// The list name and its directory are separate words, and data has no closing slash; the parser
// joins them and stores gals_dir as data/.
std::vector<std::string> list_args(const std::string& list) { return {"-l", list, "data", "-b", "base/lib.txt"}; }

// Takes the next entry from the open list and moves past it, so the first call after a parse gives
// the entry the list was left at. A closed or exhausted list gives <end>, which no list here
// contains as a name.
std::string next_name() {
    std::vector<std::string> it;
    lr::LineSource* src = list_file();
    if (!src || !src->next_items(it)) return "<end>";
    return it[0];
}

// Finds logs by the beginning of their names. A directory is walked in no fixed order, so the
// tests make sure there is exactly one log before they use the first element.
std::vector<std::string> log_files() {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("VESK_", 0) == 0) v.push_back(e.path().filename().string());
    return v;
}

// Printed when a list has no count line. Its leading line break ends the Command line text that
// stands before it on the terminal.
const std::string kWarning =
    "\n"
    "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
    "    [MainVESKv.1] Warning in list file @@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
    "    [MainVESKv.1] No number of spectra @@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
    "    [MainVESKv.1] Estimating N lines @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n";

// A macro rather than a constant, so that the compiler can join it to the string literal before it
// in the table.
#define WHEN_EVERY "distances count only when every entry carries one above 0"

// A count line switches distances off altogether. Without one, isdiston becomes 1 only if every
// entry has a distance above 0; blank lines between entries are neither counted nor treated as
// entries without a distance.
TEST_F(CliDir, CountLineAndCountedLists) {
    for (const char* s : {"a.fits", "b.fits", "c.fits"}) testkit::spit(std::string("data/") + s, "x");
    struct Case {
        const char* content;
        // A count is taken as written and not compared with the entries that follow: 12345 above a
        // single name gives 12345.
        int n_models;
        int isdiston;
        bool warned;
        const char* first;   // the entry the list is positioned at
        const char* unused;  // the note on distances the list does not use ("" for none)
    } cases[] = {
        {"3\na.fits\nb.fits\nc.fits\n", 3, 0, false, "a.fits", ""},
        {"   2   \na.fits 10\nb.fits 20\n", 2, 0, false, "a.fits", "line 2: a.fits 10|a list with a count line uses none"},
        {"2\na.fits\n  b.fits   7.5  \n", 2, 0, false, "a.fits", "line 3: b.fits   7.5|a list with a count line uses none"},
        {"2\na.fits x1\nb.fits\n", 2, 0, false, "a.fits", ""},   // a second word that is no number
        {"a.fits 10\nb.fits 20.5\n\nc.fits 3e1\n", 3, 1, true, "a.fits", ""},
        {"a.fits, 10\nb.fits, 20\n", 2, 1, true, "a.fits", ""},
        {"a.fits\nb.fits\n\nc.fits\n", 3, 0, true, "a.fits", ""},
        {"a.fits 10\nb.fits\nc.fits 5\n", 3, 0, true, "a.fits", "line 1: a.fits 10|" WHEN_EVERY},
        {"a.fits\nb.fits\nc.fits 5\n", 3, 0, true, "a.fits", "line 3: c.fits 5|" WHEN_EVERY},
        {"a.fits 10\nb.fits 20\nc.fits\n", 3, 0, true, "a.fits", "line 1: a.fits 10|" WHEN_EVERY},
        {"a.fits 10\nb.fits 20\nc.fits\n\n", 3, 0, true, "a.fits", "line 1: a.fits 10|" WHEN_EVERY},
        {"a.fits -1\nb.fits -2\n", 2, 0, true, "a.fits", "line 1: a.fits -1|" WHEN_EVERY},
        {"12345\na.fits\n", 12345, 0, false, "a.fits", ""},      // a name of digits is the count
        {"\xEF\xBB\xBF" "3\na.fits\nb.fits\nc.fits\n", 3, 0, false, "a.fits", ""},   // a byte-order mark first
        {"\xEF\xBB\xBF" "a.fits\nb.fits\n", 2, 0, true, "a.fits", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        testkit::spit("data/list.txt", c.content);
        clitest::Outcome o = clitest::parse(list_args("list.txt"), true);
        ASSERT_FALSE(o.ended) << o.out;
        EXPECT_EQ(mv.isliston, 1);
        EXPECT_EQ(mv.n_models, c.n_models);
        EXPECT_EQ(mv.isdiston, c.isdiston);
        EXPECT_EQ(mv.lst_gals, "list.txt");
        EXPECT_EQ(mv.gals_dir, "data/");
        // Distances the list does not use are said once, naming the first
        // line that carries one, on the terminal and in the run log.
        std::string note;
        if (*c.unused) {
            const std::string u = c.unused;
            note = "    ... lst_gals: data/list.txt\n    ... first at " + u.substr(0, u.find('|')) + "\n    ... " +
                   u.substr(u.find('|') + 1) + "\n    ... the distance of -d (else 10 Mpc) holds for every spectrum\n";
            note = "    [MainVESKv.1] Distances in list unused\n" + note;
        }
        // The terminal shows a blank line and the banner before the note. The log has the same
        // banner and note without the blank line, so the two are put together separately.
        const std::string shown = note.empty() ? "" : "\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n" + note;
        if (c.warned) {
            EXPECT_EQ(o.out,
                      "\n    Command line: " + kWarning + shown + "    ... However, the runs will continue...\n\n");
        } else {
            EXPECT_EQ(o.out, "\n    Command line: " + shown + "\n");
        }
        // The first entry must be read while the list is still open. With a count line it is the
        // second line of the file, without one the first line, which must not be lost by the
        // search for a count.
        EXPECT_EQ(next_name(), c.first);
        close_list_file();
        if (note.empty()) {
            EXPECT_TRUE(log_files().empty());   // nothing was logged: no log left behind
        } else {
            ASSERT_EQ(log_files().size(), 1u);
            const std::string log = testkit::slurp(log_files()[0]);
            EXPECT_EQ(log.substr(0, log.find("    VESK - ")), "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n" + note);
            // The next case expects either no log or exactly one, so this one must not stay.
            std::filesystem::remove(log_files()[0]);
        }
    }
}

// With distances on only some entries, the value of -d must survive; without -d the value stays at
// -999, and the 10 of the first entry must not be taken over.
TEST_F(CliDir, DistanceOfOneEntryDoesNotStandForTheWholeList) {
    for (const char* s : {"a.fits", "b.fits", "c.fits"}) testkit::spit(std::string("data/") + s, "x");
    struct Case {
        const char* content;
        std::vector<std::string> extra;
        // In the third case both entries have a distance and the value left after the parse is 20,
        // that of the last entry read.
        double l_dismpc;
    } cases[] = {
        {"a.fits 10\nb.fits\nc.fits 5\n", {}, -999.0},
        {"a.fits 10\nb.fits\nc.fits 5\n", {"-d", "42"}, 42.0},
        {"a.fits 10\nb.fits 20\n", {}, 20.0},   // every entry has one: the loop reads each
        {"a.fits 10\nb.fits 20\nc.fits\n", {"-d", "42"}, 42.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        testkit::spit("data/list.txt", c.content);
        // -d is placed before -l, so a distance wrongly taken from the list would overwrite the 42
        // and show up.
        std::vector<std::string> args = c.extra;
        for (const auto& a : list_args("list.txt")) args.push_back(a);
        clitest::Outcome o = clitest::parse(args);
        ASSERT_FALSE(o.ended) << o.out;
        EXPECT_EQ(mv.l_dismpc, c.l_dismpc);
    }
}

TEST_F(CliDir, MissingSpectraUnderAndOverTwentyPercent) {
    for (int i = 1; i <= 10; ++i) testkit::spit("data/s" + std::to_string(i) + ".fits", "x");
    // Replaces the first names by ones that do not exist and keeps the total at ten. With 2 the
    // list runs gone1, gone2, s3 up to s10.
    auto list_with_missing = [](int missing) {
        std::string s;
        for (int i = 1; i <= 10; ++i) s += (i <= missing ? "gone" : "s") + std::to_string(i) + ".fits\n";
        return s;
    };

    testkit::spit("data/list.txt", list_with_missing(1));
    clitest::Outcome o = clitest::parse(list_args("list.txt"));
    ASSERT_FALSE(o.ended);
    EXPECT_EQ(mv.n_models, 10);
    // One missing file in ten is counted but not reported: the output holds only the warning about
    // the count line, and no log is left.
    EXPECT_EQ(mv.ndoesnot, 1);
    EXPECT_EQ(o.out, "\n    Command line: " + kWarning + "    ... However, the runs will continue...\n\n");
    EXPECT_TRUE(log_files().empty());

    // Two in ten is exactly 20 percent, which is reported while the run goes on. The limit for
    // ending the run is above 20, not at it.
    testkit::spit("data/list.txt", list_with_missing(2));
    o = clitest::parse(list_args("list.txt"));
    ASSERT_FALSE(o.ended);
    const std::string report =
        "\n"
        "    2 out of 10 files do not exist in your list file. Verify!\n"
        "    ... lst_gals: list.txt\n"
        "    ... gals_dir: data/\n";
    EXPECT_EQ(o.out, "\n    Command line: " + kWarning + report + "    ... However, the runs will continue...\n\n");
    ASSERT_EQ(log_files().size(), 1u);
    std::string log = testkit::slurp(log_files()[0]);
    // The log starts without the line break that sets the report apart on the terminal, so the
    // first character is dropped.
    EXPECT_EQ(log.substr(0, log.find("    VESK - ")), report.substr(1));
    std::filesystem::remove(log_files()[0]);

    // Three in ten is 30 percent: the same report appears, followed by the reason for ending the
    // run.
    testkit::spit("data/list.txt", list_with_missing(3));
    o = clitest::parse(list_args("list.txt"));
    ASSERT_TRUE(o.ended);
    EXPECT_NE(o.status, kExitOk);
    EXPECT_EQ(o.out, "\n    Command line: " + kWarning +
                         "\n    3 out of 10 files do not exist in your list file. Verify!\n"
                         "    ... lst_gals: list.txt\n    ... gals_dir: data/\n"
                         "    More than 20% spectra do not exist in your list file\n");
    ASSERT_EQ(log_files().size(), 1u);
    log = testkit::slurp(log_files()[0]);
    EXPECT_NE(log.find("    3 out of 10 files"), std::string::npos);
    EXPECT_NE(log.find("    More than 20% spectra do not exist in your list file\n    VESK - "), std::string::npos);
    // Ending the run must also close the list, so that no source is left open for a later parse.
    EXPECT_EQ(list_file(), nullptr);
}

// Lists that give nothing to run on end the run with an error status and a
// block on the terminal and in the run log that says why.
TEST_F(CliDir, EmptyAndUnreadableLists) {
    const std::string banner = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
    const std::string none = banner + "    [MainVESKv.1]... No spectrum in list file\n    ... lst_gals: data/list.txt\n";
    // block is the full text of the refusal, the same on the terminal and in the log. A blank
    // first line is read as a count of 0 when entries follow, whereas a list of nothing but blank
    // lines has a text of its own.
    const struct {
        const char* what;
        std::string content, block;
    } cases[] = {
        {"empty", "", banner + "    [MainVESKv.1]... Ending of list file @@@@\n"},
        {"count of 0", "0\na.fits\n", none + "    ... N_models: 0 (the number of spectra, read from line 1)\n"},
        {"negative count", "-4\na.fits\n", none + "    ... N_models: -4 (the number of spectra, read from line 1)\n"},
        {"blank first line", "\na.fits\n", none + "    ... N_models: 0 (the number of spectra, read from line 1)\n"},
        {"blank lines only", "\n   \n\t\n", none + "    ... the list holds only blank lines\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::spit("data/list.txt", c.content);
        clitest::Outcome o = clitest::parse(list_args("list.txt"));
        ASSERT_TRUE(o.ended);
        EXPECT_NE(o.status, kExitOk);
        EXPECT_EQ(o.out, "\n    Command line: \n" + c.block);
        ASSERT_EQ(log_files().size(), 1u);
        std::string log = testkit::slurp(log_files()[0]);
        // Only the beginning of the log is compared, as long as the block, because more text may
        // follow it.
        EXPECT_EQ(log.substr(0, c.block.size()), c.block);
        EXPECT_EQ(list_file(), nullptr);
        std::filesystem::remove(log_files()[0]);
    }

    // A list that is not there: the option's own text, as for every file option.
    clitest::Outcome o = clitest::parse({"-l", "data/absent.txt", "-b", "base/lib.txt"});
    ASSERT_TRUE(o.ended);
    EXPECT_NE(o.status, kExitOk);
    EXPECT_NE(o.out.find("    Command line: Incorrect path for -l\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("                  -l data/absent.txt\n"), std::string::npos) << o.out;

    // A directory given as the list.
    std::filesystem::create_directories("data/lists");
    // This path exists but cannot be read as a list, so the message sought is about reading and
    // not about an incorrect path.
    o = clitest::parse({"-l", "data/lists", "-b", "base/lib.txt"});
    ASSERT_TRUE(o.ended);
    EXPECT_NE(o.status, kExitOk);
    EXPECT_NE(o.out.find("List file unreadable"), std::string::npos);
}

// Shows the life of a log name: claiming it creates the file, a name already taken is passed over,
// and releasing it removes the file only if nothing was written.
TEST_F(CliDir, RunLogNamesAreClaimedNotShared) {
    clitest::startup_state();
    mv.string_t = "2026/12/14 -- 15:4:3";
    // Keeps only the digits of the time text, so 2026/12/14 -- 15:4:3 becomes 202612141543, and
    // both the log name and string_t take that form.
    name_run_log();
    EXPECT_EQ(mv.arqglogs, "./VESK_202612141543.LOG");
    EXPECT_EQ(mv.string_t, "202612141543");
    ASSERT_TRUE(platform::exists(mv.arqglogs));
    // Known content is put into the first log, so that a second claim that reused or emptied it
    // would be noticed.
    testkit::spit(mv.arqglogs, "another run's block\n");

    // A second run in the same second takes the next name and leaves the
    // first log as it was.
    mv.string_t = "2026/12/14 -- 15:4:3";
    // The time text had to be set again because the first call replaced it by its digits. The name
    // is now taken, so the suffix _2 is added.
    name_run_log();
    EXPECT_EQ(mv.arqglogs, "./VESK_202612141543_2.LOG");
    EXPECT_EQ(testkit::slurp("VESK_202612141543.LOG"), "another run's block\n");

    // A log this run claimed and never wrote to is removed at the end ...
    release_run_log();
    EXPECT_FALSE(platform::exists("VESK_202612141543_2.LOG"));
    // ... a log with blocks stays, and so does a log it did not claim.
    mv.string_t = "2026/12/14 -- 15:4:3";
    // The name with _2 is free again after its removal, so this claim gets it a second time.
    name_run_log();
    testkit::spit(mv.arqglogs, "block\n");
    release_run_log();
    EXPECT_TRUE(platform::exists("VESK_202612141543_2.LOG"));
    EXPECT_TRUE(platform::exists("VESK_202612141543.LOG"));
}

}  // namespace
}  // namespace vesk
