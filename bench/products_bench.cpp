#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/run_state.h"
#include "products/fits_export.h"

namespace {

using vesk::mv;

// The state of a fitted spectrum of N solutions on the default model grid
// (7001 points), 150 stellar base elements and the nebular one; the values
// vary from pixel to pixel and from solution to solution (the medians sort
// real data), their meaning does not matter here.
void fitted_state(int N) {
    vesk::reset_run_state();
    const int n = 7001, B = 151, P = B + 7;
    mv.nindivid = N;
    mv.nglambda = n;
    mv.num_base = B;
    mv.isnebcon = 1;
    mv.isnebcpl = 0;
    mv.isleakon = 0;
    mv.numparam = P;
    mv.galsnorm = 1.0;
    mv.fluxunit = 1.0;
    mv.arq_logs = "NONE";
    auto wave = [](int a, int b) { return 1.0 + 0.5 * std::sin(0.37 * a + 0.011 * b); };
    for (vesk::Vec1<double>* a : {&mv.grlambda, &mv.grfluxes, &mv.grerrors, &mv.grmasked, &mv.synthesy, &mv.flux_ste,
                                  &mv.flux_neb, &mv.flux_agn, &mv.vd_sigma})
        a->assign(n, 1.0);
    for (int k = 1; k <= n; ++k) mv.grlambda(k) = 2750.0 + (k - 1);
    mv.gindivid.resize(N, n);
    for (int i = 1; i <= N; ++i)
        for (int k = 1; k <= n; ++k) mv.gindivid(i, k) = wave(i, k);
    mv.s_fluxes.resize(n, B, 1.0);
    for (vesk::Vec1<double>* a : {&mv.qhc_base, &mv.age_base, &mv.met_base, &mv.alphbase}) a->assign(B, 1.0);
    for (vesk::Vec1<double>* a : {&mv.msingvec, &mv.maux_vec, &mv.log_ages}) a->assign(B - 1, 1.0);
    mv.fluxnorm.assign(2000, 1.0);
    mv.exploded.assign(2000, 0.5);
    mv.popx_now.resize(N, P);
    mv.mcor_vec.resize(N, B - 1);
    mv.mini_vec.resize(N, B - 1);
    for (int i = 1; i <= N; ++i) {
        for (int k = 1; k <= P; ++k) mv.popx_now(i, k) = wave(i, k);
        for (int k = 1; k <= B - 1; ++k) mv.mcor_vec(i, k) = mv.mini_vec(i, k) = wave(k, i);
    }
    for (vesk::Vec1<double>* a :
         {&mv.meanlage, &mv.meanmage, &mv.logmlage, &mv.logmmage, &mv.meanlmet, &mv.meanmmet, &mv.log_mini,
          &mv.log_mcor, &mv.logpmini, &mv.logpmcor, &mv.mini1gyr, &mv.mcor1gyr, &mv.mini5gyr, &mv.mcor5gyr,
          &mv.log_lgal, &mv.lgal1gyr, &mv.lgal5gyr, &mv.chi2_val, &mv.sum_popx, &mv.sum_popm, &mv.gext_ind,
          &mv.gneb_ind, &mv.v0sysind, &mv.vdsysind, &mv.v0nebind, &mv.vdnebind, &mv.log_qh__, &mv.log_qhe1,
          &mv.log_qhe2, &mv.log_qhp_, &mv.tauratio, &mv.tau__ext, &mv.tau_pagb, &mv.tau_pext, &mv.psi_eval,
          &mv.psi__ext, &mv.zetaeval, &mv.zeta_ext})
        a->assign(N, 1.0);
    for (vesk::Mat1<double>* m : {&mv.flmeline, &mv.ew_eline, &mv.flmepagb}) m->resize(N, 4, 1.0);
    for (vesk::Vec1<double>* a : {&mv.fluxebst, &mv.fluxeave, &mv.fluxedev, &mv.ew__ebst, &mv.ew__eave, &mv.ew__edev})
        a->assign(4, 1.0);
}

// The four images of one spectrum written into a temporary directory:
// Export_FITS at the default population (7) and at the largest (100).
void BM_Export_FITS(benchmark::State& state) {
    fitted_state(static_cast<int>(state.range(0)));
    std::string dir = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string stem = dir + "/gal";
    for (auto _ : state) vesk::Export_FITS(stem + "_1D.fits", stem + "_DE.fits", stem + "_EL.fits", stem + "_ST.fits");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Export_FITS)->Arg(7)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
