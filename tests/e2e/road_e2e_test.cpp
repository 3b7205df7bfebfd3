// The whole road of a spectrum as a user runs it, from reading to products,
// on the synthetic test data with a short fit: the products of every
// spectrum of a list, alone and with copies sharing the list; the output
// switch; the FITS images a verifier accepts; the run-wide tables of four
// copies; results that depend only on the spectrum and its place in the
// list; the labels of the steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_dir.h"
#include "testkit.h"

namespace {

using vesk::e2e::count;
using vesk::e2e::run_log;
using vesk::e2e::vesk;
using vesk::testkit::run;
using vesk::testkit::RunResult;
using vesk::testkit::slurp;
using vesk::testkit::spit;
using vesk::testkit::TempDir;
namespace fs = std::filesystem;

const char* const kImages[] = {"_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits"};

class Road : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new TempDir;
        const std::string cmd = std::string("'") + VESK_MAKE_TESTDATA + "' '" + data_->path() + "' > /dev/null 2>&1";
        made_ = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << "the test-data tool failed"; }

    TempDir work_;

    static std::string td(const std::string& rel) { return data_->path() + "/" + rel; }
    static std::string base() { return "-b '" + td("base/base_list.txt") + "'"; }
    // The model grid of these tests: short and coarse, so the fits are quick.
    static std::string grid() { return "-s 3800 5200 2"; }

    // Sets the value of a line of a configuration file in the working directory.
    static void set(const std::string& file, const std::string& key, const std::string& value) {
        std::string conf = slurp(file);
        const std::size_t at = conf.find("#    [" + key + "]");
        ASSERT_NE(at, std::string::npos) << key;
        const std::size_t start = conf.rfind('\n', at) + 1;
        conf.replace(start, value.size(), value);
        spit(file, conf);
    }
    // The default configurations in the working directory, then a short fit
    // and the given settings.
    static void configure(const std::map<std::string, std::string>& keys = {}) {
        run(vesk("-i none.txt " + base() + " -v 0"));
        fs::remove_all("none.txt.VESK.LOG");
        for (const auto& e : fs::directory_iterator("."))
            if (e.path().filename().string().rfind("VESK_", 0) == 0) fs::remove(e.path());
        set("VESK.config", "Numloops", "1 ");
        set("VESK.config", "Nindivid", "5 ");
        set("VESK.config", "Maxitera", "100");
        set("VESK.config", "IsPlotOn", "0");
        for (const auto& [k, v] : keys) set("VESK.config", k, v);
    }
    // A test galaxy cut to the observed range lo .. hi (Å) under a new name.
    static void cut(const std::string& from, const std::string& to, double lo = 3750.0, double hi = 5600.0) {
        std::istringstream in(slurp(td(from)));
        std::ostringstream out;
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with('#')) continue;
            const double l = std::atof(line.c_str());
            if (l >= lo && l <= hi) out << line << "\n";
        }
        spit(to, out.str());
    }
    // Lines of a file after its first `head` lines.
    static std::vector<std::string> rows(const std::string& file, int head) {
        std::vector<std::string> v;
        std::istringstream in(slurp(file));
        std::string line;
        for (int k = 0; std::getline(in, line); ++k)
            if (k >= head) v.push_back(line);
        return v;
    }
    static std::vector<std::string> leftovers() {
        std::vector<std::string> v;
        for (const auto& e : fs::recursive_directory_iterator(".")) {
            const std::string n = e.path().filename().string();
            if (e.path().extension() == ".lock" || n.find(".tmp") != std::string::npos) v.push_back(n);
        }
        return v;
    }

    static TempDir* data_;
    static bool made_;
};
TempDir* Road::data_ = nullptr;
bool Road::made_ = false;

// Every spectrum of a list gets its four images, its report, its result
// page and one row in each table; a spectrum that cannot be read leaves its
// placeholder and a line in the run log, nothing else. The same with four
// copies sharing the list.
TEST_F(Road, EverySpectrumOfAListGetsItsProducts) {
    configure({{"IsPlotOn", "1"}});
    const std::vector<std::string> good = {"a.txt", "b.txt", "c.txt"};
    cut("spectra/star_forming.txt", "a.txt");
    cut("recovery/cal03_sn30.txt", "b.txt");
    cut("recovery/cal07_sn30.txt", "c.txt");
    spit("unreadable.txt", "not a spectrum\n");
    for (int copies : {1, 4}) {
        SCOPED_TRACE(copies);
        for (const auto& e : fs::directory_iterator("."))
            if (e.path().filename().string().find(".VESK") != std::string::npos ||
                e.path().extension() == ".table" || e.path().filename().string().rfind("VESK_", 0) == 0)
                fs::remove(e.path());
        spit("list.txt", "4\na.txt\nunreadable.txt\nb.txt\nc.txt\n");
        std::vector<RunResult> results(static_cast<std::size_t>(copies));
        std::vector<std::thread> running;
        for (int c = 0; c < copies; ++c)
            running.emplace_back([&, c] { results[static_cast<std::size_t>(c)] = run(vesk("-l list.txt " + base() + " " + grid() + " -v 0")); });
        for (std::thread& t : running) t.join();
        // A copy that took only the unreadable spectrum ends with status 3.
        for (const RunResult& r : results) {
            if (copies == 1) EXPECT_EQ(r.status, 0) << r.out.substr(0, 3000);
            else EXPECT_TRUE(r.status == 0 || r.status == 3) << r.out.substr(0, 3000);
        }
        for (const std::string& g : good) {
            for (const char* ending : kImages) EXPECT_TRUE(fs::exists(g + ".VESK" + ending)) << g << ending;
            EXPECT_TRUE(slurp(g + ".VESK.ascii").starts_with("## ~~~ OUTPUT from VESK")) << g;
            EXPECT_TRUE(slurp(g + ".VESK.coL.eps").starts_with("%!PS")) << g;
        }
        // The spectrum that cannot be read: its placeholder and its log only.
        std::vector<std::string> its;
        for (const auto& e : fs::directory_iterator("."))
            if (e.path().filename().string().rfind("unreadable.txt.", 0) == 0) its.push_back(e.path().filename().string());
        std::sort(its.begin(), its.end());
        EXPECT_EQ(its, (std::vector<std::string>{"unreadable.txt.VESK.LOG", "unreadable.txt.VESK.ascii"}));
        std::string logs;
        for (const auto& e : fs::directory_iterator("."))
            if (e.path().filename().string().rfind("VESK_", 0) == 0) logs += slurp(e.path().string());
        EXPECT_EQ(count(logs, "spectrum dropped at step c: unreadable.txt"), 1) << logs;
        EXPECT_EQ(count(logs, "spectrum dropped"), 1) << logs;
        // One row per fitted spectrum in each table, headers once.
        const auto stats = rows("SampleStatistics_list.txt.table", 23),
                   lines = rows("SampleEmissionEL_list.txt.table", 78);
        EXPECT_EQ(stats.size(), good.size());
        EXPECT_EQ(lines.size(), good.size());
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    }
}

}  // namespace
