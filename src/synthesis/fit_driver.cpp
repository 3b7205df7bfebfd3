#include "synthesis/fit_driver.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/run_end.h"
#include "common/text.h"
#include "numeric/clearing.h"
#include "numeric/clipping.h"
#include "synthesis/de_synthesis.h"
#include "synthesis/fit_driver_steps.h"
#include "synthesis/objective.h"
#include "synthesis/smoothing_cache.h"

namespace vesk {

namespace {

constexpr int kClipMethod = 4;  // residuals against their running median in 100 Å

// The work of one call: the errors the optimiser may use, the smoothed
// base columns kept between its runs, and whether the next optimiser run
// is the spectrum's first.
struct Work {
    Vec1<double> g_errors;
    SmoothingCache cache;
    bool first_run = true;
    bool estimated = false;  // a nebular extinction estimate was made in this spectrum
};

// Sizes the counts of the state ask for, and the arrays the fit fills
// sized to them; false with a problem block when an input array does not
// hold its count.
bool arrays_fit(modvariabletype& s) {
    const int n = s.nglambda, P = s.isnebcpl;
    const int stellar = s.num_base - s.isnebcon - P;
    bool ok = n >= 1 && s.num_base >= 1 && s.num_base <= kMaxColumns && stellar >= 1 && s.nindivid >= 1;
    for (const Vec1<double>* v :
         {&s.grlambda, &s.grfluxes, &s.grerrors, &s.goerrors, &s.g1errors, &s.grmasked, &s.red_term})
        ok = ok && v->size() >= n;
    ok = ok && s.s_fluxes.rows() >= n && s.s_fluxes.cols() >= s.num_base && s.fluxnorm.size() >= s.num_base;
    for (const Vec1<double>* v : {&s.age_base, &s.met_base, &s.mst_base, &s.qhc_base}) ok = ok && v->size() >= stellar;
    ok = ok && s.paramlow.size() >= 7 && s.paramupp.size() >= 7 && s.oel_nebf.size() >= 4 && s.qlbdline.size() >= 4 &&
         s.paramfit.size() >= kLineRows * kLineValues && s.paramerr.size() >= kLineRows * kLineValues &&
         s.physical.size() >= kLineRows;
    if (s.ai_learn == 1) {
        const int N = s.ncluster;
        ok = ok && N - s.isnebcon - P >= 1 && N <= kMaxColumns && s.scluster.rows() >= n && s.scluster.cols() >= N &&
             s.fcluster.size() >= N && s.qhcclust.size() >= N && s.indclust.size() >= N && s.indexbas.size() >= stellar;
    }
    if (!ok) {
        problem(Banner::FIT,
                {msg38("[VESKFitting] arrays too small @@@@@@@"), msg38("[VESKFitting] counts and arrays differ")},
                s.arq_logs);
        return false;
    }
    const auto un = static_cast<std::size_t>(n);
    for (Vec1<double>* v : {&s.synthesy, &s.residual, &s.glweight})
        if (v->size() < n) v->resize(un, 0.0);
    for (Vec1<double>* v : {&s.exploded, &s.best_ind, &s.plow_pop, &s.pupp_pop})
        if (v->size() < kMaxSlots) v->resize(kMaxSlots, 0.0);
    if (s.indexcom.size() < kMaxSlots) s.indexcom.resize(kMaxSlots, 0);
    for (Vec1<int>* v : {&s.indexnew, &s.indexori})
        if (v->size() < stellar) v->resize(static_cast<std::size_t>(stellar), 0);
    // The population and its sums hold the longest vector of the spectrum:
    // that of the clusters or that of the whole library.
    const int full = s.num_base + 1 + P + 6 + s.isleakon;
    const int longest = std::max(full, s.ai_learn == 1 ? s.ncluster + 1 + P + 6 + s.isleakon : 0);
    const auto NP = static_cast<std::size_t>(s.nindivid);
    for (Mat1<double>* m : {&s.popx_now, &s.soma_par, &s.quad_par, &s.popxmaux})
        if (m->rows() < s.nindivid || m->cols() < longest) m->resize(NP, static_cast<std::size_t>(longest), 0.0);
    return true;
}

// The errors the next optimiser run uses; a fit range left without a
// usable point drops the spectrum instead of fitting nothing, and so does
// one whose usable points do not exceed the `parameters` that run fits by
// a margin (points_for_parameters): such a fit has no freedom left, and its
// chi-square and errors would say nothing.
bool rebuild_errors(modvariabletype& s, Work& w, bool warn, int parameters = 0) {
    const int usable = usable_errors(s, w.g_errors, warn);
    if (usable > 0 && usable >= points_for_parameters(parameters)) return true;
    if (usable > 0) {
        const std::string counts = std::to_string(usable) + " usable points after masking for " +
                                   std::to_string(parameters) + " free parameters";
        problem(Banner::FIT,
                {msg38("[VESKFitting] too few points to fit @"), "... " + counts,
                 "... at least " + std::to_string(points_for_parameters(parameters)) + " points needed",
                 msg38("[VESKFitting] spectrum not fitted @@@@")},
                s.arq_logs);
        drop_reason(counts + ": the fit needs at least " + std::to_string(points_for_parameters(parameters)));
    } else {
        problem(Banner::FIT,
                {msg38("[VESKFitting] no usable point to fit @"), msg38("[VESKFitting] spectrum not fitted @@@@")},
                s.arq_logs);
        drop_reason("no usable point is left to fit after masking");
    }
    s.iskeepon = 0;
    return false;
}

// One optimiser run on a library of N components and vectors of D slots.
bool optimise(modvariabletype& s, Work& w, const Mat1<double>& library, Span1<const double> qhc,
              Span1<const double> fnorm, Span1<double> best, Mat1<double>& population, int N, int flag, int D) {
    s.scndlife = w.first_run ? 0 : 1;
    w.first_run = false;
    return DE_Synthesis(&obj_func, library, s.grlambda, s.grfluxes, w.g_errors, s.red_term, qhc, fnorm, best,
                        s.synthesy, Span1<const int>(s.demethod, 3), s.plow_pop, s.pupp_pop, s.best_val, s.bestfval,
                        population, s.soma_par, s.quad_par, s.oel_nebf, s.qlbdline, s.paramfit, s.paramerr, s.physical,
                        s.fitnessv, s.cruzover, s.mutation, s.randomcr, s.lbd_norm, s.qlbdnorm, s.bestfeas, s.tnowloop,
                        s.threshoff, s.converge, s.nglambda, N, flag, kLineRows, kLineValues, D, s.maxitera, s.ncompute,
                        s.nindivid, s.n_passos, s.frefresh, s.strategy, s.paverage, s.isnebcon, s.isnebcpl, s.isleakon,
                        s.selfpcon, s.scndlife, s.veskison, s.fileplot, s.machinep, s.chrverge, s.seed_pop, s.indexcom,
                        s.iskeepon, s.verbose5, s.arq_logs, &w.cache);
}

// The optimiser failed outright: nothing of this fit can be used.
void optimiser_failed(modvariabletype& s) { s.iskeepon = 0; }

// The nebular continuum of the base for this spectrum's electron
// temperature and density, into the base and, with learning on, into the
// clustered library: the fit then depends on this spectrum alone, never on
// the nebular continuum that an earlier spectrum's loops left there.
void nebular_for_spectrum(modvariabletype& s) {
    const int jn = s.num_base - s.isnebcpl;
    Span1<double> column(s.s_fluxes.col(jn), static_cast<std::size_t>(s.nglambda));
    double norm = s.fluxnorm(jn);
    refresh_nebular(s, column, norm);
    s.fluxnorm(jn) = norm;
    if (s.iskeepon != 1 || s.ai_learn != 1) return;
    const int cn = s.ncluster - s.isnebcpl;
    std::copy_n(s.s_fluxes.col(jn), s.nglambda, s.scluster.col(cn));
    s.fcluster(cn) = norm;
}

// The first phase on the clustered library; false when the optimiser failed.
bool first_phase(modvariabletype& s, Work& w) {
    const int P = s.isnebcpl, N = s.ncluster, S = N + P;
    s.veskison = 0;
    s.inumloop = 1;
    s.maxloops = std::max(2, s.numloops);
    for (;;) {
        if (nebular_extinction(s, 0.2, s.best_ind, S)) w.estimated = true;
        loop_schedule(s, loop_exponent(s.inumloop, s.maxloops));
        configured_kinematics(s, S);
        kinematics_from_lines(s, S);
        s.selfpcon = 1;
        s.flagabpt = s.flag_bpt;
        if (!rebuild_errors(s, w, true, s.numparam)) return false;
        if (!optimise(s, w, s.scluster, s.qhcclust, s.fcluster, s.best_ind, s.popx_now, N, s.flagabpt, s.numparam)) {
            optimiser_failed(s);
            return false;
        }
        s.seed_pop += 100;
        if (++s.inumloop > s.maxloops) break;
        // Between loops: the lines of the residual, then the nebular
        // continuum for the temperature and density they give.
        s.scndlife = 1;
        fit_residual_lines(s);
        if (s.iskeepon == 1 && s.isnebcon == 1) {
            const int cn = N - P;
            double norm = s.fcluster(cn);
            refresh_nebular(s, Span1<double>(s.scluster.col(cn), static_cast<std::size_t>(s.nglambda)), norm);
            s.fcluster(cn) = norm;
        }
    }
    // The best solution and the population onto the base spectra.
    CleanAClear(s.exploded);
    clusters_to_base(s, s.best_ind, s.exploded);
    const int D = s.numparam, full = s.num_base + 1 + P + 6 + s.isleakon;
    Vec1<double> row(static_cast<std::size_t>(D)), mapped(static_cast<std::size_t>(full));
    for (int i = 1; i <= s.nindivid; ++i) {
        for (int k = 1; k <= D; ++k) row(k) = s.popx_now(i, k);
        clusters_to_base(s, row, mapped);
        for (int k = 1; k <= s.popx_now.cols(); ++k) s.popx_now(i, k) = k <= full ? mapped(k) : 0.0;
    }
    divide_base(s);
    return true;
}

// Learning off: equal stellar weights, every other slot 0.
void equal_weights(modvariabletype& s) {
    const int stellar = s.num_base - s.isnebcon - s.isnebcpl;
    CleanAClear(s.exploded);
    s.exploded(1) = 1.0;
    for (int j = 1; j <= stellar; ++j) s.exploded(j + 1) = 1.0 / stellar;
}

// The best solution on the whole library (synthesy) and the degrees of freedom.
void evaluate(modvariabletype& s) {
    const int n = s.nglambda;
    double chi2_0 = 0.0;
    int n_u = 0;
    for (int k = 1; k <= n; ++k) {
        const double e = s.grerrors(k), f = s.grfluxes(k);
        const double w = e > 0.0 && f > 0.0 ? 1.0 / e : 0.0;
        s.glweight(k) = w * w;
        chi2_0 += f * f * s.glweight(k);
        if (f > 0.0 && s.glweight(k) > 0.0) ++n_u;
    }
    s.nleffect = std::max(1, n_u - s.dimparam + 1);
    double chi2 = 0.0, chi2_bal = 0.0, adev = 0.0;
    obj_func(s.s_fluxes, s.grlambda, s.grfluxes, s.glweight, s.red_term, s.synthesy, chi2_0, s.exploded, s.fluxnorm,
             s.qhc_base, s.oel_nebf, s.qlbdline, s.paramfit, s.paramerr, s.physical, n, s.num_base, s.flag_bpt,
             kLineRows, kLineValues, chi2, chi2_bal, adev, s.lbd_norm, s.qlbdnorm, s.nleffect, s.isnebcon, s.isnebcpl,
             s.isleakon, s.self_con, s.feasible);
    say_blank();
    say4("... Threshold");
}

// The three clipping loops of one pass on the reduced library r; false
// when the optimiser failed.
bool clipping_loops(modvariabletype& s, Work& w, ReducedLibrary& r) {
    const int P = s.isnebcpl, S = s.numfinal + P, n = s.nglambda;
    Vec1<double> g_weight, g_masked;
    for (s.j_loop = 1; s.j_loop <= 3; ++s.j_loop) {
        if (s.j_loop != 2) s.selfpcon = s.self_con;
        const float x = static_cast<float>(0.5 * (s.j_loop - 1));
        loop_schedule(s, x);
        comparison_slots(s, S);
        if (s.iskeepon == 1) {
            fit_residual_lines(s);
            const int jn = s.num_base - P;
            if (s.iskeepon == 1 && s.isnebcon == 1) {
                double norm = s.fluxnorm(jn);
                refresh_nebular(s, Span1<double>(s.s_fluxes.col(jn), static_cast<std::size_t>(n)), norm);
                s.fluxnorm(jn) = norm;
            }
            if (s.isnebcon == 1) {
                std::copy_n(s.s_fluxes.col(jn), n, r.s_fl_aux.col(s.numfinal - P));
                r.fluxbaux(s.numfinal - P) = s.fluxnorm(jn);
            }
        }
        if (nebular_extinction(s, 0.1, r.popx_aux, S)) w.estimated = true;
        s.clip_opt = kClipMethod;
        clipping_threshold(s, x);
        g_weight.assign(static_cast<std::size_t>(n), 0.0);
        g_masked.assign(static_cast<std::size_t>(n), 0.0);
        for (int k = 1; k <= n; ++k) s.glweight(k) = s.grerrors(k) > 0.0 ? 1.0 / s.grerrors(k) : 0.0;
        ClippingMet(s.grlambda, s.grfluxes, s.glweight, s.synthesy, s.grmasked, g_weight, g_masked, s.sig_clip,
                    s.ntotclip, s.clip_opt, n, s.issorted, s.isclipon, s.iskeepon, s.prolixon);
        if (s.isclipon == 0) std::copy_n(g_masked.data(), n, s.grmasked.data());
        if (!rebuild_errors(s, w, true, s.dimparam)) return false;
        if (!optimise(s, w, r.s_fl_aux, r.qhcb_aux, r.fluxbaux, r.popx_aux, s.popxmaux, s.numfinal, s.flag_bpt,
                      s.dimparam)) {
            optimiser_failed(s);
            return false;
        }
        s.seed_pop += 100;
    }
    return true;
}

// The two thresholding passes; false when the optimiser failed.
bool thresholding_passes(modvariabletype& s, Work& w) {
    const int P = s.isnebcpl;
    // The selection a pass keeps when the threshold selects nothing: the
    // previous pass's, at first every stellar spectrum.
    std::vector<int> previous;
    for (int j = 1; j <= s.num_base - s.isnebcon - P; ++j) previous.push_back(j);
    for (s.k_threshold = 1; s.k_threshold <= 2; ++s.k_threshold) {
        select_components(s, previous);
        s.dimparam = s.numfinal + (s.numparam - s.num_base) + s.isnebcon + P;

        ReducedLibrary r;
        reduce_library(s, r);
        const int S = s.numfinal + P;
        fit_bounds(s, s.numfinal);
        if (w.estimated && s.physical(41) == 1 && s.physical(24) == 1 && s.flag_bpt >= 0 && s.flag_bpt <= 2) {
            s.plow_pop(S + 3) = s.avnebula - 0.1;
            s.pupp_pop(S + 3) = s.avnebula + 0.1;
        }
        kinematics_from_lines(s, S);
        if (!clipping_loops(s, w, r)) return false;
        expand_solution(s, r);
    }
    return true;
}

void fit(modvariabletype& s) {
    if (s.iskeepon != 1) return;  // the spectrum was given up before the fit
    if (!arrays_fit(s)) {
        s.iskeepon = 0;
        return;
    }
    Work w;
    plot_file_name(s);
    const int P = s.isnebcpl;
    s.numparam = fit_bounds(s, s.ncluster);
    comparison_slots(s, s.ncluster + P);
    fit_range(s);
    if (!rebuild_errors(s, w, false)) return;
    // Nothing of an earlier spectrum's fit enters this one's.
    s.avnebula = s.ratioobs = s.ratiopre = 0.0;
    s.dimparam = 0;
    s.scndlife = 0;
    CleanMClear(s.popx_now);
    if (s.isnebcon == 1) {
        nebular_for_spectrum(s);
        if (s.iskeepon != 1) return;
    }
    if (s.ai_learn == 1) {
        if (!first_phase(s, w)) return;
    } else {
        divide_base(s);
        equal_weights(s);
    }
    evaluate(s);
    if (s.iskeepon != 1) return;
    thresholding_passes(s, w);
}

}  // namespace

void VESKFitting(modvariabletype& s) {
    try {
        fit(s);
    } catch (const std::bad_alloc&) {
        say4("Allocation would exceed memory limit");
        end_run(kExitError);
    }
}

}  // namespace vesk
