// Masses, mean ages and metallicities: the best solution's per-element
// vectors and figures, the per-solution masses in logarithms, and the
// averages and deviations over the population.

#include <algorithm>
#include <cmath>

#include "stats/stats_stages.h"

namespace vesk::stats {

// The element loop for the best solution comes first, because the mass sums and weighted means
// further down read its vectors and totals, as does histories. It scales with
// corrected_normalisation, which best_balmer sets. Some per-solution masses are turned into
// logarithms in place, so the function may run only once on the same set of solutions.
void masses_ages(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), nst = stellar_count(s);
    const Solution x(s, 0);
    // Adding C to a logarithm applies the flux unit, the distance term and the solar luminosity in
    // one step.
    const double C = std::log10(s.fluxunit) + s.log4pid2 - kLogLsun;

    // The best solution per stellar element, normalised by the sum of the
    // stellar weights (a vector whose stellar sum is 0 is 0).
    double S = 0.0;
    // The full sum must be known before the first share is taken, hence a pass of its own. Index m
    // + 1 skips the scale in x(1).
    for (int m = 1; m <= nst; ++m) S += x(m + 1);
    s.best_weight_sum = 0.0;
    s.best_mass_sum = 0.0;
    for (int m = 1; m <= nst; ++m) {
        // The shares add up to the scaled normalisation. With a normalisation of 2, x(1) = 3 and
        // weights 1 and 3, S is 4 and the fluxes are 1.5 and 4.5, together 6.
        s.best_element_flux(m) = S > 0.0 ? s.corrected_normalisation * x(1) * x(m + 1) / S : 0.0;
        // Dividing by the element's fluxnorm turns flux into mass formed, and mst_base then scales
        // it to the mass present: 4.5 / 1.5 = 3 formed, and with 0.5 it is 1.5 present. A fluxnorm
        // that is not positive gives 0 instead of a division by zero.
        s.best_element_mass_formed(m) = s.fluxnorm(m) > 0.0 ? s.best_element_flux(m) / s.fluxnorm(m) : 0.0;
        s.best_element_mass_present(m) = s.best_element_mass_formed(m) * s.mst_base(m);
        // The raw weights are summed, not the shares, so the light-weighted means below must
        // divide by this total.
        s.best_weight_sum += x(m + 1);
        s.best_mass_sum += s.best_element_mass_present(m);
    }

    // Per-solution masses to log10 solar masses.
    for (int i = 1; i <= N; ++i) {
        s.solutions.log_mass_present(i) = log_or(s.solutions.mass_present(i), C, kStatsMissing);
        s.solutions.log_mass_formed(i) = log_or(s.solutions.mass_formed(i), C, kStatsMissing);
        // The two masses are valid together or not at all: 100 and 0 make both missing. The inputs
        // are taken by value, so the outputs may be the same elements.
        auto pair = [&](double mi, double mc, double& lmi, double& lmc) {
            const bool both = mi > 0.0 && mc > 0.0;
            lmi = both ? std::log10(mi) + C : kStatsMissing;
            lmc = both ? std::log10(mc) + C : kStatsMissing;
        };
        pair(s.solutions.mass_formed_post_agb(i), s.solutions.mass_present_post_agb(i),
             s.solutions.log_mass_formed_post_agb(i), s.solutions.log_mass_present_post_agb(i));
        // These vectors hold linear masses up to this point and logarithms afterwards, whatever
        // their names say.
        pair(s.solutions.log_mass_formed_under_1gyr(i), s.solutions.log_mass_present_under_1gyr(i),
             s.solutions.log_mass_formed_under_1gyr(i), s.solutions.log_mass_present_under_1gyr(i));
        pair(s.solutions.log_mass_formed_under_5gyr(i), s.solutions.log_mass_present_under_5gyr(i),
             s.solutions.log_mass_formed_under_5gyr(i), s.solutions.log_mass_present_under_5gyr(i));
    }
    // The averages must follow the loop above, which supplies the logarithms and the markers to be
    // left out.
    ave_dev_valid(s.solutions.log_mass_present, N, kStatsMissing, s.log_mass_present.average,
                  s.log_mass_present.deviation);
    ave_dev_valid(s.solutions.log_mass_formed, N, kStatsMissing, s.log_mass_formed.average,
                  s.log_mass_formed.deviation);
    ave_dev_valid(s.solutions.log_mass_present_post_agb, N, kStatsMissing, s.log_mass_present_post_agb.average,
                  s.log_mass_present_post_agb.deviation);
    ave_dev_valid(s.solutions.log_mass_formed_post_agb, N, kStatsMissing, s.log_mass_formed_post_agb.average,
                  s.log_mass_formed_post_agb.deviation);
    ave_dev_valid(s.solutions.log_mass_present_under_1gyr, N, kStatsMissing, s.log_mass_present_under_1gyr.average,
                  s.log_mass_present_under_1gyr.deviation);
    ave_dev_valid(s.solutions.log_mass_formed_under_1gyr, N, kStatsMissing, s.log_mass_formed_under_1gyr.average,
                  s.log_mass_formed_under_1gyr.deviation);
    ave_dev_valid(s.solutions.log_mass_present_under_5gyr, N, kStatsMissing, s.log_mass_present_under_5gyr.average,
                  s.log_mass_present_under_5gyr.deviation);
    ave_dev_valid(s.solutions.log_mass_formed_under_5gyr, N, kStatsMissing, s.log_mass_formed_under_5gyr.average,
                  s.log_mass_formed_under_5gyr.deviation);

    // Masses of the best solution.
    double mc = 0.0, mi = 0.0, mcp = 0.0, mip = 0.0, mc1 = 0.0, mi1 = 0.0, mc5 = 0.0, mi5 = 0.0;
    for (int m = 1; m <= nst; ++m) {
        mc += s.best_element_mass_present(m);
        mi += s.best_element_mass_formed(m);
        // An age equal to kPostAgbAge belongs to the older group. Each element falls into exactly
        // one of the two groups, so mcp + mc1 equals mc up to rounding.
        if (s.age_base(m) >= kPostAgbAge) {
            mcp += s.best_element_mass_present(m);
            mip += s.best_element_mass_formed(m);
        } else {
            mc1 += s.best_element_mass_present(m);
            mi1 += s.best_element_mass_formed(m);
        }
        // This is a separate test, not a further else, because an element can count here as well
        // as in one of the groups above.
        if (s.age_base(m) < kAgeLimit5Gyr) {
            mc5 += s.best_element_mass_present(m);
            mi5 += s.best_element_mass_formed(m);
        }
    }
    // A group with no element in it sums to 0, which has no logarithm, so a fallback is passed
    // with each sum.
    s.log_mass_present.best = log_or(mc, C, kStatsMissing);
    s.log_mass_formed.best = log_or(mi, C, kStatsMissing);
    s.log_mass_present_post_agb.best = log_or(mcp, C, kStatsMissing);
    s.log_mass_formed_post_agb.best = log_or(mip, C, kStatsMissing);
    s.log_mass_present_under_1gyr.best = log_or(mc1, C, kStatsMissing);
    s.log_mass_formed_under_1gyr.best = log_or(mi1, C, kStatsMissing);
    s.log_mass_present_under_5gyr.best = log_or(mc5, C, kStatsMissing);
    s.log_mass_formed_under_5gyr.best = log_or(mi5, C, kStatsMissing);

    // Mean ages and metallicities over the population.
    ave_dev_valid(s.solutions.light_weighted_age, N, kStatsMissing, s.light_weighted_age.average,
                  s.light_weighted_age.deviation);
    ave_dev_valid(s.solutions.light_weighted_metallicity, N, kStatsMissing, s.light_weighted_metallicity.average,
                  s.light_weighted_metallicity.deviation);
    ave_dev_valid(s.solutions.mass_weighted_age, N, kStatsMissing, s.mass_weighted_age.average,
                  s.mass_weighted_age.deviation);
    ave_dev_valid(s.solutions.mass_weighted_metallicity, N, kStatsMissing, s.mass_weighted_metallicity.average,
                  s.mass_weighted_metallicity.deviation);
    ave_dev_valid(s.solutions.light_weighted_log_age, N, kStatsMissing, s.light_weighted_log_age.average,
                  s.light_weighted_log_age.deviation);
    ave_dev_valid(s.solutions.mass_weighted_log_age, N, kStatsMissing, s.mass_weighted_log_age.average,
                  s.mass_weighted_log_age.deviation);
    // The logarithm is taken per solution and then averaged. Metallicities of 0.1 and 10 times
    // kZsun give 0, whereas the logarithm of their mean would be about 0.70. The marker is tested
    // before the division, because a marker divided by kZsun would no longer be recognised.
    auto logz = [&](const Vec1<double>& z, double& ave, double& dev) {
        Vec1<double> lz(static_cast<std::size_t>(N));
        for (int i = 1; i <= N; ++i)
            lz(i) = z(i) != kStatsMissing ? log_or(z(i) / kZsun, 0.0, kStatsMissing) : kStatsMissing;
        ave_dev_valid(lz, N, kStatsMissing, ave, dev);
    };
    logz(s.solutions.light_weighted_metallicity, s.light_weighted_log_metallicity.average,
         s.light_weighted_log_metallicity.deviation);
    logz(s.solutions.mass_weighted_metallicity, s.mass_weighted_log_metallicity.average,
         s.mass_weighted_log_metallicity.deviation);

    // Mean age and metallicity of the best solution.
    double al = 0.0, zl = 0.0, ll = 0.0, am = 0.0, zm = 0.0, lm = 0.0;
    // The log ages get a sum of their own, since a mean of logarithms can't be derived from the
    // mean age: equal weights at 1e8 and 1e10 years give 9, not 9.70.
    for (int m = 1; m <= nst; ++m) {
        al += x(m + 1) * s.age_base(m);
        zl += x(m + 1) * s.met_base(m);
        ll += x(m + 1) * s.log_base_ages(m);
        am += s.best_element_mass_present(m) * s.age_base(m);
        zm += s.best_element_mass_present(m) * s.met_base(m);
        lm += s.best_element_mass_present(m) * s.log_base_ages(m);
    }
    // The weights need not add up to 1, as the sum is divided out: weights 1 and 3 with ages 2 and
    // 6 give 20 / 4 = 5.
    s.light_weighted_age.best = ratio_or(al, s.best_weight_sum, kStatsMissing);
    s.light_weighted_metallicity.best = ratio_or(zl, s.best_weight_sum, kStatsMissing);
    s.light_weighted_log_age.best = ratio_or(ll, s.best_weight_sum, kStatsMissing);
    // For the best solution the logarithm is taken of the mean metallicity. The offset is 0.0
    // because a ratio to kZsun has no unit to convert.
    s.light_weighted_log_metallicity.best = s.light_weighted_metallicity.best != kStatsMissing
                                                ? log_or(s.light_weighted_metallicity.best / kZsun, 0.0, kStatsMissing)
                                                : kStatsMissing;
    // The mass weights are the masses present, not those formed, so the divisor is best_mass_sum.
    // It is 0 when S was not positive.
    s.mass_weighted_age.best = ratio_or(am, s.best_mass_sum, kStatsMissing);
    s.mass_weighted_metallicity.best = ratio_or(zm, s.best_mass_sum, kStatsMissing);
    s.mass_weighted_log_age.best = ratio_or(lm, s.best_mass_sum, kStatsMissing);
    s.mass_weighted_log_metallicity.best = s.mass_weighted_metallicity.best != kStatsMissing
                                               ? log_or(s.mass_weighted_metallicity.best / kZsun, 0.0, kStatsMissing)
                                               : kStatsMissing;
}

}  // namespace vesk::stats
