// Spectra of the solutions: each solution's stellar, nebular-continuum and
// power-law parts with its extinction and kinematics, and their sum; then
// the same parts of the best solution.

#include <algorithm>
#include <cmath>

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
    std::fill(s.flux_ste.begin(), s.flux_ste.end(), 0.0);
    std::fill(s.flux_neb.begin(), s.flux_neb.end(), 0.0);
    std::fill(s.flux_agn.begin(), s.flux_agn.end(), 0.0);

    for (int j = 1; j <= nst; ++j) {
        const double w = std::fabs(p(1) * p(j + 1));
        if (w == 0.0) continue;
        const double* col = s.s_fluxes.col(j);
        double* out = s.flux_ste.data();
        for (int l = 0; l < n; ++l) out[l] += w * col[l];
    }

    if (s.isnebcon == 1 && kneb >= 1) {
        double w = 0.0;
        if (s.self_con == 0) {
            w = std::fabs(p(1) * p(kneb + 1));
        } else {
            double q = 0.0;
            for (int j = 1; j <= kneb - 1; ++j)
                if (s.fluxnorm(j) > 0.0) q += p(j + 1) * s.qhc_base(j) / s.fluxnorm(j);
            w = std::fabs(p(1)) * s.fluxnorm(kneb) * q;
        }
        if (s.isleakon == 1) w *= fill;
        const double* col = s.s_fluxes.col(kneb);
        for (int l = 1; l <= n; ++l) s.flux_neb(l) = w * col[l - 1];
    }

    if (s.isnebcpl == 1) {
        const double amp = std::fabs(p(1)) * p(nb + 1);
        const double e = static_cast<double>(static_cast<float>(p(nb + 2) - 2.0));
        for (int l = 1; l <= n; ++l) s.flux_agn(l) = amp * std::pow(s.grlambda(l) / s.lbd_norm, e);
    }

    s.ext_diff = std::pow(10.0, -0.4 * (aneb - av) * s.qlbdnorm);
    for (int l = 1; l <= n; ++l) {
        s.flux_ste(l) *= std::pow(10.0, av * s.red_term(l));
        if (s.isnebcon == 1) s.flux_neb(l) *= s.ext_diff * std::pow(10.0, aneb * s.red_term(l));
    }
}

// Broadens spectrum in place with dispersion sigma and velocity v0 (km/s),
// through gauxilia. The skip flag handed on is 1: the statistics never
// depend on, nor change, the spectrum's flag.
void broaden(modvariabletype& s, Vec1<double>& spectrum, double v0, double sigma) {
    const int n = s.nglambda;
    std::fill(s.vd_sigma.begin(), s.vd_sigma.end(), sigma);
    LOSVDSmooth(s.grlambda.span().first(static_cast<std::size_t>(n)), spectrum.span(),
                s.grlambda.span().first(static_cast<std::size_t>(n)), s.gauxilia.span(), v0, s.vd_sigma.span(),
                s.ni_gauss, n, n, 1, s.prolixof);
    std::copy(s.gauxilia.begin(), s.gauxilia.end(), spectrum.begin());
}

}  // namespace

void solution_spectra(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), n = s.nglambda, k0 = k0_of(s);
    const Solution best(s, 0);
    s.gextinct = best(k0 + 2);
    s.gnebular = best(k0 + 3);
    s.fill_fac = s.isleakon == 1 ? best(k0 + 8) : 1.0;

    for (int i = 1; i <= N; ++i) {
        const Solution p(s, i);
        s.gext_ind(i) = p(k0 + 2);
        s.gneb_ind(i) = p(k0 + 3);
        s.fillfacv(i) = s.isleakon == 1 ? p(k0 + 8) : 1.0;
        unbroadened_parts(s, p, s.gext_ind(i), s.gneb_ind(i), s.fillfacv(i));

        s.v0sysind(i) = p(k0 + 4);
        s.vdsysind(i) = p(k0 + 5);
        s.v0nebind(i) = p(k0 + 6);
        s.vdnebind(i) = p(k0 + 7);
        s.v0sysgal = s.v0sysind(i);
        s.v0nebgal = s.v0nebind(i);
        broaden(s, s.flux_ste, s.v0sysgal, s.vdsysind(i));
        // Without a nebular element the part is 0 and stays 0.
        if (s.isnebcon == 1) broaden(s, s.flux_neb, s.v0nebgal, s.vdnebind(i));

        for (int l = 1; l <= n; ++l) {
            s.fluxmste(i, l) = s.flux_ste(l);
            s.fluxmneb(i, l) = s.flux_neb(l);
            s.fluxmagn(i, l) = s.flux_agn(l);
            s.gindivid(i, l) = s.flux_ste(l) + s.flux_neb(l) + s.flux_agn(l);
        }
    }

    // The best solution's parts, left in flux_ste, flux_neb, flux_agn.
    unbroadened_parts(s, best, s.gextinct, s.gnebular, s.fill_fac);
    s.v0sysgal = best(k0 + 4);
    s.vdsysgal = best(k0 + 5);
    s.v0nebgal = best(k0 + 6);
    s.vdnebgal = best(k0 + 7);
    if (s.isnebcon == 1) broaden(s, s.flux_neb, s.v0nebgal, s.vdnebgal);
    broaden(s, s.flux_ste, s.v0sysgal, s.vdsysgal);  // last: vd_sigma keeps the stellar dispersion
}

}  // namespace vesk::stats
