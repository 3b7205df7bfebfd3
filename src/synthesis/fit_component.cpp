/*
 * Fits one spectrum at a time to observed data with two unknowns, an extinction and a scale.
 * ComponentFit packs the points of positive weight into dense arrays, then searches over the
 * extinction alone, since the best scale for each trial follows directly from two sums. set_points
 * must come before set_model, and set_model before fit. FitComponent runs this for every base
 * column after broadening it, records each result, and rebuilds the column of smallest chi-square
 * over the whole grid.
 */
#include "synthesis/fit_component.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/line_search.h"
#include "numeric/smoothing.h"
#include "numeric/vector_stats.h"
#include "synthesis/batched_kernels.h"

namespace vesk {

// Packs the data that stay fixed while models change, so one call serves many set_model and fit
// calls. pix_ keeps the 1-based grid index of each packed point and is not padded, so its size is
// the true number of points.
void ComponentFit::set_points(Span1<const double> o_fluxes, Span1<const double> weight, Span1<const double> red_term,
                              int first, int last) {
    pix_.clear();
    O_.clear();
    w_.clear();
    w2_.clear();
    rl_.clear();
    for (int k = std::max(first, 1); k <= last; ++k) {
        if (!(weight(k) > 0.0)) continue;
        pix_.push_back(k);
        O_.push_back(o_fluxes(k));
        w_.push_back(weight(k));
        w2_.push_back(weight(k) * weight(k));
        // The factor ln 10 lets an exponential give 10^(A red_term): A = 2 and red_term = -0.5
        // give 0.1.
        rl_.push_back(kLn10 * red_term(k));
    }
    // Padded to whole groups of eight with points of weight 0, which add 0
    // to every sum.
    const std::size_t padded = (pix_.size() + 7) / 8 * 8;
    for (std::vector<double>* v : {&O_, &w_, &w2_, &rl_}) v->resize(padded, 0.0);
    u_.assign(padded, 0.0);
    M_.assign(padded, 0.0);
}

// Reads the model only at the fitted points, so its values elsewhere need not be set. The padding
// of u_ stays 0.
void ComponentFit::set_model(Span1<const double> model) {
    for (std::size_t p = 0; p < pix_.size(); ++p) u_[p] = model(pix_[p]);
}

namespace {

// chi2 of the formulas over n points (a multiple of 8), eight running sums
// of each kind; M receives the model. The factors come from the batched
// objective's exponential, so the result is the same on every processor.
struct Chi2Data {
    const double *rl, *u, *w, *w2, *O;
    double* M;
    std::size_t n;
};

// For a fixed A the chi-square is quadratic in the scale, so its minimum is s = sum(w2 m O) /
// sum(w2 m m). With unit weights, O = (2, 4) and m = (1, 2), that is 10 / 5 = 2 and the chi-square
// is 0.
double chi2_of(const Chi2Data& d, double A, double& s) {
    batched::exp_scaled(A, d.rl, d.M, d.n);
    double num8[8] = {}, den8[8] = {};
    for (std::size_t p = 0; p < d.n; p += 8)
        for (std::size_t q = 0; q < 8; ++q) {
            const double m = d.M[p + q] * d.u[p + q], wm = d.w2[p + q] * m;
            d.M[p + q] = m;
            num8[q] += wm * d.O[p + q];
            den8[q] += wm * m;
        }
    // The eight sums are joined in a fixed order. Floating-point addition depends on order, so
    // regrouping them could change the last bits of the result.
    const double num = ((num8[0] + num8[4]) + (num8[2] + num8[6])) + ((num8[1] + num8[5]) + (num8[3] + num8[7]));
    const double den = ((den8[0] + den8[4]) + (den8[2] + den8[6])) + ((den8[1] + den8[5]) + (den8[3] + den8[7]));
    // A model that is 0 at every fitted point gives den = 0; the scale is then 1 and the
    // chi-square is the weighted sum of the squared data.
    s = den > 0.0 ? num / den : 1.0;
    double c8[8] = {};
    for (std::size_t p = 0; p < d.n; p += 8)
        for (std::size_t q = 0; q < 8; ++q) {
            const double r = d.w[p + q] * (d.O[p + q] - s * d.M[p + q]);
            c8[q] += r * r;
        }
    return ((c8[0] + c8[4]) + (c8[2] + c8[6])) + ((c8[1] + c8[5]) + (c8[3] + c8[7]));
}

}  // namespace

double ComponentFit::chi2(double A, double& s) {
    // With no points every extinction fits equally well, at chi-square 0 and scale 1.
    if (pix_.empty()) {
        s = 1.0;
        return 0.0;
    }
    const Chi2Data d{rl_.data(), u_.data(), w_.data(), w2_.data(), O_.data(), M_.data(), M_.size()};
    return chi2_of(d, A, s);
}

// A one-dimensional minimisation: BracketingM starts from the two limits, GoldenSlumbers narrows
// the bracket, and each trial A gets its own best scale through chi2.
ComponentFit::Result ComponentFit::fit(double low, double upp) {
    double s = 1.0;
    const LineFunction f = [&](double& A) { return chi2(A, s); };
    double ax = low, bx = upp, cx = 0.0, fa = 0.0, fb = 0.0, fc = 0.0, A = 0.0;
    BracketingM(ax, bx, cx, fa, fb, fc, f);
    GoldenSlumbers(ax, bx, cx, 0.001, A, f);
    // The limits only start the bracket, so they are enforced here: with limits 0 and 3, a minimum
    // found at 3.4 becomes 3. The negated test also sends a NaN to low.
    if (!(A >= low))
        A = low;
    else if (A > upp)
        A = upp;
    Result r;
    r.A = A;
    // Evaluated again because s holds the scale of the last trial, which need not belong to the
    // final, possibly clamped A.
    r.chi2 = chi2(A, s);
    r.scale = s;
    return r;
}

// Reddens and scales in place every point from first to last, including those of weight 0 that the
// fit skipped. It needs no packed state, hence the red_term argument.
void ComponentFit::apply(Span1<double> model, Span1<const double> red_term, double A, double scale, int first,
                         int last) {
    first = std::max(first, 1);
    if (last < first) return;
    std::vector<double> x, f(static_cast<std::size_t>(last - first + 1));
    for (int k = first; k <= last; ++k) x.push_back(kLn10 * red_term(k));
    batched::exp_scaled(A, x.data(), f.data(), x.size());
    for (int k = first; k <= last; ++k) model(k) *= f[static_cast<std::size_t>(k - first)] * scale;
}

// Does the same at the packed points only. M_ serves as scratch here, which is harmless because
// chi2 refills it before reading it.
void ComponentFit::apply_at_points(Span1<double> model, double A, double scale) {
    batched::exp_scaled(A, rl_.data(), M_.data(), pix_.size());
    for (std::size_t p = 0; p < pix_.size(); ++p) model(pix_[p]) *= M_[p] * scale;
}

namespace {

void component_line(int j, double A, double chi2, double popx, double gext) {
    say4(ff::I(j, 5) + ff::E(A, 15, 5) + ff::E(chi2, 15, 5) + ff::E(popx, 15, 5) + ff::E(gext, 15, 5));
}

}  // namespace

void FitComponent(Span1<const double> grlambda, const Mat1<double>& s_fluxes, Span1<const double> grfluxes,
                  Span1<const double> g_weight, Span1<const double> red_term, Span1<double> best_ssp,
                  Span1<double> basepopx, Span1<double> basechi2, Span1<double> baseadev, Span1<double> basegext,
                  double vc0_gals, double vd0_gals, double gext_low, double gext_upp, int nglambda, int nleffect,
                  int num_base, int ni_gauss, int& iskeepon, int verbose) {
    const int n = std::max(nglambda, 0), nb = std::max(num_base, 0);
    // Checked before anything is cleared, so a refused call leaves the output arrays as they were.
    if (grlambda.size() < n || grfluxes.size() < n || g_weight.size() < n || red_term.size() < n ||
        best_ssp.size() < n || s_fluxes.rows() < n || s_fluxes.cols() < nb || basepopx.size() < nb ||
        basechi2.size() < nb || baseadev.size() < nb || basegext.size() < nb) {
        problem_terminal(Banner::FIT, {"[FitComponent] arrays too small @@@@@@"});
        iskeepon = 0;
        return;
    }
    if (verbose == 1) {
        say_blank();
        echo_tag("[FitComponent]");
    }
    for (Span1<double> a : {basepopx, basechi2, baseadev, basegext}) std::fill(a.begin(), a.end(), 0.0);
    std::fill(best_ssp.begin(), best_ssp.begin() + n, 0.0);

    ComponentFit fit;
    fit.set_points(grfluxes, g_weight, red_term, 1, n);
    const std::vector<int>& points = fit.points();
    std::vector<double> uniq_ssp(static_cast<std::size_t>(n), 0.0);
    const Span1<double> uniq(uniq_ssp);
    const std::vector<double> vd_sigma(static_cast<std::size_t>(n), vd0_gals);

    // Only the points that are fitted need the broadened component; the
    // convolution there is bit for bit the full one's. Where the full
    // convolution would refuse its input (and say why), it is called as it
    // stands.
    LOSVDPartial partial;
    // Column 1 serves as the probe that decides the route for all columns. With no columns the
    // loop below does not run.
    const bool whole = !(nb >= 1 && ni_gauss >= 2 && n >= 2 && partial.set_input(grlambda, s_fluxes.column(1), n));

    int jbest = 0;
    ComponentFit::Result best;
    for (int j = 1; j <= nb; ++j) {
        if (whole) {
            LOSVDSmooth(grlambda, s_fluxes.column(j), grlambda, uniq, vc0_gals, vd_sigma, ni_gauss, n, n, iskeepon);
        } else {
            partial.set_input(grlambda, s_fluxes.column(j), n);
            partial.convolve(grlambda, points, uniq, vc0_gals, vd0_gals, ni_gauss, n, iskeepon);
        }
        // The model is copied into the fit here, so scaling uniq in place further down does not
        // disturb it. The next column is broadened into uniq afresh.
        fit.set_model(uniq);
        const ComponentFit::Result r = fit.fit(gext_low, gext_upp);
        basechi2(j) = r.chi2;
        basepopx(j) = r.scale;
        basegext(j) = r.A;
        // The deviation counts only points of positive weight: those that
        // were fitted.
        fit.apply_at_points(uniq, r.A, r.scale);
        baseadev(j) = ave_abs_dev(grfluxes, uniq, g_weight, n, nleffect);
        if (verbose == 1) component_line(j, r.A, r.chi2, r.scale, r.A);
        // The strict comparison keeps the earlier column on a tie.
        if (j == 1 || r.chi2 < best.chi2) {
            jbest = j;
            best = r;
        }
    }
    // The best component over the whole grid.
    if (jbest > 0) {
        // uniq was overwritten by later columns and may hold only the fitted points, so the winner
        // is broadened again over all n points and then given its stored extinction and scale.
        LOSVDSmooth(grlambda, s_fluxes.column(jbest), grlambda, best_ssp, vc0_gals, vd_sigma, ni_gauss, n, n,
                    iskeepon);
        ComponentFit::apply(best_ssp, red_term, best.A, best.scale, 1, n);
    }
    if (verbose == 1) echo_tag("[FitComponent]");
}

}  // namespace vesk
