#pragma once
// Dust-extinction laws: the law value q(λ) = A(λ)/A(V) at one wavelength.
//
// λ is in Ångström and x = 10^4/λ in μm^-1. A law that is not defined at λ
// appends one problem block (banner, its messages, "VESK - " and the date) to
// the log file it is given, prints nothing, sets `flag` to 0 and returns 0.
// A successful call leaves `flag` as it was (it never raises it to 1).
//
// Analytic laws:
//   CALR_LawOPT  starburst attenuation curve k(λ)/R_V, R_V = 4.05, with
//                P(x) = -2.156 + 1.509x - 0.198x^2 + 0.011x^3 for
//                1200 <= λ <= 6300 and P(x) = -1.857 + 1.04x for
//                6300 < λ <= 22000: q = 1 + (2.659/4.05)·P(x).
//   CCJR_LawOPT  the same curve below 1846 Å replaced by
//                q = (5.472 + 0.671x - 0.009218x^2 + 0.00262x^3)/4.05 down to
//                912 Å, and the near-infrared line carried on to 31149 Å.
//   CCMR_LawOPT  Galactic curve q = a(x) + b(x)/R_V on 0.3 <= x <= 10, in
//                four closed ranges tried from the far ultraviolet down (a
//                boundary value of x takes the bluer range).
//
// Tabulated laws:
//   gdnr_lawopt  "GD1", "GD2", "GD3": SMC bar, LMC2 and LMC average curves on
//                29 nodes in x (0.455 to 8.375), linear in x between nodes.
//   hznr_lawopt  curves 1 to 5, through hznrredspec: the curve attenuates a
//                flux of 1 by A_V = 1 and q = -2.5 log10 of what is left; a
//                curve whose value is 0 (or below) at λ is a failure.
//   hznrredspec  applies (direction 1) or removes (direction 2) A_V
//                magnitudes of one of five curves to an array of fluxes:
//                  1  the 20-node table T1, straight continuations beyond
//                     1000 Å and 20000 Å;
//                  2  ultraviolet curve `red` (x0 4.595, γ 1.051) from 1200 to
//                     3650 Å, T1 above, a straight line below 1200 Å;
//                  3  the same with x0 4.608, γ 0.994 up to 3330 Å, then a
//                     node (3330 Å, 1.682) and T1;
//                  4  the 30-node colour-excess table T4, q = E/2.72 + 1,
//                     straight continuations beyond 1275 Å and 22000 Å;
//                  5  the starburst curve of CALR_LawOPT with the
//                     near-infrared branch from 6300 Å on (included) and
//                     straight continuations below 1200 Å and above 22000 Å.
//                A negative curve value counts as 0.
//   red          E(λ-V)/E(B-V) = c1 + c2·x + c3/((x - x0^2/x)^2 + γ^2) + c4·F(x),
//                F(x) = 0.539(x-5.9)^2 + 0.0564(x-5.9)^3 for x >= 5.9, else 0.

#include <string>
#include <string_view>

#include "common/array1.h"

namespace vesk {

double CALR_LawOPT(double lambda, const std::string& logfile, int& flag);
double CCJR_LawOPT(double lambda, const std::string& logfile, int& flag);
double CCMR_LawOPT(double lambda, double r_v, const std::string& logfile, int& flag);

// code "GD1", "GD2" or "GD3"; any other code is a failure (bad law).
double gdnr_lawopt(double lambda, std::string_view code, const std::string& logfile, int& flag);

// law 1 to 5 (HZ1 .. HZ5). A law number outside 1 .. 5 fails in hznrredspec
// (its block), and the result is 0 with flag 0.
double hznr_lawopt(double lambda, int law, const std::string& logfile, int& flag);

// For i = 1 .. n: yob(i) = fl(i)·10^(∓0.4·A_V·q(wl(i))), minus for direction
// 1 (apply), plus for direction 2 (remove); another direction leaves yob(i)
// as it is. A law number outside 1 .. 5 is a failure before any point (yob
// untouched); n < 1 treats no point. n is limited to the shortest array.
void hznrredspec(Span1<const double> wl, Span1<const double> fl, double a_v, Span1<double> yob, int direction, int n,
                 int law, const std::string& logfile, int& flag);

void red(double lambda, double x0, double gamma, double c1, double c2, double c3, double c4, double& e);

}  // namespace vesk
