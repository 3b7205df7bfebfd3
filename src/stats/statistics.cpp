/*
 * Derives the statistics of a fitted population, with the run state as both source and
 * destination. Solution gives the helpers one uniform view of a parameter vector, whether it is
 * the best solution or a row of the population. OpenVESKstatistics sizes the spectrum arrays, then
 * runs the stages in a fixed order. stats_arrays is the single list of what closeveskstatistics
 * releases, so the results can be read only between the opening and the closing call.
 */
#include "stats/statistics.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/messages.h"
#include "common/run_end.h"
#include "stats/stats_stages.h"

namespace vesk {

namespace stats {

// Copies the parameters, so later changes to the state do not reach this object. Row 0 is the best
// solution, rows from 1 up are members of the population, and a row past the last gives all zeros.
Solution::Solution(const modvariabletype& s, int row) {
    // The last slot read is the filling factor, k0 + 8.
    const int need = std::max(k0_of(s) + 8, 1);
    if (row == 0) {
        // The source may hold fewer slots than are needed; only those present are copied, and the
        // resize at the end fills the others with 0.
        const int have = std::min(s.exploded.size(), need);
        p_.assign(s.exploded.data(), s.exploded.data() + have);
    } else if (row <= s.popx_now.rows()) {
        const int have = std::min(s.popx_now.cols(), need);
        p_.reserve(static_cast<std::size_t>(need));
        for (int k = 1; k <= have; ++k) p_.push_back(s.popx_now(row, k));
    }
    p_.resize(static_cast<std::size_t>(need), 0.0);
}

// The weight of element j sits in slot j + 1, because slot 1 is not a weight. Dividing by fluxnorm
// turns an element's photon rate into a rate per unit of its normalised light. An element without
// a positive fluxnorm is left out, as it cannot be divided by.
PhotonRates photon_rates(const modvariabletype& s, const Solution& p, double av, double fill) {
    PhotonRates r;
    for (int j = 1; j <= stellar_count(s); ++j) {
        if (!(s.fluxnorm(j) > 0.0)) continue;
        r.qh += p(j + 1) * s.qhc_base(j) / s.fluxnorm(j);
        r.qhe1 += p(j + 1) * s.qhe1base(j) / s.fluxnorm(j);
        r.qhe2 += p(j + 1) * s.qhe2base(j) / s.fluxnorm(j);
        // The old elements are counted in qh as well, so qhp is a part of qh and not an addition
        // to it.
        if (s.age_base(j) >= kPostAgbAge) r.qhp += p(j + 1) * s.qhc_base(j) / s.fluxnorm(j);
    }
    // Undoes the dimming by extinction: av 1 with qlbdnorm 1 gives a factor of about 2.512. The
    // filling factor enters only when isleakon is 1; otherwise fill is ignored.
    const double f = std::pow(10.0, 0.4 * av * s.qlbdnorm) * (s.isleakon == 1 ? fill : 1.0);
    r.qh *= f;
    r.qhe1 *= f;
    r.qhe2 *= f;
    r.qhp *= f;
    return r;
}

// An element exactly at the limit is not young. Weight counts every young element, photons only
// those with a positive fluxnorm, and neither is corrected for extinction or filling factor,
// unlike photon_rates.
YoungLight young_light(const modvariabletype& s, const Solution& p, double limit) {
    YoungLight y;
    for (int j = 1; j <= stellar_count(s); ++j)
        if (s.age_base(j) < limit) {
            y.weight += p(j + 1);
            if (s.fluxnorm(j) > 0.0) y.photons += p(j + 1) * s.qhc_base(j) / s.fluxnorm(j);
        }
    return y;
}

double nebular_photons(const modvariabletype& s, const Solution& p) {
    // The elements ahead of the nebular one are the stellar ones, hence the count kneb_of(s) - 1.
    return stellar_photon_sum(p, kneb_of(s) - 1, s.fluxnorm, s.qhc_base);
}

double nebular_weight(const modvariabletype& s, const Solution& p) {
    const int kn = kneb_of(s);
    // With self_con 0 the nebular strength is a fitted weight of its own. Otherwise it follows
    // from the stars: a nebular fluxnorm of 0.5 and a photon sum of 0.2 give 0.1, whatever slot kn
    // + 1 holds.
    return s.self_con == 0 ? p(kn + 1) : s.fluxnorm(kn) * nebular_photons(s, p);
}

// Leaves out entries equal to the marker, which would swamp the average: 2, 4 and -999 give 3
// rather than -331. The exact comparison works because a marker is stored as a constant, not
// computed. With no valid entry both results become the marker, so the gap stays visible to later
// users.
void ave_dev_valid(const Vec1<double>& a, int n, double marker, double& ave, double& dev) {
    const AveDev r = ave_dev(
        n, [&](int i) { return a(i); }, [&](int i) { return a(i) != marker; });
    ave = r.count > 0 ? r.ave : marker;
    dev = r.count > 0 ? r.dev : marker;
}

// Takes every entry as it stands, so it suits only arrays that cannot hold a marker.
void ave_dev_all(const Vec1<double>& a, int n, double& ave, double& dev) {
    const AveDev r = ave_dev(
        n, [&](int i) { return a(i); }, [](int) { return true; });
    ave = r.ave;
    dev = r.dev;
}

}  // namespace stats

void OpenVESKstatistics(modvariabletype& s) {
    using namespace stats;
    try {
        // The nebular and power-law elements share the base with the stars: 47 elements with both
        // switched on leave 45 stellar ones.
        s.stellar_count = s.num_base - s.isnebcon - s.isnebcpl;
        if (s.verbose2 == 1) {
            say_blank();
            echo_tag("[OpenVESKstatistics]");
        }

        // A negative count would turn into a huge size in the cast, so it is raised to 0 first.
        const auto N = static_cast<std::size_t>(std::max(s.nindivid, 0));
        const auto n = static_cast<std::size_t>(std::max(s.nglambda, 0));
        // One row per solution and one column per wavelength point, zeroed so that nothing from
        // the previous spectrum shows through.
        for (Mat1<double>* m :
             {&s.solutions.model, &s.solutions.stellar_part, &s.solutions.nebular_part, &s.solutions.power_law_part})
            m->resize(N, n, 0.0);
        for (Vec1<double>* v :
             {&s.solutions.stellar_velocity, &s.solutions.stellar_dispersion, &s.solutions.nebular_velocity,
              &s.solutions.nebular_dispersion, &s.solutions.stellar_extinction, &s.solutions.nebular_extinction,
              &s.solutions.filling_factor})
            v->assign(N, 0.0);
        for (Vec1<double>* v : {&s.dispersion_per_pixel, &s.broadening_buffer, &s.best_stellar_part,
                                &s.best_nebular_part, &s.best_power_law_part})
            v->assign(n, 0.0);

        // The order matters: the model spectra are rebuilt first because the figures are derived
        // from them, and the figure arrays are allocated before the stages that fill them.
        solution_spectra(s);
        log_base_ages(s);
        allocate_figures(s);
        solution_figures(s);
        best_balmer(s);
        halpha_budget(s);
        masses_ages(s);
        histories(s);
        fit_quality(s);
    } catch (const std::bad_alloc&) {
        say4("Allocation would exceed memory limit");
        end_run(kExitError);
    }
}

// Returns pointers into s, valid only while s exists. An array added to the statistics has to be
// listed here too, or closeveskstatistics will not release it and its contents outlast the
// spectrum.
StatsArrays stats_arrays(modvariabletype& s) {
    return {{&s.solutions.stellar_velocity,
             &s.solutions.stellar_dispersion,
             &s.solutions.nebular_velocity,
             &s.solutions.nebular_dispersion,
             &s.solutions.stellar_extinction,
             &s.solutions.nebular_extinction,
             &s.dispersion_per_pixel,
             &s.broadening_buffer,
             &s.best_stellar_part,
             &s.best_nebular_part,
             &s.best_power_law_part,
             &s.solutions.filling_factor,
             &s.log_base_ages,
             &s.best_element_flux,
             &s.best_element_mass_formed,
             &s.best_element_mass_present,
             &s.solutions.total_flux,
             &s.solutions.mass_formed,
             &s.solutions.mass_present,
             &s.solutions.mass_formed_post_agb,
             &s.solutions.mass_present_post_agb,
             &s.solutions.log_mass_formed,
             &s.solutions.log_mass_present,
             &s.solutions.log_mass_formed_post_agb,
             &s.solutions.log_mass_present_post_agb,
             &s.solutions.weight_sum,
             &s.solutions.mass_sum,
             &s.solutions.light_weighted_age,
             &s.solutions.mass_weighted_age,
             &s.solutions.light_weighted_metallicity,
             &s.solutions.mass_weighted_metallicity,
             &s.solutions.light_weighted_log_age,
             &s.solutions.mass_weighted_log_age,
             &s.solutions.log_mass_formed_under_1gyr,
             &s.solutions.log_mass_present_under_1gyr,
             &s.solutions.log_mass_formed_under_5gyr,
             &s.solutions.log_mass_present_under_5gyr,
             &s.solutions.log_luminosity_under_1gyr,
             &s.solutions.log_luminosity_under_5gyr,
             &s.solutions.halpha_ratio,
             &s.solutions.halpha_ratio_reddened,
             &s.solutions.halpha_ratio_post_agb,
             &s.solutions.halpha_ratio_post_agb_reddened,
             &s.solutions.halpha_less_post_agb,
             &s.solutions.halpha_less_post_agb_reddened,
             &s.solutions.young_share,
             &s.solutions.young_share_reddened,
             &s.solutions.log_hydrogen_photon_rate,
             &s.solutions.log_helium_photon_rate,
             &s.solutions.log_ionised_helium_photon_rate,
             &s.solutions.log_post_agb_photon_rate,
             &s.balmer_flux.best,
             &s.balmer_flux.average,
             &s.balmer_flux.deviation,
             &s.balmer_width.best,
             &s.balmer_width.average,
             &s.balmer_width.deviation,
             &s.best_balmer_width_side_windows,
             &s.best_side_window_continuum,
             &s.balmer_flux_post_agb.best,
             &s.balmer_flux_post_agb.average,
             &s.balmer_flux_post_agb.deviation,
             &s.solutions.log_luminosity,
             &s.distinct_log_ages,
             &s.best_light_history,
             &s.best_mass_history,
             &s.light_history_deviation,
             &s.mass_history_deviation,
             &s.smoothing_log_ages,
             &s.smoothing_widths,
             &s.best_smoothed_light_history,
             &s.best_smoothed_log_mass_history,
             &s.best_mass_assembly,
             &s.solutions.chi_square,
             &s.solutions.reduced_chi_square,
             &s.solutions.mean_absolute_deviation},
            {&s.solutions.model, &s.solutions.stellar_part, &s.solutions.nebular_part, &s.solutions.power_law_part,
             &s.solutions.element_flux, &s.solutions.element_mass_formed, &s.solutions.element_mass_present,
             &s.solutions.balmer_flux, &s.solutions.balmer_width, &s.solutions.balmer_flux_post_agb,
             &s.solutions.balmer_width_side_windows, &s.solutions.side_window_continuum, &s.solutions.line_centre_flux,
             &s.solutions.light_history, &s.solutions.mass_history, &s.solutions.smoothed_light_history,
             &s.solutions.smoothed_log_mass_history, &s.solutions.mass_assembly}};
}

void closeveskstatistics(modvariabletype& s) {
    // The list is built afresh from s at each call, and clearing an empty array changes nothing,
    // so a repeated call does no harm. Whatever still reads the results, such as the page or the
    // products, has to be finished before this runs.
    const StatsArrays a = stats_arrays(s);
    for (Mat1<double>* m : a.matrices) m->clear();
    for (Vec1<double>* v : a.vectors) v->clear();
}

}  // namespace vesk
