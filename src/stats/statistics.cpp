#include "stats/statistics.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/messages.h"
#include "common/run_end.h"
#include "stats/stats_stages.h"

namespace vesk {

namespace stats {

Solution::Solution(const modvariabletype& s, int row) {
    // The last slot read is the filling factor, k0 + 8.
    const int need = std::max(k0_of(s) + 8, 1);
    if (row == 0) {
        const int have = std::min(s.exploded.size(), need);
        p_.assign(s.exploded.data(), s.exploded.data() + have);
    } else if (row <= s.popx_now.rows()) {
        const int have = std::min(s.popx_now.cols(), need);
        p_.reserve(static_cast<std::size_t>(need));
        for (int k = 1; k <= have; ++k) p_.push_back(s.popx_now(row, k));
    }
    p_.resize(static_cast<std::size_t>(need), 0.0);
}

PhotonRates photon_rates(const modvariabletype& s, const Solution& p, double av, double fill) {
    PhotonRates r;
    for (int j = 1; j <= stellar_count(s); ++j) {
        if (!(s.fluxnorm(j) > 0.0)) continue;
        r.qh += p(j + 1) * s.qhc_base(j) / s.fluxnorm(j);
        r.qhe1 += p(j + 1) * s.qhe1base(j) / s.fluxnorm(j);
        r.qhe2 += p(j + 1) * s.qhe2base(j) / s.fluxnorm(j);
        if (s.age_base(j) >= s.tpagbcut) r.qhp += p(j + 1) * s.qhc_base(j) / s.fluxnorm(j);
    }
    const double f = std::pow(10.0, 0.4 * av * s.qlbdnorm) * (s.isleakon == 1 ? fill : 1.0);
    r.qh *= f;
    r.qhe1 *= f;
    r.qhe2 *= f;
    r.qhp *= f;
    return r;
}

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
    return stellar_photon_sum(p, kneb_of(s) - 1, s.fluxnorm, s.qhc_base);
}

double nebular_weight(const modvariabletype& s, const Solution& p) {
    const int kn = kneb_of(s);
    return s.self_con == 0 ? p(kn + 1) : s.fluxnorm(kn) * nebular_photons(s, p);
}

void ave_dev_valid(const Vec1<double>& a, int n, double marker, double& ave, double& dev) {
    const AveDev r = ave_dev(
        n, [&](int i) { return a(i); }, [&](int i) { return a(i) != marker; });
    ave = r.count > 0 ? r.ave : marker;
    dev = r.count > 0 ? r.dev : marker;
}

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
        s.ni_gauss = 301;
        s.tpagbcut = 1.0e9;
        s.t___5gyr = 5.0e9;
        s.ind_base = s.num_base - s.isnebcon - s.isnebcpl;
        if (s.verbose2 == 1) {
            say_blank();
            echo_tag("[OpenVESKstatistics]");
        }

        const auto N = static_cast<std::size_t>(std::max(s.nindivid, 0));
        const auto n = static_cast<std::size_t>(std::max(s.nglambda, 0));
        for (Mat1<double>* m : {&s.gindivid, &s.fluxmste, &s.fluxmneb, &s.fluxmagn}) m->resize(N, n, 0.0);
        for (Vec1<double>* v :
             {&s.v0sysind, &s.vdsysind, &s.v0nebind, &s.vdnebind, &s.gext_ind, &s.gneb_ind, &s.fillfacv})
            v->assign(N, 0.0);
        for (Vec1<double>* v : {&s.vd_sigma, &s.gauxilia, &s.flux_ste, &s.flux_neb, &s.flux_agn}) v->assign(n, 0.0);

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

StatsArrays stats_arrays(modvariabletype& s) {
    return {{&s.v0sysind, &s.vdsysind, &s.v0nebind, &s.vdnebind, &s.gext_ind, &s.gneb_ind, &s.vd_sigma, &s.gauxilia,
             &s.flux_ste, &s.flux_neb, &s.flux_agn, &s.fillfacv, &s.log_ages, &s.fsingvec, &s.maux_vec, &s.msingvec,
             &s.flux_tot, &s.mini_gal, &s.mcor_gal, &s.minipgal, &s.mcorpgal, &s.log_mini, &s.log_mcor, &s.logpmini,
             &s.logpmcor, &s.sum_popx, &s.sum_popm, &s.meanlage, &s.meanmage, &s.meanlmet, &s.meanmmet, &s.logmlage,
             &s.logmmage, &s.mini1gyr, &s.mcor1gyr, &s.mini5gyr, &s.mcor5gyr, &s.lgal1gyr, &s.lgal5gyr, &s.tauratio,
             &s.tau__ext, &s.tau_pagb, &s.tau_pext, &s.psi_eval, &s.psi__ext, &s.zetaeval, &s.zeta_ext, &s.log_qh__,
             &s.log_qhe1, &s.log_qhe2, &s.log_qhp_, &s.fluxebst, &s.fluxeave, &s.fluxedev, &s.ew__ebst, &s.ew__eave,
             &s.ew__edev, &s.ew_cebst, &s.cont_bst, &s.fpagbbst, &s.fpagbave, &s.fpagbdev, &s.log_lgal, &s.auxiliar,
             &s.sfhlbage, &s.sfhmbage, &s.sfhl_dev, &s.sfhm_dev, &s.logsages, &s.fwhmlogt, &s.sfhsbage, &s.sfhnbage,
             &s.massbest, &s.chi2_val, &s.chi2_red, &s.adev_val},
            {&s.gindivid, &s.fluxmste, &s.fluxmneb, &s.fluxmagn, &s.flux_vec, &s.mini_vec, &s.mcor_vec, &s.flmeline,
             &s.ew_eline, &s.flmepagb, &s.ewlftrgt, &s.continua, &s.centrado, &s.sfhlages, &s.sfhmages, &s.sfhsages,
             &s.sfhnages, &s.mass_ass}};
}

void closeveskstatistics(modvariabletype& s) {
    const StatsArrays a = stats_arrays(s);
    for (Mat1<double>* m : a.matrices) m->clear();
    for (Vec1<double>* v : a.vectors) v->clear();
}

}  // namespace vesk
