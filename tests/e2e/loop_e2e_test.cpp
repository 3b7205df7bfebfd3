// The loop over the spectra as a user meets it: configuration files made in
// an empty directory, skip-if-done across runs, list runs, spectra that
// cannot be used, a stale configuration lock, and several copies of the
// program sharing one list.

#include <fitsio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "run_dir.h"
#include "testkit.h"

namespace {

using vesk::e2e::count;
using vesk::e2e::RunDir;
using vesk::e2e::text_spectrum;
using vesk::e2e::vesk;
using vesk::testkit::run;
using vesk::testkit::RunResult;
using vesk::testkit::slurp;
using vesk::testkit::spit;

// A small three-column spectrum of n points, 2 Å apart.
void write_spectrum(const std::string& path, int n) { spit(path, text_spectrum(n)); }

// A one-dimensional FITS image of n fluxes from 4000 Å, 2 Å apart.
void write_fits_spectrum(const std::string& path, int n) {
    fitsfile* f = nullptr;
    int st = 0;
    ffdkinit(&f, path.c_str(), &st);
    long naxis1 = n;
    ffcrim(f, FLOAT_IMG, 1, &naxis1, &st);
    ffpkyd(f, "CRVAL1", 4000.0, 10, nullptr, &st);
    ffpkyd(f, "CDELT1", 2.0, 10, nullptr, &st);
    ffpkyd(f, "CRPIX1", 1.0, 10, nullptr, &st);
    std::vector<float> flux(static_cast<std::size_t>(n), 2.0f);
    ffppre(f, 0, 1, n, flux.data(), &st);
    ffclos(f, &st);
    ASSERT_EQ(st, 0) << path;
}

std::vector<std::string> lock_files(const std::string& dir) {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().extension() == ".lock") v.push_back(e.path().string());
    return v;
}

using Loop = RunDir;

TEST_F(Loop, EmptyDirectoryGetsBothConfigurationsAndASecondRunSkips) {
    write_spectrum("spec.txt", 100);
    RunResult r = run(vesk("-i spec.txt -b lib.txt -v 0"));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                         "    [Read_Config] arq_conf> does not exist\n"
                         "    [Read_Config] attempt to create config\n"
                         "    [Read_Config] arq_conf: VESK.config\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                         "    [Read_Config] arq_plot> does not exist\n"
                         "    [Read_Config] attempt to create config\n"
                         "    [Read_Config] arq_plot:PLOT.config\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count(slurp("VESK.config"), "\n"), 90);
    EXPECT_EQ(count(slurp("PLOT.config"), "\n"), 38);
    EXPECT_TRUE(std::filesystem::exists("grfont.dat"));
    EXPECT_TRUE(std::filesystem::exists("grfont.txt"));
    // The default configuration asks for the text report: its name claims the spectrum.
    std::string placeholder = slurp("spec.txt.VESK.ascii");
    const std::string head = "    ... arq_outs: spec.txt.VESK\n    ... filexist:   F\n    ... IsSkipOn: 1\n    VESK - ";
    EXPECT_EQ(placeholder.substr(0, head.size()), head);
    // No temporary font file, no lock file is left.
    for (auto& e : std::filesystem::directory_iterator(".")) {
        std::string name = e.path().filename().string();
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        EXPECT_NE(e.path().extension(), ".lock") << name;
    }

    r = run(vesk("-i spec.txt -b lib.txt -v 0"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos);  // both configurations are read as they are
    EXPECT_NE(r.out.find("    ... arq_outs: ./spec.txt.VESK.ascii exists\n"), std::string::npos) << r.out;
    EXPECT_EQ(slurp("spec.txt.VESK.ascii"), placeholder);
}

TEST_F(Loop, ListRunWalksEveryEntryAndGoesOnAfterBadSpectra) {
    write_spectrum("good1.txt", 80);
    write_spectrum("short.txt", 49);
    spit("binary.txt", std::string("\x01\x02\x00\xff\xfe", 5));
    write_spectrum("good2.txt", 60);
    spit("list.txt", "good1.txt\nshort.txt\nbinary.txt\nmissing.txt\ngood2.txt\n");
    RunResult r = run(vesk("-l list.txt -b lib.txt -v 1"));
    EXPECT_EQ(r.status, 3) << r.out;
    for (int i = 1; i <= 5; ++i)
        EXPECT_NE(r.out.find("    ... i_models: " + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_EQ(count(r.out, "    c) READ observed spectrum\n"), 2);
    // too few points, unreadable and missing spectra: each reported in its own log
    EXPECT_NE(slurp("short.txt.VESK.LOG").find("not suffient for a fit"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists("missing.txt.VESK.LOG"));
    EXPECT_TRUE(std::filesystem::exists("binary.txt.VESK.LOG"));
    // the second good spectrum is estimated from its own sampling, and every
    // spectrum's echo shows the resolution of the command line, not an
    // estimate made for an earlier one
    EXPECT_EQ(count(r.out, "    ... WARNING: Spectrum resolution not set\n"), 2);
    EXPECT_EQ(count(r.out, "    ... Resolved: -999.000\n"), 5);
}

TEST_F(Loop, FiftyPointsGoOnFortyNineAreRejectedInTheSpectrumLog) {
    for (int n : {49, 50}) write_fits_spectrum("spec" + std::to_string(n) + ".fits", n);
    spit("list.txt", "spec49.fits\nspec50.fits\n");
    RunResult r = run(vesk("-l list.txt -b lib.txt -v 1 -r 5"));
    // The 50-point spectrum is read and goes on; its 100 Å of flat flux are
    // then too few for the masking steps, which give it up: every spectrum
    // taken was dropped.
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    Observed spectrum has less than 50 pts\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count(r.out, "    c) READ observed spectrum\n"), 1);
    const std::string log = slurp("spec49.fits.VESK.LOG");
    const std::string block = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    Observed spectrum has less than 50 pts\n    VESK - ";
    EXPECT_EQ(log.substr(0, block.size()), block);
    EXPECT_EQ(count(log, "\n"), 3);
    EXPECT_EQ(slurp("spec50.fits.VESK.LOG").find("less than 50"), std::string::npos);
}

TEST_F(Loop, FontFileIsReplacedOnlyWhenItDiffers) {
    write_spectrum("spec.txt", 60);
    auto again = [&] {
        std::filesystem::remove("spec.txt.VESK.ascii");   // the placeholder of the last run
        RunResult r = run(vesk("-i spec.txt -b lib.txt -v 0"));
        EXPECT_EQ(r.status, 3) << r.out;
    };
    auto temporaries = [] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator("."))
            if (e.path().filename().string().rfind(".grfont", 0) == 0) ++n;
        return n;
    };
    again();
    const std::string font = slurp("grfont.dat");
    ASSERT_FALSE(font.empty());
    const auto inode = [] {
        struct stat st {};
        ::stat("grfont.dat", &st);
        return st.st_ino;
    };
    const auto first = inode();
    again();   // identical: left as it is
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(temporaries(), 0);
    spit("grfont.dat", "not a font");
    again();   // different: replaced by the program's own
    EXPECT_EQ(slurp("grfont.dat"), font);
    EXPECT_EQ(temporaries(), 0);

    // Under a limit on the size of a file below that of the description
    // (as on a nearly full disk): with both font files in place nothing is
    // written and the run goes on; with the description changed it cannot
    // be written, and the run ends saying why, on the terminal and in the
    // run log.
    const auto text_inode = [] {
        struct stat st {};
        ::stat("grfont.txt", &st);
        return st.st_ino;
    };
    const auto text_first = text_inode();
    const std::string limited = "ulimit -f 100 && " + vesk("-i spec.txt -b lib.txt -v 0");
    std::filesystem::remove("spec.txt.VESK.ascii");
    RunResult r = run(limited);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(text_inode(), text_first);
    spit("grfont.txt", "an old description\n");
    std::filesystem::remove("spec.txt.VESK.ascii");
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("VESK_", 0) == 0) std::filesystem::remove(e.path());
    r = run(limited);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string said = "    [MainVESKv.1] font file not written @@\n    ... file: grfont.txt\n"
                             "    ... reason: File too large\n";
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    EXPECT_NE(::vesk::e2e::run_log().find(said), std::string::npos) << ::vesk::e2e::run_log();
    EXPECT_EQ(slurp("grfont.txt"), "an old description\n");

    // A font file that cannot take its name (a directory stands there) is
    // an error that ends the run, not a silent success; the spectrum is not
    // kept as claimed.
    std::filesystem::remove("grfont.dat");
    std::filesystem::create_directory("grfont.dat");
    std::filesystem::remove("spec.txt.VESK.ascii");
    r = run(vesk("-i spec.txt -b lib.txt -v 0"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("    ... file: grfont.dat\n    ... reason: Is a directory\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_directory("grfont.dat"));
    EXPECT_FALSE(std::filesystem::exists("spec.txt.VESK.ascii"));
    EXPECT_EQ(temporaries(), 0);
}

TEST_F(Loop, ListShorterThanItsCountEndsTheRunWithAnError) {
    write_spectrum("a.txt", 60);
    spit("list.txt", "3\na.txt\n");
    RunResult r = run(vesk("-l list.txt -b lib.txt -v 0"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("    [MainVESKv.1]... Ending of grid-file @@@@\n"), std::string::npos) << r.out;
}

TEST_F(Loop, StaleConfigurationLockEndsTheRunAndStays) {
    write_spectrum("spec.txt", 60);
    spit("VESK.config.lock", "");
    RunResult r = run(vesk("-i spec.txt -b lib.txt -v 0"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("    ... Something went wrong with configuration file\n"
                         "    ... Verify if .lock file exists in the directory\n"
                         "    ... Remove it before starting the runs with VESK\n"
                         "    ... Original configuration file: VESK.config\n"
                         "    ... Clues on the locked file: VESK.config.lock\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::filesystem::exists("VESK.config.lock"));
    EXPECT_FALSE(std::filesystem::exists("VESK.config"));
}

TEST_F(Loop, CopiesSharingAListTakeEachSpectrumOnce) {
    const int kSpectra = 40, kCopies = 4;
    std::string list;
    for (int i = 1; i <= kSpectra; ++i) {
        std::string name = "s" + std::to_string(i) + ".txt";
        write_spectrum(name, 60);
        list += name + "\n";
    }
    spit("list.txt", list);
    std::vector<RunResult> results(kCopies);
    std::vector<std::thread> copies;
    for (int c = 0; c < kCopies; ++c)
        copies.emplace_back([&, c] { results[static_cast<std::size_t>(c)] = run(vesk("-l list.txt -b lib.txt -v 0")); });
    for (auto& t : copies) t.join();

    std::map<std::string, int> taken;
    // A claim that another copy won between the test for the placeholder
    // and its creation prints the same lines, then says the name exists:
    // that copy did not take the spectrum.
    const std::regex claim(R"(    \.\.\. arq_outs: (s\d+\.txt\.VESK)\n    \.\.\. IsSkipOn: 1\n    \.\.\. filexist: F\n)"
                           R"((?!    \.\.\. IsSkipOn: 1\n    \.\.\. filexist: T\n))");
    for (const RunResult& r : results) {
        EXPECT_EQ(r.status, 3) << r.out;
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), claim), end; it != end; ++it) ++taken[(*it)[1]];
    }
    EXPECT_EQ(static_cast<int>(taken.size()), kSpectra);
    for (const auto& [name, n] : taken) EXPECT_EQ(n, 1) << name;
    EXPECT_TRUE(lock_files(dir.path()).empty());
}

}  // namespace
