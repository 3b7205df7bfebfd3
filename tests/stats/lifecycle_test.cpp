// The statistics are sized to each spectrum and released at its end.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "stats/statistics.h"
#include "stats_fixture.h"

namespace vesk {
namespace {

using statstest::PopulationSpec;

// Checks the arrays by shape: N solutions, n pixels and nst stellar elements come from the caller,
// which knows what it built. The number of distinct ages and of grid points is read from the
// state, because the statistics work them out from the ages. The + 2 in np stands for the two end
// points of the smoothing grid.
void expect_extents(const modvariabletype& s, int N, int n, int nst) {
    const int na = s.distinct_age_count, np = s.smoothing_points + 2;
    for (const Mat1<double>* m :
         {&s.solutions.model, &s.solutions.stellar_part, &s.solutions.nebular_part, &s.solutions.power_law_part}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), n);
    }
    for (const Mat1<double>* m :
         {&s.solutions.element_flux, &s.solutions.element_mass_formed, &s.solutions.element_mass_present}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), nst);
    }
    for (const Mat1<double>* m :
         {&s.solutions.balmer_flux, &s.solutions.balmer_width, &s.solutions.balmer_flux_post_agb,
          &s.solutions.balmer_width_side_windows, &s.solutions.side_window_continuum, &s.solutions.line_centre_flux}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), 4);
    }
    // Histories have a column per distinct age, which can be fewer than nst: ages 1.0e8, 1.0e8 +
    // 0.3 and 3.0e9 give 2 columns for 3 elements.
    for (const Mat1<double>* m : {&s.solutions.light_history, &s.solutions.mass_history}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), na);
    }
    for (const Mat1<double>* m :
         {&s.solutions.smoothed_light_history, &s.solutions.smoothed_log_mass_history, &s.solutions.mass_assembly}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), np);
    }
    for (const Vec1<double>* v : {&s.dispersion_per_pixel, &s.broadening_buffer, &s.best_stellar_part,
                                  &s.best_nebular_part, &s.best_power_law_part})
        EXPECT_EQ(v->size(), n);
    for (const Vec1<double>* v :
         {&s.solutions.stellar_velocity, &s.solutions.filling_factor, &s.solutions.mass_formed,
          &s.solutions.log_post_agb_photon_rate, &s.solutions.log_luminosity, &s.solutions.chi_square,
          &s.solutions.reduced_chi_square, &s.solutions.mean_absolute_deviation})
        EXPECT_EQ(v->size(), N);
    // distinct_log_ages is sized by nst, not by the distinct count; its unused tail holds markers,
    // so loops over it must stop at distinct_age_count.
    for (const Vec1<double>* v :
         {&s.log_base_ages, &s.best_element_flux, &s.best_element_mass_present, &s.distinct_log_ages})
        EXPECT_EQ(v->size(), nst);
    for (const Vec1<double>* v :
         {&s.balmer_flux.best, &s.best_balmer_width_side_windows, &s.balmer_flux_post_agb.deviation})
        EXPECT_EQ(v->size(), 4);
    for (const Vec1<double>* v : {&s.best_light_history, &s.light_history_deviation}) EXPECT_EQ(v->size(), na);
    for (const Vec1<double>* v : {&s.smoothing_log_ages, &s.smoothing_widths, &s.best_smoothed_light_history,
                                  &s.best_smoothed_log_mass_history, &s.best_mass_assembly})
        EXPECT_EQ(v->size(), np);
}

// Goes through the list from stats_arrays, so an array left out of that list would not be checked
// here. The list holds pointers into s and is valid only as long as s is.
void expect_released(modvariabletype& s) {
    const StatsArrays a = stats_arrays(s);
    for (const Vec1<double>* v : a.vectors) EXPECT_TRUE(v->empty());
    for (const Mat1<double>* m : a.matrices) EXPECT_TRUE(m->empty());
}

TEST(StatsLifecycle, EachSpectrumSizedAnewAndReleasedSilently) {
    auto s = statstest::fresh_state();
    // Released before any statistics, and twice: nothing printed.
    testing::internal::CaptureStdout();
    closeveskstatistics(*s);
    closeveskstatistics(*s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    struct Spectrum {
        int N, points;
        std::vector<double> ages;
    };
    // Both spectra use the same state. From the first to the second the solutions grow from 5 to 7
    // while pixels shrink from 1001 to 801 and elements from 4 to 3, so a size kept from before
    // shows up in either direction.
    for (const Spectrum& sp :
         {Spectrum{5, 1001, {1.0e8, 5.0e8, 2.0e9, 8.0e9}}, Spectrum{7, 801, {1.0e8, 1.0e8 + 0.3, 3.0e9}}}) {
        PopulationSpec spec;
        spec.N = sp.N;
        spec.points = sp.points;
        spec.ages = sp.ages;
        statstest::build_population(*s, spec);
        // The statistics may print a report of the distinct ages even when not verbose; it is
        // captured and dropped here. The release gets a capture of its own below, which must stay
        // empty.
        testing::internal::CaptureStdout();
        OpenVESKstatistics(*s);
        testing::internal::GetCapturedStdout();
        expect_extents(*s, sp.N, sp.points, static_cast<int>(sp.ages.size()));
        EXPECT_EQ(statstest::first_not_finite(*s), "");

        testing::internal::CaptureStdout();
        closeveskstatistics(*s);
        closeveskstatistics(*s);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        expect_released(*s);
    }
    // Ninety-four different arrays.
    const StatsArrays a = stats_arrays(*s);
    // Gathers the addresses of vectors and matrices in one set. An array listed twice would leave
    // the list sizes right but bring the set down to 93.
    std::set<const void*> distinct(a.vectors.begin(), a.vectors.end());
    distinct.insert(a.matrices.begin(), a.matrices.end());
    // A new array in the statistics changes these counts: 76 vectors and 18 matrices make the 94
    // addresses.
    EXPECT_EQ(a.vectors.size(), 76u);
    EXPECT_EQ(a.matrices.size(), 18u);
    EXPECT_EQ(distinct.size(), 94u);
}

}  // namespace
}  // namespace vesk
