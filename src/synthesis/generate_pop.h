#pragma once
// Random population weights: n non-negative values summing to 1, most of
// the weight on a few randomly chosen elements.

#include "common/array1.h"

namespace vesk {

// Elements are visited in a random order; each takes a random share of what
// is left, no share above `limit` (below 1.1; the optimiser passes 0.5),
// until the shares given out exceed the limit; the last element of the order
// takes the remainder. With limit <= 0 no share can be drawn, so the last
// element of the order takes everything. An empty vector is left alone.
// `seed` is accepted and not used: the draws come from the run's generator
// in its current state. verbose 1 prints the trace and a summary table.
void GeneratePop(Span1<double> popx_vec, double limit, int seed, int verbose = 0);

}  // namespace vesk
