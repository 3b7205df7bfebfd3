/*
 * Builds synthetic fitting problems from a seed, gives them parameter limits and passes them to
 * DE_Synthesis. The parts share one 1-based parameter layout, derived from N, isnebcpl and
 * isleakon through S() and D(), so those fields must be set before limits are made or a run
 * starts. A problem goes with its limits and settings into run_de, which leaves its results in an
 * Outcome that a later call can continue from. run_quiet chains these steps on a fresh Outcome and
 * keeps the printed text off the terminal.
 */
#include "synth_problem.h"

#include <gtest/gtest.h>

namespace vesk::testing_synth {

Problem random_problem(int n, int n_columns, int isnebcon, int isnebcpl, std::uint64_t seed, double lo, double hi,
                       double step) {
    Problem p;
    p.n = n;
    p.N = n_columns;
    p.isnebcon = isnebcon;
    p.isnebcpl = isnebcpl;
    // One generator serves the whole problem, so the order of draws is part of what a seed means:
    // seven per column, then the noise. An extra draw anywhere changes everything after it.
    TestRng rng(seed);
    p.lambda.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 1; k <= n; ++k) p.lambda(k) = 3000.0 + step * (k - 1);
    // The normalisation wavelength: a grid point in the middle of the usable range.
    p.lbd_norm = 3000.0 + step * std::floor(((lo + hi) / 2.0 - 3000.0) / step);
    p.qlbdnorm = ccm_q(p.lbd_norm);
    p.red_term.assign(static_cast<std::size_t>(n), 0.0);
    // The term is zero at lbd_norm, so extinction changes the shape of a spectrum but not its
    // level there.
    for (int k = 1; k <= n; ++k) p.red_term(k) = -0.4 * (ccm_q(p.lambda(k)) - p.qlbdnorm);
    p.base.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(n_columns));
    p.fluxnorm.assign(static_cast<std::size_t>(n_columns), 1.0);
    p.qhc.assign(static_cast<std::size_t>(n_columns), 0.0);
    for (int j = 1; j <= n_columns; ++j) {
        const double slope = rng.uniform() * 2.0 - 1.0, a1 = rng.uniform(), a2 = rng.uniform(),
                     w1 = 3000.0 + 6000.0 * rng.uniform(), w2 = 3000.0 + 6000.0 * rng.uniform();
        for (int k = 1; k <= n; ++k) {
            const double x = (p.lambda(k) - p.lbd_norm) / 5000.0;
            // A tilted continuum with a slow ripple, a broad bump at w1 and a narrow dip at w2,
            // which makes the columns distinguishable to the fit.
            double f = 1.0 + slope * x + 0.3 * a1 * std::sin(p.lambda(k) / 300.0 + j) +
                       0.4 * a2 * std::exp(-0.5 * std::pow((p.lambda(k) - w1) / 40.0, 2)) -
                       0.3 * std::exp(-0.5 * std::pow((p.lambda(k) - w2) / 10.0, 2));
            // The floor keeps each column positive even where slope, ripple and dip add up
            // downwards.
            p.base(k, j) = std::max(f, 0.05);
        }
        p.qhc(j) = 1e-7 * rng.uniform();
        p.fluxnorm(j) = 0.5 + rng.uniform();
    }
    p.fluxes.assign(static_cast<std::size_t>(n), 0.0);
    p.errors.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 1; k <= n; ++k) {
        double m = 0.0;
        // Every column has the same share, so with 10 columns each contributes a tenth of its
        // flux.
        for (int j = 1; j <= n_columns; ++j) m += p.base(k, j) / n_columns;
        const bool usable = p.lambda(k) >= lo && p.lambda(k) <= hi;
        // A zero error marks a point as unusable, and make_weights then gives it zero weight. For
        // m = 1 a usable point has error 0.03 and weight of about 1111.
        p.errors(k) = usable ? 0.03 * m : 0.0;
        p.fluxes(k) = usable ? m + p.errors(k) * rng.normal() : 0.0;
    }
    // Needs the final fluxes and errors, so it comes last.
    p.make_weights();
    return p;
}

void default_bounds(const Problem& p, Vec1<double>& low, Vec1<double>& upp) {
    // Entries not set below keep both limits at zero.
    low.assign(2000, 0.0);
    upp.assign(2000, 0.0);
    const int N = p.N, S = p.S();
    low(1) = 0.5;
    upp(1) = 1.5;
    for (int j = 2; j <= N + 1; ++j) upp(j) = 1.0;
    // Column j has its fraction at index j + 1. With N = 10 the raised limit is at index 11, or at
    // 10 when isnebcpl is 1.
    if (p.isnebcon == 1 && p.self_con >= 1) upp(N + 1 - p.isnebcpl) = 1e8;
    // Index N + 2 is S + 1 only in this case; otherwise S equals N and the same index is S + 2,
    // set in the next loop.
    if (p.isnebcpl == 1) {
        low(N + 2) = 0.5;
        upp(N + 2) = 4.0;
    }
    for (int k : {S + 2, S + 3}) {
        low(k) = -0.5;
        upp(k) = 6.0;
    }
    for (int k : {S + 4, S + 6}) {
        low(k) = -500.0;
        upp(k) = 500.0;
    }
    for (int k : {S + 5, S + 7}) {
        low(k) = 0.0;
        upp(k) = 500.0;
    }
    // S + 8 equals D() when isleakon is 1, the last index of the layout.
    if (p.isleakon == 1) upp(S + 8) = 1.0;
}

void literal_objective(const Mat1<double>& b_fluxes, Span1<const double> o_lambda, Span1<const double> o_fluxes,
                       Span1<const double> o_weight, Span1<const double> red_term, Span1<double> synthesy,
                       double chi2_0, Span1<double> popx_aux, Span1<const double> fluxnorm,
                       Span1<const double> qhc_base, Span1<const double> oel_nebf, Span1<const double> qlbdline,
                       Span1<const double> paramfit, Span1<const double> paramerr, Span1<const int> physical,
                       int nglambda, int num_base, int flag_bpt, int n_elines, int n_epars, double& chi2,
                       double& chi2_bal, double& adev, double lbd_norm, double qlbdnorm, int n_eff, int isnebcon,
                       int isnebcpl, int isleakon, int self_con, int& feasible) {
    obj_func(b_fluxes, o_lambda, o_fluxes, o_weight, red_term, synthesy, chi2_0, popx_aux, fluxnorm, qhc_base,
             oel_nebf, qlbdline, paramfit, paramerr, physical, nglambda, num_base, flag_bpt, n_elines, n_epars, chi2,
             chi2_bal, adev, lbd_norm, qlbdnorm, n_eff, isnebcon, isnebcpl, isleakon, self_con, feasible);
}

void run_de(const Problem& p, const Vec1<double>& low, const Vec1<double>& upp, const Settings& s, Outcome& out,
            ObjectiveFunction objective, Vec1<int>* indexcom) {
    const int D = p.D();
    Vec1<int> marks(2000, 0);
    for (int k = 1; k <= p.N + 3; ++k) marks(k) = 1;
    // The caller's marks replace the default set entirely, and as a copy, so changes made during
    // the run don't reach the caller.
    if (indexcom) marks = *indexcom;
    const Vec1<int> demethod{0, 1, 0};
    // The spectrum is cleared on each call but best_ind is not, because a second-life run starts
    // from the vector already there.
    out.synthesy.assign(static_cast<std::size_t>(p.n), 0.0);
    out.mutation = s.mutation;
    out.randomcr = s.randomcr;
    out.iskeepon = 1;
    const std::string fileplot = "plot";
    // The errors go in, not p.weight, so editing the weights of a problem has no effect on this
    // call.
    out.ok = DE_Synthesis(objective, p.base, p.lambda, p.fluxes, p.errors, p.red_term, p.qhc, p.fluxnorm,
                          out.best_ind, out.synthesy, demethod, low, upp, out.best_val, out.bestfval, out.popxbest,
                          out.soma, out.quad, p.oel_nebf, p.qlbdline, p.paramfit, p.paramerr, p.physical, s.fitnessv,
                          s.cruzover, out.mutation, out.randomcr, p.lbd_norm, p.qlbdnorm, out.bestfeas, 1.0, 0.0,
                          s.converge, p.n, p.N, p.flag_bpt, kLineRows, kLineValues, D, s.maxitera, out.ncompute, s.NP,
                          out.n_passos, s.frefresh, s.strategy, s.paverage, p.isnebcon, p.isnebcpl, p.isleakon,
                          p.self_con, s.scndlife, 0, fileplot, out.machinep, out.chrverge, s.seed, marks, out.iskeepon,
                          s.verbose);
}

Outcome run_quiet(const Problem& p, const Settings& s, std::string* out, ObjectiveFunction objective) {
    Vec1<double> low, upp;
    default_bounds(p, low, upp);
    // best_ind starts as zeros here, so a run that should continue from an earlier vector needs
    // run_de with that Outcome.
    Outcome o;
    // GoogleTest allows one stdout capture at a time, so the caller must not have one open.
    testing::internal::CaptureStdout();
    run_de(p, low, upp, s, o, objective);
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return o;
}

}  // namespace vesk::testing_synth
