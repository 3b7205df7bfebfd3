/*
 * A grid file is written to disk, Read_GRIarc reads it with standard output captured, and the
 * tests compare the values it filled in, the text it printed and the log run.LOG. The directories
 * named in the default header are created before each test, so a header fails only through the
 * lines a test replaces. A refusal shows as iskeepon going from 1 to 0. A value that can be read
 * but is refused puts its message on the terminal and in the log, while an unreadable value is
 * reported on the terminal alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/grid_file.h"
#include "common/run_state.h"
#include "testkit.h"

namespace vesk {
namespace {

// Receives what Read_GRIarc hands back through its reference arguments. The starting values differ
// from what a valid header gives, so a field the call left alone fails its comparison. iskeepon
// starts at 1, hence a 0 must come from the call.
struct Header {
    std::string main_dir, base_dir, gals_dir, mask_dir, outs_dir, plot_dir;
    int seed_org = -12345, n_models = -1, linlogon = -1, rsorfwhm = -1, isseedon = -1, inputype = -1, iskeepon = 1;
    double llow = 0, lupp = 0, ini = 0, fin = 0, del = 0, scalechi = 0, fluxunit = 0;
    std::string out;
};

// Each call overwrites grid.txt and starts from a fresh Header, so nothing carries over between
// calls except run.LOG, which a test must remove itself before it looks at the log.
Header read_grid(const std::string& content, int verbose = 0) {
    testkit::spit("grid.txt", content);
    Header h;
    // GoogleTest allows one capture of standard output at a time, so this must be paired with
    // GetCapturedStdout before the next call.
    testing::internal::CaptureStdout();
    Read_GRIarc("grid.txt", h.main_dir, h.base_dir, h.gals_dir, h.mask_dir, h.outs_dir, h.plot_dir, h.seed_org, h.llow,
                h.lupp, h.ini, h.fin, h.del, h.scalechi, h.n_models, h.fluxunit, h.linlogon, h.rsorfwhm, "run.LOG",
                h.isseedon, 1, h.inputype, h.iskeepon, verbose);
    h.out = testing::internal::GetCapturedStdout();
    return h;
}

// A valid header; line k (1-based) can be replaced.
std::string header(std::initializer_list<std::pair<int, std::string>> changes) {
    std::vector<std::string> l = {"4", "./", "base/", "data/", "out/", "masks/", "plots/", "7", "5000", "5100",
                                  "3000", "9500", "1", "1.5", "1e-17", "1", "2", "1"};
    // k must lie between 1 and 18; for example {9, "5200"} replaces element 8, the lower limit
    // 5000.
    for (const auto& [k, line] : changes) l[k - 1] = line;
    std::string s;
    for (const auto& x : l) s += x + "\n";
    return s + "spec1.fits 10 2.5 VESK.config PLOT.config lib.txt mask.txt CCJ 0 50 out1\n";
}
// Line numbers start at 1, which leaves 0 free to mean an unchanged header.
std::string header(int k = 0, const std::string& line = "") {
    if (k == 0) return header({});
    return header({{k, line}});
}

class GridFile : public ::testing::Test {
protected:
    // The header checks refuse a directory that does not exist, so the five named in the default
    // header must be there first; "./" needs no creating.
    void SetUp() override {
        for (const char* d : {"base", "data", "out", "masks", "plots"}) std::filesystem::create_directories(d);
    }
    testkit::TempDir dir_;
};

TEST_F(GridFile, ValidHeaderFillsTheRunSettings) {
    // Only the first word of a directory line counts: the words after masks/ must not appear in
    // mask_dir.
    Header h = read_grid(header(6, "masks/ further words"));
    EXPECT_EQ(h.iskeepon, 1) << h.out;
    EXPECT_EQ(h.n_models, 4);
    EXPECT_EQ(h.main_dir, "./");
    EXPECT_EQ(h.base_dir, "base/");
    EXPECT_EQ(h.gals_dir, "data/");
    EXPECT_EQ(h.outs_dir, "out/");
    EXPECT_EQ(h.mask_dir, "masks/");
    EXPECT_EQ(h.plot_dir, "plots/");
    EXPECT_EQ(h.seed_org, 7);
    EXPECT_EQ(h.isseedon, 1);
    EXPECT_DOUBLE_EQ(h.llow, 5000);
    EXPECT_DOUBLE_EQ(h.lupp, 5100);
    EXPECT_DOUBLE_EQ(h.ini, 3000);
    EXPECT_DOUBLE_EQ(h.fin, 9500);
    EXPECT_DOUBLE_EQ(h.del, 1);
    EXPECT_DOUBLE_EQ(h.scalechi, 1.5);
    EXPECT_DOUBLE_EQ(h.fluxunit, 1e-17);
    EXPECT_EQ(h.inputype, 1);
    EXPECT_EQ(h.linlogon, 2);
    EXPECT_EQ(h.rsorfwhm, 1);
    EXPECT_EQ(h.out, "");
    // A header that passes leaves no log behind.
    EXPECT_FALSE(std::filesystem::exists("run.LOG"));

    // A seed of 0 is not kept: it is replaced by -987654321 and isseedon becomes 0, against 7 and
    // 1 for the header above.
    h = read_grid(header(8, "0"));
    EXPECT_EQ(h.seed_org, -987654321);
    EXPECT_EQ(h.isseedon, 0);

    h = read_grid(header(), 1);
    // With verbose at 1 each value is echoed in file order, so outs_dir comes before mask_dir.
    // FluxUnit is printed with a mantissa below one, which turns 1e-17 into 0.10000E-16.
    EXPECT_EQ(h.out,
              "\n    [Read_GRIarc]\n"
              "    ... Reading  grid.txt\n"   // "... Reading ", one blank, the name
              "    ... N_models: 4\n"
              "    ... main_dir: ./\n"
              "    ... base_dir: base/\n"
              "    ... gals_dir: data/\n"
              "    ... outs_dir: out/\n"
              "    ... mask_dir: masks/\n"
              "    ... plot_dir: plots/\n"
              "    ... seed_org: 7\n"
              "    ... llow_S_N: 5000.00000\n"
              "    ... lupp_S_N: 5100.00000\n"
              "    ... Olsynini: 3000.00000\n"
              "    ... Olsynfin: 9500.00000\n"
              "    ... Olsyndel: 1.00000\n"
              "    ... scalechi: 1.50000\n"
              "    ... FluxUnit: 0.10000E-16\n"
              "    ... LinLogOn: 2\n"
              "    ... RsORFWHM: 1\n"
              "    [Read_GRIarc]\n");
}

TEST_F(GridFile, RejectedHeaders) {
    struct Case {
        int line;
        const char* value;
        const char* message;
    } cases[] = {
        {1, "0", "[Read_GRIarc] N_models is negative @@@"},
        {9, "5200", "[Read_GRIarc] llow_S_N  OR lupp_S_N @@"},
        {10, "0", "[Read_GRIarc] llow_S_N  OR lupp_S_N @@"},
        {11, "9600", "[Read_GRIarc] Olsynini OR Olsynfin @@@"},
        {11, "-1", "[Read_GRIarc] Olsynini OR Olsynfin @@@"},
        {13, "0", "[Read_GRIarc] Olsyndel is negative @@@"},
        {14, "-2", "[Read_GRIarc] scalechi is negative @@@"},
        {15, "0", "[Read_GRIarc] FluxUnit is negative @@@"},
        {16, "3", "[Read_GRIarc] Inputype is not 1 or 2 @"},
        {17, "0", "[Read_GRIarc] LinLogOn is not 1 or 2 @"},
        {18, "5", "[Read_GRIarc] RsORFWHM is not 1 or 2 @"},
        {2, "nowhere/", "[Read_GRIarc] main_dir> does not exist"},
        {3, "nowhere/", "[Read_GRIarc] base_dir> does not exist"},
        {4, "nowhere/", "[Read_GRIarc] gals_dir> does not exist"},
        {5, "nowhere/", "[Read_GRIarc] outs_dir> does not exist"},
        {6, "nowhere/", "[Read_GRIarc] mask_dir> does not exist"},
        {7, "nowhere/", "[Read_GRIarc] plot_dir> does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + ": " + c.value);
        // The log is removed so that the text compared below can come only from this case.
        std::filesystem::remove("run.LOG");
        Header h = read_grid(header(c.line, c.value));
        EXPECT_EQ(h.iskeepon, 0);
        // The terminal gets the RUN ABORTED line after the message; the log does not.
        EXPECT_EQ(h.out, std::string("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    ") + c.message +
                             "\n    [Read_GRIarc] RUN ABORTED ==>>>>>>>>>>\n");
        std::string log = testkit::slurp("run.LOG");
        // The comparison stops where the closing VESK line of the log begins. Without such a line
        // find gives npos and the whole log is compared.
        EXPECT_EQ(log.substr(0, log.find("    VESK - ")),
                  std::string("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    ") + c.message + "\n");
    }
    // A directory missing on line 6 is found only after every value passed.
    std::filesystem::remove("run.LOG");
    Header h = read_grid(header({{6, "nowhere/"}, {17, "3"}}));
    EXPECT_NE(h.out.find("LinLogOn is not 1 or 2"), std::string::npos);
}

TEST_F(GridFile, UnreadableValueAndMissingFile) {
    std::filesystem::remove("run.LOG");
    // Text where a number belongs stops the reading itself, so the output is a shorter block with
    // no RUN ABORTED line.
    Header h = read_grid(header(11, "abc"));
    EXPECT_EQ(h.iskeepon, 0);
    EXPECT_EQ(h.out, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Read_GRIarc] grid-file contains ERROR\n");
    EXPECT_FALSE(std::filesystem::exists("run.LOG"));   // the terminal only

    // A header cut short keeps the values held before and lets the checks judge them.
    h = read_grid("2\n./\nbase/\ndata/\nout/\nmasks/\nplots/\n7\n5000\n5100\n");
    // The ten lines end at the upper limit 5100, so ini and fin still hold the 0 they had in
    // Header, and that pair is refused.
    EXPECT_EQ(h.iskeepon, 0);
    EXPECT_NE(h.out.find("Olsynini OR Olsynfin"), std::string::npos);

    std::filesystem::remove("grid.txt");
    // Read_GRIarc is called directly here because read_grid would create the file it reads.
    Header m;
    testing::internal::CaptureStdout();
    Read_GRIarc("nothere.txt", m.main_dir, m.base_dir, m.gals_dir, m.mask_dir, m.outs_dir, m.plot_dir, m.seed_org,
                m.llow, m.lupp, m.ini, m.fin, m.del, m.scalechi, m.n_models, m.fluxunit, m.linlogon, m.rsorfwhm,
                "run.LOG", m.isseedon, 1, m.inputype, m.iskeepon, 0);
    m.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.iskeepon, 0);
    EXPECT_NE(m.out.find("[Read_GRIarc] arq_grid> does not exist\n"), std::string::npos);
}

}  // namespace
}  // namespace vesk
