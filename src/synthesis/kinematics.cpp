#include "synthesis/kinematics.h"

#include <cmath>

#include "numeric/line_search.h"

namespace vesk {

namespace {
constexpr int kKernel = 41;  // samples of the velocity kernel
}

KinematicChi2::KinematicChi2(Span1<const double> o_lambda, Span1<const double> o_fluxes,
                             Span1<const double> o_weight, int n)
    : lambda_(o_lambda), fluxes_(o_fluxes), weight_(o_weight), n_(n), conv_(static_cast<std::size_t>(n), 0.0) {
    for (int k = 1; k <= n; ++k)
        if (o_weight(k) > 0.0 && o_fluxes(k) > 0.0) points_.push_back(k);
}

void KinematicChi2::set_model(Span1<const double> model) {
    partial_.set_input(lambda_, model, n_);
}

double KinematicChi2::operator()(double v, double sigma, int iskeepon) {
    if (n_ < 1) return 0.0;
    ++convolutions_;
    partial_.convolve(lambda_, points_, conv_, v, sigma, kKernel, n_, iskeepon);
    double s = 0.0;
    for (int p : points_) {
        const double w = weight_(p), O = fluxes_(p), M = conv_(p);
        s += M > 0.0 ? w * (M - O) * (M - O) : w * O * O;
    }
    return s;
}

MemberKinematics fit_kinematics(KinematicChi2& chi2, double sigma, double vlo, double vhi, double slo, double shi,
                                int iskeepon) {
    MemberKinematics r;
    double s = sigma, v = 0.0;
    const LineFunction shift_chi2 = [&](double& x) { return chi2(x, s, iskeepon); };
    double a = vlo, b = vhi, c = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
    BracketingM(a, b, c, fa, fb, fc, shift_chi2);
    GoldenSlumbers(a, b, c, 1e-6, v, shift_chi2);
    if (vlo > v) v = vlo;
    if (v > vhi) v = vhi;
    const LineFunction sigma_chi2 = [&](double& x) { return chi2(v, x, iskeepon); };
    a = slo;
    b = shi;
    double xs = 0.0;
    BracketingM(a, b, c, fa, fb, fc, sigma_chi2);
    r.fmin = GoldenSlumbers(a, b, c, 1e-6, xs, sigma_chi2);
    s = std::fabs(xs);
    if (slo > s) s = slo;
    if (s > shi) s = shi;
    r.v = v;
    r.sigma = s;
    return r;
}

}  // namespace vesk
