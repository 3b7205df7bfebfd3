#pragma once
// The synthesis objective evaluated for many vectors at once.
//
// Within one optimiser call the observed spectrum, its weights and the
// extinction curve do not change, and the base changes only when the
// kinematics are re-fitted. So the usable pixels (weight > 0 and flux > 0)
// of the stellar columns are gathered once, in blocks of
// batched::kSumRows pixels, and the stellar part of a whole generation is
// one matrix product (usable pixels x stellar columns) x (stellar columns x
// vectors), the overall scale folded into the weights, block after block:
// each block is read once for all the vectors of the generation, and the
// stellar sums of a few blocks are scored while they are still in the
// first-level cache (synthesis/batched_kernels.h). The nebular column (with
// its own extinction) and the power law follow per vector; extinction and
// power-law factors are kept per distinct value.
//
// The same vector gives the same bits however many vectors are evaluated
// with it and whatever its place among them: every pixel's stellar sum is one
// chain of operations in column order, fused multiply-adds on processors
// with AVX2 and fused operations or AVX-512 (the same bits on both), separate
// ones on older processors, which so round otherwise.
//
// The results agree with obj_func on the same vectors up to rounding (chi2
// within 1e-12 of the larger of chi2_0 and chi2, the deviation relatively);
// the vector changes, chi2_bal, feasible and the printed lines are the same,
// in the same order. The model itself is not formed on the grid: callers
// that keep a model call obj_func.

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "common/aligned.h"
#include "common/array1.h"
#include "synthesis/batched_kernels.h"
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

    // Member `member` (1-based) of the caller's population now holds the
    // vector of row `row` of the last evaluate_rows (row 1 after
    // evaluate_vector): the extinction and power-law factors that vector
    // used are kept while the member holds it, since its trials take its
    // values again whenever the crossover leaves them. Only which factors
    // are kept depends on it, never a value.
    void hold(int member, int row);

    int usable_pixels() const { return static_cast<int>(pix_.size()); }
    // Pixels whose stellar sums are formed before they are scored.
    static constexpr std::size_t kPanelRows = 5 * batched::kSumRows;
    int stellar_columns() const { return n_st_; }

    // The version of the scoring kernels in use: the fastest the processor
    // runs, unless another one it runs is asked for (the tests compare them).
    batched::Isa isa() const { return isa_; }
    void use_isa(batched::Isa isa) {
        if (batched::supported(isa)) isa_ = isa;
    }

private:
    // Factors exp(a x) over the usable pixels, x = ln(10) red_term (kind 0:
    // the extinction 10^(A red_term)) or ln(lambda / lbd_norm) (kind 1: the
    // power law), kept for the most recent distinct values of a.
    const double* factors(int kind, double a);
    // The sets of factors one vector's model uses (stellar extinction,
    // nebular extinction, power law): indices into fac_, -1 for none.
    static constexpr int kSetsPerModel = 3;
    using SetIndices = std::array<int, kSetsPerModel>;
    // The vector's model; `sets` receives the sets it uses.
    batched::MemberModel model_of(const VectorTerms& t, SetIndices& sets);
    // The stellar sums of vectors 1..count (weights in W_) and their scores
    // into scores_.
    void product_scores(int count);
    void finish(const batched::Score& sc, double& chi2, double& adev) const;

    ObjectiveContext ctx_;
    batched::Isa isa_ = batched::Isa::baseline;
    int n_st_ = 0, max_vectors_ = 0, n_eff_ = 1;
    double chi2_0_ = 0.0;
    std::vector<int> pix_;      // grid points used, ascending (0-based)
    std::size_t padded_ = 0;    // their number rounded up to a multiple of 8
    // Per pixel, zero past the last usable one: flux, twice the flux, weight,
    // 1 / flux, the nebular column, ln(10) red_term, ln(lambda / lbd_norm).
    AlignedDoubles O_, O2_, w_, inv_O_, neb_, rl_, lnl_;
    // The stellar columns at the usable pixels, block after block: each block
    // (batched::kSumRows pixels, fewer in the last) column-major on its own,
    // so the product streams through G_ once per generation.
    AlignedDoubles G_;
    std::size_t g_index(std::size_t r, std::size_t k) const {
        const std::size_t row0 = r / batched::kSumRows * batched::kSumRows;
        const std::size_t rows = std::min(batched::kSumRows, padded_ - row0);
        return row0 * static_cast<std::size_t>(n_st_) + k * rows + (r - row0);
    }
    AlignedDoubles T_;     // stellar sums of one panel (kPanelRows x max_vectors), or of one vector
    std::vector<double> W_;        // weights (n_st x max_vectors)
    std::vector<double> lanes_;    // 16 lanes of sums per vector
    batched::Pixels px_;
    std::vector<double> x_;        // one vector being prepared
    std::vector<VectorTerms> terms_;
    std::vector<batched::MemberModel> models_;
    std::vector<batched::Score> scores_;
    struct Factors {
        int kind = -1;
        double a = 0.0;
        unsigned long stamp = 0;  // the evaluation that last used them
        int holders = 0;          // members holding a vector that uses them
        AlignedDoubles f;
    };
    std::vector<Factors> fac_;
    unsigned long stamp_ = 0;
    // The sets each vector of the last evaluation used, and those each
    // member holds.
    std::vector<SetIndices> used_, held_;
    int last_set_ = -1;  // the set factors() returned last
};

}  // namespace vesk
