#pragma once
// Resampling of a spectrum onto another wavelength grid by interpolating its
// cumulative flux at the output bin edges.
//
// Bins: each point sits in the middle of its bin. For a grid l(1..n) with
// half-spacings h(k) = (l(k) - l(k-1)) / 2 (k >= 2) and h(1) = h(2), the
// edges are e(k) = l(k) - h(k) for k = 1..n and e(n+1) = l(n) + h(n-1); the
// widths are w(k) = e(k+1) - e(k).
// Cumulative flux at the input edges: S(1) = 0 and
//   S(k+1) = S(k) + c(k),  c(k) = w(k) f(k) (per_bins 1) or f(k) (otherwise).
// C(j) = S interpolated at the output edge E(j) (by the chosen method; 0
// outside the input edges), and the output value of bin j is
//   g(j) = (C(j+1) - C(j)) / W(j)  (per_bins 1),  C(j+1) - C(j)  (otherwise),
// so that per_bins 1 conserves the flux density and any other value the sum.
// g(j) = 0 where the output wavelength L(j) lies outside [l(1), l(n)], where
// L(j) >= trunc(min(l_f, l(k* - 1))) (l_f the last wavelength with a
// non-zero flux, k* the last k > 1 whose bin still adds to S by 2.2e-16 of
// the total), and where |S(n) - C(j)| / |S(n)| < 2.2e-16.

#include <span>
#include <string>
#include <vector>

#include "common/array1.h"

namespace vesk {

// Rebins (o_lambda, o_fluxes) onto orlambda, writing orfluxes (as many values
// as orlambda). per_bins 1 conserves flux density (bin contents are divided
// by the output bin widths); any other value resamples bin sums.
// method: 0 bisection index search, 1 linear (LINEAR1_Deg), 2 SPLINE1_Deg,
// 3 Akima, 4 Lagrange of order 10, any other value as 1.
// On bad input a problem block goes to the terminal and to logfile,
// iskeepon is set to 0 and orfluxes is left untouched. verbose 1 echoes a
// header, 2 dumps a table of values.
void ReBin1_Spec(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> orlambda,
                 Span1<double> orfluxes, int per_bins, int method, const std::string& logfile, int& iskeepon,
                 int verbose = 0);

// True for the methods ReBin1_Spec treats as the linear one (1 and any unlisted value).
inline bool is_linear_rebinning(int method) { return method != 0 && method != 2 && method != 3 && method != 4; }

// The values ReBin1_Spec gives with per_bins 1 and the linear method, bit for
// bit, at chosen output pixels only: for searches that rebin a few spectra
// from many input grids onto one output grid and read a few of its pixels
// (the redshift search reads only the pixels its line templates cover). The
// output grid's edges are built once, each input grid once for all the
// spectra on it, and each spectrum's non-zero values are found once.
// Where ReBin1_Spec would refuse the input (fewer than two points, a grid
// that does not increase, edges that do not increase, a value that is not
// finite), set_input and values return false and write nothing: the caller
// then calls ReBin1_Spec itself, which reports the problem.
class PixelRebin {
public:
    // A spectrum's non-zero values (bins without content add nothing to a
    // running sum, whatever the grid).
    class Content {
    public:
        explicit Content(Span1<const double> o_fluxes);

    private:
        friend class PixelRebin;
        int n_ = 0;
        bool finite_ = true;
        std::vector<int> bin_;
        std::vector<double> value_;
    };

    explicit PixelRebin(Span1<const double> orlambda);

    // Takes the input wavelengths (copied); false when ReBin1_Spec would refuse them.
    bool set_input(Span1<const double> o_lambda);
    // Input grids made from one grid by a division, as a frame shift makes
    // them: set_base takes that grid (copied), shift(d) then sets the input
    // grid base(k) / d. A base of positive wavelengths spaced by more than
    // 1e-9 of their size stays increasing, edges and all, through every
    // divisor from 1e-3 to 1e3 (the rounding moves a value by 1e-16 of its
    // size): such grids are taken without building or testing them, their
    // wavelengths and edges computed where needed. Any other is built and
    // tested as by set_input.
    void set_base(Span1<const double> base);
    bool shift(double divisor);
    // orfluxes(j) of ReBin1_Spec(o_lambda, o_fluxes, orlambda, orfluxes, 1, 1)
    // written to out(j) for every j of pixels (1 .. size of orlambda), the
    // other elements of out left as they are; false (nothing written) when
    // the spectrum does not match the input grid or holds a value that is
    // not finite, or its running sum is not.
    bool values(const Content& o_fluxes, std::span<const int> pixels, Span1<double> out);

private:
    // Wavelength k and edge k of the input grid (bin_edges' values).
    double lam(int k) const { return scaled_ ? base_[static_cast<std::size_t>(k) - 1] / divisor_ : lam_[static_cast<std::size_t>(k) - 1]; }
    double edge(int k) const;
    // The running sum S at the output edge E(j): C(j) of ReBin1_Spec.
    double sum_at_edge(int j) const;
    // S(k), from the running sums stored at the non-zero bins.
    double sum_before(int k) const;

    std::vector<double> rlam_, E_, W_;  // output grid, edges, widths (0-based storage)
    std::vector<double> lam_, e_;       // input grid and edges, when built
    std::vector<double> base_;          // the grid that shift divides
    bool base_spaced_ = false;          // its spacing keeps every shifted grid increasing
    bool scaled_ = false;               // the input grid is base_ / divisor_, not built
    double divisor_ = 1.0;
    int n_ = 0;                         // points of the input grid
    bool input_ok_ = false;
    const Content* content_ = nullptr;  // the spectrum of the running sums
    std::vector<double> after_;         // S just after each of its non-zero bins
};

}  // namespace vesk
