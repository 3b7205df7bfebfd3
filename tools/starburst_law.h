#pragma once
// The starburst attenuation law (Calzetti et al. 2000), R_V = 4.05:
// A_lambda / A_V = k(lambda) / R_V with
//   k = 2.659 (-2.156 + 1.509/l - 0.198/l^2 + 0.011/l^3) + R_V   for 0.12 <= l <= 0.63 micron,
//   k = 2.659 (-1.857 + 1.040/l) + R_V                            for 0.63 < l <= 2.2 micron.
// This is the law that VESK's "-e CALR" selects (and, over the optical,
// its default "-e CCMR"); the generators of test data redden with it.

namespace vesk::tools {

inline double starburst_law(double lam_angstrom) {
    const double rv = 4.05, l = lam_angstrom / 1.0e4;  // micron
    const double k = l <= 0.63 ? 2.659 * (-2.156 + 1.509 / l - 0.198 / (l * l) + 0.011 / (l * l * l)) + rv
                               : 2.659 * (-1.857 + 1.040 / l) + rv;
    return k / rv;
}

}  // namespace vesk::tools
