#pragma once
// Ages and distances in a homogeneous expanding universe described by the
// matter, cosmological-constant and curvature density parameters, the
// deceleration parameter q0 (Omega_m + Omega_L + Omega_k = 1,
// q0 = Omega_m / 2 - Omega_L) and the Hubble constant in km/s/Mpc.
// Times in years, distances in Mpc.
//
// The expansion rate E(z) = H(z) / H0 enters through E^2(z) in two forms,
// written in Omega_L and q0 (Omega_m = 2 (q0 + Omega_L), Omega_k = 1 -
// Omega_m - Omega_L); they are the same polynomial, arranged as each
// integral has always evaluated it (the roundings differ):
//   age:      E^2(z) = (2 (Omega_L + q0) z + 1 - Omega_L) (1 + z)^2 + Omega_L
//   distance: E^2(z) = (1 + z)^2 (1 + 2 (q0 + Omega_L) z) - z (2 + z) Omega_L
// Age between z1 and z2 (t_H = kHubbleTimeYears / H0), a left sum with
// dz = 1e-5 from z1:
//   t = t_H sum dz / ((1 + z) sqrt(E^2(z)))
// Luminosity distance (c = kSpeedOfLight), with chi = sum_{z'=0..z} dz /
// sqrt(E^2(z')) (points where E^2 <= 0 left out):
//   D_L = (1 + z) c / H0 S_k(chi),  S_k = sinh(sqrt(Ok) chi) / sqrt(Ok) for
//   Ok > 0, max(0, sin(sqrt(-Ok) chi) / sqrt(-Ok)) for Ok < 0, chi for Ok = 0;
// without a cosmological constant the closed form
//   D_L = c z / H0 (1 + (1 - q0) z / (sqrt(1 + 2 q0 z) + 1 + q0 z)).

namespace vesk {

// Completes the four parameters from two of them chosen by N_type_C:
// 1 (Om, OL), 2 (Om, Ok), 3 (OL, Ok), 4 (Om, q0), 5 (OL, q0), 6 (Ok, q0);
// other codes change nothing. verbose 1 echoes the four values.
void Cosmo_Param(double& Omega_m0, double& Omega_L0, double& Omega_k0, double& aceleraq, int N_type_C, int verbose);

// Time in years elapsed between redshifts z1 < z2 (0 when z1 >= z2), summed
// with a step of 1e-5 in z and at most 500000000 steps. The parameters are
// completed by Cosmo_Param first.
double AgeOfGalaxy(double z1, double z2, double H0, double& Omega_m0, double& Omega_L0, double& Omega_k0,
                   double& aceleraq, int N_type_C, int verbose);

// Luminosity distance at redshift z (Omega_k and q0 are recomputed from
// Omega_m and Omega_L).
double cosmol_dist(double z, double H0, double& Omega_k0, double& Omega_L0, double& Omega_m0, double& aceleraq);

// Distance from the relativistic Doppler velocity of z with H0 = 70.
double hdistlinear(double z);

// Integrand of the age: 1 / ((1 + z) sqrt(E^2(z))).
double argumendtdz(double z, double Omega_L0, double aceleraq);

// Integrand of the distance: 1 / sqrt(E^2(z)), 0 where E^2 is not positive.
double luminosityd(double z, double aceleraq, double Omega_L0);

}  // namespace vesk
