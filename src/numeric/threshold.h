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
// Arrays are spans; element k of the formulas is span[k - 1]. indexori and
// indexnew hold component numbers counted from 1.

#include <span>

namespace vesk {

void Threshold_c(std::span<const double> popx_ori, std::span<double> popx_aux, std::span<const double> age_base,
                 std::span<const double> fluxnorm, std::span<const double> mst_base, std::span<int> indexori,
                 std::span<int> indexnew, double threshold, double& ave_lage, double& ave_mage, double gextinct,
                 double qlbdnorm, double galsnorm, int numparam, int num_ssps, int num_mets, int& numfinal,
                 int verbose);

}  // namespace vesk
