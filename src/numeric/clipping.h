#pragma once
// Sigma clipping of a fit: pixels whose deviation between the observed and
// the model spectrum exceeds a threshold get weight 0 and mask code 5 in
// copies of the weights and mask codes. The clipping is undone (isclipon = 1)
// when fewer than 50 pixels would keep a positive weight or more than 30 % of
// the usable pixels would go.
//
// Methods (clip_opt), pixel i clipped when its measure exceeds the threshold:
//   1  |m(i) - o(i)| w(i)              > sig_clip
//   2  |m(i) - o(i)| w(i)              > sig_clip * sigma  (sigma: standard
//                                         deviation of the measure)
//   3  |m(i) - o(i)|                   > sig_clip * sigma
//   4  |r(i) - med_100A(r)(i)| w(i)    > sig_clip,  r = o - m on the pixels
//                                         of positive weight
// Any other value clips nothing.

#include "common/array1.h"

namespace vesk {

inline constexpr double kClipMaskCode = 5.0;

void ClippingMet(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> o_weight,
                 Span1<const double> m_fluxes, Span1<const double> o_masked, Span1<double> omweight,
                 Span1<double> ommasked, double sig_clip, int& Ntotclip, int clip_opt, int n, int sort_method,
                 int& isclipon, int& iskeepon, int verbose = 0);

// The running medians of method 4: averagev(i) is the median of the values
// r above the floor among the pixels whose wavelength lies in the 100 Å
// window of pixel i, held inside [lmin, lmax]; the floor itself when fewer
// than two values qualify. On a strictly increasing wavelength grid each
// median comes from a selection over the window; otherwise (and with
// literal = true) from the vector statistics once per pixel, as their
// definition reads. Both give the same numbers.
void clip_window_medians(Span1<const double> lambda, Span1<const double> r, double lmin, double lmax, double floor,
                         Span1<double> averagev, int sort_method, int& iskeepon, bool literal = false);

}  // namespace vesk
