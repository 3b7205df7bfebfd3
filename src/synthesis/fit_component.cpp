#include "synthesis/fit_component.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/line_search.h"
#include "numeric/smoothing.h"
#include "numeric/vector_stats.h"
#include "synthesis/vector_exp.h"

#if defined(VESK_HAVE_MVEC) && defined(__x86_64__)
#include <immintrin.h>
// glibc's vector math library, eight doubles at once (AVX-512).
extern "C" __m512d _ZGVeN8v_exp(__m512d x);
#endif

namespace vesk {

void ComponentFit::set_points(Span1<const double> o_fluxes, Span1<const double> weight, Span1<const double> red_term,
                              int first, int last) {
    pix_.clear();
    O_.clear();
    w_.clear();
    w2_.clear();
    rl_.clear();
    for (int k = std::max(first, 1); k <= last; ++k) {
        if (!(weight(k) > 0.0)) continue;
        pix_.push_back(k);
        O_.push_back(o_fluxes(k));
        w_.push_back(weight(k));
        w2_.push_back(weight(k) * weight(k));
        rl_.push_back(kLn10 * red_term(k));
    }
    // Padded to whole groups of eight with points of weight 0, which add 0
    // to every sum.
    const std::size_t padded = (pix_.size() + 7) / 8 * 8;
    for (std::vector<double>* v : {&O_, &w_, &w2_, &rl_}) v->resize(padded, 0.0);
    u_.assign(padded, 0.0);
    M_.assign(padded, 0.0);
}

void ComponentFit::set_model(Span1<const double> model) {
    for (std::size_t p = 0; p < pix_.size(); ++p) u_[p] = model(pix_[p]);
}

namespace {

// chi2 of the formulas over n points (a multiple of 8), eight running sums
// of each kind; M receives the model.
struct Chi2Data {
    const double *rl, *u, *w, *w2, *O;
    double* M;
    std::size_t n;
};

double chi2_base(const Chi2Data& d, double A, double& s) {
    exp_scaled(A, d.rl, d.M, d.n);
    double num8[8] = {}, den8[8] = {};
    for (std::size_t p = 0; p < d.n; p += 8)
        for (std::size_t q = 0; q < 8; ++q) {
            const double m = d.M[p + q] * d.u[p + q], wm = d.w2[p + q] * m;
            d.M[p + q] = m;
            num8[q] += wm * d.O[p + q];
            den8[q] += wm * m;
        }
    const double num = ((num8[0] + num8[4]) + (num8[2] + num8[6])) + ((num8[1] + num8[5]) + (num8[3] + num8[7]));
    const double den = ((den8[0] + den8[4]) + (den8[2] + den8[6])) + ((den8[1] + den8[5]) + (den8[3] + den8[7]));
    s = den > 0.0 ? num / den : 1.0;
    double c8[8] = {};
    for (std::size_t p = 0; p < d.n; p += 8)
        for (std::size_t q = 0; q < 8; ++q) {
            const double r = d.w[p + q] * (d.O[p + q] - s * d.M[p + q]);
            c8[q] += r * r;
        }
    return ((c8[0] + c8[4]) + (c8[2] + c8[6])) + ((c8[1] + c8[5]) + (c8[3] + c8[7]));
}

#if defined(VESK_HAVE_MVEC) && defined(__x86_64__)
// The same eight lanes in one register on processors with AVX-512 (chosen
// at run time), with glibc's eight-wide exp; products and sums rounded
// apart, as in chi2_base.
#if defined(__clang__)
#define VESK_WIDE_FIT __attribute__((target("avx512f")))
#else
#define VESK_WIDE_FIT __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif
VESK_WIDE_FIT double chi2_wide(const Chi2Data& d, double A, double& s) {
    const __m512d a = _mm512_set1_pd(A);
    __m512d num = _mm512_setzero_pd(), den = _mm512_setzero_pd();
    for (std::size_t p = 0; p < d.n; p += 8) {
        const __m512d m = _mm512_mul_pd(_ZGVeN8v_exp(_mm512_mul_pd(a, _mm512_loadu_pd(d.rl + p))), _mm512_loadu_pd(d.u + p));
        _mm512_storeu_pd(d.M + p, m);
        const __m512d wm = _mm512_mul_pd(_mm512_loadu_pd(d.w2 + p), m);
        num = _mm512_add_pd(num, _mm512_mul_pd(wm, _mm512_loadu_pd(d.O + p)));
        den = _mm512_add_pd(den, _mm512_mul_pd(wm, m));
    }
    alignas(64) double n8[8], d8[8];
    _mm512_store_pd(n8, num);
    _mm512_store_pd(d8, den);
    const double sn = ((n8[0] + n8[4]) + (n8[2] + n8[6])) + ((n8[1] + n8[5]) + (n8[3] + n8[7]));
    const double sd = ((d8[0] + d8[4]) + (d8[2] + d8[6])) + ((d8[1] + d8[5]) + (d8[3] + d8[7]));
    s = sd > 0.0 ? sn / sd : 1.0;
    const __m512d sv = _mm512_set1_pd(s);
    __m512d c = _mm512_setzero_pd();
    for (std::size_t p = 0; p < d.n; p += 8) {
        const __m512d r = _mm512_mul_pd(
            _mm512_loadu_pd(d.w + p),
            _mm512_sub_pd(_mm512_loadu_pd(d.O + p), _mm512_mul_pd(sv, _mm512_loadu_pd(d.M + p))));
        c = _mm512_add_pd(c, _mm512_mul_pd(r, r));
    }
    _mm512_store_pd(n8, c);
    return ((n8[0] + n8[4]) + (n8[2] + n8[6])) + ((n8[1] + n8[5]) + (n8[3] + n8[7]));
}

bool wide_fit() {
    static const bool yes = __builtin_cpu_supports("avx512f");
    return yes;
}
#endif

}  // namespace

double ComponentFit::chi2(double A, double& s) {
    if (pix_.empty()) {
        s = 1.0;
        return 0.0;
    }
    const Chi2Data d{rl_.data(), u_.data(), w_.data(), w2_.data(), O_.data(), M_.data(), M_.size()};
#if defined(VESK_HAVE_MVEC) && defined(__x86_64__)
    if (wide_fit()) return chi2_wide(d, A, s);
#endif
    return chi2_base(d, A, s);
}

ComponentFit::Result ComponentFit::fit(double low, double upp) {
    double s = 1.0;
    const LineFunction f = [&](double& A) { return chi2(A, s); };
    double ax = low, bx = upp, cx = 0.0, fa = 0.0, fb = 0.0, fc = 0.0, A = 0.0;
    BracketingM(ax, bx, cx, fa, fb, fc, f);
    GoldenSlumbers(ax, bx, cx, 0.001, A, f);
    if (!(A >= low))
        A = low;
    else if (A > upp)
        A = upp;
    Result r;
    r.A = A;
    r.chi2 = chi2(A, s);
    r.scale = s;
    return r;
}

void ComponentFit::apply(Span1<double> model, Span1<const double> red_term, double A, double scale, int first,
                         int last) {
    for (int k = std::max(first, 1); k <= last; ++k) model(k) *= std::exp(A * (kLn10 * red_term(k))) * scale;
}

namespace {

void component_line(int j, double A, double chi2, double popx, double gext) {
    say4(ff::I(j, 5) + ff::E(A, 15, 5) + ff::E(chi2, 15, 5) + ff::E(popx, 15, 5) + ff::E(gext, 15, 5));
}

}  // namespace

void FitComponent(Span1<const double> grlambda, const Mat1<double>& s_fluxes, Span1<const double> grfluxes,
                  Span1<const double> g_weight, Span1<const double> red_term, Span1<double> best_ssp,
                  Span1<double> basepopx, Span1<double> basechi2, Span1<double> baseadev, Span1<double> basegext,
                  double vc0_gals, double vd0_gals, double gext_low, double gext_upp, int nglambda, int nleffect,
                  int num_base, int ni_gauss, int& iskeepon, int verbose) {
    const int n = std::max(nglambda, 0), nb = std::max(num_base, 0);
    if (grlambda.size() < n || grfluxes.size() < n || g_weight.size() < n || red_term.size() < n ||
        best_ssp.size() < n || s_fluxes.rows() < n || s_fluxes.cols() < nb || basepopx.size() < nb ||
        basechi2.size() < nb || baseadev.size() < nb || basegext.size() < nb) {
        problem_terminal(Banner::FIT, {"[FitComponent] arrays too small @@@@@@"});
        iskeepon = 0;
        return;
    }
    if (verbose == 1) {
        say_blank();
        echo_tag("[FitComponent]");
    }
    for (Span1<double> a : {basepopx, basechi2, baseadev, basegext}) std::fill(a.begin(), a.end(), 0.0);
    std::fill(best_ssp.begin(), best_ssp.begin() + n, 0.0);

    ComponentFit fit;
    fit.set_points(grfluxes, g_weight, red_term, 1, n);
    const std::vector<int>& points = fit.points();
    std::vector<double> uniq_ssp(static_cast<std::size_t>(n), 0.0);
    const Span1<double> uniq(uniq_ssp);
    const std::vector<double> vd_sigma(static_cast<std::size_t>(n), vd0_gals);

    // Only the points that are fitted need the broadened component; the
    // convolution there is bit for bit the full one's. Where the full
    // convolution would refuse its input (and say why), it is called as it
    // stands.
    LOSVDPartial partial;
    const bool whole = !(nb >= 1 && ni_gauss >= 2 && n >= 2 && partial.set_input(grlambda, s_fluxes.column(1), n));

    int jbest = 0;
    ComponentFit::Result best;
    for (int j = 1; j <= nb; ++j) {
        if (whole) {
            LOSVDSmooth(grlambda, s_fluxes.column(j), grlambda, uniq, vc0_gals, vd_sigma, ni_gauss, n, n, iskeepon);
        } else {
            partial.set_input(grlambda, s_fluxes.column(j), n);
            partial.convolve(grlambda, points, uniq, vc0_gals, vd0_gals, ni_gauss, n, iskeepon);
        }
        fit.set_model(uniq);
        const ComponentFit::Result r = fit.fit(gext_low, gext_upp);
        basechi2(j) = r.chi2;
        basepopx(j) = r.scale;
        basegext(j) = r.A;
        // The deviation counts only points of positive weight: those that
        // were fitted.
        for (int k : points) uniq(k) *= std::exp(r.A * (kLn10 * red_term(k))) * r.scale;
        baseadev(j) = ave_abs_dev(grfluxes, uniq, g_weight, n, nleffect);
        if (verbose == 1) component_line(j, r.A, r.chi2, r.scale, r.A);
        if (j == 1 || r.chi2 < best.chi2) {
            jbest = j;
            best = r;
        }
    }
    // The best component over the whole grid.
    if (jbest > 0) {
        LOSVDSmooth(grlambda, s_fluxes.column(jbest), grlambda, best_ssp, vc0_gals, vd_sigma, ni_gauss, n, n,
                    iskeepon);
        ComponentFit::apply(best_ssp, red_term, best.A, best.scale, 1, n);
    }
    if (verbose == 1) echo_tag("[FitComponent]");
}

}  // namespace vesk
