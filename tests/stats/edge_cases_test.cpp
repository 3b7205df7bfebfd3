// Edge cases of the statistics: deviations, distinct ages and their bins,
// the smoothing grid, the Hα budget, the degrees of freedom, the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "stats/sfh_smoothing.h"
#include "stats/statistics.h"
#include "stats/stats_stages.h"
#include "stats_fixture.h"

namespace vesk {
namespace {

using statstest::PopulationSpec;

std::string run(modvariabletype& s) {
    testing::internal::CaptureStdout();
    OpenVESKstatistics(s);
    return testing::internal::GetCapturedStdout();
}

TEST(StatsDeviation, DividedByTheCountAndExactForEqualValues) {
    struct Case {
        std::vector<double> v;
        double ave, dev;
    };
    for (const Case& c : std::vector<Case>{{{1, 2, 3, 4, 5}, 3.0, std::sqrt(2.0)},
                                           {{0.1, 0.1, 0.1, 0.1, 0.1}, 0.1, 0.0},
                                           {{0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7}, 0.7, 0.0},
                                           {{-2.5, 3.5}, 0.5, 3.0}}) {
        const auto r = stats::ave_dev(
            static_cast<int>(c.v.size()), [&](int i) { return c.v[i - 1]; }, [](int) { return true; });
        EXPECT_EQ(r.ave, c.ave);
        EXPECT_EQ(r.dev, c.dev);
    }
    // Markers take no part; none left gives the marker.
    Vec1<double> a{4.0, -999.0, 6.0};
    double ave = 0.0, dev = 0.0;
    stats::ave_dev_valid(a, 3, -999.0, ave, dev);
    EXPECT_EQ(ave, 5.0);
    EXPECT_EQ(dev, 1.0);
    Vec1<double> none{-1.0e7, -1.0e7};
    stats::ave_dev_valid(none, 2, -1.0e7, ave, dev);
    EXPECT_EQ(ave, -1.0e7);
    EXPECT_EQ(dev, -1.0e7);
}

// Every solution equal to the best: every deviation over the population is
// exactly 0, and every average is the best solution's own figure.
TEST(StatsDeviation, IdenticalSolutionsGiveZeroDeviations) {
    auto s = statstest::fresh_state();
    PopulationSpec spec;
    spec.shaped = true;
    statstest::build_population(*s, spec);
    for (int i = 1; i <= s->nindivid; ++i)
        for (int k = 1; k <= s->numparam; ++k) s->popx_now(i, k) = s->exploded(k);
    run(*s);
    for (double d : {s->stellar_extinction.deviation,
                     s->nebular_extinction.deviation,
                     s->stellar_velocity.deviation,
                     s->stellar_dispersion.deviation,
                     s->nebular_velocity.deviation,
                     s->nebular_dispersion.deviation,
                     s->reduced_chi_square.deviation,
                     s->mean_absolute_deviation.deviation,
                     s->log_luminosity.deviation,
                     s->log_luminosity_under_1gyr.deviation,
                     s->log_luminosity_under_5gyr.deviation,
                     s->log_hydrogen_photon_rate.deviation,
                     s->log_helium_photon_rate.deviation,
                     s->log_ionised_helium_photon_rate.deviation,
                     s->log_mass_present.deviation,
                     s->log_mass_formed.deviation,
                     s->log_mass_present_post_agb.deviation,
                     s->log_mass_formed_post_agb.deviation,
                     s->log_mass_present_under_1gyr.deviation,
                     s->log_mass_formed_under_1gyr.deviation,
                     s->log_mass_present_under_5gyr.deviation,
                     s->log_mass_formed_under_5gyr.deviation,
                     s->light_weighted_age.deviation,
                     s->light_weighted_metallicity.deviation,
                     s->mass_weighted_age.deviation,
                     s->mass_weighted_metallicity.deviation,
                     s->light_weighted_log_age.deviation,
                     s->mass_weighted_log_age.deviation,
                     s->light_weighted_log_metallicity.deviation,
                     s->mass_weighted_log_metallicity.deviation,
                     s->halpha_ratio.deviation,
                     s->halpha_ratio_reddened.deviation,
                     s->halpha_less_post_agb.deviation,
                     s->halpha_less_post_agb_reddened.deviation,
                     s->young_share.deviation,
                     s->young_share_reddened.deviation,
                     s->halpha_ratio_post_agb.deviation,
                     s->halpha_ratio_post_agb_reddened.deviation})
        EXPECT_EQ(d, 0.0);
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(s->balmer_flux.deviation(k), 0.0);
        EXPECT_EQ(s->balmer_flux_post_agb.deviation(k), 0.0);
        EXPECT_EQ(s->balmer_flux.average(k), s->balmer_flux.best(k));
    }
    for (int j = 1; j <= s->distinct_age_count; ++j) {
        EXPECT_EQ(s->light_history_deviation(j), 0.0);
        EXPECT_EQ(s->mass_history_deviation(j), 0.0);
        EXPECT_EQ(s->solutions.light_history(1, j), s->best_light_history(j));
    }
    EXPECT_EQ(s->log_luminosity.average, s->log_luminosity.best);
    EXPECT_EQ(s->log_hydrogen_photon_rate.average, s->log_hydrogen_photon_rate.best);
    EXPECT_EQ(s->log_mass_present.average, s->log_mass_present.best);
    EXPECT_EQ(s->light_weighted_log_age.average, s->light_weighted_log_age.best);
}

// Distinct ages within 1 year are one age; the best solution's bin is
// half-open, every solution's bin closed.
TEST(StatsHistories, DistinctAgesAndTheirBins) {
    auto s = statstest::fresh_state();
    PopulationSpec spec;
    spec.ages = {1.0e9, 1.0e9 + 0.5, 3.0e9, 1.0e9 + 1.0};
    statstest::build_population(*s, spec);
    const std::string out = run(*s);
    ASSERT_EQ(s->distinct_age_count, 2);
    EXPECT_EQ(s->distinct_log_ages(1), 9.0);
    EXPECT_EQ(s->distinct_log_ages(2), std::log10(3.0e9));
    EXPECT_EQ(s->distinct_log_ages(3), -999.0);  // beyond the distinct ages
    // Element 4 (a + 1 exactly) is in every solution's first bin, not the best's.
    const double w = s->exploded(2) + s->exploded(3);
    EXPECT_DOUBLE_EQ(s->best_light_history(1), 100.0 * w / s->best_weight_sum);
    EXPECT_DOUBLE_EQ(s->best_light_history(2), 100.0 * s->exploded(4) / s->best_weight_sum);
    for (int i = 1; i <= s->nindivid; ++i) {
        EXPECT_DOUBLE_EQ(
            s->solutions.light_history(i, 1),
            100.0 * (s->popx_now(i, 2) + s->popx_now(i, 3) + s->popx_now(i, 5)) / s->solutions.weight_sum(i));
        EXPECT_DOUBLE_EQ(s->solutions.light_history(i, 1) + s->solutions.light_history(i, 2), 100.0);
    }
    // The report of the distinct ages prints at verbosity 0.
    EXPECT_NE(out.find("    [RemoveDuplo]\n    ... Unique list has 2 elements: \n"), std::string::npos) << out;
}

// Ages between 1e8 and 1e10: the grid runs from 7.49 to 10.51 in 303
// points with zero ends; the smoothed light history peaks at half the
// history's peak; ages come out sorted whatever their order in the base.
TEST(StatsHistories, SmoothingGridAndPeaks) {
    auto s = statstest::fresh_state();
    PopulationSpec spec;
    spec.ages = {1.0e10, 1.0e8, 2.0e9, 5.0e8};
    statstest::build_population(*s, spec);
    run(*s);
    ASSERT_EQ(s->smoothing_points, 301);
    ASSERT_EQ(s->smoothing_log_ages.size(), 303);
    EXPECT_NEAR(s->smoothing_log_ages(1), 7.49, 1e-12);
    EXPECT_NEAR(s->smoothing_log_ages(2), 7.5, 1e-12);
    EXPECT_NEAR(s->smoothing_log_ages(303), 10.51, 1e-12);
    for (int k = 2; k <= 303; ++k) ASSERT_GT(s->smoothing_log_ages(k), s->smoothing_log_ages(k - 1));
    EXPECT_EQ(s->smoothing_widths(1), 0.2);
    EXPECT_EQ(s->smoothing_widths(303), 0.2);
    EXPECT_TRUE(std::is_sorted(s->distinct_log_ages.begin(), s->distinct_log_ages.begin() + s->distinct_age_count));
    EXPECT_EQ(s->distinct_log_ages(1), 8.0);
    // Element 2 (1e8) is the youngest: its weight is the first light bin.
    EXPECT_DOUBLE_EQ(s->best_light_history(1), 100.0 * s->exploded(3) / s->best_weight_sum);
    const double hpeak = *std::max_element(s->best_light_history.begin(), s->best_light_history.end());
    const double speak =
        *std::max_element(s->best_smoothed_light_history.begin(), s->best_smoothed_light_history.end());
    EXPECT_NEAR(speak, 0.5 * hpeak, 1e-12 * hpeak);
    EXPECT_EQ(s->best_smoothed_light_history(1), 0.0);
    EXPECT_EQ(s->best_smoothed_light_history(303), 0.0);
    EXPECT_EQ(s->best_smoothed_log_mass_history(1), -1000.0);
    EXPECT_EQ(s->best_smoothed_log_mass_history(303), -1000.0);
    for (int i = 1; i <= s->nindivid; ++i) {
        EXPECT_EQ(s->solutions.smoothed_light_history(i, 1), 0.0);
        EXPECT_EQ(s->solutions.smoothed_log_mass_history(i, 303), -1000.0);
        EXPECT_EQ(s->solutions.mass_assembly(i, 1), 0.0);
        EXPECT_DOUBLE_EQ(s->solutions.mass_assembly(i, 303), 1.0);
    }
    EXPECT_EQ(s->best_mass_assembly(1), 0.0);
    EXPECT_EQ(s->best_mass_assembly(303), 1.0);
    EXPECT_GT(s->log_half_mass_age, 8.0);
    EXPECT_LT(s->log_half_mass_age, 10.0);
}

TEST(StatsHistories, SmoothingRoutine) {
    std::vector<double> grid(21), fw(21, 0.2), out(23, 9.0);
    for (int k = 0; k < 21; ++k) grid[static_cast<std::size_t>(k)] = 9.0 + 0.01 * k;
    // One value at a grid point: a Gaussian peaking there at half the value;
    // a value far off the grid (its weights sum below 1e-20) adds nothing.
    std::vector<double> h{40.0, 7.0}, a{9.1, 30.0};
    smooth_sfhs(h, a, out, grid, fw, 2, 21);
    EXPECT_EQ(out[10], 20.0);
    EXPECT_NEAR(out[5], 20.0 * std::exp(-0.5 * std::pow(0.05 / (0.2 / 2.3548200450309493), 2)), 1e-12);
    EXPECT_EQ(out[21], 0.0);  // beyond n_z: cleared, not filled
    EXPECT_EQ(out[22], 0.0);
    // Nothing to smooth: all 0.
    std::vector<double> zero{0.0, 0.0};
    smooth_sfhs(zero, a, out, grid, fw, 2, 21);
    for (double v : out) EXPECT_EQ(v, 0.0);
}

struct HalphaCase {
    const char* name;
    int physical;   // flag of Hα in the line fit
    double flux;    // each block's Hα flux
    bool zero_old;  // no post-AGB photons (a base without old elements)
};

class StatsHalpha : public ::testing::TestWithParam<HalphaCase> {};

TEST_P(StatsHalpha, BudgetMarkers) {
    const HalphaCase c = GetParam();
    auto s = statstest::fresh_state();
    PopulationSpec spec;
    if (c.zero_old) spec.ages = {1.0e7, 5.0e7, 2.0e8, 6.0e8};
    statstest::build_population(*s, spec);
    s->physical(41) = c.physical;
    for (int b = 0; b < 3; ++b) s->paramfit(21 * 40 + 7 * b + 6) = c.flux;
    s->observed_halpha_flux = 123.0;  // left from before
    run(*s);
    const std::vector<double> budget{s->halpha_ratio.best,
                                     s->halpha_ratio.average,
                                     s->halpha_ratio.deviation,
                                     s->halpha_ratio_reddened.best,
                                     s->halpha_ratio_reddened.average,
                                     s->halpha_ratio_reddened.deviation,
                                     s->halpha_ratio_post_agb.best,
                                     s->halpha_ratio_post_agb.average,
                                     s->halpha_ratio_post_agb.deviation,
                                     s->halpha_ratio_post_agb_reddened.best,
                                     s->halpha_ratio_post_agb_reddened.average,
                                     s->halpha_ratio_post_agb_reddened.deviation,
                                     s->halpha_less_post_agb.best,
                                     s->halpha_less_post_agb.average,
                                     s->halpha_less_post_agb.deviation,
                                     s->halpha_less_post_agb_reddened.best,
                                     s->halpha_less_post_agb_reddened.average,
                                     s->halpha_less_post_agb_reddened.deviation,
                                     s->young_share.best,
                                     s->young_share.average,
                                     s->young_share.deviation,
                                     s->young_share_reddened.best,
                                     s->young_share_reddened.average,
                                     s->young_share_reddened.deviation};
    if (c.physical != 1) {
        for (double v : budget) EXPECT_EQ(v, -999.0);
        EXPECT_EQ(s->observed_halpha_flux, 123.0);
        for (int i = 1; i <= s->nindivid; ++i) EXPECT_EQ(s->solutions.halpha_ratio(i), -999.0);
    } else if (c.flux == 0.0) {
        // Observed flux 0 and no post-AGB light: ψ = 0, no ratio and no ζ.
        EXPECT_EQ(s->halpha_less_post_agb.best, 0.0);
        for (double v : {s->halpha_ratio.best, s->halpha_ratio_reddened.best, s->halpha_ratio_post_agb.best,
                         s->halpha_ratio_post_agb_reddened.best, s->young_share.best, s->young_share_reddened.best,
                         s->young_share.average, s->young_share_reddened.average, s->halpha_ratio.average,
                         s->halpha_ratio_post_agb.average})
            EXPECT_EQ(v, -999.0);
        for (int i = 1; i <= s->nindivid; ++i) {
            EXPECT_EQ(s->solutions.halpha_less_post_agb(i), 0.0);
            EXPECT_EQ(s->solutions.young_share(i), -999.0);
            EXPECT_EQ(s->solutions.young_share_reddened(i), -999.0);
        }
    } else {
        for (double v : budget) EXPECT_NE(v, -999.0);
        EXPECT_EQ(s->observed_halpha_flux, c.flux);
        EXPECT_EQ(s->observed_halpha_error, 2.5);
        EXPECT_DOUBLE_EQ(s->halpha_ratio_reddened.best, s->balmer_flux.best(4) / c.flux);
    }
    // Luminosities and photon rates are formed whatever the line fit found.
    EXPECT_GT(s->log_luminosity.best, 0.0);
    EXPECT_GT(s->log_hydrogen_photon_rate.best, 40.0);
    EXPECT_GT(s->log_hydrogen_photon_rate.average, 40.0);
    EXPECT_EQ(statstest::first_not_finite(*s), "");
}

INSTANTIATE_TEST_SUITE_P(Stats, StatsHalpha,
                         ::testing::Values(HalphaCase{"NotFitted", 0, 25.0, false},
                                           HalphaCase{"FittedZeroFluxPsiZero", 1, 0.0, true},
                                           HalphaCase{"Fitted", 1, 25.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fit quality on a hand-set state: the usable pixels are those of the best
// model; with no degree of freedom every figure divides by 1.
// The galaxy's luminosity takes the nebular strength the model uses: its
// own slot when free (self_con 0); with self_con 1 or 2 the model reads the
// stellar photons and never the slot, which may then hold anything.
TEST(StatsLuminosity, TheNebularSlotCountsOnlyWhenTheModelReadsIt) {
    for (int self_con : {0, 1, 2}) {
        std::vector<std::vector<double>> lum;
        for (double slot_factor : {1.0, 1000.0}) {
            auto s = statstest::fresh_state();
            PopulationSpec spec;
            spec.self_con = self_con;
            statstest::build_population(*s, spec);
            const int slot = s->num_base - s->isnebcpl + 1;
            s->exploded(slot) *= slot_factor;
            for (int i = 1; i <= s->nindivid; ++i) s->popx_now(i, slot) *= slot_factor;
            run(*s);
            std::vector<double> v{s->log_luminosity.best, s->log_luminosity.average};
            for (int i = 1; i <= s->nindivid; ++i) v.push_back(s->solutions.log_luminosity(i));
            lum.push_back(v);
        }
        if (self_con == 0) EXPECT_NE(lum[0], lum[1]);
        else EXPECT_EQ(lum[0], lum[1]) << "self_con " << self_con;
    }
}

TEST(StatsQuality, DegreesOfFreedom) {
    struct Case {
        int numparam, nleffect;
    };
    for (const Case& c : std::vector<Case>{{2, 2}, {4, 0}, {5, 1}, {9, 1}}) {
        auto s = statstest::fresh_state();
        s->nglambda = 6;
        s->nindivid = 2;
        s->numparam = c.numparam;
        s->grfluxes = Vec1<double>{1.0, 2.0, 2.0, 4.0, -1.0, 3.0};
        s->grerrors = Vec1<double>{0.5, 1.0, 1.0, 2.0, 1.0, 0.0};
        s->synthesy = Vec1<double>{1.5, 1.0, 0.0, 5.0, 1.0, 3.0};  // pixel 3 without a best model
        s->solutions.model.resize(2, 6, 0.0);
        const double g[2][6] = {{1.0, 3.0, 2.5, 4.0, 1.0, 1.0}, {2.0, 2.0, 2.0, 2.0, 2.0, 2.0}};
        for (int i = 1; i <= 2; ++i)
            for (int l = 1; l <= 6; ++l) s->solutions.model(i, l) = g[i - 1][l - 1];
        for (Vec1<double>* v :
             {&s->solutions.stellar_extinction, &s->solutions.nebular_extinction, &s->solutions.stellar_velocity,
              &s->solutions.stellar_dispersion, &s->solutions.nebular_velocity, &s->solutions.nebular_dispersion})
            v->assign(2, 1.0);
        stats::fit_quality(*s);
        // Usable pixels 1, 2, 4: n_u = 3, d = 4 - numparam (d = 0 and d < 0 in the last three).
        EXPECT_EQ(s->nleffect, c.nleffect) << c.numparam;
        const double chi2b = 1.0 + 1.0 + 0.25;
        const double div = c.nleffect != 0 ? c.nleffect : 1.0;
        EXPECT_DOUBLE_EQ(s->best_chi_square, chi2b);
        EXPECT_DOUBLE_EQ(s->reduced_chi_square.best, chi2b / div);
        EXPECT_DOUBLE_EQ(s->solutions.chi_square(1), 0.0 + 1.0 + 0.0);
        EXPECT_DOUBLE_EQ(s->solutions.chi_square(2), 4.0 + 0.0 + 1.0);
        EXPECT_DOUBLE_EQ(s->solutions.reduced_chi_square(2), 5.0 / div);
        // The mean deviation of a solution counts pixel 3 (its own model is
        // positive there), the best solution's does not.
        EXPECT_DOUBLE_EQ(s->mean_absolute_deviation.best, 100.0 * (0.5 + 0.5 + 0.25) / div);
        EXPECT_DOUBLE_EQ(s->solutions.mean_absolute_deviation(1), 100.0 * (0.0 + 0.5 + 0.25 + 0.0) / div);
        EXPECT_DOUBLE_EQ(s->solutions.mean_absolute_deviation(2), 100.0 * (1.0 + 0.0 + 0.0 + 0.5) / div);
        EXPECT_DOUBLE_EQ(s->reduced_chi_square.average, (1.0 + 5.0) / 2.0 / div);
        EXPECT_DOUBLE_EQ(s->reduced_chi_square.deviation, 2.0 / div);
        EXPECT_EQ(s->stellar_extinction.deviation, 0.0);
    }
}

// The per-solution table: a header before the first line, whatever the
// verbosity; the frame's own lines only under verbose2.
TEST(StatsReport, TableAndFrame) {
    auto s = statstest::fresh_state();
    PopulationSpec spec;
    spec.N = 2;
    spec.ages = {1.0e9};
    spec.isnebcon = 0;
    statstest::build_population(*s, spec);
    s->popx_now(1, 2) = 0.25;
    s->popx_now(2, 2) = 0.5;
    s->qhc_base(1) = 2.0e-3;
    s->qhe1base(1) = 1.0e-3;
    s->qhe2base(1) = 0.0;
    std::string out = run(*s);
    const std::string head =
        "         "
        "       sum_popx       popxLnow       sum_popm       log_QH__       log_QHe1       log_QHe2       log_QHP_\n";
    ASSERT_EQ(out.find(head), 0u) << out;
    const std::size_t second = out.find('\n', head.size());
    const std::string line1 = out.substr(head.size(), second - head.size());
    const double A = std::pow(10.0, 0.4 * s->solutions.stellar_extinction(1) * s->qlbdnorm);
    const double qh = A * 0.25 * 2.0e-3 / s->fluxnorm(1);
    // Seven E15.5 fields after the arrow: weights, mass, photon rates (linear).
    EXPECT_EQ(line1, "    ---> " + ff::E(0.25, 15, 5) + ff::E(0.25, 15, 5) + ff::E(s->solutions.mass_sum(1), 15, 5) +
                         ff::E(qh, 15, 5) + ff::E(qh / 2.0, 15, 5) + "    0.00000E+00" + ff::E(qh, 15, 5));
    EXPECT_EQ(line1.substr(9, 15), "    0.25000E+00");
    EXPECT_NE(out.find("\n    ---> "), std::string::npos);
    EXPECT_EQ(out.find("[OpenVESKstatistics]"), std::string::npos);

    closeveskstatistics(*s);
    s->verbose2 = 1;
    out = run(*s);
    ASSERT_EQ(out.rfind("\n    [OpenVESKstatistics]\n", 0), 0u) << out;
    const std::string tail = "    ... Statistics computed\n    [OpenVESKstatistics]\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

}  // namespace
}  // namespace vesk
