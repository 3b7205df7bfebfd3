#pragma once
// Run control: version texts, the model grid and its arrays, the skip flag,
// the step timers.
#include <cstdint>
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateRun {
    std::string fversion;   // "v.1"
    std::string fvername;   // version code words
    std::string fcomment;   // "[MainVESKv.1]", tag of the main program's problem lines
    std::string comments;   // header comment of the products
    std::string string_t;   // the latest date stamp

    int iskeepon = 1;       // 1 while the current spectrum is processed
    int prolixon = 1;       // print switch of calls that must always print
    int prolixof = 0;       // print switch of calls that must never print

    // Model wavelength grid
    double add_syni = 250.0, add_synf = 250.0;
    double olmodini = 0.0, olmodfin = 0.0;
    int nglambda = 0;
    Vec1<double> grlambda, grfluxes, grerrors, goerrors, grweight, glweight, g1errors, grsmooth,
        grmasked, gomasked, red_term, synthesy, maskzero, maskprio, best_ssp, residual;

    // Synthesis range and grid step in Angstrom (command line)
    double olsynini = 3000.0, olsynfin = 9500.0, olsyndel = 1.0;
    // Run timers: wall-clock counts of the spectrum and its processor time
    std::int32_t tstarter = 0, tendless = 0, t_rating = 0;
    Vec1<double> partempo = Vec1<double>(2, 0.0);
};

}  // namespace vesk
