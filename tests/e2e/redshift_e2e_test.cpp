// The spectrum preparation as a user meets it: lists of the test galaxies
// prepared up to the extinction curve, the redshift page, the cosmology
// mode, and a spectrum whose sampling cannot be used.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "numeric/cosmology.h"
#include "run_dir.h"
#include "testkit.h"

namespace {

using vesk::e2e::count;
using vesk::e2e::vesk;
using vesk::testkit::run;
using vesk::testkit::RunResult;
using vesk::testkit::slurp;
using vesk::testkit::spit;
using vesk::testkit::TempDir;
namespace fs = std::filesystem;

constexpr double c_kms = 299792.458;
// A short model grid for the runs whose fits only follow what is tested.
const std::string kShortGrid = " -s 3800 5200 2";

class Preparation : public ::testing::Test {
protected:
    TempDir dir;
    bool made = false;
    void SetUp() override {
        const std::string cmd = std::string("'") + VESK_MAKE_TESTDATA + "' td > /dev/null 2>&1";
        made = std::system(cmd.c_str()) == 0;
        ASSERT_TRUE(made) << "the test-data tool failed";
    }
    static std::string base() { return "-b td/base/base_list.txt"; }

    // The default configurations, written by a run on a spectrum too short
    // to be fitted, with a short fit: the spectra go on to their products
    // after their preparation, and these tests are about the preparation.
    static void short_fit() {
        spit("short.txt", "4000 1 0.1\n4002 1 0.1\n");
        run(vesk("-i short.txt " + base() + " -v 0"));
        for (const auto& e : fs::directory_iterator("."))
            if (const std::string n = e.path().filename().string(); n.rfind("VESK_", 0) == 0 || n.rfind("short.txt", 0) == 0)
                fs::remove(e.path());
        std::string conf = slurp("VESK.config");
        const std::pair<std::string, std::string> keys[] = {{"Numloops", "1 "},         {"Nindivid", "5 "},
                                                            {"Maxitera", "100"},        {"PopConvI", "+9.0000000"},
                                                            {"PopConvF", "+9.000000"}, {"IsPlotOn", "0"}};
        for (const auto& [key, value] : keys) {
            const std::size_t at = conf.find("#    [" + key + "]");
            ASSERT_NE(at, std::string::npos) << key;
            conf.replace(conf.rfind('\n', at) + 1, value.size(), value);
        }
        spit("VESK.config", conf);
    }
    // The first message line of every problem block of a run but the
    // optimiser's notes on its convergence and precision, which belong to the
    // fit that follows the preparation.
    static std::string problem_lines(const std::string& out) {
        std::string lines;
        for (std::size_t at = out.find("[PROBLEM_"); at != std::string::npos; at = out.find("[PROBLEM_", at + 1)) {
            const std::size_t from = out.find('\n', at) + 1;
            const std::string line = out.substr(from, out.find('\n', from) - from);
            if (line.find("[DESynthesis]") == std::string::npos && line.find("[ConvergenceC]") == std::string::npos)
                lines += line + "\n";
        }
        return lines;
    }
};

// Every test spectrum, the two-column one without errors included, is
// prepared up to the extinction curve; the label of step i shows at the
// lowest verbosity. With the starburst law on a grid reaching 1050 Å each
// spectrum logs one block per grid point below 1200 Å and goes on.
TEST_F(Preparation, ListOfTheTestSpectraUpToTheExtinctionCurve) {
    short_fit();
    // Four copies share the list, so that the fits that follow take less time.
    std::vector<RunResult> copies(4);
    std::vector<std::thread> running;
    for (RunResult& r : copies)
        running.emplace_back([&r] { r = run(vesk("-l td/spectra/spectra_list.txt " + base() + " -v 0 -s 1300 9500 5 -e CALR")); });
    for (std::thread& t : running) t.join();
    std::string out, logs;
    for (const RunResult& r : copies) {
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 3000);
        out += r.out;
    }
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().filename().string().rfind("VESK_", 0) == 0) logs += slurp(e.path().string());
    EXPECT_EQ(count(out, "    i) Processing reddening law\n"), 10);
    EXPECT_EQ(count(logs, "[EvalRedTerm] FUNCTION --- CALR_LawOPT"), 10 * 30);
    // No problem in the preparation but the plot configuration being made.
    const std::string problems = problem_lines(out);
    EXPECT_EQ(count(problems, "\n"), count(out, "[Read_Config] attempt to create config")) << problems;
}

// The redshift page: under the output name, complete, and no temporary
// file left; none when the plot configuration switches it off.
TEST_F(Preparation, RedshiftPage) {
    short_fit();
    spit("a.txt", slurp("td/spectra/star_forming.txt"));
    RunResult r = run(vesk("-i a.txt " + base() + kShortGrid + " -v 0"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(slurp("a.txt.VESK.redshift.coL.eps").starts_with("%!PS-Adobe"));
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();

    std::string plot = slurp("PLOT.config");
    const std::size_t at = plot.find("000001         #   [Redshift]");
    ASSERT_NE(at, std::string::npos);
    plot.replace(at, 6, "000000");
    spit("PLOT.config", plot);
    spit("b.txt", slurp("td/spectra/star_forming.txt"));
    r = run(vesk("-i b.txt " + base() + kShortGrid + " -v 0"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count(r.out, "i) Processing reddening law"), 1);
    EXPECT_FALSE(fs::exists("b.txt.VESK.redshift.coL.eps"));
}

// The cosmology mode: the age at the redshift of the first spectrum, one
// free-format line, status 0, and no second spectrum.
TEST_F(Preparation, CosmologyMode) {
    short_fit();
    spit("list.txt", "2\nstar_forming.txt\nold_red.txt\n");
    fs::copy_file("td/spectra/star_forming.txt", "star_forming.txt");
    fs::copy_file("td/spectra/old_red.txt", "old_red.txt");
    RunResult r = run(vesk("-l list.txt " + base() + " -v 0 -z 0 30000 10 -cosmo 1"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("old_red"), std::string::npos);
    EXPECT_EQ(r.out.find("i) Processing reddening law"), std::string::npos);
    const std::size_t report = r.out.find("    [AgeOfGalaxy]\n    ... AgeOfGalaxy: ");
    ASSERT_NE(report, std::string::npos) << r.out;
    const std::size_t close = r.out.find("    [AgeOfGalaxy]\n", report + 10);
    ASSERT_NE(close, std::string::npos);
    std::istringstream line(r.out.substr(close + 18));
    double age = 0, giga = 0, z = 0;
    ASSERT_TRUE(line >> age >> giga >> z) << r.out.substr(close);
    EXPECT_NEAR(z * c_kms, 0.02 * c_kms, 15.0);
    double om = 0.3, ol = 0.7, ok = 0.0, q0 = 0.3 / 2.0 - 0.7;
    EXPECT_NEAR(age, vesk::AgeOfGalaxy(z, 100.0, 70.0, om, ol, ok, q0, 1, 0), 1e-9 * age);
    EXPECT_NEAR(giga, age / 1e9, 1e-12 * giga);

    // Nothing stands in the way of treating the spectrum later.
    EXPECT_FALSE(fs::exists("star_forming.txt.VESK.ascii"));
    r = run(vesk("-l list.txt " + base() + kShortGrid + " -v 0"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count(r.out, "i) Processing reddening law"), 2) << r.out;
}

// A repeated wavelength: the spectrum is refused and the next one treated;
// one of the two spectra dropped, the run ends with status 4.
TEST_F(Preparation, RepeatedWavelength) {
    short_fit();
    std::ostringstream s;
    for (int i = 0; i < 400; ++i) s << 4000 + 2 * i - (i > 200 ? 2 : 0) << " " << 1.0 + 0.001 * i << " 0.1\n";
    spit("repeated.txt", s.str());
    fs::copy_file("td/spectra/star_forming.txt", "good.txt");
    spit("list.txt", "2\nrepeated.txt\ngood.txt\n");
    RunResult r = run(vesk("-l list.txt " + base() + kShortGrid + " -v 0"));
    EXPECT_EQ(r.status, 4) << r.out;
    const bool refused = r.out.find("    ... Error in spectrum - Aborting\n    ... arq_obs: repeated.txt\n") !=
                             std::string::npos ||
                         r.out.find("not increasing") != std::string::npos;
    EXPECT_TRUE(refused) << r.out;
    EXPECT_EQ(count(r.out, "i) Processing reddening law"), 1) << r.out;
}

}  // namespace
