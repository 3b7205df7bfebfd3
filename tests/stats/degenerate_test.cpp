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

// Pairs one way of emptying a population with the values the statistics must then report. spec
// changes the PopulationSpec before the state is built, alter edits the built state, and check
// reads the results and the captured output once OpenVESKstatistics has run. Ages and switches go
// in through spec; weights, fitted parameters and masks are edited in alter, because they live in
// the built state.
struct Degenerate {
    const char* name;
    std::function<void(PopulationSpec&)> spec;
    std::function<void(modvariabletype&)> alter;
    std::function<void(const modvariabletype&, const std::string&)> check;
};

// Row 0 means the best solution, held in exploded; another row is that solution in popx_now.
// Stellar weights start at slot 2, hence j + 1. num_base also counts the nebular components, so
// subtracting the two flags keeps their weights: with num_base 6 and both flags 1, slots 2 to 5
// are cleared.
void zero_stellar_weights(modvariabletype& s, int row) {
    const int nst = s.num_base - s.isnebcon - s.isnebcpl;
    for (int j = 1; j <= nst; ++j) {
        if (row == 0)
            s.exploded(j + 1) = 0.0;
        else
            s.popx_now(row, j + 1) = 0.0;
    }
}

// Built once on first use and returned by reference, so the test body and the name generator index
// the same rows. A row's position is its test parameter.
const std::vector<Degenerate>& cases() {
    static const std::vector<Degenerate> all{
        {"NoStellarElement", [](PopulationSpec& p) { p.ages.clear(); }, [](modvariabletype&) {},
         [](const modvariabletype& s, const std::string&) {
             EXPECT_EQ(s.stellar_count, 0);
             EXPECT_EQ(s.log_base_ages.size(), 0);
             EXPECT_EQ(s.solutions.element_flux.cols(), 0);
             EXPECT_EQ(s.distinct_age_count, 0);
             EXPECT_EQ(s.smoothing_points, 0);
             // The grid has two end points beyond smoothing_points, so with 0 points its length is
             // still 2. The ends hold 0 for light and assembly, and -1000 for the log of mass.
             EXPECT_EQ(s.smoothing_log_ages, (Vec1<double>{0.0, 0.0}));
             EXPECT_EQ(s.best_smoothed_light_history, (Vec1<double>{0.0, 0.0}));
             EXPECT_EQ(s.best_smoothed_log_mass_history, (Vec1<double>{-1000.0, -1000.0}));
             EXPECT_EQ(s.best_mass_assembly, (Vec1<double>{0.0, 0.0}));
             EXPECT_EQ(s.log_half_mass_age, -999.0);
             for (double v :
                  {s.log_mass_present.best, s.log_mass_formed.best, s.log_mass_present_post_agb.best,
                   s.log_mass_present_under_1gyr.best, s.log_mass_present_under_5gyr.best, s.light_weighted_age.best,
                   s.light_weighted_metallicity.best, s.light_weighted_log_metallicity.best, s.mass_weighted_age.best,
                   s.log_mass_present.average, s.light_weighted_age.average, s.light_weighted_log_metallicity.average})
                 EXPECT_EQ(v, -999.0);
             // Luminosities and photon rates have their own marker, -1.0e7, apart from the -999 of
             // masses, ages and metallicities. Code that skips missing values must compare with
             // the right one.
             for (double v : {s.log_luminosity_under_1gyr.best, s.log_luminosity_under_5gyr.best,
                              s.log_hydrogen_photon_rate.best, s.log_helium_photon_rate.best,
                              s.log_hydrogen_photon_rate.average, s.log_luminosity_under_1gyr.average})
                 EXPECT_EQ(v, -1.0e7);
             // mass_formed is linear, so its empty sum is a plain 0; the mean age and the log rate
             // have no value without stars and are marked.
             for (int i = 1; i <= s.nindivid; ++i) {
                 EXPECT_EQ(s.solutions.mass_formed(i), 0.0);
                 EXPECT_EQ(s.solutions.light_weighted_age(i), -999.0);
                 EXPECT_EQ(s.solutions.log_hydrogen_photon_rate(i), -1.0e7);
                 EXPECT_GT(s.solutions.log_luminosity(i), 0.0);  // the nebular light alone
             }
         }},
        {"NoYoungPopulation",
         [](PopulationSpec& p) {
             // The youngest age sits exactly on the 1 Gyr limit. The markers expected below
             // therefore also pin that the cut leaves out an element of exactly 1.0e9.
             p.ages = {1.0e9, 2.0e9, 5.0e9, 1.0e10};
         },
         [](modvariabletype&) {},
         [](const modvariabletype& s, const std::string&) {
             for (int i = 1; i <= s.nindivid; ++i) {
                 EXPECT_EQ(s.solutions.log_mass_formed_under_1gyr(i), -999.0);
                 EXPECT_EQ(s.solutions.log_mass_present_under_1gyr(i), -999.0);
                 // All four elements count as post-AGB, the one at 1.0e9 included, so this mass
                 // must equal the total exactly.
                 EXPECT_EQ(s.solutions.log_mass_formed_post_agb(i), s.solutions.log_mass_formed(i));
                 EXPECT_EQ(s.solutions.log_luminosity_under_1gyr(i), -1.0e7);
             }
             // With no valid solution the deviation is the marker too, not 0, which would read as
             // perfect agreement between solutions.
             for (double v : {s.log_mass_present_under_1gyr.average, s.log_mass_present_under_1gyr.deviation,
                              s.log_mass_formed_under_1gyr.average, s.log_mass_formed_under_1gyr.deviation,
                              s.log_mass_present_under_1gyr.best, s.log_mass_formed_under_1gyr.best})
                 EXPECT_EQ(v, -999.0);
             for (double v : {s.log_luminosity_under_1gyr.best, s.log_luminosity_under_1gyr.average,
                              s.log_luminosity_under_1gyr.deviation})
                 EXPECT_EQ(v, -1.0e7);
             EXPECT_GT(s.log_luminosity_under_5gyr.best, 0.0);  // younger than 5 Gyr there are
             EXPECT_GT(s.log_mass_present_post_agb.best, 0.0);
         }},
        {"ZeroHistories", [](PopulationSpec&) {},
         [](modvariabletype& s) {
             // Only the best solution and solution 1 lose their stars. The others keep theirs, so
             // the averages still have valid values to work on.
             zero_stellar_weights(s, 0);
             zero_stellar_weights(s, 1);
         },
         [](const modvariabletype& s, const std::string&) {
             EXPECT_EQ(s.best_weight_sum, 0.0);
             // Running to smoothing_points + 2 takes in both end points. A history of 0 has no
             // finite log, so the log mass history holds -1000 at each point.
             for (int k = 1; k <= s.smoothing_points + 2; ++k) {
                 EXPECT_EQ(s.best_smoothed_light_history(k), 0.0);
                 EXPECT_EQ(s.best_smoothed_log_mass_history(k), -1000.0);
                 EXPECT_EQ(s.best_mass_assembly(k), 0.0);
                 EXPECT_EQ(s.solutions.smoothed_light_history(1, k), 0.0);
                 EXPECT_EQ(s.solutions.smoothed_log_mass_history(1, k), -1000.0);
                 EXPECT_EQ(s.solutions.mass_assembly(1, k), 0.0);
             }
             // The grid follows the ages of the base, not the weights, so it keeps its inner
             // points even when the weights are 0.
             EXPECT_GT(s.smoothing_points, 0);
             EXPECT_EQ(s.log_half_mass_age, -999.0);
             for (double v : {s.light_weighted_age.best, s.light_weighted_log_age.best,
                              s.mass_weighted_metallicity.best, s.log_mass_present.best})
                 EXPECT_EQ(v, -999.0);
             // A light history is a percentage of the solution's weight sum, here 0 / 0, and must
             // come out as 0.
             for (int j = 1; j <= s.distinct_age_count; ++j) EXPECT_EQ(s.solutions.light_history(1, j), 0.0);
             // Solution 1 has no stellar light: its means are missing and
             // take no part in the averages.
             EXPECT_EQ(s.solutions.light_weighted_age(1), -999.0);
             EXPECT_EQ(s.solutions.log_hydrogen_photon_rate(1), -1.0e7);
             // The expected mean starts at solution 2 and divides by nindivid - 1. Had the marker
             // been counted, the result would be (sum - 999) / nindivid.
             double sum = 0.0;
             for (int i = 2; i <= s.nindivid; ++i) sum += s.solutions.light_weighted_age(i);
             EXPECT_NEAR(s.light_weighted_age.average, sum / (s.nindivid - 1), 1e-12 * sum);
             // A single -1.0e7 let into the average would drive it far below 0, so the bound of 40
             // shows that the marker was left out.
             EXPECT_GT(s.log_hydrogen_photon_rate.average, 40.0);
         }},
        {"FillingFactorZero",
         [](PopulationSpec& p) {
             p.isleakon = 1;
             p.self_con = 1;
         },
         [](modvariabletype& s) {
             // The filling factor sits at k0 + 8, and k0 moves with isnebcpl. Both the best
             // solution and the rows of popx_now use this layout.
             const int k0 = s.num_base + s.isnebcpl;
             s.exploded(k0 + 8) = 0.0;
             for (int i = 1; i <= s.nindivid; ++i) s.popx_now(i, k0 + 8) = 0.0;
         },
         [](const modvariabletype& s, const std::string&) {
             for (int i = 1; i <= s.nindivid; ++i) {
                 EXPECT_EQ(s.solutions.filling_factor(i), 0.0);
                 for (double v :
                      {s.solutions.log_hydrogen_photon_rate(i), s.solutions.log_helium_photon_rate(i),
                       s.solutions.log_ionised_helium_photon_rate(i), s.solutions.log_post_agb_photon_rate(i)})
                     EXPECT_EQ(v, -1.0e7);
                 // These zeros are measured values: without nebular light there is no line, but
                 // there is still a continuum to divide by. A width that cannot be formed is -999
                 // instead, as in the next case.
                 for (int k = 1; k <= 4; ++k) {
                     EXPECT_EQ(s.solutions.balmer_flux(i, k), 0.0);
                     EXPECT_EQ(s.solutions.balmer_width(i, k), 0.0);
                 }
                 // ASSERT leaves the check at the first bad pixel instead of reporting each one on
                 // the grid.
                 for (int l = 1; l <= s.nglambda; ++l) ASSERT_EQ(s.solutions.nebular_part(i, l), 0.0);
             }
             for (double v : {s.log_hydrogen_photon_rate.best, s.log_hydrogen_photon_rate.average,
                              s.log_hydrogen_photon_rate.deviation})
                 EXPECT_EQ(v, -1.0e7);
             EXPECT_EQ(s.balmer_flux.best(4), 0.0);
         }},
        {"LineCentreOffTheGrid", [](PopulationSpec&) {},
         [](modvariabletype& s) {
             // paramfit holds 21 values per line in three blocks of 7. The 23 lines before this
             // one take 483 values, so the centres are at 484, 491 and 498.
             for (int b = 0; b < 3; ++b) s.paramfit(21 * 23 + 7 * b + 1) = 9000.0;  // Hβ found at 9000 Å
         },
         [](const modvariabletype& s, const std::string& out) {
             EXPECT_NE(out.find("[StatsReNorm] λ is out of range"), std::string::npos);
             for (int i = 1; i <= s.nindivid; ++i) {
                 EXPECT_EQ(s.solutions.balmer_width(i, 3), -999.0);
                 EXPECT_GT(s.solutions.balmer_width_side_windows(i, 3), 0.0);  // the windows stay at their rest places
                 EXPECT_GT(s.solutions.balmer_width(i, 4), 0.0);
             }
             EXPECT_EQ(s.balmer_width.best(3), -999.0);
             EXPECT_GT(s.best_balmer_width_side_windows(3), 0.0);
             EXPECT_EQ(s.balmer_width.average(3), -999.0);  // no solution has a width left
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
                 EXPECT_EQ(s.solutions.balmer_width_side_windows(i, 3), -999.0);
                 EXPECT_GT(s.solutions.balmer_width(i, 3), 0.0);
             }
             EXPECT_EQ(s.best_balmer_width_side_windows(3), -999.0);
             EXPECT_EQ(s.best_side_window_continuum(3), 0.0);
             // The average is missing although each solution has a width at its fitted centre. In
             // the case before, the side-window width was the one present and the average was
             // missing too, so either gap is enough.
             EXPECT_EQ(s.balmer_width.average(3), -999.0);
             EXPECT_EQ(s.balmer_width.deviation(3), -999.0);
             EXPECT_GT(s.balmer_width.average(4), 0.0);
         }},
    };
    return all;
}

class StatsDegenerate : public ::testing::TestWithParam<std::size_t> {};

// Each row runs with the flag at 1 and at 0, since a run that forced one value would pass unseen
// if only that value were tried. State and spec are made anew for each flag, so nothing carries
// over from the first run.
TEST_P(StatsDegenerate, FiniteMarkedAndFlagUntouched) {
    const Degenerate& c = cases()[GetParam()];
    for (int flag : {1, 0}) {
        auto s = statstest::fresh_state();
        PopulationSpec spec;
        c.spec(spec);
        statstest::build_population(*s, spec);
        c.alter(*s);
        s->iskeepon = flag;
        // The capture encloses only the statistics, so check searches their own messages, and it
        // is closed before the expectations run.
        testing::internal::CaptureStdout();
        OpenVESKstatistics(*s);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s->iskeepon, flag) << c.name;
        EXPECT_EQ(statstest::first_not_finite(*s), "") << c.name;
        c.check(*s, out);
    }
}

// The range is half open, 0 to 5, and must grow with the table or a new row is not run. Names have
// to be unique and alphanumeric for GoogleTest to accept them.
INSTANTIATE_TEST_SUITE_P(Stats, StatsDegenerate, ::testing::Range<std::size_t>(0, 6),
                         [](const auto& info) { return std::string(cases()[info.param].name); });

}  // namespace
}  // namespace vesk
