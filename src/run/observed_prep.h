#pragma once
// The first section of step c, after a reader has filled the observed
// arrays: zero-error runs repaired and flagged, the usable range, the
// minimum size, the resolution estimate and the compaction to the points
// read. Each function works on the arrays it is given, so the rules can be
// tested on small spectra.

#include "common/array1.h"

namespace vesk {

// Number of entries with a positive value.
int count_positive(const Vec1<double>& a);

// Runs of exactly zero errors among points 1..n get flag 5 and the mean of
// the errors on both sides (the right one alone at the start; the left one
// alone at the end; a run starting at point 1 and reaching the end keeps
// its zeros). Negative errors neither open nor close a run.
void repair_zero_errors(Vec1<double>& errors, Vec1<double>& flags, int n);

// Smallest and largest wavelength of a point with flag 0 among 1..n, and the
// points at or beyond them blanked (flux and error 0). Without any usable
// point the range is (largest real, -largest real) and nothing is blanked.
void usable_range(const Vec1<double>& lambda, Vec1<double>& fluxes, Vec1<double>& errors, const Vec1<double>& flags,
                  int n, double& lamb_min, double& lamb_max);

// Twice the widest sampling step among points 1..n.
double resolution_from_sampling(const Vec1<double>& lambda, int n);

// Keeps, in order, the entries whose wavelength is positive; every array
// ends with exactly that many entries.
void compact_observed(Vec1<double>& lambda, Vec1<double>& fluxes, Vec1<double>& errors, Vec1<double>& flags);

}  // namespace vesk
