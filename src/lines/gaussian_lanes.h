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
    // the first pixel of its stretch (the pixels from centre - 6 sigma to
    // centre + 6 sigma), whose Gaussian is at least exp(-18), so the products
    // neither overflow nor lose precision within the stretch (each step adds
    // a rounding: some 1e-13 relative over a chain of hundreds of pixels).
    // Lanes hold their chains until their stretch begins, and a lane's
    // stretch is found from its own values, so a lane's results do not
    // depend on the lanes beside it.

    static D zero_d() { return splat(0.0); }
    static I splat_index(long i) {
        I v;
        for (int l = 0; l < L; ++l) v[l] = i;
        return v;
    }

    // Pixels [c0, c1) of line ln added to the models m (pixel i at
    // m[i - c0]) of V vectors, its chains moved on. The first line of a
    // model sets the chunk's models to the offsets off first, with its own
    // values where it has them.
    template <int V, bool First>
    static void add_chain(LineChain& ln, int c0, int c1, D (*m)[V], const D* off) {
        const int b = ln.begin > c0 ? ln.begin : c0, e = ln.end < c1 ? ln.end : c1;
        if constexpr (First) {
            for (int i = c0; i < c1; ++i)
                if (i < b || i >= e)
                    for (int u = 0; u < V; ++u) m[i - c0][u] = off[u];
        }
        if (b >= e) return;
        I first[V], last[V];
        D ev[V], r[V], q[V];
        for (int u = 0; u < V; ++u) {
            __builtin_memcpy(&first[u], ln.first + u * L, sizeof(I));
            __builtin_memcpy(&last[u], ln.last + u * L, sizeof(I));
            ev[u] = load(ln.e + u * L);
            r[u] = load(ln.r + u * L);
            q[u] = load(ln.q + u * L);
        }
        for (int i = b; i < e; ++i) {
            const I idx = splat_index(i);
#pragma GCC unroll 4
            for (int u = 0; u < V; ++u) {
                const I started = (I)(idx >= first[u]);
                const I inside = started & (I)(idx < last[u]);
                const D before = First ? off[u] : m[i - c0][u];
                m[i - c0][u] = inside ? before + ev[u] : before;
                ev[u] = started ? ev[u] * r[u] : ev[u];
                r[u] = started ? r[u] * q[u] : r[u];
            }
        }
        for (int u = 0; u < V; ++u) {
            __builtin_memcpy(ln.e + u * L, &ev[u], sizeof(D));
            __builtin_memcpy(ln.r + u * L, &r[u], sizeof(D));
        }
    }

    // V vectors of L lanes: the objective of up to V L parameter vectors
    // (lane l of vector v is vector v L + l; lanes beyond used repeat the last).
    template <int V>
    static void chain(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used,
                      LineChain* lines, double* values, double* models, std::size_t ld) {
        constexpr double sqrt2 = 1.4142135623730951;
        constexpr int kChunk = 64;
        const int nl = (npar - 3) / 3 + 1;
        const double* v[V * L];
        for (int l = 0; l < V * L; ++l) v[l] = vectors + static_cast<std::size_t>(l < used ? l : used - 1) * stride;
        auto gather = [&v](int vec, int j) {
            D out;
            for (int l = 0; l < L; ++l) out[l] = v[vec * L + l][j];
            return out;
        };
        D off[V], shift[V];
        for (int u = 0; u < V; ++u) {
            off[u] = gather(u, npar - 2);
            shift[u] = 1.0 + kInvClightLines * gather(u, npar - 1);
        }

        // The lines: each lane's stretch, the pixels i with
        // centre - 6 sigma <= x0 + i h <= centre + 6 sigma, and the start of
        // its chain at the first of them.
        const D magic = splat(0x1.8p52), x0 = splat(g.x[0]), h = splat(g.step);
        const D none = splat(-1.0), all = splat(static_cast<double>(g.n));
        for (int k = 0; k < nl; ++k) {
            LineChain& ln = lines[k];
            D t[3 * V];
            I low = splat_index(g.n), high = splat_index(0);
            for (int u = 0; u < V; ++u) {
                const D centre = gather(u, 3 * k) * shift[u];
                const D sigma = gather(u, 3 * k + 2);
                const D amp = gather(u, 3 * k + 1);
                const D reach = 6.0 * sigma;
                const D inv_scale = 1.0 / (sigma * sqrt2);
                const D lo = centre - reach, hi = centre + reach;
                // A stretch whose ends are not numbers, or in the wrong
                // order, holds no pixel.
                const I valid = (I)(lo <= hi);
                // The first pixel not below lo and the last not above hi, as
                // numbers of steps from x0 (within -1 .. n, where whole
                // numbers are exact), rounded up and down.
                D fs = (lo - x0) / h, ft = (hi - x0) / h;
                fs = valid ? fs : zero_d();
                ft = valid ? ft : none;
                fs = fs < none ? none : fs;
                fs = fs > all ? all : fs;
                ft = ft < none ? none : ft;
                ft = ft > all ? all : ft;
                D rs = (fs + magic) - magic, rt = (ft + magic) - magic;
                rs = rs < fs ? rs + 1.0 : rs;
                rt = rt > ft ? rt - 1.0 : rt;
                I first = (I)(rs + magic) - (I)magic, last = (I)(rt + magic) - (I)magic + 1;
                first = first < 0 ? 0 : first;
                last = last < first ? first : last;
                __builtin_memcpy(ln.first + u * L, &first, sizeof(I));
                __builtin_memcpy(ln.last + u * L, &last, sizeof(I));
                low = (first < last) & (first < low) ? first : low;
                high = (first < last) & (last > high) ? last : high;
                // The chain's start: amplitude times the Gaussian of the
                // first pixel, the ratio to the next and the ratio of ratios.
                const D xs = x0 + (rs < 0.0 ? zero_d() : rs) * h;
                const D a = (xs - centre) * inv_scale;
                const D b = g.step * inv_scale;
                t[3 * u] = -(a * a);
                t[3 * u + 1] = -(b * ((a + a) + b));
                t[3 * u + 2] = -((b + b) * b);
                __builtin_memcpy(ln.e + u * L, &amp, sizeof(D));
            }
            long begin = low[0], end = high[0];
            for (int l = 1; l < L; ++l) {
                begin = low[l] < begin ? low[l] : begin;
                end = high[l] > end ? high[l] : end;
            }
            ln.begin = static_cast<int>(begin);
            ln.end = static_cast<int>(end > begin ? end : begin);
            exp_neg_n<3 * V>(t);
            for (int u = 0; u < V; ++u) {
                const D e = load(ln.e + u * L) * t[3 * u];
                __builtin_memcpy(ln.e + u * L, &e, sizeof(D));
                __builtin_memcpy(ln.r + u * L, &t[3 * u + 1], sizeof(D));
                __builtin_memcpy(ln.q + u * L, &t[3 * u + 2], sizeof(D));
            }
        }

        // The pixels in chunks: each starts at the offset, the lines are
        // added in their order, then the chunk goes into the chi-squares in
        // order.
        const D zero = zero_d();
        D sum[V];
        for (int u = 0; u < V; ++u) sum[u] = zero;
        D m[kChunk][V];
        for (int c0 = 0; c0 < g.n; c0 += kChunk) {
            const int c1 = c0 + kChunk < g.n ? c0 + kChunk : g.n;
            add_chain<V, true>(lines[0], c0, c1, m, off);
            for (int k = 1; k < nl; ++k) add_chain<V, false>(lines[k], c0, c1, m, off);
            if (models == nullptr) {
                for (int i = c0; i < c1; ++i) {
                    // A pixel that does not count adds nothing.
                    const D w = splat(g.w[i]);
                    const I counts = (I)(w > zero);
                    const double yi = g.y[i];
#pragma GCC unroll 4
                    for (int u = 0; u < V; ++u) {
                        const D diff = yi - m[i - c0][u];
                        const D term = (w * diff) * diff;
                        sum[u] = counts ? sum[u] + term : sum[u];
                    }
                }
                continue;
            }
            for (int i = c0; i < c1; ++i) {
                // A pixel that does not count is 0 and adds nothing.
                const D w = splat(g.w[i]);
                const I counts = (I)(w > zero);
                const double yi = g.y[i];
                const int out = g.data_index == nullptr ? i : g.data_index[i];
                for (int u = 0; u < V; ++u) {
                    const D mu = counts ? m[i - c0][u] : zero;
                    const D diff = yi - mu;
                    const D term = (w * diff) * diff;
                    sum[u] = counts ? sum[u] + term : sum[u];
                    if (out >= 0)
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
