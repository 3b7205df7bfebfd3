/*
 * Times the writing of one fitted spectrum's FITS products. Export_FITS receives only four output
 * paths, so the fit itself reaches it through the shared run state mv, which fitted_state must
 * have filled with synthetic values before the timed loop starts. Filling the state, creating the
 * temporary directory and removing it all happen outside the loop. Each iteration passes the same
 * four paths, so the directory does not gain new names as iterations add up.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/run_state.h"
#include "products/fits_export.h"

namespace {

using vesk::mv;

// The state of a fitted spectrum of N solutions on the default model grid
// (7001 points), 150 stellar base elements and the nebular one; the values
// vary from pixel to pixel and from solution to solution (the medians sort
// real data), their meaning does not matter here.
void fitted_state(int N) {
    // mv is global and this function runs again for each population size, so the reset keeps
    // settings and array sizes of an earlier run from carrying over.
    vesk::reset_run_state();
    // B counts the nebular element as well as the 150 stellar ones, and each solution holds B
    // values plus seven more, so P = 158.
    const int n = 7001, B = 151, P = B + 7;
    mv.nindivid = N;
    mv.nglambda = n;
    mv.num_base = B;
    mv.isnebcon = 1;
    mv.isnebcpl = 0;
    mv.isleakon = 0;
    mv.numparam = P;
    mv.galsnorm = 1.0;
    mv.fluxunit = 1.0;
    mv.arq_logs = "NONE";
    // Values stay between 0.5 and 1.5, so none is zero or negative; wave(1, 1) = 1 + 0.5
    // sin(0.381), about 1.19.
    auto wave = [](int a, int b) { return 1.0 + 0.5 * std::sin(0.37 * a + 0.011 * b); };
    for (vesk::Vec1<double>* a :
         {&mv.grlambda, &mv.grfluxes, &mv.grerrors, &mv.grmasked, &mv.synthesy, &mv.best_stellar_part,
          &mv.best_nebular_part, &mv.best_power_law_part, &mv.dispersion_per_pixel})
        a->assign(n, 1.0);
    // Replaces the placeholder ones just assigned to grlambda with a rising grid. Indices start at
    // 1, so k = 1 gives 2750 and k = 7001 gives 9750.
    for (int k = 1; k <= n; ++k) mv.grlambda(k) = 2750.0 + (k - 1);
    mv.solutions.model.resize(N, n);
    // Solutions are the rows and pixels the columns, the opposite of s_fluxes below, which has
    // pixels as rows and base elements as columns.
    for (int i = 1; i <= N; ++i)
        for (int k = 1; k <= n; ++k) mv.solutions.model(i, k) = wave(i, k);
    mv.s_fluxes.resize(n, B, 1.0);
    for (vesk::Vec1<double>* a : {&mv.qhc_base, &mv.age_base, &mv.met_base, &mv.alphbase}) a->assign(B, 1.0);
    // These have B - 1 = 150 entries, one per stellar element, while the four arrays above also
    // cover the nebular one.
    for (vesk::Vec1<double>* a : {&mv.best_element_mass_present, &mv.best_element_mass_formed, &mv.log_base_ages})
        a->assign(B - 1, 1.0);
    // Longer than the B = 151 elements in use; the length does not follow B.
    mv.fluxnorm.assign(2000, 1.0);
    mv.exploded.assign(2000, 0.5);
    mv.popx_now.resize(N, P);
    mv.solutions.element_mass_present.resize(N, B - 1);
    mv.solutions.element_mass_formed.resize(N, B - 1);
    for (int i = 1; i <= N; ++i) {
        for (int k = 1; k <= P; ++k) mv.popx_now(i, k) = wave(i, k);
        // The arguments of wave are swapped against popx_now, so the two patterns differ: for i =
        // 1, k = 2 the population gets about 1.19 and both mass matrices get about 1.34.
        for (int k = 1; k <= B - 1; ++k)
            mv.solutions.element_mass_present(i, k) = mv.solutions.element_mass_formed(i, k) = wave(k, i);
    }
    // One entry per solution, so the length must follow N just as the row counts of the matrices
    // above do.
    for (vesk::Vec1<double>* a : {&mv.solutions.light_weighted_age,
                                  &mv.solutions.mass_weighted_age,
                                  &mv.solutions.light_weighted_log_age,
                                  &mv.solutions.mass_weighted_log_age,
                                  &mv.solutions.light_weighted_metallicity,
                                  &mv.solutions.mass_weighted_metallicity,
                                  &mv.solutions.log_mass_formed,
                                  &mv.solutions.log_mass_present,
                                  &mv.solutions.log_mass_formed_post_agb,
                                  &mv.solutions.log_mass_present_post_agb,
                                  &mv.solutions.log_mass_formed_under_1gyr,
                                  &mv.solutions.log_mass_present_under_1gyr,
                                  &mv.solutions.log_mass_formed_under_5gyr,
                                  &mv.solutions.log_mass_present_under_5gyr,
                                  &mv.solutions.log_luminosity,
                                  &mv.solutions.log_luminosity_under_1gyr,
                                  &mv.solutions.log_luminosity_under_5gyr,
                                  &mv.solutions.chi_square,
                                  &mv.solutions.weight_sum,
                                  &mv.solutions.mass_sum,
                                  &mv.solutions.stellar_extinction,
                                  &mv.solutions.nebular_extinction,
                                  &mv.solutions.stellar_velocity,
                                  &mv.solutions.stellar_dispersion,
                                  &mv.solutions.nebular_velocity,
                                  &mv.solutions.nebular_dispersion,
                                  &mv.solutions.log_hydrogen_photon_rate,
                                  &mv.solutions.log_helium_photon_rate,
                                  &mv.solutions.log_ionised_helium_photon_rate,
                                  &mv.solutions.log_post_agb_photon_rate,
                                  &mv.solutions.halpha_ratio,
                                  &mv.solutions.halpha_ratio_reddened,
                                  &mv.solutions.halpha_ratio_post_agb,
                                  &mv.solutions.halpha_ratio_post_agb_reddened,
                                  &mv.solutions.halpha_less_post_agb,
                                  &mv.solutions.halpha_less_post_agb_reddened,
                                  &mv.solutions.young_share,
                                  &mv.solutions.young_share_reddened})
        a->assign(N, 1.0);
    // Four columns per solution, matching the four-entry best, average and deviation vectors
    // filled below.
    for (vesk::Mat1<double>* m :
         {&mv.solutions.balmer_flux, &mv.solutions.balmer_width, &mv.solutions.balmer_flux_post_agb})
        m->resize(N, 4, 1.0);
    for (vesk::Vec1<double>* a : {&mv.balmer_flux.best, &mv.balmer_flux.average, &mv.balmer_flux.deviation,
                                  &mv.balmer_width.best, &mv.balmer_width.average, &mv.balmer_width.deviation})
        a->assign(4, 1.0);
}

// The four images of one spectrum written into a temporary directory:
// Export_FITS at the default population (7) and at the largest (100).
void BM_Export_FITS(benchmark::State& state) {
    // The benchmark argument becomes mv.nindivid and sets every per-solution size.
    fitted_state(static_cast<int>(state.range(0)));
    // mkdtemp replaces the six X characters in place, which is why dir is a modifiable string;
    // afterwards it holds the real directory name.
    std::string dir = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        // Returning here skips the timed loop, and there is no directory to remove yet.
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string stem = dir + "/gal";
    for (auto _ : state) vesk::Export_FITS(stem + "_1D.fits", stem + "_DE.fits", stem + "_EL.fits", stem + "_ST.fits");
    // Runs once the loop has ended and the timer has stopped, so deleting the files does not
    // count.
    std::filesystem::remove_all(dir);
}
// Two sizes, so the times show how the cost grows with the number of solutions.
BENCHMARK(BM_Export_FITS)->Arg(7)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
