#pragma once
// The nebular component of the base: the continuum of the gas kept ionised
// by a given rate of hydrogen-ionising photons, with its line set.
//
// Every ionising photon leads to one recombination (case B), so a rate Q
// (1e40 photons s^-1) gives L_nu = Q gamma / alpha_B, turned into a density
// per unit wavelength, L_lambda = L_nu c / lambda^2:
//   L_lambda = 0.0299792458 (g_H + g_2q + 0.0897 g_HeI + 1.667e-6 g_HeII)
//              / (alpha_B lambda^2) * Q / 3.826   [solar luminosities per Angstrom]
// with the emission coefficients (1e-40 erg cm^3 s^-1 Hz^-1) g_H (free-bound
// of H I plus free-free of charge 1), g_2q (two-photon), g_HeI (free-bound of
// He I plus free-free of He+, charge 1), g_HeII (free-bound of He II plus
// free-free of charge 2), alpha_B in 1e-13 cm^3 s^-1 at the limited temperature
// of the line set, and He+/H+ = 0.0897, He2+/H+ = 1.667e-6. 0.0299792458 is
// c = 2.99792458e18 A/s times the unit factors 1e-40, 1e13, 1e40 and 1e-33.

#include <string>

#include "common/array1.h"
#include "common/span2.h"

namespace vesk {

// s_lambda: wavelengths (Angstrom); the grid is its first n entries, n the
// number of positive entries, not decreasing. s_fluxes: one column per
// component (at least n rows and M columns), M the number of positive entries
// of qhc_base (photon rates, 1e40 s^-1). On return with iskeepon 1: rows 2 ...
// n - 1 of columns 1 ... M hold the continuum, every other element of s_fluxes
// is 0, entries 1 ... 63 of oel_nebl and oel_nebf hold the line set (their
// later entries untouched), and the control line of the H-beta energy has
// been printed.
// The emission coefficients are computed at telectro as given; delectro
// enters the two-photon continuum and the line set, z_metals the line set.
// Problems (iskeepon not 1 on entry, no positive rate, wavelengths decreasing,
// line arrays of fewer than 63 entries, s_fluxes too small, a coefficient
// routine lowering iskeepon) print a problem block on the terminal and append
// it to logfile, and leave iskeepon 0, s_fluxes all zero (except on entry with
// iskeepon not 1, which changes nothing else) and the line arrays untouched.
void NebEmission(Span1<const double> s_lambda, Span2<double> s_fluxes, Span1<const double> qhc_base,
                 Span1<double> oel_nebl, Span1<double> oel_nebf, double telectro, double delectro, double z_metals,
                 const std::string& logfile, int& iskeepon, int verbose = 0);

}  // namespace vesk
