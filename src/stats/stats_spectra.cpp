// Spectra of the solutions: each solution's stellar, nebular-continuum and
// power-law parts with its extinction and kinematics, and their sum; then
// the same parts of the best solution.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "numeric/smoothing.h"
#include "stats/stats_stages.h"

namespace vesk::stats {

namespace {

// The unbroadened parts of solution p into flux_ste, flux_neb, flux_agn:
// attenuated stellar and nebular parts, and the power law as the fit's
// objective models it, |p(1)| p(N+1) (lambda/lbd_norm)^(p(N+2) - 2) with
// the exponent in single precision, neither attenuated nor broadened (so
// that the solution's model is the one the fit scored).
void unbroadened_parts(modvariabletype& s, const Solution& p, double av, double aneb, double fill) {
    const int n = s.nglambda, nb = s.num_base, kneb = kneb_of(s);
    const int nst = stellar_count(s);
    std::fill(s.best_stellar_part.begin(), s.best_stellar_part.end(), 0.0);
    std::fill(s.best_nebular_part.begin(), s.best_nebular_part.end(), 0.0);
    std::fill(s.best_power_law_part.begin(), s.best_power_law_part.end(), 0.0);

    for (int j = 1; j <= nst; ++j) {
        const double w = std::fabs(p(1) * p(j + 1));
        if (w == 0.0) continue;
        const double* col = s.s_fluxes.col(j);
        double* out = s.best_stellar_part.data();
        for (int l = 0; l < n; ++l) out[l] += w * col[l];
    }

    if (s.isnebcon == 1 && kneb >= 1) {
        double w = 0.0;
        if (s.self_con == 0) {
            w = std::fabs(p(1) * p(kneb + 1));
        } else {
            w = std::fabs(p(1)) * s.fluxnorm(kneb) * nebular_photons(s, p);
        }
        if (s.isleakon == 1) w *= fill;
        const double* col = s.s_fluxes.col(kneb);
        for (int l = 1; l <= n; ++l) s.best_nebular_part(l) = w * col[l - 1];
    }

    if (s.isnebcpl == 1) {
        const double amp = std::fabs(p(1)) * p(nb + 1);
        const double e = static_cast<double>(static_cast<float>(p(nb + 2) - 2.0));
        for (int l = 1; l <= n; ++l) s.best_power_law_part(l) = amp * std::pow(s.grlambda(l) / s.lbd_norm, e);
    }

    s.extinction_difference_factor = std::pow(10.0, -0.4 * (aneb - av) * s.qlbdnorm);
    for (int l = 1; l <= n; ++l) {
        s.best_stellar_part(l) *= std::pow(10.0, av * s.red_term(l));
        if (s.isnebcon == 1)
            s.best_nebular_part(l) *= s.extinction_difference_factor * std::pow(10.0, aneb * s.red_term(l));
    }
}

// Broadens spectrum in place with dispersion sigma and velocity v0 (km/s),
// through gauxilia. The skip flag handed on is 1: the statistics never
// depend on, nor change, the spectrum's flag.
void broaden(modvariabletype& s, Vec1<double>& spectrum, double v0, double sigma) {
    std::fill(s.dispersion_per_pixel.begin(), s.dispersion_per_pixel.end(), sigma);
    // A part that is 0 everywhere (no nebular element, a weight of 0) stays 0.
    if (std::all_of(spectrum.begin(), spectrum.end(), [](double v) { return v == 0.0; })) return;
    const int n = s.nglambda;
    LOSVDSmooth(s.grlambda.span().first(static_cast<std::size_t>(n)), spectrum.span(),
                s.grlambda.span().first(static_cast<std::size_t>(n)), s.broadening_buffer.span(), v0,
                s.dispersion_per_pixel.span(), kBroadeningPoints, n, n, 1, s.prolixof);
    std::copy(s.broadening_buffer.begin(), s.broadening_buffer.end(), spectrum.begin());
}

}  // namespace

void solution_spectra(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), n = s.nglambda, k0 = k0_of(s);
    const Solution best(s, 0);
    s.gextinct = best(k0 + 2);
    s.nebular_extinction.best = best(k0 + 3);
    s.filling_factor = s.isleakon == 1 ? best(k0 + 8) : 1.0;

    // A vector met before has the spectra computed then: the broadenings
    // dominate the cost, and the best solution is usually a member.
    std::vector<Solution> seen;
    seen.reserve(static_cast<std::size_t>(N));
    auto earlier = [&](const Solution& p) {
        for (std::size_t j = 0; j < seen.size(); ++j)
            if (seen[j] == p) return static_cast<int>(j) + 1;
        return 0;
    };
    auto take_row = [&](int j) {
        for (int l = 1; l <= n; ++l) {
            s.best_stellar_part(l) = s.solutions.stellar_part(j, l);
            s.best_nebular_part(l) = s.solutions.nebular_part(j, l);
            s.best_power_law_part(l) = s.solutions.power_law_part(j, l);
        }
    };

    for (int i = 1; i <= N; ++i) {
        Solution p(s, i);
        s.solutions.stellar_extinction(i) = p(k0 + 2);
        s.solutions.nebular_extinction(i) = p(k0 + 3);
        s.solutions.filling_factor(i) = s.isleakon == 1 ? p(k0 + 8) : 1.0;
        s.solutions.stellar_velocity(i) = p(k0 + 4);
        s.solutions.stellar_dispersion(i) = p(k0 + 5);
        s.solutions.nebular_velocity(i) = p(k0 + 6);
        s.solutions.nebular_dispersion(i) = p(k0 + 7);
        s.stellar_velocity.best = s.solutions.stellar_velocity(i);
        s.nebular_velocity.best = s.solutions.nebular_velocity(i);
        if (const int j = earlier(p); j > 0) {
            take_row(j);
        } else {
            unbroadened_parts(s, p, s.solutions.stellar_extinction(i), s.solutions.nebular_extinction(i),
                              s.solutions.filling_factor(i));
            broaden(s, s.best_stellar_part, s.stellar_velocity.best, s.solutions.stellar_dispersion(i));
            broaden(s, s.best_nebular_part, s.nebular_velocity.best, s.solutions.nebular_dispersion(i));
        }
        seen.push_back(std::move(p));

        for (int l = 1; l <= n; ++l) {
            s.solutions.stellar_part(i, l) = s.best_stellar_part(l);
            s.solutions.nebular_part(i, l) = s.best_nebular_part(l);
            s.solutions.power_law_part(i, l) = s.best_power_law_part(l);
            s.solutions.model(i, l) = s.best_stellar_part(l) + s.best_nebular_part(l) + s.best_power_law_part(l);
        }
    }

    // The best solution's parts, left in flux_ste, flux_neb, flux_agn.
    s.stellar_velocity.best = best(k0 + 4);
    s.stellar_dispersion.best = best(k0 + 5);
    s.nebular_velocity.best = best(k0 + 6);
    s.nebular_dispersion.best = best(k0 + 7);
    if (const int j = earlier(best); j > 0) {
        take_row(j);
        s.extinction_difference_factor = std::pow(10.0, -0.4 * (s.nebular_extinction.best - s.gextinct) * s.qlbdnorm);
        std::fill(s.dispersion_per_pixel.begin(), s.dispersion_per_pixel.end(), s.stellar_dispersion.best);
    } else {
        unbroadened_parts(s, best, s.gextinct, s.nebular_extinction.best, s.filling_factor);
        broaden(s, s.best_nebular_part, s.nebular_velocity.best, s.nebular_dispersion.best);
        broaden(s, s.best_stellar_part, s.stellar_velocity.best,
                s.stellar_dispersion.best);  // last: vd_sigma keeps the stellar dispersion
    }
}

}  // namespace vesk::stats
