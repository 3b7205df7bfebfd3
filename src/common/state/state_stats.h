#pragma once
// The statistics of the final population of solutions of one spectrum: the
// figures of every solution, of the best solution, and their averages and
// deviations over the population; the star-formation histories and the
// fit-quality figures.
//
// The arrays are sized to the spectrum by OpenVESKstatistics and released by
// closeveskstatistics at the end of the spectrum (empty in between spectra).
// Two-dimensional arrays have the solution as first index:
// solutions.model(i, l) is pixel l of solution i. Balmer-line arrays hold
// Hδ, Hγ, Hβ, Hα in entries 1 .. 4. Markers: -999 for a figure that cannot
// be formed (ratio, mass, mean age or metallicity, equivalent width), -1.0e7
// for a missing log luminosity or log photon rate, -1000 for the log of a
// non-positive smoothed mass history.
#include "common/array1.h"

namespace vesk {

inline constexpr double kStatsMissing = -999.0;     // figure not formed
inline constexpr double kStatsNoLogLum = -1.0e7;    // log luminosity / log photon rate not formed
inline constexpr double kStatsNoLogMass = -1000.0;  // log of a non-positive smoothed mass history

// A figure of the best solution with its average and deviation over the
// solutions (a value each, or an array of values each).
template <class T>
struct BestAverageDeviation {
    T best{}, average{}, deviation{};
};

// The figures of each solution of the final population (entries 1 ..
// nindivid; matrices solutions x columns).
struct SolutionFigures {
    // Spectra (solutions x grid points) and what shapes them.
    Mat1<double> model;                                       // sum of the three parts below
    Mat1<double> stellar_part, nebular_part, power_law_part;  // the stellar, nebular-continuum, power-law part
    Vec1<double> stellar_velocity, stellar_dispersion;        // km/s
    Vec1<double> nebular_velocity, nebular_dispersion;        // km/s
    Vec1<double> stellar_extinction, nebular_extinction;      // A_V, mag
    Vec1<double> filling_factor;                              // 1 without leakage

    // Per stellar element (solutions x stellar elements): flux at lbd_norm,
    // mass formed, mass present.
    Mat1<double> element_flux, element_mass_formed, element_mass_present;
    // Per Balmer line (solutions x 4): predicted fluxes, their equivalent
    // widths, post-AGB predicted fluxes, equivalent widths against the side
    // windows; side-window continuum and line-centre flux (Hδ, Hγ).
    Mat1<double> balmer_flux, balmer_width, balmer_flux_post_agb, balmer_width_side_windows;
    Mat1<double> side_window_continuum, line_centre_flux;

    // Totals over the stellar elements.
    Vec1<double> total_flux, mass_formed, mass_present;
    Vec1<double> mass_formed_post_agb, mass_present_post_agb;  // elements at least 1 Gyr old
    Vec1<double> log_mass_formed, log_mass_present, log_mass_formed_post_agb,
        log_mass_present_post_agb;  // solar masses
    // Masses of the elements younger than 1 and 5 Gyr: the masses, then (from
    // the masses stage on) their log10 in solar masses.
    Vec1<double> log_mass_formed_under_1gyr, log_mass_present_under_1gyr;
    Vec1<double> log_mass_formed_under_5gyr, log_mass_present_under_5gyr;
    Vec1<double> weight_sum, mass_sum;                                   // sum of the stellar weights; present mass
    Vec1<double> light_weighted_age, mass_weighted_age;                  // years
    Vec1<double> light_weighted_metallicity, mass_weighted_metallicity;  // Z
    Vec1<double> light_weighted_log_age, mass_weighted_log_age;          // log10 years
    Vec1<double> log_luminosity;                                         // at lbd_norm, solar units
    Vec1<double> log_luminosity_under_1gyr, log_luminosity_under_5gyr;

    // Hα: predicted over observed (intrinsic and reddened, all elements and
    // the post-AGB ones), observed less the post-AGB prediction, and the
    // young populations' share of it.
    Vec1<double> halpha_ratio, halpha_ratio_reddened, halpha_ratio_post_agb, halpha_ratio_post_agb_reddened;
    Vec1<double> halpha_less_post_agb, halpha_less_post_agb_reddened, young_share, young_share_reddened;

    // Ionising photon rates, log10 photons/s: H, HeI, HeII, H from post-AGB elements.
    Vec1<double> log_hydrogen_photon_rate, log_helium_photon_rate, log_ionised_helium_photon_rate,
        log_post_agb_photon_rate;

    // Star-formation histories (solutions x distinct ages, percent), their
    // smoothed forms on the log-age grid (solutions x (smoothing_points + 2);
    // the mass history in log10) and the cumulative mass assembly.
    Mat1<double> light_history, mass_history;
    Mat1<double> smoothed_light_history, smoothed_log_mass_history;
    Mat1<double> mass_assembly;

    // Fit quality.
    Vec1<double> chi_square, reduced_chi_square;
    Vec1<double> mean_absolute_deviation;  // percent
};

struct PopulationStatistics {
    int stellar_count = 0;  // stellar base elements: num_base - isnebcon - isnebcpl

    SolutionFigures solutions;

    // ---- The best solution's spectra (grid points) and per-element vectors ------------------
    Vec1<double> best_stellar_part, best_nebular_part, best_power_law_part;
    Vec1<double> dispersion_per_pixel;  // the broadening's dispersion; after the spectra the best's stellar one
    Vec1<double> broadening_buffer;     // output buffer of the broadening
    Vec1<double> log_base_ages;         // log10 base ages, raised to the youngest positive (stellar elements)
    // Per stellar element: flux at lbd_norm, mass formed, mass present.
    Vec1<double> best_element_flux, best_element_mass_formed, best_element_mass_present;

    // ---- Balmer lines (entries 1 .. 4) --------------------------------------------------------
    BestAverageDeviation<Vec1<double>> balmer_flux, balmer_width, balmer_flux_post_agb;
    Vec1<double> best_balmer_width_side_windows;  // against the side-window continuum
    Vec1<double> best_side_window_continuum;

    // ---- Star-formation histories -------------------------------------------------------------
    Vec1<double> distinct_log_ages;                                // distinct base ages, then their log10, ascending
    Vec1<double> best_light_history, best_mass_history;            // percent
    Vec1<double> light_history_deviation, mass_history_deviation;  // over the solutions
    Vec1<double> smoothing_log_ages, smoothing_widths;             // smoothing_points + 2: grid and kernel widths (dex)
    Vec1<double> best_smoothed_light_history, best_smoothed_log_mass_history;
    Vec1<double> best_mass_assembly;
    int distinct_age_count = 0;
    int smoothing_points = 0;        // points of the smoothing grid (the arrays hold two more)
    double log_half_mass_age = 0.0;  // log10 age (years) at which the best solution had half its mass

    // ---- Extinction and kinematics --------------------------------------------------------------
    BestAverageDeviation<double> stellar_extinction, nebular_extinction;  // A_V, mag
    BestAverageDeviation<double> stellar_velocity, stellar_dispersion;    // km/s
    BestAverageDeviation<double> nebular_velocity, nebular_dispersion;    // km/s
    double filling_factor = 1.0;                                          // of the best solution

    // ---- Photon rates (log10 photons/s; the best's linear before their stage) and luminosities
    BestAverageDeviation<double> log_hydrogen_photon_rate, log_helium_photon_rate, log_ionised_helium_photon_rate;
    double post_agb_photon_rate = 0.0;  // of the best solution, linear
    BestAverageDeviation<double> log_luminosity, log_luminosity_under_1gyr, log_luminosity_under_5gyr;

    // ---- Hα budget -------------------------------------------------------------------------------
    BestAverageDeviation<double> halpha_ratio, halpha_ratio_reddened, halpha_ratio_post_agb,
        halpha_ratio_post_agb_reddened;
    BestAverageDeviation<double> halpha_less_post_agb, halpha_less_post_agb_reddened, young_share, young_share_reddened;

    // ---- Masses (log10 solar masses), ages and metallicities --------------------------------------
    double best_weight_sum = 0.0, best_mass_sum = 0.0;  // stellar weight sum, present mass
    BestAverageDeviation<double> log_mass_formed, log_mass_present, log_mass_formed_post_agb, log_mass_present_post_agb;
    BestAverageDeviation<double> log_mass_formed_under_1gyr, log_mass_present_under_1gyr;
    BestAverageDeviation<double> log_mass_formed_under_5gyr, log_mass_present_under_5gyr;
    BestAverageDeviation<double> light_weighted_age, mass_weighted_age;                          // years
    BestAverageDeviation<double> light_weighted_log_age, mass_weighted_log_age;                  // log10 years
    BestAverageDeviation<double> light_weighted_metallicity, mass_weighted_metallicity;          // Z
    BestAverageDeviation<double> light_weighted_log_metallicity, mass_weighted_log_metallicity;  // log10 Z/Zsun

    // ---- Fit quality --------------------------------------------------------------------------------
    double best_chi_square = 0.0;
    BestAverageDeviation<double> reduced_chi_square, mean_absolute_deviation;

    // ---- Work values of the stages (the last solution's or the best's) ------------------------------
    double extinction_difference_factor = 1.0;  // 10^(-0.4 (nebular - stellar A_V) q(lbd_norm))
    double youngest_age = 0.0;                  // youngest positive base age (1 when there is none)
    double corrected_normalisation = 0.0, nebular_corrected_normalisation = 0.0;
    double young_weight = 0.0, young_nebular_weight = 0.0;
    double observed_halpha_flux = 0.0, observed_halpha_error = 0.0;
    double line_centre = 0.0, measured_centre = 0.0, measured_value = 0.0, centre_flux = 0.0, side_continuum = 0.0;
    double blue_window_start = 0.0, blue_window_end = 0.0, red_window_start = 0.0, red_window_end = 0.0;
};

}  // namespace vesk
