#pragma once
// Noisy copy of a spectrum for a given signal-to-noise ratio: a uniform
// deviate of half-width (flux at the normalisation wavelength) / SToNoise is
// added to every pixel, the errors become that half-width, and the
// signal-to-noise ratios found in two windows are returned. Draws one number
// per pixel from the run's generator.

#include <span>
#include <string>

namespace vesk {

// Problems (iskeepon already 0, SToNoise <= 0, no positive flux or error at
// the normalisation wavelength) are appended to the log arq_logs, shown on
// the terminal when verbose is 1, and set iskeepon to 0.
void AddNoisev01(std::span<const double> grlambda, std::span<const double> grfluxes, std::span<double> prfluxes,
                 std::span<double> grerrors, double lbd_norm, double llow_SN, double lupp_SN, double llow_norm,
                 double lupp_norm, double SToNoise, double& SN_normw, double& SNwindow, int n,
                 const std::string& arq_logs, int& status, int& iskeepon, int verbose = 0);

}  // namespace vesk
