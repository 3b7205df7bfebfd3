#pragma once
// Running-median smoothing. MedianArray gives the running median of the
// interior (window of `width` points, written one position to the left of
// the window's middle, a lower-middle value for an even width); SmoothMedia
// completes both ends with windows that grow from the ends inwards and an
// extrapolated point at the first and last position. Windows are held
// inside the vector, so short vectors and wide windows read nothing beyond it.

#include <span>

namespace vesk {

// N = x__array.size(); medianarray must hold N values. flag is set to 1.
void MedianArray(std::span<double> medianarray, std::span<const double> x__array, int width, int& flag,
                 int verbose);

void SmoothMedia(std::span<double> smoothmedia, std::span<const double> x__array, int width, int& flag,
                 int verbose);

}  // namespace vesk
