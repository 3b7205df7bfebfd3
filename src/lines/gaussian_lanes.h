#pragma once
// The pixel loop of the line model for L lanes, written once for every
// width. Each variant source includes every header it needs first, then
// sets its target options, then includes this file: everything defined here
// has internal linkage, so code built for a wider unit never stands in for
// code of another source.
//
// Lane l evaluates one parameter vector. The pixels are walked in order;
// for each pixel every lane computes what the model of its vector alone
// computes (the same operations in the same order, no fused multiply-add),
// and each lane's chi-square adds the pixels in their order. Nothing of the
// standard library is used here (its templates would be instantiated with
// this source's target options and could be shared with other sources).

#include "common/constants.h"
#include "lines/gaussian_kernel.h"
#include "lines/lane_vectors.h"

namespace vesk::detail {
namespace {

template <int L>
struct Lanes {
    using D = typename LaneVectors<L>::D;
    using I = typename LaneVectors<L>::I;

    static D splat(double a) {
        D v;
        for (int l = 0; l < L; ++l) v[l] = a;
        return v;
    }
    static D load(const double* p) {
        D v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }

    // exp(t), t <= 0: t = k ln2 + r with |r| <= ln2 / 2 (ln2 in two parts),
    // exp(r) by its Taylor polynomial of degree 13 (Estrin's scheme), 2^k put
    // into the exponent field. Below -700 the argument is taken as -700, so
    // no result is subnormal; a NaN stays a NaN.
    static D exp_neg(D t) {
        exp_neg_n<1>(&t);
        return t;
    }

    // exp_neg of U independent arguments, step by step across all U (the
    // same operations on each as exp_neg): one long chain per argument
    // would leave the unit waiting on each step's result, U chains side by
    // side keep it busy.
    template <int U>
    static void exp_neg_n(D* t) {
        const D magic = splat(0x1.8p52);
        D kt[U], r[U], r2[U], r4[U], p[U];
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) t[u] = (t[u] < -700.0) ? splat(-700.0) : t[u];
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) kt[u] = t[u] * 1.4426950408889634 + magic;
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            const D kd = kt[u] - magic;
            r[u] = (t[u] - kd * 6.93147180369123816490e-01) - kd * 1.90821492927058770002e-10;
        }
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            r2[u] = r[u] * r[u];
            r4[u] = r2[u] * r2[u];
        }
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            const D p01 = 1.0 + r[u];
            const D p23 = 1.0 / 2 + r[u] * (1.0 / 6);
            const D p45 = 1.0 / 24 + r[u] * (1.0 / 120);
            const D p67 = 1.0 / 720 + r[u] * (1.0 / 5040);
            const D q0 = p01 + r2[u] * p23, q1 = p45 + r2[u] * p67;
            p[u] = q0 + r4[u] * q1;
        }
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            const D p89 = 1.0 / 40320 + r[u] * (1.0 / 362880);
            const D p1011 = 1.0 / 3628800 + r[u] * (1.0 / 39916800);
            const D p1213 = 1.0 / 479001600 + r[u] * (1.0 / 6227020800.0);
            const D q2 = p89 + r2[u] * p1011;
            const D r8 = r4[u] * r4[u];
            p[u] = p[u] + r8 * (q2 + r4[u] * p1213);
        }
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            const I k = (I)kt[u] - (I)magic;
            t[u] = p[u] * (D)((k + 1023) << 52);
        }
    }

    // One line added to pixels x[0 .. U-1] (models m[0 .. U-1]) of every
    // lane whose stretch holds them.
    template <int U>
    static void add_line(D* m, const double* x, D centre, D inv_scale, D reach, D amp, D lo, D hi) {
        const I no_sign = (I)splat(0.0) | 0x7fffffffffffffffL;
        D X[U], dx[U], e[U];
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            X[u] = splat(x[u]);
            dx[u] = X[u] - centre;
            const D q = dx[u] * inv_scale;
            e[u] = -(q * q);
        }
        exp_neg_n<U>(e);
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            const D ad = (D)((I)dx[u] & no_sign);
            const D add = (D)((I)(amp * e[u]) & (ad <= reach));
            // Outside its stretch a line leaves the pixel as it is.
            const I stretch = ~(X[u] < lo) & ~(hi < X[u]);
            m[u] = stretch ? m[u] + add : m[u];
        }
    }

    // Model and chi-square of up to L vectors. The pixels go in chunks: in
    // each, every pixel starts at the offset and the lines are added one
    // after the other, each over the pixels of the chunk it reaches (so
    // each pixel gains its lines in their order, and the exponentials of
    // neighbouring pixels, independent of one another, overlap, U at a
    // time); then the chunk's pixels go into the chi-squares in order.
    template <int U>
    static D run(const GaussianData& d, const LineLanes* lines, int nl, D off, double* model, std::size_t ld,
                 int count) {
        constexpr int kChunk = 128;
        D m[kChunk];
        const D zero = splat(0.0);
        D sum = zero;  // in a register: one addition per pixel is the chain
        for (int c0 = 0; c0 < d.n; c0 += kChunk) {
            const int c1 = c0 + kChunk < d.n ? c0 + kChunk : d.n;
            for (int i = c0; i < c1; ++i) m[i - c0] = off;
            for (int k = 0; k < nl; ++k) {
                const LineLanes& ln = lines[k];
                const int b = ln.begin > c0 ? ln.begin : c0, e = ln.end < c1 ? ln.end : c1;
                if (b >= e) continue;
                const D centre = load(ln.centre), inv_scale = load(ln.inv_scale), reach = load(ln.reach),
                        amp = load(ln.amp), lo = load(ln.lo), hi = load(ln.hi);
                int i = b;
                for (; i + U <= e; i += U) add_line<U>(m + (i - c0), d.x + i, centre, inv_scale, reach, amp, lo, hi);
                for (; i < e; ++i) add_line<1>(m + (i - c0), d.x + i, centre, inv_scale, reach, amp, lo, hi);
            }
            for (int i = c0; i < c1; ++i) {
                // A pixel that does not count is 0 and adds 0.
                const bool counts = d.w[i] > 0.0;
                const D mu = counts ? m[i - c0] : zero;
                if (model != nullptr)
                    for (int l = 0; l < count; ++l)
                        model[static_cast<std::size_t>(i) * ld + static_cast<std::size_t>(l)] = mu[l];
                const double yi = d.y[i], wi = d.w[i];
                const D diff = yi - mu;
                const D term = (wi * diff) * diff;
                sum = sum + (counts ? term : zero);
            }
        }
        return sum;
    }

    // The stretch [begin, end) of the pixels of x(0 .. n-1) (ascending)
    // from the first not below lmin to the last not above hmax, as counts:
    // on pixels in order each test is true on a leading run, so the
    // number of pixels below lmin is where that run ends, and so on. The
    // pixels are compared L at a time, every comparison independent of the
    // others (a bisection is one chain of loads and comparisons, which
    // costs more on a group's few pixels; the model walks them all anyway).
    static void stretch_of(const double* x, int n, double lmin, double hmax, int& begin, int& end) {
        I below = (I)splat(0.0), upto = below;
        const D lo = splat(lmin), hi = splat(hmax);
        int i = 0;
        for (; i + L <= n; i += L) {
            const D xv = load(x + i);
            below -= (I)(xv < lo);
            upto -= (I)~(hi < xv);
        }
        long b = 0, e = 0;
        for (int l = 0; l < L; ++l) {
            b += below[l];
            e += upto[l];
        }
        for (; i < n; ++i) {
            b += x[i] < lmin;
            e += !(hmax < x[i]);
        }
        begin = static_cast<int>(b);
        end = static_cast<int>(e);
    }

    // One group of up to L vectors (see LanesKernel): their lines set out
    // lane by lane, then the pixel loop.
    template <int U>
    static void group(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int used,
                      LineLanes* lines, double* values, double* models, std::size_t ld) {
        constexpr double sqrt2 = 1.4142135623730951;  // the double nearest sqrt(2), as std::sqrt gives it
        const double inf = __builtin_inf();
        const int nl = (npar - 3) / 3 + 1;
        // Lanes beyond the vectors repeat the last one.
        const double* v[L];
        for (int l = 0; l < L; ++l) v[l] = vectors + static_cast<std::size_t>(l < used ? l : used - 1) * stride;
        auto gather = [&v](int j) {
            D g;
            for (int l = 0; l < L; ++l) g[l] = v[l][j];
            return g;
        };
        const D off = gather(npar - 2);
        const D shift = 1.0 + kInvClightLines * gather(npar - 1);
        for (int k = 0; k < nl; ++k) {
            LineLanes& ln = lines[k];
            const D centre = gather(3 * k) * shift;
            const D sigma = gather(3 * k + 2);
            const D reach = 6.0 * sigma;
            __builtin_memcpy(ln.centre, &centre, sizeof centre);
            const D amp = gather(3 * k + 1);
            __builtin_memcpy(ln.amp, &amp, sizeof amp);
            __builtin_memcpy(ln.reach, &reach, sizeof reach);
            const D inv_scale = 1.0 / (sigma * sqrt2);
            __builtin_memcpy(ln.inv_scale, &inv_scale, sizeof inv_scale);
            ln.begin = 0;
            ln.end = d.n;
            if (!d.ascending) {
                // Every pixel is tried, every pixel is in every stretch.
                const D all_lo = splat(-inf), all_hi = splat(inf);
                __builtin_memcpy(ln.lo, &all_lo, sizeof all_lo);
                __builtin_memcpy(ln.hi, &all_hi, sizeof all_hi);
                continue;
            }
            const D lo = centre - reach, hi = centre + reach;
            __builtin_memcpy(ln.lo, &lo, sizeof lo);
            __builtin_memcpy(ln.hi, &hi, sizeof hi);
            // The pixels some lane's stretch holds: from the first not below
            // the lowest start to the last not above the highest end (a lane
            // whose start or end is not a number holds every pixel).
            const D lo_n = (lo == lo) ? lo : splat(-inf), hi_n = (hi == hi) ? hi : splat(inf);
            double lmin = lo_n[0], hmax = hi_n[0];
            for (int l = 1; l < L; ++l) {
                lmin = lo_n[l] < lmin ? lo_n[l] : lmin;
                hmax = hi_n[l] > hmax ? hi_n[l] : hmax;
            }
            // An end before the start is the start.
            int end = 0;
            stretch_of(d.x, d.n, lmin, hmax, ln.begin, end);
            ln.end = end > ln.begin ? end : ln.begin;
        }
        const D sum = run<U>(d, lines, nl, off, models, ld, used);
        for (int l = 0; l < used; ++l) values[l] = sum[l];
    }
};

}  // namespace
}  // namespace vesk::detail
