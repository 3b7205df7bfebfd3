// The best solution's ionising photons and Balmer lines with the population
// averages of the line figures; the Hα budget, the luminosities and the
// photon rates of the best solution with their averages and deviations.

#include <algorithm>
#include <cmath>

#include "stats/stats_stages.h"

namespace vesk::stats {

void best_balmer(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0);
    const Solution x(s, 0);

    // Photon rates (linear here), attenuated like the stellar light.
    const PhotonRates q = photon_rates(s, x, s.gextinct, s.filling_factor);
    // These three fields hold linear rates for now, despite their names. The line fluxes below
    // multiply the hydrogen rate directly and would be wrong with a logarithm.
    s.log_hydrogen_photon_rate.best = q.qh;
    s.log_helium_photon_rate.best = q.qhe1;
    s.log_ionised_helium_photon_rate.best = q.qhe2;
    s.post_agb_photon_rate = q.qhp;

    // The exponent turns an extinction in magnitudes into a factor: a product qlbdnorm * gextinct
    // of 2.5 gives 10, and 0 leaves galsnorm unchanged. The sign is positive because the dimming
    // is undone here.
    const double A = std::pow(10.0, 0.4 * s.qlbdnorm * s.gextinct);
    s.corrected_normalisation = s.galsnorm * A;
    // The nebular light has an extinction of its own, so it can't reuse A. The value 0.0 for
    // isnebcon other than 1 makes products with it vanish.
    s.nebular_corrected_normalisation =
        s.isnebcon == 1 ? s.galsnorm * std::pow(10.0, 0.4 * s.qlbdnorm * s.nebular_extinction.best) : 0.0;

    for (int k = 1; k <= 4; ++k) {
        // Here the exponent is negative, since the line is dimmed: an extinction of 2.5 magnitudes
        // at the line gives 0.1. The scale enters as |x(1)|, so a negative x(1) can't turn the
        // sign of the flux.
        const double att = std::fabs(x(1)) * entry(s.oel_nebf, k) / kLsun7 *
                           std::pow(10.0, -0.4 * s.nebular_extinction.best * entry(s.qlbdline, k));
        s.balmer_flux.best(k) = att * s.log_hydrogen_photon_rate.best;
        // Both fluxes share att, so for a given line they differ only by the ratio of the two
        // photon rates.
        s.balmer_flux_post_agb.best(k) = att * s.post_agb_photon_rate;
    }

    // Equivalent widths of the best solution, on its model spectrum.
    const Span1<const double> synth(s.synthesy.data(), static_cast<std::size_t>(std::max(s.nglambda, 0)));
    for (int k = 1; k <= 4; ++k) {
        // This call comes before the divisions because centre_flux and side_continuum are read
        // from the shared state right after it, and nothing else in the loop sets them.
        measure_balmer(s, synth, k, s.nebular_velocity.best);
        s.balmer_width.best(k) = ratio_or(s.balmer_flux.best(k), s.centre_flux, kStatsMissing);
        // A width needs a positive continuum: a flux of 30 over 10 gives 3. The marker stored
        // otherwise is seen again by the averages loop below.
        if (s.side_continuum > 0.0) {
            s.best_balmer_width_side_windows(k) = s.balmer_flux.best(k) / s.side_continuum;
            s.best_side_window_continuum(k) = s.side_continuum;
        } else {
            s.best_balmer_width_side_windows(k) = kStatsMissing;
        }
    }

    // Population averages and deviations of the line figures.
    for (int k = 1; k <= 4; ++k) {
        // Every solution counts here, so a flux of 0 pulls the average down instead of being left
        // out.
        const AveDev f = ave_dev(
            N, [&](int i) { return s.solutions.balmer_flux(i, k); }, [](int) { return true; });
        s.balmer_flux.average(k) = f.ave;
        s.balmer_flux.deviation(k) = f.dev;
        // The best solution decides for the whole population: if its side-window width is zero or
        // negative, the averages of this line are missing even where single solutions hold a
        // width.
        if (s.best_balmer_width_side_windows(k) <= 0.0) {
            s.balmer_width.average(k) = kStatsMissing;
            s.balmer_width.deviation(k) = kStatsMissing;
        } else {
            // Missing widths are left out, not counted as numbers: widths of 2, missing and 4
            // average to 3 with a count of 2. A count of 0 leaves nothing to average, hence the
            // marker.
            const AveDev e = ave_dev(
                N, [&](int i) { return s.solutions.balmer_width(i, k); },
                [&](int i) { return s.solutions.balmer_width(i, k) != kStatsMissing; });
            s.balmer_width.average(k) = e.count > 0 ? e.ave : kStatsMissing;
            s.balmer_width.deviation(k) = e.count > 0 ? e.dev : kStatsMissing;
        }
        // The selection goes by sign here, not by the marker. Fluxes of 0, 4 and -1 give an
        // average of 2, because 0 is a valid result and -1 is left out.
        const AveDev pg = ave_dev(
            N, [&](int i) { return s.solutions.balmer_flux_post_agb(i, k); },
            [&](int i) { return s.solutions.balmer_flux_post_agb(i, k) >= 0.0; });
        s.balmer_flux_post_agb.average(k) = pg.count > 0 ? pg.ave : kStatsMissing;
        s.balmer_flux_post_agb.deviation(k) = pg.count > 0 ? pg.dev : kStatsMissing;
    }
}

// The Hα ratios depend on the line being usable, while the luminosities and photon rates are
// worked out in either case. The last step replaces the linear rates left by best_balmer with
// logarithms in place, so a second call without best_balmer in between would take the logarithm of
// a logarithm.
void halpha_budget(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), nst = stellar_count(s);
    const Solution x(s, 0);

    // Hα: the population's ratios, then the best solution's.
    double* const budget[] = {&s.halpha_ratio.best,
                              &s.halpha_ratio.average,
                              &s.halpha_ratio.deviation,
                              &s.halpha_ratio_reddened.best,
                              &s.halpha_ratio_reddened.average,
                              &s.halpha_ratio_reddened.deviation,
                              &s.halpha_ratio_post_agb.best,
                              &s.halpha_ratio_post_agb.average,
                              &s.halpha_ratio_post_agb.deviation,
                              &s.halpha_ratio_post_agb_reddened.best,
                              &s.halpha_ratio_post_agb_reddened.average,
                              &s.halpha_ratio_post_agb_reddened.deviation,
                              &s.halpha_less_post_agb.best,
                              &s.halpha_less_post_agb.average,
                              &s.halpha_less_post_agb.deviation,
                              &s.halpha_less_post_agb_reddened.best,
                              &s.halpha_less_post_agb_reddened.average,
                              &s.halpha_less_post_agb_reddened.deviation,
                              &s.young_share.best,
                              &s.young_share.average,
                              &s.young_share.deviation,
                              &s.young_share_reddened.best,
                              &s.young_share_reddened.average,
                              &s.young_share_reddened.deviation};
    // With the line unusable, one loop over the pointer list marks every ratio, share and
    // difference as missing. A new figure set in the other branch needs an entry in that list too,
    // or it would keep the value of an earlier run.
    if (s.physical(balmer_line(4).row) != 1) {
        for (double* v : budget) *v = kStatsMissing;
    } else {
        ave_dev_valid(s.solutions.halpha_ratio, N, kStatsMissing, s.halpha_ratio.average, s.halpha_ratio.deviation);
        ave_dev_valid(s.solutions.halpha_ratio_reddened, N, kStatsMissing, s.halpha_ratio_reddened.average,
                      s.halpha_ratio_reddened.deviation);
        ave_dev_all(s.solutions.halpha_less_post_agb, N, s.halpha_less_post_agb.average,
                    s.halpha_less_post_agb.deviation);
        ave_dev_all(s.solutions.halpha_less_post_agb_reddened, N, s.halpha_less_post_agb_reddened.average,
                    s.halpha_less_post_agb_reddened.deviation);

        // ζ over the solutions with ψ >= 0 (selected by psi_eval for both forms).
        auto zeta = [&](const Vec1<double>& z, double& ave, double& dev) {
            // Both conditions must hold. With differences of 2, -1 and 3 and shares of 0.4, 0.9
            // and missing, only 0.4 is used and the count is 1.
            const AveDev r = ave_dev(
                N, [&](int i) { return z(i); },
                [&](int i) { return s.solutions.halpha_less_post_agb(i) >= 0.0 && z(i) != kStatsMissing; });
            ave = r.count > 0 ? r.ave : kStatsMissing;
            dev = r.count > 0 ? r.dev : kStatsMissing;
        };
        zeta(s.solutions.young_share, s.young_share.average, s.young_share.deviation);
        zeta(s.solutions.young_share_reddened, s.young_share_reddened.average, s.young_share_reddened.deviation);

        // The post-AGB ratios over the solutions where they are not negative
        // (the same solutions for both: they differ by a positive factor).
        const AveDev tp = ave_dev(
            N, [&](int i) { return s.solutions.halpha_ratio_post_agb(i); },
            [&](int i) { return s.solutions.halpha_ratio_post_agb(i) >= 0.0; });
        const AveDev te = ave_dev(
            N, [&](int i) { return s.solutions.halpha_ratio_post_agb_reddened(i); },
            [&](int i) { return s.solutions.halpha_ratio_post_agb_reddened(i) >= 0.0; });
        // One count decides for both pairs, which holds only as long as the two filters accept the
        // same solutions. Changing one filter alone would break this.
        if (tp.count >= 1) {
            s.halpha_ratio_post_agb.average = tp.ave;
            s.halpha_ratio_post_agb.deviation = tp.dev;
            s.halpha_ratio_post_agb_reddened.average = te.ave;
            s.halpha_ratio_post_agb_reddened.deviation = te.dev;
        } else {
            s.halpha_ratio_post_agb.average = s.halpha_ratio_post_agb.deviation =
                s.halpha_ratio_post_agb_reddened.average = s.halpha_ratio_post_agb_reddened.deviation = kStatsMissing;
        }

        // The offset is 840, so entries 846, 853 and 860 are read. The flux is their mean but the
        // error is the largest of the three: fluxes of 3, 4 and 5 give 4, errors of 0.1, 0.3 and
        // 0.2 give 0.3.
        const int at = 21 * 40;
        s.observed_halpha_flux = (s.paramfit(at + 6) + s.paramfit(at + 13) + s.paramfit(at + 20)) / 3.0;
        s.observed_halpha_error = std::max({s.paramerr(at + 6), s.paramerr(at + 13), s.paramerr(at + 20)});

        const double A = std::pow(10.0, 0.4 * s.nebular_extinction.best * entry(s.qlbdline, 4));
        const double F = s.balmer_flux.best(4), P = s.balmer_flux_post_agb.best(4);
        s.halpha_ratio.best = ratio_or(A * F, s.observed_halpha_flux, kStatsMissing);
        s.halpha_ratio_reddened.best = ratio_or(F, s.observed_halpha_flux, kStatsMissing);
        // A negative P is no usable flux, so both forms are marked missing before any division. A
        // P of 0 is kept as a valid result.
        s.halpha_ratio_post_agb.best =
            P >= 0.0 ? ratio_or(A * P, s.observed_halpha_flux, kStatsMissing) : kStatsMissing;
        s.halpha_ratio_post_agb_reddened.best =
            P >= 0.0 ? ratio_or(P, s.observed_halpha_flux, kStatsMissing) : kStatsMissing;
        s.halpha_less_post_agb.best = s.observed_halpha_flux - A * P;
        s.halpha_less_post_agb_reddened.best = s.observed_halpha_flux - P;
        s.young_share.best = ratio_or(F - A * P, s.halpha_less_post_agb.best, kStatsMissing);
        // With F = 6, P = 2 and an observed flux of 10, the share is (6 - 2) / (10 - 2) = 0.5.
        s.young_share_reddened.best = ratio_or(F - P, s.halpha_less_post_agb_reddened.best, kStatsMissing);
    }

    // Luminosity of the best solution at the normalisation wavelength.
    const double G = std::fabs(x(1)) * s.corrected_normalisation;
    // The unit conversion is a product, so in logarithms it is one added offset. masses_ages
    // builds the same offset as C.
    const double U = std::log10(s.fluxunit) + s.log4pid2 - kLogLsun;
    const int kn = kneb_of(s);
    if (s.isnebcon == 1 && kn >= 1) {
        // The stellar weights end just before the nebular component kn, and x(1) is the scale, so
        // indices are shifted by one. For kn = 4 the sum takes x(2) to x(4); for kn = 1 it is
        // empty and W stays 0.
        double W = 0.0;
        for (int m = 1; m <= kn - 1; ++m) W += x(m + 1);
        // The nebular light at lbd_norm carries the solution's scale |x(1)|,
        // as in the spectra and in every solution's luminosity; its strength
        // is the one the model uses.
        s.log_luminosity.best = log_or(
            W * G + s.nebular_corrected_normalisation * std::fabs(x(1)) * nebular_weight(s, x), U, kStatsNoLogLum);
        // Both weights must be positive, or the luminosity is marked as absent. G and
        // young_nebular_weight each carry |x(1)|, so the scale enters each term once. The weights
        // are stored in the shared state, and after the two calls below they belong to the 5 Gyr
        // limit.
        auto lum = [&](double limit) {
            const YoungLight y = young_light(s, x, limit);
            s.young_weight = y.weight;
            s.young_nebular_weight = std::fabs(x(1)) * s.fluxnorm(kn) * y.photons;
            return s.young_weight > 0.0 && s.young_nebular_weight > 0.0
                       ? log_or(s.nebular_corrected_normalisation * s.young_nebular_weight + G * s.young_weight, U,
                                kStatsNoLogLum)
                       : kStatsNoLogLum;
        };
        s.log_luminosity_under_1gyr.best = lum(kPostAgbAge);
        s.log_luminosity_under_5gyr.best = lum(kAgeLimit5Gyr);
    } else {
        s.log_luminosity.best = log_or(G, U, kStatsNoLogLum);
        // Without nebular light only the stellar weight is tested. This form too leaves the weight
        // of the last limit in young_weight.
        auto lum = [&](double limit) {
            s.young_weight = young_light(s, x, limit).weight;
            return s.young_weight > 0.0 ? log_or(G * s.young_weight, U, kStatsNoLogLum) : kStatsNoLogLum;
        };
        s.log_luminosity_under_1gyr.best = lum(kPostAgbAge);
        s.log_luminosity_under_5gyr.best = lum(kAgeLimit5Gyr);
    }
    // This has to follow both branches, since it overrides what they stored when there is no
    // stellar element.
    if (nst < 1) {
        s.young_weight = 0.0;
        s.young_nebular_weight = 0.0;
        s.log_luminosity_under_1gyr.best = s.log_luminosity_under_5gyr.best = kStatsNoLogLum;
    }

    ave_dev_valid(s.solutions.log_luminosity, N, kStatsNoLogLum, s.log_luminosity.average, s.log_luminosity.deviation);
    // The test is on a logarithm, so the population is averaged only if the best solution lies
    // above 1 solar luminosity, where the logarithm is 0.
    if (s.log_luminosity_under_1gyr.best > 0.0) {
        ave_dev_valid(s.solutions.log_luminosity_under_1gyr, N, kStatsNoLogLum, s.log_luminosity_under_1gyr.average,
                      s.log_luminosity_under_1gyr.deviation);
    } else {
        s.log_luminosity_under_1gyr.average = s.log_luminosity_under_1gyr.deviation = kStatsNoLogLum;
    }
    // The two age limits are tested separately, so one can have averages while the other is marked
    // as absent.
    if (s.log_luminosity_under_5gyr.best > 0.0) {
        ave_dev_valid(s.solutions.log_luminosity_under_5gyr, N, kStatsNoLogLum, s.log_luminosity_under_5gyr.average,
                      s.log_luminosity_under_5gyr.deviation);
    } else {
        s.log_luminosity_under_5gyr.average = s.log_luminosity_under_5gyr.deviation = kStatsNoLogLum;
    }

    // Photon rates of the best solution to log10 photons per second.
    s.log_hydrogen_photon_rate.best = log_photon_rate(s, s.log_hydrogen_photon_rate.best);
    s.log_helium_photon_rate.best = log_photon_rate(s, s.log_helium_photon_rate.best);
    s.log_ionised_helium_photon_rate.best = log_photon_rate(s, s.log_ionised_helium_photon_rate.best);
    // The averages are taken over logarithms, so they differ from the logarithm of a mean rate: 50
    // and 52 give 51, whereas the mean of the two linear rates has a logarithm of about 51.7.
    ave_dev_valid(s.solutions.log_hydrogen_photon_rate, N, kStatsNoLogLum, s.log_hydrogen_photon_rate.average,
                  s.log_hydrogen_photon_rate.deviation);
    ave_dev_valid(s.solutions.log_helium_photon_rate, N, kStatsNoLogLum, s.log_helium_photon_rate.average,
                  s.log_helium_photon_rate.deviation);
    ave_dev_valid(s.solutions.log_ionised_helium_photon_rate, N, kStatsNoLogLum,
                  s.log_ionised_helium_photon_rate.average, s.log_ionised_helium_photon_rate.deviation);
}

}  // namespace vesk::stats
