#pragma once
// Sigma clipping of a fit: pixels whose deviation between the observed and
// the model spectrum exceeds a threshold get weight 0 and mask code 5 in
// copies of the weights and mask codes. The clipping is undone (isclipon = 1)
// when fewer than 50 pixels would keep a positive weight or more than 30 % of
// the usable pixels would go.
//
// Methods (clip_opt): 1 |m - o| * w against sig_clip; 2 the same against
// sig_clip times its standard deviation; 3 as 2 without the weight; 4 the
// weighted distance of the residual from its running median over 100 Å,
// against sig_clip. Any other value clips nothing.

#include <span>

namespace vesk {

inline constexpr double kClipMaskCode = 5.0;

void ClippingMet(std::span<const double> o_lambda, std::span<const double> o_fluxes,
                 std::span<const double> o_weight, std::span<const double> m_fluxes,
                 std::span<const double> o_masked, std::span<double> omweight, std::span<double> ommasked,
                 double sig_clip, int& Ntotclip, int clip_opt, int n, int sort_method, int& isclipon,
                 int& iskeepon, int verbose = 0);

// The running medians of method 4: averagev(i) is the median of the values
// r above the floor among the pixels whose wavelength lies in the 100 Å
// window of pixel i, held inside [lmin, lmax]; the floor itself when fewer
// than two values qualify. On a strictly increasing wavelength grid each
// median comes from a selection over the window; otherwise (and with
// literal = true) from the vector statistics once per pixel, as their
// definition reads. Both give the same numbers.
void clip_window_medians(std::span<const double> lambda, std::span<const double> r, double lmin, double lmax,
                         double floor, std::span<double> averagev, int sort_method, int& iskeepon,
                         bool literal = false);

}  // namespace vesk
