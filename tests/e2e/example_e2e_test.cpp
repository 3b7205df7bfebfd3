// The shipped example as scripts/example.sh runs it: the command the
// demonstration prints, with its base library replaced by the test data's
// library the example spectrum was made from, fits the spectrum: the stellar
// velocity, dispersion and extinction come out near the truth that heads the
// spectrum's data.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "testkit.h"

namespace {

using vesk::testkit::run;
using vesk::testkit::RunResult;
using vesk::testkit::slurp;
namespace fs = std::filesystem;

// The truth the generator wrote at the head of the example's data:
// "// truth NAME VALUE ...".
std::map<std::string, double> truth() {
    std::map<std::string, double> t;
    std::istringstream in(slurp(std::string(VESK_SOURCE_DIR) + "/src/demo/example_spectrum.inc"));
    std::string line;
    while (std::getline(in, line) && line.starts_with("//")) {
        std::istringstream f(line);
        std::string slashes, word, name;
        double v = 0;
        if (f >> slashes >> word >> name >> v && word == "truth") t[name] = v;
    }
    return t;
}

// The first number of the report's line that carries `label`.
double reported(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label);
    if (at == std::string::npos) return NAN;
    const std::size_t start = report.rfind('\n', at) + 1;
    return std::atof(report.c_str() + start);
}

TEST(Example, TheDemonstrationsCommandFitsTheExample) {
    const std::map<std::string, double> t = truth();
    ASSERT_EQ(t.size(), 7u);
    vesk::testkit::TempDir dir;
    const RunResult demo = run(vesk::testkit::vesk() + " -demo", "yes\n");
    ASSERT_EQ(demo.status, 0) << demo.out;
    const std::size_t at = demo.out.find("\n./VESK -i ");
    ASSERT_NE(at, std::string::npos) << demo.out;
    std::string command = demo.out.substr(at + 8, demo.out.find('\n', at + 1) - at - 8);
    const std::string library = "-b BasesDir/Base.BC03.S";
    ASSERT_NE(command.find(library), std::string::npos) << command;
    command.replace(command.find(library), library.size(), "-b synthetic/base/base_list.txt");
    EXPECT_EQ(command, "-i 0267.51608.173.7xt -b synthetic/base/base_list.txt -r 2.3 -s 3400 9200 1 -d 10.3 -u 1.0e-17");

    const RunResult lib = run(std::string("'") + VESK_MAKE_TESTDATA + "' --example synthetic");
    ASSERT_EQ(lib.status, 0) << lib.out;
    const RunResult fit = run("OPENBLAS_NUM_THREADS=1 " + vesk::testkit::vesk() + " " + command);
    ASSERT_EQ(fit.status, 0) << fit.out.substr(0, 3000);
    for (const char* ending : {".ascii", "_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits", ".coL.eps"})
        EXPECT_TRUE(fs::exists(std::string("0267.51608.173.7xt.VESK") + ending)) << ending;

    const std::string report = slurp("0267.51608.173.7xt.VESK.ascii");
    const double v = reported(report, "[v0_min"), sigma = reported(report, "[vd_min"),
                 av = reported(report, "[AV_min");
    EXPECT_NEAR(v, t.at("v_stars"), 20.0);
    EXPECT_NEAR(sigma, t.at("sigma_stars"), 20.0);
    EXPECT_NEAR(av, t.at("A_V_stars"), 0.1);
}

}  // namespace
