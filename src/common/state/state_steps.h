#pragma once
// Values of the steps between the prepared spectrum and its products: the
// base library on the model grid and what the single-component fits are
// given after the fit.
#include "common/array1.h"

namespace vesk {

struct StateSteps {
    int nblambda = 0;  // points of the base library's own wavelength grid
    // Points of the Gaussian kernels: 61 for the redshift search (step c),
    // 301 for the single-component fits and the statistics (step m).
    int ni_gauss = 301;
    // Kinematics of the best solution (km/s) and the extinction bounds (mag)
    // handed to the single-component fits.
    double vc0_gals = 0.0, vd0_gals = 0.0;
    double gext_low = -1.0, gext_upp = 6.0;
};

}  // namespace vesk
