#include "numeric/smoothing.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// The pieces of the velocity convolution, shared by LOSVDSmooth, LOSVDPartial
// and LOSVDSmoothColumns so that all form the same sums in the same order.
//
// Kernel: abscissae -6 + i*delta (i = 1..Ni_gauss) in units of the
// dispersion, as velocity factors, with their Gaussian weights.
//
// Segment table: straight line k through input points k and k + 1, the last
// entry repeating the last segment; slopes and intercepts in two tables.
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
// The entries k < no - 1 of the segment table eight at a time (AVX-512),
// as many as whole registers hold; returns how many it wrote (0 without
// AVX-512).
std::size_t segments_wide(const double* lam, const double* flux, std::size_t no, double* sl, double* ic);

void LosvdPlan::set_input(const double* lambda_o, const double* fluxes_o, std::size_t no, double step) {
    lam1_ = lambda_o[0];
    lamN_ = lambda_o[no - 1];
    slope_.resize(no + kTablePad);
    icept_.resize(no + kTablePad);
    // Eight segments at a time where the processor allows: the same
    // division, product and difference per entry.
    const std::size_t done = segments_wide(lambda_o, fluxes_o, no, slope_.data(), icept_.data());
    for (std::size_t k = done; k < no; ++k) {
        const std::size_t k0 = (k + 1 < no) ? k : no - 2;
        const double a = (fluxes_o[k0 + 1] - fluxes_o[k0]) / (lambda_o[k0 + 1] - lambda_o[k0]);
        slope_[k] = a;
        icept_[k] = fluxes_o[k] - a * lambda_o[k];
    }
    for (std::size_t k = no; k < no + kTablePad; ++k) {
        slope_[k] = slope_[no - 1];
        icept_[k] = icept_[no - 1];
    }
    rstep_ = 1.0 / step;
    // The dispersion's factors hold the grid step: a new input takes them
    // afresh, so that a plan given a grid of another step keeps no stale
    // ones (nor positions past its tables).
    have_r_ = false;
    off_ = lam1_ * rstep_;
    kmax_ = no - 1;  // zero-based index of the last entry
    // The offset of a source wavelength below the last input point stays
    // below the last point's offset; when that one, with a margin far above
    // the rounding of the offsets, truncates to the last entry, no point
    // whose kernel lies inside the input can pass it.
    even_ = (lamN_ - lam1_) * rstep_ < static_cast<double>(no) - 0.5 && std::fabs(lamN_ * rstep_) < 1.0e12;
}

void LosvdPlan::set_kernel(int ng, double vc0_gals) {
    base_ = 1.0 + vc0_gals / kClightSmooth;
    have_r_ = false;
    // The abscissae and weights depend on the number of samples alone: a
    // new shift (each step of a shift search) keeps them.
    const auto ung = static_cast<std::size_t>(ng);
    if (ung == vel_.size()) return;
    const double delta = 12.0 / static_cast<double>(ng - 1);
    vel_.resize(ung);
    phi_.resize(ung);
    for (int i = 1; i <= ng; ++i) {
        double w = -6.0 + static_cast<double>(i) * delta;
        vel_[static_cast<std::size_t>(i - 1)] = w / kClightSmooth;
        phi_[static_cast<std::size_t>(i - 1)] = std::exp(-w * w / 2.0) * delta / kSqrtTwoPi;
    }
    r_.resize(ung);
    // Padded to whole registers of eight: the vector code that goes through
    // the samples eight at a time reads the padding and ignores it.
    rt_.resize((ung + 7) / 8 * 8);
    w_.resize(2 * ung);
    have_r_ = false;
}

void LosvdPlan::set_sigma(double sig) {
    if (have_r_ && sig == r_sigma_) return;
    const std::size_t ung = vel_.size();
    positive_ = base_ + vel_[0] * sig > 0.0 && base_ + vel_[ung - 1] * sig > 0.0;
    rt_max_ = 0.0;
    for (std::size_t i = 0; i < ung; ++i) {
        r_[i] = 1.0 / (base_ + vel_[i] * sig);
        rt_[i] = r_[i] * rstep_;
        w_[2 * i] = phi_[i] * r_[i];
        w_[2 * i + 1] = phi_[i];
        rt_max_ = std::max(rt_max_, rt_[i]);
    }
    std::fill(rt_.begin() + static_cast<std::ptrdiff_t>(ung), rt_.end(), rt_[ung - 1]);
    have_r_ = true;
    r_sigma_ = sig;
}

bool LosvdPlan::inside(double lam) const {
    const double qa = lam * r_[0], qb = lam * r_[vel_.size() - 1];
    return positive_ && std::min(qa, qb) > lam1_ && std::max(qa, qb) < lamN_;
}

double LosvdPlan::at(double lam) const {
    const std::size_t ung = vel_.size();
    const double* sl = slope_.data();
    const double* ic = icept_.data();
    const double* phip = phi_.data();
    const double* rp = r_.data();
    const double* rtp = rt_.data();
    const double* wp = w_.data();
    const double off = off_;
    const unsigned long kmax = kmax_;
    double sum = 0.0;
    if (inside(lam)) {
        // The source wavelength lam * r(i) is factored out of the sum: one
        // sum of slopes weighted by phi * r, one of intercepts weighted by phi.
        double sa = 0.0, sb = 0.0;
        for (std::size_t i = 0; i < ung; ++i) {
            // Truncation of a positive offset, held inside the table: an
            // uneven grid can put the offset past the last entry.
            const auto k = std::min(static_cast<unsigned long>(static_cast<long>(lam * rtp[i] - off)), kmax);
            sa += wp[2 * i] * sl[k];
            sb += wp[2 * i + 1] * ic[k];
        }
        sum = lam * sa + sb;
    } else {
        for (std::size_t i = 0; i < ung; ++i) {
            const double qi = lam * rp[i];
            if (qi <= lam1_ || qi >= lamN_) continue;
            const double ti = lam * rtp[i] - off;
            const unsigned long k = ti > 0.0 ? std::min(static_cast<unsigned long>(ti), kmax) : 0UL;
            sum += phip[i] * (sl[k] * qi + ic[k]);
        }
    }
    return sum;
}


namespace {

// Four output points at once: each point's sums are formed exactly as in
// LosvdPlan::at (the same operations in the same order), but the four
// points' additions do not wait on one another, so the processor overlaps
// them instead of waiting on one chain of additions per point.
void losvd_four(const double* lam4, double* out4, const double* sl, const double* ic, const double* wp,
                const double* rtp, std::size_t ung, double off, unsigned long kmax) {
    const double l0 = lam4[0], l1 = lam4[1], l2 = lam4[2], l3 = lam4[3];
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
    for (std::size_t i = 0; i < ung; ++i) {
        const double rt = rtp[i], wa = wp[2 * i], wb = wp[2 * i + 1];
        const auto k0 = std::min(static_cast<unsigned long>(static_cast<long>(l0 * rt - off)), kmax);
        const auto k1 = std::min(static_cast<unsigned long>(static_cast<long>(l1 * rt - off)), kmax);
        const auto k2 = std::min(static_cast<unsigned long>(static_cast<long>(l2 * rt - off)), kmax);
        const auto k3 = std::min(static_cast<unsigned long>(static_cast<long>(l3 * rt - off)), kmax);
        a0 += wa * sl[k0];
        b0 += wb * ic[k0];
        a1 += wa * sl[k1];
        b1 += wb * ic[k1];
        a2 += wa * sl[k2];
        b2 += wb * ic[k2];
        a3 += wa * sl[k3];
        b3 += wb * ic[k3];
    }
    out4[0] = l0 * a0 + b0;
    out4[1] = l1 * a1 + b1;
    out4[2] = l2 * a2 + b2;
    out4[3] = l3 * a3 + b3;
}

// The AVX-512 forms below do, lane by lane, exactly the scalar operations
// of LosvdPlan::at (multiplications and additions apart, in kernel order;
// contraction into fused operations is switched off), so every lane is bit
// for bit the scalar value. Eight neighbouring output points sit in the
// lanes of one register; their table entries for one kernel sample lie in a
// short window, read by two loads and a permutation instead of a gather.
#if defined(__clang__)
// Clang contracts only inside one source expression, never across the
// separate intrinsics below.
#define VESK_SEPARATE_ROUNDINGS
#else
#define VESK_SEPARATE_ROUNDINGS , optimize("fp-contract=off")
#endif
#define VESK_AVX512 __attribute__((target("avx512f,avx512dq") VESK_SEPARATE_ROUNDINGS))

// (The masked forms of some intrinsics below, with every lane set, spare
// the compiler's false warnings about the unmasked forms' undefined inputs.)

// The table positions of eight points for sample factor rt: the truncated
// offsets held at the last entry (as unsigned, a negative offset is held
// there too, as in the scalar code).
VESK_AVX512 inline __m512i positions(__m512d lam, __m512d rt, __m512d off, __m512i kmax) {
    return _mm512_maskz_min_epu64(0xFF, _mm512_cvttpd_epi64(_mm512_sub_pd(_mm512_mul_pd(lam, rt), off)), kmax);
}

// Lane 0 of a register of positions.
VESK_AVX512 inline long long lane0(__m512i k) { return _mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xF, k, 0)); }

// 8 R ascending points whose kernels lie inside the input and whose table
// positions, for every sample, span at most nine entries per eight points
// (narrow below). The window of sixteen entries from the multiple of eight
// at or below the lowest position holds them all; bit 3 of a position picks
// the half of the window, once the halves are taken in the order of bit 3
// of the window's start. Held: whether a position can pass the last entry
// and must be held there (an uneven grid); on an even one the kernel of a
// point inside never reaches past it.
// One sample's terms of 8 R such points, added to their sums.
template <int R, bool Held>
VESK_AVX512 inline void narrow_sample(const __m512d* L, __m512d rt, __m512d voff, __m512i vkmax, __m512d wa,
                                      __m512d wb, const double* sl, const double* ic, __m512d* sa, __m512d* sb) {
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        const __m512i k = Held ? positions(L[r], rt, voff, vkmax)
                               : _mm512_cvttpd_epi64(_mm512_sub_pd(_mm512_mul_pd(L[r], rt), voff));
        const auto b = static_cast<unsigned long>(lane0(k)) & ~7UL;
        const unsigned long f = b + (b & 8UL), g = b + 8UL - (b & 8UL);
        sa[r] = _mm512_add_pd(sa[r], _mm512_mul_pd(wa, _mm512_permutex2var_pd(_mm512_loadu_pd(sl + f), k, _mm512_loadu_pd(sl + g))));
        sb[r] = _mm512_add_pd(sb[r], _mm512_mul_pd(wb, _mm512_permutex2var_pd(_mm512_loadu_pd(ic + f), k, _mm512_loadu_pd(ic + g))));
    }
}

template <int R, bool Held>
VESK_AVX512 void losvd_narrow(const double* lam, double* out, const double* sl, const double* ic, const double* wp,
                              const double* rtp, std::size_t ung, double off, unsigned long kmax) {
    __m512d L[R], sa[R], sb[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        L[r] = _mm512_loadu_pd(lam + 8 * r);
        sa[r] = sb[r] = _mm512_setzero_pd();
    }
    const __m512d voff = _mm512_set1_pd(off);
    const __m512i vkmax = _mm512_set1_epi64(static_cast<long long>(kmax));
    for (std::size_t i = 0; i < ung; ++i) {
        const __m512d rt = _mm512_set1_pd(rtp[i]);
        const __m512d wa = _mm512_set1_pd(wp[2 * i]), wb = _mm512_set1_pd(wp[2 * i + 1]);
        narrow_sample<R, Held>(L, rt, voff, vkmax, wa, wb, sl, ic, sa, sb);
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) _mm512_storeu_pd(out + 8 * r, _mm512_add_pd(_mm512_mul_pd(L[r], sa[r]), sb[r]));
}

// 8 R ascending points (R blocks of eight as losvd_narrow takes them, R = 4
// or 8) on an even grid. For most samples the table positions of such
// points are consecutive: then the sums read eight neighbouring entries per
// block, with no position to compute and no permutation, and add them as
// losvd_narrow does. Whether they are consecutive is settled first for all
// samples at once, from the positions of the first and the last point
// alone: the positions k(p) = trunc(x(p)) of the points step by at most one
// where every difference x(p + 1) - x(p) is below 1, and by at least one
// where every difference is 1 or more; either way, k(last) - k(first) =
// 8 R - 1 leaves only steps of exactly one. The differences are x(p) = lam(p) rt -
// off, so with the smallest and largest gap between the points, dmin rt and
// dmax rt tell the side, once they clear 1 by more than the rounding of the
// offsets (eta). Samples that cannot be settled take losvd_narrow's form.
// kf: scratch of one entry per sample, padded to a multiple of eight.
template <int R>
VESK_AVX512 void losvd_group(const double* lam, double* out, const double* sl, const double* ic, const double* wp,
                             const double* rtp, std::size_t ung, double off, double dmin, double dmax, double eta,
                             long long* kf) {
    const __m512d voff = _mm512_set1_pd(off);
    {
        const __m512d lf = _mm512_set1_pd(lam[0]), ll = _mm512_set1_pd(lam[8 * R - 1]);
        const __m512d vmin = _mm512_set1_pd(dmin), vmax = _mm512_set1_pd(dmax);
        const __m512d above = _mm512_set1_pd(1.0 + eta), below = _mm512_set1_pd(1.0 - eta);
        const __m512i span = _mm512_set1_epi64(8 * R - 1), zero = _mm512_setzero_si512(), none = _mm512_set1_epi64(-1);
        for (std::size_t i = 0; i < ung; i += 8) {
            const __m512d rt = _mm512_loadu_pd(rtp + i);
            const __m512i k0 = _mm512_cvttpd_epi64(_mm512_sub_pd(_mm512_mul_pd(lf, rt), voff));
            const __m512i k1 = _mm512_cvttpd_epi64(_mm512_sub_pd(_mm512_mul_pd(ll, rt), voff));
            const __mmask8 side = _mm512_cmp_pd_mask(_mm512_mul_pd(vmin, rt), above, _CMP_GE_OQ) |
                                  _mm512_cmp_pd_mask(_mm512_mul_pd(vmax, rt), below, _CMP_LE_OQ);
            const __mmask8 fast = side & _mm512_cmpgt_epi64_mask(k0, zero) &
                                  _mm512_cmpeq_epi64_mask(_mm512_sub_epi64(k1, k0), span);
            _mm512_storeu_si512(kf + i, _mm512_mask_mov_epi64(none, fast, k0));
        }
    }
    __m512d L[R], sa[R], sb[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        L[r] = _mm512_loadu_pd(lam + 8 * r);
        sa[r] = sb[r] = _mm512_setzero_pd();
    }
    for (std::size_t i = 0; i < ung; ++i) {
        const __m512d wa = _mm512_set1_pd(wp[2 * i]), wb = _mm512_set1_pd(wp[2 * i + 1]);
        const long long k0 = kf[i];
        if (k0 >= 0) {
            const double *s = sl + k0, *c = ic + k0;
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                sa[r] = _mm512_add_pd(sa[r], _mm512_mul_pd(wa, _mm512_loadu_pd(s + 8 * r)));
                sb[r] = _mm512_add_pd(sb[r], _mm512_mul_pd(wb, _mm512_loadu_pd(c + 8 * r)));
            }
            continue;
        }
        narrow_sample<R, false>(L, _mm512_set1_pd(rtp[i]), voff, _mm512_setzero_si512(), wa, wb, sl, ic, sa, sb);
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) _mm512_storeu_pd(out + 8 * r, _mm512_add_pd(_mm512_mul_pd(L[r], sa[r]), sb[r]));
}

// Whether 8 R points (R = 4 or 8) ascend in blocks of eight that are each
// narrow (as ascending and narrow below tell), with the smallest and the
// largest gap between neighbours. Reads l[0] to l[8 R - 1] only.
template <int R>
VESK_AVX512 bool group_shape(const double* l, double rt_max, double& dmin, double& dmax) {
    __m512d lo = _mm512_set1_pd(HUGE_VAL), hi = _mm512_set1_pd(-HUGE_VAL);
    const __m512d zero = _mm512_setzero_pd();
    bool ok = true;
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        // The gaps l[p + 1] - l[p] from p = 8 r on, the last one of the
        // group left out.
        const __mmask8 m = r + 1 < R ? 0xFF : 0x7F;
        const __m512d gap = _mm512_sub_pd(_mm512_maskz_loadu_pd(m, l + 8 * r + 1), _mm512_loadu_pd(l + 8 * r));
        ok = ok && _mm512_mask_cmp_pd_mask(m, gap, zero, _CMP_GE_OQ) == m;
        lo = _mm512_mask_min_pd(lo, m, lo, gap);
        hi = _mm512_mask_max_pd(hi, m, hi, gap);
        ok = ok && (l[8 * r + 7] - l[8 * r]) * rt_max < 7.5;
    }
    alignas(64) double a[8], b[8];
    _mm512_store_pd(a, lo);
    _mm512_store_pd(b, hi);
    dmin = *std::min_element(a, a + 8);
    dmax = *std::max_element(b, b + 8);
    return ok;
}

// Sixteen ascending points whose kernels lie inside the input, their
// positions checked sample by sample: each eight within the sixteen entries
// from their lowest one. Returns false, with nothing written, when they are
// not.
VESK_AVX512 bool losvd_sixteen(const double* lam16, double* out16, const double* sl, const double* ic,
                               const double* wp, const double* rtp, std::size_t ung, double off, unsigned long kmax) {
    const __m512d lamA = _mm512_loadu_pd(lam16), lamB = _mm512_loadu_pd(lam16 + 8);
    const __m512d voff = _mm512_set1_pd(off);
    const __m512i vkmax = _mm512_set1_epi64(static_cast<long long>(kmax));
    const __m512i fifteen = _mm512_set1_epi64(15);
    __m512d saA = _mm512_setzero_pd(), sbA = _mm512_setzero_pd(), saB = _mm512_setzero_pd(),
            sbB = _mm512_setzero_pd();
    for (std::size_t i = 0; i < ung; ++i) {
        const __m512d rt = _mm512_set1_pd(rtp[i]);
        const __m512i kA = positions(lamA, rt, voff, vkmax), kB = positions(lamB, rt, voff, vkmax);
        const long long k0A = lane0(kA);
        const long long k0B = lane0(kB);
        const __m512i dA = _mm512_sub_epi64(kA, _mm512_set1_epi64(k0A));
        const __m512i dB = _mm512_sub_epi64(kB, _mm512_set1_epi64(k0B));
        if ((_mm512_cmpgt_epu64_mask(dA, fifteen) | _mm512_cmpgt_epu64_mask(dB, fifteen)) != 0) return false;
        const __m512d wa = _mm512_set1_pd(wp[2 * i]), wb = _mm512_set1_pd(wp[2 * i + 1]);
        const double *sA = sl + k0A, *iA = ic + k0A, *sB = sl + k0B, *iB = ic + k0B;
        saA = _mm512_add_pd(saA, _mm512_mul_pd(wa, _mm512_permutex2var_pd(_mm512_loadu_pd(sA), dA, _mm512_loadu_pd(sA + 8))));
        sbA = _mm512_add_pd(sbA, _mm512_mul_pd(wb, _mm512_permutex2var_pd(_mm512_loadu_pd(iA), dA, _mm512_loadu_pd(iA + 8))));
        saB = _mm512_add_pd(saB, _mm512_mul_pd(wa, _mm512_permutex2var_pd(_mm512_loadu_pd(sB), dB, _mm512_loadu_pd(sB + 8))));
        sbB = _mm512_add_pd(sbB, _mm512_mul_pd(wb, _mm512_permutex2var_pd(_mm512_loadu_pd(iB), dB, _mm512_loadu_pd(iB + 8))));
    }
    _mm512_storeu_pd(out16, _mm512_add_pd(_mm512_mul_pd(lamA, saA), sbA));
    _mm512_storeu_pd(out16 + 8, _mm512_add_pd(_mm512_mul_pd(lamB, saB), sbB));
    return true;
}

// Eight points, each with its own dispersion: the factors of every sample
// computed lane by lane as LosvdPlan::set_sigma computes them (one division
// per sample and point), then the sums of LosvdPlan::at. Returns kDone, or
// with nothing written kNoneInside when no lane's kernel lies inside the
// input, kScalar when some do and some do not or the positions of a sample
// do not lie within sixteen entries from lane 0's.
enum VaryingOutcome { kDone, kNoneInside, kScalar };
struct VaryingKernel {
    const double *sl, *ic, *vel, *phi;
    std::size_t ung;
    double base, rstep, off, lam1, lamN;
    unsigned long kmax;
};
VESK_AVX512 VaryingOutcome losvd_eight_varying(const double* lam8, const double* sig8, double* out8,
                                               const VaryingKernel& q) {
    const __m512d lam = _mm512_loadu_pd(lam8), sig = _mm512_loadu_pd(sig8);
    const __m512d base = _mm512_set1_pd(q.base), one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
    // LosvdPlan::inside lane by lane.
    const __m512d d0 = _mm512_add_pd(base, _mm512_mul_pd(_mm512_set1_pd(q.vel[0]), sig));
    const __m512d dl = _mm512_add_pd(base, _mm512_mul_pd(_mm512_set1_pd(q.vel[q.ung - 1]), sig));
    const __m512d qa = _mm512_mul_pd(lam, _mm512_div_pd(one, d0)), qb = _mm512_mul_pd(lam, _mm512_div_pd(one, dl));
    const __m512d lo = _mm512_maskz_min_pd(0xFF, qa, qb), hi = _mm512_maskz_max_pd(0xFF, qa, qb);
    const __mmask8 inside = _mm512_cmp_pd_mask(d0, zero, _CMP_GT_OQ) & _mm512_cmp_pd_mask(dl, zero, _CMP_GT_OQ) &
                            _mm512_cmp_pd_mask(lo, _mm512_set1_pd(q.lam1), _CMP_GT_OQ) &
                            _mm512_cmp_pd_mask(hi, _mm512_set1_pd(q.lamN), _CMP_LT_OQ);
    if (inside == 0) return kNoneInside;
    if (inside != 0xFF) return kScalar;
    const __m512d voff = _mm512_set1_pd(q.off), vrstep = _mm512_set1_pd(q.rstep);
    const __m512i vkmax = _mm512_set1_epi64(static_cast<long long>(q.kmax));
    const __m512i fifteen = _mm512_set1_epi64(15);
    __m512d sa = _mm512_setzero_pd(), sb = _mm512_setzero_pd();
    for (std::size_t i = 0; i < q.ung; ++i) {
        const __m512d r = _mm512_div_pd(one, _mm512_add_pd(base, _mm512_mul_pd(_mm512_set1_pd(q.vel[i]), sig)));
        const __m512d ph = _mm512_set1_pd(q.phi[i]);
        const __m512i k = positions(lam, _mm512_mul_pd(r, vrstep), voff, vkmax);
        const long long k0 = lane0(k);
        const __m512i d = _mm512_sub_epi64(k, _mm512_set1_epi64(k0));
        if (_mm512_cmpgt_epu64_mask(d, fifteen) != 0) return kScalar;
        const double *s = q.sl + k0, *c = q.ic + k0;
        sa = _mm512_add_pd(sa, _mm512_mul_pd(_mm512_mul_pd(ph, r), _mm512_permutex2var_pd(_mm512_loadu_pd(s), d, _mm512_loadu_pd(s + 8))));
        sb = _mm512_add_pd(sb, _mm512_mul_pd(ph, _mm512_permutex2var_pd(_mm512_loadu_pd(c), d, _mm512_loadu_pd(c + 8))));
    }
    _mm512_storeu_pd(out8, _mm512_add_pd(_mm512_mul_pd(lam, sa), sb));
    return kDone;
}

// Eight points with their own dispersions none of whose kernels lies inside
// the input (near the ends of the grid): the per-sample sums of the second
// branch of LosvdPlan::at, lane by lane (a sample whose source wavelength
// falls outside the input adds nothing to its lane).
VESK_AVX512 void losvd_eight_varying_edge(const double* lam8, const double* sig8, double* out8,
                                          const VaryingKernel& q) {
    const __m512d lam = _mm512_loadu_pd(lam8), sig = _mm512_loadu_pd(sig8);
    const __m512d base = _mm512_set1_pd(q.base), one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
    const __m512d lam1 = _mm512_set1_pd(q.lam1), lamN = _mm512_set1_pd(q.lamN);
    const __m512d voff = _mm512_set1_pd(q.off), vrstep = _mm512_set1_pd(q.rstep);
    const __m512i vkmax = _mm512_set1_epi64(static_cast<long long>(q.kmax));
    __m512d sum = _mm512_setzero_pd();
    for (std::size_t i = 0; i < q.ung; ++i) {
        const __m512d r = _mm512_div_pd(one, _mm512_add_pd(base, _mm512_mul_pd(_mm512_set1_pd(q.vel[i]), sig)));
        const __m512d qi = _mm512_mul_pd(lam, r);
        const __mmask8 in = _mm512_cmp_pd_mask(qi, lam1, _CMP_GT_OQ) & _mm512_cmp_pd_mask(qi, lamN, _CMP_LT_OQ);
        const __m512d ti = _mm512_sub_pd(_mm512_mul_pd(lam, _mm512_mul_pd(r, vrstep)), voff);
        // The segment: the truncated offset held at the last entry, the
        // first one where the offset is not positive.
        const __m512i k = _mm512_maskz_min_epu64(_mm512_cmp_pd_mask(ti, zero, _CMP_GT_OQ), _mm512_cvttpd_epi64(ti), vkmax);
        const __m512d a = _mm512_mask_i64gather_pd(zero, in, k, q.sl, 8);
        const __m512d b = _mm512_mask_i64gather_pd(zero, in, k, q.ic, 8);
        const __m512d term = _mm512_mul_pd(_mm512_set1_pd(q.phi[i]), _mm512_add_pd(_mm512_mul_pd(a, qi), b));
        sum = _mm512_mask_add_pd(sum, in, sum, term);
    }
    _mm512_storeu_pd(out8, sum);
}

bool wide_allowed = true, avx512_allowed = true;

bool have_avx512() {
    static const bool cpu = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return cpu && wide_allowed && avx512_allowed;
}

bool have_avx2() {
    static const bool cpu = __builtin_cpu_supports("avx2");
    return cpu && wide_allowed;
}

// The AVX2 form of losvd_group for processors without AVX-512: 16 ascending
// points on an even grid whose kernels lie inside the input, four to a
// register, in four blocks. A sample whose positions are k(first) + p (the
// test and its proof are losvd_group's, for runs of 16 points) reads four
// neighbouring entries per block; the others read each lane's entry at its
// position. Lane by lane the operations are those of LosvdPlan::at
// (AVX2 has no fused operations; contraction is off as well), so each value
// is the scalar one bit for bit. Positions fit 32 bits (the caller checks
// the table's size). kf: scratch of one entry per sample, padded to a
// multiple of four.
#define VESK_AVX2 __attribute__((target("avx2") VESK_SEPARATE_ROUNDINGS))
VESK_AVX2 void losvd_sixteen_avx2(const double* lam, double* out, const double* sl, const double* ic,
                                  const double* wp, const double* rtp, std::size_t ung, double off, double dmin,
                                  double dmax, double eta, long long* kf) {
    constexpr int R = 4, n = 16;
    const __m256d voff = _mm256_set1_pd(off);
    {
        const __m256d lf = _mm256_set1_pd(lam[0]), ll = _mm256_set1_pd(lam[n - 1]);
        const __m256d vmin = _mm256_set1_pd(dmin), vmax = _mm256_set1_pd(dmax);
        const __m256d above = _mm256_set1_pd(1.0 + eta), below = _mm256_set1_pd(1.0 - eta);
        for (std::size_t i = 0; i < ung; i += 4) {
            const __m256d rt = _mm256_loadu_pd(rtp + i);
            alignas(16) int k0[4], k1[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(k0),
                            _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_mul_pd(lf, rt), voff)));
            _mm_store_si128(reinterpret_cast<__m128i*>(k1),
                            _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_mul_pd(ll, rt), voff)));
            const int side = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_mul_pd(vmin, rt), above, _CMP_GE_OQ)) |
                             _mm256_movemask_pd(_mm256_cmp_pd(_mm256_mul_pd(vmax, rt), below, _CMP_LE_OQ));
            for (int q = 0; q < 4; ++q)
                kf[i + static_cast<std::size_t>(q)] =
                    ((side >> q) & 1) != 0 && k0[q] > 0 && k1[q] - k0[q] == n - 1 ? k0[q] : -1;
        }
    }
    __m256d L[R], sa[R], sb[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        L[r] = _mm256_loadu_pd(lam + 4 * r);
        sa[r] = sb[r] = _mm256_setzero_pd();
    }
    for (std::size_t i = 0; i < ung; ++i) {
        const __m256d wa = _mm256_set1_pd(wp[2 * i]), wb = _mm256_set1_pd(wp[2 * i + 1]);
        const long long k0 = kf[i];
        if (k0 >= 0) {
            const double *s = sl + k0, *c = ic + k0;
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                sa[r] = _mm256_add_pd(sa[r], _mm256_mul_pd(wa, _mm256_loadu_pd(s + 4 * r)));
                sb[r] = _mm256_add_pd(sb[r], _mm256_mul_pd(wb, _mm256_loadu_pd(c + 4 * r)));
            }
            continue;
        }
        const __m256d rt = _mm256_set1_pd(rtp[i]);
        // Each lane's entries read one by one (faster than the gather
        // instructions on many processors).
        alignas(16) int k[4 * R];
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r)
            _mm_store_si128(reinterpret_cast<__m128i*>(k + 4 * r),
                            _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_mul_pd(L[r], rt), voff)));
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) {
            const int* q = k + 4 * r;
            sa[r] = _mm256_add_pd(sa[r], _mm256_mul_pd(wa, _mm256_set_pd(sl[q[3]], sl[q[2]], sl[q[1]], sl[q[0]])));
            sb[r] = _mm256_add_pd(sb[r], _mm256_mul_pd(wb, _mm256_set_pd(ic[q[3]], ic[q[2]], ic[q[1]], ic[q[0]])));
        }
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) _mm256_storeu_pd(out + 4 * r, _mm256_add_pd(_mm256_mul_pd(L[r], sa[r]), sb[r]));
}

VESK_AVX512 std::size_t segments_avx512(const double* lam, const double* flux, std::size_t no, double* sl,
                                         double* ic) {
    std::size_t k = 0;
    for (; k + 9 <= no; k += 8) {
        const __m512d l0 = _mm512_loadu_pd(lam + k), l1 = _mm512_loadu_pd(lam + k + 1);
        const __m512d f0 = _mm512_loadu_pd(flux + k), f1 = _mm512_loadu_pd(flux + k + 1);
        const __m512d a = _mm512_div_pd(_mm512_sub_pd(f1, f0), _mm512_sub_pd(l1, l0));
        _mm512_storeu_pd(sl + k, a);
        _mm512_storeu_pd(ic + k, _mm512_sub_pd(f0, _mm512_mul_pd(a, l0)));
    }
    return k;
}

}  // namespace

std::size_t segments_wide(const double* lam, const double* flux, std::size_t no, double* sl, double* ic) {
    return have_avx512() ? segments_avx512(lam, flux, no, sl, ic) : 0;
}

bool ascending(const double* l, int count) {
    for (int q = 0; q + 1 < count; ++q)
        if (!(l[q] <= l[q + 1])) return false;
    return true;
}

namespace {

// Eight ascending points whose table positions, for every sample, span at
// most nine entries: the wavelength span times the largest factor stays
// below 7.5 entries (a margin far above the rounding of the offsets), so
// the truncated offsets differ by at most 8.
bool narrow(const double* l8, double rt_max) { return (l8[7] - l8[0]) * rt_max < 7.5; }

}  // namespace

void allow_wide_kernels(bool allow) { wide_allowed = allow; }

void allow_avx512(bool allow) { avx512_allowed = allow; }

// The shape of 16 points as losvd_group's test needs it: whether they
// ascend, with the smallest and the largest gap.
bool sixteen_shape(const double* l, double& dmin, double& dmax) {
    dmin = HUGE_VAL;
    dmax = -HUGE_VAL;
    for (int p = 0; p < 15; ++p) {
        const double gap = l[p + 1] - l[p];
        if (!(gap >= 0.0)) return false;
        dmin = std::min(dmin, gap);
        dmax = std::max(dmax, gap);
    }
    return true;
}

void RunShapes::build(const double* l, std::size_t count) {
    for (int s = 0; s < 2; ++s) {
        ascends[s].assign(count, 0);
        dmin[s].assign(count, 0.0);
        dmax[s].assign(count, 0.0);
        widest[s].assign(count, 0.0);
    }
    if (count < 32) return;
    // lo[p], hi[p]: the smallest and the largest of the gaps l[q + 1] - l[q]
    // for q = p .. p + w - 1, w doubled up to 32 (16 kept); bad: how many
    // gaps before p fail to ascend.
    const std::size_t ng = count - 1;
    std::vector<double> lo(ng), hi(ng), lo16, hi16;
    std::vector<std::size_t> bad(count, 0);
    for (std::size_t p = 0; p < ng; ++p) {
        lo[p] = hi[p] = l[p + 1] - l[p];
        bad[p + 1] = bad[p] + (lo[p] >= 0.0 ? 0 : 1);
    }
    for (std::size_t w = 1; w < 32; w *= 2) {
        for (std::size_t p = 0; p + 2 * w <= ng; ++p) {
            lo[p] = std::min(lo[p], lo[p + w]);
            hi[p] = std::max(hi[p], hi[p + w]);
        }
        if (w == 8) {
            lo16.assign(lo.begin(), lo.end());
            hi16.assign(hi.begin(), hi.end());
        }
    }
    for (int s = 0; s < 2; ++s) {
        const std::size_t n = s == 0 ? 64 : 32, h = n / 2;  // n - 1 gaps: two windows of h overlapping by one
        const std::vector<double>& a = s == 0 ? lo : lo16;
        const std::vector<double>& b = s == 0 ? hi : hi16;
        for (std::size_t t = 0; t + n <= count; ++t) {
            ascends[s][t] = bad[t + n - 1] == bad[t] ? 1 : 0;
            dmin[s][t] = std::min(a[t], a[t + h - 1]);
            dmax[s][t] = std::max(b[t], b[t + h - 1]);
            double wmax = 0.0;
            for (std::size_t r = 0; r < n; r += 8) wmax = std::max(wmax, l[t + r + 7] - l[t + r]);
            widest[s][t] = wmax;
        }
    }
}

void LosvdPlan::at_list(const double* lam, double* out, std::size_t count, const RunShapes* shapes,
                        std::size_t first) const {
    const std::size_t ung = vel_.size();
    const bool wide = have_avx512() && positive_;
    std::size_t pending[4];
    double lam4[4], out4[4];
    std::size_t npend = 0;
    auto take = [&](std::size_t t) {
        pending[npend] = t;
        lam4[npend] = lam[t];
        if (++npend == 4) {
            losvd_four(lam4, out4, slope_.data(), icept_.data(), w_.data(), rt_.data(), ung, off_, kmax_);
            for (std::size_t q = 0; q < 4; ++q) out[pending[q]] = out4[q];
            npend = 0;
        }
    };
    // Scratch of losvd_group, and the margin of its test for a run ending at
    // lam_last: the run's offsets are below lam_last rt_max, so their
    // rounding errors (and those of their differences) stay far below it.
    const bool group = wide && even_;
    // The AVX2 form where AVX-512 is missing (positions held in 32 bits).
    const bool four = !wide && positive_ && even_ && kmax_ < (1UL << 30) && have_avx2();
    if ((group || four) && scratch_.size() < rt_.size()) scratch_.resize(rt_.size());
    long long* kf = scratch_.data();
    const auto eta = [&](double lam_last) { return 1.0e-12 + 32.0 * 0x1.0p-53 * std::fabs(lam_last) * rt_max_; };
    std::size_t t = 0;
    while (t < count) {
        // Runs of 64 or 32 ascending points on an even grid whose kernels
        // all lie inside the input (between two points inside, ascending
        // points are inside too).
        const auto run_of = [&]<int R>() {
            constexpr std::size_t n = 8 * R;
            double dmin = 0.0, dmax = 0.0;
            if (!(group && t + n <= count && inside(lam[t]) && inside(lam[t + n - 1])))
                return false;
            if (shapes != nullptr) {
                // The same test from the run's shape prepared for the list.
                const std::size_t s = R == 8 ? 0 : 1, at = first + t;
                if (!(shapes->ascends[s][at] != 0 && shapes->widest[s][at] * rt_max_ < 7.5)) return false;
                dmin = shapes->dmin[s][at];
                dmax = shapes->dmax[s][at];
            } else if (!group_shape<R>(lam + t, rt_max_, dmin, dmax)) {
                return false;
            }
            losvd_group<R>(lam + t, out + t, slope_.data(), icept_.data(), w_.data(), rt_.data(), ung, off_, dmin,
                           dmax, eta(lam[t + n - 1]), kf);
            t += n;
            return true;
        };
        if (run_of.template operator()<8>() || run_of.template operator()<4>()) continue;
        // On an uneven grid, 32 such points with their positions held at
        // the last entry; then 16 such points on any grid.
        if (wide && !even_ && t + 32 <= count && inside(lam[t]) && inside(lam[t + 31]) && ascending(lam + t, 32) &&
            narrow(lam + t, rt_max_) && narrow(lam + t + 8, rt_max_) && narrow(lam + t + 16, rt_max_) &&
            narrow(lam + t + 24, rt_max_)) {
            losvd_narrow<4, true>(lam + t, out + t, slope_.data(), icept_.data(), w_.data(), rt_.data(), ung, off_,
                                  kmax_);
            t += 32;
            continue;
        }
        if (wide && t + 16 <= count && inside(lam[t]) && inside(lam[t + 15]) && ascending(lam + t, 16)) {
            if (narrow(lam + t, rt_max_) && narrow(lam + t + 8, rt_max_)) {
                (even_ ? losvd_narrow<2, false> : losvd_narrow<2, true>)(lam + t, out + t, slope_.data(),
                                                                        icept_.data(), w_.data(), rt_.data(), ung,
                                                                        off_, kmax_);
                t += 16;
                continue;
            }
            if (losvd_sixteen(lam + t, out + t, slope_.data(), icept_.data(), w_.data(), rt_.data(), ung, off_,
                              kmax_)) {
                t += 16;
                continue;
            }
        }
        // Without AVX-512: 16 such points on an even grid, four to a register.
        double dmin = 0.0, dmax = 0.0;
        if (four && t + 16 <= count && inside(lam[t]) && inside(lam[t + 15]) && sixteen_shape(lam + t, dmin, dmax)) {
            losvd_sixteen_avx2(lam + t, out + t, slope_.data(), icept_.data(), w_.data(), rt_.data(), ung, off_,
                               dmin, dmax, eta(lam[t + 15]), kf);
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

void LosvdPlan::at_list_varying(const double* lam, const double* sig, double* out, std::size_t count) {
    std::size_t t = 0;
    if (have_avx512()) {
        const VaryingKernel q{slope_.data(), icept_.data(), vel_.data(), phi_.data(), vel_.size(), base_,
                              rstep_,        off_,          lam1_,       lamN_,       kmax_};
        for (; t + 8 <= count; t += 8) {
            const VaryingOutcome done = losvd_eight_varying(lam + t, sig + t, out + t, q);
            if (done == kDone) continue;
            if (done == kNoneInside) {
                losvd_eight_varying_edge(lam + t, sig + t, out + t, q);
                continue;
            }
            for (std::size_t p = t; p < t + 8; ++p) {
                set_sigma(sig[p]);
                out[p] = at(lam[p]);
            }
        }
    }
    for (; t < count; ++t) {
        set_sigma(sig[t]);
        out[t] = at(lam[t]);
    }
}

namespace {

// Several spectra smoothed with one kernel at the same points: the table
// positions of every sample for each block of eight neighbouring points are
// found once (lane 0's position and each lane's distance from it), and each
// spectrum's sums then only read its tables. A block whose distances are
// 0, 1, ..., 7 for a sample (the common case on an even grid) reads eight
// consecutive entries; others permute a window of sixteen.
constexpr std::uint64_t kConsecutive = 0x0706050403020100ULL;

struct SharedPositions {
    std::vector<std::size_t> blocks;  // first point (index into the point list) of each block
    std::vector<std::uint32_t> first;  // per block and sample: lane 0's position
    std::vector<std::uint64_t> lanes;  // per block and sample: the lanes' distances, a byte each
};

// The positions of the block at lam8 (ascending, every kernel inside the
// input), or false when a sample's positions span more than sixteen entries.
VESK_AVX512 bool block_positions(const double* lam8, const double* rtp, std::size_t ung, double off, unsigned long kmax,
                                 std::uint32_t* first, std::uint64_t* lanes) {
    const __m512d lam = _mm512_loadu_pd(lam8), voff = _mm512_set1_pd(off);
    const __m512i vkmax = _mm512_set1_epi64(static_cast<long long>(kmax)), fifteen = _mm512_set1_epi64(15);
    for (std::size_t i = 0; i < ung; ++i) {
        const __m512i k = positions(lam, _mm512_set1_pd(rtp[i]), voff, vkmax);
        const long long k0 = lane0(k);
        const __m512i d = _mm512_sub_epi64(k, _mm512_set1_epi64(k0));
        if (_mm512_cmpgt_epu64_mask(d, fifteen) != 0) return false;
        first[i] = static_cast<std::uint32_t>(k0);
        std::uint64_t packed = 0;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&packed), _mm512_maskz_cvtepi64_epi8(0xFF, d));
        lanes[i] = packed;
    }
    return true;
}

// One block of eight points for C spectra: out[c] receives the eight values
// of spectrum c.
template <int C>
VESK_AVX512 void columns_block(const double* lam8, double* const* out, const double* const* sl,
                               const double* const* ic, const std::uint32_t* first, const std::uint64_t* lanes,
                               const double* wp, std::size_t ung) {
    __m512d sa[C], sb[C];
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) sa[c] = sb[c] = _mm512_setzero_pd();
    for (std::size_t i = 0; i < ung; ++i) {
        const std::size_t k0 = first[i];
        const __m512d wa = _mm512_set1_pd(wp[2 * i]), wb = _mm512_set1_pd(wp[2 * i + 1]);
        if (lanes[i] == kConsecutive) {
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) {
                sa[c] = _mm512_add_pd(sa[c], _mm512_mul_pd(wa, _mm512_loadu_pd(sl[c] + k0)));
                sb[c] = _mm512_add_pd(sb[c], _mm512_mul_pd(wb, _mm512_loadu_pd(ic[c] + k0)));
            }
        } else {
            const __m512i d = _mm512_maskz_cvtepu8_epi64(0xFF, _mm_cvtsi64_si128(static_cast<long long>(lanes[i])));
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) {
                const double *s = sl[c] + k0, *t = ic[c] + k0;
                sa[c] = _mm512_add_pd(sa[c], _mm512_mul_pd(wa, _mm512_permutex2var_pd(_mm512_loadu_pd(s), d, _mm512_loadu_pd(s + 8))));
                sb[c] = _mm512_add_pd(sb[c], _mm512_mul_pd(wb, _mm512_permutex2var_pd(_mm512_loadu_pd(t), d, _mm512_loadu_pd(t + 8))));
            }
        }
    }
    const __m512d lam = _mm512_loadu_pd(lam8);
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) _mm512_storeu_pd(out[c], _mm512_add_pd(_mm512_mul_pd(lam, sa[c]), sb[c]));
}

}  // namespace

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
    int j = 1;
    while (j <= ns) {
        while (j <= ns && !(lambda_s(j) > lower && lambda_s(j) < upper)) ++j;
        int e = j;
        while (e <= ns && lambda_s(e) > lower && lambda_s(e) < upper) ++e;
        if (e > j) plan.at_list_varying(&lambda_s(j), &vd_sigma(j), &fluxes_s(j), static_cast<std::size_t>(e - j));
        j = e;
    }
}

void LOSVDSmoothColumns(Span1<const double> lambda_o, std::span<const double* const> fluxes_o,
                        Span1<const double> lambda_s, std::span<double* const> fluxes_s, double vc0_gals,
                        double sigma, int Ni_gauss, int Nlambdas, int Nlambdao, int IsKeepOn) {
    const std::size_t C = std::min(fluxes_o.size(), fluxes_s.size());
    const int ns = std::max(Nlambdas, 0), no = std::max(Nlambdao, 0);
    const bool usable = IsKeepOn == 1 && Nlambdas > 0 && Nlambdao >= 2 && Ni_gauss >= 2 && lambda_s.size() >= ns &&
                        lambda_o.size() >= no;
    const double step = usable ? lambda_o(2) - lambda_o(1) : 0.0;
    const bool even = step > 0.0 && std::isfinite(step) && (lambda_o(no) - lambda_o(1)) / step < 1.0e15;
    if (!usable || !even || C < 2 || !detail::have_avx512()) {
        // One spectrum at a time, with whatever LOSVDSmooth says or refuses.
        const Vec1<double> sig(static_cast<std::size_t>(ns), sigma);
        for (std::size_t c = 0; c < C; ++c)
            LOSVDSmooth(lambda_o, Span1<const double>(fluxes_o[c], static_cast<std::size_t>(no)), lambda_s,
                        Span1<double>(fluxes_s[c], static_cast<std::size_t>(ns)), vc0_gals, sig, Ni_gauss, Nlambdas,
                        Nlambdao, IsKeepOn);
        return;
    }
    // The window of LOSVDSmooth, the same kernel and dispersion for all.
    const double c = kClightSmooth;
    const double base = 1.0 + vc0_gals / c;
    const double lower = lambda_o(1) * (base + sigma / c);
    const double upper = lambda_o(std::min(ns, no)) * (1.0 - sigma / c);
    detail::LosvdPlan plan;
    plan.set_input(lambda_o.data(), fluxes_o[0], static_cast<std::size_t>(no), step);
    plan.set_kernel(Ni_gauss, vc0_gals);
    plan.set_sigma(sigma);

    // The points inside the window; blocks of eight whose kernels lie inside
    // the input share their positions, the others are summed point by point.
    // Points outside it are 0; the others are all written below.
    std::vector<int> points, singles;
    for (int j = 1; j <= ns; ++j) {
        if (lambda_s(j) > lower && lambda_s(j) < upper)
            points.push_back(j);
        else
            for (double* out : fluxes_s.first(C)) out[j - 1] = 0.0;
    }
    const std::size_t ung = plan.samples();
    detail::SharedPositions shared;
    std::size_t t = 0;
    while (t < points.size()) {
        const int j = points[t];
        if (t + 8 <= points.size() && points[t + 7] == j + 7 && plan.inside(lambda_s(j)) &&
            plan.inside(lambda_s(j + 7)) && detail::ascending(&lambda_s(j), 8)) {
            const std::size_t b = shared.blocks.size();
            shared.first.resize((b + 1) * ung);
            shared.lanes.resize((b + 1) * ung);
            if (detail::block_positions(&lambda_s(j), plan.steps(), ung, plan.offset(), plan.last_entry(),
                                        shared.first.data() + b * ung, shared.lanes.data() + b * ung)) {
                shared.blocks.push_back(static_cast<std::size_t>(j));
                t += 8;
                continue;
            }
            shared.first.resize(b * ung);
            shared.lanes.resize(b * ung);
        }
        singles.push_back(j);
        ++t;
    }

    // Four spectra at a time, each with its own tables.
    constexpr std::size_t kGroup = 4;
    std::vector<detail::LosvdPlan> plans(std::min(C, kGroup), plan);
    for (std::size_t g = 0; g < C; g += kGroup) {
        const std::size_t m = std::min(kGroup, C - g);
        const double* sl[kGroup];
        const double* ic[kGroup];
        double* out[kGroup];
        for (std::size_t q = 0; q < m; ++q) {
            plans[q].set_input(lambda_o.data(), fluxes_o[g + q], static_cast<std::size_t>(no), step);
            sl[q] = plans[q].slope();
            ic[q] = plans[q].intercept();
        }
        for (std::size_t b = 0; b < shared.blocks.size(); ++b) {
            const std::size_t j = shared.blocks[b];
            for (std::size_t q = 0; q < m; ++q) out[q] = fluxes_s[g + q] + (j - 1);
            const std::uint32_t* first = shared.first.data() + b * ung;
            const std::uint64_t* lanes = shared.lanes.data() + b * ung;
            const double* lam8 = &lambda_s(static_cast<std::ptrdiff_t>(j));
            switch (m) {
                case 1: detail::columns_block<1>(lam8, out, sl, ic, first, lanes, plan.weights(), ung); break;
                case 2: detail::columns_block<2>(lam8, out, sl, ic, first, lanes, plan.weights(), ung); break;
                case 3: detail::columns_block<3>(lam8, out, sl, ic, first, lanes, plan.weights(), ung); break;
                default: detail::columns_block<4>(lam8, out, sl, ic, first, lanes, plan.weights(), ung); break;
            }
        }
        for (std::size_t q = 0; q < m; ++q)
            for (int j : singles) fluxes_s[g + q][j - 1] = plans[q].at(lambda_s(j));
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

// The kernel's factors, again only when the shift or the number of samples
// changed (set_sigma keeps the dispersion's).
void LOSVDPartial::prepare(double vc0_gals, double sigma, int Ni_gauss) {
    if (kernel_ng_ != Ni_gauss || !(kernel_v_ == vc0_gals)) {
        plan_.set_kernel(Ni_gauss, vc0_gals);
        kernel_ng_ = Ni_gauss;
        kernel_v_ = vc0_gals;
    }
    plan_.set_sigma(sigma);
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
    prepare(vc0_gals, sigma, Ni_gauss);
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

void LOSVDPartial::set_points(Span1<const double> lambda_s, std::span<const int> points, int Nlambdas) {
    point_lam_.clear();
    for (int p : points) point_lam_.push_back(lambda_s(p));
    ns_ = std::max(Nlambdas, 0);
    points_ascend_ = detail::ascending(point_lam_.data(), static_cast<int>(point_lam_.size()));
    shapes_.build(point_lam_.data(), point_lam_.size());
}

void LOSVDPartial::convolve_points(double* out, double vc0_gals, double sigma, int Ni_gauss, int IsKeepOn) {
    const std::size_t np = point_lam_.size();
    if (IsKeepOn != 1 || !ok_ || Ni_gauss < 2 || ns_ == 0) {
        std::fill(out, out + np, 0.0);
        return;
    }
    const double base = 1.0 + vc0_gals / kClightSmooth;
    const double lower = lambda_o_(1) * (base + sigma / kClightSmooth);
    const double upper = lambda_o_(std::min(ns_, lambda_o_.size())) * (1.0 - sigma / kClightSmooth);
    prepare(vc0_gals, sigma, Ni_gauss);
    const double* lam = point_lam_.data();
    if (points_ascend_) {
        // The points inside the window are one run, found by bisection; the
        // others are 0.
        const double* b = std::partition_point(lam, lam + np, [&](double x) { return !(x > lower); });
        const double* e = std::partition_point(b, lam + np, [&](double x) { return x < upper; });
        std::fill(out, out + (b - lam), 0.0);
        std::fill(out + (e - lam), out + np, 0.0);
        if (e > b)
            plan_.at_list(b, out + (b - lam), static_cast<std::size_t>(e - b), &shapes_,
                          static_cast<std::size_t>(b - lam));
        return;
    }
    // Each run of points inside the window at once.
    std::fill(out, out + np, 0.0);
    std::size_t t = 0;
    while (t < np) {
        while (t < np && !(lam[t] > lower && lam[t] < upper)) ++t;
        std::size_t e = t;
        while (e < np && lam[e] > lower && lam[e] < upper) ++e;
        if (e > t) plan_.at_list(lam + t, out + t, e - t, &shapes_, t);
        t = e;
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
