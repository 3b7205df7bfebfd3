#pragma once
// The arithmetic of the batched objective: the gathered stellar columns times
// a few weight vectors, each product scored against the observed spectrum as
// soon as it is formed, and the extinction and power-law factors exp(a x).
//
// The columns are packed once per gather into panels of kPanelRows pixels:
// panel p holds, for every column k in turn, its kPanelRows pixels
// p kPanelRows .. p kPanelRows + kPanelRows - 1, so a panel is read as one
// contiguous stream and every pixel is read once per call whatever the
// number of vectors. Pixels past the last usable one are zero throughout
// (matrix, observed values, factors), so they add nothing.
//
// Three versions of the same code: AVX-512, AVX2 with FMA and plain x86-64
// (SSE2), chosen at run time by what the processor offers (best_isa), so the
// program runs on any x86-64 processor. Each pixel's product is one chain of
// fused multiply-adds in column order in the AVX-512 and AVX2 versions (so
// the two give the same bits), a multiplication and an addition per column
// in the plain one. The sums of a vector's score are kept in eight lanes,
// pixel i in lane i mod 8 in pixel order, and added in one fixed order at the
// end, by every version.

#include <cstddef>

namespace vesk::batched {

inline constexpr int kPanelRows = 24;

enum class Isa { baseline, avx2, avx512 };
// The fastest version this processor runs.
Isa best_isa();
// Whether this processor runs the given version.
bool supported(Isa isa);

// The stellar columns packed by panels (see above): K columns, `panels`
// panels of kPanelRows x K values.
struct PackedColumns {
    const double* data = nullptr;
    int K = 0;
    std::size_t panels = 0;
};

// Per pixel, panels x kPanelRows values each, zero past the last usable
// pixel: the observed flux O, 2 O, the weight w, 1 / O and the nebular column
// (nullptr without one).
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

// Doubles of work space the calls below need for `count` vectors of K weights.
std::size_t scratch_size(int count, int K);

// For m < count: the stellar sums T = columns x weights(:, m) (weights K x
// count, column after column) and their scores. scratch: scratch_size
// doubles.
void product_scores(Isa isa, const PackedColumns& cols, const Pixels& px, const double* weights,
                    const MemberModel* models, int count, Score* out, double* scratch);

// The score of given stellar sums T (panels x kPanelRows values).
Score scores_of(Isa isa, const double* T, std::size_t panels, const Pixels& px, const MemberModel& model);

// out[i] = exp(a x[i]) for i < n, within an ulp of exp where |a x[i]| <=
// 700 (std::exp elsewhere); the AVX-512 and AVX2 versions give the same bits.
void exp_scaled(Isa isa, double a, const double* x, double* out, std::size_t n);

}  // namespace vesk::batched
