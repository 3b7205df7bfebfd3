#include "lines/gaussian_kernel.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vesk::detail {

namespace {

// Two-lane vectors of the compiler (the width every x86-64 and arm64 unit
// has); every lane computes exactly what scalar code would.
typedef double v2d __attribute__((vector_size(16)));
typedef std::int64_t v2l __attribute__((vector_size(16)));

inline v2d splat(double a) { return v2d{a, a}; }
inline v2d select(v2l mask, v2d a, v2d b) {
    return std::bit_cast<v2d>((std::bit_cast<v2l>(a) & mask) | (std::bit_cast<v2l>(b) & ~mask));
}

// exp(t), t <= 0: t = k ln2 + r with |r| <= ln2 / 2 (ln2 in two parts),
// exp(r) by its Taylor polynomial of degree 13 (Estrin's scheme), 2^k put
// into the exponent field. Below -700 the argument is taken as -700, so no
// result is subnormal; a NaN stays a NaN.
inline v2d exp_neg(v2d t) {
    const v2d magic = splat(0x1.8p52);  // adding it rounds to an integer in the low bits
    t = select(t < -700.0, splat(-700.0), t);
    const v2d kt = t * 1.4426950408889634 + magic;
    const v2d kd = kt - magic;
    const v2d r = (t - kd * 6.93147180369123816490e-01) - kd * 1.90821492927058770002e-10;
    const v2d r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const v2d p01 = 1.0 + r;
    const v2d p23 = 1.0 / 2 + r * (1.0 / 6);
    const v2d p45 = 1.0 / 24 + r * (1.0 / 120);
    const v2d p67 = 1.0 / 720 + r * (1.0 / 5040);
    const v2d p89 = 1.0 / 40320 + r * (1.0 / 362880);
    const v2d p1011 = 1.0 / 3628800 + r * (1.0 / 39916800);
    const v2d p1213 = 1.0 / 479001600 + r * (1.0 / 6227020800.0);
    const v2d q0 = p01 + r2 * p23, q1 = p45 + r2 * p67, q2 = p89 + r2 * p1011;
    const v2d p = (q0 + r4 * q1) + r8 * (q2 + r4 * p1213);
    const v2l k = std::bit_cast<v2l>(kt) - std::bit_cast<v2l>(magic);
    return p * std::bit_cast<v2d>((k + 1023) << 52);
}

}  // namespace

double exp_negative(double t) {
    const v2d v = exp_neg(splat(t));
    return v[0];
}

void add_gaussian(Span1<const double> xs, Span1<const double> ws, Span1<double> ms, double centre, double amp,
                  double reach, double scale) {
    // Contiguous storage, walked two and four at a time.
    const double* x = xs.data();
    const double* w = ws.data();
    double* m = ms.data();
    const int count = xs.size();
    const v2d zero = splat(0.0);
    const v2l no_sign = {INT64_MAX, INT64_MAX};
    const double inv_scale = 1.0 / scale;
    auto term = [&](v2d X, v2d W) {
        const v2d d = X - centre;
        const v2d q = d * inv_scale;
        const v2d e = exp_neg(-(q * q));
        const v2d ad = std::bit_cast<v2d>(std::bit_cast<v2l>(d) & no_sign);
        const v2l in = (W > zero) & (ad <= reach);
        return std::bit_cast<v2d>(std::bit_cast<v2l>(amp * e) & in);
    };
    int i = 0;
    // Four pixels per step, in two independent pairs.
    for (; i + 4 <= count; i += 4) {
        v2d X0, X1, W0, W1, M0, M1;
        std::memcpy(&X0, x + i, sizeof X0);
        std::memcpy(&X1, x + i + 2, sizeof X1);
        std::memcpy(&W0, w + i, sizeof W0);
        std::memcpy(&W1, w + i + 2, sizeof W1);
        std::memcpy(&M0, m + i, sizeof M0);
        std::memcpy(&M1, m + i + 2, sizeof M1);
        M0 += term(X0, W0);
        M1 += term(X1, W1);
        std::memcpy(m + i, &M0, sizeof M0);
        std::memcpy(m + i + 2, &M1, sizeof M1);
    }
    for (; i < count; i += 2) {
        const bool pair = i + 1 < count;
        const v2d X = pair ? v2d{x[i], x[i + 1]} : v2d{x[i], centre};
        const v2d W = pair ? v2d{w[i], w[i + 1]} : v2d{w[i], 0.0};
        const v2d add = term(X, W);
        m[i] += add[0];
        if (pair) m[i + 1] += add[1];
    }
}

}  // namespace vesk::detail
