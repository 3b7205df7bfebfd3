#pragma once
// The one entry through which the program applies a dust-extinction law.
//
// With q(λ) = A(λ)/A(V) of the chosen law, a spectrum normalised at lbd_norm
// and seen through A_V magnitudes of extinction is the unreddened spectrum
// times 10^(A_V · red term), where the red term at λ is
//     -0.4 · (q(λ) - q(lbd_norm)):
// 0 at lbd_norm, negative where the law is above its value there (blueward
// in the optical), positive where it is below.

#include <string>
#include <string_view>

#include "common/array1.h"

namespace vesk {

// n is the number of elements of s_lambda greater than 0, counted over the
// whole array; elements 1 .. n are used (the positive wavelengths stand
// first; a zero among them is taken as a wavelength of 0 Å). red_term is set
// to 0 over its whole length, then red_term(i) = the red term at
// s_lambda(i), i = 1 .. n (at most red_term's length); a wavelength equal to
// lbd_norm gets exactly 0. qlbdnorm = q(lbd_norm).
//
// The law is chosen by the first three characters of r_lawopt, letter case
// included: "CAL", "CCJ", "CCM" (R_V = 3.1), "GD1" .. "GD3", "HZ1" .. "HZ5";
// any other code takes "CCJ" without a message.
//
// A law undefined at a wavelength of the array logs its own block to
// logfile (one per such point) and that point's term is 0; the flag is not
// changed by it. The flag is set to 0, and the caller drops the spectrum,
// when the law is undefined at lbd_norm (its block is in the log, terms 0,
// qlbdnorm 0), or when no term is negative or zero (every term positive, or
// n = 0: one block in logfile says which).
//
// verbose 1 prints the echo of the code, lbd_norm, qlbdnorm, the first and
// last term and the flag.
void EvalRedTerm(Span1<const double> s_lambda, Span1<double> red_term, double lbd_norm, double& qlbdnorm,
                 std::string_view r_lawopt, const std::string& logfile, int& iskeepon, int verbose = 0);

}  // namespace vesk
