// The whole road of a spectrum as a user runs it, from reading to products,
// on the synthetic test data with a short fit: the products of every
// spectrum of a list, alone and with copies sharing the list; results that
// depend only on the spectrum and its place in the list; the output switch
// and the settings the products show.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run_dir.h"
#include "short_fit.h"
#include "testkit.h"

namespace {

using vesk::e2e::count;
using vesk::testkit::run;
using vesk::testkit::RunResult;
using vesk::testkit::slurp;
using vesk::testkit::spit;
using vesk::testkit::TempDir;
namespace fs = std::filesystem;

const char* const kImages[] = {"_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits"};
constexpr int kStatsHead = 23, kLinesHead = 78;  // header lines of the two run-wide tables
const std::pair<std::string, int> kTables[] = {{"SampleStatistics_list.txt.table", kStatsHead},
                                               {"SampleEmissionEL_list.txt.table", kLinesHead}};

class Road : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new TempDir;
        made_ = vesk::e2e::write_test_data(data_->path());
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << "the test-data tool failed"; }

    static std::string td(const std::string& rel) { return data_->path() + "/" + rel; }

    // The program run in `dir` on the short library and model grid, the
    // redshift searched over the range of the test galaxies.
    static RunResult vesk_in(const std::string& dir, const std::string& args,
                             const std::string& grid = "-s 3800 5200 2 -z 0 30000 10") {
        return run("cd '" + dir + "' && OPENBLAS_NUM_THREADS=1 " +
                   vesk::e2e::vesk(args + " -b '" + td("base/small_list.txt") + "' " + grid + " -v 0"));
    }

    // A fresh directory `dir` with the default configurations, a short fit
    // (one cycle of each optimiser run) and the given settings, and the test
    // spectra a.txt (star-forming), b.txt and c.txt (reddened with the
    // starburst law), cut to the observed range 3750 .. 5600 Å.
    static void prepare(const std::string& dir, const std::map<std::string, std::string>& keys = {}) {
        ASSERT_TRUE(vesk::e2e::short_fit_config(dir, [&](const std::string& args) { vesk_in(dir, args); }, keys));
        cut("spectra/star_forming.txt", dir + "/a.txt");
        cut("recovery/cal03_sn30.txt", dir + "/b.txt");
        cut("recovery/cal07_sn30.txt", dir + "/c.txt");
        // The star-forming galaxy seen only redwards of the normalisation
        // window: its normalisation moves into its own range.
        cut("spectra/star_forming.txt", dir + "/red.txt", 4400.0);
        spit(dir + "/unreadable.txt", "not a spectrum\n");
    }
    static void cut(const std::string& from, const std::string& to, double from_lambda = 3750.0) {
        vesk::e2e::cut_spectrum(td(from), to, from_lambda, 5600.0);
    }

    // Rows of a run-wide table after its header.
    static std::vector<std::string> rows(const std::string& file, int head) {
        std::vector<std::string> v;
        std::istringstream in(slurp(file));
        std::string line;
        for (int k = 0; std::getline(in, line); ++k)
            if (k >= head) v.push_back(line);
        return v;
    }
    // Each table of dir holds one whole row of each spectrum named and no
    // other row, after one header.
    static void expect_one_row_each(const std::string& dir, const std::vector<std::string>& names) {
        for (const auto& [table, head] : kTables) {
            const std::string text = slurp(dir + "/" + table);
            const auto r = rows(dir + "/" + table, head);
            EXPECT_EQ(r.size(), names.size()) << table;
            for (const std::string& n : names)
                EXPECT_EQ(std::count_if(r.begin(), r.end(),
                                        [&](const std::string& row) { return row.find(" " + n + ".VESK ") != std::string::npos; }),
                          1)
                    << table << " " << n;
            for (const std::string& row : r) EXPECT_EQ(row.size(), r[0].size()) << table;
            EXPECT_EQ(count(text, "#TimeStamp"), 1) << table;
            EXPECT_TRUE(text.ends_with('\n')) << table;
        }
    }
    // Lock files and temporaries left anywhere under dir.
    static std::vector<std::string> leftovers(const std::string& dir) {
        std::vector<std::string> v;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (e.path().extension() == ".lock" || n.find(".tmp") != std::string::npos) v.push_back(n);
        }
        return v;
    }
    // The files of dir whose names start with `stem`, sorted.
    static std::vector<std::string> files_of(const std::string& dir, const std::string& stem) {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(stem, 0) == 0) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    static std::string run_logs(const std::string& dir) {
        std::string logs;
        for (const std::string& n : files_of(dir, "VESK_")) logs += slurp(dir + "/" + n);
        return logs;
    }

    // What a spectrum's products say, its timings blanked: the header cards
    // of its elapsed time in the FITS images, the line of the times in the
    // report, the first value of its table rows.
    static std::string products_of(const std::string& dir, const std::string& spectrum) {
        const std::string stem = dir + "/" + spectrum + ".VESK";
        std::string all;
        for (const char* ending : kImages) {
            std::string f = slurp(stem + ending);
            for (std::size_t k = 0; k + 80 <= f.size(); k += 80)
                if (f.compare(k, 9, "ELAPSEDT=") == 0 || f.compare(k, 4, "DATE") == 0) f.replace(k, 80, 80, ' ');
            all += std::string(ending) + "\n" + f + "\n";
        }
        std::istringstream report(slurp(stem + ".ascii"));
        std::string line;
        while (std::getline(report, line))
            if (line.find("[idt_all, wdt_TotTime") == std::string::npos) all += line + "\n";
        const std::string name = spectrum + ".VESK";
        for (const std::string table : {"SampleStatistics_", "SampleEmissionEL_"}) {
            for (const std::string& n : files_of(dir, table)) {
                for (const std::string& r : rows(dir + "/" + n, table == "SampleStatistics_" ? kStatsHead : kLinesHead)) {
                    std::istringstream s(r);
                    std::string first, elapsed, rest;
                    s >> first;
                    if (first != name) continue;
                    if (table == "SampleStatistics_") s >> elapsed;
                    std::getline(s, rest);
                    all += table + first + rest + "\n";
                }
            }
        }
        return all;
    }

    TempDir work_;

    static TempDir* data_;
    static bool made_;
};
TempDir* Road::data_ = nullptr;
bool Road::made_ = false;

// Every spectrum of a list gets its four images, its report, its result
// page and one row in each table; a spectrum that cannot be read leaves its
// placeholder and a line in the run log, nothing else; the images pass the
// FITS verifier. The same with four copies sharing the list, whose products
// are those of the single copy.
TEST_F(Road, EverySpectrumOfAListGetsItsProducts) {
    const std::vector<std::string> good = {"a.txt", "b.txt"};
    std::map<int, std::map<std::string, std::string>> products;
    for (int copies : {1, 4}) {
        SCOPED_TRACE(copies);
        const std::string dir = work_.file("copies" + std::to_string(copies));
        prepare(dir, {{"IsPlotOn", "1"}});
        spit(dir + "/list.txt", "3\na.txt\nunreadable.txt\nb.txt\n");
        std::vector<RunResult> results(static_cast<std::size_t>(copies));
        std::vector<std::thread> running;
        for (int c = 0; c < copies; ++c)
            running.emplace_back([&, c] { results[static_cast<std::size_t>(c)] = vesk_in(dir, "-l list.txt"); });
        for (std::thread& t : running) t.join();
        // One spectrum of the list dropped: status 4, and the last line
        // says so. A copy that took only the unreadable spectrum ends with
        // status 3, one that took only good ones with 0.
        for (const RunResult& r : results) {
            if (copies == 1) {
                EXPECT_EQ(r.status, 4) << r.out.substr(0, 3000);
                const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
                EXPECT_TRUE(last.starts_with("    VESK: 3 spectra taken, 2 done, 1 dropped; the run log ./VESK_") &&
                            last.ends_with(".LOG names them\n"))
                    << last;
            } else {
                EXPECT_TRUE(r.status == 0 || r.status == 3 || r.status == 4) << r.status << r.out.substr(0, 3000);
            }
        }
        for (const std::string& g : good) {
            for (const char* ending : kImages) EXPECT_TRUE(fs::exists(dir + "/" + g + ".VESK" + ending)) << g << ending;
            EXPECT_NE(slurp(dir + "/" + g + ".VESK.ascii").find("## ~~~ OUTPUT from VESK"), std::string::npos) << g;
            EXPECT_TRUE(slurp(dir + "/" + g + ".VESK.coL.eps").starts_with("%!PS")) << g;
            products[copies][g] = products_of(dir, g);
        }
        // The images of a fitted spectrum pass the FITS verifier without an error.
        if (copies == 1 && std::system("command -v fitsverify > /dev/null 2>&1") == 0) {
            for (const char* ending : kImages) {
                const RunResult r = run("fitsverify -q -e '" + dir + "/b.txt.VESK" + ending + "'");
                EXPECT_EQ(r.status, 0) << ending << r.out;
                EXPECT_NE(r.out.find("verification OK"), std::string::npos) << ending << r.out;
            }
        }
        EXPECT_EQ(files_of(dir, "unreadable.txt."),
                  (std::vector<std::string>{"unreadable.txt.VESK.LOG", "unreadable.txt.VESK.ascii"}));
        const std::string logs = run_logs(dir);
        EXPECT_EQ(count(logs, "spectrum dropped at step c: unreadable.txt"), 1) << logs;
        EXPECT_EQ(count(logs, "spectrum dropped"), 1) << logs;
        // One whole row per fitted spectrum in each table, headers once.
        expect_one_row_each(dir, good);
        EXPECT_TRUE(leftovers(dir).empty()) << leftovers(dir).front();
    }
    for (const std::string& g : good) EXPECT_EQ(products[1][g], products[4][g]) << g;
}

// Products that cannot be written (a directory stands at their names, as a
// full disk or a lost permission would refuse them): each is reported in the
// spectrum's log and named in the run log, where a list's dropped spectra
// are; the spectrum's other products are written, it is not dropped, yet
// it counts as failed for the run's exit status.
TEST_F(Road, ProductsNotWrittenAreNamedInTheRunLog) {
    const std::string dir = work_.file("unwritable");
    prepare(dir, {{"IsPlotOn", "1"}});
    spit(dir + "/list.txt", "b.txt\n");
    fs::create_directory(dir + "/b.txt.VESK_1D.fits");
    fs::create_directory(dir + "/b.txt.VESK.coL.eps");
    fs::create_directory(dir + "/b.txt.VESK.redshift.coL.eps");
    const RunResult r = vesk_in(dir, "-l list.txt");
    // The list's one spectrum lacks three of its products: not a success.
    EXPECT_EQ(r.status, 3) << r.out.substr(0, 3000);
    const std::string logs = run_logs(dir);
    for (const std::string product : {"b.txt.VESK_1D.fits", "b.txt.VESK.coL.eps", "b.txt.VESK.redshift.coL.eps"})
        EXPECT_EQ(count(logs, "product not written: ./" + product + " (see ./b.txt.VESK.LOG)\n"), 1) << logs;
    EXPECT_EQ(count(logs, "not written"), 3) << logs;
    EXPECT_NE(slurp(dir + "/b.txt.VESK.LOG").find("[DetRedshift] page not written"), std::string::npos);
    EXPECT_NE(slurp(dir + "/b.txt.VESK.LOG").find("... product: ./b.txt.VESK_1D.fits"), std::string::npos);
    for (const char* ending : {"_DE.fits", "_EL.fits", "_ST.fits"})
        EXPECT_TRUE(fs::is_regular_file(dir + "/b.txt.VESK" + ending));
    EXPECT_NE(slurp(dir + "/b.txt.VESK.ascii").find("## ~~~ OUTPUT from VESK"), std::string::npos);
    EXPECT_TRUE(leftovers(dir).empty()) << leftovers(dir).front();
}

// Four copies on a list of forty small spectra: one whole row per spectrum
// in each table, the headers once, a report for every spectrum, no lock or
// temporary left.
TEST_F(Road, FourCopiesOnAListOfForty) {
    const std::string dir = work_.file("forty");
    prepare(dir);
    std::string list = "40\n";
    std::vector<std::string> names;
    for (int k = 1; k <= 40; ++k) {
        names.push_back("s" + std::to_string(k) + ".txt");
        fs::copy_file(dir + "/b.txt", dir + "/" + names.back());
        list += names.back() + "\n";
    }
    spit(dir + "/list.txt", list);
    std::vector<RunResult> results(4);
    std::vector<std::thread> running;
    for (RunResult& r : results)
        running.emplace_back([&] { r = vesk_in(dir, "-l list.txt", "-s 4200 5000 4 -z 20000 22000 10"); });
    for (std::thread& t : running) t.join();
    for (const RunResult& r : results) EXPECT_EQ(r.status, 0) << r.out.substr(0, 3000);
    expect_one_row_each(dir, names);
    for (const std::string& n : names)
        EXPECT_NE(slurp(dir + "/" + n + ".VESK.ascii").find("## ~~~ OUTPUT from VESK"), std::string::npos) << n;
    EXPECT_TRUE(leftovers(dir).empty()) << leftovers(dir).front();
}

// A copy of the program started in `dir` in the background, on the short
// library and grid, its output appended to `out`: its process id.
pid_t start_copy(const std::string& dir, const std::vector<std::string>& args, const std::string& out) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || none < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(none, 0) < 0 || ::dup2(fd, 1) < 0 ||
        ::dup2(fd, 2) < 0)
        ::_exit(127);
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    std::vector<char*> argv{const_cast<char*>(VESK_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(VESK_BINARY, argv.data());
    ::_exit(127);
}

// The process a lock file names ("pid N,"), 0 when none can be read.
pid_t lock_holder_pid(const std::string& lockfile) {
    const std::string text = slurp(lockfile);
    const std::size_t at = text.find(", pid ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(text.c_str() + at + 6));
}

// The soak: four copies on a list of forty, killed by SIGKILL at random
// moments (drawn with a fixed seed) and each time started again in their
// place; every other kill hunts the copy that holds the tables' locks and
// kills it at once or a few milliseconds later, when its rows may be in and
// its report not yet written. No copy that was not
// killed waits for a lock of a killed one or fails. Then, as after any
// such crash, the placeholders the killed copies left are removed and the
// list is run again: in the end every spectrum has its report (or, with
// the FITS images alone, its images) and exactly one whole row in each
// table.
TEST_F(Road, CopiesKilledAtRandomAndRunAgainLeaveOneRowPerSpectrum) {
    for (const int isoutput : {3, 1}) {
        SCOPED_TRACE(isoutput);
        const std::string dir = work_.file("soak" + std::to_string(isoutput));
        prepare(dir, {{"IsOutput", std::to_string(isoutput)}});
        // What marks a spectrum done: its report, or its first image.
        const std::string mark = isoutput == 1 ? ".VESK_1D.fits" : ".VESK.ascii";
        const std::string done = isoutput == 1 ? std::string("SIMPLE  =") : std::string(83, '#');
        constexpr int kSpectra = 40, kCopies = 4, kKills = 12;
        std::string list = std::to_string(kSpectra) + "\n";
        std::vector<std::string> names;
        for (int k = 1; k <= kSpectra; ++k) {
            names.push_back("s" + std::to_string(k) + ".txt");
            fs::copy_file(dir + "/b.txt", dir + "/" + names.back());
            list += names.back() + "\n";
        }
        spit(dir + "/list.txt", list);
        const std::vector<std::string> args = {"-l",   "list.txt", "-b",    td("base/small_list.txt"), "-s", "4200", "5000",
                                               "4",    "-z",       "20000", "22000",                   "10", "-v", "0"};
        std::mt19937 random(47 + isoutput);
        const auto uniform_ms = [&](int lo, int hi) {
            return std::chrono::milliseconds(std::uniform_int_distribution<int>(lo, hi)(random));
        };
        int started = 0, kills = 0;
        std::vector<pid_t> running;
        std::vector<std::string> outputs;
        const auto start = [&] {
            outputs.push_back(dir + "/copy" + std::to_string(++started) + ".out");
            running.push_back(start_copy(dir, args, outputs.back()));
        };
        for (int c = 0; c < kCopies; ++c) start();
        auto next_random_kill = std::chrono::steady_clock::now() + uniform_ms(50, 400);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (!running.empty() && std::chrono::steady_clock::now() < give_up) {
            for (auto it = running.begin(); it != running.end();) {
                int st = 0;
                if (::waitpid(*it, &st, WNOHANG) == *it) {
                    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a copy that was not killed: " << st;
                    it = running.erase(it);
                } else {
                    ++it;
                }
            }
            pid_t victim = 0;
            if (kills < kKills && !running.empty()) {
                if (kills % 2 == 0) {
                    const pid_t holder = lock_holder_pid(dir + "/SampleStatistics_list.txt.table.lock");
                    if (std::find(running.begin(), running.end(), holder) != running.end()) {
                        std::this_thread::sleep_for(uniform_ms(0, 4));
                        victim = holder;
                    }
                } else if (std::chrono::steady_clock::now() >= next_random_kill) {
                    victim = running[std::uniform_int_distribution<std::size_t>(0, running.size() - 1)(random)];
                    next_random_kill = std::chrono::steady_clock::now() + uniform_ms(50, 400);
                }
            }
            if (victim != 0) {
                ASSERT_EQ(::kill(victim, SIGKILL), 0);
                int st = 0;
                ASSERT_EQ(::waitpid(victim, &st, 0), victim);
                running.erase(std::find(running.begin(), running.end(), victim));
                ++kills;
                start();  // run again in its place
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(running.empty()) << "copies still running after four minutes";
        // The copies may finish the list before every kill has come.
        EXPECT_GE(kills, kKills / 2);

        // What the killed copies left: placeholders (whole or cut short) of the
        // spectra they had in hand. Removed, the list is run again.
        const auto reports_missing = [&] {
            std::vector<std::string> missing;
            for (const std::string& n : names)
                if (!slurp(dir + "/" + n + mark).starts_with(done)) missing.push_back(n);
            return missing;
        };
        std::vector<std::string> missing = reports_missing();
        for (int again = 1; again <= 2 && !missing.empty(); ++again) {
            for (const std::string& n : missing) fs::remove(dir + "/" + n + mark);
            outputs.push_back(dir + "/again" + std::to_string(again) + ".out");
            const pid_t pid = start_copy(dir, args, outputs.back());
            int st = 0;
            ASSERT_EQ(::waitpid(pid, &st, 0), pid);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(outputs.back()).substr(0, 3000);
            missing = reports_missing();
        }
        EXPECT_TRUE(missing.empty()) << missing.size() << " spectra without their report, first " << missing.front();

        expect_one_row_each(dir, names);
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().extension(), ".lock") << e.path();
        // What the kills came to, for whoever reads the test's output.
        std::string said;
        for (const std::string& o : outputs) said += slurp(o);
        std::cout << "    IsOutput " << isoutput << ": " << kills << " copies killed; stale locks taken over: " << count(said, "stale lock taken over")
                  << "; rows found already written: " << count(said, "table rows already written")
                  << "; tables cut back: " << count(said, "... Cut back to") << "\n";
    }
}

// A spectrum's products depend on itself and its place in the list only:
// after another spectrum, after one that fails, after one done before and
// after one that had to move its normalisation wavelength (it loads the
// base library the second one is fitted with), the second spectrum of a
// list gives the same products, timings aside.
TEST_F(Road, ProductsDoNotDependOnTheSpectrumBefore) {
    struct Case {
        const char* what;
        const char* first;
        bool done_before;
    };
    const Case cases[] = {{"after another spectrum", "a.txt", false},
                          {"after a spectrum that fails", "unreadable.txt", false},
                          {"after a spectrum done before", "a.txt", true},
                          {"after a spectrum normalised elsewhere", "red.txt", false}};
    std::vector<std::string> dirs;
    for (const Case& c : cases) {
        dirs.push_back(work_.file(std::to_string(dirs.size())));
        prepare(dirs.back());
        spit(dirs.back() + "/list.txt", std::string("2\n") + c.first + "\nb.txt\n");
        if (c.done_before) spit(dirs.back() + "/a.txt.VESK.ascii", "");
    }
    std::vector<RunResult> results(dirs.size());
    std::vector<std::thread> running;
    for (std::size_t k = 0; k < dirs.size(); ++k)
        running.emplace_back([&, k] { results[k] = vesk_in(dirs[k], "-l list.txt"); });
    for (std::thread& t : running) t.join();
    const std::string reference = products_of(dirs[0], "b.txt");
    ASSERT_NE(reference.find("SampleEmissionEL_b.txt.VESK"), std::string::npos);
    for (std::size_t k = 0; k < dirs.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(results[k].status, k == 1 ? 4 : 0) << results[k].out.substr(0, 3000);
        EXPECT_EQ(products_of(dirs[k], "b.txt"), reference);
    }
    // The spectrum seen redwards of the window was fitted, normalised elsewhere.
    const std::string red = slurp(dirs[3] + "/red.txt.VESK_1D.fits");
    const std::size_t card = red.find("LAMBDA_0=");
    ASSERT_NE(card, std::string::npos);
    EXPECT_EQ(red.substr(card, 80).find("4.020E+03"), std::string::npos) << red.substr(card, 80);
}

// The flux unit of the input only scales what carries it. One spectrum is
// fitted as it is and with its fluxes and errors multiplied by 8: a power of
// two, so every step that is linear in the flux gives the same normalised
// spectrum bit for bit, and its level is chosen so that the pseudo-continuum's
// power-of-ten scale is the same for both (else its rounding alone moves the
// fit). Then the fit is the same, and every number of every product either
// stays (fractions, ages, extinctions, kinematics, chi-square, normalised
// fluxes, equivalent widths, ratios) or is 8 times larger, or its logarithm
// log10 8 larger (fluxes, masses, luminosities, photon rates), as its label
// says. A mass-to-light row that went with 1/light fell eightfold here.
TEST_F(Road, FluxesScaledByEightScaleOnlyWhatCarriesTheFlux) {
    const std::string dirs[2] = {work_.file("one"), work_.file("eight")};
    for (const std::string& d : dirs) {
        prepare(d);
        spit(d + "/list.txt", "1\ns.txt\n");
    }
    // The spectrum brought to a mean flux of 1.1 (the continuum's scale 10
    // for 1.1 and for 8.8), then written once as it is and once times 8.
    std::vector<std::array<double, 3>> points;
    {
        std::istringstream in(slurp(dirs[0] + "/b.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::array<double, 3> p{};
            if (f >> p[0] >> p[1] >> p[2]) points.push_back(p);
        }
    }
    ASSERT_GT(points.size(), 100u);
    double mean = 0.0;
    for (const auto& p : points) mean += p[1];
    mean /= static_cast<double>(points.size());
    for (int k = 0; k < 2; ++k) {
        std::string text;
        char buf[128];
        for (const auto& p : points) {
            const double f = p[1] * (1.1 / mean), e = p[2] * (1.1 / mean);
            std::snprintf(buf, sizeof buf, "%.2f %.17g %.17g\n", p[0], k ? 8.0 * f : f, k ? 8.0 * e : e);
            text += buf;
        }
        spit(dirs[k] + "/s.txt", text);
    }
    RunResult results[2];
    std::thread other([&] { results[1] = vesk_in(dirs[1], "-l list.txt"); });
    results[0] = vesk_in(dirs[0], "-l list.txt");
    other.join();
    for (const RunResult& r : results) ASSERT_EQ(r.status, 0) << r.out.substr(0, 3000);

    const double log8 = std::log10(8.0);
    enum Kind { Same, Times8, Log8 };
    auto expect_kind = [&](double a, double b, Kind kind, double rel, const std::string& where) {
        if (a == -999.0) kind = Same;  // a quantity not formed keeps its mark
        switch (kind) {
            case Same:
                EXPECT_EQ(b, a) << where;
                break;
            case Times8:
                EXPECT_NEAR(b, 8.0 * a, rel * std::fabs(8.0 * a)) << where;
                break;
            case Log8:
                EXPECT_NEAR(b, a + log8, rel) << where;
                break;
        }
    };

    // FITS images: header cards by keyword, pixels by row (big-endian
    // single precision after the header's 2880-byte blocks).
    struct Image {
        std::map<std::string, std::string> cards;
        int nx = 0, ny = 0;
        std::vector<float> pixels;
    };
    auto read_image = [](const std::string& file) {
        Image im;
        const std::string f = slurp(file);
        std::size_t k = 0;
        for (; k + 80 <= f.size(); k += 80) {
            const std::string card = f.substr(k, 80);
            if (card.starts_with("END ")) break;
            if (card.size() > 10 && card[8] == '=') im.cards[card.substr(0, 8)] = card.substr(10);
        }
        im.nx = std::atoi(im.cards["NAXIS1  "].c_str());
        im.ny = std::atoi(im.cards["NAXIS2  "].c_str());
        const std::size_t data = (k / 2880 + 1) * 2880;
        for (std::size_t i = 0; i < static_cast<std::size_t>(im.nx) * static_cast<std::size_t>(im.ny); ++i) {
            std::uint32_t u = 0;
            for (int b = 0; b < 4; ++b) u = (u << 8) | static_cast<unsigned char>(f.at(data + 4 * i + b));
            float v;
            std::memcpy(&v, &u, 4);
            im.pixels.push_back(v);
        }
        return im;
    };
    // Whether `row` lies in the range "first-last ==> ..." a card names.
    auto in_rows = [](const Image& im, const std::string& key, int row) {
        const auto at = im.cards.find(key);
        if (at == im.cards.end()) return false;
        int first = 0, last = 0;
        return std::sscanf(at->second.c_str(), " '%d-%d", &first, &last) == 2 && first <= row && row <= last;
    };
    const std::string kLogCards[] = {"LOGME",    "LOGMC",    "LOGPE",    "LOGPC",    "LOG_L",    "LBST",    "LAVE",
                                     "BSTLOGQH", "AVELOGQH", "BLG_QHEI", "ALG_QHEI", "BLGQHEII", "ALGQHEII"};
    for (const char* ending : kImages) {
        SCOPED_TRACE(ending);
        const Image a = read_image(dirs[0] + "/s.txt.VESK" + ending), b = read_image(dirs[1] + "/s.txt.VESK" + ending);
        ASSERT_EQ(a.cards.size(), b.cards.size());
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        ASSERT_GT(a.pixels.size(), 0u);
        for (const auto& [key, value] : a.cards) {
            if (key.starts_with("ELAPSEDT") || key.starts_with("DATE")) continue;
            const std::string other = b.cards.at(key);
            if (key.starts_with("GALSNORM")) {
                expect_kind(std::atof(value.c_str()), std::atof(other.c_str()), Times8, 1e-3, key);
            } else if (key.find("DEV") == std::string::npos &&  // a spread of logarithms stays
                       std::any_of(std::begin(kLogCards), std::end(kLogCards),
                                   [&](const std::string& c) { return key.starts_with(c); }) &&
                       std::string(ending) == "_ST.fits") {
                expect_kind(std::atof(value.c_str()), std::atof(other.c_str()), Log8, 0.011, key);
            } else {
                EXPECT_EQ(other, value) << key;
            }
        }
        const int num_base = std::atoi(a.cards.count("NUM_BASE") ? a.cards.at("NUM_BASE").c_str() : "0");
        for (int row = 1; row <= a.ny; ++row) {
            Kind kind = Same;
            if (std::string(ending) == "_ST.fits") {
                if ((row >= 7 && row <= 17) || (row >= 27 && row <= 30)) kind = Log8;
                if (row == 20 || (row >= 39 && row <= 42) || (row >= 47 && row <= 50)) kind = Times8;
            }
            // The mass rows of the population image: the stellar columns
            // are masses, the rest of the row are marks.
            const bool mass_row =
                std::string(ending) == "_DE.fits" &&
                ((row >= 5 && row <= 12) || in_rows(a, "ROWSMCOR", row) || in_rows(a, "ROWSMFOR", row));
            for (int col = 1; col <= a.nx; ++col) {
                const std::size_t i = static_cast<std::size_t>(row - 1) * a.nx + (col - 1);
                const Kind k = mass_row && col <= num_base ? Times8 : kind;
                expect_kind(a.pixels[i], b.pixels[i], k, k == Log8 ? 2e-5 * std::fabs(a.pixels[i]) + 1e-6 : 0.0,
                            "row " + std::to_string(row) + " column " + std::to_string(col));
            }
        }
    }

    // The report, line by line: the lines of fluxes in input units and of
    // masses are 8 times larger, every other line the same.
    const std::string scaled[] = {"[fobs_norm (in input units)]", "[Flux_tot (units of input spectrum!)]",
                                  "[Mini_tot (\?\?\?)]", "[Mcor_tot (\?\?\?)]"};
    std::istringstream ra(slurp(dirs[0] + "/s.txt.VESK.ascii")), rb(slurp(dirs[1] + "/s.txt.VESK.ascii"));
    std::string la, lb;
    int lines = 0, scaled_lines = 0;
    while (std::getline(ra, la)) {
        ASSERT_TRUE(static_cast<bool>(std::getline(rb, lb)));
        ++lines;
        if (la.find("[idt_all, wdt_TotTime") != std::string::npos) continue;
        if (!la.starts_with("Mass ") && std::none_of(std::begin(scaled), std::end(scaled), [&](const std::string& s) {
                return la.find(s) != std::string::npos;
            })) {
            EXPECT_EQ(lb, la) << "report line " << lines;
            continue;
        }
        ++scaled_lines;
        std::istringstream wa(la.starts_with("Mass ") ? la.substr(5) : la),
            wb(lb.starts_with("Mass ") ? lb.substr(5) : lb);
        double x, y;
        int n = 0;
        // The report prints five significant digits: each of the two values
        // may be off by half a unit of its last, together up to 1e-4 of it.
        while (wa >> x && wb >> y) {
            expect_kind(x, y, Times8, 1e-4, la);
            ++n;
        }
        EXPECT_GT(n, 0) << la;
    }
    EXPECT_EQ(scaled_lines, 5);
    EXPECT_FALSE(std::getline(rb, lb));

    // The table rows: every value the same, 8 times larger or its logarithm
    // log10 8 larger; the emission-line row the same throughout.
    for (const auto& [table, head] : kTables) {
        const std::vector<std::string> a = rows(dirs[0] + "/" + table, head), b = rows(dirs[1] + "/" + table, head);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        std::istringstream wa(a[0]), wb(b[0]);
        std::string x, y;
        int column = 0, changed = 0;
        while (wa >> x && wb >> y) {
            ++column;
            if (x == y || (table.starts_with("SampleStatistics_") && column == 2)) continue;  // its fitting time
            ++changed;
            const double u = std::atof(x.c_str()), v = std::atof(y.c_str());
            EXPECT_TRUE(table.starts_with("SampleStatistics_") &&
                        (std::fabs(v - 8.0 * u) <= 1e-4 * std::fabs(8.0 * u) || std::fabs(v - u - log8) <= 1.5e-3))
                << table << " column " << column << ": " << x << " " << y;
        }
        EXPECT_FALSE(static_cast<bool>(wb >> y)) << table;
        if (table.starts_with("SampleStatistics_")) {
            EXPECT_GT(changed, 10) << "the masses, luminosities and photon rates";
        }
    }
}

// A copy stopped between its two table appends leaves the statistics table
// a row ahead of the emission-line table; the next spectrum any copy writes
// mends the pair before its own rows go in. The files are made from a real
// run, then left as the stop leaves them (a debugger halting the program
// between the two appends and killing it leaves the same files): the
// emission-line table without the stopped spectrum's row, or not made at
// all when that spectrum was the pair's first; the spectrum's report not
// written, and its placeholder left standing (SIGKILL: the user has removed
// the stale locks it left) or gone (a placeholder removed by hand; a
// stopping signal that can be caught waits until the spectrum's products
// are written, so it does not leave these files).
// Afterwards both tables are whole, with one row per fitted spectrum and
// the rows written before untouched; the row that was cut, or the lone
// table, is kept in a dated file beside the table; the mend is printed and
// in the run log, once; every copy ends with status 0.
TEST_F(Road, ACopyStoppedBetweenItsTableRowsIsMendedByTheNext) {
    struct Case {
        const char* what;
        int first;    // spectra of the first run, the last one stopped between its rows
        bool killed;  // SIGKILL: its placeholder stays; otherwise it is gone
        int copies;   // copies that then share a list of `listed` spectra
        int listed;
        std::vector<std::string> want;  // the spectra of both tables afterwards, in order
    };
    const std::vector<Case> cases = {
        {"placeholder gone: the spectrum is taken again", 2, false, 1, 3, {"s1", "s2", "s3"}},
        {"killed by SIGKILL: the spectrum stays claimed", 2, true, 1, 3, {"s1", "s3"}},
        {"stopped while the pair starts: the lone table moved aside", 1, false, 1, 2, {"s1", "s2"}},
        {"two copies sharing the list", 2, false, 2, 4, {"s1", "s2", "s3", "s4"}},
    };
    const std::string grid = "-s 4200 5000 4 -z 20000 22000 10";
    const auto list_of = [](int n) {
        std::string list = std::to_string(n) + "\n";
        for (int k = 1; k <= n; ++k) list += "s" + std::to_string(k) + ".txt\n";
        return list;
    };
    const auto names = [&](const std::string& file, int head) {
        std::vector<std::string> v;
        for (const std::string& r : rows(file, head)) {
            std::istringstream s(r);
            std::string first;
            s >> first;
            v.push_back(first.substr(0, first.find(".txt.VESK")));
        }
        return v;
    };
    const std::string st = "SampleStatistics_list.txt.table", el = "SampleEmissionEL_list.txt.table";

    // The first runs, each ending with the spectrum that will be stopped.
    std::vector<std::string> dirs;
    for (const Case& c : cases) {
        const std::string dir = dirs.emplace_back(work_.file(std::to_string(dirs.size())));
        prepare(dir);
        for (int k = 1; k <= 4; ++k) fs::copy_file(dir + "/b.txt", dir + "/s" + std::to_string(k) + ".txt");
        spit(dir + "/list.txt", list_of(c.first));
    }
    std::vector<RunResult> firsts(cases.size());
    {
        std::vector<std::thread> running;
        for (std::size_t k = 0; k < cases.size(); ++k)
            running.emplace_back([&, k] { firsts[k] = vesk_in(dirs[k], "-l list.txt", grid); });
        for (std::thread& t : running) t.join();
    }

    // The files as the stop leaves them.
    // stats_before: the statistics table the first run left; kept_before:
    // both tables without the stopped spectrum's rows.
    std::vector<std::string> stats_before(cases.size()), stopped_row(cases.size());
    std::vector<std::pair<std::string, std::string>> kept_before(cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string& dir = dirs[k];
        ASSERT_EQ(firsts[k].status, 0) << c.what << firsts[k].out.substr(0, 3000);
        stats_before[k] = slurp(dir + "/" + st);
        const std::string lines = slurp(dir + "/" + el);
        ASSERT_EQ(rows(dir + "/" + st, kStatsHead).size(), static_cast<std::size_t>(c.first)) << c.what;
        ASSERT_TRUE(stats_before[k].ends_with('\n') && lines.ends_with('\n')) << c.what;
        const std::size_t last_st = stats_before[k].rfind('\n', stats_before[k].size() - 2) + 1;
        stopped_row[k] = stats_before[k].substr(last_st);
        kept_before[k] = {stats_before[k].substr(0, last_st), lines.substr(0, lines.rfind('\n', lines.size() - 2) + 1)};
        if (c.first == 1)
            fs::remove(dir + "/" + el);  // the pair's first spectrum: the table was not made yet
        else
            spit(dir + "/" + el, kept_before[k].second);
        const std::string stopped = "s" + std::to_string(c.first) + ".txt.VESK";
        if (c.killed)  // the placeholder as the claim wrote it
            spit(dir + "/" + stopped + ".ascii", "    ... arq_outs: " + stopped + "\n    ... filexist:   F\n" +
                                                     "    ... IsSkipOn: 1\n    VESK - 2026/12/17 -- 9:00:00:000\n");
        else
            fs::remove(dir + "/" + stopped + ".ascii");
        for (const std::string& n : files_of(dir, "VESK_")) fs::remove(dir + "/" + n);
        spit(dir + "/list.txt", list_of(c.listed));
    }

    // The next runs.
    std::vector<std::vector<RunResult>> nexts(cases.size());
    {
        std::vector<std::thread> running;
        for (std::size_t k = 0; k < cases.size(); ++k) {
            nexts[k].resize(static_cast<std::size_t>(cases[k].copies));
            for (RunResult& r : nexts[k]) running.emplace_back([&, k] { r = vesk_in(dirs[k], "-l list.txt", grid); });
        }
        for (std::thread& t : running) t.join();
    }

    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string& dir = dirs[k];
        SCOPED_TRACE(c.what);
        std::string out;
        for (const RunResult& r : nexts[k]) {
            EXPECT_EQ(r.status, 0) << r.out.substr(0, 3000);
            out += r.out;
        }
        // Both tables whole, holding the same spectra, one row each.
        std::vector<std::string> got = names(dir + "/" + st, kStatsHead);
        EXPECT_EQ(got, names(dir + "/" + el, kLinesHead));
        if (c.copies > 1) std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want);
        for (const auto& [table, head] : kTables) {
            const std::string text = slurp(dir + "/" + table);
            EXPECT_TRUE(text.ends_with('\n')) << table;
            EXPECT_EQ(count(text, "#TimeStamp"), 1) << table;
            const auto r = rows(dir + "/" + table, head);
            for (const std::string& row : r) EXPECT_EQ(row.size(), r[0].size()) << table;
        }
        // What was kept, and the mend as it was printed and logged.
        const std::string logs = run_logs(dir);
        EXPECT_EQ(count(logs, "run-wide tables mended"), 1) << logs;
        const std::vector<std::string> cut = files_of(dir, st + ".cut-"), aside = files_of(dir, st + ".aside-");
        std::vector<std::string> said;
        if (c.first == 1) {
            EXPECT_TRUE(cut.empty());
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(slurp(dir + "/" + aside[0]), stats_before[k]);
            said = {"    ... ./" + st + " stands without its partner\n",
                    "    ... Moved aside: ./" + st + " -> ./" + aside[0] + "\n"};
        } else {
            EXPECT_TRUE(aside.empty());
            ASSERT_EQ(cut.size(), 1u);
            EXPECT_EQ(slurp(dir + "/" + cut[0]), stopped_row[k]);
            said = {"    ... Rows differ: " + std::to_string(c.first) + " and " + std::to_string(c.first - 1) + "\n",
                    "    ... Cut back to " + std::to_string(c.first - 1) + " rows: ./" + st + "\n",
                    "    ... 1 line(s) kept in ./" + cut[0] + "\n"};
            // The rows written before the stop are untouched.
            EXPECT_TRUE(slurp(dir + "/" + st).starts_with(kept_before[k].first));
            EXPECT_TRUE(slurp(dir + "/" + el).starts_with(kept_before[k].second));
        }
        for (const std::string& line : said) {
            EXPECT_EQ(count(out, line), 1) << line << out.substr(0, 3000);
            EXPECT_EQ(count(logs, line), 1) << line << logs;
        }
        EXPECT_TRUE(files_of(dir, el + ".").empty()) << files_of(dir, el + ".").front();
        EXPECT_TRUE(leftovers(dir).empty()) << leftovers(dir).front();
    }
}

// The output switch picks the products, alone and in list mode; the
// report shows the power-law exponent or -9.0 without the power law; a
// reversed stellar-extinction range still gives products.
TEST_F(Road, OutputSwitchAndSettingsTheProductsShow) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> keys;
        bool list;
        bool images, report;
        const char* alpha;  // the report's power-law line, "" when the exponent is fitted
    };
    const std::vector<Case> cases = {
        {"isoutput 0, list", {{"IsOutput", "0"}}, true, false, false, nullptr},
        {"isoutput 1, list", {{"IsOutput", "1"}}, true, true, false, nullptr},
        {"isoutput 2, list", {{"IsOutput", "2"}}, true, false, true, "-9.00 "},
        {"isoutput 3, list", {{"IsOutput", "3"}}, true, true, true, "-9.00 "},
        {"isoutput 0, single", {{"IsOutput", "0"}}, false, false, false, nullptr},
        {"isoutput 1, single", {{"IsOutput", "1"}}, false, true, false, nullptr},
        {"isoutput 2, single", {{"IsOutput", "2"}}, false, false, true, "-9.00 "},
        {"power law", {{"IsNEBcPL", "1"}}, false, true, true, ""},
        {"reversed extinction range", {{"AVredlow", "+0003.000"}, {"AVredupp", "+0001.000"}}, false, true, true, "-9.00 "},
    };
    std::vector<std::string> dirs;
    for (const Case& c : cases) {
        dirs.push_back(work_.file(std::to_string(dirs.size())));
        prepare(dirs.back(), c.keys);
        spit(dirs.back() + "/list.txt", "1\nb.txt\n");
    }
    std::vector<RunResult> results(cases.size());
    std::vector<std::thread> running;
    for (std::size_t k = 0; k < cases.size(); ++k)
        running.emplace_back([&, k] { results[k] = vesk_in(dirs[k], cases[k].list ? "-l list.txt" : "-i b.txt"); });
    for (std::thread& t : running) t.join();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string& dir = dirs[k];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(results[k].status, 0) << results[k].out.substr(0, 3000);
        for (const char* ending : kImages) EXPECT_EQ(fs::exists(dir + "/b.txt.VESK" + ending), c.images) << ending;
        const std::string report = fs::exists(dir + "/b.txt.VESK.ascii") ? slurp(dir + "/b.txt.VESK.ascii") : "";
        EXPECT_EQ(report.find("## ~~~ OUTPUT from VESK") != std::string::npos, c.report);
        if (c.alpha) {
            const std::size_t at = report.find("[alpha Power-Law]");
            ASSERT_NE(at, std::string::npos);
            const std::string line = report.substr(report.rfind('\n', at) + 1, at - report.rfind('\n', at) - 1);
            EXPECT_EQ(line.starts_with("-9.00 "), *c.alpha != '\0') << line;
        }
        // The rows of the run-wide tables in list mode, whatever the switch.
        for (const auto& [table, head] : kTables) {
            EXPECT_EQ(fs::exists(dir + "/" + table), c.list) << table;
            if (c.list) {
                EXPECT_EQ(rows(dir + "/" + table, head).size(), 1u) << table;
            }
        }
        EXPECT_TRUE(leftovers(dir).empty()) << leftovers(dir).front();
    }
}

}  // namespace
