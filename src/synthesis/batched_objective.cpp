#include "synthesis/batched_objective.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"

namespace vesk {

namespace {

// Sets of extinction and power-law factors kept per vector of a generation.
constexpr int kFactorSetsPerVector = 4;

}  // namespace

BatchObjective::BatchObjective(const ObjectiveContext& ctx, Span1<const double> o_lambda,
                               Span1<const double> o_fluxes, Span1<const double> o_weight,
                               Span1<const double> red_term, int nglambda, double chi2_0, int n_eff,
                               int max_vectors)
    : ctx_(ctx), isa_(batched::best_isa()), max_vectors_(std::max(max_vectors, 1)), n_eff_(n_eff), chi2_0_(chi2_0) {
    n_st_ = std::max(ctx.num_base - ctx.isnebcon - ctx.isnebcpl, 0);
    for (int k = 1; k <= nglambda; ++k)
        if (o_weight(k) > 0.0 && o_fluxes(k) > 0.0) pix_.push_back(k - 1);
    const std::size_t np = pix_.size();
    padded_ = (np + 7) / 8 * 8;
    for (AlignedDoubles* v : {&O_, &O2_, &w_, &inv_O_, &neb_, &rl_, &lnl_}) v->assign(padded_, 0.0);
    for (std::size_t p = 0; p < np; ++p) {
        const int k = pix_[p] + 1;
        O_[p] = o_fluxes(k);
        O2_[p] = 2.0 * o_fluxes(k);
        w_[p] = o_weight(k);
        inv_O_[p] = 1.0 / o_fluxes(k);
        rl_[p] = kLn10 * red_term(k);
        lnl_[p] = ctx.isnebcpl == 1 ? std::log(o_lambda(k) / ctx.lbd_norm) : 0.0;
    }
    px_ = batched::Pixels{O_.data(), O2_.data(), w_.data(), inv_O_.data(), ctx.isnebcon == 1 ? neb_.data() : nullptr};
    G_.assign(padded_ * static_cast<std::size_t>(n_st_), 0.0);
    T_.assign(std::max(kPanelRows * static_cast<std::size_t>(max_vectors_), padded_), 0.0);
    W_.assign(static_cast<std::size_t>(n_st_) * static_cast<std::size_t>(max_vectors_), 0.0);
    lanes_.assign(16 * static_cast<std::size_t>(max_vectors_), 0.0);
    terms_.resize(static_cast<std::size_t>(max_vectors_));
    models_.resize(static_cast<std::size_t>(max_vectors_));
    scores_.resize(static_cast<std::size_t>(max_vectors_));
    // Up to three sets of factors per vector are in use at once, and the
    // values of members that stay in the population come back in later
    // generations (a trial keeps its member's extinction unless crossed
    // over). Keeping sets for longer finds more of them again (16 per vector
    // spare a sixth of the exponentials of a real run), but the sets then
    // fall out of the caches and the time gained is lost in memory traffic.
    // The sets members hold come on top, so holding never takes a set from
    // the evaluation in progress.
    fac_.resize(static_cast<std::size_t>((kFactorSetsPerVector + kSetsPerModel) * max_vectors_ + 4));
    used_.assign(static_cast<std::size_t>(max_vectors_), SetIndices{-1, -1, -1});
    held_.assign(static_cast<std::size_t>(max_vectors_), SetIndices{-1, -1, -1});
    for (Factors& f : fac_) f.f.assign(padded_, 0.0);
}

void BatchObjective::gather(const Mat1<double>& base) {
    const std::size_t np = pix_.size();
    for (int j = 1; j <= n_st_; ++j) {
        const double* col = base.col(j);
        for (std::size_t r = 0; r < np; ++r) G_[g_index(r, static_cast<std::size_t>(j - 1))] = col[pix_[r]];
    }
    if (ctx_.isnebcon == 1) {
        const double* col = base.col(ctx_.num_base - ctx_.isnebcpl);
        for (std::size_t r = 0; r < np; ++r) neb_[r] = col[pix_[r]];
    }
}

const double* BatchObjective::factors(int kind, double a) {
    Factors* oldest = nullptr;
    for (Factors& f : fac_) {
        if (f.kind == kind && f.a == a) {
            f.stamp = stamp_;
            last_set_ = static_cast<int>(&f - fac_.data());
            return f.f.data();
        }
        if (f.holders == 0 && (!oldest || f.stamp < oldest->stamp)) oldest = &f;
    }
    // The set unused for the longest time among those no member holds
    // (never one of the current evaluation: there are more such sets than
    // one evaluation uses), so the values of members that stay in the
    // population are kept while their trials keep drawing them.
    Factors& f = *oldest;
    last_set_ = static_cast<int>(&f - fac_.data());
    batched::exp_scaled(isa_, a, kind == 0 ? rl_.data() : lnl_.data(), f.f.data(), pix_.size());
    // A value that is not a number never compares equal, so is not found again.
    f.kind = kind;
    f.a = a;
    f.stamp = stamp_;
    return f.f.data();
}

batched::MemberModel BatchObjective::model_of(const VectorTerms& t, SetIndices& sets) {
    batched::MemberModel m;
    sets = SetIndices{-1, -1, -1};
    m.es = factors(0, t.av);
    sets[0] = last_set_;
    if (ctx_.isnebcon == 1) {
        m.en = factors(0, t.aneb);
        sets[1] = last_set_;
        m.nw = t.neb_weight;
        m.fn = t.fneb;
        m.leak = t.leak;
        m.fill = t.fill;
    }
    if (ctx_.isnebcpl == 1) {
        m.pl = factors(1, static_cast<double>(t.pl_exp));
        sets[2] = last_set_;
        m.pl_amp = t.pl_amp;
    }
    return m;
}

void BatchObjective::product_scores(int count) {
    const std::size_t K = static_cast<std::size_t>(n_st_);
    std::fill(lanes_.begin(), lanes_.begin() + 16 * count, 0.0);
    for (std::size_t row0 = 0; row0 < padded_; row0 += kPanelRows) {
        const std::size_t rows = std::min(kPanelRows, padded_ - row0);
        if (n_st_ == 0) std::fill(T_.begin(), T_.end(), 0.0);
        for (std::size_t b = row0; n_st_ > 0 && b < row0 + rows; b += batched::kSumRows)
            batched::stellar_sums(isa_, G_.data() + b * K, std::min(batched::kSumRows, padded_ - b), n_st_,
                                  W_.data(), K, count, T_.data() + (b - row0), kPanelRows);
        for (int j = 0; j < count; ++j)
            batched::add_scores(isa_, T_.data() + kPanelRows * static_cast<std::size_t>(j), row0, rows, px_,
                                models_[static_cast<std::size_t>(j)], lanes_.data() + 16 * j);
    }
    for (int j = 0; j < count; ++j) scores_[static_cast<std::size_t>(j)] = batched::total(lanes_.data() + 16 * j);
}

void BatchObjective::finish(const batched::Score& sc, double& chi2, double& adev) const {
    chi2 = chi2_0_ + sc.s;
    adev = n_eff_ == 0 ? 0.0 : 100.0 * sc.d / n_eff_;
}

void BatchObjective::evaluate_rows(Mat1<double>& pop, int count, int D, Span1<double> chi2, Span1<double> chi2_bal,
                                   Span1<double> adev, Span1<int> feasible) {
    count = std::min(count, max_vectors_);
    if (count <= 0) return;
    ++stamp_;
    const std::size_t K = static_cast<std::size_t>(n_st_);
    x_.resize(static_cast<std::size_t>(D));
    Span1<double> x(x_.data(), x_.size());
    for (int m = 1; m <= count; ++m) {
        for (int j = 1; j <= D; ++j) x(j) = pop(m, j);
        const VectorTerms& t = terms_[static_cast<std::size_t>(m - 1)] = vector_terms(ctx_, x);
        for (int j = 1; j <= D; ++j) pop(m, j) = x(j);
        double* wcol = W_.data() + static_cast<std::size_t>(m - 1) * K;
        for (int j = 1; j <= n_st_; ++j) wcol[j - 1] = std::fabs(x(1) * x(j + 1));
        models_[static_cast<std::size_t>(m - 1)] = model_of(t, used_[static_cast<std::size_t>(m - 1)]);
    }
    product_scores(count);
    for (int m = 1; m <= count; ++m) {
        const VectorTerms& t = terms_[static_cast<std::size_t>(m - 1)];
        finish(scores_[static_cast<std::size_t>(m - 1)], chi2(m), adev(m));
        chi2_bal(m) = t.chi2_bal;
        feasible(m) = t.feasible;
    }
}

void BatchObjective::evaluate_vector(Span1<double> popx, double& chi2, double& chi2_bal, double& adev,
                                     int& feasible) {
    ++stamp_;
    const VectorTerms t = vector_terms(ctx_, popx);
    int nonzero = 0, only = 0;
    for (int j = 1; j <= n_st_; ++j) {
        W_[static_cast<std::size_t>(j - 1)] = std::fabs(popx(1) * popx(j + 1));
        if (W_[static_cast<std::size_t>(j - 1)] != 0.0) {
            ++nonzero;
            only = j;
        }
    }
    models_[0] = model_of(t, used_[0]);
    batched::Score sc;
    if (nonzero > 1) {
        product_scores(1);
        sc = scores_[0];
    } else {
        // One column (a pure component) or none: its sum at a pixel is the
        // one product, as in the chain of fused operations.
        const double w = nonzero == 1 ? W_[static_cast<std::size_t>(only - 1)] : 0.0;
        const std::size_t k = static_cast<std::size_t>(nonzero == 1 ? only - 1 : 0);
        for (std::size_t r = 0; r < padded_; ++r) T_[r] = nonzero == 1 ? G_[g_index(r, k)] * w : 0.0;
        double lanes[16] = {};
        batched::add_scores(isa_, T_.data(), 0, padded_, px_, models_[0], lanes);
        sc = batched::total(lanes);
    }
    finish(sc, chi2, adev);
    chi2_bal = t.chi2_bal;
    feasible = t.feasible;
}

void BatchObjective::hold(int member, int row) {
    if (member < 1 || member > max_vectors_ || row < 1 || row > max_vectors_) return;
    SetIndices& h = held_[static_cast<std::size_t>(member - 1)];
    const SetIndices& u = used_[static_cast<std::size_t>(row - 1)];
    for (int s : u)
        if (s >= 0) ++fac_[static_cast<std::size_t>(s)].holders;
    for (int s : h)
        if (s >= 0) --fac_[static_cast<std::size_t>(s)].holders;
    h = u;
}

}  // namespace vesk
