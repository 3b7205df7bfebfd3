#pragma once
// Masking of emission lines on the model grid: the steps 5, 55 and 66 of
// MaskSpectro.
//
// With r = grfluxes - grsmooth (the residual over the pseudo-continuum) and
// sigma = g1errors (the smoothed errors), marking pixel j gives it mask code
// 5 and error 0, whatever code it had; its flux stays. A detected pixel is
// marked and extended over its wings: on each side the run of pixels over
// which r falls strictly away from it is marked, with the first pixel where
// r stops falling (unless that is the first or last pixel of the grid).

#include "common/run_state.h"

namespace vesk {

// Emission-line mask of the preparation. Pixels are detected as peaks of r
// (above 6 sigma anywhere but the calcium-triplet windows, above 3 sigma
// within h = 15 Å of a list of 64 line wavelengths, and fixed windows at the
// Balmer and Paschen limits, for emission 1; above 5 sigma within h = 10 Å
// of a listed line or in the fixed windows, for emission 0; nothing for any
// other value). The list rows whose line was detected then complete the
// Balmer series, the line pairs and the Paschen series downward, and whole
// groups of lines are masked (windows +- h) when one member was found.
// verbose prints the scans' "WARNING  ==>" / "Clipping ==>" lines.
void mask_emission_lines(modvariabletype& s, int verbose);

// Detection without the list: r above 3 sigma (emission 1) or 6 sigma
// (emission 0), or a pixel in [3644, 3648] or [8205, 8209] Å.
void mask_emission_peaks(modvariabletype& s);

// Windows of the fitted lines: every line of the line fit with physical 1
// masks centre +- 5 fitted widths (paramfit values 1 and 3 of the line's
// first block), with wing extension; each such line is listed on the
// terminal.
void mask_fitted_lines(modvariabletype& s);

}  // namespace vesk
