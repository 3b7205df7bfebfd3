/*
 * Checks the extinction curves, which turn a wavelength in Å into a value q, against fixed
 * numbers, against the text they log on failure and against a reference table. Tests call a curve
 * directly or through law_value, passing a log path and a flag; a failing call appends a block and
 * sets the flag to 0, a successful one changes neither. Tests that expect success therefore also
 * assert that the log file does not exist. Other tests cover the joins between pieces of a curve
 * and hznrredspec, which applies these q values to a whole spectrum or takes them out again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "extinction_test_util.h"
#include "nebular/extinction_laws.h"
#include "numeric/reference_table.h"
#include "testkit.h"

namespace vesk {
namespace {

using exttest::captured;
using exttest::law_value;
using exttest::log_blocks;

// Law values that the curves' definitions fix, to six decimals (seven where
// the value is small).
TEST(ExtinctionLaws, ValuesOfEveryLaw) {
    testkit::TempDir dir;
    const std::string log = dir.file("run.log");
    struct Case {
        const char* code;
        double lambda, q, tol;
    };
    // Wave number 1.818 μm^-1 as a wavelength, about 5500.55 Å. GD1 to GD3 are exactly 1 there,
    // which is why those rows can use a tolerance of 1e-12.
    const double x1818 = 1.0e4 / 1.818;
    // Rows a tiny step apart pin down which branch owns a boundary. CCJ gives 2.284660 at 1846 Å
    // and 2.2846689 just above it, a jump of about 9e-6 that the 1e-6 tolerance still resolves;
    // the same is done at 6300, 3650 and 3330 Å. The HZ4 row at 34499 Å sits on a line falling by
    // 0.11 per 5500 Å to zero at 34500 Å: 12500 Å earlier, at 22000 Å, that line stands at 0.25,
    // and 0.25 / 2.72 = 0.091912, the value of the row above.
    const Case cases[] = {
        {"CAL", 1200, 2.992438, 1e-6},
        {"CAL", 4020, 1.355739, 1e-6},
        {"CAL", 5500, 0.999479, 1e-6},
        {"CAL", 6300, 0.858425, 1e-6},  // the ultraviolet row still
        {"CAL", 6300.000001, 0.8646166, 1e-6},
        {"CAL", 22000, 0.091165, 1e-6},
        {"CCJ", 912, 3.746948, 1e-6},
        {"CCJ", 1000, 3.427210, 1e-6},
        {"CCJ", 1846, 2.284660, 1e-6},
        {"CCJ", 1846.000001, 2.2846689, 1e-6},
        {"CCJ", 31149, 0.0000053, 1e-7},
        {"CCM", 1000, 5.238355, 1e-6},
        {"CCM", 1250, 3.336677, 1e-6},
        {"CCM", 2175, 3.185101, 1e-6},
        {"CCM", 3000, 1.818157, 1e-6},
        {"CCM", 4020, 1.458241, 1e-6},
        {"CCM", 5500, 0.998850, 1e-6},
        {"CCM", 9000, 0.478808, 1e-6},
        {"CCM", 33333, 0.058151, 1e-6},
        {"GD1", x1818, 1.0, 1e-12},
        {"GD2", x1818, 1.0, 1e-12},
        {"GD3", x1818, 1.0, 1e-12},
        {"GD1", 4000, 1.531316, 1e-6},
        {"GD3", 1.0e4 / 8.375, 3.467, 1e-12},
        {"HZ1", 5530, 1.0, 1e-12},
        {"HZ1", 900, 4.654545, 1e-6},
        {"HZ1", 50000, 0.06875, 1e-12},
        {"HZ2", 1100, 3.688709, 1e-6},
        {"HZ2", 1500, 2.593196, 1e-6},
        {"HZ2", 2175, 3.131358, 1e-6},
        {"HZ2", 3650, 1.580980, 1e-6},
        {"HZ2", 3650.0001, 1.58, 1e-6},
        {"HZ2", 5500, 1.007358, 1e-6},
        {"HZ3", 1100, 4.585752, 1e-6},
        {"HZ3", 2175, 2.929588, 1e-6},
        {"HZ3", 3330, 1.686482, 1e-6},
        {"HZ3", 3330.0001, 1.682, 1e-6},
        {"HZ4", 1275, 5.977941, 1e-6},
        {"HZ4", 5291, 1.0, 1e-12},
        {"HZ4", 22000, 0.091912, 1e-6},
        {"HZ4", 1000, 7.852941, 1e-6},
        {"HZ4", 34499, 1.0 / 2.72 * 0.11 * 1.0 / 5500, 1e-9},
        {"HZ5", 1100, 3.273615, 1e-6},
        {"HZ5", 6300, 0.8646166, 1e-6},  // near-infrared row from 6300 on
    };
    for (const Case& c : cases) {
        for (int entry : {1, 0}) {  // a successful call leaves the flag as it was
            int flag = entry;
            const double q = law_value(c.code, c.lambda, log, flag);
            EXPECT_NEAR(q, c.q, c.tol) << c.code << " at " << c.lambda;
            EXPECT_EQ(flag, entry) << c.code << " at " << c.lambda;
        }
    }
    // All cases share this log, so one check at the end covers them all, and slurp shows what was
    // written if it fails.
    EXPECT_FALSE(std::filesystem::exists(log)) << testkit::slurp(log);
}

// Each failure appends its own block to the log it is given, prints nothing,
// returns 0 and sets the flag to 0, also when it was 0 already.
TEST(ExtinctionLaws, FailuresLogTheirBlock) {
    testkit::TempDir dir;
    // Heading common to all the failure blocks. The expected lines carry no indent and no date
    // line because log_blocks strips both.
    const std::string kFit = "[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@";
    const std::vector<std::string> cal = {kFit, "[EvalRedTerm] FUNCTION --- CALR_LawOPT",
                                          "[EvalRedTerm] l < 1200 Å & l > 22000 Å",
                                          "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"};
    const std::vector<std::string> ccj = {kFit, "[EvalRedTerm] FUNCTION --- CCJR_LawOPT",
                                          "[EvalRedTerm] l < 0912 Å & l > 31149 Å",
                                          "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"};
    const std::vector<std::string> ccm = {kFit, "[EvalRedTerm] FUNCTION --- CCMR_LawOPT",
                                          "[EvalRedTerm] l < 1000 Å & l > 33333 Å",
                                          "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"};
    const std::vector<std::string> gd = {kFit, "[EvalRedTerm] ... q_Gordon: 0 @@@@@@@@",
                                         "[EvalRedTerm] lambda is out of Table 4"};
    const std::vector<std::string> hz = {kFit, "[EvalRedTerm] ... q_HZNR_r: is ZERO @@"};
    struct Case {
        const char* code;
        double lambda;
        const std::vector<std::string>* block;
    };
    // The wavelengths lie just outside a range, or are zero or negative, where a curve written in
    // 1 / lambda must be stopped by its range check before it divides. For GD2, 1194.0 Å is 8.3752
    // μm^-1, a little past the 8.375 μm^-1 that GD3 still accepts in ValuesOfEveryLaw.
    const Case cases[] = {
        {"CAL", 1199, &cal},  {"CAL", 22001, &cal}, {"CAL", 0.0, &cal},   {"CCJ", 911, &ccj},   {"CCJ", 31150, &ccj},
        {"CCJ", -5000, &ccj}, {"CCM", 999, &ccm},   {"CCM", 33334, &ccm}, {"CCM", 0.0, &ccm},   {"GD1", 21978.1, &gd},
        {"GD2", 1194.0, &gd}, {"GD3", 0.0, &gd},    {"HZ1", 100000, &hz}, {"HZ1", 250000, &hz}, {"HZ2", 100000, &hz},
        {"HZ3", 120000, &hz}, {"HZ4", 34501, &hz},  {"HZ5", 28433, &hz},
    };
    for (const Case& c : cases) {
        for (int entry : {1, 0}) {
            // Wavelength and entry flag are part of the name, so each call gets a fresh log and
            // the count of exactly one block below holds.
            const std::string log =
                dir.file(std::string(c.code) + "-" + std::to_string(c.lambda) + "-" + std::to_string(entry) + ".log");
            int flag = entry;
            // Starts at a value no failure returns, so the 0 checked below must come from the
            // call.
            double q = -1.0;
            const std::string out = captured([&] { q = law_value(c.code, c.lambda, log, flag); });
            EXPECT_EQ(q, 0.0) << c.code << " at " << c.lambda;
            EXPECT_EQ(flag, 0) << c.code << " at " << c.lambda;
            EXPECT_EQ(out, "") << c.code << " at " << c.lambda;
            const auto blocks = log_blocks(log);
            // Stops the test here on a wrong count, because blocks[0] does not exist in an empty
            // list.
            ASSERT_EQ(blocks.size(), 1u) << c.code << " at " << c.lambda;
            EXPECT_EQ(blocks[0], *c.block) << c.code << " at " << c.lambda;
        }
    }
    for (const auto* block : {&cal, &ccj, &ccm, &gd, &hz}) {
        // Counts characters, not bytes: Å takes two bytes in UTF-8, so the CAL range line is 38
        // characters but 40 bytes long. A padding change in the messages shows up here.
        for (const auto& line : *block) EXPECT_EQ(char_count(line), 38u) << line;
    }

    // Blocks are appended: two failing calls leave two blocks.
    int flag = 1;
    // 1000 Å is below the CAL range and 40000 Å above the CCJ range. The second call starts with
    // the flag already 0 and must log all the same.
    CALR_LawOPT(1000, dir.file("two.log"), flag);
    CCJR_LawOPT(40000, dir.file("two.log"), flag);
    const auto blocks = log_blocks(dir.file("two.log"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], cal);
    EXPECT_EQ(blocks[1], ccj);
}

TEST(ExtinctionLaws, BadLawCodesAndNumbers) {
    testkit::TempDir dir;
    int flag = 1;
    // Called directly with a code that has the GD prefix but names no curve. 5000 Å is a valid
    // wavelength, so the code alone causes the failure.
    EXPECT_EQ(gdnr_lawopt(5000, "GD4", dir.file("gd.log"), flag), 0.0);
    EXPECT_EQ(flag, 0);
    auto blocks = log_blocks(dir.file("gd.log"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], (std::vector<std::string>{"[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@",
                                                   "[EvalRedTerm] ... q_Gordon: Bad extinction law ==> GD4"}));

    // A law number outside 1 .. 5: the block of hznrredspec, once, and 0.
    for (int law : {0, 6, -12}) {
        // One log per law number, so that each bad number can be held to a single block of its
        // own.
        const std::string log = dir.file("hz" + std::to_string(law) + ".log");
        flag = 1;
        EXPECT_EQ(hznr_lawopt(5000, law, log, flag), 0.0);
        EXPECT_EQ(flag, 0);
        blocks = log_blocks(log);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0], (std::vector<std::string>{
                                 "[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@",
                                 "[EvalRedTerm] ... q_HZNR_r: Bad extinction law ==> " + std::to_string(law)}));
    }
}

// The straight continuations meet their curves where they take over: the
// literal line coefficients and the curves they continue must agree.
TEST(ExtinctionLaws, ContinuationsMeetTheirCurves) {
    testkit::TempDir dir;
    struct Case {
        const char* code;
        double join;
    };
    // Wavelengths where a straight line hands over to the curve, or the curve to a line.
    const Case cases[] = {{"HZ1", 1000}, {"HZ1", 20000}, {"HZ2", 1200}, {"HZ2", 20000}, {"HZ3", 1200},
                          {"HZ4", 1275}, {"HZ4", 22000}, {"HZ5", 1200}, {"HZ5", 22000}};
    for (const Case& c : cases) {
        int flag = 1;
        // The two points are 2e-7 Å apart. Even a slope of 0.0045 per Å, that of HZ2 below 1200 Å,
        // moves q by only about 1e-9 over that distance, so a difference near 1e-7 means the line
        // coefficients do not fit the curve.
        const double below = law_value(c.code, c.join - 1e-7, dir.file("x.log"), flag);
        const double above = law_value(c.code, c.join + 1e-7, dir.file("x.log"), flag);
        EXPECT_NEAR(below, above, 1e-7) << c.code << " at " << c.join;
        EXPECT_EQ(flag, 1);
    }
    // The ultraviolet curves of HZ2 and HZ3 and the lines below 1200 Å both
    // go through E at 1100 Å and 1200 Å.
    double e = 0.0;
    // red returns the excess E through its last argument, and q is E / 3.1 + 1: 8.334998 / 3.1 + 1
    // = 3.688709, the HZ2 value at 1100 Å in ValuesOfEveryLaw. The 1200 Å check subtracts 100 Å
    // times the slope of the line, which ties both line coefficients to the curve.
    red(1100, 4.595, 1.051, -0.38, 0.74, 3.96, 0.26, e);
    EXPECT_NEAR(e, 8.33499791017333, 1e-9);
    red(1200, 4.595, 1.051, -0.38, 0.74, 3.96, 0.26, e);
    EXPECT_NEAR(e, 8.33499791017333 - 100 * 0.013932794281801338, 1e-9);
    // Same check with the HZ3 parameters: 11.115832 / 3.1 + 1 = 4.585752, the tabulated HZ3 value
    // at 1100 Å.
    red(1100, 4.608, 0.994, -0.69, 0.89, 2.55, 0.50, e);
    EXPECT_NEAR(e, 11.115832388647693, 1e-9);
    red(1200, 4.608, 0.994, -0.69, 0.89, 2.55, 0.50, e);
    EXPECT_NEAR(e, 11.115832388647693 - 100 * 0.023131157657513786, 1e-9);
    // Below 5.9 μm^-1 the far-ultraviolet term is off.
    red(2175, 4.595, 1.051, -0.38, 0.74, 3.96, 0.26, e);
    // 2175 Å is 4.598 μm^-1, so this value comes from the remaining terms alone and must match the
    // HZ2 row of the value table.
    EXPECT_NEAR(e / 3.1 + 1, 3.131358, 1e-6);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.log")));
}

TEST(ExtinctionLaws, HznrredspecAppliesAndRemoves) {
    testkit::TempDir dir;
    const std::string log = dir.file("hz.log");
    // Runs from 0 Å to far in the infrared, so the points include some where a law has no positive
    // value and the flux has to pass through unchanged.
    const std::vector<double> wl = {0.0,  500,  1000, 1199.5, 1850,  2175,  3330,  3650,
                                    4861, 6563, 9000, 21000,  26000, 40000, 150000};
    std::vector<double> fl(wl.size());
    for (std::size_t i = 0; i < wl.size(); ++i) fl[i] = 0.5 + 0.1 * static_cast<double>(i);
    const int n = static_cast<int>(wl.size());
    for (int law = 1; law <= 5; ++law) {
        // Filled with -1, which no dimmed or restored flux can equal, so a point that was skipped
        // would be noticed.
        std::vector<double> dimmed(wl.size(), -1.0), back(wl.size(), -1.0);
        int flag = 1;
        // Direction 1 dims and direction 2 restores. With 1.7 and q = 1 the factor is 10^(-0.68),
        // about 0.209.
        hznrredspec(wl, fl, 1.7, dimmed, 1, n, law, log, flag);
        hznrredspec(wl, dimmed, 1.7, back, 2, n, law, log, flag);
        EXPECT_EQ(flag, 1);
        for (std::size_t i = 0; i < wl.size(); ++i) {
            // The tolerance is relative to the flux, leaving room for the rounding of two
            // multiplications by powers of ten and no more.
            EXPECT_NEAR(back[i], fl[i], 1e-13 * fl[i]) << "law " << law << " at " << wl[i];
            // The attenuation is that of the curve's value, never a gain.
            int f = 1;
            // A direct call logs a block and clears its flag where q is zero, while hznrredspec
            // must stay silent there. The separate file and flag keep those blocks out of the log
            // whose absence is asserted further down.
            const double q = std::max(hznr_lawopt(wl[i], law, dir.file("zero.log"), f), 0.0);
            EXPECT_NEAR(dimmed[i], fl[i] * std::pow(10.0, -0.4 * 1.7 * q), 1e-13) << "law " << law << " at " << wl[i];
            EXPECT_LE(dimmed[i], fl[i]);
        }
    }

    // n = 0 and an unknown direction leave yob as it was.
    std::vector<double> yob(wl.size(), -7.0);
    int flag = 1;
    hznrredspec(wl, fl, 1.0, yob, 1, 0, 2, log, flag);
    hznrredspec(wl, fl, 1.0, yob, 3, n, 2, log, flag);
    EXPECT_EQ(yob, std::vector<double>(wl.size(), -7.0));
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(std::filesystem::exists(log));

    // Law 6: its block before any point, yob untouched.
    const std::string out = captured([&] { hznrredspec(wl, fl, 1.0, yob, 1, n, 6, log, flag); });
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(yob, std::vector<double>(wl.size(), -7.0));
    const auto blocks = log_blocks(log);
    // The earlier calls in this test used the same path without creating it, so this block is the
    // first.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].back(), "[EvalRedTerm] ... q_HZNR_r: Bad extinction law ==> 6");
}

// Reference values of python3-extinction (committed with the script that
// made them): the starburst curve over 1200–22000 Å and the Galactic curve
// over 1000–33333 Å, 20,000 wavelengths each.
struct Reference {
    int n = 0;
    double cal_lo = 0, cal_hi = 0, ccm_lo = 0, ccm_hi = 0;
    // Reference values by grid index; their wavelengths are not stored but rebuilt with grid from
    // the range limits.
    std::vector<double> cal, ccm;
    // Extra points off the grid. Law 1 is the starburst curve, any other number the Galactic one.
    struct Single {
        int law;
        double lambda, q;
    };
    std::vector<Single> singles;
};

// Tells rows apart by position first and by width second. Rows 1 and 2 hold the count and the two
// ranges and have three numbers like a single point, so they must be recognised before the width
// is looked at. The first number of row 2 is not used. A row that is too short throws from at()
// instead of yielding garbage.
Reference read_reference() {
    Reference r;
    int row = 0;
    for (const auto& v : testref::read_rows("extinction_refs.txt", "nebular")) {
        ++row;
        if (row == 1) {
            r.n = static_cast<int>(v.at(0)), r.cal_lo = v.at(1), r.cal_hi = v.at(2);
        } else if (row == 2) {
            r.ccm_lo = v.at(1), r.ccm_hi = v.at(2);
        } else if (v.size() == 2) {
            r.cal.push_back(v[0]), r.ccm.push_back(v[1]);
        } else {
            r.singles.push_back({static_cast<int>(v.at(0)), v.at(1), v.at(2)});
        }
    }
    return r;
}

// Point k of numpy.linspace(lo, hi, n).
double grid(double lo, double hi, int n, int k) { return k == n - 1 ? hi : k * ((hi - lo) / (n - 1)) + lo; }

TEST(ExtinctionLaws, AgreeWithIndependentReference) {
    testkit::TempDir dir;
    const std::string log = dir.file("ref.log");
    const Reference ref = read_reference();
    // These sizes are asserted before the loop because it indexes both arrays up to n without a
    // bounds check.
    ASSERT_EQ(ref.n, 20000);
    ASSERT_EQ(static_cast<int>(ref.cal.size()), ref.n);
    ASSERT_EQ(static_cast<int>(ref.ccm.size()), ref.n);
    ASSERT_EQ(ref.singles.size(), 10u);
    // The largest deviation of each curve is kept and judged once, so a wrong curve gives one
    // message and not thousands.
    double worst_cal = 0, worst_ccm = 0, worst_hz5 = 0;
    for (int k = 0; k < ref.n; ++k) {
        int flag = 1;
        const double lc = grid(ref.cal_lo, ref.cal_hi, ref.n, k);
        const double cal = CALR_LawOPT(lc, log, flag);
        worst_cal = std::max(worst_cal, std::abs(cal - ref.cal[k]));
        // HZ5 and CAL differ at exactly 6300 Å, but the grid steps over it: with a spacing of
        // about 1.04005 Å, points 4903 and 4904 fall near 6299.4 and 6300.4 Å.
        worst_hz5 = std::max(worst_hz5, std::abs(hznr_lawopt(lc, 5, log, flag) - cal));
        const double lm = grid(ref.ccm_lo, ref.ccm_hi, ref.n, k);
        worst_ccm = std::max(worst_ccm, std::abs(CCMR_LawOPT(lm, 3.1, log, flag) - ref.ccm[k]));
        ASSERT_EQ(flag, 1) << k;
    }
    EXPECT_LT(worst_cal, 1e-12);
    EXPECT_LT(worst_ccm, 1e-12);
    EXPECT_LT(worst_hz5, 1e-12);

    // Range ends and branch boundaries. At exactly 6300 Å the reference and
    // HZ5 take the near-infrared branch while CAL keeps the ultraviolet one.
    for (const auto& s : ref.singles) {
        int flag = 1;
        const double q = s.law == 1 ? CALR_LawOPT(s.lambda, log, flag) : CCMR_LawOPT(s.lambda, 3.1, log, flag);
        // Exact comparison works because 6300 is read from text into a double without rounding.
        if (s.law == 1 && s.lambda == 6300.0) {
            EXPECT_NEAR(q, 0.858425, 1e-6);
            EXPECT_NEAR(hznr_lawopt(s.lambda, 5, log, flag), s.q, 1e-12);
        } else {
            EXPECT_NEAR(q, s.q, 1e-12) << s.law << " at " << s.lambda;
        }
        EXPECT_EQ(flag, 1);
    }
    EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
}  // namespace vesk
