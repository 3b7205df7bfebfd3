#pragma once
// Population threshold: the components of a base library that carry the
// light of a solution. From the parameter vector (element 1 a mass factor,
// elements 2..n+1 the light weights of the n components) it forms the
// light- and mass-weighted mean log ages, widens a window in log age around
// the light-weighted mean in steps of 0.01 until it holds more than
// 1 - threshold of the light, and retains the components whose log age lies
// between 0 and one step beyond that window; when that leaves two or fewer
// per metallicity, those within two typical age steps of the mean instead.
//
// With P the parameter vector, S = sum_{k=2..n+1} P(k), f = 10^(0.4 gextinct
// qlbdnorm) and la(k) = log10 age(k) (4 for age 0):
//   ave_lage = sum_k P(k+1) la(k) / S,
//   M(k) = P(1) P(k+1) galsnorm f / S / fluxnorm(k) mst_base(k),
//   ave_mage = sum_k M(k) la(k) / sum_k M(k).
//
// Arrays are one-based views. indexori and indexnew hold component numbers
// counted from 1.

#include "common/array1.h"

namespace vesk {

void Threshold_c(Span1<const double> popx_ori, Span1<double> popx_aux, Span1<const double> age_base,
                 Span1<const double> fluxnorm, Span1<const double> mst_base, Span1<int> indexori, Span1<int> indexnew,
                 double threshold, double& ave_lage, double& ave_mage, double gextinct, double qlbdnorm,
                 double galsnorm, int numparam, int num_ssps, int num_mets, int& numfinal, int verbose);

}  // namespace vesk
