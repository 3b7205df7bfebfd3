#pragma once
// Running-median smoothing. MedianArray gives the running median of the
// interior (window of `width` points, written one position to the left of
// the window's middle, a lower-middle value for an even width); SmoothMedia
// completes both ends with windows that grow from the ends inwards and an
// extrapolated point at the first and last position. Windows are held
// inside the vector, so short vectors and wide windows read nothing beyond it.

#include "common/array1.h"

namespace vesk {

// N = x__array.size(); medianarray must hold N values. flag is set to 1.
// With h = max(width / 2, 3), medianarray(j + h - 1) is element
// max(width / 2, 1) of x(j .. j + width - 1) sorted ascending, for
// j = 1 .. N - 2h + 1; the rest is 0.
void MedianArray(Span1<double> medianarray, Span1<const double> x__array, int width, int& flag, int verbose);

void SmoothMedia(Span1<double> smoothmedia, Span1<const double> x__array, int width, int& flag, int verbose);

}  // namespace vesk
