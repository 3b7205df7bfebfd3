#pragma once
// Gaussian and three-point smoothers.
//
// LOSVDSmooth convolves a spectrum with a Gaussian line-of-sight velocity
// distribution (systemic velocity plus a dispersion per output pixel) and
// resamples it onto a second grid; it sits inside every kinematic search of
// the fit, so its inner loop is kept tight. Smooth_Lamb turns a constant
// width in Å into a dispersion per pixel and calls it. smooth_ok is a
// three-point smoother for uneven grids; GaussSmooth is a second, checked,
// Gaussian velocity smoother that takes the end fluxes beyond the input.
//
// The kernel of LOSVDSmooth, with c = kClightSmooth (common/constants.h: the
// kernels keep 299792.5 km/s, the value their results are defined with):
//   F_s(lambda_s(j)) = sum_{i=1..Ni_gauss} phi(i) F_o(Q(i)),
//   Q(i)   = lambda_s(j) / (1 + v0 / c + u(i) sigma(j) / c),
//   u(i)   = -6 + i Delta,  Delta = 12 / (Ni_gauss - 1)  (in units of sigma),
//   phi(i) = exp(-u(i)^2 / 2) Delta / sqrt(2 pi)  (not renormalised),
// F_o the input joined by straight lines (the last segment continued at the
// end), its segment taken from the first input step: floor((Q - lambda_o(1))
// / (lambda_o(2) - lambda_o(1))) + 1; a sample at or beyond either input end
// adds 0. Only output points strictly inside the window
//   lambda_o(1) (1 + v0 / c + sigma(1) / c) < lambda_s(j)
//     < lambda_o(Nlambdas) (1 - sigma(Nlambdas) / c)
// are formed; the others are 0. Each sample is the light that reached
// lambda_s(j) from stars moving at v0 + u(i) sigma(j).
// Smooth_Lamb: sigma(i) = c width / lambda(i) (the width in Å as a velocity
// dispersion), v0 = 0, the grid its own output grid.
// smooth_ok: y(i) = (v(i) + L(i)) / 2, L(i) the line through the neighbours
// (i - 1, i + 1) at x(i), the end neighbours mirrored (x(0) = 2 x(1) - x(2),
// value v(1)); on an even grid the weights 1/4, 1/2, 1/4.
// GaussSmooth: F_s(i) = Delta / sqrt(2 pi) sum_u exp(-u^2 / 2) F_o(v(u)) over
// u = -10, -10 + Delta, ... <= 10, Delta = 20 / (Ni_gauss - 1), with
// v(u) = lambda_s(i) / ((|sigma(i)| u + shift) / c + 1) and F_o held at its
// end values beyond the input.
//
// Arrays are one-based views (element i of the formulas is a(i)); the
// counts are those of the formulas and must not exceed the views.

#include <cstddef>
#include <span>
#include <vector>

#include "common/aligned.h"
#include "common/array1.h"
#include "common/constants.h"

namespace vesk {

// Smoothed fluxes on lambda_s (Nlambdas points) from the input spectrum
// (Nlambdao points, ascending and evenly spaced). Output points at or
// outside the window of the kernel stay 0; with IsKeepOn != 1 all stay 0.
// Inputs it cannot work with (fewer than two input points or kernel samples,
// a grid that does not ascend, arrays shorter than the counts) are reported
// on the terminal and give zeros.
void LOSVDSmooth(Span1<const double> lambda_o, Span1<const double> fluxes_o, Span1<const double> lambda_s,
                 Span1<double> fluxes_s, double vc0_gals, Span1<const double> vd_sigma, int Ni_gauss, int Nlambdas,
                 int Nlambdao, int IsKeepOn, int verbose = 0);

// LOSVDSmooth of several spectra on one input grid, with one shift and one
// dispersion for every output point: fluxes_s[c] (Nlambdas values) is, bit
// for bit, what LOSVDSmooth gives for fluxes_o[c] (Nlambdao values). Where
// the processor has AVX-512 the positions of the kernel's samples in the
// input are found once for all the spectra. Inputs LOSVDSmooth refuses are
// refused as it does, spectrum by spectrum.
void LOSVDSmoothColumns(Span1<const double> lambda_o, std::span<const double* const> fluxes_o,
                        Span1<const double> lambda_s, std::span<double* const> fluxes_s, double vc0_gals,
                        double sigma, int Ni_gauss, int Nlambdas, int Nlambdao, int IsKeepOn);

namespace detail {
// What at_list checks of every run of 64 and of 32 points before it takes
// them at once, prepared for a list of points convolved again and again:
// entry t (index 0 for runs of 64 points, 1 for 32) describes the run from
// point t on (not ascending where it passes the end of the list).
struct RunShapes {
    void build(const double* lam, std::size_t count);
    std::vector<unsigned char> ascends[2];         // whether every gap is >= 0
    std::vector<double> dmin[2], dmax[2];          // the smallest and the largest gap
    std::vector<double> widest[2];                 // the widest block of eight points
};

// The kernel, the segment table of the input and the factors of one
// dispersion; at(lam) is the convolved value at one output wavelength. The
// tables are plain zero-based storage (entry i of the formulas at [i - 1]):
// the inner loops walk them by pointer.
class LosvdPlan {
public:
    void set_input(const double* lambda_o, const double* fluxes_o, std::size_t no, double step);
    void set_kernel(int ng, double vc0_gals);
    void set_sigma(double sigma);
    double at(double lam) const;
    // out[t] = at(lam[t]) for t < count, several points at once where the
    // processor allows (chosen at run time; the values are the same).
    // shapes, when given, describes lam[0] .. lam[count - 1] from its entry
    // first on.
    void at_list(const double* lam, double* out, std::size_t count, const RunShapes* shapes = nullptr,
                 std::size_t first = 0) const;
    // out[t] = the value at lam[t] with the dispersion sig[t], as set_sigma
    // then at would give it, for t < count.
    void at_list_varying(const double* lam, const double* sig, double* out, std::size_t count);

    // Whether the kernel at lam lies inside the input (the sums need no test
    // per sample).
    bool inside(double lam) const;
    const double* slope() const { return slope_.data(); }
    const double* intercept() const { return icept_.data(); }
    const double* weights() const { return w_.data(); }
    const double* steps() const { return rt_.data(); }
    std::size_t samples() const { return vel_.size(); }
    double offset() const { return off_; }
    unsigned long last_entry() const { return kmax_; }
    double widest_step() const { return rt_max_; }

private:
    // Segment k: slope and intercept of the line through input points k and
    // k + 1 (the last one repeats the last segment), each padded with
    // kTablePad copies of its last entry so that vector code may read a
    // window of that many entries from any entry on.
    AlignedDoubles slope_, icept_;
    std::vector<double> vel_, phi_, r_, rt_, w_;
    // Work space of at_list (one entry per sample, padded).
    mutable std::vector<long long> scratch_;
    double lam1_ = 0.0, lamN_ = 0.0, rstep_ = 0.0, off_ = 0.0, base_ = 1.0, r_sigma_ = 0.0, rt_max_ = 0.0;
    unsigned long kmax_ = 0;
    bool have_r_ = false, positive_ = true, even_ = false;
};
inline constexpr std::size_t kTablePad = 16;

// Whether l[0] <= l[1] <= ... <= l[count - 1].
bool ascending(const double* l, int count);

// Whether the AVX-512 and AVX2 forms may be used where the processor has
// them (they are by default); the tests turn them off to compare them with
// the scalar code, bit for bit. allow_avx512(false) leaves the AVX2 forms
// only, as on a processor without AVX-512.
void allow_wide_kernels(bool allow);
void allow_avx512(bool allow);
}  // namespace detail

// LOSVDSmooth at chosen output points only, with one dispersion for all
// points (the kinematic searches): the same sums in the same order, so each
// value is bit for bit the one the full call gives at that point. The input's
// segment table is built once by set_input and serves every later convolve
// call, whatever its shift and dispersion.
class LOSVDPartial {
public:
    // False (and every later convolution 0) for an input LOSVDSmooth refuses.
    bool set_input(Span1<const double> lambda_o, Span1<const double> fluxes_o, int Nlambdao);
    // fluxes_s(p) for every p of points (positions in lambda_s, ascending,
    // whose first Nlambdas points are the output grid); other elements
    // untouched. With IsKeepOn != 1 the points get 0.
    void convolve(Span1<const double> lambda_s, std::span<const int> points, Span1<double> fluxes_s, double vc0_gals,
                  double sigma, int Ni_gauss, int Nlambdas, int IsKeepOn);

    // The same for a list of points fixed once (a search convolves at the
    // same points again and again): set_points keeps their wavelengths, and
    // convolve_points writes the value of the t-th point to out[t] (t from
    // 0, as many as there are points).
    void set_points(Span1<const double> lambda_s, std::span<const int> points, int Nlambdas);
    void convolve_points(double* out, double vc0_gals, double sigma, int Ni_gauss, int IsKeepOn);

private:
    void prepare(double vc0_gals, double sigma, int Ni_gauss);

    detail::LosvdPlan plan_;
    Span1<const double> lambda_o_;
    std::vector<double> lam_, val_, point_lam_;
    detail::RunShapes shapes_;
    int ns_ = 0, kernel_ng_ = 0;
    double kernel_v_ = 0.0;
    bool ok_ = false, points_ascend_ = false;
};

// Gaussian of a fixed width (Å) on an evenly spaced grid of n points; the
// output is untouched when iskeepon != 1.
void Smooth_Lamb(Span1<const double> lambda, Span1<const double> fluxes, Span1<double> smoothed, double width,
                 int Ni_gauss, int n, int iskeepon, int verbose = 0);

// Three-point smoothing on an uneven ascending grid; n < 3 leaves yout alone.
void smooth_ok(int n, Span1<const double> xin, Span1<const double> values, Span1<double> yout);

// Gaussian velocity smoothing with input checks: a kernel too small for the
// largest dispersion, an uneven input grid, a negative dispersion (and a
// kernel of fewer than two samples or fewer than two input points) are
// reported and set iskeepon to 0. test = 1 prints every interpolation.
void GaussSmooth(Span1<const double> lambda_o, Span1<const double> fluxes_o, Span1<const double> lambda_s,
                 Span1<double> fluxes_s, double shift, Span1<const double> vd_sigma, int Ni_gauss, int Nlambdas,
                 int Nlambdao, int& iskeepon, int test = 0);

}  // namespace vesk
