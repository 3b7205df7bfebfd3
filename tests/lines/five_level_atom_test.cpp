/*
 * Checks a five-level atom solver at three depths: the ratio computed for a given density and
 * temperature, the search that inverts an observed ratio, and the text printed along the way. The
 * two helpers below carry most of the work. One solves a single point directly, the other runs the
 * search with standard output captured, so that a test can examine the numbers and the printed
 * table together. Reference values come from atom_refs.txt, and both helpers load the atom with
 * pari before any solve.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "lines/five_level_atom.h"
#include "reference_blocks.h"
#include "testkit.h"

namespace vesk {
namespace {

using testlines::read_blocks;

// Solves one point without searching. Each call also checks that the populations, indexed from 1
// to 5, are normalised to a sum of 1.
double ratio_at(int code, double ne, double Te) {
    AtomData atom;
    LevelResult r;
    pari(code, atom);
    EXPECT_TRUE(level_populations(code, ne, Te, atom, r));
    double sum = 0;
    for (int i = 1; i <= 5; ++i) sum += r.pop[i];
    EXPECT_NEAR(sum, 1.0, 1e-14);
    return computed_ratio(code, r);
}

struct Search {
    double ne, Te;
    bool ok;
    std::string out;
    // Newlines less the header line, so this counts iterations only when nothing follows the
    // table. The out-of-range output below has 7 newlines and would give 6, though it lists 2
    // iterations.
    int rows() const { return static_cast<int>(std::count(out.begin(), out.end(), '\n')) - 1; }
};

Search search(int code, double ne, double Te, double robs, const std::string& log = "") {
    AtomData atom;
    LevelResult r;
    pari(code, atom);
    testing::internal::CaptureStdout();
    Search s{ne, Te, false, ""};
    // ne and Te are passed from the struct itself, so the caller reads back whatever the search
    // left in them: the solved quantity changed, the other as given.
    s.ok = temden(code, s.ne, s.Te, robs, r, atom, log);
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

TEST(FiveLevelAtom, RatiosAgreeWithAnIndependentSolve) {
    const auto blocks = read_blocks("atom_refs.txt");
    // Fixing the row count keeps a shortened reference block from passing with few or no
    // comparisons.
    ASSERT_EQ(blocks.at("sii_ratio_vs_ne").size(), 17u);
    for (const auto& row : blocks.at("sii_ratio_vs_ne"))
        EXPECT_NEAR(ratio_at(kSiiDensity, row[0], 1e4) / row[1], 1.0, 1e-9) << row[0];
    for (const auto& row : blocks.at("oiii_ratio_vs_te"))
        EXPECT_NEAR(ratio_at(kOiiiTemperature, 100.0, row[0]) / row[1], 1.0, 1e-9) << row[0];
    // The ends of the brackets.
    EXPECT_NEAR(ratio_at(kSiiDensity, 1.0, 1e4), 1.4537, 1e-4);
    // The [SII] ratio falls as density rises, from 1.4537 at 1 to 0.4409 at 1e8, so observed
    // ratios outside that interval have no solution at 1e4 K.
    EXPECT_NEAR(ratio_at(kSiiDensity, 1e8, 1e4), 0.4409, 1e-4);
    EXPECT_NEAR(ratio_at(kOiiiTemperature, 100.0, 1000.0) / 5.26e8, 1.0, 1e-3);
    EXPECT_NEAR(ratio_at(kOiiiTemperature, 100.0, 40000.0), 18.63, 1e-2);
}

TEST(FiveLevelAtom, SearchesFindTheObservedRatio) {
    const auto blocks = read_blocks("atom_refs.txt");
    for (const auto& row : blocks.at("sii_solutions")) {
        const Search s = search(kSiiDensity, 100.0, 1e4, row[0]);
        EXPECT_NEAR(s.ne / row[1], 1.0, 0.01) << row[0];
        EXPECT_EQ(s.Te, 1e4);
    }
    for (const auto& row : blocks.at("oiii_solutions")) {
        const Search s = search(kOiiiTemperature, 100.0, 1e4, row[0]);
        EXPECT_NEAR(s.Te / row[1], 1.0, 0.01) << row[0];
        EXPECT_EQ(s.ne, 100.0);
    }
    // The worked examples: iterations and results.
    Search s = search(kSiiDensity, 100.0, 1e4, 1.0);
    EXPECT_EQ(s.rows(), 16);
    EXPECT_NEAR(s.ne, 578.0, 1.0);
    s = search(kOiiiTemperature, 100.0, 1e4, 300.0);
    EXPECT_EQ(s.rows(), 13);
    EXPECT_NEAR(s.Te, 9019.0, 1.0);
}

TEST(FiveLevelAtom, IterationTableAndOutOfRange) {
    // 18.62 lies just under 18.630152, the ratio at 40000 K, so both bracket ends exceed it and
    // the search stops after two rows. The relative differences are about 2.8e7, too wide for the
    // column and printed as asterisks, and 0.0005, printed as 0.00.
    const Search s = search(kOiiiTemperature, 100.0, 1e4, 18.62);
    EXPECT_EQ(s.Te, 40000.0);
    EXPECT_EQ(s.out,
              "    Iteration #      Temperature      XLO      Density    XHI     (RCAL-ROBS)/ROBS\n"
              "         1          1.000E+03  1.000E+03    1.000E+02  4.000E+04         *********\n"
              "         2          4.000E+04  1.000E+03    1.000E+02  4.000E+04              0.00\n"
              "    \n"
              "    (Minimum Ratio-Observed Ratio)/(Maximum Ratio-Observed Ratio) > 0\n"
              "    The allowable RATIO range is: 0.18630152E+02 -- 0.52620067E+09\n"
              "    Minimum Ratio = 0.18630152E+02 Observed Ratio = 0.18620000E+02 Maximum Ratio = 0.52620067E+09\n");
    // Out of range at the low-density end: the end whose ratio is nearer
    // (1 cm^-3), where the bracket's far end would give 1e8.
    const Search d = search(kSiiDensity, 100.0, 12000.0, 1.4537);
    EXPECT_EQ(d.ne, 1.0);
    EXPECT_NE(d.out.find("Minimum Ratio = 0.44116530E+00 Observed Ratio = 0.14537000E+01 Maximum Ratio = "
                         "0.14452284E+01"),
              std::string::npos)
        << d.out;
    EXPECT_EQ(d.out.substr(0, 90),
              "    Iteration #      Density      XLO      Temperature    XHI     (RCAL-ROBS)/ROBS\n"
              "       ");
    // 0.3 is below the smallest ratio in the bracket, so here the nearer end is the high-density
    // one.
    EXPECT_EQ(search(kSiiDensity, 100.0, 1e4, 0.3).ne, 1e8);
}

TEST(FiveLevelAtom, EchoesOfInputAndResult) {
    // An out-of-range Te is reset to 10000 when density is being evaluated, but left alone when Te
    // is itself the unknown, hence the two separate variables.
    double Te = 50000.0;
    testing::internal::CaptureStdout();
    input_values(kSiiDensity, 100.0, Te, 1.0);
    double Te2 = 50000.0;
    // With five decimals this value needs 15 characters, which overflows the field and prints ten
    // asterisks.
    input_values(kOiiiTemperature, 100.0, Te2, 123456789.0);
    AtomData atom;
    LevelResult r;
    pari(kOiiiTemperature, atom);
    // For these inputs 100/√9018.5 is 1.0530, whose base-10 logarithm is the 0.02243 expected on
    // the last line.
    level_populations(kOiiiTemperature, 100.0, 9018.5, atom, r);
    print_output(kOiiiTemperature, 100.0, 9018.5, r, atom);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Te, 10000.0);
    EXPECT_EQ(Te2, 50000.0);
    EXPECT_EQ(out,
              "    ... Indicated Te temperature outside permitted range\n"
              "\n"
              "    [SII] ne evaluation from the ratio L(6717Å) / L(6731Å) = 1.00000\n"
              "\n"
              "    [O III] Te evaluation from the ratio L(4959Å+5007Å) / L(4363Å) = **********\n"
              "\n"
              "    Level Populations - Critical Densities [cm⁻³]:\n"
              "    Level 1: 7.74E-01\n"
              "    Level 2: 2.00E-01             1.61E+03\n"
              "    Level 3: 2.60E-02             3.48E+03\n"
              "    Level 4: 3.26E-06             6.76E+05\n"
              "    Level 5: 1.40E-10             2.54E+07\n"
              "\n"
              "    Te([OIII]) = Te([O++]) = 9018.50000\n"
              "    log x = log( ne/√Te ) = 0.02243\n");
}

TEST(FiveLevelAtom, UnknownIonAndSingularSystem) {
    AtomData atom;
    // A leftover coefficient shows that pari clears the atom even for a code it doesn't know.
    atom.a[2][1] = 5.0;
    pari(99990, atom);
    EXPECT_EQ(atom.a[2][1], 0.0);
    // No rates at all: the level system is singular; the density stays as
    // passed, the message goes to the terminal and the spectrum's log.
    testkit::TempDir dir;
    const Search s = search(99991, 321.0, 1e4, 1.0, dir.file("spectrum.log"));
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.ne, 321.0);
    EXPECT_NE(s.out.find("    ... Divide by 0 during T1 normalization in SOLVE\n"), std::string::npos);
    // The message is exactly 53 characters with its newline, so it must open the log, whereas on
    // the terminal it may appear anywhere.
    EXPECT_EQ(testkit::slurp(dir.file("spectrum.log")).substr(0, 53),
              "    ... Divide by 0 during T1 normalization in SOLVE\n");
}

}  // namespace
}  // namespace vesk
