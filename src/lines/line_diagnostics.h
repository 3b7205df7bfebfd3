#pragma once
// The diagnostic diagram: log([NII] 6584/Halpha) against log([OIII]
// 5007/Hbeta), the probabilities of its regions for a point with errors,
// and the class of the spectrum.

#include "lines/line_call.h"

namespace vesk {

// Demarcation curves y(x) of the diagram: pure star-forming boundary,
// star-forming boundary, maximum-starburst line, Seyfert/LINER division.
double calcgr(double x);
double calcka(double x);
double calcke(double x);
double calcsc(double x);

// Percentages of the normal point (x0 +- sx, y0 +- sy) below the pure
// star-forming and the star-forming curves, between the star-forming curve
// and the maximum-starburst line, above that line, and of that its LINER
// and Seyfert parts. columns (when given) receives the number of columns
// of the sum over x.
ClassProbabilities probabilities(double x0, double sx, double y0, double sy, int* columns = nullptr);

// The class from the probabilities (0 .. 4), then from the mean point
// (xm, ym), which overrides it where its conditions hold.
int class_from_probabilities(const ClassProbabilities& p);
int class_from_mean_point(int flag, double xm, double ym);
// The class from the mean log([NII]/Halpha) alone: 1, 2 or 6.
int class_from_nii(double xm);

// The [NII]/Halpha ratios (after group 0) and the [OIII]/Hbeta ratios
// (after group 4), with their logarithms and errors, echoed when verbose.
void nii_halpha_ratios(LineFitCall& c);
void oiii_hbeta_ratios(LineFitCall& c);
// Probabilities, their report, and the class (in the pass of group 4).
void classify(LineFitCall& c);

}  // namespace vesk
