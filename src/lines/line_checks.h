#pragma once
// The plausibility checks of the fitted lines, run after an accepted group
// fit: the [NII] and [OIII] doublet ratios and widths, Hbeta against
// Halpha, the [SII] doublet against [NII], the Balmer series against Hbeta,
// and the weak temperature-sensitive lines against their strong companions.
// A check refits nothing: it sets the flags `physical` of the lines it
// tests, may clear `isuccess`, and in the Balmer series ends the series.

#include <initializer_list>

#include "lines/line_call.h"

namespace vesk {

// Centroid velocity c (lambda - lambda0) / lambda0 of row k in block b,
// and the total velocity (centroid plus the fitted velocity).
double centroid_velocity(const LineFitCall& c, int k, int b);
double total_velocity(const LineFitCall& c, int k, int b);

void red_lines(LineFitCall& c);               // group 0: [NII] 6548, Halpha, [NII] 6584
void bluelines(LineFitCall& c);               // group 1: [OIII] 4959, 5007
void hbetaline(LineFitCall& c, int ig);       // group 4: Hbeta, ratios, classes
void sulfurred(LineFitCall& c, int ig);       // group 2: [SII] 6716, 6731
// Groups 5 .. 12. True when the Balmer series ends here (the loop goes on
// with group 13).
bool hydrogenl(LineFitCall& c, int ig);

// Line i against its companions in width and total velocity, with the
// tolerances last set: physical(i) and isuccess 1 when every comparison
// passes in every block, else 0.
void compare_fits(LineFitCall& c, std::initializer_list<int> companions, int i);
// A weak line against companions that must all be usable (else rejected at
// once), within 0.8 .. 1.2 in width and +-vel km/s.
void weak_line_check(LineFitCall& c, int i, std::initializer_list<int> companions, double vel);
// [OIII] 4363 against the [OIII] doublet, and its ratio to it.
void o_te_4363(LineFitCall& c);

}  // namespace vesk
