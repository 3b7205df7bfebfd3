#pragma once
// The optimiser of the population synthesis: differential evolution over
// the parameter vector of the objective (scale, component weights,
// extinctions, kinematics, filling factor).
//
// One call seeds the run's generator from seed_pop, smooths the base with
// the reference kinematics, draws and evaluates an initial population, and
// runs generations in cycles of maxitera until the convergence test, the
// evaluation cap or repeated numerical problems stop it (or the fit reaches
// the target value fitnessv three times). Every maxitera evaluations the
// kinematics of every member are re-fitted and, when the best member
// improves, the base is smoothed again with its kinematics.
//
// Parameter layout: see synthesis/objective.h (S = num_base + isnebcpl; the
// velocity shift and dispersion are slots S+4 and S+5, repeated in S+6 and
// S+7). popxbest, soma_par and quad_par are members x slots (row i = member
// i, at least nindivid rows and dimparam columns).
//
// When objective is obj_func, each generation is evaluated at once (one
// matrix product, see synthesis/batched_objective.h); any other objective is
// called vector by vector.

#include <string>

#include "common/array1.h"
#include "synthesis/objective.h"
#include "synthesis/smoothing_cache.h"

namespace vesk {

// Samples of the velocity kernel the working base is smoothed with. The
// objective never reads the kinematic slots: every vector is scored on the
// base broadened with the reference kinematics, which the best vector
// carries when the call returns.
inline constexpr int kWorkingBaseKernel = 41;

// Returns false, with iskeepon 0 and the outputs not to be used, when the
// arrays are smaller than the counts ask ("[DESynthesis] arrays too small")
// and after the fatal error of the initial population ("Fatal error in
// Differential Evolution", printed and written to the log arq_logs when one
// is named).
// A failed smoothing or flux measurement clears iskeepon and the call goes
// on, as its callees leave their outputs. cache (optional): smoothed columns
// kept between the calls of one spectrum (synthesis/smoothing_cache.h).
bool DE_Synthesis(ObjectiveFunction objective, const Mat1<double>& b_fluxes, Span1<const double> o_lambda,
                  Span1<const double> o_fluxes, Span1<const double> o_errors, Span1<const double> red_term,
                  Span1<const double> qhc_base, Span1<const double> fluxnorm, Span1<double> best_ind,
                  Span1<double> synthesy, Span1<const int> demethod, Span1<const double> paramlow,
                  Span1<const double> paramupp, double& best_val, double& bestfval, Mat1<double>& popxbest,
                  Mat1<double>& soma_par, Mat1<double>& quad_par, Span1<const double> oel_nebf,
                  Span1<const double> qlbdline, Span1<const double> paramfit, Span1<const double> paramerr,
                  Span1<const int> physical, double fitnessv, double cruzover, double& mutation, double& randomcr,
                  double lbd_norm, double qlbdnorm, double& bestfeas, double tnowloop, double threshoff,
                  double converge, int nglambda, int num_base, int flag_bpt, int n_elines, int n_epars, int dimparam,
                  int maxitera, int& ncompute, int nindivid, int& n_passos, int frefresh, int strategy,
                  int paverage, int isnebcon, int isnebcpl, int isleakon, int self_con, int scndlife, int veskison,
                  const std::string& fileplot, int& machinep, int& chrverge, int seed_pop,
                  Span1<const int> indexcom, int& iskeepon, int verbose5, const std::string& arq_logs = "",
                  SmoothingCache* cache = nullptr);

namespace detail {
// Whether a kinematic pass forms the members' models all at once (the
// default) rather than one in each member's turn; the tests compare the two,
// which give the same run to the bit.
void form_member_models_together(bool together);
}  // namespace detail

}  // namespace vesk
