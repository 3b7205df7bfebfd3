/*
 * Scores a shifted and broadened model spectrum against the observed one and searches for the
 * shift and dispersion with the lowest score. The constructor gathers the usable points once, and
 * set_model must supply a model before the first evaluation. fit_kinematics then runs two
 * one-dimensional searches over that score, velocity first and dispersion second, without going
 * back to refine the velocity.
 */
#include "synthesis/kinematics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "numeric/line_search.h"

namespace vesk {

namespace {
constexpr int kKernel = 41;  // samples of the velocity kernel
}

KinematicChi2::KinematicChi2(Span1<const double> o_lambda, Span1<const double> o_fluxes,
                             Span1<const double> o_weight, int n)
    : n_(n), lambda_(o_lambda) {
    for (int k = 1; k <= n; ++k) {
        // Written as a negated test so that a NaN weight or flux is skipped as well.
        if (!(o_weight(k) > 0.0 && o_fluxes(k) > 0.0)) continue;
        points_.push_back(k);
        w_.push_back(o_weight(k));
        O_.push_back(o_fluxes(k));
    }
    conv_.assign(points_.size(), 0.0);
    partial_.set_points(o_lambda, points_, n);
}

void KinematicChi2::set_model(Span1<const double> model) {
    partial_.set_input(lambda_, model, n_);
    nrecent_ = 0;
}

namespace {
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

double KinematicChi2::operator()(double v, double sigma, int iskeepon) {
    if (n_ < 1) return 0.0;
    for (int q = 0; q < nrecent_; ++q) {
        const Recent& r = recent_[q];
        if (r.iskeepon == iskeepon && same_bits(r.v, v) && same_bits(r.sigma, sigma)) return r.value;
    }
    const double value = convolved(v, sigma, iskeepon);
    recent_[next_] = Recent{v, sigma, value, iskeepon};
    next_ = (next_ + 1) % kRecent;
    nrecent_ = std::min(nrecent_ + 1, kRecent);
    return value;
}

double KinematicChi2::convolved(double v, double sigma, int iskeepon) {
    ++convolutions_;
    partial_.convolve_points(conv_.data(), v, sigma, kKernel, iskeepon);
    double s = 0.0;
    for (std::size_t t = 0; t < points_.size(); ++t) {
        const double w = w_[t], O = O_[t], M = conv_[t];
        // With w = 4 and O = 3, a model value of 2.5 adds 4 * 0.25 = 1, while 0 adds the full 36.
        // A NaN model value fails M > 0 and also takes the full penalty.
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
    // The lambda reads v by reference after v was cut to its bounds, so the dispersion is fitted
    // at the velocity that is returned, not at the raw minimum.
    const LineFunction sigma_chi2 = [&](double& x) { return chi2(v, x, iskeepon); };
    a = slo;
    b = shi;
    double xs = 0.0;
    BracketingM(a, b, c, fa, fb, fc, sigma_chi2);
    r.fmin = GoldenSlumbers(a, b, c, 1e-6, xs, sigma_chi2);
    s = std::fabs(xs);
    if (slo > s) s = slo;
    if (s > shi) s = shi;
    // A dispersion held at a bound is not the one the narrowing scored: the
    // caller adopts the kinematics on their value, so it gets theirs. (A
    // dispersion only made positive keeps the search's value: the mirrored
    // kernel differs from it by one sample's offset alone.)
    if (s != std::fabs(xs)) r.fmin = chi2(v, s, iskeepon);
    r.v = v;
    r.sigma = s;
    return r;
}

}  // namespace vesk
