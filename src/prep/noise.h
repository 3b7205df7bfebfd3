#pragma once
// Noisy copy of a spectrum for a given signal-to-noise ratio: a uniform
// deviate of half-width (flux at the normalisation wavelength) / SToNoise is
// added to every pixel, the errors become that half-width, and the
// signal-to-noise ratios found in two windows are returned. Draws one number
// per pixel, in pixel order, from the run's generator; never seeds it.
//
// With F0 = F(lbd_norm), e(i) the unit errors divided by their value at
// lbd_norm (here all 1) and u(i) uniform in [0, 1):
//   prfluxes(i) = (F(i) / F0 + e(i) 2 (0.5 - u(i)) / SToNoise) F0,
//   grerrors(i) = e(i) F0 / SToNoise,
//   SN in a window = SToNoise * mean over its pixels of 1 / e(i).

#include <string>

#include "common/array1.h"

namespace vesk {

// Problems (iskeepon already 0, SToNoise <= 0, no positive flux or error at
// the normalisation wavelength) are appended to the log arq_logs, shown on
// the terminal when verbose is 1, and set iskeepon to 0.
void AddNoisev01(Span1<const double> grlambda, Span1<const double> grfluxes, Span1<double> prfluxes,
                 Span1<double> grerrors, double lbd_norm, double llow_SN, double lupp_SN, double llow_norm,
                 double lupp_norm, double SToNoise, double& SN_normw, double& SNwindow, int n,
                 const std::string& arq_logs, int& status, int& iskeepon, int verbose = 0);

}  // namespace vesk
