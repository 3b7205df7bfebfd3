#pragma once
// Fit results shared between the fit, the line fit, the statistics and the
// products, and the values of the fit driver.
#include <string>

#include "common/array1.h"
#include "common/limits.h"

namespace vesk {

struct StateFit {
    // Best parameter vector of the fit, in the layout of the whole base library
    // (scale, one weight per base element, power-law index when it is on,
    // extinctions, kinematics, filling factor).
    Vec1<double> exploded = Vec1<double>(kMaxSlots, 0.0);
    // Flux of each base element at the normalisation wavelength; the base
    // spectra are held divided by it.
    Vec1<double> fluxnorm = Vec1<double>(kMaxColumns, 0.0);
    int numparam = 0;       // length of the fit's parameter vector (rows of popx_now hold it)
    int nleffect = 1;       // degrees of freedom of the fit (usable points less free parameters)
    double gextinct = 0.0;  // stellar A_V of the best solution, mag
    // Fits of the spectrum with one base element alone, one slot per base
    // element: flux scale, chi-square, mean absolute deviation (percent), A_V.
    Vec1<double> basepopx = Vec1<double>(kMaxColumns, 0.0);
    Vec1<double> basechi2 = Vec1<double>(kMaxColumns, 0.0);
    Vec1<double> baseadev = Vec1<double>(kMaxColumns, 0.0);
    Vec1<double> basegext = Vec1<double>(kMaxColumns, 0.0);

    // ---- The fit driver ------------------------------------------------------------
    // 1 while the stellar columns of s_fluxes are held divided by their
    // fluxnorm. The reading of a base library clears it; the fit divides
    // once per library and sets it.
    int isbasdiv = 0;
    // Bounds of the slots of the vector the optimiser works on, and the
    // slots its duplicate check and convergence test look at (1) or not (0).
    Vec1<double> plow_pop = Vec1<double>(kMaxSlots, 0.0), pupp_pop = Vec1<double>(kMaxSlots, 0.0);
    Vec1<int> indexcom = Vec1<int>(kMaxSlots, 0);
    int nextinct = 2, nkinpars = 4;  // extinction slots, kinematic slots
    // The loops of the first phase: their number, the current one, its
    // schedule exponent (0 in the first loop, 1 in the last), the diagnostic
    // class handed to the optimiser.
    int maxloops = 0, inumloop = 0, flagabpt = -999;
    double exp_fact = 0.0;
    // The last estimate of the nebular extinction from the Balmer decrement:
    // observed and intrinsic Halpha/Hbeta, A_V of the gas (mag).
    double ratioobs = 0.0, ratiopre = 0.0, avnebula = 0.0;
    double qhc_aux1 = 1.0;  // ionising photon number of the refreshed nebular continuum
    // Thresholding passes: pass number, stellar base spectra, the components
    // kept (stellar ones from the threshold, then the nebular continuum and
    // the power law), their base numbers, the length of the reduced vector,
    // and the mean log ages (light- and mass-weighted) of the thresholded
    // solution.
    int k_threshold = 0, num_ssps = 0, numfinal = 0, dimparam = 0;
    Vec1<int> indexnew = Vec1<int>(kMaxColumns, 0), indexori = Vec1<int>(kMaxColumns, 0);
    double ave_lage = 0.0, ave_mage = 0.0;
    int feasible = 1;       // feasibility of the best solution in its evaluation
    Mat1<double> popxmaux;  // population on the reduced library (members x slots), sized by the fit
    // Clipping loops: loop number, threshold, method, points clipped, 0 when
    // the clipping stands.
    int j_loop = 0, clip_opt = 4, ntotclip = 0, isclipon = 0;
    double sig_clip = 0.0;
};

}  // namespace vesk
