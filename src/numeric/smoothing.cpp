#include "numeric/smoothing.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"

namespace vesk {

namespace {

void losvd_problem(const char* text) { problem_terminal(Banner::BAS, {msg38(text)}); }

void zero_first(Span1<double> a, int n) { std::fill(a.begin(), a.begin() + std::min(a.size(), std::max(n, 0)), 0.0); }

// GaussSmooth prints its problem blocks without the usual indent.
void gauss_problem(const char* text) {
    say(banner(Banner::FIT));
    say(msg38(text));
    say(banner(Banner::FIT));
}

}  // namespace

namespace detail {

// The pieces of the velocity convolution, shared by LOSVDSmooth and
// LOSVDPartial so that both form the same sums in the same order.
//
// Kernel: abscissae -6 + i*delta (i = 1..Ni_gauss) in units of the
// dispersion, as velocity factors, with their Gaussian weights.
//
// Segment table: straight line k through input points k and k + 1, the last
// entry repeating the last segment. Slope and intercept sit side by side so
// the inner loop fetches one pair.
//
// Sums over the kernel, one output point at a time, in kernel order. The
// source wavelength of sample i is q = lam / (base + vel(i) * sigma) and its
// segment the truncated offset (q - lam1) / step. With one dispersion for all
// points (the kinematic searches) the factor r(i) = 1 / (base + vel(i) *
// sigma) is computed once and the inner loop needs no division; the
// dispersion is compared point by point, so a varying one only recomputes
// the factors. A knot that falls on either side of a truncation gives the
// same value, since neighbouring segments meet there. The kernel is
// monotonic in q, so its two ends tell whether every source wavelength of a
// point lies inside the input range, and the test per sample is needed only
// near the ends of the grid.
void LosvdPlan::set_input(const double* lambda_o, const double* fluxes_o, std::size_t no, double step) {
    lam1_ = lambda_o[0];
    lamN_ = lambda_o[no - 1];
    seg_.resize(2 * no);
    for (std::size_t k = 0; k < no; ++k) {
        std::size_t k0 = (k + 1 < no) ? k : no - 2;
        double a = (fluxes_o[k0 + 1] - fluxes_o[k0]) / (lambda_o[k0 + 1] - lambda_o[k0]);
        seg_[2 * k] = a;
        seg_[2 * k + 1] = fluxes_o[k] - a * lambda_o[k];
    }
    slope_.resize(no + 16);
    icept_.resize(no + 16);
    for (std::size_t k = 0; k < no + 16; ++k) {
        const std::size_t e = std::min(k, no - 1);
        slope_[k] = seg_[2 * e];
        icept_[k] = seg_[2 * e + 1];
    }
    rstep_ = 1.0 / step;
    off_ = lam1_ * rstep_;
    kmax_ = no - 1;  // zero-based index of the last entry
}

void LosvdPlan::set_kernel(int ng, double vc0_gals) {
    base_ = 1.0 + vc0_gals / kClightSmooth;
    const double delta = 12.0 / static_cast<double>(ng - 1);
    const auto ung = static_cast<std::size_t>(ng);
    vel_.resize(ung);
    phi_.resize(ung);
    for (int i = 1; i <= ng; ++i) {
        double w = -6.0 + static_cast<double>(i) * delta;
        vel_[static_cast<std::size_t>(i - 1)] = w / kClightSmooth;
        phi_[static_cast<std::size_t>(i - 1)] = std::exp(-w * w / 2.0) * delta / kSqrtTwoPi;
    }
    r_.resize(ung);
    rt_.resize(ung);
    w_.resize(2 * ung);
    have_r_ = false;
}

void LosvdPlan::set_sigma(double sig) {
    if (have_r_ && sig == r_sigma_) return;
    const std::size_t ung = vel_.size();
    positive_ = base_ + vel_[0] * sig > 0.0 && base_ + vel_[ung - 1] * sig > 0.0;
    for (std::size_t i = 0; i < ung; ++i) {
        r_[i] = 1.0 / (base_ + vel_[i] * sig);
        rt_[i] = r_[i] * rstep_;
        w_[2 * i] = phi_[i] * r_[i];
        w_[2 * i + 1] = phi_[i];
    }
    have_r_ = true;
    r_sigma_ = sig;
}

double LosvdPlan::at(double lam) const {
    const std::size_t ung = vel_.size();
    const double* segp = seg_.data();
    const double* phip = phi_.data();
    const double* rp = r_.data();
    const double* rtp = rt_.data();
    const double* wp = w_.data();
    const double off = off_;
    const unsigned long kmax = kmax_;
    const double qa = lam * rp[0], qb = lam * rp[ung - 1];
    double sum = 0.0;
    if (positive_ && std::min(qa, qb) > lam1_ && std::max(qa, qb) < lamN_) {
        // The source wavelength lam * r(i) is factored out of the sum: one
        // sum of slopes weighted by phi * r, one of intercepts weighted by phi.
        double sa = 0.0, sb = 0.0;
        for (std::size_t i = 0; i < ung; ++i) {
            // Truncation of a positive offset, held inside the table: an
            // uneven grid can put the offset past the last entry.
            const auto k = std::min(static_cast<unsigned long>(static_cast<long>(lam * rtp[i] - off)), kmax);
            sa += wp[2 * i] * segp[2 * k];
            sb += wp[2 * i + 1] * segp[2 * k + 1];
        }
        sum = lam * sa + sb;
    } else {
        for (std::size_t i = 0; i < ung; ++i) {
            const double qi = lam * rp[i];
            if (qi <= lam1_ || qi >= lamN_) continue;
            const double ti = lam * rtp[i] - off;
            const unsigned long k = ti > 0.0 ? std::min(static_cast<unsigned long>(ti), kmax) : 0UL;
            sum += phip[i] * (segp[2 * k] * qi + segp[2 * k + 1]);
        }
    }
    return sum;
}


namespace {

// Four output points at once: each point's sums are formed exactly as in
// LosvdPlan::at (the same operations in the same order), but the four
// points' additions do not wait on one another, so the processor overlaps
// them instead of waiting on one chain of additions per point.
void losvd_four(const double* lam4, double* out4, const double* segp, const double* wp, const double* rtp,
                std::size_t ung, double off, unsigned long kmax) {
    const double l0 = lam4[0], l1 = lam4[1], l2 = lam4[2], l3 = lam4[3];
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
    for (std::size_t i = 0; i < ung; ++i) {
        const double rt = rtp[i], wa = wp[2 * i], wb = wp[2 * i + 1];
        const auto k0 = std::min(static_cast<unsigned long>(static_cast<long>(l0 * rt - off)), kmax);
        const auto k1 = std::min(static_cast<unsigned long>(static_cast<long>(l1 * rt - off)), kmax);
        const auto k2 = std::min(static_cast<unsigned long>(static_cast<long>(l2 * rt - off)), kmax);
        const auto k3 = std::min(static_cast<unsigned long>(static_cast<long>(l3 * rt - off)), kmax);
        a0 += wa * segp[2 * k0];
        b0 += wb * segp[2 * k0 + 1];
        a1 += wa * segp[2 * k1];
        b1 += wb * segp[2 * k1 + 1];
        a2 += wa * segp[2 * k2];
        b2 += wb * segp[2 * k2 + 1];
        a3 += wa * segp[2 * k3];
        b3 += wb * segp[2 * k3 + 1];
    }
    out4[0] = l0 * a0 + b0;
    out4[1] = l1 * a1 + b1;
    out4[2] = l2 * a2 + b2;
    out4[3] = l3 * a3 + b3;
}

// Sixteen consecutive output points, eight in the lanes of each of two
// registers, each lane doing exactly the scalar operations of LosvdPlan::at
// (multiplications and additions apart, in kernel order; contraction into
// fused operations is switched off), so every lane is bit for bit the scalar
// value; the two registers' chains of additions overlap. The eight points'
// table positions for one kernel sample lie within 16 entries of the first
// one (neighbouring points on an even grid), so two loads and a permutation
// replace a gather; returns false, with nothing written, when they do not.
#if defined(__clang__)
// Clang contracts only inside one source expression, never across the
// separate intrinsics below.
#define VESK_SEPARATE_ROUNDINGS
#else
#define VESK_SEPARATE_ROUNDINGS , optimize("fp-contract=off")
#endif
__attribute__((target("avx512f,avx512dq") VESK_SEPARATE_ROUNDINGS)) bool losvd_sixteen(
    const double* lam16, double* out16, const double* slope, const double* icept, const double* wp,
    const double* rtp, std::size_t ung, double off, unsigned long kmax) {
    const __m512d lamA = _mm512_loadu_pd(lam16), lamB = _mm512_loadu_pd(lam16 + 8);
    const __m512d voff = _mm512_set1_pd(off);
    const __m512i vkmax = _mm512_set1_epi64(static_cast<long long>(kmax));
    const __m512i fifteen = _mm512_set1_epi64(15);
    __m512d saA = _mm512_setzero_pd(), sbA = _mm512_setzero_pd(), saB = _mm512_setzero_pd(),
            sbB = _mm512_setzero_pd();
    alignas(64) long long kk[16];
    for (std::size_t i = 0; i < ung; ++i) {
        const __m512d rt = _mm512_set1_pd(rtp[i]);
        // Truncation toward zero; as unsigned, a negative offset is held at
        // the last entry, as in the scalar code.
        const __m512i kA = _mm512_maskz_min_epu64(0xFF, _mm512_cvttpd_epi64(_mm512_sub_pd(_mm512_mul_pd(lamA, rt), voff)), vkmax);
        const __m512i kB = _mm512_maskz_min_epu64(0xFF, _mm512_cvttpd_epi64(_mm512_sub_pd(_mm512_mul_pd(lamB, rt), voff)), vkmax);
        _mm512_store_epi64(kk, kA);
        _mm512_store_epi64(kk + 8, kB);
        const __m512i dA = _mm512_sub_epi64(kA, _mm512_set1_epi64(kk[0]));
        const __m512i dB = _mm512_sub_epi64(kB, _mm512_set1_epi64(kk[8]));
        if ((_mm512_cmpgt_epu64_mask(dA, fifteen) | _mm512_cmpgt_epu64_mask(dB, fifteen)) != 0) return false;
        const __m512d wa = _mm512_set1_pd(wp[2 * i]), wb = _mm512_set1_pd(wp[2 * i + 1]);
        const double *sA = slope + kk[0], *iA = icept + kk[0], *sB = slope + kk[8], *iB = icept + kk[8];
        saA = _mm512_add_pd(saA, _mm512_mul_pd(wa, _mm512_permutex2var_pd(_mm512_loadu_pd(sA), dA, _mm512_loadu_pd(sA + 8))));
        sbA = _mm512_add_pd(sbA, _mm512_mul_pd(wb, _mm512_permutex2var_pd(_mm512_loadu_pd(iA), dA, _mm512_loadu_pd(iA + 8))));
        saB = _mm512_add_pd(saB, _mm512_mul_pd(wa, _mm512_permutex2var_pd(_mm512_loadu_pd(sB), dB, _mm512_loadu_pd(sB + 8))));
        sbB = _mm512_add_pd(sbB, _mm512_mul_pd(wb, _mm512_permutex2var_pd(_mm512_loadu_pd(iB), dB, _mm512_loadu_pd(iB + 8))));
    }
    _mm512_storeu_pd(out16, _mm512_add_pd(_mm512_mul_pd(lamA, saA), sbA));
    _mm512_storeu_pd(out16 + 8, _mm512_add_pd(_mm512_mul_pd(lamB, saB), sbB));
    return true;
}

bool have_avx512() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return yes;
}

}  // namespace

void LosvdPlan::at_list(const double* lam, double* out, std::size_t count) const {
    const std::size_t ung = vel_.size();
    auto inside = [&](double l) {
        const double qa = l * r_[0], qb = l * r_[ung - 1];
        return positive_ && std::min(qa, qb) > lam1_ && std::max(qa, qb) < lamN_;
    };
    const bool wide = have_avx512() && positive_;
    // Between two points inside, ascending points are inside too.
    auto ascending = [](const double* l) {
        for (int q = 0; q < 15; ++q)
            if (!(l[q] <= l[q + 1])) return false;
        return true;
    };
    std::size_t pending[4];
    double lam4[4], out4[4];
    std::size_t npend = 0;
    auto take = [&](std::size_t t) {
        pending[npend] = t;
        lam4[npend] = lam[t];
        if (++npend == 4) {
            losvd_four(lam4, out4, seg_.data(), w_.data(), rt_.data(), ung, off_, kmax_);
            for (std::size_t q = 0; q < 4; ++q) out[pending[q]] = out4[q];
            npend = 0;
        }
    };
    std::size_t t = 0;
    while (t < count) {
        // Sixteen ascending points whose kernels all lie inside the input.
        if (wide && t + 16 <= count && inside(lam[t]) && inside(lam[t + 15]) && ascending(lam + t) &&
            losvd_sixteen(lam + t, out + t, slope_.data(), icept_.data(), w_.data(), rt_.data(), ung, off_, kmax_)) {
            t += 16;
            continue;
        }
        if (inside(lam[t]))
            take(t);
        else
            out[t] = at(lam[t]);
        ++t;
    }
    for (std::size_t q = 0; q < npend; ++q) out[pending[q]] = at(lam4[q]);
}

}  // namespace detail

void LOSVDSmooth(Span1<const double> lambda_o, Span1<const double> fluxes_o, Span1<const double> lambda_s,
                 Span1<double> fluxes_s, double vc0_gals, Span1<const double> vd_sigma, int Ni_gauss, int Nlambdas,
                 int Nlambdao, int IsKeepOn, int verbose) {
    const double c = kClightSmooth;
    if (verbose == 1) {
        say_blank();
        echo_tag("[LOSVDSmooth]");
    }
    const int ns = std::max(Nlambdas, 0), no = std::max(Nlambdao, 0);
    if (Nlambdas < 0 || fluxes_s.size() < ns || lambda_s.size() < ns || vd_sigma.size() < ns ||
        lambda_o.size() < no || fluxes_o.size() < no) {
        zero_first(fluxes_s, Nlambdas);
        losvd_problem("[LOSVDSmooth] array shorter than count");
        return;
    }
    if (IsKeepOn != 1) {
        zero_first(fluxes_s, Nlambdas);
        if (verbose == 1) say4("... Failed becuase IsKeepOn != 1");
        return;
    }
    if (verbose == 1) {
        double smin = 0.0, smax = 0.0;
        if (ns > 0) {
            auto [mn, mx] = std::minmax_element(vd_sigma.begin(), vd_sigma.begin() + ns);
            smin = *mn;
            smax = *mx;
        }
        echo_kv("Nlambdao", ff::tI(Nlambdao));
        echo_kv("Nlambdas", ff::tI(Nlambdas));
        echo_kv("Ni_gauss", ff::tI(Ni_gauss));
        echo_kv("vc0_gals", ff::tF(vc0_gals, 25, 5));
        echo_kv("vdsigmin", ff::tF(smin, 25, 5));
        echo_kv("vdsigmax", ff::tF(smax, 25, 5));
        echo_tag("[LOSVDSmooth]");
    }
    zero_first(fluxes_s, Nlambdas);
    // The kernel table and the segment table need two points each; with one
    // point the step 12 / (Ni_gauss - 1) is infinite and every weight NaN.
    if (Nlambdao < 2) {
        losvd_problem("[LOSVDSmooth] Nlambdao is less than 02");
        return;
    }
    if (Ni_gauss < 2) {
        losvd_problem("[LOSVDSmooth] Ni_gauss is less than 02");
        return;
    }
    const double lam1 = lambda_o(1);
    const double lamN = lambda_o(no);
    const double step = lambda_o(2) - lambda_o(1);
    // The offsets in steps are truncated to integers; a first step so small
    // against the range that they would not fit is no usable grid either.
    if (!(step > 0.0) || !std::isfinite(step) || !((lamN - lam1) / step < 1.0e15)) {
        losvd_problem("[LOSVDSmooth] λ is not increasing @@@@");
        return;
    }
    if (ns == 0) return;

    // Window of output wavelengths. The upper end starts from the input
    // wavelength at position Nlambdas, which every caller makes the last one;
    // a longer output grid is held to the last input point.
    const double base = 1.0 + vc0_gals / c;
    const double lower = lambda_o(1) * (base + vd_sigma(1) / c);
    const double upper = lambda_o(std::min(ns, no)) * (1.0 - vd_sigma(ns) / c);

    detail::LosvdPlan plan;
    plan.set_input(lambda_o.data(), fluxes_o.data(), static_cast<std::size_t>(no), step);
    plan.set_kernel(Ni_gauss, vc0_gals);
    // One dispersion for every point (the synthesis): the points inside the
    // window, a contiguous run on an ascending grid, go through at_list.
    const bool uniform = std::all_of(vd_sigma.begin() + 1, vd_sigma.begin() + ns,
                                     [&](double x) { return x == vd_sigma(1); });
    if (uniform) {
        plan.set_sigma(vd_sigma(1));
        int j = 1;
        while (j <= ns) {
            while (j <= ns && !(lambda_s(j) > lower && lambda_s(j) < upper)) ++j;
            int e = j;
            while (e <= ns && lambda_s(e) > lower && lambda_s(e) < upper) ++e;
            if (e > j) plan.at_list(&lambda_s(j), &fluxes_s(j), static_cast<std::size_t>(e - j));
            j = e;
        }
        return;
    }
    for (int j = 1; j <= ns; ++j) {
        const double lam = lambda_s(j);
        if (!(lam > lower && lam < upper)) continue;
        plan.set_sigma(vd_sigma(j));
        fluxes_s(j) = plan.at(lam);
    }
}

bool LOSVDPartial::set_input(Span1<const double> lambda_o, Span1<const double> fluxes_o, int Nlambdao) {
    ok_ = false;
    if (Nlambdao < 2 || lambda_o.size() < Nlambdao || fluxes_o.size() < Nlambdao) return false;
    const double step = lambda_o(2) - lambda_o(1);
    if (!(step > 0.0) || !std::isfinite(step) || !((lambda_o(Nlambdao) - lambda_o(1)) / step < 1.0e15)) return false;
    lambda_o_ = lambda_o.head(static_cast<std::size_t>(Nlambdao));
    plan_.set_input(lambda_o.data(), fluxes_o.data(), static_cast<std::size_t>(Nlambdao), step);
    ok_ = true;
    return true;
}

void LOSVDPartial::convolve(Span1<const double> lambda_s, std::span<const int> points, Span1<double> fluxes_s,
                            double vc0_gals, double sigma, int Ni_gauss, int Nlambdas, int IsKeepOn) {
    const int ns = std::max(Nlambdas, 0);
    if (IsKeepOn != 1 || !ok_ || Ni_gauss < 2 || ns == 0) {
        for (int p : points) fluxes_s(p) = 0.0;
        return;
    }
    const double base = 1.0 + vc0_gals / kClightSmooth;
    const double lower = lambda_o_(1) * (base + sigma / kClightSmooth);
    const double upper = lambda_o_(std::min(ns, lambda_o_.size())) * (1.0 - sigma / kClightSmooth);
    plan_.set_kernel(Ni_gauss, vc0_gals);
    plan_.set_sigma(sigma);
    lam_.clear();
    for (int p : points) {
        const double lam = lambda_s(p);
        if (lam > lower && lam < upper)
            lam_.push_back(lam);
        else
            fluxes_s(p) = 0.0;
    }
    val_.resize(lam_.size());
    plan_.at_list(lam_.data(), val_.data(), lam_.size());
    std::size_t t = 0;
    for (int p : points) {
        const double lam = lambda_s(p);
        if (lam > lower && lam < upper) fluxes_s(p) = val_[t++];
    }
}

void Smooth_Lamb(Span1<const double> lambda, Span1<const double> fluxes, Span1<double> smoothed, double width,
                 int Ni_gauss, int n, int iskeepon, int verbose) {
    if (iskeepon != 1) return;
    const int nn = std::max(n, 0);
    if (lambda.size() < nn || fluxes.size() < nn || smoothed.size() < nn) {
        losvd_problem("[Smooth_Lamb] array shorter than count");
        return;
    }
    Vec1<double> sigma(static_cast<std::size_t>(nn));
    for (int i = 1; i <= nn; ++i) sigma(i) = kClightSmooth / lambda(i) * width;
    if (verbose == 1) {
        double smin = 0.0, smax = 0.0;
        if (nn > 0) {
            auto [mn, mx] = std::minmax_element(sigma.begin(), sigma.end());
            smin = *mn;
            smax = *mx;
        }
        say_blank();
        echo_tag("[Smooth_Lamb]");
        echo_kv("Nlambdas", ff::tI(n));
        echo_kv("Ni_gauss", ff::tI(Ni_gauss));
        echo_kv("vdsigmin", ff::tF(smin, 25, 5));
        echo_kv("vdsigmax", ff::tF(smax, 25, 5));
    }
    LOSVDSmooth(lambda, fluxes, lambda, smoothed, 0.0, sigma, Ni_gauss, n, n, iskeepon, verbose == 1 ? 1 : 0);
    if (verbose == 1) echo_tag("[Smooth_Lamb]");
}

void smooth_ok(int n, Span1<const double> xin, Span1<const double> values, Span1<double> yout) {
    if (n < 3) return;
    if (xin.size() < n || values.size() < n || yout.size() < n) {
        losvd_problem("[smooth_ok] array shorter than count");
        return;
    }
    for (int i = 1; i <= n; ++i) {
        double xm, ym, xp, yp;
        if (i == 1) {
            xm = 2.0 * xin(1) - xin(2);
            ym = values(1);
        } else {
            xm = xin(i - 1);
            ym = values(i - 1);
        }
        if (i == n) {
            xp = 2.0 * xin(n) - xin(n - 1);
            yp = values(n);
        } else {
            xp = xin(i + 1);
            yp = values(i + 1);
        }
        double line = (ym * (xp - xin(i)) + yp * (xin(i) - xm)) / (xp - xm);
        yout(i) = 0.5 * (values(i) + line);
    }
}

void GaussSmooth(Span1<const double> lambda_o, Span1<const double> fluxes_o, Span1<const double> lambda_s,
                 Span1<double> fluxes_s, double shift, Span1<const double> vd_sigma, int Ni_gauss, int Nlambdas,
                 int Nlambdao, int& iskeepon, int test) {
    const int ns = std::max(Nlambdas, 0), no = std::max(Nlambdao, 0);
    if (Nlambdas < 0 || fluxes_s.size() < ns || lambda_s.size() < ns || vd_sigma.size() < ns ||
        lambda_o.size() < no || fluxes_o.size() < no) {
        gauss_problem("[GaussSmooth] array shorter than count");
        iskeepon = 0;
        return;
    }
    double smax = 0.0;
    for (int j = 1; j <= ns; ++j) smax = j == 1 ? vd_sigma(1) : std::max(smax, vd_sigma(j));
    if (ns > 0 && smax / 5.0 > static_cast<double>(Ni_gauss)) {
        say4("[GaussSmooth] Ni_gauss too small ===> " + ff::I(Ni_gauss, 4));
        iskeepon = 0;
        return;
    }
    // A kernel of one sample has an infinite step, and of none a negative
    // step that never leaves the kernel loop.
    if (Ni_gauss < 2) {
        gauss_problem("[GaussSmooth] Ni_gauss is less than 02");
        iskeepon = 0;
        return;
    }
    if (Nlambdao < 2) {
        gauss_problem("[GaussSmooth] Nlambdao is less than 02");
        iskeepon = 0;
        return;
    }
    const double step = lambda_o(2) - lambda_o(1);
    for (int k = 2; k <= no - 1; ++k) {
        if (lambda_o(k + 1) - lambda_o(k) != step) {
            gauss_problem("[GaussSmooth] λ is not equaly spaced @");
            iskeepon = 0;
            return;
        }
    }
    if (!(step > 0.0)) {
        gauss_problem("[GaussSmooth] λ is not equaly spaced @");
        iskeepon = 0;
        return;
    }
    for (int j = 1; j <= ns; ++j) {
        if (vd_sigma(j) < 0.0) {
            gauss_problem("[GaussSmooth] σ is not positive @@@@@@");
            iskeepon = 0;
            return;
        }
    }

    const double lam1 = lambda_o(1);
    const double lamN = lambda_o(no);
    const double delta = 20.0 / static_cast<double>(Ni_gauss - 1);
    for (int i = 1; i <= ns; ++i) {
        double sum = 0.0;
        const double sig = std::fabs(vd_sigma(i));
        for (double u = -10.0; u <= 10.0; u += delta) {
            const double v = lambda_s(i) / ((sig * u + shift) / kClightSmooth + 1.0);
            double F;
            if (v < lam1) {
                F = fluxes_o(1);
            } else if (v > lamN) {
                F = fluxes_o(no);
            } else {
                // The input point at or below v, the grid taken as even.
                auto k = static_cast<std::size_t>((v - lam1) / step) + 1;
                if (k >= static_cast<std::size_t>(no)) {
                    // At the last input wavelength the index formula names the last point.
                    k = static_cast<std::size_t>(no);
                    F = fluxes_o(no);
                } else {
                    const auto K = static_cast<std::ptrdiff_t>(k);
                    F = fluxes_o(K) +
                        (fluxes_o(K + 1) - fluxes_o(K)) / (lambda_o(K + 1) - lambda_o(K)) * (v - lambda_o(K));
                }
                const double fk = fluxes_o(static_cast<std::ptrdiff_t>(k));
                if (test == 1) say(ff::listed({std::string(" test in GaussSmooth"), v, F, fk, fk != 0.0 ? F / fk : 0.0}));
            }
            sum += std::exp(-u * u / 2.0) * F;
        }
        fluxes_s(i) = delta * sum / kSqrtTwoPi;
    }
}

}  // namespace vesk
