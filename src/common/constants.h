#pragma once
// Physical and mathematical constants, with their units. Each value is
// written with the digits the computations it enters were defined with:
// changing one changes results beyond rounding.

namespace vesk {

// ---- Mathematics --------------------------------------------------------------
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kSqrtTwoPi = 2.5066282746310002;   // sqrt(2 pi)
inline constexpr double kLn2 = 0.6931471805599453;         // ln 2
inline constexpr double kLn10 = 2.302585092994046;         // ln 10
inline constexpr double kLog10FourPi = 1.0992098640220962; // log10(4 pi)

// ---- Speed of light -------------------------------------------------------------
// c in km/s, for every velocity and redshift of the system.
inline constexpr double kSpeedOfLight = 299792.458;
// c in km/s inside the Gaussian velocity kernels (numeric/smoothing.h). They
// keep the rounded value they were defined with: the difference, 1.4e-7 of
// c, changes every v / c by that fraction of itself (a sample 2000 km/s from
// the centre moves by under 1e-8 Å at 7000 Å), so it is no physical choice,
// but the smoothed fluxes, and every result built on them, are defined with
// this value and would change beyond rounding with another.
inline constexpr double kClightSmooth = 299792.5;
// 1/c in s/km inside the model of the emission-line fit (lines/group_fit.h),
// with the ten digits that model was defined with.
inline constexpr double kInvClightLines = 3.335640952e-6;

// ---- Distances and times ----------------------------------------------------------
// 2 log10(d / cm) for d = 1 Mpc = 3.086e24 cm: log10(4 pi d^2 / cm^2) =
// 2 log10(d / Mpc) + kLog10FourPi + kLog10MpcSquared.
inline constexpr double kLog10MpcSquared = 48.97879184345426;
// log10(4 pi d^2 / cm^2) for the distance assumed when none is given, 10 Mpc.
inline constexpr double kLog4PiD2TenMpc = 52.07800170747635;
// The Hubble time for H0 = 1 km/s/Mpc, 1 Mpc / (1 km/s), in years.
inline constexpr double kHubbleTimeYears = 977820241026.4698;

// ---- Photons ------------------------------------------------------------------------
// Photon rate of a spectrum in units of 1e40 photons/s per unit of the
// integral of F(lambda) lambda d lambda, with F in solar luminosities per Å
// and lambda in Å: L_sun / (h c) / 1e40, with L_sun = 3.826e33 erg/s,
// h = 6.626e-27 erg s, c = 2.997925e18 Å/s.
inline constexpr double kPhotonFactor = 19.260731201844127;
// Ionisation edges, Å: hydrogen, neutral helium, ionised helium.
inline constexpr double kEdgeH = 911.76;
inline constexpr double kEdgeHe1 = 504.25908145515234;
inline constexpr double kEdgeHe2 = 227.83774523924563;

}  // namespace vesk
