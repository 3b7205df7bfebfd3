/*
 * Feeds list files and spectra written on the spot to Read_BASpec and ReadTextBAS, then compares
 * the filled state, the run log and the terminal text with expected values. A fixture supplies
 * three spectra on one grid; the library tests add a list file and go through Library::read, which
 * clears the old log, captures the terminal and keeps both texts for the checks. The skip flag and
 * the list path travel both ways: a failed load brings them back as 0 and NONE. The last tests run
 * the separate test-data tool and compare a library it generated with the tool's own list.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/free_read.h"
#include "input/base_library.h"
#include "spectrum_test_util.h"
#include "testkit.h"

namespace vesk {
namespace {

using testkit::slurp;
using testkit::spit;

// A base spectrum file: n points from `start` in steps of `step`.
void write_spectrum(const std::string& path, double start, double step, int n,
                    const std::function<double(double)>& flux = [](double l) { return 1e-3 * l; },
                    const std::string& head = "# synthetic\n# lambda flux\n") {
    // std::to_string writes six decimals, so 1500 becomes 1500.000000, the exact text that the
    // Failures test searches for when it edits a file.
    std::string s = head;
    for (int i = 0; i < n; ++i) {
        // Computed from the index, not summed up, so rounding does not build up: start 900, step
        // 50 and i = 24 give 2100. A negative step stores the points in falling order.
        const double l = start + step * i;
        s += std::to_string(l) + " " + std::to_string(flux(l)) + "\n";
    }
    spit(path, s);
}

// Everything Read_BASpec fills, with the values the main program would hold
// before the call.
struct Library : StateBase {
    std::string arq_base;
    // photons = 1 asks for the photon numbers and comes back as 0 when the spectra start too far
    // to the red for them. iskeepon = 1 lets the read run.
    int photons = 1, iskeepon = 1;
    std::string out, log;

    // Does not reset the switches or arrays, so a second call on the same object starts from what
    // the first one left; the test of too many spectra depends on that. The log is removed first
    // so that it holds the messages of this call alone.
    void read(const std::string& list, const std::string& base_dir, double lower, double upper, int verbose = 0) {
        arq_base = list;
        std::filesystem::remove("run.LOG");
        testing::internal::CaptureStdout();
        Read_BASpec(*this, lower, upper, arq_base, base_dir, "run.LOG", photons, iskeepon, verbose);
        out = testing::internal::GetCapturedStdout();
        log = slurp("run.LOG");
    }
};

// The spectra share one grid and one of them lies in a subdirectory, so list entries can hold a
// path as well as a bare name. dir is a member and is therefore constructed before SetUp creates
// lib.
class BaseLibrary : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory("lib");
        std::filesystem::create_directory("lib/sub");
        // 900 to 2100 Å: covers the range 1000 to 2000 and starts above 100 Å.
        for (const char* n : {"lib/a.txt", "lib/sub/b.txt", "lib/c.txt"}) write_spectrum(n, 900.0, 50.0, 25);
    }
    testkit::TempDir dir;
};

// The three entries use three layouts that must read alike: blanks, commas with a quoted code that
// contains a blank, and an entry split over two lines. Words after the count and after the seventh
// value of an entry are dropped.
TEST_F(BaseLibrary, SmallLibraryLoads) {
    spit("lib/list.txt",
         "3  spectra\n"
         "a.txt  1.0e9  0.02  c1  0.5  0.1  0.2\n"
         "sub/b.txt, 1.0e9, 0.004, 'code two', 0.6, 0.0, 0.4  extra values ignored\n"
         "'c.txt' 2.0e9\n  0.02 c3 1.0 0.0 0.0\n"
         "not read: beyond the count\n");
    Library lib;
    // The base directory carries a trailing blank, yet the files must still open, so the reader
    // has to trim it before it joins the names.
    lib.read("lib/list.txt", "lib/ ", 1000.0, 2000.0);
    ASSERT_EQ(lib.iskeepon, 1) << lib.out << lib.log;
    EXPECT_EQ(lib.arq_base, "lib/list.txt");
    EXPECT_EQ(lib.num_base, 3);
    EXPECT_EQ(lib.filebase, Vec1<std::string>({"a.txt", "sub/b.txt", "c.txt"}));
    EXPECT_EQ(lib.cod_base, Vec1<std::string>({"c1", "code two", "c3"}));
    EXPECT_EQ(lib.age_base, Vec1<double>({1e9, 1e9, 2e9}));
    EXPECT_EQ(lib.met_base, Vec1<double>({0.02, 0.004, 0.02}));
    EXPECT_EQ(lib.mst_base, Vec1<double>({0.5, 0.6, 1.0}));
    EXPECT_EQ(lib.ind_exav, Vec1<double>({0.1, 0.0, 0.0}));
    EXPECT_EQ(lib.alphbase, Vec1<double>({0.2, 0.4, 0.0}));
    // Both counts are of distinct values: ages 1e9, 1e9, 2e9 give 2, and 0.02, 0.004, 0.02 give 2.
    EXPECT_EQ(lib.num_ages, 2);
    EXPECT_EQ(lib.num_mets, 2);
    // One shared grid; one flux column per spectrum.
    EXPECT_EQ(lib.s_lambda.size(), 25);
    EXPECT_EQ(lib.s_fluxes.rows(), 25);
    EXPECT_EQ(lib.s_fluxes.cols(), 3);
    // Indices start at 1, so (25, 3) is the last point of the last spectrum: 2100 Å with flux 1e-3
    // * 2100 = 2.1.
    EXPECT_DOUBLE_EQ(lib.s_fluxes(25, 3), 2.1);
    EXPECT_EQ(lib.ilowbase, 3);   // 1000 Å
    EXPECT_EQ(lib.iuppbase, 24);  // 2050 Å, the first point past 2000
    // Spectra starting above 100 Å: no photon numbers, the switch comes back 0.
    EXPECT_EQ(lib.photons, 0);
    EXPECT_EQ(lib.qhc_base, Vec1<double>({-999.0, -999.0, -999.0}));
    EXPECT_TRUE(lib.log.empty()) << lib.log;
    // The full bar has 52 stars and is cut to whole ones: one spectrum of three gives 52 / 3 =
    // 17.33, so 17, and two give 34. Each step ends in a carriage return, so the next one
    // overwrites it.
    EXPECT_EQ(lib.out, "\n    [Read_BASpec]\n"
                       "    | " + std::string(17, '*') + "  33.33 %\r"
                       "    / " + std::string(34, '*') + "  66.67 %\r"
                       "    - " + std::string(52, '*') + " 100.00 %\r"
                       "\n    [Read_BASpec]\n");
}

// The parts of the echo are searched for separately, so text between them does not matter, but
// widths and number forms do: 1.0e9 must print as 0.10000E+10, with the mantissa below 1.
TEST_F(BaseLibrary, EchoLines) {
    spit("lib/list.txt", "1\na.txt 1.0e9 0.02 c1 0.5 0.0 0.0\n");
    Library lib;
    lib.photons = 0;
    lib.read("lib/list.txt", "lib/", 1000.0, 2000.0, 1);
    ASSERT_EQ(lib.iskeepon, 1);
    EXPECT_NE(lib.out.find("    #     fileb       age_base       met_base       cod_base       Mst_base       "
                           "ind_exAV       alphbase\n"),
              std::string::npos)
        << lib.out;
    EXPECT_NE(lib.out.find("    1     a.txt    0.10000E+10    0.20000E-01     c1    0.50000E+00    0.00000E+00"
                           "    0.00000E+00\n"),
              std::string::npos)
        << lib.out;
    EXPECT_NE(lib.out.find("    ... Num base: 1\n    ... Num_ages: 1\n    ... Num_mets: 1\n    ... NOl_base: 25\n"
                           "    ... Ilowbase: 3\n    ... Iuppbase: 24\n    [Read_BASpec]\n"),
              std::string::npos);
}

// A mass fraction has to be above 0 and at most 1. One entry outside that range sets the fractions
// of all spectra to 0, even the valid 0.3, and logs a warning, but the library still loads.
TEST_F(BaseLibrary, CountsAndMassFractions) {
    struct Case {
        const char* what;
        std::string list;
        int num_base, num_ages;
        bool mass_reset;
    };
    const Case cases[] = {
        {"mass fraction 1 passes", "2\na.txt 1e9 0.02 x 1.0 0 0\nc.txt 1e9 0.02 y 0.3 0 0\n", 2, 1, false},
        {"mass fraction 0", "2\na.txt 1e9 0.02 x 0.0 0 0\nc.txt 2e9 0.02 y 0.3 0 0\n", 2, 2, true},
        {"mass fraction 1.2", "2\na.txt 1e9 0.02 x 1.2 0 0\nc.txt 2e9 0.02 y 0.3 0 0\n", 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit("lib/list.txt", c.list);
        Library lib;
        lib.read("lib/list.txt", "lib/", 1000.0, 2000.0);
        EXPECT_EQ(lib.iskeepon, 1);
        EXPECT_EQ(lib.num_base, c.num_base);
        EXPECT_EQ(lib.num_ages, c.num_ages);
        const bool reset = lib.log.find("    [Read_BASpec] Stellar Mass % set === 0\n"
                                        "    [Read_BASpec] M* are not reliable @@@@\n") != std::string::npos;
        EXPECT_EQ(reset, c.mass_reset) << lib.log;
        if (c.mass_reset) {
            for (double m : lib.mst_base) EXPECT_EQ(m, 0.0);
        }
    }
}

TEST_F(BaseLibrary, TooManySpectraKeepThePreviousLibrary) {
    spit("lib/list.txt", "1\na.txt 1e9 0.02 x 0.5 0 0\n");
    Library lib;
    lib.read("lib/list.txt", "lib/", 1000.0, 2000.0);
    ASSERT_EQ(lib.iskeepon, 1);
    // The list holds nothing but the count, so the refusal has to come before an entry is read;
    // otherwise the report would be a read error.
    spit("lib/list.txt", "2001\n");
    lib.read("lib/list.txt", "lib/", 1000.0, 2000.0);
    EXPECT_EQ(lib.iskeepon, 0);
    EXPECT_EQ(lib.arq_base, "NONE");
    // num_base already holds the refused count while the arrays still hold one spectrum, so after
    // a failed load it is no measure of their size.
    EXPECT_EQ(lib.num_base, 2001);
    EXPECT_NE(lib.log.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Read_BASpec] Whoops-a-daisy--Num_base\n"
                           "    [Read_BASpec] Num_base: 2001\n    [Read_BASpec] Nbasemax: 2000\n    VESK - "),
              std::string::npos)
        << lib.log;
    EXPECT_EQ(lib.age_base, Vec1<double>({1e9}));
    EXPECT_EQ(lib.s_fluxes.cols(), 1);
}

// Every way the library can fail: a clear message in the run log, the list
// path "NONE" and the skip flag 0.
TEST_F(BaseLibrary, Failures) {
    // 24 points end at 900 + 50 * 23 = 2050, still past the upper limit of 2000, so the point
    // count is the one thing wrong with this file.
    write_spectrum("lib/short.txt", 900.0, 50.0, 24);                        // one point less
    write_spectrum("lib/shifted.txt", 900.0, 50.0, 25, [](double l) { return l; });
    {
        std::string s = slurp("lib/shifted.txt");
        // The flux equals the wavelength here, so the text stands twice on its line; find returns
        // the first, the wavelength of point 13 (900 + 50 * 12). 1501 still lies between 1450 and
        // 1550, so the order holds and the grid comparison is what fails.
        s.replace(s.find("1500.000000"), 11, "1501.000000");
        spit("lib/shifted.txt", s);
    }
    write_spectrum("lib/narrow.txt", 900.0, 50.0, 20);                       // ends at 1850 Å
    spit("lib/down.txt", slurp("lib/a.txt") + "1900.0 1.0\n2200.0 1.0\n");  // goes back after 2100 Å
    write_spectrum("lib/reversed.txt", 2100.0, -50.0, 25);                   // stored from red to blue
    // From 91 Å, with one wavelength given twice: the photon numbers cannot be integrated.
    write_spectrum("lib/uvtwice.txt", 91.0, 1.0, 2010);
    {
        std::string s = slurp("lib/uvtwice.txt");
        // The newline ties the match to the start of a line and + 1 steps over it. The line is
        // then inserted in front of itself, newline included. 500 lies below the edge 911.76 used
        // in PhotonNumbers, so the interval of width zero falls inside the integral.
        const std::size_t at = s.find("\n500.000000 ") + 1;
        s.insert(at, s.substr(at, s.find('\n', at) - at + 1));
        spit("lib/uvtwice.txt", s);
    }
    struct Case {
        const char* what;
        std::string list;
        // Expected directly after the banner and in this order. A case may leave off the last
        // lines of a report, since nothing behind the listed ones is checked.
        std::vector<std::string> lines;
        double lower = 1000.0, upper = 2000.0;
    };
    std::vector<Case> cases = {
        // a library of no spectrum is no library to fit with
        {"count of 0", "0\n",
         {"[Read_BASpec] Num_base < 1 @@@@@@@@@@@", "[Read_BASpec] Num_base: 0", "[Read_BASpec] arq_base> lib/list.txt"}},
        {"negative count", "-2\n", {"[Read_BASpec] Num_base < 1 @@@@@@@@@@@", "[Read_BASpec] Num_base: -2"}},
        {"model range upside down", "1\na.txt 1e9 0.02 x 0.5 0 0\n",
         {"[Read_BASpec] Olsynini >= Olsynfin @@@", "[Read_BASpec]       0.200E+04---      0.100E+04"}, 2000.0,
         1000.0},
        {"fewer entries than the count", "2\na.txt 1e9 0.02 x 0.5 0 0\n",
         {"[Read_BASpec] Base File contains ERROR", "[Read_BASpec] Line_num: 3"}},
        {"entry cut short at the end", "1\na.txt 1e9 0.02\n", {"[Read_BASpec] Base File contains ERROR"}},
        {"unreadable age", "1\na.txt old 0.02 x 0.5 0 0\n",
         {"[Read_BASpec] Base File contains ERROR", "[Read_BASpec] Line_num: 2", "[Read_BASpec] age_base> old"}},
        // an age below zero has no logarithm: refused, naming its line
        {"negative age", "2\na.txt 1e9 0.02 x 0.5 0 0\nc.txt -1e9 0.02 x 0.5 0 0\n",
         {"[Read_BASpec] age_base < 0 @@@@@@@@@@@", "[Read_BASpec] Line_num: 3", "[Read_BASpec] age_base> -1e9"}},
        // entries of five values: the sixth is taken from the next line
        {"five values per entry", "2\na.txt 1e9 0.02 x 0.5\nc.txt 1e9 0.02 x 0.5\n",
         {"[Read_BASpec] Base File contains ERROR", "[Read_BASpec] Line_num: 3", "[Read_BASpec] ind_exAV> c.txt"}},
        {"count not an integer", "two\n", {"[Read_BASpec] Base File contains ERROR"}},
        {"empty list", "", {"[Read_BASpec] Base File contains ERROR"}},
        {"missing base spectrum", "2\na.txt 1e9 0.02 x 0.5 0 0\nnone.txt 1e9 0.02 x 0.5 0 0\n",
         {"[ReadTextBAS] arq_file> does not exist", "[ReadTextBAS] arq_file> lib/none.txt"}},
        // a base spectrum that is there but cannot be read is not reported missing
        {"base spectrum a directory", "1\nsub 1e9 0.02 x 0.5 0 0\n",
         {"[ReadTextBAS] arq_file> is a directory", "[ReadTextBAS] arq_file> lib/sub"}},
        {"base spectrum a pipe", "1\npipe.txt 1e9 0.02 x 0.5 0 0\n",
         {"[ReadTextBAS] arq_file> no plain file@", "[ReadTextBAS] arq_file> lib/pipe.txt"}},
        {"grid with fewer points", "2\na.txt 1e9 0.02 x 0.5 0 0\nshort.txt 1e9 0.02 x 0.5 0 0\n",
         {"[Read_BASpec] λ grid differs from 1st@", "[Read_BASpec] arq_file> lib/short.txt",
          "[Read_BASpec] NOl_base: 24 /= 25"}},
        {"grid with other wavelengths", "2\na.txt 1e9 0.02 x 0.5 0 0\nshifted.txt 1e9 0.02 x 0.5 0 0\n",
         {"[Read_BASpec] λ grid differs from 1st@", "[Read_BASpec] arq_file> lib/shifted.txt",
          "[Read_BASpec] point 13: 1.50100000E+03 /= 1.50000000E+03"}},
        // the block shows the range to cover and the file's own
        {"spectrum short of the range", "1\nnarrow.txt 1e9 0.02 x 0.5 0 0\n",
         {"[ReadTextBAS] Ilowbase--Iuppbase === 0", "[ReadTextBAS] arq_file> lib/narrow.txt",
          "[ReadTextBAS] Olsyn:       0.100E+04---      0.200E+04",
          "[ReadTextBAS] λ_arq:       0.900E+03---      0.185E+04"}},
        {"spectrum from red to blue", "1\nreversed.txt 1e9 0.02 x 0.5 0 0\n",
         {"[ReadTextBAS] Ilowbase--Iuppbase === 0", "[ReadTextBAS] arq_file> lib/reversed.txt",
          "[ReadTextBAS] Olsyn:       0.100E+04---      0.200E+04",
          "[ReadTextBAS] λ_arq:       0.210E+04---      0.900E+03"}},
        {"photon numbers over a repeated wavelength", "1\nuvtwice.txt 1e9 0.02 x 0.5 0 0\n",
         {"[Read_BASpec] QHc_base not integrable@", "[Read_BASpec] arq_file> lib/uvtwice.txt"}},
        {"wavelengths going back", "1\ndown.txt 1e9 0.02 x 0.5 0 0\n", {"[Read_BASpec] λ is not incresing order"}},
    };
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reader that opened it like a plain file would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo("lib/pipe.txt", 0600), 0);
    write_spectrum("lib/locked.txt", 900.0, 50.0, 25);
    std::filesystem::permissions("lib/locked.txt", std::filesystem::perms::none);
    if (::geteuid() != 0)  // root reads any file
        cases.push_back({"base spectrum without read permission", "1\nlocked.txt 1e9 0.02 x 0.5 0 0\n",
                         {"[ReadTextBAS] arq_file> not readable @", "[ReadTextBAS] arq_file> lib/locked.txt",
                          "[ReadTextBAS] Reason: Permission denied"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit("lib/list.txt", c.list);
        // A fresh object for each case: with a flag left at 0 the next read would do nothing but
        // set the list path, as the idle check below shows.
        Library lib;
        lib.read("lib/list.txt", "lib/", c.lower, c.upper);
        EXPECT_EQ(lib.iskeepon, 0);
        EXPECT_EQ(lib.arq_base, "NONE");
        // Joined into one text so that the lines must follow each other without a gap, both in the
        // log and on the terminal.
        std::string block = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
        for (const auto& l : c.lines) block += "    " + l + "\n";
        EXPECT_NE(lib.log.find(block), std::string::npos) << lib.log;
        EXPECT_NE(lib.out.find(block), std::string::npos) << lib.out;
    }

    Library lib;
    lib.read("lib/absent.txt", "lib/", 1000.0, 2000.0);
    EXPECT_EQ(lib.iskeepon, 0);
    EXPECT_NE(lib.log.find("    [Read_BASpec] arq_base> does not exist\n"), std::string::npos);

    // A skip flag already 0: nothing but the list path.
    Library idle;
    // lib/list.txt still holds the list of the last case, which would bring a failure report if it
    // were loaded. The empty terminal text shows that it was not.
    idle.iskeepon = 0;
    idle.read("lib/list.txt", "lib/", 1000.0, 2000.0);
    EXPECT_EQ(idle.arq_base, "NONE");
    EXPECT_TRUE(idle.out.empty());
}

// ilow is the last point at or below the lower limit, iupp the first point strictly above the
// upper one, and 0 means there is none. A last point at exactly 2000 therefore gives iupp = 0 and
// fails, while one more at 2050 gives iupp = 22.
TEST_F(BaseLibrary, ReadTextBASLines) {
    struct Case {
        const char* what;
        std::string content;
        // The most points the reader may store. With room for 22, the 23rd is dropped with a
        // message, but keep stays 1 and the 22 kept points still reach past 2000.
        int n_lambda;
        // These are set even when the read fails: a bad line after the 21 good ones leaves nol =
        // 21, ilow = 1 and iupp = 0.
        int keep, nol, ilow, iupp;
        std::string message;
    };
    // The words after the first two values must be ignored. i = 20 gives the last point, 1000 + 50
    // * 20 = 2000.
    const std::string body = [] {
        std::string s;
        for (int i = 0; i < 21; ++i) s += std::to_string(1000 + 50 * i) + " 2.5 extra 9\n";
        return s;
    }();  // 1000 to 2000 Å
    const Case cases[] = {
        {"first point on the lower limit, last on the upper", "# c\n" + body, 100, 0, 21, 1, 0,
         "[ReadTextBAS] Ilowbase--Iuppbase === 0"},
        {"one point past the upper limit", body + "2050 1\n", 100, 1, 22, 1, 22, ""},
        {"capacity reached", body + "2050 1\n", 22, 1, 22, 1, 22, ""},
        {"capacity passed", body + "2050 1\n2100 1\n", 22, 1, 22, 1, 22, "[ReadTextBAS] NOl_base > N_lambda @@@@"},
        {"comment among the data", "# c\n" + body + "# late\n2050 1\n", 100, 0, 21, 1, 0,
         "[ReadTextBAS] Line_num: 23"},
        {"comment after blanks is data", "  # c\n" + body, 100, 0, 0, 0, 0, "[ReadTextBAS] arq_file> read problem @"},
        {"one value on a line", body + "2050\n1.0\n", 100, 0, 21, 1, 0, "[ReadTextBAS] Line_num: 22"},
        {"empty file", "", 100, 0, 0, 0, 0, "[ReadTextBAS] Ilowbase--Iuppbase === 0"},
        {"comments only", "# a\n# b\n", 100, 0, 0, 0, 0, "[ReadTextBAS] Ilowbase--Iuppbase === 0"},
    };
    testkit::TempDir d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit("s.txt", c.content);
        // A message left by an earlier case could otherwise satisfy or spoil the log check below.
        std::filesystem::remove("run.LOG");
        Vec1<double> w, f;
        // No case expects -1, so an output that the reader leaves untouched is noticed, even for
        // the empty file, where 0 is expected.
        int nol = -1, ilow = -1, iupp = -1, keep = 1;
        testing::internal::CaptureStdout();
        ReadTextBAS("s.txt", "run.LOG", c.n_lambda, nol, ilow, iupp, 1000.0, 2000.0, w, f, keep);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(keep, c.keep);
        EXPECT_EQ(nol, c.nol);
        EXPECT_EQ(ilow, c.ilow);
        EXPECT_EQ(iupp, c.iupp);
        // The arrays must be cut to the points read, not left at the capacity.
        EXPECT_EQ(w.size(), nol);
        if (nol > 0) {
            EXPECT_DOUBLE_EQ(f(1), 2.5);
        }
        const std::string log = slurp("run.LOG");
        if (c.message.empty()) {
            EXPECT_TRUE(log.empty()) << log;
        } else {
            EXPECT_NE(log.find("    " + c.message + "\n"), std::string::npos) << log;
        }
    }
}

// Lines of plain numbers are read in place; every other form of line (commas,
// quotes, repeat counts, Fortran exponents, tabs, CRLF ends, blank lines)
// reads as the free-form reader reads it.
TEST_F(BaseLibrary, ReadTextBASFormsOfLines) {
    testkit::TempDir d;
    spit("s.txt", "# c\r\n1000\t2.5\r\n\r\n   1050 , 2.5e0\n1100 2.5d0 x\n1150 '2.5'\n2*1200\n1250 +.25E+1,\n"
                  "2000 2.5\n2050 2.5\n");
    Vec1<double> w, f;
    int nol = -1, ilow = -1, iupp = -1, keep = 1;
    testing::internal::CaptureStdout();
    ReadTextBAS("s.txt", "run.LOG", 100, nol, ilow, iupp, 1000.0, 2000.0, w, f, keep);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(keep, 1);
    // 2*1200 is a repeat count that supplies both values of its line, so 1200 stands among the
    // wavelengths and again among the fluxes. The blank line adds no point.
    EXPECT_EQ(w, (Vec1<double>{1000, 1050, 1100, 1150, 1200, 1250, 2000, 2050}));
    EXPECT_EQ(f, (Vec1<double>{2.5, 2.5, 2.5, 2.5, 1200, 2.5, 2.5, 2.5}));
    EXPECT_EQ(ilow, 1);
    EXPECT_EQ(iupp, 8);
}

// Photon numbers of spectra that start below 100 Å, against sums made here:
// the pixel sum over the same points (each point below the edge weighted by
// the width of its interval, cut at the edge), and for the flat spectrum the
// exact integral.
TEST_F(BaseLibrary, PhotonNumbers) {
    // The points run from 91 to 91 + 2009 = 2100. Both fluxes fit into the six decimals of the
    // file (91 gives 0.091000), so the sums below can use the formulas in place of the written
    // values.
    write_spectrum("lib/uv1.txt", 91.0, 1.0, 2010, [](double) { return 2.0; });
    write_spectrum("lib/uv2.txt", 91.0, 1.0, 2010, [](double l) { return 1e-3 * l; });
    spit("lib/list.txt", "2\nuv1.txt 1e6 0.02 a 1 0 0\nuv2.txt 1e7 0.02 b 1 0 0\n");
    Library lib;
    lib.read("lib/list.txt", "lib/", 1000.0, 2000.0);
    ASSERT_EQ(lib.iskeepon, 1) << lib.out;
    EXPECT_EQ(lib.photons, 1);
    // The check allows a relative difference of 1e-9, so this factor and the three edges have to
    // agree with the reader's about that closely.
    const double k = 19.260731201844127;
    for (int j = 1; j <= 2; ++j) {
        auto y = [&](double l) { return (j == 1 ? 2.0 : 1e-3 * l) * l * k; };
        for (auto [edge, q] : {std::pair{911.76, lib.qhc_base(j)}, std::pair{504.25908145515234, lib.qhe1base(j)},
                               std::pair{227.83774523924563, lib.qhe2base(j)}}) {
            double sum = 0.0;
            // Each point is weighted by the interval to its right. For the edge 911.76 the point
            // 911 counts with width 0.76 and later points not at all.
            for (double l = 91.0; l < edge; l += 1.0) sum += y(l) * (std::min(l + 1.0, edge) - l);
            EXPECT_NEAR(q, sum, 1e-9 * sum) << "spectrum " << j << " edge " << edge;
            if (j == 1) {
                // With flux 2 the integrand is 2 * l * k and its integral k * (edge² - 91²). The
                // pixel sum falls short by about 1 / (edge + 91) of that, 0.3 % at the lowest edge
                // of 227.8, which the tolerance of 0.5 % covers.
                EXPECT_NEAR(q, k * (edge * edge - 91.0 * 91.0), 5e-3 * q);
            }
        }
    }
}

// Unlike BaseLibrary this fixture creates nothing in its directory, so a test can check that it
// stayed empty.
class GeneratedLibrary : public testing::Test {
protected:
    testkit::TempDir dir;
};

// The test-data tool asked for its usage prints it and writes nothing (it
// once wrote its data into a directory named "--help"); a word that looks
// like an option it does not know is refused.
TEST_F(GeneratedLibrary, HelpPrintsTheUsageAndWritesNothing) {
    const testkit::RunResult help = testkit::run(std::string("'") + VESK_MAKE_TESTDATA + "' --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: make_testdata OUTDIR")) << help.out;
    const testkit::RunResult other = testkit::run(std::string("'") + VESK_MAKE_TESTDATA + "' -x");
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.out.find("make_testdata: unknown option -x"), std::string::npos) << other.out;
    // Checked after both runs, so neither the help nor the refused option may leave anything
    // behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The library of the test-data tool loads with the values the tool wrote;
// the tool's own pixel sums of the photon numbers stand beside each entry,
// after the seven values that the list format reads.
TEST_F(GeneratedLibrary, LoadsWithTheToolsValues) {
    ASSERT_TRUE(testutil::make_testdata(dir.path())) << "the test-data tool failed";
    const std::string base_dir = dir.path() + "/base/";
    Library lib;
    lib.read(base_dir + "base_list.txt", base_dir, 2750.0, 9750.0);
    ASSERT_EQ(lib.iskeepon, 1) << lib.out << lib.log;
    EXPECT_TRUE(lib.log.empty()) << lib.log;
    EXPECT_EQ(lib.num_base, 40);
    EXPECT_EQ(lib.num_ages, 10);
    EXPECT_EQ(lib.num_mets, 4);
    EXPECT_EQ(lib.photons, 1);
    // Testing the neighbour too fixes each index to one point: the last at or below 2750 and the
    // first above 9750.
    EXPECT_LE(lib.s_lambda(lib.ilowbase), 2750.0);
    EXPECT_GT(lib.s_lambda(lib.ilowbase + 1), 2750.0);
    EXPECT_LE(lib.s_lambda(lib.iuppbase - 1), 9750.0);
    EXPECT_GT(lib.s_lambda(lib.iuppbase), 9750.0);

    auto src = lr::LineSource::open(base_dir + "base_list.txt");
    ASSERT_TRUE(src);
    std::vector<std::string> it;
    // This first record is the count and is dropped; the entries start with the next call.
    ASSERT_TRUE(src->next_items(it));
    for (int j = 1; j <= 40; ++j) {
        SCOPED_TRACE(j);
        ASSERT_TRUE(src->next_items(it));
        ASSERT_EQ(it.size(), 10u);
        // Item c goes to v[c - 1], so the three sums in items 7 to 9 land in v[6] to v[8]. v[2]
        // stays unset, because item 3 is the code, a text, and must not be used.
        double v[9];
        for (int c = 1; c < 10; ++c) {
            if (c != 3) {
                ASSERT_TRUE(lr::to_real(it[static_cast<std::size_t>(c)], v[c - 1]));
            }
        }
        EXPECT_EQ(lib.filebase(j), it[0]);
        EXPECT_EQ(lib.cod_base(j), it[3]);
        EXPECT_EQ(lib.age_base(j), v[0]);
        EXPECT_EQ(lib.met_base(j), v[1]);
        EXPECT_EQ(lib.mst_base(j), v[3]);
        for (auto [q, want] : {std::pair{lib.qhc_base(j), v[6]}, std::pair{lib.qhe1base(j), v[7]},
                               std::pair{lib.qhe2base(j), v[8]}})
            EXPECT_NEAR(q, want, 1e-6 * want);

        // The fluxes as the file holds them.
        auto spec = lr::LineSource::open(base_dir + it[0]);
        ASSERT_TRUE(spec);
        std::string line;
        int k = 0;
        while (spec->next_line(line)) {
            if (line.starts_with('#')) continue;
            // Comment lines are passed over before this, so k is the row in s_lambda and s_fluxes,
            // which count from 1.
            ++k;
            // Rows 1, 998, 1995 and so on are compared by value; the lines between are just
            // counted for the size check at the end.
            if (k % 997 != 1) continue;
            auto p = lr::items(line);
            double l = 0, f = 0;
            ASSERT_TRUE(lr::to_real(p[0], l) && lr::to_real(p[1], f));
            EXPECT_EQ(lib.s_lambda(k), l);
            EXPECT_EQ(lib.s_fluxes(k, j), f);
        }
        EXPECT_EQ(k, lib.s_lambda.size());
    }
}

}  // namespace
}  // namespace vesk
