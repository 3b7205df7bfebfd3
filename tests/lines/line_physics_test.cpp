#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "lines/line_physics.h"
#include "line_call_fixture.h"

namespace vesk {
namespace {

using testlines::CallFixture;
using namespace row;

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Fluxes giving the two observed ratios in every block ([SII] 6716/6731 and
// [OIII] (4959 + 5007)/4363); rows flagged usable unless told otherwise.
struct Gas : CallFixture {
    Gas(double sii, double oiii) {
        for (int k : {SII6716, SII6731, OIII4959, OIII5007, OIII4363}) line(k, 1.0, 2.0);
        for (int b = 1; b <= 3; ++b) {
            set(SII6731, b, 6, 10.0);
            set(SII6716, b, 6, 10.0 * sii);
            set(OIII4959, b, 6, 100.0);
            set(OIII5007, b, 6, 200.0);
            set(OIII4363, b, 6, 300.0 / oiii);
        }
    }
    std::string run(double& Te, double& ne) {
        testing::internal::CaptureStdout();
        estimate_te_ne(c, Te, ne, "");
        return testing::internal::GetCapturedStdout();
    }
};

TEST(TeNe, TheAlternationStopsWhenAQuantityStandsStill) {
    Gas g(1.0, 300.0);
    double Te = 10000.0, ne = 100.0;
    const std::string out = g.run(Te, ne);
    // Density 578 and temperature 9019 first; one pass: 555 cm^-3 at the
    // same temperature ends it (four solutions in all).
    EXPECT_EQ(count(out, "Iteration #"), 4);
    EXPECT_NEAR(ne, 555.0, 1.0);
    EXPECT_NEAR(Te, 9019.0, 1.0);
    EXPECT_NE(out.find("    ne([SII]) = ne([S+]) = 578."), std::string::npos);
    const std::string head =
              "\n"
              "    ... Compute gaseous physical conditions\n"
              "    ... Initial guess\n"
              "    ... Telectro: 10000.00000 K\n"
              "    ... Delectro: 100.00000 cm⁻³\n"
              "    ... Estimate ne or Te if the ions bellow are observed\n"
              "\n"
              "    |------------------------------------------------------------------------- |\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find("\n    ... Final Estimation\n    ... Telectro: 9018.50186 K\n    ... Delectro: 555."),
              std::string::npos)
        << out.substr(out.size() - 200);
}

TEST(TeNe, ADensityBeyondTenMillionIsSolvedAgainAtTenThousandKelvin) {
    // [SII] at its lower clamp and a hot [OIII] ratio: in the pass the
    // density at the high temperature is out of reach (1e8), so it is solved
    // again at 10000 K.
    Gas g(0.3, 25.0);
    double Te = 10000.0, ne = 100.0;
    const std::string out = g.run(Te, ne);
    EXPECT_EQ(count(out, "Iteration #"), 5) << out;
    EXPECT_LT(ne, 1e7);
    EXPECT_GT(Te, 20000.0);
    EXPECT_EQ(count(out, "(Minimum Ratio-Observed Ratio)/(Maximum Ratio-Observed Ratio) > 0"), 1);
}

TEST(TeNe, SingleDiagnosticsClampsAndRejections) {
    struct Case {
        const char* what;
        double sii, oiii;
        int p44, p17;        // flags going in (p26 = p28 = 1)
        double zero_flux;    // 0: none; else a denominator flux made 0
        int solutions;
        double Te, ne;       // results (0: as passed in)
        int p17_out;
    };
    const Case cases[] = {
        {"[SII] only", 1.0, 300.0, 1, 0, 0, 1, 0.0, 578.0, 0},
        {"[OIII] only", 1.0, 300.0, 0, 1, 0, 1, 9019.0, 0.0, 1},
        {"neither", 1.0, 300.0, 0, 0, 0, 0, 0.0, 0.0, 0},
        // Clamped to 18.62, out of reach: 40000 K, then 10000 K and the line rejected.
        {"[OIII] too hot", 1.0, 10.0, 0, 1, 0, 1, 10000.0, 0.0, 0},
        // A denominator flux of 0: that quantity is not solved, no alternation.
        {"[SII] no ratio", 1.0, 300.0, 1, 1, 1, 1, 9019.0, 0.0, 1},
    };
    for (const Case& c : cases) {
        Gas g(c.sii, c.oiii);
        g.physical(SII6716) = g.physical(SII6731) = c.p44;
        g.physical(OIII4363) = c.p17;
        if (c.zero_flux > 0) g.set(SII6731, 2, 6, 0.0);
        double Te = 10000.0, ne = 100.0;
        const std::string out = g.run(Te, ne);
        EXPECT_EQ(count(out, "Iteration #"), c.solutions) << c.what;
        EXPECT_NEAR(Te, c.Te > 0 ? c.Te : 10000.0, 1.0) << c.what;
        EXPECT_NEAR(ne, c.ne > 0 ? c.ne : 100.0, 1.0) << c.what;
        EXPECT_EQ(g.physical(OIII4363), c.p17_out) << c.what;
    }
}

TEST(TeNe, TableOfDiagnostics) {
    const std::vector<std::string> t = diagnostics_table();
    ASSERT_EQ(t.size(), 30u);
    for (const std::string& line : t) EXPECT_EQ(char_count(line), 76u) << line;
    EXPECT_EQ(t[0], "|" + std::string(73, '-') + " |");
    EXPECT_EQ(t[7], "|" + std::string(74, '-') + "|");
    EXPECT_EQ(t[1], "|   Carbon   - UV-lines" + std::string(52, ' ') + "|");
    EXPECT_EQ(t[9], "|" + std::string(36, ' ') + "|   [O I]    145,63 µm           Te   |");
    EXPECT_EQ(t[19], "|   [S II] 6717,6731            ne   |   [S II]   6717,6731,4069,4076 Te   |");
    EXPECT_EQ(t[29], t[7]);
}

}  // namespace
}  // namespace vesk
