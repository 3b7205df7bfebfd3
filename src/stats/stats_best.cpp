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
    const PhotonRates q = photon_rates(s, x, s.gextinct, s.fill_fac);
    s.log_bh__ = q.qh;
    s.log_bhe1 = q.qhe1;
    s.log_bhe2 = q.qhe2;
    s.log_bhp_ = q.qhp;

    const double A = std::pow(10.0, 0.4 * s.qlbdnorm * s.gextinct);
    s.galscorr = s.galsnorm * A;
    s.nebscorr = s.isnebcon == 1 ? s.galsnorm * std::pow(10.0, 0.4 * s.qlbdnorm * s.gnebular) : 0.0;

    for (int k = 1; k <= 4; ++k) {
        const double att =
            std::fabs(x(1)) * entry(s.oel_nebf, k) / kLsun7 * std::pow(10.0, -0.4 * s.gnebular * entry(s.qlbdline, k));
        s.fluxebst(k) = att * s.log_bh__;
        s.fpagbbst(k) = att * s.log_bhp_;
    }
    s.ind1 = 15;
    s.ind2 = 16;
    s.ind3 = 24;
    s.ind4 = 41;

    // Equivalent widths of the best solution, on its model spectrum.
    const Span1<const double> synth(s.synthesy.data(), static_cast<std::size_t>(std::max(s.nglambda, 0)));
    for (int k = 1; k <= 4; ++k) {
        measure_balmer(s, synth, k, s.v0nebgal);
        s.ew__ebst(k) = ratio_or(s.fluxebst(k), s.ccentral, kStatsMissing);
        if (s.cobserve > 0.0) {
            s.ew_cebst(k) = s.fluxebst(k) / s.cobserve;
            s.cont_bst(k) = s.cobserve;
        } else {
            s.ew_cebst(k) = kStatsMissing;
        }
    }

    // Population averages and deviations of the line figures.
    for (int k = 1; k <= 4; ++k) {
        const AveDev f = ave_dev(
            N, [&](int i) { return s.flmeline(i, k); }, [](int) { return true; });
        s.fluxeave(k) = f.ave;
        s.fluxedev(k) = f.dev;
        if (s.ew_cebst(k) <= 0.0) {
            s.ew__eave(k) = kStatsMissing;
            s.ew__edev(k) = kStatsMissing;
        } else {
            const AveDev e = ave_dev(
                N, [&](int i) { return s.ew_eline(i, k); }, [&](int i) { return s.ew_eline(i, k) != kStatsMissing; });
            s.ew__eave(k) = e.count > 0 ? e.ave : kStatsMissing;
            s.ew__edev(k) = e.count > 0 ? e.dev : kStatsMissing;
        }
        const AveDev pg = ave_dev(
            N, [&](int i) { return s.flmepagb(i, k); }, [&](int i) { return s.flmepagb(i, k) >= 0.0; });
        s.fpagbave(k) = pg.count > 0 ? pg.ave : kStatsMissing;
        s.fpagbdev(k) = pg.count > 0 ? pg.dev : kStatsMissing;
    }
}

void halpha_budget(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), nst = stellar_count(s);
    const Solution x(s, 0);

    // Hα: the population's ratios, then the best solution's.
    double* const budget[] = {&s.tau__bst, &s.tau__ave, &s.tau__dev, &s.text_bst, &s.text_ave, &s.text_dev,
                              &s.taup_bst, &s.taup_ave, &s.taup_dev, &s.textpbst, &s.textpave, &s.textpdev,
                              &s.psi__bst, &s.psi__ave, &s.psi__dev, &s.pext_bst, &s.pext_ave, &s.pext_dev,
                              &s.zeta_bst, &s.zeta_ave, &s.zeta_dev, &s.zext_bst, &s.zext_ave, &s.zext_dev};
    if (s.physical(s.ind4) != 1) {
        for (double* v : budget) *v = kStatsMissing;
    } else {
        ave_dev_valid(s.tauratio, N, kStatsMissing, s.tau__ave, s.tau__dev);
        ave_dev_valid(s.tau__ext, N, kStatsMissing, s.text_ave, s.text_dev);
        ave_dev_all(s.psi_eval, N, s.psi__ave, s.psi__dev);
        ave_dev_all(s.psi__ext, N, s.pext_ave, s.pext_dev);

        // ζ over the solutions with ψ >= 0 (selected by psi_eval for both forms).
        auto zeta = [&](const Vec1<double>& z, double& ave, double& dev) {
            const AveDev r = ave_dev(
                N, [&](int i) { return z(i); }, [&](int i) { return s.psi_eval(i) >= 0.0 && z(i) != kStatsMissing; });
            ave = r.count > 0 ? r.ave : kStatsMissing;
            dev = r.count > 0 ? r.dev : kStatsMissing;
        };
        zeta(s.zetaeval, s.zeta_ave, s.zeta_dev);
        zeta(s.zeta_ext, s.zext_ave, s.zext_dev);

        // The post-AGB ratios over the solutions where they are not negative
        // (the same solutions for both: they differ by a positive factor).
        const AveDev tp = ave_dev(
            N, [&](int i) { return s.tau_pagb(i); }, [&](int i) { return s.tau_pagb(i) >= 0.0; });
        const AveDev te = ave_dev(
            N, [&](int i) { return s.tau_pext(i); }, [&](int i) { return s.tau_pext(i) >= 0.0; });
        if (tp.count >= 1) {
            s.taup_ave = tp.ave;
            s.taup_dev = tp.dev;
            s.textpave = te.ave;
            s.textpdev = te.dev;
        } else {
            s.taup_ave = s.taup_dev = s.textpave = s.textpdev = kStatsMissing;
        }

        const int at = 21 * 40;
        s.fluxline = (s.paramfit(at + 6) + s.paramfit(at + 13) + s.paramfit(at + 20)) / 3.0;
        s.fluxerro = std::max({s.paramerr(at + 6), s.paramerr(at + 13), s.paramerr(at + 20)});

        const double A = std::pow(10.0, 0.4 * s.gnebular * entry(s.qlbdline, 4));
        const double F = s.fluxebst(4), P = s.fpagbbst(4);
        s.tau__bst = ratio_or(A * F, s.fluxline, kStatsMissing);
        s.text_bst = ratio_or(F, s.fluxline, kStatsMissing);
        s.taup_bst = P >= 0.0 ? ratio_or(A * P, s.fluxline, kStatsMissing) : kStatsMissing;
        s.textpbst = P >= 0.0 ? ratio_or(P, s.fluxline, kStatsMissing) : kStatsMissing;
        s.psi__bst = s.fluxline - A * P;
        s.pext_bst = s.fluxline - P;
        s.zeta_bst = ratio_or(F - A * P, s.psi__bst, kStatsMissing);
        s.zext_bst = ratio_or(F - P, s.pext_bst, kStatsMissing);
    }

    // Luminosity of the best solution at the normalisation wavelength.
    const double G = std::fabs(x(1)) * s.galscorr;
    const double U = std::log10(s.fluxunit) + s.log4pid2 - kLogLsun;
    const int kn = kneb_of(s);
    if (s.isnebcon == 1 && kn >= 1) {
        double W = 0.0;
        for (int m = 1; m <= kn - 1; ++m) W += x(m + 1);
        // The nebular light at lbd_norm carries the solution's scale |x(1)|,
        // as in the spectra and in every solution's luminosity; its strength
        // is the one the model uses.
        s.logblgal = log_or(W * G + s.nebscorr * std::fabs(x(1)) * nebular_weight(s, x), U, kStatsNoLogLum);
        auto lum = [&](double limit) {
            const YoungLight y = young_light(s, x, limit);
            s.xpartial = y.weight;
            s.ypartial = std::fabs(x(1)) * s.fluxnorm(kn) * y.photons;
            return s.xpartial > 0.0 && s.ypartial > 0.0
                       ? log_or(s.nebscorr * s.ypartial + G * s.xpartial, U, kStatsNoLogLum)
                       : kStatsNoLogLum;
        };
        s.lbst1gyr = lum(s.tpagbcut);
        s.lbst5gyr = lum(s.t___5gyr);
    } else {
        s.logblgal = log_or(G, U, kStatsNoLogLum);
        auto lum = [&](double limit) {
            s.xpartial = young_light(s, x, limit).weight;
            return s.xpartial > 0.0 ? log_or(G * s.xpartial, U, kStatsNoLogLum) : kStatsNoLogLum;
        };
        s.lbst1gyr = lum(s.tpagbcut);
        s.lbst5gyr = lum(s.t___5gyr);
    }
    if (nst < 1) {
        s.xpartial = 0.0;
        s.ypartial = 0.0;
        s.lbst1gyr = s.lbst5gyr = kStatsNoLogLum;
    }

    ave_dev_valid(s.log_lgal, N, kStatsNoLogLum, s.lavelgal, s.ldevlgal);
    if (s.lbst1gyr > 0.0) {
        ave_dev_valid(s.lgal1gyr, N, kStatsNoLogLum, s.lave1gyr, s.ldev1gyr);
    } else {
        s.lave1gyr = s.ldev1gyr = kStatsNoLogLum;
    }
    if (s.lbst5gyr > 0.0) {
        ave_dev_valid(s.lgal5gyr, N, kStatsNoLogLum, s.lave5gyr, s.ldev5gyr);
    } else {
        s.lave5gyr = s.ldev5gyr = kStatsNoLogLum;
    }

    // Photon rates of the best solution to log10 photons per second.
    s.log_bh__ = log_photon_rate(s, s.log_bh__);
    s.log_bhe1 = log_photon_rate(s, s.log_bhe1);
    s.log_bhe2 = log_photon_rate(s, s.log_bhe2);
    ave_dev_valid(s.log_qh__, N, kStatsNoLogLum, s.lavebh__, s.ldevbh__);
    ave_dev_valid(s.log_qhe1, N, kStatsNoLogLum, s.lavebhe1, s.ldevbhe1);
    ave_dev_valid(s.log_qhe2, N, kStatsNoLogLum, s.lavebhe2, s.ldevbhe2);
}

}  // namespace vesk::stats
