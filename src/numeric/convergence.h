#pragma once
// Convergence test of a population of solutions. Every active individual
// (nchanged > 0) is a chain with a running mean and variance per parameter;
// per parameter the potential scale reduction without its square root,
//   R = ((n - 1) / n W + B / n) / W,
// is formed from the within-individual variance W (the mean of the m active
// variances) and the between-individual variance
//   B = n / (m - 1) sum_i (xbar_i - xbar)^2
// (n / (m - 1) in single precision), averaged over the parameters and tested
// against limit.

#include "common/array1.h"

namespace vesk {

// paramave and variances: NP rows (individuals) by D columns (parameters).
// Flags: average_ok (1: mean statistic within limit), params_ok (1: no
// marked parameter beyond limit), problem (1: a parameter without positive
// within-individual variance).
void ConvergenceC(int n, int NP, int D, const Mat1<double>& paramave, const Mat1<double>& variances, double limit,
                  Span1<double> gr_r_vec, double& mean_stat, int& average_ok, int& params_ok, int& problem,
                  Span1<const int> nchanged, Span1<const int> marks);

}  // namespace vesk
