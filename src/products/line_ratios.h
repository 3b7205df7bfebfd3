#pragma once
// The diagnostic-diagram point of a spectrum: log([NII]/Hα) and
// log([OIII]/Hβ) from the three result blocks of the emission-line fit.

#include "common/array1.h"
#include "common/state/state_products.h"

namespace vesk {

// The diagnostic-diagram point of the line fit's ratios:
// - [OIII]/Hβ: when physical(28) and physical(24) are both 1 and each of
//   log_o3hb(1..3) lies within [-2, 2], log_oiii_hbeta is their mean and
//   its error the largest of elogo3hb(1..3); otherwise both are -999.
// - [NII]/Hα: the same with physical(42) and physical(41), log_n2ha(1..3)
//   within [-3, 0.6] and elogn2ha(1..3).
// A value that is not a number lies outside its range; an error that is
// not a number loses against one that is, and an error that is not finite
// at the end gives -999. `physical` holds the 51 line flags, the other
// arrays the three blocks.
DiagramPoint line_ratio_summary(Span1<const int> physical, Span1<const double> log_n2ha, Span1<const double> elogn2ha,
                                Span1<const double> log_o3hb, Span1<const double> elogo3hb);

}  // namespace vesk
