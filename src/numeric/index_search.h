#pragma once
// Many-point interpolation of a table: fractional positions of targets in a
// strictly increasing table by a bisection run on all targets at once
// (FindBIindex), and a second table evaluated at such positions
// (finterpolar). Position p lies the fraction p - floor(p) of the way from
// entry floor(p) to entry floor(p) + 1, entries numbered from 1:
//   p = L + (y - x(L)) / (x(L+1) - x(L)),  x(L) <= y < x(L+1),
//   v(p) = v(k) + (v(k+1) - v(k)) (p - k),  k = floor(p).

#include <string>

#include "common/array1.h"

namespace vesk {

// outwwbin must hold as many values as inpvecyy. On failure (table not
// strictly increasing, bisection not closing) a problem block goes to the
// terminal and to the log file logfile, iskeepon is set to 0 and outwwbin is
// left untouched. A target bracketed below the second table entry takes its
// position from the first interval.
void FindBIindex(Span1<const double> inpvecxx, Span1<const double> inpvecyy, Span1<double> outwwbin,
                 const std::string& logfile, int& iskeepon, int verbose = 0);

// results(i) = values interpolated at positions(i), walking forward through
// the table; positions beyond n - 1 are extrapolated from the interval
// n-2 .. n-1, positions at or before the current entry take its value.
void finterpolar(Span1<const double> values, Span1<const double> positions, Span1<double> results);

}  // namespace vesk
