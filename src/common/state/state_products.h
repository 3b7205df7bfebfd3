#pragma once
// The products of a spectrum: the product name handed to the writers and
// the diagnostic-diagram point that the emission-line image and the result
// page show.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateProducts {
    // Name of the "_1D.fits" image, later of the ".ascii" report: outs_dir and
    // arq_outs, each up to its first blank, then the suffix. The other three
    // images go in arq_aux1 .. arq_aux3.
    std::string file_out;

    // Diagnostic-diagram point of the spectrum: log([NII]/Hα) and
    // log([OIII]/Hβ) as the mean of the line fit's three result blocks, and
    // their errors; -999 where a ratio cannot be formed. Formed for every
    // spectrum right after its statistics.
    double logbn2ha = 0.0, errbn2ha = 0.0, logbo3hb = 0.0, errbo3hb = 0.0;
};

}  // namespace vesk
