#pragma once
// The synthesis objective evaluated for many vectors at once.
//
// Within one optimiser call the observed spectrum, its weights and the
// extinction curve do not change, and the base changes only when the
// kinematics are re-fitted. So the usable pixels (weight > 0 and flux > 0)
// of the stellar columns are gathered once into one matrix, and the stellar
// part of a whole generation is one matrix product (usable pixels x stellar
// columns) x (stellar columns x vectors), the overall scale folded into the
// weights. The nebular column (with its own extinction) and the power law
// follow per vector; extinction factors are kept per distinct A.
//
// The results agree with obj_func on the same vectors up to rounding (chi2
// within 1e-12 of the larger of chi2_0 and chi2, the deviation relatively);
// the vector changes, chi2_bal, feasible and the printed lines are the same,
// in the same order. The model itself is not formed on the grid: callers
// that keep a model call obj_func.

#include <vector>

#include "common/array1.h"
#include "synthesis/objective.h"

namespace vesk {

class BatchObjective {
public:
    // max_vectors: the most vectors one evaluate_rows call will hand in.
    BatchObjective(const ObjectiveContext& ctx, Span1<const double> o_lambda, Span1<const double> o_fluxes,
                   Span1<const double> o_weight, Span1<const double> red_term, int nglambda, double chi2_0, int n_eff,
                   int max_vectors);

    // Gathers the usable pixels of the base (grid points x columns); again
    // after every change of the base.
    void gather(const Mat1<double>& base);

    // Evaluates rows 1..count of pop (vectors x slots, at least the vector's
    // length in columns) as obj_func would, one after the other: the rows
    // are renormalised in place and the results go to element i of each
    // output. No allocation.
    void evaluate_rows(Mat1<double>& pop, int count, int D, Span1<double> chi2, Span1<double> chi2_bal,
                       Span1<double> adev, Span1<int> feasible);

    // One vector, in place. A vector with a single non-zero stellar weight
    // (a pure component) costs one column.
    void evaluate_vector(Span1<double> popx, double& chi2, double& chi2_bal, double& adev, int& feasible);

    int usable_pixels() const { return static_cast<int>(pix_.size()); }
    int stellar_columns() const { return n_st_; }

private:
    const double* extinction(double A);
    void score(const double* stellar, const VectorTerms& t, double& chi2, double& adev);

    ObjectiveContext ctx_;
    int n_st_ = 0, max_vectors_ = 0, n_eff_ = 1;
    double chi2_0_ = 0.0;
    std::vector<int> pix_;                  // grid points used, ascending (0-based)
    std::vector<double> O_, inv_O_, w_, rl_, lnl_;  // flux, 1/flux, weight, ln(10) red_term, ln(lambda / lbd_norm)
    std::vector<double> model_;                     // the model of one vector at the usable pixels
    std::vector<double> G_, neb_;           // stellar columns (pixels x n_st) and the nebular column
    std::vector<double> W_, T_;             // weights (n_st x vectors) and products (pixels x vectors)
    std::vector<double> x_;                 // one vector being prepared
    std::vector<VectorTerms> terms_;
    // Extinction factors 10^(A red_term) over the usable pixels for the most
    // recent distinct A values, replaced in turn.
    std::vector<double> ext_a_;
    std::vector<std::vector<double>> ext_f_;
    std::size_t ext_next_ = 0;
};

}  // namespace vesk
