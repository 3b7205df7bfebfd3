#pragma once
// Synthetic line spectra on a wavelength grid, and the shift of a spectrum
// between the observed frame and the rest frame of a redshift, resampled
// onto its own grid.

#include <string>

#include "common/array1.h"

namespace vesk {

// Paints n_lines lines onto the template (first n points of o_lambda,
// increasing; the template is cleared first). Line k has its centre
// r_lambda(k), strength A = strengths(k) and half-width h = halfwidths(k):
//   near_pts 0: the pixels in [c - h, c + h] hold A / m each, m their number
//               (nothing when no pixel lies there);
//   near_pts 1: only for o_lambda(1) <= c <= o_lambda(n): the pixels in
//               [o_lambda(p) - h, o_lambda(p) + h] around the pixel p nearest
//               to c (the lower one on a tie) hold A / m each;
//   any other value paints nothing.
// Where two lines share a pixel the later one's value replaces the earlier.
// The skip flag is neither read nor changed.
void SimulateELs(Span1<const double> o_lambda, Span1<double> tmpl, int n, Span1<const double> r_lambda,
                 Span1<const double> strengths, Span1<const double> halfwidths, int n_lines, int near_pts,
                 int iskeepon, int verbose);

// The rest frame of z: the fluxes, attached to the wavelengths
// s_lambda(i) = o_lambda(i) / (1 + z), are resampled with ReBin1_Spec
// (flux density conserved, interpolation `method`, problems to logfile)
// onto o_lambda into s_fluxes; pixels outside the shifted range get 0.
// z <= -1 or not a number: iskeepon = 0, nothing else changes, no message.
void redshift_sp(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<double> s_lambda,
                 Span1<double> s_fluxes, double z, int n, int method, const std::string& logfile, int& iskeepon,
                 int verbose);

// The inverse: the fluxes attached to o_lambda(i) * (1 + z), resampled onto
// o_lambda. Same arguments and rules as redshift_sp.
void redshiftIsp(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<double> s_lambda,
                 Span1<double> s_fluxes, double z, int n, int method, const std::string& logfile, int& iskeepon,
                 int verbose);

}  // namespace vesk
