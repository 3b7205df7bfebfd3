#pragma once
// The four FITS images of a fitted spectrum.

#include <string>
#include <vector>

#include "common/run_state.h"

namespace vesk {

// Writes "_ST.fits" (the statistics of the solutions), "_EL.fits" (the
// emission lines), "_DE.fits" (the population vectors) and "_1D.fits" (the
// spectra), in this order, from the fit and the statistics of the current
// spectrum held in s. The names come in the order _1D, _DE, _EL, _ST
// (file_out, arq_aux1, arq_aux2, arq_aux3), each used up to its first
// blank.
//
// Each product is written under a temporary name beside it and takes the
// product's name only when complete, so an old product or the skip check's
// placeholder stays whole when a product fails. A failure is reported by
// print_error, a line "    ... product: " with the name, and the same
// lines in the spectrum's log (arq_logs); the next product is still
// attempted and nothing else changes: no failure stops the spectrum. A
// value that is not finite is written as -999, noted once per product in
// the spectrum's log. With fverbose above 0 the names are echoed between
// "[Export_FITS]" lines. State whose arrays do not hold the spectrum's
// statistics is refused with a problem block and nothing is written.
// Sets sgreater to -999 and issorted to 1, the floor and sort method of
// the medians of the population rows. Returns the names of the images not
// written (all four when the state is refused).
std::vector<std::string> Export_FITS(const std::string& inpfile1, const std::string& inpfile2,
                                     const std::string& inpfile3, const std::string& inpfile4, modvariabletype& s = mv);

}  // namespace vesk
