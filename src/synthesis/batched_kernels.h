#pragma once
// The arithmetic of the batched objective that is not a matrix product: the
// score of a vector's stellar sums against the observed spectrum, and the
// extinction and power-law factors exp(a x); and the stellar sums of several
// vectors on the whole grid in the one-vector objective's order (the
// kinematic searches' models).
//
// Pixels are handled in groups of eight from a multiple of eight on; pixels
// past the last usable one are zero throughout (stellar sums, observed
// values, factors), so they add nothing.
//
// Three versions of the same code: AVX-512, AVX2 and plain x86-64 (SSE2),
// chosen at run time by what the processor offers (best_isa), so the program
// runs on any x86-64 processor. All three use the same separate
// multiplications and additions (no fused ones) and keep a vector's sums in
// eight lanes, pixel r in lane r mod 8, added in one fixed order at the end:
// every version gives the same bits. The stellar sums of a generation are
// the exception: fused multiply-adds in the AVX-512 and AVX2 versions (the
// same bits in both; the AVX2 version is taken only with them), separate
// operations in the plain one, which so rounds them otherwise.

#include <cstddef>

namespace vesk::batched {

enum class Isa { baseline, avx2, avx512 };
// The fastest version this processor runs.
Isa best_isa();
// Whether this processor runs the given version.
bool supported(Isa isa);

// Per pixel, zero past the last usable pixel: the observed flux O, 2 O, the
// weight w, 1 / O and the nebular column (nullptr without one).
struct Pixels {
    const double *O = nullptr, *O2 = nullptr, *w = nullptr, *inv_O = nullptr, *neb = nullptr;
};

// How one vector's model is formed from its stellar sum T at a pixel:
//   M = T es + [(neb nw) (en fn), times fill when leak] + [pl_amp pl],
// the bracketed terms present when en (respectively pl) is not nullptr.
struct MemberModel {
    const double* es = nullptr;  // stellar extinction factors
    const double* en = nullptr;  // nebular extinction factors
    const double* pl = nullptr;  // power-law factors
    double nw = 0.0, fn = 1.0, fill = 1.0, pl_amp = 0.0;
    bool leak = false;
};

// The two sums of a vector's score over the pixels where its model M > 0:
//   s = sum w (M M - 2 O M),   d = sum |O - M| / O.
struct Score {
    double s = 0.0, d = 0.0;
};

// Adds the score of the stellar sums T[0 .. rows - 1] of pixels row0 ..
// row0 + rows - 1 (row0 and rows multiples of 8) into lanes (16 doubles: 8
// for s, then 8 for d). However the pixels are split into calls, the lanes
// receive the same values.
void add_scores(Isa isa, const double* T, std::size_t row0, std::size_t rows, const Pixels& px,
                const MemberModel& model, double* lanes);
// The score the lanes hold.
Score total(const double* lanes);

// out[i] = exp(a x[i]) for i < n, within one ulp of exp where |a x[i]| <=
// 700 (std::exp elsewhere); every version gives the same bits. The second
// form runs the fastest version.
void exp_scaled(Isa isa, double a, const double* x, double* out, std::size_t n);
void exp_scaled(double a, const double* x, double* out, std::size_t n);
// The table the exponential reads: 2^(j/32) = hi + lo for 0 <= j < 32, hi
// the nearest double and lo the rest.
void exp2_table(int j, double& hi, double& lo);

// The rows of one block of the gathered stellar columns: the columns at
// kSumRows pixels (fewer in the last block, a multiple of 8), one column
// after the other, so a block is one contiguous stretch of memory.
inline constexpr std::size_t kSumRows = 24;

// The stellar sums of nv vectors over one block of `rows` pixels (a multiple
// of 8, at most kSumRows) and ncols columns, G[j rows + r] being column j at
// pixel r: T[m ldt + r] = sum over j of G[j rows + r] W[m ldw + j], each a
// chain from 0 in column order, c = G W + c fused in the AVX-512 and AVX2
// versions.
void stellar_sums(Isa isa, const double* G, std::size_t rows, int ncols, const double* W, std::size_t ldw, int nv,
                  double* T, std::size_t ldt);

// The stellar sums of nm vectors on the whole grid (n points), as the
// one-vector objective forms them: out[m ldo + k] = ((0 + c_0[k] w_m0) +
// c_1[k] w_m1) + ..., over the ncols columns c_j = cols + j ld in their
// order, with w_mj = w[m ncols + j]. Every version gives these bits.
void column_sums(Isa isa, const double* cols, std::size_t ld, int ncols, const double* w, int nm, std::size_t n,
                 double* out, std::size_t ldo);

}  // namespace vesk::batched
