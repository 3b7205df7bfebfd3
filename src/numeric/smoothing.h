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
// Arrays are passed as spans (element i of the formulas is span[i - 1]);
// the counts are those of the formulas and must not exceed the spans.
// The speed of light of these kernels is 299792.5 km/s.

#include <span>
#include <vector>

namespace vesk {

inline constexpr double kClightSmooth = 299792.5;  // km/s

// Smoothed fluxes on lambda_s (Nlambdas points) from the input spectrum
// (Nlambdao points, ascending and evenly spaced). Output points at or
// outside the window of the kernel stay 0; with IsKeepOn != 1 all stay 0.
// Inputs it cannot work with (fewer than two input points or kernel samples,
// a grid that does not ascend, arrays shorter than the counts) are reported
// on the terminal and give zeros.
void LOSVDSmooth(std::span<const double> lambda_o, std::span<const double> fluxes_o,
                 std::span<const double> lambda_s, std::span<double> fluxes_s, double vc0_gals,
                 std::span<const double> vd_sigma, int Ni_gauss, int Nlambdas, int Nlambdao, int IsKeepOn,
                 int verbose = 0);

namespace detail {
// The kernel, the segment table of the input and the factors of one
// dispersion; at(lam) is the convolved value at one output wavelength.
class LosvdPlan {
public:
    void set_input(std::span<const double> lambda_o, std::span<const double> fluxes_o, std::size_t no, double step);
    void set_kernel(int ng, double vc0_gals);
    void set_sigma(double sigma);
    double at(double lam) const;
    // out[t] = at(lam[t]) for t < count, several points at once where the
    // processor allows (chosen at run time; the values are the same).
    void at_list(const double* lam, double* out, std::size_t count) const;

private:
    std::vector<double> seg_, vel_, phi_, r_, rt_, w_;
    // Slopes and intercepts apart, padded with 16 copies of the last entry,
    // for the eight-point path.
    std::vector<double> slope_, icept_;
    double lam1_ = 0.0, lamN_ = 0.0, rstep_ = 0.0, off_ = 0.0, base_ = 1.0, r_sigma_ = 0.0;
    unsigned long kmax_ = 0;
    bool have_r_ = false, positive_ = true;
};
}  // namespace detail

// LOSVDSmooth at chosen output points only, with one dispersion for all
// points (the kinematic searches): the same sums in the same order, so each
// value is bit for bit the one the full call gives at that point. The input's
// segment table is built once by set_input and serves every later
// convolve call, whatever its shift and dispersion.
class LOSVDPartial {
public:
    // False (and every later convolution 0) for an input LOSVDSmooth refuses.
    bool set_input(std::span<const double> lambda_o, std::span<const double> fluxes_o, int Nlambdao);
    // fluxes_s[p] for every p of points (0-based positions in lambda_s, whose
    // first Nlambdas points are the output grid); other elements untouched.
    // With IsKeepOn != 1 the points get 0.
    void convolve(std::span<const double> lambda_s, std::span<const int> points, std::span<double> fluxes_s,
                  double vc0_gals, double sigma, int Ni_gauss, int Nlambdas, int IsKeepOn);

private:
    detail::LosvdPlan plan_;
    std::span<const double> lambda_o_;
    std::vector<double> lam_, val_;
    bool ok_ = false;
};

// Gaussian of a fixed width (Å) on an evenly spaced grid of n points; the
// output is untouched when iskeepon != 1.
void Smooth_Lamb(std::span<const double> lambda, std::span<const double> fluxes, std::span<double> smoothed,
                 double width, int Ni_gauss, int n, int iskeepon, int verbose = 0);

// Three-point smoothing on an uneven ascending grid; n < 3 leaves yout alone.
void smooth_ok(int n, std::span<const double> xin, std::span<const double> values, std::span<double> yout);

// Gaussian velocity smoothing with input checks: a kernel too small for the
// largest dispersion, an uneven input grid, a negative dispersion (and a
// kernel of fewer than two samples or fewer than two input points) are
// reported and set iskeepon to 0. test = 1 prints every interpolation.
void GaussSmooth(std::span<const double> lambda_o, std::span<const double> fluxes_o,
                 std::span<const double> lambda_s, std::span<double> fluxes_s, double shift,
                 std::span<const double> vd_sigma, int Ni_gauss, int Nlambdas, int Nlambdao, int& iskeepon,
                 int test = 0);

}  // namespace vesk
