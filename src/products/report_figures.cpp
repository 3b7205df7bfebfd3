/*
 * Computes the derived numbers of the text report from views supplied by the caller and hands them
 * back as return values or through reference arguments. report_weights has to run before
 * window_figures, which selects its pixels by those weights. convert_ltom and sumationpop read the
 * same parameter vector, with the flux scale in slot 1 and the fractions from slot 2 on.
 */
#include "products/report_figures.h"

#include <algorithm>
#include <cmath>

#include "numeric/clearing.h"
#include "prep/uniform_err.h"

namespace vesk {

void report_weights(Span1<const double> errors, Span1<const double> masked, int n, Span1<double> o_weight) {
    // An error that is NaN fails the comparison and gives weight 0.
    for (int k = 1; k <= n; ++k) o_weight(k) = errors(k) > 0.0 && masked(k) == 0.0 ? 1.0 / errors(k) : 0.0;
}

WindowFigures window_figures(WindowKind kind, int n, Span1<const double> lambda, Span1<const double> fluxes,
                             Span1<const double> errors, Span1<const double> o_weight, double l1, double l2) {
    WindowFigures w;
    if (n < 1) return w;
    const auto measure = [&](double lo, double hi) {
        double F = 0.0, sdF = 0.0, E = 0.0, median = 0.0, sd_med = 0.0, sdE = 0.0;
        stats4sn(n, lambda, fluxes, o_weight, lo, hi, F, median, sdF, sd_med);
        // `median` and `sd_med` are only places for results that are not used, so the second call
        // may overwrite them.
        stats4sn(n, lambda, errors, o_weight, lo, hi, E, median, sdE, sd_med);
        WindowFigures r;
        if (kind == WindowKind::SignalToNoise) {
            if (sdF > 0.0) r.sn = F / sdF;
            if (E > 0.0 && F > 0.0) r.err = E / F;
        } else {
            if (sdF > 0.0) r.sn = 1.0 / sdF;
            if (E > 0.0) r.err = E;
        }
        return r;
    };
    const bool inside = lambda(1) <= l1 && lambda(n) >= l2;
    // Takes the first and last points as the limits of the grid, so lambda must ascend.
    w = inside ? measure(l1, l2) : measure(lambda(1), lambda(n));
    if (inside && !(w.sn > 0.0 && w.err > 0.0)) w = measure(lambda(1), lambda(n));
    return w;
}

int effective_points(Span1<const double> errors, int n, int numparam) {
    int count = 0;
    for (int k = 1; k <= n; ++k)
        if (errors(k) > 0.0) ++count;
    // 1500 usable points and 53 parameters give 1448.
    return std::max(1, count - numparam + 1);
}

double sumationpop(Span1<const double> x, int ns) {
    double sum = 0.0;
    for (int k = 2; k <= ns + 1; ++k) sum += std::fabs(x(k));
    return sum;
}

void convert_ltom(int N, Span1<const double> x, double av, double q, double g, Span1<const double> fluxnorm,
                  int isnebcon, int isnebcpl, Span1<const double> mst_base, double& flux_tot, double& mini_tot,
                  double& mcor_tot, Span1<double> mini_frac, Span1<double> mcor_frac) {
    const int Ns = N - isnebcon - isnebcpl;
    // Undoes the extinction at the normalisation wavelength: av = 1 and q = 1 give 2.512.
    const double C = std::pow(10.0, 0.4 * av * q);
    flux_tot = mini_tot = mcor_tot = 0.0;
    for (int j = 1; j <= N; ++j) {
        const double K = x(j + 1) * x(1) * g * C;
        flux_tot += K;
        mini_frac(j) = 0.0;
        mcor_frac(j) = 0.0;
        if (j <= Ns && fluxnorm(j) > 0.0) {
            // With K of 2 and 6, fluxnorm 1 and 2 and mst_base 0.5 and 1, the initial masses 2 and
            // 3 become 0.4 and 0.6, the present masses 1 and 3 become 0.25 and 0.75.
            mini_frac(j) = K / fluxnorm(j);             // initial mass, made a fraction below
            mcor_frac(j) = mini_frac(j) * mst_base(j);  // present mass
            mini_tot += mini_frac(j);
            mcor_tot += mcor_frac(j);
        }
    }
    if (mini_tot > 0.0 && mcor_tot > 0.0) {
        for (int j = 1; j <= Ns; ++j) {
            mini_frac(j) /= mini_tot;
            mcor_frac(j) /= mcor_tot;
        }
    } else {
        CleanAClear(mini_frac, 1);
        CleanAClear(mcor_frac, 1);
    }
}

}  // namespace vesk
