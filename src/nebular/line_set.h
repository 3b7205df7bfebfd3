#pragma once
// The nebular line set: 63 emission lines of the ionised gas (25 hydrogen
// recombination lines, 38 lines whose strengths follow the gas metallicity),
// each with its wavelength and the energy it radiates per hydrogen-ionising
// photon, for the electron temperature, density and metallicity.
//
// Case B: every ionising photon leads to one recombination, alpha_B of them
// to excited levels, so the H-beta energy per ionising photon is
//   E_beta = (h c / lambda_beta) alpha_eff(H-beta) / alpha_B,
// and line k radiates I_k E_beta, I_k its intensity relative to H-beta.
// Temperature and density enter through three-node tables, interpolated
// linearly in the variable itself (never in its logarithm) within
// 5000 ... 20000 K and 100 ... 1e6 cm^-3 (values outside are taken at the
// nearer end). Order of the set (callers rely on it): 1-4 H-delta, H-gamma,
// H-beta, H-alpha; 5-16 Balmer lines of upper levels 7-18; 17-25 Paschen
// lines of upper levels 4-12; 26-63 the metal lines.

#include <array>

#include "common/array1.h"

namespace vesk {

inline constexpr int NumTNebl = 63;

// The conditions and intensities of the set (the first part of its computation).
struct NebularLines {
    double Temp_cor = 0.0, Dens_cor = 0.0;     // limited temperature and density
    double alp_H_Te = 0.0;                     // case-B recombination coefficient, 1e-13 cm^3 s^-1
    double alp_HBTe = 0.0;                     // effective recombination coefficient of H-beta, 1e-13 cm^3 s^-1
    std::array<double, NumTNebl> intensity{};  // relative to H-beta
};

// Limits the conditions, interpolates the coefficients and the intensities.
// A recombination coefficient that is not positive sets iskeepon to 0 (the
// tables give none).
NebularLines NebularLineIntensities(double telectro, double delectro, double z_metals, int& iskeepon);

// Stores the set in entries 1 ... 63 of oel_nebl (Angstrom) and oel_nebf
// (erg per ionising photon), leaving the later entries as they are, prints
// the control line of the H-beta energy and returns that energy. The arrays
// hold at least 63 entries.
double NebularLineStore(const NebularLines& lines, Span1<double> oel_nebl, Span1<double> oel_nebf);

// The wavelength of line k (1 ... 63), Angstrom.
double NebularLineWavelength(int k);

}  // namespace vesk
