#pragma once
// The figure of merit of the population synthesis.
//
// For one parameter vector the objective builds the model spectrum (stellar
// columns weighted and reddened, optionally a nebular continuum with its own
// extinction and a power law), returns the weighted chi-square against the
// observed fluxes, a penalty for the Balmer-line fluxes that the stellar
// mixture predicts against those the line fit measured, the mean absolute
// deviation in percent and a feasibility flag.
//
// Parameter vector, with N base columns (stellar, then the nebular continuum
// when isnebcon = 1, then the power law when isnebcpl = 1), P = isnebcpl and
// S = N + P:
//   1            overall scale (its absolute value is used)
//   2 .. n_st+1  stellar weights, renormalised here to sum to 1
//   c+1          nebular weight (c = N - P), read only when self_con = 0
//   N+1, N+2     power law: its weight and its index alpha; the model is
//                |scale| * weight * (lambda / lbd_norm)^(alpha - 2)
//   S+2          stellar extinction A_V (magnitudes)
//   S+3          nebular extinction; tied to A_V unless it is free
//   S+4 .. S+7   kinematics (not read here)
//   S+8          filling factor of the nebular light
// The call writes the renormalised weights and a tied nebular extinction
// back into the vector; callers keep these changes.

#include <span>

#include "common/array1.h"

namespace vesk {

// The objective's argument list; the optimiser receives an objective of
// this type and calls it the same way for every vector it evaluates.
using ObjectiveFunction = void (*)(const Mat1<double>& b_fluxes, Span1<const double> o_lambda,
                                   Span1<const double> o_fluxes, Span1<const double> o_weight,
                                   Span1<const double> red_term, Span1<double> synthesy, double chi2_0,
                                   Span1<double> popx_aux, Span1<const double> fluxnorm,
                                   Span1<const double> qhc_base, Span1<const double> oel_nebf,
                                   Span1<const double> qlbdline, Span1<const double> paramfit,
                                   Span1<const double> paramerr, Span1<const int> physical, int nglambda,
                                   int num_base, int flag_bpt, int n_elines, int n_epars, double& chi2,
                                   double& chi2_bal, double& adev, double lbd_norm, double qlbdnorm, int n_eff,
                                   int isnebcon, int isnebcpl, int isleakon, int self_con, int& feasible);

// b_fluxes: grid points x base columns (rows >= nglambda); chi2_0 = sum of
// w * O^2 over the grid, computed once by the caller; n_eff divides the
// absolute deviation. Prints "... BABOU A Normalização" when the stellar
// weights cannot be normalised (then each becomes 1/n_st).
void obj_func(const Mat1<double>& b_fluxes, Span1<const double> o_lambda, Span1<const double> o_fluxes,
              Span1<const double> o_weight, Span1<const double> red_term, Span1<double> synthesy, double chi2_0,
              Span1<double> popx_aux, Span1<const double> fluxnorm, Span1<const double> qhc_base,
              Span1<const double> oel_nebf, Span1<const double> qlbdline, Span1<const double> paramfit,
              Span1<const double> paramerr, Span1<const int> physical, int nglambda, int num_base, int flag_bpt,
              int n_elines, int n_epars, double& chi2, double& chi2_bal, double& adev, double lbd_norm,
              double qlbdnorm, int n_eff, int isnebcon, int isnebcpl, int isleakon, int self_con, int& feasible);

// ---- The parts of one evaluation that do not depend on the pixels ------------
// Shared by obj_func and the optimiser's batched evaluation, so both read the
// vector, renormalise it and score the Balmer lines by the same code.

// What the objective needs besides the vector and the pixels.
struct ObjectiveContext {
    Span1<const double> fluxnorm, qhc_base, oel_nebf, qlbdline, paramfit, paramerr;
    Span1<const int> physical;
    int num_base = 0, flag_bpt = -999, n_epars = 21;
    double lbd_norm = 0.0, qlbdnorm = 0.0;
    int isnebcon = 0, isnebcpl = 0, isleakon = 0, self_con = 0;
};

// The vector's terms after the renormalisation and the extinction step.
struct VectorTerms {
    double scale = 0.0;                 // |slot 1|
    double av = 0.0, aneb = 0.0;        // stellar and nebular extinction
    double fneb = 1.0;                  // 10^(-0.4 (A_neb - A_V) qlbdnorm) when free, else 1
    double fill = 1.0;                  // filling factor applied to the nebular light
    bool leak = false;                  // the nebular light is multiplied by fill
    double neb_weight = 0.0;            // b(k, c) times this, before extinction: |s1 * slot(c+1)| or Q * fluxnorm(c)
    double q = 0.0;                     // ionising-photon budget Q
    double pl_amp = 0.0;                // |slot 1| * slot(N+1)
    float pl_exp = 0.0f;                // alpha - 2 in single precision
    double chi2_bal = 0.0;
    int feasible = 1;
};

// Steps before the pixels: Balmer condition and filling factor, the
// renormalisation of the stellar weights (with its message), the extinction
// (tying the nebular one in the vector), the nebular weight and Q, the power
// law's terms and the Balmer penalty with the feasibility flag.
VectorTerms vector_terms(const ObjectiveContext& ctx, Span1<double> popx);

// Whether vector_terms renormalises the stellar weights of x as they are,
// without its message (at least one stellar column, a positive sum).
bool stellar_weights_normalisable(const ObjectiveContext& ctx, Span1<const double> x);

// The models obj_func writes into synthesy, of several vectors at once:
// models + m ldm (n grid points) for the vector xs[m] (its first slot; as
// vector_terms left it, terms[m] being what that call returned). The base
// is read once for all of them; each value is, bit for bit, obj_func's.
void objective_models(const ObjectiveContext& ctx, const Mat1<double>& b_fluxes, Span1<const double> o_lambda,
                      Span1<const double> red_term, int n, std::span<const double* const> xs,
                      std::span<const VectorTerms> terms, double* models, std::size_t ldm);

// Balmer penalty of one vector: chi2_bal and feasible for the ionising rate
// L (already multiplied by the extinction and filling factors) and A_neb.
void balmer_penalty(const ObjectiveContext& ctx, double L, double aneb, double& chi2_bal, int& feasible);

}  // namespace vesk
