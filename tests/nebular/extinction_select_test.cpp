#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "common/text.h"
#include "extinction_test_util.h"
#include "nebular/extinction_laws.h"
#include "nebular/extinction_select.h"
#include "testkit.h"

namespace vesk {
namespace {

using exttest::captured;
using exttest::log_blocks;

const std::string kFit = "[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@";

struct Result {
    std::vector<double> terms;
    double qlbdnorm = -1.0;
    int flag = 1;
    std::string out;
};

Result eval(std::vector<double> lambda, double lbd_norm, const std::string& code, const std::string& log,
            int verbose = 0, std::size_t slots = 0) {
    Result r;
    r.terms.assign(std::max(slots, lambda.size()), 99.0);
    lambda.resize(r.terms.size(), 0.0);
    r.out = captured([&] { EvalRedTerm(lambda, r.terms, lbd_norm, r.qlbdnorm, code, log, r.flag, verbose); });
    return r;
}

TEST(EvalRedTerm, TermsOfTheStarburstLawAndTheDefault) {
    testkit::TempDir dir;
    const std::vector<double> lambda = {1000, 4020, 6000};

    // CAL is undefined at 1000 Å: that point's term is 0, one block, and the
    // spectrum goes on.
    Result cal = eval(lambda, 4020, "CAL", dir.file("cal.log"));
    EXPECT_NEAR(cal.qlbdnorm, 1.355739, 1e-6);
    EXPECT_EQ(cal.terms[0], 0.0);
    EXPECT_EQ(cal.terms[1], 0.0);
    EXPECT_FALSE(std::signbit(cal.terms[1]));
    EXPECT_NEAR(cal.terms[2], 0.179082, 1e-6);
    EXPECT_EQ(cal.flag, 1);
    EXPECT_EQ(cal.out, "");
    const auto blocks = log_blocks(dir.file("cal.log"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], (std::vector<std::string>{kFit, "[EvalRedTerm] FUNCTION --- CALR_LawOPT",
                                                   "[EvalRedTerm] l < 1200 Å & l > 22000 Å",
                                                   "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"}));

    EXPECT_NEAR(eval({3000}, 4020, "CAL", dir.file("cal.log")).terms[0], -0.141701, 1e-6);

    // The code is compared as it is written: any other code is CCJ, silently.
    for (const char* code : {"CCJ", "cal", "XYZ", "Cal", "ccj", ""}) {
        const std::string log = dir.file(std::string("ccj") + code + ".log");
        Result r = eval(lambda, 4020, code, log);
        EXPECT_NEAR(r.qlbdnorm, cal.qlbdnorm, 1e-12) << code;
        EXPECT_NEAR(r.terms[0], -0.828588, 1e-6) << code;
        EXPECT_EQ(r.terms[1], 0.0) << code;
        EXPECT_NEAR(r.terms[2], 0.179082, 1e-6) << code;
        EXPECT_EQ(r.flag, 1) << code;
        EXPECT_FALSE(std::filesystem::exists(log)) << code;
    }
    // Three characters: what follows them plays no part.
    Result calr = eval(lambda, 4020, "CALR", dir.file("calr.log"));
    EXPECT_EQ(calr.terms, cal.terms);
}

// Each code reaches its own law: values at 2175 Å, where the curves differ.
TEST(EvalRedTerm, EveryCodeReachesItsLaw) {
    testkit::TempDir dir;
    const std::string log = dir.file("run.log");
    struct Case {
        const char* code;
        double q;
    };
    const Case cases[] = {
        {"CAL", 2.0934918444508526}, {"CCJ", 2.0934918444508526}, {"CCM", 3.185101},
        {"GD1", 3.1376321839080457}, {"GD2", 2.9061666666666666}, {"GD3", 2.945597701149425},
        {"HZ1", 2.8795454545454544}, {"HZ2", 3.131358},           {"HZ3", 2.929588},
        {"HZ4", 3.0351890756302518}, {"HZ5", 2.0934918444508526},
    };
    const std::vector<double> lambda = {1300, 1500, 2175, 2800, 4861, 6563};
    for (const Case& c : cases) {
        Result r = eval(lambda, 2175, c.code, log);
        EXPECT_NEAR(r.qlbdnorm, c.q, 1e-6) << c.code;
        EXPECT_EQ(r.flag, 1) << c.code;
        for (std::size_t i = 0; i < lambda.size(); ++i) {
            int f = 1;
            const double q = exttest::law_value(c.code, lambda[i], log, f);
            EXPECT_NEAR(r.terms[i], -0.4 * (q - c.q), 1e-6) << c.code << " at " << lambda[i];
        }
        EXPECT_EQ(r.terms[2], 0.0) << c.code;
    }
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(EvalRedTerm, LawUndefinedAtTheNormalisationWavelength) {
    testkit::TempDir dir;
    struct Case {
        const char* code;
        double lbd_norm;
        const char* message;
    };
    // HZ1 is defined at every point of the array: the old recovery zeroed
    // the first term and raised the flag again; the spectrum must stop.
    const Case cases[] = {{"HZ1", 100000, "[EvalRedTerm] ... q_HZNR_r: is ZERO @@"},
                          {"CAL", 1000, "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"},
                          {"GD2", 30000, "[EvalRedTerm] lambda is out of Table 4"}};
    for (const Case& c : cases) {
        const std::string log = dir.file(std::string(c.code) + ".log");
        Result r = eval({900, 5000, 7000}, c.lbd_norm, c.code, log, 1);
        EXPECT_EQ(r.flag, 0) << c.code;
        EXPECT_EQ(r.qlbdnorm, 0.0) << c.code;
        EXPECT_EQ(r.terms, std::vector<double>(3, 0.0)) << c.code;
        const auto blocks = log_blocks(log);
        ASSERT_EQ(blocks.size(), 1u) << c.code;  // the points are not evaluated
        EXPECT_EQ(blocks[0].back(), c.message);
        EXPECT_EQ(r.out.find("Red term"), std::string::npos) << r.out;
    }
}

TEST(EvalRedTerm, UsedLengthAndFinalCheck) {
    testkit::TempDir dir;

    // No positive wavelength: qlbdnorm is still computed, every term 0, the
    // spectrum stops with a block saying why.
    Result none = eval({0, 0, 0, -10}, 4020, "CAL", dir.file("none.log"));
    EXPECT_NEAR(none.qlbdnorm, 1.355739, 1e-6);
    EXPECT_EQ(none.terms, std::vector<double>(4, 0.0));
    EXPECT_EQ(none.flag, 0);
    auto blocks = log_blocks(dir.file("none.log"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], (std::vector<std::string>{kFit, "[EvalRedTerm] No wavelength > 0 @@@@@@"}));

    // Wholly redward of lbd_norm, a falling law gives only positive terms.
    Result red = eval({5000, 6000, 9000}, 4020, "CCM", dir.file("red.log"));
    EXPECT_GT(red.terms[0], 0.0);
    EXPECT_EQ(red.flag, 0);
    blocks = log_blocks(dir.file("red.log"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], (std::vector<std::string>{kFit, "[EvalRedTerm] Every red term is > 0 @@"}));
    EXPECT_EQ(char_count(blocks[0][1]), 38u);
    // One term at 0 (a point at lbd_norm) is enough to go on.
    EXPECT_EQ(eval({4020, 6000, 9000}, 4020, "CCM", dir.file("ok.log")).flag, 1);

    // n counts the positive entries; the first n slots are used, whatever
    // they hold: the zero in slot 2 is a wavelength of 0 Å (HZ1 has a value
    // there), the 6000 Å in slot 4 gets no term, and the whole result array
    // is cleared.
    Result gap = eval({5000, 0, 7000, 6000}, 4020, "HZ1", dir.file("gap.log"), 0, 6);
    int f = 1;
    const double qn = hznr_lawopt(4020, 1, dir.file("gap.log"), f);
    EXPECT_NEAR(gap.terms[1], -0.4 * (hznr_lawopt(0.0, 1, dir.file("gap.log"), f) - qn), 1e-12);
    EXPECT_LT(gap.terms[1], -2.0);
    EXPECT_NE(gap.terms[2], 0.0);
    EXPECT_EQ(gap.terms[3], 0.0);
    EXPECT_EQ(gap.terms[4], 0.0);
    EXPECT_EQ(gap.terms[5], 0.0);
    EXPECT_EQ(gap.flag, 1);
    // The same gap under CAL: 0 Å fails, one block, term 0.
    Result calgap = eval({5000, 0, 7000, 6000}, 4020, "CAL", dir.file("calgap.log"));
    EXPECT_EQ(calgap.terms[1], 0.0);
    EXPECT_EQ(calgap.terms[3], 0.0);
    EXPECT_EQ(log_blocks(dir.file("calgap.log")).size(), 1u);

    // A result array shorter than the used length is filled as far as it goes.
    std::vector<double> lambda = {5000, 3000, 7000}, terms(2, 99.0);
    double q = 0.0;
    int flag = 1;
    EvalRedTerm(lambda, terms, 4020, q, "CCJ", dir.file("short.log"), flag);
    EXPECT_GT(terms[0], 0.0);
    EXPECT_LT(terms[1], 0.0);
    EXPECT_EQ(flag, 1);
}

TEST(EvalRedTerm, Echo) {
    testkit::TempDir dir;
    const std::string log = dir.file("run.log");
    const std::string head = "\n    [EvalRedTerm]\n";
    auto line = [](const std::string& term, const std::string& wave) {
        return "    ... Red term ==> " + pad_left(term, 25) + " | λ = " + pad_left(wave, 25) + "\n";
    };
    struct Case {
        std::vector<double> lambda;
        const char* code;
        std::string expected;
    };
    const Case cases[] = {
        {{1000, 4020, 6000},
         "CAL",
         head + "    ... R_LawOPT ==> CAL\n    ... lbd_norm ==> 4020.000\n    ... qlbdnorm ==> 1.355739\n"
                "    ... Red term ==> 0.0000E+00 | λ = 1000.0000\n"
                "    ... Red term ==> +0.1791E+00 | λ = 6000.0000\n"
                "    ... IsKeepOn ==> 1\n    [EvalRedTerm]\n"},
        {{6000, 3000},
         "CAL",
         head + "    ... R_LawOPT ==> CAL\n    ... lbd_norm ==> 4020.000\n    ... qlbdnorm ==> 1.355739\n"
                "    ... Red term ==> 0.1791E+00 | λ = 6000.0000\n"
                "    ... Red term ==> -0.1417E+00 | λ = 3000.0000\n"
                "    ... IsKeepOn ==> 1\n    [EvalRedTerm]\n"},
        {{1000, 4020, 6000},
         "HZ4",
         head + "    ... R_LawOPT ==> HZ4\n    ... lbd_norm ==> 4020.000\n    ... qlbdnorm ==> 1.494655\n" +
             line("-2.5433", "1000.0000") + line("+0.2271E+00", "6000.0000") +
             "    ... IsKeepOn ==> 1\n    [EvalRedTerm]\n"},
        {{1000, 4020, 6000},
         "CCJ",
         head + "    ... R_LawOPT ==> CCJ\n    ... lbd_norm ==> 4020.000\n    ... qlbdnorm ==> 1.355739\n" +
             line("-0.8286", "1000.0000") + line("+0.1791", "6000.0000") +
             "    ... IsKeepOn ==> 1\n    [EvalRedTerm]\n"},
        {{4020},
         "XYZ",
         head + "    ... R_LawOPT ==> XYZ\n    ... lbd_norm ==> 4020.000\n    ... qlbdnorm ==> 1.355739\n" +
             line("+0.0000", "4020.0000") + line("+0.0000", "4020.0000") +
             "    ... IsKeepOn ==> 1\n    [EvalRedTerm]\n"},
        // No positive wavelength: no point line; the flag shown is the one
        // before the final check.
        {{0, 0},
         "CCM",
         head + "    ... R_LawOPT ==> CCM\n    ... lbd_norm ==> 4020.000\n    ... qlbdnorm ==> 1.458241\n"
                "    ... IsKeepOn ==> 1\n    [EvalRedTerm]\n"},
    };
    for (const Case& c : cases) {
        Result r = eval(c.lambda, 4020, c.code, log, 1);
        EXPECT_EQ(r.out, c.expected) << c.code;
    }
    // Without the verbose flag nothing is printed.
    EXPECT_EQ(eval({1000, 4020, 6000}, 4020, "HZ4", log).out, "");
}

// The call of the loop's step i, on the model grid of "-s 1300 9500 1"
// (1050 to 9750 Å) with the starburst law: one block per grid point below
// 1200 Å, and the spectrum goes on.
TEST(EvalRedTerm, ModelGridOfTheRun) {
    testkit::TempDir dir;
    reset_run_state();
    mv.nglambda = 8701;
    mv.grlambda.assign(8701, 0.0);
    mv.red_term.assign(8701, -999.0);
    for (int j = 1; j <= mv.nglambda; ++j) mv.grlambda(j) = 1050.0 + (j - 1);
    mv.lbd_norm = 4020.0;
    mv.r_lawopt = "CAL";
    mv.arqglogs = dir.file("VESK_run.LOG");
    mv.iskeepon = 1;
    mv.verbose2 = 0;
    EvalRedTerm(mv.grlambda, mv.red_term, mv.lbd_norm, mv.qlbdnorm, mv.r_lawopt, mv.arqglogs, mv.iskeepon, mv.verbose2);
    EXPECT_EQ(mv.iskeepon, 1);
    EXPECT_NEAR(mv.qlbdnorm, 1.355739, 1e-6);
    EXPECT_EQ(log_blocks(mv.arqglogs).size(), 150u);
    for (int j = 1; j <= 150; ++j) EXPECT_EQ(mv.red_term(j), 0.0);
    EXPECT_NEAR(mv.red_term(151), -0.4 * (2.992438 - 1.355739), 1e-6);  // 1200 Å
    EXPECT_EQ(mv.red_term(2971), 0.0);                                  // 4020 Å
    EXPECT_NEAR(mv.red_term(8701), 0.349851, 1e-6);                     // 9750 Å
    reset_run_state();
}

}  // namespace
}  // namespace vesk
