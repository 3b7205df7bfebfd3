#pragma once
// The first section of step c, after a reader has filled the observed
// arrays: zero-error runs repaired and flagged, the usable range, the
// minimum size, the resolution estimate and the compaction to the points
// read. Each function works on the arrays it is given, so the rules can be
// tested on small spectra.

#include "common/array1.h"

namespace vesk {

// The first point a reader delivered that nothing can compute with: a
// wavelength that is not finite; among the points with a positive
// wavelength (a reader leaves 0 or -999 beyond its data), a wavelength not
// above the one before it, or a flux or error that is not finite. `index`
// is 0 when every point is sound.
struct BadPoint {
    enum Kind { None, LambdaNotFinite, LambdaNotIncreasing, FluxNotFinite, ErrorNotFinite };
    Kind kind = None;
    int index = 0;        // the point, from 1
    int previous = 0;     // for LambdaNotIncreasing: the point before it
};
BadPoint first_bad_point(Span1<const double> lambda, Span1<const double> fluxes, Span1<const double> errors);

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

// A step of the wavelengths that is a hole in the coverage rather than the
// sampling: its width and the wavelength it starts from.
struct CoverageGap {
    double width = 0.0;
    double from = 0.0;
};

// Twice the widest sampling step among points 1..n. A step wider than
// kGapSteps times the median step is a gap in the coverage (between two
// detectors, around a cut-out sky line), not the sampling: it is left out,
// and the widest such gap goes into *gap (width 0 when there is none).
inline constexpr double kGapSteps = 5.0;
double resolution_from_sampling(const Vec1<double>& lambda, int n, CoverageGap* gap = nullptr);

// Keeps, in order, the entries whose wavelength is positive; every array
// ends with exactly that many entries.
void compact_observed(Vec1<double>& lambda, Vec1<double>& fluxes, Vec1<double>& errors, Vec1<double>& flags);

}  // namespace vesk
