#pragma once
// The redshift of the current spectrum, the settings of its search, the
// uniform copy it is measured on, the cosmology mode and the counts of the
// spectrum on the model grid.

namespace vesk {

struct StateRedshift {
    // Settings of the search
    int near_pts = 1;           // template lines on the nearest pixel
    int type_red = 1;           // form of the trial redshift (echoed only)
    double deltalbd = 0.0;      // resolution handed to the search, Å (FWHM)
    // Uniform copy of a spectrum whose sampling is not uniform
    double deltared = 0.0;      // its step: the smallest step of the spectrum (kept between spectra)
    int n_points = 0;           // its number of points
    // Results
    double z_output = 0.0;      // redshift of the spectrum
    double z_errors = 0.0;      // its error: the width of the fitted correlation peak

    // Cosmology mode: the age of the universe at the redshift found
    double omega_m0 = 0.3, omega_l0 = 0.7, omega_k0 = 0.0, aceleraq = 0.3 / 2.0 - 0.7;
    int n_type_c = 1;
    double red_form = 100.0;    // redshift of formation
    double h0_const = 70.0;     // km/s/Mpc
    double agesspcosmocut = 0.0;  // years

    // The spectrum on the model grid
    double aveerror = 0.0;      // mean of the positive observed errors
    int countall = 0;           // pixels coded 0 or 10 (usable)
    int countflu = 0;           // pixels with a flux above 0
};

}  // namespace vesk
