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

// Default relative tolerance. Because near_rel scales it by the reference value, a reference of
// 1e10 tolerates a difference of 1, while a reference of 0 must be matched exactly.
constexpr double kRel = 1e-10;
constexpr double kRelEw = 1e-8;  // widths measured on broadened flat spectra

// The parameter is a case name, which serves as the key prefix in the reference file. SetUp loads
// that case's inputs into a new state and runs the statistics once. The test bodies then only read
// s_ and compare it with the case's outputs. GoogleTest builds a new fixture object for each test,
// so every test repeats the run and none sees a state changed by another.
class PopulationRefs : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        refs_ = statstest::read_refs();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so an absent file gives
        // this one message instead of an out_of_range exception from the first lookup.
        ASSERT_FALSE(refs_.empty()) << "stats_refs.txt not found";
        s_ = statstest::fresh_state();
        statstest::load_case(*s_, refs_, GetParam());
        // The capture has to be closed by GetCapturedStdout before another one can start, so the
        // pair encloses just the call that prints.
        testing::internal::CaptureStdout();
        OpenVESKstatistics(*s_);
        out_ = testing::internal::GetCapturedStdout();
    }
    // Builds keys such as "A.out.flux_tot". A name absent from the reference file makes at()
    // throw, so a misspelt name fails the test rather than passing with nothing compared.
    const Values& want(const std::string& name) { return refs_.at(GetParam() + ".out." + name); }

    // Compares values in order with the reference vector.
    void expect(const std::string& name, const std::vector<double>& got, double rel = kRel) {
        const Values& w = want(name);
        // The sizes must agree before the loop, which indexes got by the length of w. The
        // assertion returns from this helper only, so a mismatch in one quantity still lets the
        // test go on to the others.
        ASSERT_EQ(got.size(), w.size()) << name;
        // Entries are checked without stopping at the first miss, and are numbered from 1 in the
        // message to agree with the one-based indices of the state's arrays.
        for (std::size_t k = 0; k < w.size(); ++k)
            EXPECT_TRUE(statstest::near_rel(got[k], w[k], rel)) << name << " entry " << k + 1;
    }
    // A braced list could convert to std::vector as well as to Vec1, which also takes braces. This
    // exact match settles the overload. Comparison is by position, so each list in the tests must
    // follow the order of its reference line.
    void expect(const std::string& name, std::initializer_list<double> got) { expect(name, std::vector<double>(got)); }
    void expect(const std::string& name, const Vec1<double>& v, double rel = kRel) { expect(name, v.vec(), rel); }
    // For an array that may hold more entries than are in use. The caller guarantees that n is not
    // above the size of v; the entries after n are not looked at.
    void expect_first(const std::string& name, const Vec1<double>& v, int n) {
        expect(name, std::vector<double>(v.begin(), v.begin() + n));
    }
    // A solutions x columns matrix, solution by solution.
    void expect(const std::string& name, const Mat1<double>& m, double rel = kRel) {
        // The matrix is flattened row by row to match the reference line. In a matrix of 4
        // columns, a reported entry 6 is therefore solution 2, column 2. Only the total number of
        // values is compared, not the shape.
        std::vector<double> got;
        for (int i = 1; i <= m.rows(); ++i)
            for (int j = 1; j <= m.cols(); ++j) got.push_back(m(i, j));
        expect(name, got, rel);
    }

    // Holds the inputs and outputs of every case in the file, not just the current one; GetParam()
    // selects among them on each lookup.
    std::map<std::string, Values> refs_;
    std::unique_ptr<modvariabletype> s_;
    std::string out_;
};

TEST_P(PopulationRefs, PerSolutionFigures) {
    const auto& s = *s_;
    // The table pairs each reference name with a pointer, so the matrices themselves are not
    // copied into it. Its loop uses the default tolerance.
    for (auto [name, m] :
         std::vector<std::pair<std::string, const Mat1<double>*>>{{"flux_vec", &s.solutions.element_flux},
                                                                  {"mini_vec", &s.solutions.element_mass_formed},
                                                                  {"mcor_vec", &s.solutions.element_mass_present},
                                                                  {"flmeline", &s.solutions.balmer_flux},
                                                                  {"flmepagb", &s.solutions.balmer_flux_post_agb}})
        expect(name, *m);
    // The two width matrices stay out of the table above because they need the looser kRelEw.
    expect("ew_eline", s.solutions.balmer_width, kRelEw);
    expect("ewlftrgt", s.solutions.balmer_width_side_windows, kRelEw);
    // One value per solution in each vector, compared in solution order. A new per-solution figure
    // needs a row here and an "out" line of the same name in each case the suite is instantiated
    // with.
    for (auto [name, v] : std::vector<std::pair<std::string, const Vec1<double>*>>{
             {"flux_tot", &s.solutions.total_flux},
             {"mini_gal", &s.solutions.mass_formed},
             {"mcor_gal", &s.solutions.mass_present},
             {"minipgal", &s.solutions.mass_formed_post_agb},
             {"mcorpgal", &s.solutions.mass_present_post_agb},
             {"sum_popx", &s.solutions.weight_sum},
             {"sum_popm", &s.solutions.mass_sum},
             {"meanlage", &s.solutions.light_weighted_age},
             {"meanmage", &s.solutions.mass_weighted_age},
             {"meanlmet", &s.solutions.light_weighted_metallicity},
             {"meanmmet", &s.solutions.mass_weighted_metallicity},
             {"logmlage", &s.solutions.light_weighted_log_age},
             {"logmmage", &s.solutions.mass_weighted_log_age},
             {"log_lgal", &s.solutions.log_luminosity},
             {"lgal1gyr", &s.solutions.log_luminosity_under_1gyr},
             {"lgal5gyr", &s.solutions.log_luminosity_under_5gyr},
             {"log_qh__", &s.solutions.log_hydrogen_photon_rate},
             {"log_qhe1", &s.solutions.log_helium_photon_rate},
             {"log_qhe2", &s.solutions.log_ionised_helium_photon_rate},
             {"log_qhp_", &s.solutions.log_post_agb_photon_rate},
             {"tauratio", &s.solutions.halpha_ratio},
             {"tau__ext", &s.solutions.halpha_ratio_reddened},
             {"tau_pagb", &s.solutions.halpha_ratio_post_agb},
             {"tau_pext", &s.solutions.halpha_ratio_post_agb_reddened},
             {"psi_eval", &s.solutions.halpha_less_post_agb},
             {"psi__ext", &s.solutions.halpha_less_post_agb_reddened},
             {"zetaeval", &s.solutions.young_share},
             {"zeta_ext", &s.solutions.young_share_reddened},
             {"log_mcor", &s.solutions.log_mass_present},
             {"log_mini", &s.solutions.log_mass_formed},
             {"logpmini", &s.solutions.log_mass_formed_post_agb},
             {"logpmcor", &s.solutions.log_mass_present_post_agb},
             {"mini1gyr", &s.solutions.log_mass_formed_under_1gyr},
             {"mcor1gyr", &s.solutions.log_mass_present_under_1gyr},
             {"mini5gyr", &s.solutions.log_mass_formed_under_5gyr},
             {"mcor5gyr", &s.solutions.log_mass_present_under_5gyr}})
        expect(name, *v);
}

TEST_P(PopulationRefs, BestSolutionLinesAndHalphaBudget) {
    const auto& s = *s_;
    // gextinct is the stellar extinction of the best solution, so the list runs stellar then
    // nebular extinction, filling factor, and then velocity and dispersion for the stars and for
    // the gas.
    expect("best_kin", {s.gextinct, s.nebular_extinction.best, s.filling_factor, s.stellar_velocity.best,
                        s.stellar_dispersion.best, s.nebular_velocity.best, s.nebular_dispersion.best});
    expect("fluxebst", s.balmer_flux.best);
    expect("fpagbbst", s.balmer_flux_post_agb.best);
    // The best solution's widths are held to the tighter default tolerance. The averages and
    // deviations of the widths further down take kRelEw, like the per-solution widths in the test
    // above.
    expect("ew__ebst", s.balmer_width.best);
    expect("ew_cebst", s.best_balmer_width_side_windows);
    expect("cont_bst", s.best_side_window_continuum);
    expect("fluxeave", s.balmer_flux.average);
    expect("fluxedev", s.balmer_flux.deviation);
    expect("ew__eave", s.balmer_width.average, kRelEw);
    expect("ew__edev", s.balmer_width.deviation, kRelEw);
    expect("fpagbave", s.balmer_flux_post_agb.average);
    expect("fpagbdev", s.balmer_flux_post_agb.deviation);
    expect("fluxline", {s.observed_halpha_flux, s.observed_halpha_error});
    // Each ratio is followed by its reddened form, and the post-AGB pair comes third and fourth.
    expect("halpha_bst", {s.halpha_ratio.best, s.halpha_ratio_reddened.best, s.halpha_ratio_post_agb.best,
                          s.halpha_ratio_post_agb_reddened.best, s.halpha_less_post_agb.best,
                          s.halpha_less_post_agb_reddened.best, s.young_share.best, s.young_share_reddened.best});
    // The order is not that of halpha_bst: here the post-AGB pair moves from places 3 and 4 to
    // places 7 and 8. The deviations follow this same order.
    expect("halpha_ave",
           {s.halpha_ratio.average, s.halpha_ratio_reddened.average, s.halpha_less_post_agb.average,
            s.halpha_less_post_agb_reddened.average, s.young_share.average, s.young_share_reddened.average,
            s.halpha_ratio_post_agb.average, s.halpha_ratio_post_agb_reddened.average});
    expect("halpha_dev",
           {s.halpha_ratio.deviation, s.halpha_ratio_reddened.deviation, s.halpha_less_post_agb.deviation,
            s.halpha_less_post_agb_reddened.deviation, s.young_share.deviation, s.young_share_reddened.deviation,
            s.halpha_ratio_post_agb.deviation, s.halpha_ratio_post_agb_reddened.deviation});
    expect("best_lum", {s.log_luminosity.best, s.log_luminosity_under_1gyr.best, s.log_luminosity_under_5gyr.best});
    expect("lum_ave",
           {s.log_luminosity.average, s.log_luminosity_under_1gyr.average, s.log_luminosity_under_5gyr.average});
    expect("lum_dev",
           {s.log_luminosity.deviation, s.log_luminosity_under_1gyr.deviation, s.log_luminosity_under_5gyr.deviation});
    expect("best_rates",
           {s.log_hydrogen_photon_rate.best, s.log_helium_photon_rate.best, s.log_ionised_helium_photon_rate.best});
    expect("rates_ave", {s.log_hydrogen_photon_rate.average, s.log_helium_photon_rate.average,
                         s.log_ionised_helium_photon_rate.average});
    expect("rates_dev", {s.log_hydrogen_photon_rate.deviation, s.log_helium_photon_rate.deviation,
                         s.log_ionised_helium_photon_rate.deviation});
}

TEST_P(PopulationRefs, MassesAgesMetallicities) {
    const auto& s = *s_;
    // The reference names do not mirror each other: the formed masses are under maux_vec and the
    // present ones under msingvec.
    expect("fsingvec", s.best_element_flux);
    expect("maux_vec", s.best_element_mass_formed);
    expect("msingvec", s.best_element_mass_present);
    expect("sumbpop", {s.best_weight_sum, s.best_mass_sum});
    // Present mass comes before formed mass in each pair, and the pairs run total, post-AGB, under
    // 1 Gyr, under 5 Gyr. The deviations and best values keep this order, so a change to one list
    // has to be made in all three.
    expect("mass_ave", {s.log_mass_present.average, s.log_mass_formed.average, s.log_mass_present_post_agb.average,
                        s.log_mass_formed_post_agb.average, s.log_mass_present_under_1gyr.average,
                        s.log_mass_formed_under_1gyr.average, s.log_mass_present_under_5gyr.average,
                        s.log_mass_formed_under_5gyr.average});
    expect("mass_dev", {s.log_mass_present.deviation, s.log_mass_formed.deviation,
                        s.log_mass_present_post_agb.deviation, s.log_mass_formed_post_agb.deviation,
                        s.log_mass_present_under_1gyr.deviation, s.log_mass_formed_under_1gyr.deviation,
                        s.log_mass_present_under_5gyr.deviation, s.log_mass_formed_under_5gyr.deviation});
    expect("best_mass",
           {s.log_mass_present.best, s.log_mass_formed.best, s.log_mass_present_post_agb.best,
            s.log_mass_formed_post_agb.best, s.log_mass_present_under_1gyr.best, s.log_mass_formed_under_1gyr.best,
            s.log_mass_present_under_5gyr.best, s.log_mass_formed_under_5gyr.best});
    // Averages and deviations interleave the two weightings: light age and metallicity, mass age
    // and metallicity, then the logarithmic ages and the logarithmic metallicities.
    expect("age_ave",
           {s.light_weighted_age.average, s.light_weighted_metallicity.average, s.mass_weighted_age.average,
            s.mass_weighted_metallicity.average, s.light_weighted_log_age.average, s.mass_weighted_log_age.average,
            s.light_weighted_log_metallicity.average, s.mass_weighted_log_metallicity.average});
    expect("age_dev", {s.light_weighted_age.deviation, s.light_weighted_metallicity.deviation,
                       s.mass_weighted_age.deviation, s.mass_weighted_metallicity.deviation,
                       s.light_weighted_log_age.deviation, s.mass_weighted_log_age.deviation,
                       s.light_weighted_log_metallicity.deviation, s.mass_weighted_log_metallicity.deviation});
    // Unlike the averages, the best values are grouped by weighting: the four light-weighted
    // figures first, then the four mass-weighted ones. Copying the order of age_ave would compare
    // the logarithmic light-weighted age with the mass-weighted age.
    expect("best_age",
           {s.light_weighted_age.best, s.light_weighted_metallicity.best, s.light_weighted_log_age.best,
            s.light_weighted_log_metallicity.best, s.mass_weighted_age.best, s.mass_weighted_metallicity.best,
            s.mass_weighted_log_age.best, s.mass_weighted_log_metallicity.best});
    // Same order as best_kin, but without the filling factor, which leaves six values.
    expect("kin_ave", {s.stellar_extinction.average, s.nebular_extinction.average, s.stellar_velocity.average,
                       s.stellar_dispersion.average, s.nebular_velocity.average, s.nebular_dispersion.average});
    expect("kin_dev", {s.stellar_extinction.deviation, s.nebular_extinction.deviation, s.stellar_velocity.deviation,
                       s.stellar_dispersion.deviation, s.nebular_velocity.deviation, s.nebular_dispersion.deviation});
}

TEST_P(PopulationRefs, HistoriesSmoothedSeriesAndHalfMassAge) {
    const auto& s = *s_;
    // Counts are stored as doubles in the reference file, so the integer is converted; small whole
    // numbers convert exactly.
    expect("nremages", {static_cast<double>(s.distinct_age_count)});
    // Only the first distinct_age_count entries are meaningful here. A count that disagrees with
    // the reference also shows up in this line, as a size mismatch.
    expect_first("auxiliar", s.distinct_log_ages, s.distinct_age_count);
    expect("sfhlbage", s.best_light_history);
    expect("sfhmbage", s.best_mass_history);
    expect("sfhl_dev", s.light_history_deviation);
    expect("sfhm_dev", s.mass_history_deviation);
    // The histories of the solutions are matrices, one row per solution, whereas the best
    // solution's histories and the deviations above are single vectors.
    expect("sfhlages", s.solutions.light_history);
    expect("sfhmages", s.solutions.mass_history);
    // The number of smoothing points is checked on its own, ahead of the log-age grid and the
    // smoothed series, so a changed grid length is reported first under its own name.
    expect("nz", {static_cast<double>(s.smoothing_points)});
    expect("logsages", s.smoothing_log_ages);
    expect("sfhsbage", s.best_smoothed_light_history);
    expect("sfhnbage", s.best_smoothed_log_mass_history);
    expect("sfhsages", s.solutions.smoothed_light_history);
    expect("sfhnages", s.solutions.smoothed_log_mass_history);
    expect("massbest", s.best_mass_assembly);
    expect("mass_ass", s.solutions.mass_assembly);
    expect("tonehalf", {s.log_half_mass_age});
}

// Runs each of the four tests for both cases, eight runs in all. A further case needs its complete
// set of ".in." and ".out." lines in the reference file before its name is added here.
INSTANTIATE_TEST_SUITE_P(Layouts, PopulationRefs, ::testing::Values("A", "B"));

}  // namespace
}  // namespace vesk
