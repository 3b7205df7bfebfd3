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
#include "lines/lane_exp.h"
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

    // exp(t) (lane_exp.h).
    static D exp_neg(D t) {
        exp_neg_n<1>(&t);
        return t;
    }
    template <int U>
    static void exp_neg_n(D* t) {
        exp_lanes<L, U>(t);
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

    // ---- Evenly spaced pixels: the Gaussians by recurrence ----------------
    //
    // On pixels x0 + i h, with a = (x0 - centre) / (sigma sqrt 2) and
    // b = h / (sigma sqrt 2), the Gaussian exp(-(a + i b)^2) of pixel i + 1
    // is that of pixel i times r(i) = exp(-(2 (a + i b) b + b^2)), and
    // r(i + 1) = r(i) q with q = exp(-2 b^2): two products per pixel where a
    // direct evaluation takes an exponential. Each lane starts its chain at
    // the first pixel of its stretch, whose Gaussian is then close to 1 or at
    // least exp(-18), so the products neither overflow nor lose precision
    // before the chain leaves the stretch (each step adds a rounding: some
    // 1e-14 relative over a stretch). Lanes hold their chains until their
    // stretch begins, so a lane's values do not depend on the lanes beside it.

    // V vectors of L lanes: the lines of up to V L parameter vectors (lane
    // l of vector v is vector v L + l; lanes beyond used repeat the last).
    template <int V>
    static void chain(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used,
                      LineChain* lines, double* values, double* models, std::size_t ld) {
        constexpr double sqrt2 = 1.4142135623730951;
        constexpr int kChunk = 64;
        const double inf = __builtin_inf();
        const I no_sign = (I)splat(0.0) | 0x7fffffffffffffffL;
        const int nl = (npar - 3) / 3 + 1;
        const double* v[V * L];
        for (int l = 0; l < V * L; ++l) v[l] = vectors + static_cast<std::size_t>(l < used ? l : used - 1) * stride;
        auto gather = [&v](int vec, int j) {
            D out;
            for (int l = 0; l < L; ++l) out[l] = v[vec * L + l][j];
            return out;
        };
        D off[V];
        for (int u = 0; u < V; ++u) off[u] = gather(u, npar - 2);

        // The lines: their constants, their stretches and the starts of their chains.
        for (int k = 0; k < nl; ++k) {
            LineChain& ln = lines[k];
            D centre[V], reach[V], inv_scale[V], amp[V], lo[V], hi[V];
            double lmin = inf, hmax = -inf;
            for (int u = 0; u < V; ++u) {
                const D shift = 1.0 + kInvClightLines * gather(u, npar - 1);
                centre[u] = gather(u, 3 * k) * shift;
                const D sigma = gather(u, 3 * k + 2);
                amp[u] = gather(u, 3 * k + 1);
                reach[u] = 6.0 * sigma;
                inv_scale[u] = 1.0 / (sigma * sqrt2);
                lo[u] = centre[u] - reach[u];
                hi[u] = centre[u] + reach[u];
                // A lane whose start or end is not a number holds every pixel.
                const D lo_n = (lo[u] == lo[u]) ? lo[u] : splat(-inf), hi_n = (hi[u] == hi[u]) ? hi[u] : splat(inf);
                for (int l = 0; l < L; ++l) {
                    lmin = lo_n[l] < lmin ? lo_n[l] : lmin;
                    hmax = hi_n[l] > hmax ? hi_n[l] : hmax;
                }
                __builtin_memcpy(ln.centre + u * L, &centre[u], sizeof(D));
                __builtin_memcpy(ln.reach + u * L, &reach[u], sizeof(D));
                __builtin_memcpy(ln.lo + u * L, &lo[u], sizeof(D));
                __builtin_memcpy(ln.hi + u * L, &hi[u], sizeof(D));
            }
            int end = 0;
            stretch_of(g.x, g.n, lmin, hmax, ln.begin, end);
            ln.end = end > ln.begin ? end : ln.begin;
            if (ln.begin == ln.end) continue;
            // Each lane's first pixel: the pixels of the stretch below its start.
            I below[V];
            for (int u = 0; u < V; ++u) below[u] = (I)splat(0.0);
            for (int i = ln.begin; i < ln.end; ++i) {
                const D X = splat(g.x[i]);
#pragma GCC unroll 4
                for (int u = 0; u < V; ++u) below[u] -= (I)(X < lo[u]);
            }
            D t[3 * V];
            for (int u = 0; u < V; ++u) {
                D xs;
                for (int l = 0; l < L; ++l) {
                    const long first = ln.begin + below[u][l];
                    xs[l] = g.x[first < ln.end ? first : ln.end - 1];
                }
                const D a = (xs - centre[u]) * inv_scale[u];
                const D b = g.step * inv_scale[u];
                t[3 * u] = -(a * a);
                t[3 * u + 1] = -(b * ((a + a) + b));
                t[3 * u + 2] = -((b + b) * b);
            }
            exp_neg_n<3 * V>(t);
            for (int u = 0; u < V; ++u) {
                const D e = amp[u] * t[3 * u];
                __builtin_memcpy(ln.e + u * L, &e, sizeof(D));
                __builtin_memcpy(ln.r + u * L, &t[3 * u + 1], sizeof(D));
                __builtin_memcpy(ln.q + u * L, &t[3 * u + 2], sizeof(D));
            }
        }

        // The pixels in chunks: each starts at the offset, the lines are added
        // in their order, then the chunk goes into the chi-squares in order.
        const D zero = splat(0.0);
        D sum[V];
        for (int u = 0; u < V; ++u) sum[u] = zero;
        D m[kChunk][V];
        for (int c0 = 0; c0 < g.n; c0 += kChunk) {
            const int c1 = c0 + kChunk < g.n ? c0 + kChunk : g.n;
            for (int i = c0; i < c1; ++i)
                for (int u = 0; u < V; ++u) m[i - c0][u] = off[u];
            for (int k = 0; k < nl; ++k) {
                LineChain& ln = lines[k];
                const int b = ln.begin > c0 ? ln.begin : c0, e = ln.end < c1 ? ln.end : c1;
                if (b >= e) continue;
                D centre[V], reach[V], lo[V], hi[V], ev[V], r[V], q[V];
                for (int u = 0; u < V; ++u) {
                    centre[u] = load(ln.centre + u * L);
                    reach[u] = load(ln.reach + u * L);
                    lo[u] = load(ln.lo + u * L);
                    hi[u] = load(ln.hi + u * L);
                    ev[u] = load(ln.e + u * L);
                    r[u] = load(ln.r + u * L);
                    q[u] = load(ln.q + u * L);
                }
                for (int i = b; i < e; ++i) {
                    const D X = splat(g.x[i]);
#pragma GCC unroll 4
                    for (int u = 0; u < V; ++u) {
                        const D dx = X - centre[u];
                        const D ad = (D)((I)dx & no_sign);
                        const I before = (I)(X < lo[u]);
                        const I inside = (ad <= reach[u]) & ~before & ~(hi[u] < X);
                        m[i - c0][u] = inside ? m[i - c0][u] + ev[u] : m[i - c0][u];
                        ev[u] = before ? ev[u] : ev[u] * r[u];
                        r[u] = before ? r[u] : r[u] * q[u];
                    }
                }
                for (int u = 0; u < V; ++u) {
                    __builtin_memcpy(ln.e + u * L, &ev[u], sizeof(D));
                    __builtin_memcpy(ln.r + u * L, &r[u], sizeof(D));
                }
            }
            for (int i = c0; i < c1; ++i) {
                // A pixel that does not count is 0 and adds 0.
                const bool counts = g.w[i] > 0.0;
                const double yi = g.y[i], wi = g.w[i];
                const int out = g.data_index == nullptr ? i : g.data_index[i];
#pragma GCC unroll 4
                for (int u = 0; u < V; ++u) {
                    const D mu = counts ? m[i - c0][u] : zero;
                    const D diff = yi - mu;
                    const D term = (wi * diff) * diff;
                    sum[u] = sum[u] + (counts ? term : zero);
                    if (models != nullptr && out >= 0)
                        for (int l = 0; l < L && u * L + l < used; ++l)
                            models[static_cast<std::size_t>(out) * ld + static_cast<std::size_t>(u * L + l)] = mu[l];
                }
            }
        }
        for (int l = 0; l < used; ++l) values[l] = sum[l / L][l % L];
    }

    // Up to 4 L vectors on evenly spaced pixels, as many vectors of lanes as they need.
    static void chain_any(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used,
                          LineChain* lines, double* values, double* models, std::size_t ld) {
        if (used <= L)
            chain<1>(g, npar, vectors, stride, used, lines, values, models, ld);
        else if (used <= 2 * L)
            chain<2>(g, npar, vectors, stride, used, lines, values, models, ld);
        else if (used <= 3 * L)
            chain<3>(g, npar, vectors, stride, used, lines, values, models, ld);
        else
            chain<4>(g, npar, vectors, stride, used, lines, values, models, ld);
    }
};

}  // namespace
}  // namespace vesk::detail
