#pragma once
// A fitted spectrum in the run state, as the fit, the line fit and the
// statistics leave it when the result page is drawn: a model grid of 1401
// points (2750 to 9750 Å, step 5) over the synthesis range 3000 to 9500 Å,
// a continuum with a Balmer break and emission lines, a fit with its
// stellar and nebular parts and four individual solutions, a base of five
// ages in four metallicity blocks with its star-formation histories, and
// the plot configuration of the default file.

#include <cmath>
#include <string>

#include "common/run_state.h"

namespace vesk::pagetest {

inline double gauss(double x, double c, double s) { return std::exp(-0.5 * (x - c) * (x - c) / (s * s)); }

inline void fitted_spectrum(int nindivid = 4) {
    reset_run_state();
    mv.olsynini = 3000.0;
    mv.olsynfin = 9500.0;
    mv.olmodini = 2750.0;
    mv.olmodfin = 9750.0;
    const int n = 1401;
    mv.nglambda = n;
    for (Vec1<double>* a : {&mv.grlambda, &mv.grfluxes, &mv.grerrors, &mv.grsmooth, &mv.grmasked, &mv.synthesy,
                            &mv.maskzero, &mv.residual, &mv.flux_ste, &mv.flux_neb})
        a->assign(n, 0.0);
    mv.nindivid = nindivid;
    mv.gindivid.resize(nindivid, n);
    mv.fluxmste.resize(nindivid, n);
    mv.fluxmneb.resize(nindivid, n);
    for (int k = 1; k <= n; ++k) {
        const double x = 2750.0 + 5.0 * (k - 1);
        mv.grlambda(k) = x;
        const double cont = (x < 4000.0 ? 0.7 : 1.0) + 0.2 * (x - 5000.0) / 5000.0;
        const double neb = 0.06 * (x < 3646.0 ? 1.6 : 1.0) * (1.0 - 0.3 * (x - 3000.0) / 6500.0);
        mv.grsmooth(k) = cont;
        if (x < mv.olsynini || x > mv.olsynfin) {
            mv.grmasked(k) = 1.0;
            continue;
        }
        const double lines = 0.8 * gauss(x, 6563.0, 3.0) + 0.3 * gauss(x, 4861.0, 3.0) + 0.5 * gauss(x, 5007.0, 3.0) +
                             0.2 * gauss(x, 3727.0, 3.0) + 0.25 * gauss(x, 6584.0, 3.0);
        mv.flux_neb(k) = neb;
        mv.flux_ste(k) = cont - neb;
        mv.synthesy(k) = cont;
        mv.grfluxes(k) = cont + lines + 0.01 * std::sin(0.7 * k);
        mv.grerrors(k) = 0.02;
        mv.residual(k) = mv.grfluxes(k) - mv.synthesy(k);
        for (int i = 1; i <= nindivid; ++i) {
            const double w = 1.0 + 0.01 * (i - 0.5 * (nindivid + 1));
            mv.gindivid(i, k) = cont * w;
            mv.fluxmste(i, k) = (cont - neb) * w;
            mv.fluxmneb(i, k) = neb * w;
        }
    }
    // Emission-line windows (code 5) and a stretch of bad pixels (code 1).
    for (int k = 1; k <= n; ++k) {
        const double x = mv.grlambda(k);
        if (std::fabs(x - 6563.0) <= 15.0 || std::fabs(x - 5007.0) <= 10.0) mv.grmasked(k) = 5.0;
        if (x >= 5570.0 && x <= 5590.0) mv.grmasked(k) = 1.0;
    }
    mv.galsnorm = 1.2345e-16;
    mv.fluxunit = 1.0;
    mv.lbd_norm = 4020.0;
    mv.fileplot = "gal01";
    mv.arq_logs = "gal01.LOG";

    // The base: five ages in four metallicity blocks, the nebular continuum appended.
    const double ages[5] = {1.0e7, 1.0e8, 1.0e9, 5.0e9, 1.3e10};
    const double mets[4] = {0.004, 0.008, 0.02, 0.05};
    mv.num_mets = 4;
    mv.num_ages = 5;
    mv.ind_base = 20;
    mv.isnebcon = 1;
    mv.isnebcpl = 0;
    mv.num_base = 21;
    mv.met_base.assign(21, 0.0);
    mv.log_ages.assign(20, 0.0);
    mv.msingvec.assign(20, 0.0);
    mv.qhc_base.assign(21, 0.0);
    double sumx = 0.0, summ = 0.0;
    for (int m = 1; m <= 4; ++m) {
        mv.numbages(m) = 5;
        for (int a = 1; a <= 5; ++a) {
            const int j = 5 * (m - 1) + a;
            mv.met_base(j) = mets[m - 1];
            mv.log_ages(j) = std::log10(ages[a - 1]);
            mv.exploded(j + 1) = 0.01 * (j % 7 + 1);
            mv.msingvec(j) = 0.02 * (j % 5 + 1);
            mv.qhc_base(j) = a == 1 ? 1.0e47 : 1.0e40;
            mv.fluxnorm(j) = 1.0;
            sumx += mv.exploded(j + 1);
            summ += mv.msingvec(j);
        }
    }
    mv.fluxnorm(21) = 1.0;
    mv.exploded(22) = 0.05;
    mv.sumbpopx = sumx;
    mv.sumbpopm = summ;
    mv.nremages = 5;
    mv.auxiliar.assign(5, 0.0);
    mv.sfhlbage.assign(5, 0.0);
    mv.sfhmbage.assign(5, 0.0);
    mv.sfhl_dev.assign(5, 0.0);
    mv.sfhm_dev.assign(5, 0.0);
    mv.sfhlages.resize(nindivid, 5);
    mv.sfhmages.resize(nindivid, 5);
    const double light[5] = {10.0, 20.0, 30.0, 25.0, 15.0}, mass[5] = {0.1, 1.0, 9.0, 40.0, 49.9};
    for (int i = 1; i <= 5; ++i) {
        mv.auxiliar(i) = std::log10(ages[i - 1]);
        mv.sfhlbage(i) = light[i - 1];
        mv.sfhmbage(i) = mass[i - 1];
        mv.sfhl_dev(i) = 0.1 * light[i - 1];
        mv.sfhm_dev(i) = 0.1 * mass[i - 1];
        for (int j = 1; j <= nindivid; ++j) {
            mv.sfhlages(j, i) = light[i - 1] * (1.0 + 0.02 * j);
            mv.sfhmages(j, i) = mass[i - 1] * (1.0 + 0.02 * j);
        }
    }
    mv.nz = 38;
    mv.logsages.assign(40, 0.0);
    mv.sfhsbage.assign(40, 0.0);
    mv.sfhnbage.assign(40, 0.0);
    for (int k = 1; k <= 40; ++k) {
        mv.logsages(k) = 6.5 + 0.1 * (k - 1);
        mv.sfhsbage(k) = 20.0 * gauss(mv.logsages(k), 9.0, 0.8);
        mv.sfhnbage(k) = std::log10(1.0e-3 + 40.0 * gauss(mv.logsages(k), 9.8, 0.5));
    }
    mv.tonehalf = 9.6;
}

}  // namespace vesk::pagetest
