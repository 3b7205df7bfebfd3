// Populations the statistics must carry through without a number that is
// not finite and without touching the spectrum's skip flag: no stellar
// element, no young population, histories that are 0, a filling factor of
// 0, a fitted line centre off the grid, a continuum window without a
// usable pixel.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stats/statistics.h"
#include "stats_fixture.h"

namespace vesk {
namespace {

using statstest::PopulationSpec;

struct Degenerate {
    const char* name;
    std::function<void(PopulationSpec&)> spec;
    std::function<void(modvariabletype&)> alter;
    std::function<void(const modvariabletype&, const std::string&)> check;
};

void zero_stellar_weights(modvariabletype& s, int row) {
    const int nst = s.num_base - s.isnebcon - s.isnebcpl;
    for (int j = 1; j <= nst; ++j) {
        if (row == 0)
            s.exploded(j + 1) = 0.0;
        else
            s.popx_now(row, j + 1) = 0.0;
    }
}

const std::vector<Degenerate>& cases() {
    static const std::vector<Degenerate> all{
        {"NoStellarElement", [](PopulationSpec& p) { p.ages.clear(); }, [](modvariabletype&) {},
         [](const modvariabletype& s, const std::string&) {
             EXPECT_EQ(s.ind_base, 0);
             EXPECT_EQ(s.log_ages.size(), 0);
             EXPECT_EQ(s.flux_vec.cols(), 0);
             EXPECT_EQ(s.nremages, 0);
             EXPECT_EQ(s.nz, 0);
             EXPECT_EQ(s.logsages, (Vec1<double>{0.0, 0.0}));
             EXPECT_EQ(s.sfhsbage, (Vec1<double>{0.0, 0.0}));
             EXPECT_EQ(s.sfhnbage, (Vec1<double>{-1000.0, -1000.0}));
             EXPECT_EQ(s.massbest, (Vec1<double>{0.0, 0.0}));
             EXPECT_EQ(s.tonehalf, -999.0);
             for (double v : {s.logmcorb, s.logminib, s.logmpcrb, s.logm1crb, s.logm5crb, s.mlin_l_t, s.mlin_l_z,
                              s.mlog_l_z, s.mlin_m_t, s.lmcorave, s.mavelage, s.lavelmet})
                 EXPECT_EQ(v, -999.0);
             for (double v : {s.lbst1gyr, s.lbst5gyr, s.log_bh__, s.log_bhe1, s.lavebh__, s.lave1gyr})
                 EXPECT_EQ(v, -1.0e7);
             for (int i = 1; i <= s.nindivid; ++i) {
                 EXPECT_EQ(s.mini_gal(i), 0.0);
                 EXPECT_EQ(s.meanlage(i), -999.0);
                 EXPECT_EQ(s.log_qh__(i), -1.0e7);
                 EXPECT_GT(s.log_lgal(i), 0.0);  // the nebular light alone
             }
         }},
        {"NoYoungPopulation",
         [](PopulationSpec& p) {
             p.ages = {1.0e9, 2.0e9, 5.0e9, 1.0e10};
         },
         [](modvariabletype&) {},
         [](const modvariabletype& s, const std::string&) {
             for (int i = 1; i <= s.nindivid; ++i) {
                 EXPECT_EQ(s.mini1gyr(i), -999.0);
                 EXPECT_EQ(s.mcor1gyr(i), -999.0);
                 EXPECT_EQ(s.logpmini(i), s.log_mini(i));
                 EXPECT_EQ(s.lgal1gyr(i), -1.0e7);
             }
             for (double v : {s.lm1crave, s.lm1crdev, s.lm1inave, s.lm1indev, s.logm1crb, s.logm1inb})
                 EXPECT_EQ(v, -999.0);
             for (double v : {s.lbst1gyr, s.lave1gyr, s.ldev1gyr}) EXPECT_EQ(v, -1.0e7);
             EXPECT_GT(s.lbst5gyr, 0.0);  // younger than 5 Gyr there are
             EXPECT_GT(s.logmpcrb, 0.0);
         }},
        {"ZeroHistories", [](PopulationSpec&) {},
         [](modvariabletype& s) {
             zero_stellar_weights(s, 0);
             zero_stellar_weights(s, 1);
         },
         [](const modvariabletype& s, const std::string&) {
             EXPECT_EQ(s.sumbpopx, 0.0);
             for (int k = 1; k <= s.nz + 2; ++k) {
                 EXPECT_EQ(s.sfhsbage(k), 0.0);
                 EXPECT_EQ(s.sfhnbage(k), -1000.0);
                 EXPECT_EQ(s.massbest(k), 0.0);
                 EXPECT_EQ(s.sfhsages(1, k), 0.0);
                 EXPECT_EQ(s.sfhnages(1, k), -1000.0);
                 EXPECT_EQ(s.mass_ass(1, k), 0.0);
             }
             EXPECT_GT(s.nz, 0);
             EXPECT_EQ(s.tonehalf, -999.0);
             for (double v : {s.mlin_l_t, s.mlog_l_t, s.mlin_m_z, s.logmcorb}) EXPECT_EQ(v, -999.0);
             for (int j = 1; j <= s.nremages; ++j) EXPECT_EQ(s.sfhlages(1, j), 0.0);
             // Solution 1 has no stellar light: its means are missing and
             // take no part in the averages.
             EXPECT_EQ(s.meanlage(1), -999.0);
             EXPECT_EQ(s.log_qh__(1), -1.0e7);
             double sum = 0.0;
             for (int i = 2; i <= s.nindivid; ++i) sum += s.meanlage(i);
             EXPECT_NEAR(s.mavelage, sum / (s.nindivid - 1), 1e-12 * sum);
             EXPECT_GT(s.lavebh__, 40.0);
         }},
        {"FillingFactorZero",
         [](PopulationSpec& p) {
             p.isleakon = 1;
             p.self_con = 1;
         },
         [](modvariabletype& s) {
             const int k0 = s.num_base + s.isnebcpl;
             s.exploded(k0 + 8) = 0.0;
             for (int i = 1; i <= s.nindivid; ++i) s.popx_now(i, k0 + 8) = 0.0;
         },
         [](const modvariabletype& s, const std::string&) {
             for (int i = 1; i <= s.nindivid; ++i) {
                 EXPECT_EQ(s.fillfacv(i), 0.0);
                 for (double v : {s.log_qh__(i), s.log_qhe1(i), s.log_qhe2(i), s.log_qhp_(i)}) EXPECT_EQ(v, -1.0e7);
                 for (int k = 1; k <= 4; ++k) {
                     EXPECT_EQ(s.flmeline(i, k), 0.0);
                     EXPECT_EQ(s.ew_eline(i, k), 0.0);
                 }
                 for (int l = 1; l <= s.nglambda; ++l) ASSERT_EQ(s.fluxmneb(i, l), 0.0);
             }
             for (double v : {s.log_bh__, s.lavebh__, s.ldevbh__}) EXPECT_EQ(v, -1.0e7);
             EXPECT_EQ(s.fluxebst(4), 0.0);
         }},
        {"LineCentreOffTheGrid", [](PopulationSpec&) {},
         [](modvariabletype& s) {
             for (int b = 0; b < 3; ++b) s.paramfit(21 * 23 + 7 * b + 1) = 9000.0;  // Hβ found at 9000 Å
         },
         [](const modvariabletype& s, const std::string& out) {
             EXPECT_NE(out.find("[StatsReNorm] λ is out of range"), std::string::npos);
             for (int i = 1; i <= s.nindivid; ++i) {
                 EXPECT_EQ(s.ew_eline(i, 3), -999.0);
                 EXPECT_GT(s.ewlftrgt(i, 3), 0.0);  // the windows stay at their rest places
                 EXPECT_GT(s.ew_eline(i, 4), 0.0);
             }
             EXPECT_EQ(s.ew__ebst(3), -999.0);
             EXPECT_GT(s.ew_cebst(3), 0.0);
             EXPECT_EQ(s.ew__eave(3), -999.0);  // no solution has a width left
         }},
        {"EmptyContinuumWindow", [](PopulationSpec&) {},
         [](modvariabletype& s) {
             for (int l = 1; l <= s.nglambda; ++l)
                 if (s.grlambda(l) >= 4760.0 && s.grlambda(l) <= 4920.0) s.maskzero(l) = 1.0;
         },
         [](const modvariabletype& s, const std::string& out) {
             // The windows stand at the threshold, 0 here: no continuum, no failure.
             EXPECT_EQ(out.find("PROBLEM"), std::string::npos);
             for (int i = 1; i <= s.nindivid; ++i) {
                 EXPECT_EQ(s.ewlftrgt(i, 3), -999.0);
                 EXPECT_GT(s.ew_eline(i, 3), 0.0);
             }
             EXPECT_EQ(s.ew_cebst(3), -999.0);
             EXPECT_EQ(s.cont_bst(3), 0.0);
             EXPECT_EQ(s.ew__eave(3), -999.0);
             EXPECT_EQ(s.ew__edev(3), -999.0);
             EXPECT_GT(s.ew__eave(4), 0.0);
         }},
    };
    return all;
}

class StatsDegenerate : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StatsDegenerate, FiniteMarkedAndFlagUntouched) {
    const Degenerate& c = cases()[GetParam()];
    for (int flag : {1, 0}) {
        auto s = statstest::fresh_state();
        PopulationSpec spec;
        c.spec(spec);
        statstest::build_population(*s, spec);
        c.alter(*s);
        s->iskeepon = flag;
        testing::internal::CaptureStdout();
        OpenVESKstatistics(*s);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s->iskeepon, flag) << c.name;
        EXPECT_EQ(statstest::first_not_finite(*s), "") << c.name;
        c.check(*s, out);
    }
}

INSTANTIATE_TEST_SUITE_P(Stats, StatsDegenerate, ::testing::Range<std::size_t>(0, 6),
                         [](const auto& info) { return std::string(cases()[info.param].name); });

}  // namespace
}  // namespace vesk
