#pragma once
// The inner loop of the line model: the objective of a group evaluated for
// several parameter vectors at once, one vector per lane of the widest
// vector unit the processor has (chosen at run time). Every lane computes,
// operation for operation, what the model of one vector computes alone, so
// the values do not depend on the width or on how the vectors are grouped.

#include <cstddef>
#include <vector>

#include "common/array1.h"

namespace vesk::detail {

// The data of one objective, with what the model needs to know of them.
struct GaussianData {
    const double* x = nullptr;
    const double* y = nullptr;
    const double* w = nullptr;
    int n = 0;
    // x never decreases: the pixels a line reaches are one stretch, found
    // by counting the pixels before each of its ends; otherwise every pixel
    // is tried.
    bool ascending = true;
    // x rises by whole numbers of one step (within a billionth of it, as
    // the points of a grid do, some of them left out): the Gaussians are
    // taken by recurrence from pixel to pixel of the complete grid between
    // the first and the last point, the points left out having weight 0
    // (so they add nothing and take no model). The complete grid is kept
    // here when points are missing; filled_index gives the point of each of
    // its pixels (-1: none).
    bool even = false;
    double step = 0.0;
    std::vector<double> filled_x, filled_y, filled_w;
    std::vector<int> filled_index;
};
GaussianData gaussian_data(Span1<const double> x, Span1<const double> y, Span1<const double> w, int n);

// The objective for count vectors of npar values (vector j at
// vectors + j * stride): values[j] receives its chi-square and, when models
// is not null, models[i * ld + j] its model at pixel i (0-based), so that
// ld = 1 fills one curve and ld = count fills a member-fastest matrix.
// The model and the value are those of the objective `gaussian` (group_fit.h).
void gaussian_values(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int count,
                     double* values, double* models, std::size_t ld);

// The exponential the model uses: exp(t) for 0 >= t >= -700 (below:
// exp(-700)), within a few units of the last place.
double exp_negative(double t);

// Vectors evaluated together (2, 4 or 8: SSE2, AVX2, AVX-512F), the widest
// the processor supports unless narrowed. use_gaussian_lanes chooses the
// widest supported width not above the one asked for and returns it (for
// the tests and benchmarks that compare the widths).
int gaussian_lanes();
int use_gaussian_lanes(int lanes);

// ---- Shared by the kernel variants -------------------------------------------

// Evenly spaced pixels as the recurrence walks them: x(i) = x(0) + i step
// (to a billionth of the step); data_index maps a pixel to the point whose
// model it is (null: pixel i is point i; -1: a pixel of weight 0 that is
// no point).
struct EvenGrid {
    const double* x = nullptr;
    const double* y = nullptr;
    const double* w = nullptr;
    const int* data_index = nullptr;
    int n = 0;
    double step = 0.0;
};

// One line of the model on evenly spaced pixels for up to kChainLanes
// vectors: each lane's stretch of pixels and the state of its recurrence,
// carried from one chunk of pixels to the next, and the pixels [begin, end)
// that the lanes' stretches lie in.
inline constexpr int kChainLanes = 32;
struct LineChain {
    alignas(64) long first[kChainLanes];  // each lane's first pixel
    alignas(64) long last[kChainLanes];   // one past its last pixel
    alignas(64) double e[kChainLanes];    // amplitude times the Gaussian of the next pixel of the chain
    alignas(64) double r[kChainLanes];    // its ratio to the Gaussian of the pixel after
    alignas(64) double q[kChainLanes];    // the ratio of consecutive ratios
    int begin = 0, end = 0;
};

// The objective for used (1 .. 4 L) vectors on evenly spaced pixels at one
// width L, as LanesKernel; lines has room for the vectors' lines.
using ChainKernel = void (*)(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used,
                             LineChain* lines, double* values, double* models, std::size_t ld);
void chain_kernel_2(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used, LineChain* lines,
                    double* values, double* models, std::size_t ld);
void chain_kernel_4(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used, LineChain* lines,
                    double* values, double* models, std::size_t ld);
void chain_kernel_8(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used, LineChain* lines,
                    double* values, double* models, std::size_t ld);

inline constexpr int kMaxLanes = 8;

// One line of the model for up to kMaxLanes vectors: the values the pixel
// loop needs per lane, and the pixels [begin, end) that at least one lane's
// stretch holds.
struct LineLanes {
    alignas(64) double centre[kMaxLanes];
    alignas(64) double inv_scale[kMaxLanes];
    alignas(64) double reach[kMaxLanes];
    alignas(64) double amp[kMaxLanes];
    // A pixel is in a lane's stretch when !(x < lo) and !(hi < x).
    alignas(64) double lo[kMaxLanes];
    alignas(64) double hi[kMaxLanes];
    int begin = 0, end = 0;
};

// The objective for used (1 .. L) vectors at vectors + l * stride at one
// width L: values[l] and, when models is not null, the model of vector l at
// pixel i in models[i * ld + l]. lines has room for the vectors' lines.
using LanesKernel = void (*)(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int used,
                             LineLanes* lines, double* values, double* models, std::size_t ld);
void lanes_kernel_2(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int used,
                    LineLanes* lines, double* values, double* models, std::size_t ld);
void lanes_kernel_4(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int used,
                    LineLanes* lines, double* values, double* models, std::size_t ld);
void lanes_kernel_8(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int used,
                    LineLanes* lines, double* values, double* models, std::size_t ld);

}  // namespace vesk::detail
