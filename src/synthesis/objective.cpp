/*
 * Turns a parameter vector into a model spectrum and scores it against the observed one.
 * vector_terms runs first: it normalises the stellar weights inside the vector itself and derives
 * the extinctions, the nebular and power-law terms and the Balmer penalty. objective_models then
 * reads that same altered vector together with those terms, for one or several vectors at once, so
 * the two calls cannot be swapped. obj_func chains both for a single vector and adds the
 * chi-square and the mean deviation.
 */
#include "synthesis/objective.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/messages.h"
#include "numeric/vector_stats.h"
#include "synthesis/batched_kernels.h"

namespace vesk {

namespace {

constexpr double kLsunErg7 = 3.826e-7;       // turns Q into the ionising rate of the Balmer prediction
constexpr double kThird = 0.3333333333;      // the mean of three line fluxes, as the line results use it
constexpr double kNoFlux = -1000000.0;       // a flux sum that can no longer be positive

// Flux of line `line` (1-based row of the line table) in block b (1..3).
double line_value(Span1<const double> a, int line, int n_epars, int value) {
    return a((line - 1) * n_epars + value);
}

// Entry 1 of x is the overall scale, so the stellar weights are entries 2 to n_st + 1.
double stellar_weight_sum(Span1<const double> x, int n_st) {
    double sum = 0.0;
    for (int j = 2; j <= n_st + 1; ++j) sum += std::fabs(x(j));
    return sum;
}

}  // namespace

// Makes the same test as vector_terms without changing x: false means that vector_terms would
// discard the weights and use equal ones.
bool stellar_weights_normalisable(const ObjectiveContext& ctx, Span1<const double> x) {
    const int n_st = ctx.num_base - ctx.isnebcon - ctx.isnebcpl;
    return n_st >= 1 && stellar_weight_sum(x, n_st) > 0.0;
}

// Adds to chi2_bal and can only lower feasible to 0, so the caller sets the starting values of
// both. L is the line-emitting rate before extinction; aneb reddens it here.
void balmer_penalty(const ObjectiveContext& ctx, double L, double aneb, double& chi2_bal, int& feasible) {
    // Hδ, Hγ, Hβ, Hα are rows 15, 16, 24, 41, entries 1..4 of oel_nebf and qlbdline.
    static constexpr int kLine[5] = {0, 15, 16, 24, 41};
    const int np = ctx.n_epars;
    for (int r = 4; r >= 1; --r) {
        const int line = kLine[r];
        if (ctx.physical(line) != 1) continue;
        const double F1 = line_value(ctx.paramfit, line, np, 6), F2 = line_value(ctx.paramfit, line, np, 13),
                     F3 = line_value(ctx.paramfit, line, np, 20);
        const double E1 = line_value(ctx.paramerr, line, np, 6), E2 = line_value(ctx.paramerr, line, np, 13),
                     E3 = line_value(ctx.paramerr, line, np, 20);
        double sum, esum;
        if (F1 > 0.0 && E1 > 0.0) {
            sum = F1;
            esum = E1 * E1;
        } else {
            // The sentinel lets the later additions run unconditionally and still fail the m > 0
            // test below, provided the other two fluxes sum to less than a million.
            sum = kNoFlux;
            esum = 0.0;
        }
        if (F2 > 0.0 && E2 > 0.0) {
            sum += F2;
            esum += E2 * E2;
        } else {
            sum = kNoFlux;
        }
        if (!(F3 > 0.0 && E3 > 0.0)) continue;
        sum += F3;
        esum += E3 * E3;
        const double m = sum * kThird;
        // Error of the mean of three independent fluxes: errors of 0.3 each give sqrt(0.27) / 3 =
        // 0.173.
        const double s = std::sqrt(esum) * kThird;
        if (m > 0.0 && s > 0.0) {
            const double p = L * ctx.oel_nebf(r) * std::pow(10.0, -0.4 * aneb * ctx.qlbdline(r));
            const double d = m - p;
            chi2_bal += (d / s) * (d / s);
            // One line off by its error or more makes the whole vector infeasible. With m = 3, s =
            // 0.173 and p = 2.8, d = 0.2 adds 1.33 and clears the flag. The decrement term below
            // adds to chi2_bal but leaves the flag alone.
            if (std::fabs(d) >= s) feasible = 0;
        }
    }
    // Balmer decrement: the observed Hα/Hβ ratio of the three blocks against
    // the intrinsic ratio reddened by A_neb. Its uncertainty combines the
    // relative errors of both lines, the largest of the three blocks; a
    // block with a flux that is not positive gives no ratio, so no term.
    if (ctx.physical(24) == 1 && ctx.physical(41) == 1) {
        double fa[3], fb[3], ea[3], eb[3];
        bool ok = true;
        for (int i = 0; i < 3; ++i) {
            fa[i] = line_value(ctx.paramfit, 41, np, 6 + 7 * i);
            fb[i] = line_value(ctx.paramfit, 24, np, 6 + 7 * i);
            ea[i] = line_value(ctx.paramerr, 41, np, 6 + 7 * i);
            eb[i] = line_value(ctx.paramerr, 24, np, 6 + 7 * i);
            if (!(fa[i] > 0.0 && fb[i] > 0.0)) ok = false;
        }
        if (ok) {
            const double rbar = (fa[0] / fb[0] + fa[1] / fb[1] + fa[2] / fb[2]) / 3.0;
            double V = 0.0;
            for (int i = 0; i < 3; ++i) {
                const double ra = ea[i] / fa[i], rb = eb[i] / fb[i];
                // For a mean ratio of 3 and relative errors of 0.1 on both lines, V = 3 * 0.141 =
                // 0.42. If all the errors are zero, V stays 0 and the term is left out instead of
                // dividing by zero.
                V = std::max(V, std::fabs(rbar) * std::sqrt(ra * ra + rb * rb));
            }
            if (V > 0.0) {
                const double pred = ctx.oel_nebf(4) / ctx.oel_nebf(3) *
                                    std::pow(10.0, -0.4 * aneb * (ctx.qlbdline(4) - ctx.qlbdline(3)));
                const double t = (pred - rbar) / V;
                chi2_bal += t * t;
            }
        }
    }
}

// Layout of x, with S = N + P: 1 the scale, 2 to n_st + 1 the stellar weights, then the nebular
// weight if isnebcon is 1, the power-law amplitude N + 1 and exponent N + 2 if P is 1, and S + 2,
// S + 3 and S + 8 for the stellar extinction, the nebular extinction and the filling factor.
VectorTerms vector_terms(const ObjectiveContext& ctx, Span1<double> x) {
    VectorTerms t;
    const int N = ctx.num_base, P = ctx.isnebcpl, S = N + P;
    const int n_st = N - ctx.isnebcon - P;
    const bool flag_ok = ctx.flag_bpt >= 0 && ctx.flag_bpt <= 2;

    // Balmer condition and filling factor.
    int balmer_ok = 0;
    if (ctx.physical(24) == 1 && ctx.physical(41) == 1 && ctx.flag_bpt >= 0) {
        if (ctx.flag_bpt > 2 || ctx.isnebcon != 1) {
            balmer_ok = 0;
        } else {
            balmer_ok = 1;
            if (ctx.isleakon == 1 && ctx.self_con > 1) t.fill = x(S + 8);
        }
    }

    // Stellar weights: absolute values summing to 1.
    const double sum = stellar_weight_sum(x, n_st);
    if (n_st >= 1 && sum > 0.0) {
        for (int j = 2; j <= n_st + 1; ++j) x(j) = std::fabs(x(j)) / sum;
    } else {
        say4("... BABOU A Normalização");
        // Also reached when the sum is not a number. With n_st = 0 the loop is empty, so the
        // division never happens.
        for (int j = 2; j <= n_st + 1; ++j) x(j) = 1.0 / n_st;
    }

    // Extinction: the nebular one is free only when the Balmer lines can
    // constrain it, else it follows the stellar one.
    t.av = x(S + 2);
    const double E = std::pow(10.0, 0.4 * t.av * ctx.qlbdnorm);
    if (ctx.self_con >= 1 && balmer_ok == 1 && flag_ok && ctx.isnebcon == 1) {
        t.aneb = x(S + 3);
        // Rescales the nebular part at lbd_norm for the difference in extinction: aneb = 1.5, av =
        // 1 and qlbdnorm = 1 give 10^-0.2 = 0.63.
        t.fneb = std::pow(10.0, -0.4 * (t.aneb - t.av) * ctx.qlbdnorm);
    } else {
        // Written back so that the vector the caller holds agrees with the extinction really used.
        x(S + 3) = t.av;
        t.aneb = t.av;
        t.fneb = 1.0;
    }

    t.scale = std::fabs(x(1));
    // Needs the normalised weights, so it must stay below that step. Dividing by fluxnorm puts
    // qhc_base on the footing of the normalised spectra: scale 2, weights 0.25 and 0.75, rates 4
    // and 8, fluxnorm 2 and 4 give 2 * (0.5 + 1.5) = 4.
    auto photon_budget = [&] {
        double q = 0.0;
        for (int j = 1; j <= n_st; ++j) q += x(j + 1) * ctx.qhc_base(j) / ctx.fluxnorm(j);
        return t.scale * q;
    };
    if (ctx.isnebcon == 1) {
        const int c = N - P;
        if (ctx.self_con == 0) {
            t.neb_weight = std::fabs(x(1) * x(c + 1));
        } else {
            t.q = photon_budget();
            t.neb_weight = t.q * ctx.fluxnorm(c);
        }
        t.leak = ctx.isleakon == 1 && balmer_ok == 1 && ctx.self_con > 1;
    }
    if (P == 1) {
        // The amplitude keeps its sign, unlike the stellar and nebular weights.
        t.pl_amp = t.scale * x(N + 1);
        // The exponent is rounded to single precision here and widened again in objective_models;
        // keeping it in double would change results slightly.
        t.pl_exp = static_cast<float>(x(N + 2) - 2.0);
    }

    if (ctx.self_con == 2 && flag_ok) {
        double L = ctx.isnebcon == 1 ? t.q / kLsunErg7 : photon_budget() / kLsunErg7;
        // balmer_penalty applies the full extinction at each line, so E first removes the stellar
        // one at lbd_norm. With aneb = av, the net factor is 10^(-0.4 av (qlbdline - qlbdnorm)).
        L *= E;
        if (ctx.isleakon == 1 && balmer_ok == 1) L *= t.fill;
        balmer_penalty(ctx, L, t.aneb, t.chi2_bal, t.feasible);
    }
    return t;
}

// Model m fills models[m * ldm] onwards, n values long, and uses xs[m] with terms[m]; both spans
// must match in length, and ldm must be at least n. With no vectors or no points nothing is
// written.
void objective_models(const ObjectiveContext& ctx, const Mat1<double>& b_fluxes, Span1<const double> o_lambda,
                      Span1<const double> red_term, int n, std::span<const double* const> xs,
                      std::span<const VectorTerms> terms, double* models, std::size_t ldm) {
    const int N = ctx.num_base, P = ctx.isnebcpl;
    const int n_st = N - ctx.isnebcon - P;
    const int nm = static_cast<int>(xs.size());
    if (nm == 0 || n < 1) return;
    // Stellar part: the weighted columns added in column order, from 0.
    thread_local std::vector<double> w;
    // The scratch buffer is kept per thread to avoid reallocating on each call; old values do not
    // matter since every entry is overwritten below.
    w.resize(static_cast<std::size_t>(nm) * static_cast<std::size_t>(std::max(n_st, 0)));
    for (int m = 0; m < nm; ++m) {
        const Span1<const double> x(xs[static_cast<std::size_t>(m)], static_cast<std::size_t>(std::max(n_st, 0) + 1));
        for (int j = 1; j <= n_st; ++j)
            w[static_cast<std::size_t>(m * n_st + j - 1)] = std::fabs(x(1) * x(j + 1));
    }
    batched::column_sums(batched::best_isa(), b_fluxes.data(), static_cast<std::size_t>(b_fluxes.rows()),
                         std::max(n_st, 0), w.data(), nm, static_cast<std::size_t>(n), models, ldm);

    // Then, per grid point, the stellar extinction, the nebular continuum
    // with its own (the same factor when both extinctions are equal), the
    // power law.
    const double* ncol = ctx.isnebcon == 1 ? b_fluxes.col(N - P) : nullptr;
    for (int m = 0; m < nm; ++m) {
        const VectorTerms& t = terms[static_cast<std::size_t>(m)];
        double* y = models + static_cast<std::size_t>(m) * ldm;
        // Exact equality is intended: vector_terms copies av into aneb when they are tied, and the
        // second power per point is then saved.
        const bool same = t.aneb == t.av;
        for (int k = 1; k <= n; ++k) {
            const double es = std::pow(10.0, t.av * red_term(k));
            y[k - 1] *= es;
            if (ncol) {
                // The self-consistent product is multiplied in this order, not through neb_weight,
                // which could differ in the last bits.
                double nk = ctx.self_con == 0 ? ncol[k - 1] * t.neb_weight
                                              : ncol[k - 1] * t.q * ctx.fluxnorm(N - P);
                nk *= (same ? es : std::pow(10.0, t.aneb * red_term(k))) * t.fneb;
                if (t.leak) nk *= t.fill;
                y[k - 1] += nk;
            }
        }
        if (P == 1) {
            const double e = static_cast<double>(t.pl_exp);
            // Added after the extinction step, so the power law is not reddened; at lbd_norm it
            // equals pl_amp.
            for (int k = 1; k <= n; ++k) y[k - 1] += t.pl_amp * std::pow(o_lambda(k) / ctx.lbd_norm, e);
        }
    }
}

// Besides the outputs, popx_aux is changed: its weights come back normalised and its nebular
// extinction may be overwritten. chi2_bal is returned apart and is not part of chi2.
void obj_func(const Mat1<double>& b_fluxes, Span1<const double> o_lambda, Span1<const double> o_fluxes,
              Span1<const double> o_weight, Span1<const double> red_term, Span1<double> synthesy, double chi2_0,
              Span1<double> popx_aux, Span1<const double> fluxnorm, Span1<const double> qhc_base,
              Span1<const double> oel_nebf, Span1<const double> qlbdline, Span1<const double> paramfit,
              Span1<const double> paramerr, Span1<const int> physical, int nglambda, int num_base, int flag_bpt,
              int /*n_elines*/, int n_epars, double& chi2, double& chi2_bal, double& adev, double lbd_norm,
              double qlbdnorm, int n_eff, int isnebcon, int isnebcpl, int isleakon, int self_con, int& feasible) {
    chi2 = 0.0;
    chi2_bal = 0.0;
    adev = 0.0;
    feasible = 1;
    const ObjectiveContext ctx{fluxnorm, qhc_base, oel_nebf, qlbdline, paramfit, paramerr, physical,
                               num_base, flag_bpt, n_epars,  lbd_norm, qlbdnorm, isnebcon, isnebcpl,
                               isleakon, self_con};
    const VectorTerms t = vector_terms(ctx, popx_aux);
    const int n = nglambda;
    const double* x = popx_aux.data();
    objective_models(ctx, b_fluxes, o_lambda, red_term, n, std::span<const double* const>(&x, 1),
                     std::span<const VectorTerms>(&t, 1), synthesy.data(), static_cast<std::size_t>(n));
    chi2_bal = t.chi2_bal;
    feasible = t.feasible;

    double s = 0.0;
    for (int k = 1; k <= n; ++k) {
        const double w = o_weight(k), O = o_fluxes(k), M = synthesy(k);
        // The expanded square without its constant part: chi2 is the sum of w (O - M)^2 when
        // chi2_0 holds the sum of w O^2. For w = 1, O = 2, M = 3 the term is 9 - 12 = -3, and 4 -
        // 3 = 1. A point whose model is not positive adds nothing here, so it counts as if M were
        // 0.
        if (w > 0.0 && O > 0.0 && M > 0.0) s += w * (M * M - 2.0 * O * M);
    }
    chi2 = chi2_0 + s;
    adev = ave_abs_dev(o_fluxes.span(), synthesy.span(), o_weight.span(), n, n_eff);
}

}  // namespace vesk
