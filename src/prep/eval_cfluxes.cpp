/*
 * Reduces each side window to one flux level with StatsVector, then reads the straight line
 * through the two levels at lambda_c. The points are first cut to a common length and copied; the
 * blue window is measured next, and the red one only if the blue succeeded. A failure on either
 * side ends the call before the interpolation, so no result rests on a single window.
 */
#include "prep/eval_cfluxes.h"

#include <algorithm>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/clearing.h"
#include "numeric/vector_stats.h"

namespace vesk {

double EvalCFluxes(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> o_masked,
                   double lambda_c, double bilambda, double bflambda, double rilambda, double rflambda,
                   double Sgreater, int n, int sort_method, int& iskeepon, int verbose) {
    double result = 0.0;
    CleanRClear(result, 1);
    // Keeps the copies below inside all three arrays; a negative n becomes 0 and gives empty
    // copies.
    n = std::clamp(n, 0, std::min({o_lambda.size(), o_fluxes.size(), o_masked.size()}));
    const auto un = static_cast<std::size_t>(n);
    // Work copies: the window statistics reorder theirs, the caller's arrays stay as they are.
    const std::vector<double> lam(o_lambda.begin(), o_lambda.begin() + un);
    const std::vector<double> flux(o_fluxes.begin(), o_fluxes.begin() + un);
    const std::vector<double> mask(o_masked.begin(), o_masked.begin() + un);

    // The statistics raise or clear a flag of their own: the caller's flag
    // only learns of a failure.
    int measured = 1;
    double ave = 0.0, var = 0.0, sig = 0.0;
    double faux_blu = 0.0, faux_red = 0.0;
    StatsVector(lam, flux, mask, bilambda, bflambda, Sgreater, ave, faux_blu, var, sig, sort_method, measured, 0);
    if (measured == 1)
        StatsVector(lam, flux, mask, rilambda, rflambda, Sgreater, ave, faux_red, var, sig, sort_method, measured, 0);
    if (measured != 1) {
        iskeepon = 0;
        return result;
    }

    const double c_blu = bilambda + (bflambda - bilambda) / 2.0;
    const double c_red = rilambda + (rflambda - rilambda) / 2.0;
    result = faux_blu;
    // Equal centres would divide by zero. Windows 4000-4100 and 4200-4300 with levels 2 and 4 have
    // centres 4050 and 4250, a slope of 0.01, and give 2.5 at lambda_c = 4100. A lambda_c beyond
    // the centres is extrapolated.
    if (c_red != c_blu) result = faux_blu + (faux_red - faux_blu) / (c_red - c_blu) * (lambda_c - c_blu);

    if (verbose == 1) {
        auto f5 = [](double v) { return ff::tF(v, 25, 5); };
        auto e5 = [](double v) { return ff::tE(v, 25, 5); };
        say_blank();
        echo_tag("[EvalCFluxes]");
        echo_kv("bilambda", f5(bilambda));
        echo_kv("bflambda", f5(bflambda));
        echo_kv("rilambda", f5(rilambda));
        echo_kv("rflambda", f5(rflambda));
        echo_kv("faux_blu", e5(faux_blu));
        echo_kv("faux_red", e5(faux_red));
        echo_kv("lambda_c", f5(lambda_c));
        echo_kv("EvalCFluxes", e5(result));
        echo_tag("[EvalCFluxes]");
    }
    return result;
}

}  // namespace vesk
