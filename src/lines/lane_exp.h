#pragma once
// The exponential of the line fit for vectors of W doubles, written once for
// every width: each lane computes what the scalar expression does, with no
// fused multiply-add (the including source turns contraction off), so every
// width gives the same bits. Types and arithmetic only, nothing of the
// standard library, and internal linkage: a source built for any vector
// unit may include it, and its code never stands in for another source's.

#include "lines/lane_vectors.h"

namespace vesk::detail {
namespace {

// exp(t) of U vectors, step by step across all U (one long chain per
// argument would leave the unit waiting on each step's result): t = k ln2 + r
// with |r| <= ln2 / 2 (ln2 in two parts), exp(r) by its Taylor polynomial of
// degree 13 (Estrin's scheme), 2^k put into the exponent field. The argument
// is taken within -700 .. 700, so no result is subnormal or infinite; a NaN
// stays a NaN.
template <int W, int U>
[[gnu::always_inline]] inline void exp_lanes(typename LaneVectors<W>::D* t) {
    using D = typename LaneVectors<W>::D;
    using I = typename LaneVectors<W>::I;
    D magic, low, high;
    for (int l = 0; l < W; ++l) {
        magic[l] = 0x1.8p52;
        low[l] = -700.0;
        high[l] = 700.0;
    }
    D kt[U], r[U], r2[U], r4[U], p[U];
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) {
        t[u] = (t[u] < -700.0) ? low : t[u];
        t[u] = (t[u] > 700.0) ? high : t[u];
    }
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) kt[u] = t[u] * 1.4426950408889634 + magic;
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) {
        const D kd = kt[u] - magic;
        r[u] = (t[u] - kd * 6.93147180369123816490e-01) - kd * 1.90821492927058770002e-10;
    }
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) {
        r2[u] = r[u] * r[u];
        r4[u] = r2[u] * r2[u];
    }
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) {
        const D p01 = 1.0 + r[u];
        const D p23 = 1.0 / 2 + r[u] * (1.0 / 6);
        const D p45 = 1.0 / 24 + r[u] * (1.0 / 120);
        const D p67 = 1.0 / 720 + r[u] * (1.0 / 5040);
        const D q0 = p01 + r2[u] * p23, q1 = p45 + r2[u] * p67;
        p[u] = q0 + r4[u] * q1;
    }
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) {
        const D p89 = 1.0 / 40320 + r[u] * (1.0 / 362880);
        const D p1011 = 1.0 / 3628800 + r[u] * (1.0 / 39916800);
        const D p1213 = 1.0 / 479001600 + r[u] * (1.0 / 6227020800.0);
        const D q2 = p89 + r2[u] * p1011;
        const D r8 = r4[u] * r4[u];
        p[u] = p[u] + r8 * (q2 + r4[u] * p1213);
    }
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) {
        const I k = (I)kt[u] - (I)magic;
        t[u] = p[u] * (D)((k + 1023) << 52);
    }
}

}  // namespace
}  // namespace vesk::detail
