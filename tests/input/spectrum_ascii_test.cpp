/*
 * Runs Read_OBSpec on small text files made on the spot and checks the arrays, the switches, the
 * screen output and the log it leaves. read_ascii does one full round: it writes the content to
 * spec.txt, clears the old log, calls the reader with stdout captured and hands everything back in
 * an AsciiRun. Many tests build a regular table with text_table, alter one line, and look at the
 * points on both sides of it. File names are fixed and relative, so the rounds of a test must
 * follow one another and share the fixture's directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/run_state.h"
#include "input/ascii_spectrum.h"
#include "spectrum_test_util.h"
#include "testkit.h"

namespace vesk {
namespace {

using testkit::slurp;
using testkit::spit;
using testutil::Observed;
using testutil::text_table;

// The result of one read. iserroon and isflagon go in as requests and come back as what the file
// could supply; iskeepon starts at -1, so a reader that forgets to set it fails tests for 0 and
// for 1 alike.
struct AsciiRun {
    Observed o;
    int iserroon, isflagon, iskeepon = -1;
    std::string out, log;
};

AsciiRun read_ascii(const std::string& content, int iserroon = 1, int isflagon = 1, int capacity = 20000,
                    int verbose = 0) {
    // The values follow the order of the members: arrays, the two switches, iskeepon, then the two
    // texts. Moving a member in AsciiRun means changing this line.
    AsciiRun r{Observed(capacity), iserroon, isflagon, -1, "", ""};
    spit("spec.txt", content);
    // A read without complaints may write no log, and the slurp below would then return the one
    // left by the round before.
    std::filesystem::remove("spec.LOG");
    testing::internal::CaptureStdout();
    Read_OBSpec(r.o.lambda, r.o.fluxes, r.o.errors, r.o.flags, "spec.txt", "spec.LOG", r.iserroon, r.isflagon,
                r.iskeepon, verbose);
    r.out = testing::internal::GetCapturedStdout();
    r.log = slurp("spec.LOG");
    return r;
}

class AsciiSpectrum : public testing::Test {
protected:
    testkit::TempDir dir;
};

// Columns and switches: which warnings, which switches come back lowered,
// what errors and flags hold.
TEST_F(AsciiSpectrum, ColumnsAndSwitches) {
    struct Case {
        const char* what;
        int ncol;
        std::string sep;
        int err_in, flag_in;
        int err_out, flag_out;
        bool flag_warning, error_warning;
        bool errors_read, flags_read;
    };
    // With errors asked for, a third column supplies them and a fourth the flags; a switch whose
    // column is missing drops to 0 with a warning. With errors off, the two- and three-column rows
    // expect no warning and an untouched flag switch, and the third column is not delivered as
    // errors.
    const Case cases[] = {
        {"two columns", 2, " ", 1, 1, 0, 0, true, true, false, false},
        {"three columns", 3, " ", 1, 1, 1, 0, true, false, true, false},
        {"two columns, errors off", 2, " ", 0, 1, 0, 1, false, false, false, false},
        {"three columns, errors off", 3, " ", 0, 1, 0, 1, false, false, false, false},
        {"four columns", 4, " ", 1, 1, 1, 1, false, false, true, true},
        {"five columns read as four", 5, " ", 1, 1, 1, 1, false, false, true, true},
        {"tabs separate", 4, "\t", 1, 1, 1, 1, false, false, true, true},
        {"blank and tab mixed", 3, " \t ", 1, 1, 1, 0, true, false, true, false},
        {"comma and blank", 4, ", ", 1, 1, 1, 1, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsciiRun r = read_ascii(text_table(60, c.ncol, 4000.0, 1.0, c.sep), c.err_in, c.flag_in);
        ASSERT_EQ(r.iskeepon, 1) << r.out;
        EXPECT_EQ(r.iserroon, c.err_out);
        EXPECT_EQ(r.isflagon, c.flag_out);
        // Comparing the search result with a bool checks both ways: a warning must appear where
        // expected and be absent elsewhere.
        EXPECT_EQ(r.out.find("... FFlagged: No flag column read") != std::string::npos, c.flag_warning);
        EXPECT_EQ(r.out.find("... Error_Fl: No error column read") != std::string::npos, c.error_warning);
        // The table starts at 4000 with step 1, so point 60 lies at 4000 + 59 = 4059.
        EXPECT_DOUBLE_EQ(r.o.lambda(60), 4059.0);
        EXPECT_DOUBLE_EQ(r.o.fluxes(60), 160.0);
        EXPECT_DOUBLE_EQ(r.o.errors(60), c.errors_read ? 0.56 : -999.0);
        EXPECT_DOUBLE_EQ(r.o.flags(7), c.flags_read ? 1.0 : 0.0);
        // Beyond the data: wavelengths -999, the rest 0 (or -999 errors when unused).
        EXPECT_DOUBLE_EQ(r.o.lambda(61), -999.0);
        EXPECT_DOUBLE_EQ(r.o.fluxes(61), 0.0);
        // Missing columns are reported on the screen alone; the log stays empty because the read
        // succeeded.
        EXPECT_TRUE(r.log.empty()) << r.log;
    }
}

TEST_F(AsciiSpectrum, WarningLinesAreFramed) {
    AsciiRun r = read_ascii(text_table(60, 2));
    const std::string q = "    Oops " + std::string(67, '?') + "\n";
    // Each warning has its own frame line above and below, hence two in a row between them. The
    // flag warning comes before the error one.
    EXPECT_EQ(r.out, q + "    ... FFlagged: No flag column read\n" + q + q + "    ... Error_Fl: No error column read\n" + q);
}

TEST_F(AsciiSpectrum, CommentsBeforeTheData) {
    // The second start is the UTF-8 byte order mark, which must not hide the # behind it. The
    // comment lines also cover a CRLF ending, leading blanks and a leading tab.
    for (const std::string start : {"", "\xEF\xBB\xBF"}) {
        AsciiRun r = read_ascii(start + "# title\r\n   # indented comment\n\t#\n" + text_table(55, 3));
        ASSERT_EQ(r.iskeepon, 1);
        EXPECT_DOUBLE_EQ(r.o.lambda(1), 4000.0);
        EXPECT_DOUBLE_EQ(r.o.lambda(55), 4054.0);
        EXPECT_TRUE(r.log.empty());
    }
}

// Every line stands on its own: a damaged line ends the data there, never
// borrows from the next line, and the log tells where and how many points.
TEST_F(AsciiSpectrum, DataEndAtADamagedLine) {
    struct Case {
        const char* what;
        std::string bad;
        std::string reason;
    };
    const Case cases[] = {
        {"short line", "4057.0 157.0\n", "fewer numbers than columns (2 < 3)"},
        {"non-numeric line", "4057.0 abc 0.5\n", "not read as numbers"},
        {"comment after the data", "# trailer\n", "a comment line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string table = text_table(70, 3);
        // Replace line 58 (point 58 when there are no comments).
        std::size_t pos = 0;
        for (int k = 1; k < 58; ++k) pos = table.find('\n', pos) + 1;
        std::size_t end = table.find('\n', pos) + 1;
        table = "# one comment line\n" + table.substr(0, pos) + c.bad + table.substr(end);
        AsciiRun r = read_ascii(table);
        // 57 points are still above the minimum, so a cut table is a success with a warning.
        ASSERT_EQ(r.iskeepon, 1);
        EXPECT_DOUBLE_EQ(r.o.lambda(57), 4056.0);
        EXPECT_DOUBLE_EQ(r.o.lambda(58), -999.0);
        EXPECT_DOUBLE_EQ(r.o.fluxes(57), 157.0);
        const std::string expect = "[Read_OBSpec] WARNING! data end at line 59: " + c.reason;
        EXPECT_NE(r.log.find("    " + expect + "\n    [Read_OBSpec] NOL_gals: 57\n    VESK - "), std::string::npos)
            << r.log;
        EXPECT_NE(r.out.find(expect), std::string::npos);
    }
}

// NaN and infinities, as pipelines write them for lost pixels, are values:
// the point is delivered as it stands (step c then refuses the spectrum
// naming it) and the data do not end there, which would leave a fit of the
// points before it looking like a success.
TEST_F(AsciiSpectrum, NonFiniteValuesAreDeliveredNotEndTheData) {
    struct Case {
        const char* what;
        std::string line;
        int column;  // 1 wavelength, 2 flux, 3 error, 4 flag
        double expect;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"NaN flux", "4057.0 NaN 0.5 0\n", 2, std::nan("")},
        {"nan error", "4057.0 157.0 nan 0\n", 3, std::nan("")},
        {"Inf error", "4057.0 157.0 Inf 0\n", 3, inf},
        {"-Infinity flux", "4057.0 -Infinity 0.5 0\n", 2, -inf},
        {"NaN wavelength", "NaN 157.0 0.5 0\n", 1, std::nan("")},
        {"NaN flag", "4057.0 157.0 0.5 NaN\n", 4, std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string table = text_table(70, 4);
        std::size_t pos = 0;
        for (int k = 1; k < 58; ++k) pos = table.find('\n', pos) + 1;
        table = table.substr(0, pos) + c.line + table.substr(table.find('\n', pos) + 1);
        AsciiRun r = read_ascii(table);
        // The NaN wavelength passes here as well, so the check for increasing order must not
        // refuse a comparison with NaN.
        ASSERT_EQ(r.iskeepon, 1);
        EXPECT_EQ(r.log.find("data end"), std::string::npos) << r.log;
        EXPECT_DOUBLE_EQ(r.o.lambda(70), 4069.0);
        Vec1<double>* col[] = {&r.o.lambda, &r.o.fluxes, &r.o.errors, &r.o.flags};
        const double got = (*col[c.column - 1])(58);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on the right value.
        if (std::isnan(c.expect)) EXPECT_TRUE(std::isnan(got)) << got;
        else EXPECT_EQ(got, c.expect);
    }
}

TEST_F(AsciiSpectrum, ShortLineEarlyLeavesTooFewPoints) {
    std::string table = text_table(10, 3) + "4010.0 110.0\n" + text_table(60, 3, 4011.0);
    AsciiRun r = read_ascii(table);
    EXPECT_EQ(r.iskeepon, 0);
    EXPECT_NE(r.log.find("data end at line 11: fewer numbers than columns (2 < 3)"), std::string::npos);
    // The failure block of the spectrum's log has no banner.
    EXPECT_NE(r.log.find("    [Read_OBSpec] # of λ's is not suffient for a fit\n    [Read_OBSpec] NOL_gals: 10\n"
                         "    VESK - "),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("PROBLEM_FIT"), std::string::npos);
    EXPECT_NE(r.out.find("[PROBLEM_FIT]"), std::string::npos);
}

TEST_F(AsciiSpectrum, BlankLinesAmongTheDataArePassedOver) {
    // Neither the empty line nor the one of blanks takes up a point: 4029 is point 30 and 4030 is
    // point 31. This holds once the data have begun; a blank line just before the first row makes
    // the read fail, as FilesWithoutATable shows.
    std::string table = text_table(30, 2) + "\n   \n" + text_table(30, 2, 4030.0);
    AsciiRun r = read_ascii(table, 0, 0);
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_DOUBLE_EQ(r.o.lambda(31), 4030.0);
    EXPECT_DOUBLE_EQ(r.o.lambda(60), 4059.0);
}

TEST_F(AsciiSpectrum, PointCountLimits) {
    EXPECT_EQ(read_ascii(text_table(51, 2)).iskeepon, 1);
    // The lower limit lies between these two calls: 51 points are accepted, 50 are refused.
    AsciiRun fifty = read_ascii(text_table(50, 2));
    EXPECT_EQ(fifty.iskeepon, 0);
    EXPECT_NE(fifty.log.find("[Read_OBSpec] NOL_gals: 50"), std::string::npos);

    // The capacity of the arrays is the limit: reached is fine, passed fails.
    EXPECT_EQ(read_ascii(text_table(20000, 2, 3000.0, 0.25)).iskeepon, 1);
    AsciiRun over = read_ascii(text_table(20001, 2, 3000.0, 0.25));
    EXPECT_EQ(over.iskeepon, 0);
    // Unlike the block for too few points, this one carries the PROBLEM_FIT banner in the log too.
    EXPECT_NE(over.log.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Read_OBSpec] Numb_max > Maximum @@@@@\n"),
              std::string::npos);
    // 61 rows into arrays of 60 fail, though far below 20000: the limit follows the arrays passed
    // in, not a fixed number.
    AsciiRun small = read_ascii(text_table(61, 2), 1, 1, 60);
    EXPECT_EQ(small.iskeepon, 0);
    EXPECT_NE(small.log.find("Numb_max > Maximum"), std::string::npos);
}

TEST_F(AsciiSpectrum, WavelengthOrder) {
    // The first part ends at 4029 and the second starts there, so equal neighbours are allowed.
    // Below, the second part starts at 4028.5, a step down of 0.5, which is refused.
    std::string equal = text_table(30, 2) + text_table(30, 2, 4029.0);  // 4029 twice
    EXPECT_EQ(read_ascii(equal).iskeepon, 1);
    std::string down = text_table(30, 2) + text_table(30, 2, 4028.5);
    AsciiRun r = read_ascii(down);
    EXPECT_EQ(r.iskeepon, 0);
    EXPECT_NE(r.log.find("    [Read_OBSpec] λ is not incresing order\n"), std::string::npos);
}

// Files that hold no table: each gives a clear message in the spectrum's
// log, and the reader touches nothing outside its arrays.
TEST_F(AsciiSpectrum, FilesWithoutATable) {
    struct Case {
        const char* what;
        std::string content;
        std::string message;
    };
    std::string binary;
    // The factor is odd, so each run of 256 bytes holds every byte value once, line ends and zeros
    // included, and the content is the same in every run.
    for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>((i * 7919 + 13) % 256));
    // The number of columns is judged on the line after the leading comments. A comma without a
    // blank does not separate, so 4000.0,1.0,0.1 is one column. The message quotes that line, cut
    // to 60 characters, or describes it when it is blank or not text.
    const Case cases[] = {
        {"empty file", "", "[Read_OBSpec] arq_gals> is empty @@@@@\n    [Read_OBSpec] arq_gals> spec.txt\n"},
        {"blank lines only", "\n  \n\t\n", "[Read_OBSpec] arq_gals> is empty @@@@@\n"},
        {"comments only", "# a\n# b\n", "[Read_OBSpec] arq_gals> no data line @\n    [Read_OBSpec] arq_gals> spec.txt\n"},
        {"one column", text_table(60, 1),
         "[Read_OBSpec] Less than 2 columns read\n    [Read_OBSpec] data line 1: 4000.000000\n"},
        {"commas without blanks", "4000.0,1.0,0.1\n4001.0,1.0,0.1\n",
         "[Read_OBSpec] Less than 2 columns read\n    [Read_OBSpec] data line 1: 4000.0,1.0,0.1\n"},
        {"blank line before the data", "# c\n\n" + text_table(60, 2),
         "[Read_OBSpec] Less than 2 columns read\n    [Read_OBSpec] data line 2: (a blank line)\n"},
        {"one long word", "# c\n" + std::string(80, 'x') + "\n",
         "[Read_OBSpec] data line 2: " + std::string(60, 'x') + " ...\n"},
        {"control characters", "\x01\x02\x03\n", "[Read_OBSpec] data line 1: (not a text line)\n"},
        {"binary file", binary, "data end at line 1: not a text line (binary data?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsciiRun r = read_ascii(c.content);
        EXPECT_EQ(r.iskeepon, 0);
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        EXPECT_NE(r.out.find(c.message), std::string::npos);
        EXPECT_NE(r.log.find("    VESK - "), std::string::npos);
    }

    // Called directly, because read_ascii would first create the file that has to be missing.
    Observed o;
    int e = 1, f = 1, k = -1;
    testing::internal::CaptureStdout();
    Read_OBSpec(o.lambda, o.fluxes, o.errors, o.flags, "no_such_file.txt", "spec.LOG", e, f, k);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(k, 0);
    EXPECT_EQ(out, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Read_OBSpec] arq_gals> does not exist\n");
    EXPECT_EQ(o.lambda(1), -999.0);
    EXPECT_EQ(o.fluxes(1), 0.0);
}

TEST_F(AsciiSpectrum, EchoWithVerbosityOne) {
    // Four columns keep both switches up, so no warning frames mix with the echo and the whole
    // output can be compared.
    AsciiRun r = read_ascii(text_table(60, 4), 1, 1, 20000, 1);
    EXPECT_EQ(r.out,
              "\n    [Read_OBSpec]\n    ... arq_gals: spec.txt\n    ... Ncolumns: 4\n"
              "    ... Error_Fl: Error_Fl spectrum furnished by user\n"
              "    ... FFlagged: FFlagged wave regions given by user\n    [Read_OBSpec]\n");
}

}  // namespace
}  // namespace vesk
