// What the images do around the files they write: the terminal lines, a
// missing directory, a failing library, a stopped run, names the library
// would read as instructions, values that are not finite, old products.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/text.h"
#include "fits_fixture.h"
#include "products/fits_file.h"

namespace vesk {
namespace {

using fitstest::Image;
using fitstest::read_image;
namespace fs = std::filesystem;

std::set<std::string> listing(const std::string& d) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
    return names;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class FitsFailure : public ::testing::Test {
protected:
    testkit::TempDir dir;
    fitstest::Names names = fitstest::names_of(dir.file("x"));

    void SetUp() override { fitstest::make_fitted_state({}, dir.path()); }
    void TearDown() override { set_fits_row_hook_for_tests({}); }

    std::string run() {
        testing::internal::CaptureStdout();
        fitstest::export_all(names);
        return testing::internal::GetCapturedStdout();
    }
    std::string log() const { return testkit::slurp(mv.arq_logs); }
};

TEST_F(FitsFailure, TerminalLinesFollowTheVerbosity) {
    for (int level : {1, 7, 0, -1, -999}) {
        mv.fverbose = level;
        const std::string expected = level > 0
                                         ? "\n    [Export_FITS]\n    ... StatsFil: " + names.st +
                                               "\n    ... EMLs_Fil: " + names.el + "\n    ... DE___Fil: " + names.de +
                                               "\n    ... 1Spectra: " + names.d1 + "\n    [Export_FITS]\n"
                                         : "";
        EXPECT_EQ(run(), expected) << level;
    }
}

// Each product reports its own failure, between the file lines, and the
// spectrum's log gets the same lines; nothing is left behind.
TEST_F(FitsFailure, MissingDirectory) {
    mv.fverbose = 1;
    names = fitstest::names_of(dir.file("missing/x"));
    const std::string out = run();
    auto report = [](const std::string& name) {
        return "    ... FITSIO Error Status =  105: couldn't create the named file\n " +
               pad_right("no temporary file could be made beside the product:", 80) + "\n " +
               pad_right("No such file or directory", 80) + "\n    ... product: " + name + "\n";
    };
    EXPECT_EQ(out, "\n    [Export_FITS]\n    ... StatsFil: " + names.st + "\n" + report(names.st) +
                       "    ... EMLs_Fil: " + names.el + "\n" + report(names.el) + "    ... DE___Fil: " + names.de +
                       "\n" + report(names.de) + "    ... 1Spectra: " + names.d1 + "\n" + report(names.d1) +
                       "    [Export_FITS]\n");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"spec.LOG"});
    const std::string text = log();
    for (const std::string& n : {names.st, names.el, names.de, names.d1})
        EXPECT_NE(text.find(report(n)), std::string::npos) << n;
}

// A library call that fails in the middle of a product: that product
// keeps its old file whole, the others are written, no temporary file stays.
TEST_F(FitsFailure, LibraryFailureKeepsTheOldProduct) {
    run();
    const std::string old_de = testkit::slurp(names.de), old_st = testkit::slurp(names.st);
    mv.telectro = 12000.0;
    set_fits_row_hook_for_tests([](const std::string& name, long row, int& status) {
        if (name.ends_with("_DE.fits") && row == 3) {
            status = WRITE_ERROR;
            ffpmsg("injected write failure");
        }
    });
    const std::string out = run();
    EXPECT_EQ(testkit::slurp(names.de), old_de);
    EXPECT_NE(testkit::slurp(names.st), old_st);
    EXPECT_EQ(read_image(names.st).value("TELECTRO"), "1.200E+04");
    EXPECT_EQ(listing(dir.path()),
              (std::set<std::string>{"x_1D.fits", "x_DE.fits", "x_EL.fits", "x_ST.fits", "spec.LOG"}));
    EXPECT_NE(out.find("    ... FITSIO Error Status =  106: error writing to FITS file    \n"
                       " injected write failure"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    ... product: " + names.de + "\n"), std::string::npos);
    EXPECT_EQ(count_of(out, "FITSIO Error"), 1);
    EXPECT_NE(log().find(" injected write failure"), std::string::npos);
}

// A copy stopped by a signal in the middle of a product leaves the old
// product whole and no temporary file.
TEST_F(FitsFailure, StoppedMidWriteKeepsTheOldProduct) {
    run();
    const std::string old_1d = testkit::slurp(names.d1);
    EXPECT_EXIT(
        {
            platform::install_signal_cleanup();
            mv.telectro = 12000.0;
            set_fits_row_hook_for_tests([](const std::string& name, long row, int&) {
                if (name.ends_with("_1D.fits") && row == 6) std::raise(SIGTERM);
            });
            fitstest::export_all(names);
            std::exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(testkit::slurp(names.d1), old_1d);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"x_1D.fits", "x_DE.fits", "x_EL.fits", "x_ST.fits"}));
}

// A disk that fills up while a product is written: the write that fails
// may be the last one, which the library makes only when it closes the
// file. Limits on the file size below the product's size (the last bytes,
// the middle) stand for the full disk: the old product stays whole, the
// failure is reported, nothing is left behind.
TEST_F(FitsFailure, WriteCutShortKeepsTheOldProduct) {
    fitstest::make_fitted_state({.n = 2000}, dir.path());
    run();
    const std::string old_1d = testkit::slurp(names.d1);
    std::string old_st = testkit::slurp(names.st);
    const auto size = static_cast<rlim_t>(old_1d.size());
    ASSERT_GT(size, 100000u);
    struct sigaction ignore{}, old_action{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    for (const rlim_t limit : {size - 100, size / 2}) {
        mv.telectro += 1000.0;  // a product that differs from the old one
        rlimit cut = old_limit;
        cut.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
        const std::string out = run();
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        EXPECT_TRUE(testkit::slurp(names.d1) == old_1d) << limit;
        EXPECT_EQ(count_of(out, "FITSIO Error"), 1) << limit << out;
        EXPECT_NE(out.find("    ... product: " + names.d1 + "\n"), std::string::npos) << limit << out;
        const std::string st = testkit::slurp(names.st);
        EXPECT_NE(st, old_st) << limit;  // the products that fit are written
        old_st = st;
        EXPECT_EQ(listing(dir.path()),
                  (std::set<std::string>{"x_1D.fits", "x_DE.fits", "x_EL.fits", "x_ST.fits", "spec.LOG"}))
            << limit;
    }
    ::sigaction(SIGXFSZ, &old_action, nullptr);
}

// Names with characters the library's own name syntax reads as a filter,
// an extension or "overwrite" are plain names: each product is written
// under its name as it stands and nothing else is touched.
TEST_F(FitsFailure, NamesAreOnlyNames) {
    testkit::spit(dir.file("c_ST.fits"), "not to be overwritten");
    const std::vector<std::string> stems = {"a[1]", "b(2)", "!c", "d[col=x;y]"};
    std::set<std::string> expected = {"c_ST.fits"};
    for (const std::string& stem : stems) {
        names = fitstest::names_of(dir.file(stem));
        const std::string out = run();
        EXPECT_EQ(out, "") << stem;
        for (const std::string& n : {names.st, names.el, names.de, names.d1}) {
            EXPECT_EQ(read_image(n).status, 0) << n;
            expected.insert(fs::path(n).filename().string());
        }
    }
    EXPECT_EQ(listing(dir.path()), expected);
    EXPECT_EQ(testkit::slurp(dir.file("c_ST.fits")), "not to be overwritten");
}

// An existing product (or the skip check's placeholder) is replaced; a file
// of the same stem with another ending is not touched.
TEST_F(FitsFailure, OldProductReplacedOthersUntouched) {
    testkit::spit(names.d1, "placeholder of the skip check\n");
    testkit::spit(dir.file("x.ascii"), "report\n");
    EXPECT_EQ(run(), "");
    EXPECT_EQ(read_image(names.d1).status, 0);
    EXPECT_EQ(read_image(names.d1).naxis2, mv.nindivid + 12);
    EXPECT_EQ(testkit::slurp(dir.file("x.ascii")), "report\n");
}

// A value that is not finite is written as -999 and noted once per product
// in the spectrum's log; the file stays valid.
TEST_F(FitsFailure, NonFiniteValuesBecomeMissing) {
    mv.light_weighted_age.best = std::nan("");
    mv.solutions.light_weighted_age(2) = HUGE_VAL;
    mv.log_luminosity.deviation = 1.0e300;  // beyond single precision
    mv.solutions.model(1, 3) = std::nan("");
    EXPECT_EQ(run(), "");
    const Image st = read_image(names.st), spec = read_image(names.d1);
    ASSERT_EQ(st.status, 0);
    ASSERT_EQ(spec.status, 0);
    EXPECT_EQ(st.value("BST_LAGE"), "-9.990E+02");
    EXPECT_EQ(st.value("LOG_LDEV"), "-9.990E+02");
    EXPECT_EQ(st.at(1, 2), -999.0f);
    EXPECT_EQ(spec.at(13, 3), -999.0f);  // the solution's pixel
    EXPECT_EQ(spec.at(5, 3), -999.0f);   // the mean over the solutions
    const std::string text = log();
    EXPECT_EQ(count_of(text, "not finite"), 2) << text;
    EXPECT_NE(text.find("    [Export_FITS] 3 values not finite written as -999 in " + names.st +
                        " (first: keyword bst_Lage)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" in " + names.d1 + " (first: row 5)\n"), std::string::npos) << text;
}

TEST_F(FitsFailure, StateWithoutStatisticsIsRefused) {
    mv.solutions.model.clear();
    const std::string out = run();
    EXPECT_EQ(out,
              "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Export_FITS] statistics not complete@\n"
              "    ... first missing: gindivid\n");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"spec.LOG"});
}

// The files pass the FITS verifier (Debian's fitsverify) without an error;
// its one warning, no CTYPE1 keyword, is expected.
TEST_F(FitsFailure, FilesPassTheVerifier) {
    if (std::system("command -v fitsverify > /dev/null 2>&1") != 0) GTEST_SKIP() << "fitsverify not installed";
    for (const fitstest::Shape& shape :
         {fitstest::Shape{}, fitstest::Shape{.N = 7, .n = 300, .B = 9, .isnebcon = 1, .isnebcpl = 1, .isleakon = 1}}) {
        fitstest::make_fitted_state(shape, dir.path());
        run();
        for (const std::string& n : {names.st, names.el, names.de, names.d1}) {
            const testkit::RunResult r = testkit::run("fitsverify -q -e '" + n + "'");
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("verification OK"), std::string::npos) << r.out;
        }
    }
}

}  // namespace
}  // namespace vesk
