#pragma once
// Pseudo-continuum of a spectrum: a smooth curve through its continuum with
// the emission lines and the strongest absorption features bridged over, and
// a smoothed error spectrum from the scatter of the spectrum about it.

#include "common/array1.h"

namespace vesk {

// Builds the pseudo-continuum of the first n points of (o_lambda, o_fluxes)
// (wavelengths strictly increasing, evenly spaced for the Gaussian
// smoothing). A pixel is usable when its mask value is exactly 0 and its
// flux is above 0; [lo, hi] is the range of the usable wavelengths and
// d = (hi - lo) / n_chunks the chunk width. In order:
//  - the work is done on the fluxes divided by a power of ten s taken from
//    their mean over [lo, hi] (the results are multiplied back); scaled
//    fluxes at or below 1e-6 and the pixels at or beyond lo and hi are 0;
//  - the line regions of a built-in table of 63 slots (chosen by the
//    emission flag: 1 emission lines, 0 absorption, where the blue/red
//    flux ratio P over 3400-9000 Å above 1.2 adds the blue absorption
//    slots; any other value: no slot) whose centre lies strictly inside
//    (lo, hi) are bridged by the mean (substitutec) or the straight line
//    (interpolate) of the mean levels of their two side windows, and flagged
//    1 in s_masked;
//  - in each chunk, ten passes replace the values outside mean +- standard
//    deviation of its unmasked pixels by that mean; the pixels at or
//    beyond lo and hi take the mean level of the first and last three
//    chunks (of those there are, with fewer than three chunks);
//  - three-point smoothing, then a Gaussian of d/3 Å (301 kernel points;
//    skipped when iskeepon is not 1); for emission flag 1 the curve is
//    levelled at the Paschen and Balmer limits when their test windows say
//    so;
//  - the residual of the bridged spectrum about the curve gives the error
//    spectrum s_errors: its standard deviation in windows of d/2 Å, the
//    line regions taking the mean error of their sides, values 30 times
//    above or below the mean error taken back to it;
//  - curve and errors are 0 within one chunk width of lo and hi.
// Without usable pixels, with lo = hi, or with n_chunks < 1, the continuum
// holds the unscaled fluxes and nothing else changes. The skip flag is only
// handed on to the Gaussian smoothing; nothing is printed but the report
// (verbose 1).
void Continuum_G(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> mask,
                 Span1<double> continuum, Span1<double> s_errors, Span1<double> s_masked, double resolution, int n,
                 int n_chunks, int emission, int iskeepon, int verbose);

// The steps of Continuum_G that its result does not show one by one.
namespace continuum {

inline constexpr int kSlots = 63;

// One slot of the line table: the centre and two side windows (Å). A slot
// with centre 0 is empty.
struct LineSlot {
    double c = 0.0, l1 = 0.0, l2 = 0.0, r1 = 0.0, r2 = 0.0;
    bool operator==(const LineSlot&) const = default;
};

// The table for the emission flag and the pseudo-colour P (slots 1 .. 63).
Vec1<LineSlot> line_table(int emission, double P);

// Half-widths (blue side, red side) of the bridged region of a slot, for
// the resolution R (FWHM, Å, absolute value taken).
void half_widths(int emission, int slot, double R, double& h_blue, double& h_red);

// The scaled fluxes c = f / s of the first n pixels, s = 10^e a power of ten
// from the mean of f over the pixels in [lo, hi]: e is the exponent of
// that mean written as 0.ddddd x 10^e (five significant digits, so 9999.996
// gives 10^5); s = 1 for a mean of 0 or one that is not a number. Scaled
// values at or below 1e-6 and the pixels at or beyond lo and hi are 0.
// Returns s.
double scale_fluxes(Span1<const double> lam, Span1<const double> f, Span1<double> c, int n, double lo, double hi);

// Mean of the blue half over mean of the red half of the positive values
// of c between 3400 and 9000 Å (exclusive); the halves split at pixel
// n / 2, which belongs to both. -999 without such a value; not a number
// when one half is empty.
double pseudo_colour(Span1<const double> lam, Span1<const double> c, int n);

// Pixels lo .. hi of c become the mean of the two window levels
// (substitutec), or lie on the straight line through (xL, mL) and (xR, mR)
// (interpolate).
void substitutec(Span1<double> c, int lo, int hi, double mL, double mR);
void interpolate(Span1<const double> lam, Span1<double> c, int lo, int hi, double mL, double mR, double xL,
                 double xR);

// The clipping of the chunks [lo + (j-1) d, lo + j d], j = 1 .. n_chunks:
// c is clipped in place, chunkspc(j) holds each chunk's level (0 for a
// chunk with fewer than two unmasked pixels or without scatter).
void clip_chunks(Span1<const double> lam, Span1<double> c, Span1<const double> mask, int n, double lo, double d,
                 int n_chunks, Vec1<double>& chunkspc);

// Error windows [lo + (k-1) d/2, lo + k d/2], k = 1 .. 2 n_chunks: s is
// cleared, then each window's pixels take the standard deviation of flat
// over them (-999 for a single pixel; a pixel shared by two windows keeps
// the later one).
void error_windows(Span1<const double> lam, Span1<const double> flat, Span1<double> s, int n, double lo, double d,
                   int n_chunks);

// Positive errors at or above 30 times, or at or below 1/30 of, the mean of
// the positive errors become that mean.
void clip_error_outliers(Span1<double> s, int n);

}  // namespace continuum

}  // namespace vesk
