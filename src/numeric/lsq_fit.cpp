/*
 * Fits parameters to data in place: the starting values are repaired from the data ranges, then
 * the solver is run repeatedly on the same array. The residual callback reaches the C solver
 * through an opaque pointer and a plain function. The abscissae and ordinates serve only to repair
 * the starting values; the callback must hold the data it compares with.
 */
#include "numeric/lsq_fit.h"

#include <cminpack-1/cminpack.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"

namespace vesk {

namespace {

// The callback receives this local iflag by reference, so a negative value it sets is returned to
// lmder1 and ends the run.
int trampoline(void* p, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag) {
    const auto& fcn = *static_cast<const LsqResidual*>(p);
    fcn(m, n, x, fvec, fjac, ldfjac, iflag);
    return iflag;
}

}  // namespace

int FitFunction(const LsqResidual& fcn, Span1<const double> x__array, Span1<const double> ordinates, int m,
                Span1<double> pararray, int n, int Numtries, int& converged, int verbose) {
    const bool echo = verbose == 1;
    if (m < 1 || n < 1 || x__array.size() < m || ordinates.size() < m || pararray.size() < n) {
        problem_terminal(Banner::BAS, {msg38("[FitFunction] no data or parameters")});
        return -999;
    }
    const auto um = static_cast<std::size_t>(m), un = static_cast<std::size_t>(n);
    // lmder1 requires a work array of at least 5n + m elements.
    std::vector<double> fvec(um), fjac(um * un), wa(5 * un + um);
    std::vector<int> ipvt(un);
    if (echo) {
        say_blank();
        echo_tag("[FitFunction]");
        echo_kv("Numtries", ff::tI(Numtries));
        echo_kv("Num_vars", ff::tI(n));
    }
    const auto [xlo, xhi] = std::minmax_element(x__array.begin(), x__array.begin() + m);
    const auto [ylo, yhi] = std::minmax_element(ordinates.begin(), ordinates.begin() + m);
    const double xmin = *xlo, xmax = *xhi, ymin = *ylo, ymax = *yhi;
    // Parameters left over when n is not a multiple of 3 are not adjusted, and neither are widths.
    // For g = 2 the amplitude is element 4 and the centre element 5.
    for (int g = 1; g <= n / 3; ++g) {
        double& amp = pararray(3 * g - 2);
        double& centre = pararray(3 * g - 1);
        // With abscissae from 4000 to 5000, a centre of 3900 restarts at 4500.
        if (centre < xmin) centre = xmin + (xmax - xmin) * 0.5;
        if (centre > xmax) centre = xmin + (xmax - xmin) * 0.5;
        if (amp == 0.0) amp = ymin + (ymax - ymin) * 0.5;
    }

    // The tolerance is the machine precision, the tightest that is meaningful.
    const double tol = dpmpar(1);
    int info = -999;
    void* ctx = const_cast<LsqResidual*>(&fcn);
    for (int t = 1; t <= Numtries; ++t) {
        int iflag = 1;
        fcn(m, n, pararray.data(), fvec.data(), fjac.data(), m, iflag);
        info = lmder1(trampoline, ctx, m, n, pararray.data(), fvec.data(), fjac.data(), m, tol, ipvt.data(),
                      wa.data(), static_cast<int>(wa.size()));
        iflag = 1;
        // The solver's last trial point may have been rejected, so this call leaves the residuals
        // evaluated at the parameters actually kept.
        fcn(m, n, pararray.data(), fvec.data(), fjac.data(), m, iflag);
    }
    if (echo) {
        echo_kv("info", ff::tI(info));
        for (int i = 1; i <= n; ++i)
            echo_kv("par(" + ff::tI(i) + ")", ff::tE(pararray(i), 25, 5));
        echo_tag("[FitFunction]");
    }
    // The caller must clear converged beforehand, or a 1 from an earlier fit remains.
    if (info == 1) converged = 1;
    return info;
}

}  // namespace vesk
