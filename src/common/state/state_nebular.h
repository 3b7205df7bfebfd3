#pragma once
// The nebular line set of the base: wavelengths and energies per
// hydrogen-ionising photon of the lines the nebular component carries.
#include "common/array1.h"

namespace vesk {

inline constexpr int kNebLineSlots = 20000;  // capacity of the line arrays

struct StateNebular {
    // Entries 1 ... nlbdline (StateExtinction) hold the line set (Angstrom;
    // erg per ionising photon), zeros behind them.
    Vec1<double> oel_nebl = Vec1<double>(kNebLineSlots, 0.0);
    Vec1<double> oel_nebf = Vec1<double>(kNebLineSlots, 0.0);
};

}  // namespace vesk
