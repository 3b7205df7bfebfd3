// Per-solution figures: masses, mean ages and metallicities, ionising photon
// rates, the predicted Balmer lines with their equivalent widths, the Hα
// ratios and the luminosities of every solution of the final population.

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "prep/eval_cfluxes.h"
#include "prep/grid_index.h"
#include "numeric/stats_renorm.h"
#include "stats/stats_stages.h"

namespace vesk::stats {

void log_base_ages(modvariabletype& s) {
    const int nst = stellar_count(s);
    s.log_ages.assign(static_cast<std::size_t>(nst), kStatsMissing);
    s.ageb_min = 0.0;
    bool any = false;
    for (int j = 1; j <= nst; ++j)
        if (s.age_base(j) > 0.0 && (!any || s.age_base(j) < s.ageb_min)) {
            s.ageb_min = s.age_base(j);
            any = true;
        }
    if (any)
        for (int j = 1; j <= nst; ++j) s.log_ages(j) = std::log10(std::max(s.age_base(j), s.ageb_min));
    if (!(s.ageb_min > 0.0)) s.ageb_min = 1.0;
}

void allocate_figures(modvariabletype& s) {
    const auto N = static_cast<std::size_t>(std::max(s.nindivid, 0));
    const auto nst = static_cast<std::size_t>(stellar_count(s));
    for (Mat1<double>* m : {&s.flux_vec, &s.mini_vec, &s.mcor_vec}) m->resize(N, nst, 0.0);
    for (Mat1<double>* m : {&s.flmeline, &s.ew_eline, &s.flmepagb, &s.ewlftrgt, &s.continua, &s.centrado})
        m->resize(N, 4, kStatsMissing);
    for (Vec1<double>* v : {&s.fsingvec, &s.maux_vec, &s.msingvec}) v->assign(nst, 0.0);
    for (Vec1<double>* v :
         {&s.flux_tot, &s.mini_gal, &s.mcor_gal, &s.minipgal, &s.mcorpgal, &s.log_mini, &s.log_mcor, &s.logpmini,
          &s.logpmcor, &s.sum_popx, &s.sum_popm, &s.meanlage, &s.meanmage, &s.meanlmet, &s.meanmmet, &s.logmlage,
          &s.logmmage, &s.mini1gyr, &s.mcor1gyr, &s.mini5gyr, &s.mcor5gyr, &s.lgal1gyr, &s.lgal5gyr, &s.tauratio,
          &s.tau__ext, &s.tau_pagb, &s.tau_pext, &s.psi_eval, &s.psi__ext, &s.zetaeval, &s.zeta_ext, &s.log_qh__,
          &s.log_qhe1, &s.log_qhe2, &s.log_qhp_, &s.log_lgal})
        v->assign(N, 0.0);
    for (Vec1<double>* v : {&s.fluxebst, &s.fluxeave, &s.fluxedev, &s.ew__ebst, &s.ew__eave, &s.ew__edev, &s.ew_cebst,
                            &s.cont_bst, &s.fpagbbst, &s.fpagbave, &s.fpagbdev})
        v->assign(4, 0.0);
}

void measure_balmer(modvariabletype& s, Span1<const double> flux, int k, double v_neb) {
    const int n = s.nglambda;
    const int row = k == 1 ? s.ind1 : k == 2 ? s.ind2 : k == 3 ? s.ind3 : s.ind4;
    const double lam0 = s.oel_lbdc(k);
    const std::span<const double> lam = s.grlambda.span().first(static_cast<std::size_t>(n));
    const Span1<const double> lam1(lam.data(), lam.size());
    const Span1<const double> mask(s.maskzero.data(), static_cast<std::size_t>(n));
    bool centre_failed = false, cont_failed = false;

    // One measurement at lambda_c: the flux there and the continuum of the
    // windows moved by the relative offset of the centre divided once more
    // by the speed of light (so they stay at their rest positions to within
    // that tiny factor). A failure is the figure's alone: the statistics
    // hand the routines a flag of their own.
    auto measure_at = [&](double centre, double& at_centre, double& continuum) {
        s.lcentral = centre;
        int flag = 1;
        StatsReNorm(lam, flux.span(), s.lcentral, s.cauxilia, n, flag, 0);
        if (flag != 1) centre_failed = true;
        at_centre = s.cauxilia;
        s.lambda_c = s.lcentral;
        const double f = 1.0 + (s.lambda_c - lam0) / lam0 / kSpeedOfLight;
        s.bilambda = f * s.oel_blu1(k);
        s.bflambda = f * s.oel_blu2(k);
        s.rilambda = f * s.oel_red1(k);
        s.rflambda = f * s.oel_red2(k);
        // The continuum reads only the pixels of its two windows: it is
        // measured on the stretch of the grid that holds them (a pixel more
        // on each side), which gives the same value as the whole grid.
        const grid::Range r = grid::closed(lam1, std::min(s.bilambda, s.rilambda), std::max(s.bflambda, s.rflambda));
        int first = 1, last = n;
        if (!r.empty() && n >= 2) {
            first = std::max(1, r.lo - 1);
            last = std::min(n, r.hi + 1);
            if (last - first < 1) first = 1, last = n;
        }
        const auto count = static_cast<std::size_t>(std::max(last - first + 1, 0));
        flag = 1;
        s.cauxilia = EvalCFluxes(lam1.sub(first, count), flux.sub(first, count), mask.sub(first, count), s.lambda_c,
                                 s.bilambda, s.bflambda, s.rilambda, s.rflambda, s.sgreater, static_cast<int>(count),
                                 s.issorted, flag, s.prolixof);
        if (flag != 1) cont_failed = true;
        continuum = s.cauxilia;
    };

    s.ccentral = 0.0;
    s.cobserve = 0.0;
    if (s.physical(row) == 1) {
        for (int b = 1; b <= 3; ++b) {
            const int at = 21 * (row - 1) + 7 * (b - 1);
            double c = 0.0, o = 0.0;
            measure_at(s.paramfit(at + 1) * (1.0 + s.paramfit(at + 4) / kSpeedOfLight), c, o);
            s.ccentral += c;
            s.cobserve += o;
        }
        s.ccentral /= 3.0;
        s.cobserve /= 3.0;
    } else {
        const double centre = (1.0 + v_neb / kSpeedOfLight) * entry(s.oel_nebl, k);
        if (n >= 1 && s.grlambda(1) < centre && centre < s.grlambda(n)) measure_at(centre, s.ccentral, s.cobserve);
    }
    if (centre_failed) s.ccentral = kStatsMissing;
    if (cont_failed) s.cobserve = kStatsMissing;
}

namespace {

// The terminal table: one line per solution, its header before the first.
void table_line(const modvariabletype& s, int i, double popx, double qh, double qhe1, double qhe2, double qhp) {
    if (i == 1)
        say(ff::format("(4x,a5,7(a15))", {std::string("     "), std::string("sum_popx"), std::string("popxLnow"),
                                          std::string("sum_popm"), std::string("log_QH__"), std::string("log_QHe1"),
                                          std::string("log_QHe2"), std::string("log_QHP_")}));
    say(ff::format("(4x,a,7(e15.5))", {std::string("---> "), s.sum_popx(i), popx, s.sum_popm(i), qh, qhe1, qhe2, qhp}));
}

}  // namespace

void solution_figures(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), n = s.nglambda, kneb = kneb_of(s);
    const int nst = stellar_count(s);
    const double L0 = std::log10(s.fluxunit) - kLogLsun + s.log4pid2;
    std::vector<double> fauxilia(static_cast<std::size_t>(std::max(n, 0)));
    const Span1<const double> faux(fauxilia.data(), fauxilia.size());
    auto F = [&](int j) { return s.fluxnorm(j); };
    auto per_flux = [&](int j, double weighted) { return F(j) > 0.0 ? weighted / F(j) : 0.0; };

    for (int i = 1; i <= N; ++i) {
        const Solution p(s, i);
        const double ap1 = std::fabs(p(1));

        // Normalisation flux corrected for the solution's extinctions.
        s.galscorr = s.galsnorm * std::pow(10.0, 0.4 * s.gext_ind(i) * s.qlbdnorm);
        s.nebscorr = s.isnebcon == 1 ? s.galsnorm * std::pow(10.0, 0.4 * s.gneb_ind(i) * s.qlbdnorm) : 0.0;

        // Per element, normalised by the sum of the stellar weights.
        double S = 0.0;
        for (int j = 1; j <= nst; ++j) S += p(j + 1);
        double ft = 0.0, mi = 0.0, mc = 0.0, mip = 0.0, mcp = 0.0, mi1 = 0.0, mc1 = 0.0, mi5 = 0.0, mc5 = 0.0;
        double sx = 0.0, age_l = 0.0, met_l = 0.0, lage_l = 0.0, age_m = 0.0, met_m = 0.0, lage_m = 0.0;
        for (int j = 1; j <= nst; ++j) {
            const double fv = S > 0.0 ? s.galscorr * p(1) * p(j + 1) / S : 0.0;
            const double mv_ = per_flux(j, fv);
            const double mcv = mv_ * s.mst_base(j);
            s.flux_vec(i, j) = fv;
            s.mini_vec(i, j) = mv_;
            s.mcor_vec(i, j) = mcv;
            ft += fv;
            mi += mv_;
            mc += mcv;
            const double age = s.age_base(j);
            if (age >= s.tpagbcut) {
                mip += mv_;
                mcp += mcv;
            } else {
                mi1 += mv_;
                mc1 += mcv;
            }
            if (age < s.t___5gyr) {
                mi5 += mv_;
                mc5 += mcv;
            }
            sx += p(j + 1);
            age_l += p(j + 1) * age;
            met_l += p(j + 1) * s.met_base(j);
            lage_l += p(j + 1) * s.log_ages(j);
            age_m += mcv * age;
            met_m += mcv * s.met_base(j);
            lage_m += mcv * s.log_ages(j);
        }
        s.flux_tot(i) = ft;
        s.mini_gal(i) = mi;
        s.mcor_gal(i) = mc;
        s.sum_popx(i) = sx;
        s.sum_popm(i) = mc;
        s.minipgal(i) = mip;
        s.mcorpgal(i) = mcp;
        s.mini1gyr(i) = mi1;
        s.mcor1gyr(i) = mc1;
        s.mini5gyr(i) = mi5;
        s.mcor5gyr(i) = mc5;

        s.meanlage(i) = ratio_or(age_l, sx, kStatsMissing);
        s.meanlmet(i) = ratio_or(met_l, sx, kStatsMissing);
        s.logmlage(i) = ratio_or(lage_l, sx, kStatsMissing);
        s.meanmage(i) = ratio_or(age_m, mc, kStatsMissing);
        s.meanmmet(i) = ratio_or(met_m, mc, kStatsMissing);
        s.logmmage(i) = ratio_or(lage_m, mc, kStatsMissing);

        // Ionising photons, attenuated like the stellar light.
        const PhotonRates q = photon_rates(s, p, s.gext_ind(i), s.fillfacv(i));
        table_line(s, i, p(s.ind_base + s.isnebcon + 1), q.qh, q.qhe1, q.qhe2, q.qhp);

        // Balmer lines predicted from the photons, and their equivalent widths
        // on the solution's own spectrum.
        for (int k = 1; k <= 4; ++k) {
            const double att =
                ap1 * std::pow(10.0, -0.4 * s.gneb_ind(i) * entry(s.qlbdline, k)) * entry(s.oel_nebf, k) / kLsun7;
            s.flmeline(i, k) = att * q.qh;
            s.flmepagb(i, k) = att * q.qhp;
        }
        for (int k = 1; k <= 4; ++k) {
            for (int l = 1; l <= n; ++l) fauxilia[static_cast<std::size_t>(l - 1)] = s.gindivid(i, l);
            measure_balmer(s, faux, k, s.v0nebind(i));
            s.ew_eline(i, k) = ratio_or(s.flmeline(i, k), s.ccentral, kStatsMissing);
            if (k <= 2 && s.ccentral > 0.0) s.centrado(i, k) = s.ccentral;
            s.ewlftrgt(i, k) = ratio_or(s.flmeline(i, k), s.cobserve, kStatsMissing);
            if (k <= 2 && s.cobserve > 0.0) s.continua(i, k) = s.cobserve;
            s.ccentral = 0.0;
            s.cobserve = 0.0;
        }

        // Hα: predicted against observed.
        if (s.physical(41) == 1) {
            const int at = 21 * 40;
            s.fluxline = (s.paramfit(at + 6) + s.paramfit(at + 13) + s.paramfit(at + 20)) / 3.0;
            const double B = std::pow(10.0, 0.4 * s.gneb_ind(i) * entry(s.qlbdline, 4));
            const double fl = s.flmeline(i, 4), fp = s.flmepagb(i, 4);
            s.tauratio(i) = ratio_or(B * fl, s.fluxline, kStatsMissing);
            s.tau__ext(i) = ratio_or(fl, s.fluxline, kStatsMissing);
            s.tau_pagb(i) = ratio_or(B * fp, s.fluxline, kStatsMissing);
            s.tau_pext(i) = ratio_or(fp, s.fluxline, kStatsMissing);
            s.psi_eval(i) = s.fluxline - B * fp;
            s.psi__ext(i) = s.fluxline - fp;
            s.zetaeval(i) = ratio_or(fl - B * fp, s.psi_eval(i), kStatsMissing);
            s.zeta_ext(i) = ratio_or(fl - fp, s.psi__ext(i), kStatsMissing);
        } else {
            for (Vec1<double>* v : {&s.tauratio, &s.tau__ext, &s.tau_pagb, &s.tau_pext, &s.psi_eval, &s.psi__ext,
                                    &s.zetaeval, &s.zeta_ext})
                (*v)(i) = kStatsMissing;
        }

        // Luminosities at the normalisation wavelength, solar units: the
        // stellar light and, with the nebular element, the nebular light (for
        // the young populations the light their photons make).
        const YoungLight y1 = young_light(s, p, s.tpagbcut), y5 = young_light(s, p, s.t___5gyr);
        if (s.isnebcon == 1 && kneb >= 1) {
            double W = 0.0;
            for (int j = 1; j <= kneb - 1; ++j) W += p(j + 1);
            s.log_lgal(i) = log_or(ap1 * W * s.galscorr + ap1 * nebular_weight(s, p) * s.nebscorr, L0, kStatsNoLogLum);
            auto young = [&](const YoungLight& y) {
                s.xpartial = y.weight;
                s.ypartial = ap1 * F(kneb) * y.photons;
                return log_or(ap1 * s.xpartial * s.galscorr + s.ypartial * s.nebscorr, L0, kStatsNoLogLum);
            };
            s.lgal1gyr(i) = young(y1);
            s.lgal5gyr(i) = young(y5);
        } else {
            s.log_lgal(i) = log_or(ap1 * s.galscorr, L0, kStatsNoLogLum);
            s.lgal1gyr(i) = log_or(ap1 * y1.weight * s.galscorr, L0, kStatsNoLogLum);
            s.lgal5gyr(i) = log_or(ap1 * y5.weight * s.galscorr, L0, kStatsNoLogLum);
            s.xpartial = y5.weight;
            s.ypartial = 0.0;
        }

        // Photon rates to log10 photons per second.
        s.log_qh__(i) = log_photon_rate(s, q.qh);
        s.log_qhe1(i) = log_photon_rate(s, q.qhe1);
        s.log_qhe2(i) = log_photon_rate(s, q.qhe2);
        s.log_qhp_(i) = log_photon_rate(s, q.qhp);
    }
}

}  // namespace vesk::stats
