#pragma once
// The chi-square of the kinematic searches: a member's model on the
// unsmoothed base, shifted and broadened by a Gaussian line-of-sight
// velocity distribution, against the observed spectrum.
//
// Only the usable points count (weight > 0 and flux > 0), by the rule of
// the objective: w (M - O)^2 where the convolved model M is positive and
// w O^2 elsewhere. So a model moved off the grid or emptied scores like no
// model at all, never better. The model is convolved at the usable points
// only; its segment table is built once per model (set_model), whatever the
// number of (shift, dispersion) pairs tried.

#include <vector>

#include "common/array1.h"
#include "numeric/smoothing.h"

namespace vesk {

class KinematicChi2 {
public:
    KinematicChi2(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> o_weight, int n);
    // The model to convolve (n grid points); it must outlive the calls.
    void set_model(Span1<const double> model);
    // The chi-square for shift v and dispersion sigma (km/s); with iskeepon
    // != 1 the convolution gives 0 everywhere. A pair asked for again soon
    // after (a search starts its narrowing from a point its bracketing
    // evaluated) takes the value it had, without a second convolution.
    double operator()(double v, double sigma, int iskeepon);
    // The convolutions made (values taken again not counted).
    long convolutions() const { return convolutions_; }
    void reset_count() { convolutions_ = 0; }

private:
    double convolved(double v, double sigma, int iskeepon);

    int n_ = 0;
    std::vector<int> points_;              // the usable points, ascending
    std::vector<double> w_, O_, conv_;     // their weights, fluxes and convolved model
    Span1<const double> lambda_;
    LOSVDPartial partial_;
    long convolutions_ = 0;
    // The last few values of the current model, keyed on the bits of the
    // arguments.
    struct Recent {
        double v = 0.0, sigma = 0.0, value = 0.0;
        int iskeepon = 0;
    };
    static constexpr int kRecent = 4;
    Recent recent_[kRecent];
    int nrecent_ = 0, next_ = 0;
};

// One member's kinematics: the shift that minimises the chi-square at the
// dispersion sigma, held in [vlo, vhi], then the dispersion at that shift,
// made positive and held in [slo, shi]. Each search brackets from its two
// bounds (the bracket may leave them) and narrows to a relative 1e-6.
// fmin: the chi-square at the kinematics returned; when the dispersion found
// lay outside its bounds, at the bound returned, not at the dispersion found.
struct MemberKinematics {
    double v = 0.0, sigma = 0.0, fmin = 0.0;
};
MemberKinematics fit_kinematics(KinematicChi2& chi2, double sigma, double vlo, double vhi, double slo, double shi,
                                int iskeepon);

}  // namespace vesk
