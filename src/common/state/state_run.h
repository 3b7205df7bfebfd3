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

    // Verbosity flags set from the level fverbose
    int verbose1 = 0, verbose2 = 0, verbose3 = 0, verbose4 = 0, verbose5 = 0, verbose6 = 0;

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

    // The loop over the spectra
    int i_models = 0;                 // number of the current spectrum
    std::string arq_logs;             // log of the spectrum
    std::string lockfile;             // lock of the configuration or the plot configuration
    std::string fileplot;             // name stem of the result plot
    std::string arq_aux5;             // full name of the spectrum file
    // Configured values, restored at the start of every spectrum (step b):
    // what one spectrum's data or fit changes holds for that spectrum only.
    double lbdonorm = -999.0, t_origin = -999.0, d_origin = -999.0;  // lbd_norm, telectro, delectro as configured
    int iserroon_cfg = 1, isflagon_cfg = 1;  // iserroon, isflagon as the run configuration set them
    double resolved_cfg = -999.0;            // resolved as the command line set it
    int seed_pop = 0;                 // random seed of the spectrum
    double log4pid2 = 0.0;            // log10 of 4 pi d^2, d in cm
    double lamb_min = 0.0, lamb_max = 0.0;  // usable range of the observed spectrum
    int n_errors = 0;                 // observed points with a positive error
    // Step clocks: start count, end count, count rate (there is no step k).
    std::int32_t strltr_a = 0, endltr_a = 0, rteltr_a = 0, strltr_b = 0, endltr_b = 0, rteltr_b = 0;
    std::int32_t strltr_c = 0, endltr_c = 0, rteltr_c = 0, strltr_d = 0, endltr_d = 0, rteltr_d = 0;
    std::int32_t strltr_e = 0, endltr_e = 0, rteltr_e = 0, strltr_f = 0, endltr_f = 0, rteltr_f = 0;
    std::int32_t strltr_g = 0, endltr_g = 0, rteltr_g = 0, strltr_h = 0, endltr_h = 0, rteltr_h = 0;
    std::int32_t strltr_i = 0, endltr_i = 0, rteltr_i = 0, strltr_j = 0, endltr_j = 0, rteltr_j = 0;
    std::int32_t strltr_l = 0, endltr_l = 0, rteltr_l = 0, strltr_m = 0, endltr_m = 0, rteltr_m = 0;
};

}  // namespace vesk
