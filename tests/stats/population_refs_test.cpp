// The statistics of hand-made populations against reference numbers computed
// independently (fixtures/stats/make_stats_refs.py, NumPy).

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "stats/statistics.h"
#include "stats_fixture.h"

namespace vesk {
namespace {

using statstest::Values;

constexpr double kRel = 1e-10;
constexpr double kRelEw = 1e-8;  // widths measured on broadened flat spectra

class PopulationRefs : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        refs_ = statstest::read_refs();
        ASSERT_FALSE(refs_.empty()) << "stats_refs.txt not found";
        s_ = statstest::fresh_state();
        statstest::load_case(*s_, refs_, GetParam());
        testing::internal::CaptureStdout();
        OpenVESKstatistics(*s_);
        out_ = testing::internal::GetCapturedStdout();
    }
    const Values& want(const std::string& name) { return refs_.at(GetParam() + ".out." + name); }

    // Compares values in order with the reference vector.
    void expect(const std::string& name, const std::vector<double>& got, double rel = kRel) {
        const Values& w = want(name);
        ASSERT_EQ(got.size(), w.size()) << name;
        for (std::size_t k = 0; k < w.size(); ++k)
            EXPECT_TRUE(statstest::near_rel(got[k], w[k], rel)) << name << " entry " << k + 1;
    }
    void expect(const std::string& name, std::initializer_list<double> got) { expect(name, std::vector<double>(got)); }
    void expect(const std::string& name, const Vec1<double>& v, double rel = kRel) { expect(name, v.vec(), rel); }
    void expect_first(const std::string& name, const Vec1<double>& v, int n) {
        expect(name, std::vector<double>(v.begin(), v.begin() + n));
    }
    // A solutions x columns matrix, solution by solution.
    void expect(const std::string& name, const Mat1<double>& m, double rel = kRel) {
        std::vector<double> got;
        for (int i = 1; i <= m.rows(); ++i)
            for (int j = 1; j <= m.cols(); ++j) got.push_back(m(i, j));
        expect(name, got, rel);
    }

    std::map<std::string, Values> refs_;
    std::unique_ptr<modvariabletype> s_;
    std::string out_;
};

TEST_P(PopulationRefs, PerSolutionFigures) {
    const auto& s = *s_;
    for (auto [name, m] : std::vector<std::pair<std::string, const Mat1<double>*>>{{"flux_vec", &s.flux_vec},
                                                                                   {"mini_vec", &s.mini_vec},
                                                                                   {"mcor_vec", &s.mcor_vec},
                                                                                   {"flmeline", &s.flmeline},
                                                                                   {"flmepagb", &s.flmepagb}})
        expect(name, *m);
    expect("ew_eline", s.ew_eline, kRelEw);
    expect("ewlftrgt", s.ewlftrgt, kRelEw);
    for (auto [name, v] : std::vector<std::pair<std::string, const Vec1<double>*>>{
             {"flux_tot", &s.flux_tot}, {"mini_gal", &s.mini_gal}, {"mcor_gal", &s.mcor_gal},
             {"minipgal", &s.minipgal}, {"mcorpgal", &s.mcorpgal}, {"sum_popx", &s.sum_popx},
             {"sum_popm", &s.sum_popm}, {"meanlage", &s.meanlage}, {"meanmage", &s.meanmage},
             {"meanlmet", &s.meanlmet}, {"meanmmet", &s.meanmmet}, {"logmlage", &s.logmlage},
             {"logmmage", &s.logmmage}, {"log_lgal", &s.log_lgal}, {"lgal1gyr", &s.lgal1gyr},
             {"lgal5gyr", &s.lgal5gyr}, {"log_qh__", &s.log_qh__}, {"log_qhe1", &s.log_qhe1},
             {"log_qhe2", &s.log_qhe2}, {"log_qhp_", &s.log_qhp_}, {"tauratio", &s.tauratio},
             {"tau__ext", &s.tau__ext}, {"tau_pagb", &s.tau_pagb}, {"tau_pext", &s.tau_pext},
             {"psi_eval", &s.psi_eval}, {"psi__ext", &s.psi__ext}, {"zetaeval", &s.zetaeval},
             {"zeta_ext", &s.zeta_ext}, {"log_mcor", &s.log_mcor}, {"log_mini", &s.log_mini},
             {"logpmini", &s.logpmini}, {"logpmcor", &s.logpmcor}, {"mini1gyr", &s.mini1gyr},
             {"mcor1gyr", &s.mcor1gyr}, {"mini5gyr", &s.mini5gyr}, {"mcor5gyr", &s.mcor5gyr}})
        expect(name, *v);
}

TEST_P(PopulationRefs, BestSolutionLinesAndHalphaBudget) {
    const auto& s = *s_;
    expect("best_kin", {s.gextinct, s.gnebular, s.fill_fac, s.v0sysgal, s.vdsysgal, s.v0nebgal, s.vdnebgal});
    expect("fluxebst", s.fluxebst);
    expect("fpagbbst", s.fpagbbst);
    expect("ew__ebst", s.ew__ebst);
    expect("ew_cebst", s.ew_cebst);
    expect("cont_bst", s.cont_bst);
    expect("fluxeave", s.fluxeave);
    expect("fluxedev", s.fluxedev);
    expect("ew__eave", s.ew__eave, kRelEw);
    expect("ew__edev", s.ew__edev, kRelEw);
    expect("fpagbave", s.fpagbave);
    expect("fpagbdev", s.fpagbdev);
    expect("fluxline", {s.fluxline, s.fluxerro});
    expect("halpha_bst",
           {s.tau__bst, s.text_bst, s.taup_bst, s.textpbst, s.psi__bst, s.pext_bst, s.zeta_bst, s.zext_bst});
    expect("halpha_ave",
           {s.tau__ave, s.text_ave, s.psi__ave, s.pext_ave, s.zeta_ave, s.zext_ave, s.taup_ave, s.textpave});
    expect("halpha_dev",
           {s.tau__dev, s.text_dev, s.psi__dev, s.pext_dev, s.zeta_dev, s.zext_dev, s.taup_dev, s.textpdev});
    expect("best_lum", {s.logblgal, s.lbst1gyr, s.lbst5gyr});
    expect("lum_ave", {s.lavelgal, s.lave1gyr, s.lave5gyr});
    expect("lum_dev", {s.ldevlgal, s.ldev1gyr, s.ldev5gyr});
    expect("best_rates", {s.log_bh__, s.log_bhe1, s.log_bhe2});
    expect("rates_ave", {s.lavebh__, s.lavebhe1, s.lavebhe2});
    expect("rates_dev", {s.ldevbh__, s.ldevbhe1, s.ldevbhe2});
}

TEST_P(PopulationRefs, MassesAgesMetallicities) {
    const auto& s = *s_;
    expect("fsingvec", s.fsingvec);
    expect("maux_vec", s.maux_vec);
    expect("msingvec", s.msingvec);
    expect("sumbpop", {s.sumbpopx, s.sumbpopm});
    expect("mass_ave",
           {s.lmcorave, s.lminiave, s.lmpcrave, s.lmpinave, s.lm1crave, s.lm1inave, s.lm5crave, s.lm5inave});
    expect("mass_dev",
           {s.lmcordev, s.lminidev, s.lmpcrdev, s.lmpindev, s.lm1crdev, s.lm1indev, s.lm5crdev, s.lm5indev});
    expect("best_mass",
           {s.logmcorb, s.logminib, s.logmpcrb, s.logmpinb, s.logm1crb, s.logm1inb, s.logm5crb, s.logm5inb});
    expect("age_ave", {s.mavelage, s.mavelmet, s.mavemage, s.mavemmet, s.lavelage, s.lavemage, s.lavelmet, s.lavemmet});
    expect("age_dev", {s.mdevlage, s.mdevlmet, s.mdevmage, s.mdevmmet, s.ldevlage, s.ldevmage, s.ldevlmet, s.ldevmmet});
    expect("best_age",
           {s.mlin_l_t, s.mlin_l_z, s.mlog_l_t, s.mlog_l_z, s.mlin_m_t, s.mlin_m_z, s.mlog_m_t, s.mlog_m_z});
    expect("kin_ave", {s.gextbave, s.gnebbave, s.v0_b_ave, s.vd_b_ave, s.v0_bnave, s.vd_bnave});
    expect("kin_dev", {s.gextbdev, s.gnebbdev, s.v0_b_dev, s.vd_b_dev, s.v0_bndev, s.vd_bndev});
}

TEST_P(PopulationRefs, HistoriesSmoothedSeriesAndHalfMassAge) {
    const auto& s = *s_;
    expect("nremages", {static_cast<double>(s.nremages)});
    expect_first("auxiliar", s.auxiliar, s.nremages);
    expect("sfhlbage", s.sfhlbage);
    expect("sfhmbage", s.sfhmbage);
    expect("sfhl_dev", s.sfhl_dev);
    expect("sfhm_dev", s.sfhm_dev);
    expect("sfhlages", s.sfhlages);
    expect("sfhmages", s.sfhmages);
    expect("nz", {static_cast<double>(s.nz)});
    expect("logsages", s.logsages);
    expect("sfhsbage", s.sfhsbage);
    expect("sfhnbage", s.sfhnbage);
    expect("sfhsages", s.sfhsages);
    expect("sfhnages", s.sfhnages);
    expect("massbest", s.massbest);
    expect("mass_ass", s.mass_ass);
    expect("tonehalf", {s.tonehalf});
}

INSTANTIATE_TEST_SUITE_P(Layouts, PopulationRefs, ::testing::Values("A", "B"));

}  // namespace
}  // namespace vesk
