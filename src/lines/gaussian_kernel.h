#pragma once
// The inner loop of the line model: one Gaussian added to a stretch of
// pixels, evaluated two pixels at a time.

#include "common/array1.h"

namespace vesk::detail {

// m(i) += amp * exp(-((x(i) - centre) / scale)^2) for every i of the views
// (one length) with w(i) > 0 and |x(i) - centre| <= reach.
void add_gaussian(Span1<const double> x, Span1<const double> w, Span1<double> m, double centre, double amp,
                  double reach, double scale);

// The exponential the model uses: exp(t) for 0 >= t >= -700 (below:
// exp(-700)), within a few units of the last place.
double exp_negative(double t);

}  // namespace vesk::detail
