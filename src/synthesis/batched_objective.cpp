#include "synthesis/batched_objective.h"

#include <cblas.h>
#if defined(VESK_HAVE_MVEC)
#include <emmintrin.h>
// glibc's vector math library: exp of two doubles at once (at most a few
// units in the last place from std::exp), dispatched by glibc at run time.
extern "C" __m128d _ZGVbN2v_exp(__m128d x);
#endif

#include <algorithm>
#include <cmath>

#include "common/constants.h"

namespace vesk {

BatchObjective::BatchObjective(const ObjectiveContext& ctx, Span1<const double> o_lambda,
                               Span1<const double> o_fluxes, Span1<const double> o_weight,
                               Span1<const double> red_term, int nglambda, double chi2_0, int n_eff,
                               int max_vectors)
    : ctx_(ctx), max_vectors_(std::max(max_vectors, 1)), n_eff_(n_eff), chi2_0_(chi2_0) {
    n_st_ = std::max(ctx.num_base - ctx.isnebcon - ctx.isnebcpl, 0);
    for (int k = 1; k <= nglambda; ++k) {
        if (!(o_weight(k) > 0.0 && o_fluxes(k) > 0.0)) continue;
        pix_.push_back(k - 1);
        O_.push_back(o_fluxes(k));
        inv_O_.push_back(1.0 / o_fluxes(k));
        w_.push_back(o_weight(k));
        rl_.push_back(kLn10 * red_term(k));
        lnl_.push_back(ctx.isnebcpl == 1 ? std::log(o_lambda(k) / ctx.lbd_norm) : 0.0);
    }
    const std::size_t np = pix_.size();
    G_.assign(np * static_cast<std::size_t>(n_st_), 0.0);
    neb_.assign(ctx.isnebcon == 1 ? np : 0, 0.0);
    model_.assign(np, 0.0);
    W_.assign(static_cast<std::size_t>(n_st_) * static_cast<std::size_t>(max_vectors_), 0.0);
    T_.assign(np * static_cast<std::size_t>(max_vectors_), 0.0);
    terms_.resize(static_cast<std::size_t>(max_vectors_));
    const std::size_t slots = static_cast<std::size_t>(4 * max_vectors_ + 4);
    ext_a_.assign(slots, std::nan(""));
    ext_f_.assign(slots, std::vector<double>(np, 0.0));
    // The library runs in the one thread of the program.
    openblas_set_num_threads(1);
}

void BatchObjective::gather(const Mat1<double>& base) {
    const std::size_t np = pix_.size();
    for (int j = 1; j <= n_st_; ++j) {
        const double* col = base.col(j);
        double* g = G_.data() + static_cast<std::size_t>(j - 1) * np;
        for (std::size_t p = 0; p < np; ++p) g[p] = col[pix_[p]];
    }
    if (ctx_.isnebcon == 1) {
        const double* col = base.col(ctx_.num_base - ctx_.isnebcpl);
        for (std::size_t p = 0; p < np; ++p) neb_[p] = col[pix_[p]];
    }
}

const double* BatchObjective::extinction(double A) {
    for (std::size_t s = 0; s < ext_a_.size(); ++s)
        if (ext_a_[s] == A) return ext_f_[s].data();
    const std::size_t s = ext_next_;
    ext_next_ = (ext_next_ + 1) % ext_a_.size();
    std::vector<double>& f = ext_f_[s];
    std::size_t p = 0;
#if defined(VESK_HAVE_MVEC)
    const __m128d a = _mm_set1_pd(A);
    for (; p + 2 <= f.size(); p += 2)
        _mm_storeu_pd(f.data() + p, _ZGVbN2v_exp(_mm_mul_pd(a, _mm_loadu_pd(rl_.data() + p))));
#endif
    for (; p < f.size(); ++p) f[p] = std::exp(A * rl_[p]);
    // A NaN never compares equal, so its factors are not found again.
    ext_a_[s] = A;
    return f.data();
}

void BatchObjective::score(const double* stellar, const VectorTerms& t, double& chi2, double& adev) {
    const std::size_t np = pix_.size();
    const double* es = extinction(t.av);
    const double* en = ctx_.isnebcon == 1 ? extinction(t.aneb) : nullptr;
    const double e = static_cast<double>(t.pl_exp);
    // The model at the usable pixels, then its sums.
    double* M = model_.data();
    for (std::size_t p = 0; p < np; ++p) M[p] = stellar[p] * es[p];
    if (en) {
        const double nw = t.neb_weight, fn = t.fneb, fill = t.leak ? t.fill : 1.0;
        for (std::size_t p = 0; p < np; ++p) {
            double nk = neb_[p] * nw * (en[p] * fn);
            if (t.leak) nk *= fill;
            M[p] += nk;
        }
    }
    if (ctx_.isnebcpl == 1)
        for (std::size_t p = 0; p < np; ++p) M[p] += t.pl_amp * std::exp(e * lnl_[p]);
    // Four running sums of each kind, so that the additions do not wait on
    // one another; a pixel without model (M <= 0, or not a number) adds 0.
    double s4[4] = {0.0, 0.0, 0.0, 0.0}, d4[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t p = 0;
    for (; p + 4 <= np; p += 4) {
        for (std::size_t q = 0; q < 4; ++q) {
            const double m = M[p + q], O = O_[p + q];
            const bool on = m > 0.0;
            s4[q] += on ? w_[p + q] * (m * m - 2.0 * O * m) : 0.0;
            d4[q] += on ? std::fabs(O - m) * inv_O_[p + q] : 0.0;
        }
    }
    for (; p < np; ++p) {
        const double m = M[p], O = O_[p];
        if (m > 0.0) {
            s4[0] += w_[p] * (m * m - 2.0 * O * m);
            d4[0] += std::fabs(O - m) * inv_O_[p];
        }
    }
    const double s = (s4[0] + s4[1]) + (s4[2] + s4[3]);
    const double dev = (d4[0] + d4[1]) + (d4[2] + d4[3]);
    chi2 = chi2_0_ + s;
    adev = n_eff_ == 0 ? 0.0 : 100.0 * dev / n_eff_;
}

void BatchObjective::evaluate_rows(Mat1<double>& pop, int count, int D, Span1<double> chi2, Span1<double> chi2_bal,
                                   Span1<double> adev, Span1<int> feasible) {
    count = std::min(count, max_vectors_);
    const int ld = n_st_;
    x_.resize(static_cast<std::size_t>(D));
    Span1<double> x(x_.data(), x_.size());
    for (int m = 1; m <= count; ++m) {
        for (int j = 1; j <= D; ++j) x(j) = pop(m, j);
        terms_[static_cast<std::size_t>(m - 1)] = vector_terms(ctx_, x);
        for (int j = 1; j <= D; ++j) pop(m, j) = x(j);
        double* wcol = W_.data() + static_cast<std::size_t>(m - 1) * static_cast<std::size_t>(ld);
        for (int j = 1; j <= n_st_; ++j) wcol[j - 1] = std::fabs(x(1) * x(j + 1));
    }
    const int np = static_cast<int>(pix_.size());
    if (np > 0 && n_st_ > 0) {
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, np, count, n_st_, 1.0, G_.data(), np, W_.data(), ld,
                    0.0, T_.data(), np);
    } else {
        std::fill(T_.begin(), T_.end(), 0.0);
    }
    for (int m = 1; m <= count; ++m) {
        const VectorTerms& t = terms_[static_cast<std::size_t>(m - 1)];
        score(T_.data() + static_cast<std::size_t>(m - 1) * static_cast<std::size_t>(np), t, chi2(m), adev(m));
        chi2_bal(m) = t.chi2_bal;
        feasible(m) = t.feasible;
    }
}

void BatchObjective::evaluate_vector(Span1<double> popx, double& chi2, double& chi2_bal, double& adev,
                                     int& feasible) {
    const VectorTerms t = vector_terms(ctx_, popx);
    const std::size_t np = pix_.size();
    double* out = T_.data();
    int nonzero = 0, only = 0;
    for (int j = 1; j <= n_st_; ++j) {
        W_[static_cast<std::size_t>(j - 1)] = std::fabs(popx(1) * popx(j + 1));
        if (W_[static_cast<std::size_t>(j - 1)] != 0.0) {
            ++nonzero;
            only = j;
        }
    }
    if (nonzero == 1) {
        const double w = W_[static_cast<std::size_t>(only - 1)];
        const double* g = G_.data() + static_cast<std::size_t>(only - 1) * np;
        for (std::size_t p = 0; p < np; ++p) out[p] = g[p] * w;
    } else if (nonzero == 0 || np == 0) {
        std::fill(out, out + np, 0.0);
    } else {
        cblas_dgemv(CblasColMajor, CblasNoTrans, static_cast<int>(np), n_st_, 1.0, G_.data(), static_cast<int>(np),
                    W_.data(), 1, 0.0, out, 1);
    }
    score(out, t, chi2, adev);
    chi2_bal = t.chi2_bal;
    feasible = t.feasible;
}

}  // namespace vesk
