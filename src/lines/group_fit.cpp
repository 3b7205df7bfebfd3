/*
 * Fits one group of neighbouring lines with three chained optimiser passes. fit_group picks the
 * pixels, derives the parameter bounds from them and starts the passes, stopping early with
 * isuccess = 0 when the data cannot carry a fit. GroupFit holds the data and the curves, while
 * ReadHeader carries the bounds and the best vector from step to step, so the order of the steps
 * matters. isuccess is only ever lowered here, so the caller has to set it beforehand.
 */
#include "lines/group_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lines/gaussian_kernel.h"
#include "numeric/clearing.h"

namespace vesk {

namespace {

constexpr int kGenerations = 200;   // generations per pass
constexpr double kCrossover = 0.5;

struct Pass {
    double temperature;
    double r_lim;
    int random_start;
};
// Falling temperatures and convergence limits; passes 2 and 3 start from
// the best vector of the pass before.
constexpr Pass kPasses[3] = {{1.0, 1.2, 1}, {0.1, 1.1224972160321824, 0}, {0.01, 1.05, 0}};

}  // namespace

// Runs a single vector (count 1) through the same kernel that the passes use for whole
// generations, so both share one formula.
void gaussian(Span1<const double> vector, Span1<const double> x, Span1<const double> y, Span1<const double> w,
              Span1<double> model, int n, int npar, double& value) {
    const detail::GaussianData d = detail::gaussian_data(x, y, w, n);
    detail::gaussian_values(d, npar, vector.data(), static_cast<std::size_t>(npar), 1, &value, model.data(), 1);
}

void select_group_data(GroupFit& g, Span1<const double> grid, Span1<const double> spectrum,
                       Span1<const double> weight, int nglambda) {
    g.nl = g.partofit.size();
    g.npar = 3 * g.nl + 2;
    g.x_fitted.clear();
    g.y_fitted.clear();
    g.w_fitted.clear();
    g.curves_f.clear();
    g.n = 0;
    // An empty group leaves n = 0, which fit_group rejects, and has no first or last line to read
    // below.
    if (g.nl == 0) return;
    // The first and last entries set the window, so partofit must ascend. A single line at 5000
    // gives lo = 4989.99 - 5 = 4984.99 and hi = 5010.01 + 5 = 5015.01.
    const double lo = g.partofit(1) * kShrink600 - 5.0;
    const double hi = g.partofit(g.nl) * kWiden600 + 5.0;
    for (int i = 1; i <= nglambda; ++i) {
        if (grid(i) >= lo && grid(i) <= hi && weight(i) > 0.0) {
            g.x_fitted.vec().push_back(grid(i));
            g.y_fitted.vec().push_back(spectrum(i));
            g.w_fitted.vec().push_back(weight(i));
        }
    }
    g.n = g.x_fitted.size();
}

double set_group_bounds(GroupFit& g, ReadHeader& rh) {
    double step = std::numeric_limits<double>::max();
    // The smallest spacing is taken so that gaps left by pixels of zero weight do not widen the
    // bounds. This needs an ascending grid and at least two pixels.
    for (int i = 2; i <= g.n; ++i) step = std::min(step, g.x_fitted(i) - g.x_fitted(i - 1));
    double ymax = -std::numeric_limits<double>::infinity(), ymin = std::numeric_limits<double>::infinity();
    // A NaN in v leaves the running extremes as they are. If no usable value turns up, they stay
    // infinite and so does M, which fit_group rejects.
    for (double v : g.y_fitted) {
        ymax = std::max(ymax, v);
        ymin = std::min(ymin, v);
    }
    const double M = std::max(std::fabs(ymax), std::fabs(ymin));

    CleanAClear(rh.best_ind.span().first(kLineParMax));
    CleanAClear(rh.parv_min.span().first(kLineParMax));
    CleanAClear(rh.parv_max.span().first(kLineParMax));
    for (int k = 1; k <= g.nl; ++k) {
        const double l0 = g.partofit(k);
        // With step = 1, M = 2 and a line at 5000, the centre may move within 4998 .. 5002, the
        // amplitude within 0 .. 40 and sigma within 0.75 .. 10.
        rh.parv_min(3 * k - 2) = l0 - 2.0 * step;
        rh.parv_max(3 * k - 2) = l0 + 2.0 * step;
        rh.parv_min(3 * k - 1) = 0.0;
        rh.parv_max(3 * k - 1) = 20.0 * M;
        rh.parv_min(3 * k) = kLineSigmaMinSteps * step;
        rh.parv_max(3 * k) = kLineSigmaMax;
    }
    rh.parv_min(g.npar - 1) = -4.0 * M;
    rh.parv_max(g.npar - 1) = 4.0 * M;
    const double vlim = g.ig <= 12 ? 300.0 : 100.0;
    rh.parv_min(g.npar) = -vlim;
    rh.parv_max(g.npar) = vlim;
    return M;
}

void tie_doublet_widths(const GroupFit& g, ReadHeader& rh) {
    int ref = 0;
    for (int k = 1; k <= g.nl; ++k)
        if (g.flag2fit(k) >= 0 && (ref == 0 || rh.best_ind(3 * k - 1) > rh.best_ind(3 * ref - 1))) ref = k;
    if (ref == 0) return;
    const double wref = rh.best_ind(3 * ref);
    for (int k = 1; k <= g.nl; ++k) {
        if (g.flag2fit(k) < kMarkDoublet) continue;
        // The start value moves together with its bounds, so it lies inside them: wref = 2.0 gives
        // 1.6 .. 2.4.
        rh.best_ind(3 * k) = wref;
        rh.parv_min(3 * k) = 0.8 * wref;
        rh.parv_max(3 * k) = 1.2 * wref;
    }
}

// The amplitude bound starts at 0, so a fit may end with a line absent. The negated comparison
// also turns down a NaN.
bool amplitudes_positive(const GroupFit& g, const ReadHeader& rh) {
    for (int k = 1; k <= g.nl; ++k)
        if (g.flag2fit(k) >= kMarkHydrogen && !(rh.best_ind(3 * k - 1) > 0.0)) return false;
    return true;
}

void executionfit(GroupFit& g, ReadHeader& rh, int& isuccess) {
    Mat1<double> popx_vec, sums, sumsq;
    g.evaluations = 0;
    // The objective gaussian, a generation at a time.
    struct Objective {
        detail::GaussianData data;
        int npar;
    };
    const Objective objective{detail::gaussian_data(g.x_fitted, g.y_fitted, g.w_fitted, g.n), g.npar};
    // The lambda captures nothing and gets its data through the context pointer, so objective must
    // outlive all three passes.
    const LineBatchObjective batch{[](const void* context, const double* vectors, std::size_t stride, int count,
                                      double* values, double* models, std::size_t ld) {
                                       const auto& o = *static_cast<const Objective*>(context);
                                       detail::gaussian_values(o.data, o.npar, vectors, stride, count, values, models,
                                                               ld);
                                   },
                                   &objective};
    for (int pass = 0; pass < 3; ++pass) {
        // The reference width comes from the best_ind that the second pass left, so the tie cannot
        // be made any earlier.
        if (pass == 2) tie_doublet_widths(g, rh);
        const Pass& p = kPasses[pass];
        de_optimized(batch, g.npar, rh.parv_min, rh.parv_max, kLinePop, kGenerations, rh.mutation, kCrossover,
                     rh.cruzover, rh.best_ind, rh.best_val, rh.num_eval, p.temperature, g.x_fitted, g.y_fitted,
                     g.w_fitted, g.curves_f, g.n, popx_vec, sums, sumsq, p.random_start, g.generations[pass],
                     p.r_lim);
        g.evaluations += rh.num_eval;
    }

    // Columns beyond npar keep -999, which marks them as unused for a group with fewer lines than
    // the array can hold.
    rh.popxbest.fill(-999.0);
    for (int j = 1; j <= g.npar; ++j)
        for (int m = 1; m <= kLinePop; ++m) rh.popxbest(m, j) = popx_vec(m, j);

    if (!amplitudes_positive(g, rh)) isuccess = 0;
}

void fit_group(GroupFit& g, Span1<const double> grid, Span1<const double> spectrum, Span1<const double> weight,
               int nglambda, ReadHeader& rh, int& isuccess) {
    select_group_data(g, grid, spectrum, weight, nglambda);
    if (g.n <= 10) {
        isuccess = 0;
        return;
    }
    // Data that are all zero leave no room for an amplitude: no line to fit.
    const double M = set_group_bounds(g, rh);
    // The negated test catches a NaN as well as zero. By now the bounds in rh have already been
    // overwritten.
    if (!(M > 0.0) || !std::isfinite(M)) {
        isuccess = 0;
        return;
    }
    executionfit(g, rh, isuccess);
}

}  // namespace vesk
