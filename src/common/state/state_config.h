#pragma once
// Values of the run configuration and the plot configuration.
#include <string>

#include "common/array1.h"
#include "common/limits.h"

namespace vesk {

struct StateConfig {
    // ---- Run configuration (file of 90 fixed lines) ----------------------------
    std::string cversion;                 // line 9: version label of the file
    int rverbose = -999;                  // verbosity level handed to and settled by the reader
    double lbd_norm = -999.0, llownorm = -999.0, luppnorm = -999.0;  // normalisation window, Å
    int iserroon = 1, isflagon = 1;       // use the error / flag column of the spectrum
    int iskinvon = -999, isleakon = 0, ismaskon = -999, isnebcon = -999, isnebcpl = -999;
    int isoutput = -999, isploton = -999, isskipon = -999, self_con = -999, typeerro = -999;
    Vec1<double> paramlow = Vec1<double>(kMaxParams, 0.0);  // lower bounds of the fit parameters
    Vec1<double> paramupp = Vec1<double>(kMaxParams, 0.0);  // upper bounds of the fit parameters
    int seed_org = -12345;                // seed origin of the random numbers
    int numloops = -999, nindivid = -999, maxitera = -999, strategy = -999, paverage = -999, frefresh = -999;
    double fitnessv = -999.0, cruzover = -999.0, mutation = -999.0, randomcr = -999.0;
    double tinitial = -999.0, t_ending = -999.0, popconvi = -999.0, popconvf = -999.0, threshold = -999.0;
    int ai_learn = -999, n_cnodes = -999;
    double del_mean = -999.0;
    double telectro = -999.0, delectro = -999.0, z_metals = -999.0;  // nebular settings
    int n_chunks = -999;

    // ---- Plot configuration ----------------------------------------------------
    Vec1<double> axesvesk = Vec1<double>(6, 0.0);  // manual axis limits: x low, x upp, x step, y low, y upp, y step
    int m_frames = -999;
    Vec1<int> mp1_mode = Vec1<int>(5, 0), mp2_mode = Vec1<int>(3, 0), mp3_mode = Vec1<int>(2, 0);
    int itext_on = -999, icolourz = -999, isfhvesk = -999, izoom_in = 0, red_plot = -999;
    std::string typesynt;                 // axis mode, lower case ("manual" uses axesvesk)

    // ---- Mask file -----------------------------------------------------------------
    Vec1<double> llowmask = Vec1<double>(kMaxMask, -999.0);  // lower limits of the masked intervals, Å
    Vec1<double> luppmask = Vec1<double>(kMaxMask, -999.0);  // upper limits, Å
    Vec1<double> mask_wei = Vec1<double>(kMaxMask, -999.0);  // weights (read, not used by the fit)
    int num_mask = 0;
};

}  // namespace vesk
