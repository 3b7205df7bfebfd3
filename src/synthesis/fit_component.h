#pragma once
// Fits of the observed spectrum with one base component alone, after the
// population fit: the component broadened with the fit's kinematics, then
// reddened by an extinction A and scaled by s,
//   M_k(A) = 10^(A red_term(k)) uniq_ssp(k),
// with s in closed form for each A and A found by bracketing and
// golden-section search (numeric/line_search.h) on
//   s(A)    = sum w_k^2 M_k O_k / sum w_k^2 M_k^2   (1 when the sum below is not positive),
//   chi2(A) = sum (w_k (O_k - s(A) M_k))^2,
// over the points with w_k > 0 (w = 1/error, 0 for a point to ignore); with
// no such point s = 1 and chi2 = 0. The extinction found is held in the
// bounds, and the scale and chi-square stored are those at the A kept.
// The factors 10^(A red_term) are formed as exp(A ln10 red_term) by the
// synthesis' own vector exponential (synthesis/batched_kernels.h), which
// gives the same bits on every processor.

#include <vector>

#include "common/array1.h"

namespace vesk {

// The scale and extinction of one component against the observed fluxes,
// over a chosen set of points; FitComponent and FitByBlocks share it.
class ComponentFit {
public:
    // The points of [first, last] with weight > 0 take part.
    void set_points(Span1<const double> o_fluxes, Span1<const double> weight, Span1<const double> red_term, int first,
                    int last);
    const std::vector<int>& points() const { return pix_; }
    // The component at those points: model(points()[p]).
    void set_model(Span1<const double> model);
    // chi2(A) of the formulas above; s receives s(A).
    double chi2(double A, double& s);
    // BracketingM from (low, upp), GoldenSlumbers to the fractional
    // tolerance 0.001, the result held in [low, upp] (a search that ends on
    // no number keeps low), then chi2 once more there.
    struct Result {
        double A = 0.0, scale = 1.0, chi2 = 0.0;
    };
    Result fit(double low, double upp);
    // The fitted component: model(k) *= 10^(A red_term(k)) scale, k = first..last.
    static void apply(Span1<double> model, Span1<const double> red_term, double A, double scale, int first, int last);
    // The same at the points only.
    void apply_at_points(Span1<double> model, double A, double scale);

private:
    std::vector<int> pix_;
    std::vector<double> O_, w_, w2_, rl_, u_, M_;
};

// For every base column j = 1..num_base of s_fluxes: broadened with the
// velocity shift vc0_gals and the dispersion vd0_gals at every point
// (LOSVDSmooth, ni_gauss kernel points, iskeepon handed to it), fitted as
// above with A in [gext_low, gext_upp]: basepopx(j) = s, basechi2(j) = chi2,
// basegext(j) = A, baseadev(j) = ave_abs_dev of grfluxes against the fitted
// component over nleffect. best_ssp = the fitted component of the smallest
// chi-square (the earlier one on a tie). The four result arrays are cleared
// over their whole length first, best_ssp over nglambda points. verbose 1
// prints "[FitComponent]", one line per component and the tag again.
// Arrays shorter than the counts: a problem block, iskeepon 0, nothing
// fitted.
void FitComponent(Span1<const double> grlambda, const Mat1<double>& s_fluxes, Span1<const double> grfluxes,
                  Span1<const double> g_weight, Span1<const double> red_term, Span1<double> best_ssp,
                  Span1<double> basepopx, Span1<double> basechi2, Span1<double> baseadev, Span1<double> basegext,
                  double vc0_gals, double vd0_gals, double gext_low, double gext_upp, int nglambda, int nleffect,
                  int num_base, int ni_gauss, int& iskeepon, int verbose = 0);

}  // namespace vesk
