// Bad input as users hand it over: names that are no spectrum file, files
// whose header or data cannot be right, configurations that stop a run
// after it has claimed a spectrum. Each gives a clear message, the list
// goes on, nothing hangs, and the exit status tells "nothing done" from
// success.

#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "run_dir.h"
#include "testkit.h"

namespace {

using vesk::e2e::RunDir;
using vesk::e2e::run_log;
using vesk::e2e::text_spectrum;
using vesk::e2e::vesk;
using vesk::testkit::run;
using vesk::testkit::RunResult;
using vesk::testkit::slurp;
using vesk::testkit::spit;

// A FITS image of two rows (fluxes, errors) of n points on the grid
// CRVAL1 + (i - 1) CDELT1; the flux of point `undefined` (when above 0) is
// NaN, the mark of an undefined pixel.
void write_image(const std::string& path, int n, double crval, double cdelt, int undefined = 0) {
    fitsfile* f = nullptr;
    int st = 0;
    ffdkinit(&f, path.c_str(), &st);
    long naxes[2] = {n, 2};
    ffcrim(f, FLOAT_IMG, 2, naxes, &st);
    ffpkyd(f, "CRVAL1", crval, 12, nullptr, &st);
    ffpkyd(f, "CDELT1", cdelt, 12, nullptr, &st);
    ffpkyd(f, "CRPIX1", 1.0, 12, nullptr, &st);
    std::vector<float> data(static_cast<std::size_t>(n), 2.0f);
    data.resize(static_cast<std::size_t>(2 * n), 0.1f);
    if (undefined > 0) data[static_cast<std::size_t>(undefined - 1)] = std::numeric_limits<float>::quiet_NaN();
    ffppre(f, 0, 1, 2 * n, data.data(), &st);
    ffclos(f, &st);
    ASSERT_EQ(st, 0) << path;
}

// A FITS table of n rows (loglam, flux, ivar), the flux of one row `bad`.
void write_table_with(const std::string& path, int n, int bad_row, float bad) {
    fitsfile* f = nullptr;
    int st = 0;
    ffdkinit(&f, path.c_str(), &st);
    long naxes[1] = {0};
    ffcrim(f, FLOAT_IMG, 0, naxes, &st);
    char c1[] = "loglam", c2[] = "flux", c3[] = "ivar", e[] = "1E";
    char* ttype[] = {c1, c2, c3};
    char* tform[] = {e, e, e};
    ffcrtb(f, BINARY_TBL, n, 3, ttype, tform, nullptr, "SPEC", &st);
    std::vector<float> loglam, flux, ivar;
    for (int i = 0; i < n; ++i) {
        loglam.push_back(3.6f + 0.0001f * static_cast<float>(i));
        flux.push_back(i + 1 == bad_row ? bad : 1.0f);
        ivar.push_back(4.0f);
    }
    ffpcle(f, 1, 1, 1, n, loglam.data(), &st);
    ffpcle(f, 2, 1, 1, n, flux.data(), &st);
    ffpcle(f, 3, 1, 1, n, ivar.data(), &st);
    ffclos(f, &st);
    ASSERT_EQ(st, 0) << path;
}

class BadInput : public RunDir {};

// Names that are no spectrum file, and an image whose NAXIS2 was damaged
// to a thousand million rows: each refused at once with a message that says
// which case it is, at a talkative verbosity, with no line per claimed row.
TEST_F(BadInput, NoHangAndAMessageThatSaysWhich) {
    ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
    std::filesystem::create_directory("folder.txt");
    spit("empty.txt", "");
    write_image("damaged.fits", 100, 4000.0, 2.0);
    {
        std::string bytes = slurp("damaged.fits");
        const std::size_t at = bytes.find("NAXIS2  = ");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 10, 20, "          1000000000");
        spit("damaged.fits", bytes);
    }
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"pipe.txt", "    [Read_OBSpec] arq_gals> no plain file@\n    [Read_OBSpec] arq_gals> ./pipe.txt\n"},
        {"folder.txt", "    [Read_OBSpec] arq_gals> is a directory\n    [Read_OBSpec] arq_gals> ./folder.txt\n"},
        {"empty.txt", "    [Read_OBSpec] arq_gals> is empty @@@@@\n"},
        {"damaged.fits", "    [Read_1DSpec] data section larger than the file: NAXIS1 100 x NAXIS2 1000000000 x "
                         "|BITPIX|/8 4 bytes after byte 2880, file of 5760 bytes\n"},
    };
    std::string list;
    for (const auto& c : cases) list += std::string(c.name) + "\n";
    spit("list.txt", list);
    RunResult r = run("timeout 60 " + vesk("-l list.txt -b lib.txt -v 1 -r 5"));
    EXPECT_EQ(r.status, 3) << r.out.substr(0, 4000);   // every spectrum taken was dropped
    EXPECT_LT(r.out.size(), 100000u);
    const std::string log = run_log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 4000);
        EXPECT_NE(slurp(std::string(c.name) + ".VESK.LOG").find(c.message), std::string::npos);
        EXPECT_NE(log.find(std::string("spectrum dropped at step c: ") + c.name), std::string::npos) << log;
    }
    EXPECT_EQ(r.out.find("arq_gals> does not exist"), std::string::npos);
}

// Points nothing can compute with, whichever reader delivered them: the
// spectrum is refused naming the first bad point, the list goes on, and a
// run in which some spectra were good ends with 0.
TEST_F(BadInput, WavelengthsAndFluxesThatCannotBeRight) {
    std::string dup = text_spectrum(60);
    dup.replace(dup.find("4010 "), 4, "4008");   // point 6 repeats point 5
    spit("dup.txt", dup);
    write_image("step0.fits", 60, 4000.0, 0.0);          // a step below 0.01: taken as log10, 10^4000
    write_image("down.fits", 60, 3.7, -0.0001);          // a log grid going down
    write_table_with("inf.fits", 60, 7, std::numeric_limits<float>::infinity());
    write_table_with("nan.fits", 60, 9, std::numeric_limits<float>::quiet_NaN());
    write_image("undefined.fits", 60, 4000.0, 2.0, 8);   // refused, not fitted with a stand-in number
    spit("good.txt", text_spectrum(60));
    {
        // Lost pixels written as NaN or Inf in a text table.
        std::string nan = text_spectrum(60), inf = nan;
        nan.replace(nan.find(" 1.29 "), 6, " NaN ");      // point 30
        inf.replace(inf.find(" 1.4 0.1"), 8, " 1.4 inf");  // point 41
        spit("nan.txt", nan);
        spit("inf.txt", inf);
    }
    {
        // Every flux negative: no normalisation level can be found, and
        // the reason must reach the logs, not only the terminal.
        std::string negative;
        for (int i = 0; i < 60; ++i) negative += std::to_string(4000 + 2 * i) + " -1.0 0.1\n";
        spit("negative.txt", negative);
    }
    {
        // Wavelengths in nm: the whole spectrum lies below the model range.
        std::string nm;
        for (int i = 0; i < 60; ++i) nm += std::to_string(400.0 + 0.2 * i) + " 1.0 0.1\n";
        spit("nm.txt", nm);
    }
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"dup.txt", "    [MainVESKv.1] \u03bb not increasing @@@@@@@\n"
                    "    ... point 6: \u03bb = 4008.0000000000000 after \u03bb = 4008.0000000000000 at point 5\n"},
        {"step0.fits", "    [MainVESKv.1] \u03bb not finite @@@@@@@@@@@\n    ... point 1: \u03bb = Infinity\n"},
        {"down.fits", "    [MainVESKv.1] \u03bb not increasing @@@@@@@\n    ... point 2: \u03bb = "},
        {"inf.fits", "    [MainVESKv.1] flux not finite @@@@@@@@\n    ... point 7: \u03bb = "},
        {"nan.fits", "    [MainVESKv.1] flux not finite @@@@@@@@\n    ... point 9: \u03bb = "},
        {"undefined.fits", "    [MainVESKv.1] flux not finite @@@@@@@@\n    ... point 8: \u03bb = 4014.0000000000000, "
                           "flux = NaN\n"},
        {"nan.txt", "    [MainVESKv.1] flux not finite @@@@@@@@\n    ... point 30: \u03bb = 4058.0000000000000, flux = NaN\n"},
        {"inf.txt", "    [MainVESKv.1] error not finite @@@@@@@\n    ... point 41: \u03bb = 4080.0000000000000, error = "},
        {"nm.txt", "    [MainVESKv.1] \u03bb outside the -s range @\n    ... spectrum (rest frame): "},
        {"negative.txt", "    [MainVESKv.1] Error in galsnorm @@@@@@\n    ... galsnorm: "},
    };
    std::string list = "good.txt\n";
    for (const auto& c : cases) list += std::string(c.name) + "\n";
    spit("list.txt", list);
    RunResult r = run(vesk("-l list.txt -b lib.txt -v 1 -r 5"));
    EXPECT_EQ(r.status, 3) << r.out.substr(0, 4000);
    const std::string log = run_log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string block = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n" + c.message;
        EXPECT_NE(r.out.find(block), std::string::npos) << r.out.substr(0, 6000);
        // (Its redshift, found on nothing, may be said to be uncertain first.)
        EXPECT_NE(slurp(std::string(c.name) + ".VESK.LOG").find(block), std::string::npos);
        EXPECT_NE(log.find(std::string("spectrum dropped at step c: ") + c.name), std::string::npos) << log;
    }
    // good.txt went through step c (the empty base list stops it later).
    EXPECT_EQ(log.find("step c: good.txt"), std::string::npos);
    EXPECT_NE(log.find("spectrum dropped at step f: good.txt"), std::string::npos);
}

// Every dropped spectrum, at the quietest verbosity, gets one line on the
// terminal and the same line in the run log: its name, the step, and the
// reason in words a user can act on. The spectra are a galaxy of the
// test-data tool spoiled in the ways users spoil theirs.
TEST_F(BadInput, EveryDroppedSpectrumGetsOneLineThatSaysWhy) {
    const std::string data = dir.file("td");
    ASSERT_EQ(std::system(("'" + std::string(VESK_MAKE_TESTDATA) + "' '" + data + "' > /dev/null 2>&1").c_str()), 0);
    std::vector<std::array<double, 3>> galaxy;  // wavelength, flux, error
    {
        std::istringstream in(slurp(data + "/recovery/cal01_sn30.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::array<double, 3> p{};
            if (!line.starts_with('#') && f >> p[0] >> p[1] >> p[2]) galaxy.push_back(p);
        }
    }
    ASSERT_GT(galaxy.size(), 3000u);
    // The galaxy's points from `first` on, every `every`-th up to `count`,
    // flux and error as `change` makes them.
    const auto write = [&](const std::string& name, auto change, std::size_t first = 0, std::size_t every = 1,
                           std::size_t count = 100000) {
        std::ostringstream out;
        out.precision(8);
        for (std::size_t i = first, n = 0; i < galaxy.size() && n < count; i += every, ++n) {
            std::array<double, 3> p = galaxy[i];
            change(p);
            out << p[0] << " " << p[1] << " " << p[2] << " 0\n";
        }
        spit(name, out.str());
    };
    write("flat.txt", [](auto& p) { p[1] = 10.0, p[2] = 1.0; });
    write("times1e30.txt", [](auto& p) { p[1] *= 1e30, p[2] *= 1e30; });
    write("errors_2e5.txt", [](auto& p) { p[2] = 2e5; });
    write("errors_tiny.txt", [](auto& p) { p[2] = 1e-6 * p[1]; });
    write("errors_huge.txt", [](auto& p) { p[2] = 3e3 * p[1]; });
    // Nothing in sixty points this far apart tells the redshift (it is said
    // to be uncertain): where the search puts them decides whether a point
    // falls into the normalisation window. From the seventh point on, none
    // does, and the flux there is a straight line without noise.
    write("spread60.txt", [](auto&) {}, 6, 61, 60);
    write("contiguous60.txt", [](auto&) {}, 1500, 1, 60);
    write("short.txt", [](auto&) {}, 1500, 1, 30);
    write("nm.txt", [](auto& p) { p[0] /= 10.0; });
    const struct {
        const char* name;
        const char* step;
        std::string reason;
    } cases[] = {
        {"flat.txt", "d", "the flux is constant"},
        {"times1e30.txt", "c", "every error is above 100000 in the file's units, where errors are discarded"},
        {"errors_2e5.txt", "c", "every error is above 100000 in the file's units, where errors are discarded"},
        {"errors_tiny.txt", "d",
         "every error is below a thousandth of the noise the flux shows (errors about 1.0E-06 of the flux"},
        {"errors_huge.txt", "d", "every error is above a thousand times the noise the flux shows (errors about 3.0E+03"},
        {"spread60.txt", "d", "no noise can be measured from the flux"},
        {"contiguous60.txt", "m", "47 usable points after masking for 48 free parameters: the fit needs at least 58"},
        {"short.txt", "c", "30 points read, too few for a fit (at least 51 needed)"},
        {"nm.txt", "c", "the spectrum (370.00 -- 919.90 \u00c5 at rest) lies outside the -s range (3000.00 -- 9500.00 \u00c5)"},
        {"missing.txt", "c", "the file does not exist"},
    };
    std::string list;
    for (const auto& c : cases) list += std::string(c.name) + "\n";
    spit("list.txt", list);
    const std::string base = "-b '" + data + "/base/base_list.txt' -u 1e-17 -z 0 30000 10 -e CALR -v 0";
    RunResult r = run(vesk("-l list.txt " + base));
    EXPECT_EQ(r.status, 3) << r.out.substr(0, 4000);
    const std::string log = run_log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = std::string("    [MainVESKv.1] spectrum dropped at step ") + c.step + ": " + c.name +
                                 ": " + c.reason;
        EXPECT_EQ(vesk::e2e::count(r.out, line), 1) << r.out.substr(0, 6000);
        EXPECT_EQ(vesk::e2e::count(r.out, std::string(": ") + c.name + ": "), 1) << r.out.substr(0, 6000);
        EXPECT_EQ(vesk::e2e::count(log, line), 1) << log;
    }
    std::string log_name;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().starts_with("VESK_")) log_name = "./" + e.path().filename().string();
    EXPECT_TRUE(r.out.ends_with("    VESK: 10 spectra taken, 0 done, 10 dropped; the run log " + log_name +
                                " names them\n"))
        << r.out.substr(r.out.size() - 400);

    // A base library whose list gives a negative age: the list is named
    // with the line, and so is the spectrum it cannot be fitted with.
    std::string lib = slurp(data + "/base/base_list.txt");
    const std::size_t second = lib.find('\n', lib.find('\n') + 1) + 1;  // the second entry, line 3
    std::istringstream entry(lib.substr(second, lib.find('\n', second) - second));
    std::string file, age;
    entry >> file >> age;
    lib.replace(lib.find(age, second), age.size(), "-" + age);
    spit(data + "/base/negative_age.txt", lib);
    write("good.txt", [](auto&) {});
    r = run(vesk("-i good.txt -b '" + data + "/base/negative_age.txt' -u 1e-17 -z 0 30000 10 -e CALR -v 0"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("    [Read_BASpec] age_base < 0 @@@@@@@@@@@\n    [Read_BASpec] Line_num: 3\n"),
              std::string::npos)
        << r.out.substr(0, 4000);
    EXPECT_NE(r.out.find("spectrum dropped at step f: good.txt: the base list " + data +
                         "/base/negative_age.txt gives the negative age -" + age + " on line 3"),
              std::string::npos)
        << r.out.substr(0, 4000);
}

// A damaged plot configuration ends the run after the spectrum was claimed:
// the report names the line, the status is an error (not 3), and the
// placeholder goes, so the next run, once the file is mended, treats the
// spectrum instead of skipping it as done.
TEST_F(BadInput, RunEndedAfterAClaimLeavesNoPlaceholder) {
    spit("spec.txt", text_spectrum(60));
    RunResult first = run(vesk("-i spec.txt -b lib.txt -v 0"));   // writes both configurations
    ASSERT_EQ(first.status, 3) << first.out;
    const std::string plot = slurp("PLOT.config");
    std::string damaged = plot;
    const std::size_t line12 = [&] {
        std::size_t p = 0;
        for (int k = 1; k < 12; ++k) p = damaged.find('\n', p) + 1;
        return p;
    }();
    damaged.replace(line12, damaged.find(' ', line12) - line12, "x");
    spit("PLOT.config", damaged);
    std::filesystem::remove("spec.txt.VESK.ascii");

    RunResult r = run(vesk("-i spec.txt -b lib.txt -v 0"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 3);
    EXPECT_NE(r.out.find("    [ReadPLOTcon] Plot-file contains ERROR\n    [ReadPLOTcon] Line_num: 12: x "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    ... filexist: F\n"), std::string::npos);   // it had claimed the spectrum
    EXPECT_FALSE(std::filesystem::exists("spec.txt.VESK.ascii"));
    EXPECT_EQ(slurp("PLOT.config"), damaged);
    for (auto& e : std::filesystem::directory_iterator("."))
        EXPECT_NE(e.path().extension(), ".lock") << e.path();

    spit("PLOT.config", plot);
    r = run(vesk("-i spec.txt -b lib.txt -v 0"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("    ... arq_outs: spec.txt.VESK\n    ... IsSkipOn: 1\n    ... filexist: F\n"),
              std::string::npos)
        << r.out;
}

// With the flag column on, a spectrum whose every point is flagged (a
// table that writes 1 for good points) is said to be so at step c, before
// a later step drops it for want of usable points; one usable point is
// enough to keep quiet.
TEST_F(BadInput, EveryPointFlaggedIsSaid) {
    std::string flagged, one_good;
    for (int i = 0; i < 60; ++i) {
        const std::string point = std::to_string(4000 + 2 * i) + " 1.0 0.1 ";
        flagged += point + "1\n";
        one_good += point + (i == 30 ? "0\n" : "1\n");
    }
    spit("flagged.txt", flagged);
    spit("one_good.txt", one_good);
    ASSERT_EQ(run(vesk("-i one_good.txt -b lib.txt -v 0")).status, 3);   // writes the configuration
    std::filesystem::remove("one_good.txt.VESK.ascii");
    std::string config = slurp("VESK.config");
    std::size_t line20 = 0;
    for (int k = 1; k < 20; ++k) line20 = config.find('\n', line20) + 1;
    ASSERT_EQ(config.compare(line20, 2, "0 "), 0) << config.substr(line20, 40);
    config[line20] = '1';   // isflagon
    spit("VESK.config", config);

    const std::string warning = "    [MainVESKv.1] WARNING! every point flagged\n"
                                "    ... flag column: 0 marks a usable point\n";
    RunResult r = run(vesk("-i flagged.txt -b lib.txt -v 0"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out.substr(0, 4000);
    EXPECT_TRUE(slurp("flagged.txt.VESK.LOG").starts_with(warning));
    r = run(vesk("-i one_good.txt -b lib.txt -v 0"));
    EXPECT_EQ(r.out.find("every point flagged"), std::string::npos);
}

}  // namespace
