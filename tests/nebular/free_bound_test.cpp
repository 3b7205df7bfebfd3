/*
 * Tests FreeBoundEM, which reads a free-bound emission table for hydrogen or helium and
 * interpolates it in energy and temperature, and FreeBoundTable, which supplies the built-in text
 * of those tables. The first call for a species writes the text to a hidden file in the working
 * directory and later calls read it back, so the tests run inside a temporary directory and may
 * put their own file there beforehand. The order of the tests follows that path: layout of the
 * text, numerical results, then creation, sharing, damage and failure to write of the files.
 */
#include "nebular/free_bound.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/run_end.h"
#include "numeric/interpolation.h"
#include "testkit.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using V = std::vector<double>;

// Together with the speed of light and the factor 1e10 this gives 911.267 Å for 1 Rydberg.
constexpr double kHOverRy = 3.0396835669194703e-16;
// Inverse of energy_of up to rounding. Tests that compare closely convert the wavelength back with
// energy_of and do not reuse the energy they started from.
double lambda_of(double E) { return 299792458.0 * 1e10 * kHOverRy / E; }
// Keeps the order of the operations: InterpolatesInEnergyAsLinear1Deg demands bit-equal results,
// and regrouping the factors could change the last bit of the energy.
double energy_of(double lambda) { return 299792458.0 / lambda * 1e10 * kHOverRy; }

struct FbRun {
    V emission;
    // Starts at 1, the state of a run that goes on; a refused call turns it to 0.
    int keep = 1;
    std::string out;
};

// FreeBoundEM at photon energies (Rydberg), printed lines captured.
FbRun at_energies(const V& energies, double T, int species, const std::string& log = "run.LOG") {
    V lam;
    for (double e : energies) lam.push_back(lambda_of(e));
    FbRun r;
    // Filled with -1, so an emission of 0 in a result was really written by the call.
    r.emission.assign(lam.size(), -1.0);
    testing::internal::CaptureStdout();
    FreeBoundEM(lam, r.emission, T, static_cast<int>(lam.size()), species, log, r.keep);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// A final newline adds no empty line, so the size is the number of lines in the file.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// Splits at runs of blanks, so column widths play no part; the tests that care about widths look
// at the raw line.
std::vector<std::string> items_of(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// ---- The built-in tables --------------------------------------------------------

TEST(FreeBoundTables, Layout) {
    struct Case {
        int species;
        // The counts hang together. Species 1 has 18 pairs plus a first and a last row, 38 rows
        // with flag 1, and 12 rows with flag 0, which makes the 50 of the header and 52 lines in
        // all. Its width is 13 columns for flag and energy plus 31 values of 13, 416; species 2
        // prints one more decimal, so 14 + 76 * 13 = 1002.
        std::size_t lines, width, edges, pairs, nT;
        std::string header;
        int decimals;
    } cases[] = {
        {1, 52, 416, 20, 18, 31, "Te = 31  N_points = 50", 8},
        {2, 325, 1002, 151, 149, 76, "Te = 76  N_points =  323", 9},
        {3, 107, 416, 40, 38, 31, "Te = 31  N_points = 105", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string& text = FreeBoundTable(c.species);
        ASSERT_EQ(text.back(), '\n');
        const auto lines = lines_of(text);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines[0], c.header);
        const auto temps = items_of(lines[1]);
        ASSERT_EQ(temps.size(), c.nT);
        EXPECT_EQ(temps.front(), "2.000");
        EXPECT_EQ(temps.back(), "5.000");
        std::vector<double> edges;
        std::size_t pairs = 0;
        double last_e = 0.0;
        long long last_digits = 0;
        for (std::size_t r = 2; r < lines.size(); ++r) {
            const std::string& line = lines[r];
            EXPECT_EQ(line.size(), c.width) << r;
            EXPECT_NE(line.back(), ' ');
            EXPECT_EQ(line.find('\t'), std::string::npos);
            const auto it = items_of(line);
            ASSERT_EQ(it.size(), c.nT + 2) << r;
            ASSERT_EQ(it[1].size(), static_cast<std::size_t>(c.decimals + 2));
            const double e = std::stod(it[1]);
            // The digits after the decimal point as an integer, so the spacing of a pair can be
            // compared exactly. The whole part is dropped, which does not disturb the test for
            // multiples of 0.01.
            const long long digits = std::stoll(it[1].substr(2));
            EXPECT_GT(e, last_e);
            if (it[0] == "1") {
                // Rows 2e-8 Ryd apart (in the printed digits) form the pair of one edge.
                const long long apart = c.decimals == 8 ? 2 : 20;
                // The lower row of a pair has already been counted as an edge when its upper row
                // arrives, so the upper row adds to pairs alone. That is why there are two more
                // edges than pairs: the first and the last row stand by themselves.
                if (r > 2 && digits - last_digits == apart && lines[r - 1][0] == '1') {
                    ++pairs;
                } else {
                    edges.push_back(e);
                }
            } else {
                EXPECT_EQ(it[0], "0");
                EXPECT_EQ(digits % (c.decimals == 8 ? 1000000 : 10000000), 0) << it[1];  // a multiple of 0.01
            }
            // Starting at 0 restarts the comparison for each row; values are compared along the
            // temperature, not between energies.
            double prev = 0.0;
            for (std::size_t j = 2; j < it.size(); ++j) {
                ASSERT_EQ(it[j].size(), 9u);
                const double v = std::stod(it[j]);
                EXPECT_GT(v, 0.0);
                EXPECT_GE(v, prev) << "row " << r - 1 << " column " << j - 1;  // never decreasing with T
                prev = v;
            }
            last_e = e;
            last_digits = digits;
        }
        // Edges: the first row, one pair per edge between, the last row.
        EXPECT_EQ(edges.size(), c.edges);
        EXPECT_EQ(pairs, c.pairs);
    }
}

TEST(FreeBoundTables, EdgesOfHydrogenicIons) {
    // Thresholds follow level / n²: for hydrogen 0.9995 at n = 1 and 0.9995 / 400 = 0.0024988 at n
    // = 20. The He II table does the same with 3.9995 and 40 levels.
    for (auto [species, level, N] : {std::tuple{1, 0.9995, 20}, std::tuple{3, 3.9995, 40}}) {
        const auto lines = lines_of(FreeBoundTable(species));
        std::vector<double> upper;  // the first row, the upper row of each pair, the last row
        for (std::size_t r = 2; r < lines.size(); ++r) {
            if (lines[r][0] != '1') continue;
            // A row is the lower one of a pair if the next row also has flag 1 and lies less than
            // 3e-8 above it; pairs are 2e-8 apart, so the limit leaves room for rounding. The size
            // check keeps the last row from looking past the end.
            const bool lower_of_pair = r + 1 < lines.size() && lines[r + 1][0] == '1' &&
                                       std::stod(items_of(lines[r + 1])[1]) - std::stod(items_of(lines[r])[1]) < 3e-8;
            if (!lower_of_pair) upper.push_back(std::stod(items_of(lines[r])[1]));
        }
        ASSERT_EQ(upper.size(), static_cast<std::size_t>(N));
        // Energies rise through the file while n falls, so the row of level n is at index N - n.
        for (int n = N; n >= 1; --n)
            EXPECT_NEAR(upper[static_cast<std::size_t>(N - n)] / (level / (n * n)), 1.0, 1e-4) << n;
    }
    // H I's rows between edges lie where the doubling rule puts them.
    std::vector<std::string> between;
    // Steps double from 0.02 and start again after an edge. Past the n = 2 edge near 0.25 come
    // 0.26, then +0.02, +0.04, +0.08, +0.16 and +0.32, ending at 0.88; the next step would pass
    // the last edge.
    for (const auto& l : lines_of(FreeBoundTable(1)))
        if (l[0] == '0') between.push_back(items_of(l)[1]);
    EXPECT_EQ(between, (std::vector<std::string>{"0.05000000", "0.07000000", "0.09000000", "0.12000000", "0.14000000",
                                                 "0.18000000", "0.26000000", "0.28000000", "0.32000000", "0.40000000",
                                                 "0.56000000", "0.88000000"}));
}

TEST(FreeBoundTables, HeliumTemperatureLineKeepsItsShiftedValue) {
    const std::string temps = lines_of(FreeBoundTable(2))[1];
    // 10 blanks and 76 fields of 13 columns give 998.
    EXPECT_EQ(temps.size(), 998u);
    EXPECT_EQ(temps.substr(0, 23), std::string(10, ' ') + "        2.000");
    // The 41st value stands one column left of its 13-column field.
    EXPECT_EQ(temps.substr(10 + 40 * 13, 26), "       3.600         3.640");
}

// ---- Reading ---------------------------------------------------------------------

// A small table in place of the H I file: 3 temperatures, 5 rows, 2 edges.
const char* kFixture =
    "Te = 3  N_points = 5\n"
    "   3.000   4.000   5.000\n"
    "1  0.10  1.0  2.0  4.0\n"
    "0  0.20  1.5  2.5  5.0\n"
    "1  0.30  2.0  3.0  6.0\n"
    "0  0.40  3.0  4.0  7.0\n"
    "0  0.50  4.0  5.0  8.0\n";

TEST(FreeBoundEM, FixtureTable) {
    testkit::TempDir dir;
    // Written before the first call, because FreeBoundEM keeps a file that is already there and
    // builds its results from it.
    testkit::spit(".HIfbound_em.ascii", kFixture);
    // The expected emission for a table value v already interpolated by hand. edge is the energy
    // of the highest flag 1 row at or below E, and the exponential falls with the distance from
    // it.
    auto expect = [](double E, double T, double v, double edge) {
        const double t = T / 1e4;
        return std::pow(t, -1.5) * v * std::exp(-15.7887 * (E - edge) / t);
    };
    {
        // An exact node (1e4 K: column 2); linear in energy; the edge jump at
        // 0.30; zero outside the energies.
        const V E{0.05, 0.1000001, 0.15, 0.25, 0.2999, 0.3001, 0.45, 0.55};
        // 0.1000001 is used in place of 0.10 because the trip through wavelength could round the
        // node itself to just below the first row, where the result is 0.
        FbRun r = at_energies(E, 1e4, 1);
        EXPECT_EQ(r.keep, 1);
        EXPECT_EQ(r.out, "");
        const V want{0.0,
                     expect(0.1000001, 1e4, 2.0 + 5.0 * 0.0000001, 0.10),
                     expect(0.15, 1e4, 2.25, 0.10),
                     expect(0.25, 1e4, 2.75, 0.10),
                     expect(0.2999, 1e4, 2.9995, 0.10),
                     expect(0.3001, 1e4, 3.001, 0.30),
                     expect(0.45, 1e4, 4.5, 0.30),
                     0.0};
        // The tolerance scales with the expected value, so where that is 0 the result has to be
        // exactly 0.
        for (std::size_t i = 0; i < E.size(); ++i) EXPECT_NEAR(r.emission[i], want[i], 1e-9 * want[i]) << E[i];
        // At 0.2999 the distance to the edge at 0.10 gives exp(-3.156), about 0.043; at 0.3001 the
        // edge is 0.30 and the factor is about 0.998. The ratio is near 23.
        EXPECT_GT(r.emission[5] / r.emission[4], 20.0);  // just above the edge the distance restarts from 0
    }
    // Temperatures: the line through the nearest node and the next one, linear
    // in T; the row at 0.25 Ryd interpolates 2.0, 3.0, 6.0 and 1.5, 2.5, 5.0.
    struct Case {
        double T, v;
        bool outside;
    } cases[] = {
        // nearest node 1e4 K, T below it: the line through 1e4 and 1e5 K, extended down
        {9000.0, 2.75 + (5.5 - 2.75) * (9000.0 - 1e4) / (1e5 - 1e4), false},
        // nearest node 1e5 K: the last interval
        {50000.0, 2.75 + (5.5 - 2.75) * (5e4 - 1e4) / (1e5 - 1e4), false},
        // nearest node 1e3 K, T above it
        {2000.0, 1.75 + (2.75 - 1.75) * (2000.0 - 1e3) / (1e4 - 1e3), false},
        {2e5, 5.5, true},     // above the table: the last column, scaled with T
        {500.0, 1.75, true},  // below it: the first column
    };
    for (auto c : cases) {
        FbRun r = at_energies({0.25}, c.T, 1);
        // A temperature outside the table is announced but does not stop the run.
        EXPECT_EQ(r.keep, 1);
        EXPECT_EQ(r.out, c.outside ? "    [FreeBoundEM] Temp range not permitted\n" : "") << c.T;
        EXPECT_NEAR(r.emission[0], expect(0.25, c.T, c.v, 0.10), 1e-12 * r.emission[0]) << c.T;
    }
}

TEST(FreeBoundEM, InterpolatesInEnergyAsLinear1Deg) {
    testkit::TempDir dir;
    FbRun probe = at_energies({0.5}, 1e4, 1);  // writes the file
    const auto lines = lines_of(FreeBoundTable(1));
    V e, v;
    for (std::size_t r = 2; r < lines.size(); ++r) {
        const auto it = items_of(lines[r]);
        e.push_back(std::stod(it[1]));
        // Flag and energy come first, so temperature column k is item k + 1. The exponents rise
        // from 2.0 in steps of 0.1 and reach 4.0 after 20 of them.
        v.push_back(std::stod(it[2 + 20]));  // 1e4 K is column 21
    }
    // A fixed seed repeats the same energies on each run, so a failure can be reproduced.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    V E;
    for (double x : e) E.push_back(x);  // the nodes themselves
    // Spread evenly in the logarithm, so the closely packed low edges get their share of points.
    // The lower limit is under the first row, near 0.0025, so energies outside the table can occur
    // too.
    for (int i = 0; i < 300; ++i) E.push_back(std::exp(std::log(0.002) + u(rng) * std::log(0.55 / 0.002)));
    // Energies that the wavelength conversion maps back exactly onto themselves.
    V lam;
    for (double x : E) lam.push_back(lambda_of(x));
    V em(lam.size());
    int keep = 1;
    FreeBoundEM(lam, em, 1e4, static_cast<int>(lam.size()), 1, "", keep);
    for (std::size_t i = 0; i < lam.size(); ++i) {
        // Recomputed from the wavelength, since this is the energy FreeBoundEM works with; near an
        // edge the last bit decides which side the point is on.
        const double Ei = energy_of(lam[i]);
        double gamma = 0.0;
        int last = -999;
        LINEAR1_Deg(Ei, gamma, e, v, static_cast<int>(e.size()), last, 0);
        // Finds the last flag 1 row not above Ei by a plain scan, independent of how FreeBoundEM
        // searches.
        double edge = e.front();
        for (std::size_t r = 0; r < e.size(); ++r)
            if (lines[r + 2][0] == '1' && e[r] <= Ei) edge = e[r];
        // Exact equality is possible because 1e4 K is a table node and makes the temperature power
        // and the divisor in the exponential equal to 1.
        EXPECT_EQ(em[i], gamma * std::exp(-15.7887 * (Ei - edge))) << Ei;
    }
}

TEST(FreeBoundEM, BuiltInNodesAndRange) {
    testkit::TempDir dir;
    // 1e4 K is the 21st column of the H I table, 1e5 K the last; above it the
    // last column is scaled with the temperature asked for.
    const auto it = items_of(lines_of(FreeBoundTable(1))[2 + 31]);  // row 32: 0.05 Ryd, flag 0
    ASSERT_EQ(it[1], "0.05000000");
    const double v4 = std::stod(it[2 + 20]), v5 = std::stod(it[2 + 30]);
    // One row for n = 20 and 15 pairs for n = 19 to 5 fill the first 31 rows, so this one, at
    // index 30, is directly below the 0.05 row.
    const double edge = std::stod(items_of(lines_of(FreeBoundTable(1))[2 + 30])[1]);  // the n = 5 pair's upper row
    const double E = energy_of(lambda_of(0.05));
    // 1e5 K is the last column and still inside, so it prints nothing. At 1.5e5 K the value stays
    // that of 1e5 K while the power and the exponential use 15 for T / 1e4.
    for (auto [T, v, line] : {std::tuple{1e4, v4, ""}, std::tuple{1e5, v5, ""},
                              std::tuple{1.5e5, v5, "    [FreeBoundEM] Temp range not permitted\n"}}) {
        FbRun r = at_energies({0.05}, T, 1);
        const double t = T / 1e4;
        EXPECT_EQ(r.out, line);
        EXPECT_NEAR(r.emission[0], std::pow(t, -1.5) * v * std::exp(-15.7887 * (E - edge) / t), 1e-9 * r.emission[0]);
    }
    // Species codes other than 2 and 3 read hydrogen.
    for (int code : {0, 4, -1})
        EXPECT_EQ(at_energies({0.05}, 1e4, code).emission, at_energies({0.05}, 1e4, 1).emission);
    // He I and He II are their own: zero above their last rows (ground thresholds).
    EXPECT_EQ(at_energies({1.0}, 1e4, 1).emission[0], 0.0);  // above H's 0.99946
    // Shows that species 2 does not read the hydrogen table, which has ended at this energy.
    EXPECT_GT(at_energies({1.0}, 1e4, 2).emission[0], 0.0);
    EXPECT_EQ(at_energies({1.9}, 1e4, 2).emission[0], 0.0);
    EXPECT_GT(at_energies({3.0}, 1e4, 3).emission[0], 0.0);
    EXPECT_EQ(at_energies({0.001}, 1e4, 3).emission[0], 0.0);  // below the lowest edge
}

TEST(FreeBoundEM, RefusedCallsTouchNothing) {
    testkit::TempDir dir;
    struct Case {
        double T;
        int n;
    } cases[] = {{99.9, 1}, {std::nan(""), 1}, {1e4, 0}, {1e4, 2}};
    // Covers a temperature just below 100 K, the lowest in the built-in tables, NaN, which fails
    // ordinary comparisons and so needs a check that refuses it, an empty request, and a count of
    // 2 for arrays that hold one element.
    for (auto c : cases) {
        V lam{5000.0}, em{3.0};
        int keep = 1;
        testing::internal::CaptureStdout();
        FreeBoundEM(lam, em, c.T, c.n, 1, "run.LOG", keep);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(keep, 0);
        // The slot keeps its old value, so a caller has to look at keep before using the emission.
        EXPECT_EQ(em[0], 3.0);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));  // no file written
}

// ---- The files ---------------------------------------------------------------------

TEST(FreeBoundFiles, WrittenOnceAndKept) {
    testkit::TempDir dir;
    FbRun r = at_energies({0.5}, 1e4, 1);
    EXPECT_EQ(r.keep, 1);
    const std::string hi = ".HIfbound_em.ascii";
    ASSERT_TRUE(fs::exists(hi));
    EXPECT_EQ(testkit::slurp(hi), FreeBoundTable(1));
    EXPECT_EQ(lines_of(testkit::slurp(hi)).size(), 52u);
    EXPECT_EQ(lines_of(testkit::slurp(hi))[0], "Te = 31  N_points = 50");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A second call writes nothing: the modification time stays.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Set back a whole day, so a rewrite would show even on a file system with coarse time stamps.
    fs::last_write_time(hi, old);
    // Code 4 falls back to hydrogen and must find the same file, not create another.
    at_energies({0.5}, 1e4, 4);
    EXPECT_EQ(fs::last_write_time(hi), old);

    // The three together, then the He I file alone deleted and written again.
    at_energies({0.5}, 1e4, 2);
    at_energies({0.5}, 1e4, 3);
    for (const char* f : {".HeIfboundem.ascii", ".HeII_fbound.ascii"}) fs::last_write_time(f, old);
    fs::remove(".HeIfboundem.ascii");
    at_energies({0.5}, 1e4, 2);
    EXPECT_EQ(lines_of(testkit::slurp(".HeIfboundem.ascii")).size(), 325u);
    EXPECT_EQ(testkit::slurp(".HeIfboundem.ascii"), FreeBoundTable(2));
    EXPECT_EQ(fs::last_write_time(".HeII_fbound.ascii"), old);
    EXPECT_EQ(fs::last_write_time(hi), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(FreeBoundFiles, TwoCopiesAtOnceBothRunOnWholeFiles) {
    testkit::TempDir dir;
    std::vector<pid_t> children;
    // Both children start in the same empty directory and race to create the three files. Either
    // may find a file that the other has just made, and must then read it complete.
    for (int c = 0; c < 2; ++c) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Failures are gathered in a number and passed on as the exit status, since a test
            // assertion in the child would not reach the parent. The child leaves with _exit so
            // that it does not run the parent's cleanup, such as that of the temporary directory.
            int bad = 0;
            for (int s = 1; s <= 3; ++s) {
                V lam{3000.0, 5000.0}, em(2);
                int keep = 1;
                FreeBoundEM(lam, em, 1e4, 2, s, "", keep);
                // 5000 Å is about 0.182 Ryd, inside all three tables, so the emission must be
                // positive; the negated comparison also catches NaN.
                if (keep != 1 || !(em[1] > 0.0)) bad = 1;
            }
            ::_exit(bad);
        }
        children.push_back(pid);
    }
    // Both children must have finished before the files are compared and counted.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(testkit::slurp(".HIfbound_em.ascii"), FreeBoundTable(1));
    EXPECT_EQ(testkit::slurp(".HeIfboundem.ascii"), FreeBoundTable(2));
    EXPECT_EQ(testkit::slurp(".HeII_fbound.ascii"), FreeBoundTable(3));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);  // no temporaries left
}

TEST(FreeBoundFiles, DamagedFileIsReportedOnceAndTheBuiltInTableServes) {
    V reference;
    {
        // The inner scope ends this directory before the damaged ones are set up, so the reference
        // comes from an undamaged table.
        testkit::TempDir clean;
        reference = at_energies({0.01, 0.3, 0.9}, 12000.0, 1).emission;
    }
    const std::string full = FreeBoundTable(1);
    const auto lines = lines_of(full);
    auto replace = [&](std::string t, const std::string& a, const std::string& b) {
        // Replaces the first occurrence. If the text is not found, replace throws, so a case
        // cannot quietly run on an undamaged table.
        return t.replace(t.find(a), a.size(), b);
    };
    auto swapped = [&](std::size_t i, std::size_t j) {
        std::vector<std::string> l = lines;
        std::swap(l[i], l[j]);
        std::string t;
        for (const auto& x : l) t += x + "\n";
        return t;
    };
    // The first temperature value of the first data row, with its padding. Cutting it out leaves
    // 32 of the 33 items.
    const std::string first_value = lines[2].substr(13, 13);  // "    8.045E-02"
    std::string lettered = first_value;
    // Turns 8.045E-02 into 8.045X-02, which still begins with a valid number, so the reader has to
    // check that the whole item was used.
    lettered[9] = 'X';
    struct Case {
        std::string name, content, why;
    } cases[] = {
        {"empty", "", "line 0: no header"},
        {"truncated", full.substr(0, full.size() / 2), ""},
        {"a row lacks items", replace(full, first_value, ""), "line 3: 32 items, 33 expected"},
        {"a letter", replace(full, first_value, lettered), "line 3: an item that is not a number"},
        {"energies not increasing", swapped(2, 3), "line 4: energies not increasing"},
        {"temperatures not increasing", replace(full, "2.100", "1.900"), "line 2: temperatures not increasing"},
        {"no temperatures", lines[0] + "\n", "line 1: no temperatures"},
        {"count out of bounds", replace(full, "Te = 31", "Te = 0"), "line 1: temperature count 0 outside 1 ... 1000"},
        {"rows out of bounds", replace(full, "N_points = 50", "N_points = 100001"),
         "line 1: row count 100001 outside 2 ... 100000"},
        {"header words only", replace(full, "Te = 31", "Te = x"), "line 1: header unreadable"},
        {"fewer rows than N", replace(full, "N_points = 50", "N_points = 51"),
         "line 52: the table ends after 50 of 51 rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        testkit::spit(".HIfbound_em.ascii", c.content);
        // Fixes the date line that closes the log block, so the log can be compared as a whole.
        // Its fields are printed without leading zeros.
        platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
        FbRun r = at_energies({0.01, 0.3, 0.9}, 12000.0, 1);
        // Reset before the first assertion, because an ASSERT that fails leaves the function and
        // would hand the fixed clock to later tests.
        platform::set_clock_for_tests(nullptr);
        EXPECT_EQ(r.keep, 1);
        EXPECT_EQ(r.emission, reference);
        const auto out = lines_of(r.out);
        ASSERT_EQ(out.size(), 4u) << r.out;
        EXPECT_EQ(out[0], "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@");
        EXPECT_EQ(out[1], "    [FreeBoundEM] File contain ERROR in fb");
        EXPECT_EQ(out[2].rfind("    [FreeBoundEM] ./.HIfbound_em.ascii, ", 0), 0u) << out[2];
        // The truncated case has no expected reason, since it depends on where half the text
        // happens to end; there the start of the line is enough.
        if (!c.why.empty()) {
            EXPECT_EQ(out[2], "    [FreeBoundEM] ./.HIfbound_em.ascii, " + c.why);
        }
        EXPECT_EQ(out[3], "    [FreeBoundEM] built-in table used @@@@");
        EXPECT_EQ(testkit::slurp("run.LOG"), r.out + "    VESK - 2024/3/7 -- 9:5:3:42\n");
        EXPECT_EQ(testkit::slurp(".HIfbound_em.ascii"), c.content);  // the file stays as it was
        // Once per run: the next call says nothing.
        FbRun again = at_energies({0.01, 0.3, 0.9}, 12000.0, 1);
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(again.emission, reference);
    }
    // A directory in the file's place cannot be read either.
    testkit::TempDir dir;
    fs::create_directory(".HIfbound_em.ascii");
    FbRun r = at_energies({0.01, 0.3, 0.9}, 12000.0, 1);
    EXPECT_EQ(r.emission, reference);
    EXPECT_NE(r.out.find("[FreeBoundEM] ./.HIfbound_em.ascii, cannot be read"), std::string::npos);
}

TEST(FreeBoundFiles, AFileThatCannotBeWrittenEndsTheRun) {
    testkit::TempDir dir;
    // remove works because the directory is still empty.
    fs::remove(dir.path());  // the working directory is gone: nothing can be created in it
    V lam{5000.0}, em(1);
    int keep = 1;
    testing::internal::CaptureStderr();
    // The end of the run arrives as an exception, so the test can inspect it; reaching the line
    // after the call means the write failure was ignored.
    try {
        FreeBoundEM(lam, em, 1e4, 1, 1, "", keep);
        ADD_FAILURE() << "the run went on";
    } catch (const RunEnded& e) {
        EXPECT_NE(e.status, 0);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("./.HIfbound_em.ascii: cannot be written"), std::string::npos) << err;
}

}  // namespace
}  // namespace vesk
