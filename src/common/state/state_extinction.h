#pragma once
// The extinction law of the run evaluated for the current spectrum: its value
// at the normalisation wavelength and at the nebular line wavelengths. The red
// terms on the model grid are `red_term` of the run group.
#include "common/array1.h"

namespace vesk {

struct StateExtinction {
    double qlbdnorm = 0.0;  // q(lbd_norm) = A(lbd_norm)/A(V), recomputed in every spectrum
    // Law values q at the nebular line wavelengths, entries 1 .. nlbdline,
    // filled where the nebular line set is made.
    Vec1<double> qlbdline;
    int nlbdline = 0;
};

}  // namespace vesk
