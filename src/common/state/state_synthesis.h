#pragma once
// Values of the differential-evolution synthesis that the fit driver hands
// to the optimiser and reads back.
#include "common/array1.h"
#include "common/limits.h"

namespace vesk {

struct StateSynthesis {
    // Best vector of the last optimiser run and its values.
    Vec1<double> best_ind = Vec1<double>(kMaxSlots, 0.0);
    double best_val = 0.0, bestfval = 0.0, bestfeas = 0.0;
    // The population (members x slots, up to 300 x 2000) and, per member and
    // slot, the sums of its values and of their squares over the generations.
    // Sized by the fit driver.
    Mat1<double> popx_now, soma_par, quad_par;
    int ncompute = 0, n_passos = 0;   // evaluations counted, generations run
    int machinep = 1, chrverge = 1;   // no machine-precision event; converged
    int scndlife = 0, veskison = 0, selfpcon = 0;
    double converge = 0.0, tnowloop = 0.0;
};

}  // namespace vesk
