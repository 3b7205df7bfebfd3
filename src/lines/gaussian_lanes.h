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
// and each lane's chi-square adds the pixels in their order.

#include "lines/gaussian_kernel.h"

namespace vesk::detail {
namespace {

// Vectors of L doubles, and of L 64-bit integers for masks and bit patterns.
template <int L>
struct VectorTypes;
template <>
struct VectorTypes<2> {
    typedef double D __attribute__((vector_size(16)));
    typedef long I __attribute__((vector_size(16)));
};
template <>
struct VectorTypes<4> {
    typedef double D __attribute__((vector_size(32)));
    typedef long I __attribute__((vector_size(32)));
};
template <>
struct VectorTypes<8> {
    typedef double D __attribute__((vector_size(64)));
    typedef long I __attribute__((vector_size(64)));
};

template <int L>
struct Lanes {
    using D = typename VectorTypes<L>::D;
    using I = typename VectorTypes<L>::I;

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
        const D magic = splat(0x1.8p52);  // adding it rounds to an integer in the low bits
        t = (t < -700.0) ? splat(-700.0) : t;
        const D kt = t * 1.4426950408889634 + magic;
        const D kd = kt - magic;
        const D r = (t - kd * 6.93147180369123816490e-01) - kd * 1.90821492927058770002e-10;
        const D r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
        const D p01 = 1.0 + r;
        const D p23 = 1.0 / 2 + r * (1.0 / 6);
        const D p45 = 1.0 / 24 + r * (1.0 / 120);
        const D p67 = 1.0 / 720 + r * (1.0 / 5040);
        const D p89 = 1.0 / 40320 + r * (1.0 / 362880);
        const D p1011 = 1.0 / 3628800 + r * (1.0 / 39916800);
        const D p1213 = 1.0 / 479001600 + r * (1.0 / 6227020800.0);
        const D q0 = p01 + r2 * p23, q1 = p45 + r2 * p67, q2 = p89 + r2 * p1011;
        const D p = (q0 + r4 * q1) + r8 * (q2 + r4 * p1213);
        const I k = (I)kt - (I)magic;
        return p * (D)((k + 1023) << 52);
    }

    // Model and chi-square of up to L vectors (see LanesKernel).
    static void run(const GaussianData& d, const LineLanes* lines, int nl, const double* offset, double* chi2,
                    double* model, std::size_t ld, int count) {
        const D zero = splat(0.0);
        const I no_sign = (I)splat(0.0) | 0x7fffffffffffffffL;
        const D off = load(offset);
        D sum = zero;
        for (int i = 0; i < d.n; ++i) {
            const double xi = d.x[i], yi = d.y[i], wi = d.w[i];
            const bool counts = wi > 0.0;
            // A pixel that does not count stays at 0: every line adds 0 there.
            D m = counts ? off : zero;
            if (counts) {
                const D X = splat(xi);
                for (int k = 0; k < nl; ++k) {
                    const LineLanes& ln = lines[k];
                    if (i < ln.begin || i >= ln.end) continue;
                    const D dx = X - load(ln.centre);
                    const D q = dx * load(ln.inv_scale);
                    const D e = exp_neg(-(q * q));
                    const D ad = (D)((I)dx & no_sign);
                    const D add = (D)((I)(load(ln.amp) * e) & (ad <= load(ln.reach)));
                    // Outside its stretch a line leaves the pixel as it is.
                    const I stretch = ~(X < load(ln.lo)) & ~(load(ln.hi) < X);
                    m = stretch ? m + add : m;
                }
            }
            if (model != nullptr)
                for (int l = 0; l < count; ++l) model[static_cast<std::size_t>(i) * ld + static_cast<std::size_t>(l)] = m[l];
            const D diff = yi - m;
            const D term = (wi * diff) * diff;
            sum = sum + (counts ? term : zero);
        }
        for (int l = 0; l < count; ++l) chi2[l] = sum[l];
    }
};

}  // namespace
}  // namespace vesk::detail
