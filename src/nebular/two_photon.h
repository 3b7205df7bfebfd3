#pragma once
// Two-photon continuum of hydrogen: the 2s level decays by emitting two
// photons whose energies add up to Lyman alpha, so each has y = 1215.7 / lambda
// of that energy (lambda >= 1215.7 Angstrom).
//
//   gamma_2q(nu) = alpha_eff h y A(y) / A_2s / (1 + n_e q_2s / A_2s)
//                  [1e-40 erg cm^3 s^-1 Hz^-1, per unit electron and proton density]
//   alpha_eff = 6.47e-11 T^-0.722 cm^3 s^-1   (recombinations feeding 2s)
//   q_2s      = 0.000592 - 6.1e-9 T cm^3 s^-1 (collisional transfer out of 2s;
//               the linear fit turns negative above 97 049 K and is taken as 0 there)
//   A_2s      = 8.2249 s^-1
//   A(y)      = 202.0 [w (1 - F) + 0.88 w^1.53 F] s^-1,  w = y (1 - y),  F = (4w)^0.8,
// whose integral over y is 16.45 s^-1 (two photons per decay). Per unit
// frequency the photon energy h nu_Lya y times dy/dnu = 1/nu_Lya gives h y.

#include <string>

#include "common/array1.h"

namespace vesk {

// emission is cleared whole, then emission(i) = gamma_2q at wavelength(i),
// i = 1 ... n (n beyond the arrays is cut to them; n < 1 leaves all zero),
// for electron temperature T (K) and density n_e (cm^-3).
// Entered with iskeepon not 1: iskeepon 0 and a problem block on the terminal
// and in the log; T <= 0 or a negative density: iskeepon 0, nothing printed.
// Echoes its parameters when verbose is 1.
void PhotonDecay(Span1<const double> wavelength, Span1<double> emission, double temperature, double density, int n,
                 const std::string& logfile, int& iskeepon, int verbose = 0);

}  // namespace vesk
