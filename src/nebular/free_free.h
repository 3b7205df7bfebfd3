#pragma once
// Free-free (bremsstrahlung) continuum of electrons in the field of ions of
// charge Z at electron temperature T.
//
//   gamma_ff(nu) = 1.6825538878480284 Z^2 G g(gamma^2, u) exp(-u)
//                  [1e-40 erg cm^3 s^-1 Hz^-1, per unit electron and ion density]
//   G = sqrt(pi Ry / (3 kT)),  u = h nu / kT,  gamma^2 = Z^2 Ry / kT,
// 1.6825538878480284 = 32 e^4 h / (3 m_e^2 c^3) * 1e40 (cgs) and pi Ry =
// 42.74354369924953 eV. g is the non-relativistic free-free Gaunt factor of
// hydrogenic ions, a two-dimensional Chebyshev series
//   g = sum'_i sum'_k D[k][i] T_i(x_u / 2) T_k(x_gamma / 2)
// (sum' halves the term of index 0), x_gamma = 2/3 (2 log10 Z + L),
// x_u = 8/11 (L + log10 nu) - 10.376127, L = 5.1983649 - log10 T; g = 0
// where either variable leaves [-2.0001, 2.0001].

#include "common/array1.h"

namespace vesk {

// The Gaunt factor at frequency nu (Hz) for charge Z and temperature T (K).
double FreeFree_Gaunt(double nu, double charge, double temperature);

// emission(i) = gamma_ff at wavelength(i) (Angstrom, nu = 299792458 / lambda
// * 1e10 Hz), i = 1 ... n. Arguments refused (n < 1 or beyond the arrays,
// T <= 0, Z outside 1 ... 126, a value that is not a number): iskeepon 0 and
// the emission array untouched; otherwise iskeepon is not changed. Prints
// nothing.
void FreeFree_EM(Span1<const double> wavelength, Span1<double> emission, double charge, double temperature, int n,
                 int& iskeepon, int verbose = 0);

}  // namespace vesk
