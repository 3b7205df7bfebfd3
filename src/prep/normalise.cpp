/*
 * Finds the flux level by which the working spectrum is normalised, and picks another window when
 * the configured one cannot give it. The level is first measured on grsmooth in the configured
 * window, and a count of the working fluxes there can veto it by setting galsnorm to 0. The window
 * tests then either accept the level or start the move, which measures again on the working fluxes
 * themselves. All results are left in the state s, and later steps here overwrite earlier ones, so
 * the order matters.
 */
#include "prep/normalise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "prep/eval_cfluxes.h"
#include "prep/grid_index.h"
#include "numeric/stats_renorm.h"

namespace vesk {

namespace {

constexpr double kHuge = std::numeric_limits<double>::max();

// Prints galsnorm and lbd_norm as they stand in s, so call it after both are settled. The limits
// are passed in because they are either the configured or the moved ones.
void window_report(const modvariabletype& s, double llow, double lupp) {
    auto f5 = [](double v) { return ff::tF(v, 15, 5); };
    echo_tag("[Norm_Window]");
    echo_kv("lbd_norm", f5(s.lbd_norm));
    echo_kv("llownorm", f5(llow));
    echo_kv("luppnorm", f5(lupp));
    echo_kv("galsnorm", f5(s.galsnorm));
    echo_tag("[Norm_Window]");
}

}  // namespace

void NormaliSpec(int verbose, modvariabletype& s) {
    const int n = std::min({s.nglambda, s.grlambda.size(), s.grfluxes.size(), s.grsmooth.size()});
    if (verbose == 1) {
        // The tag's line is completed by whatever is printed next.
        say_blank();
        say_raw(std::string(kIndent) + "[NormaliSpec]");
    }

    s.issorted = 1;
    // The smallest working flux; values that are not numbers are passed
    // over, and only such values leave the threshold not a number.
    s.sgreater = kHuge;
    bool any_number = false;
    for (int i = 1; i <= n; ++i) {
        if (std::isnan(s.grfluxes(i))) continue;
        any_number = true;
        s.sgreater = std::min(s.sgreater, s.grfluxes(i));
    }
    // With no points at all the threshold stays at kHuge instead.
    if (n > 0 && !any_number) s.sgreater = std::numeric_limits<double>::quiet_NaN();

    const Span1<const double> lam(s.grlambda), flux(s.grfluxes), smooth(s.grsmooth), zero(s.maskzero);
    const double obs_norm = EvalCFluxes(lam, flux, zero, s.lbd_norm, s.llownorm, s.luppnorm, s.llownorm, s.luppnorm,
                                        s.sgreater, n, s.issorted, s.iskeepon, verbose);
    // Its problem lines are wanted; its flag is not (a normalisation
    // wavelength outside the grid is dealt with by the window move).
    double scratch = 0.0;
    int scratch_flag = 1;
    StatsReNorm(lam.span(), flux.span(), s.lbd_norm, scratch, n, scratch_flag, verbose);
    s.g_renorm = EvalCFluxes(lam, smooth, zero, s.lbd_norm, s.llownorm, s.luppnorm, s.llownorm, s.luppnorm,
                             s.sgreater, n, s.issorted, s.iskeepon, verbose);

    int npos = 0, nneg = 0;
    for (int i = 1; i <= n; ++i) {
        if (!(s.llownorm <= s.grlambda(i) && s.grlambda(i) <= s.luppnorm)) continue;
        if (s.grfluxes(i) > 0.0)
            ++npos;
        else if (s.grfluxes(i) <= 0.0)
            ++nneg;
    }
    // Ten positive fluxes tolerate five that are zero or negative (10 > 10 fails) but not six.
    // Fluxes that are not numbers count on neither side, and an empty window passes. The 0 set
    // here leads to the window move below.
    if (2 * nneg > npos) {
        say4("... WARNING: Are you crazy? Many negative fluxes in spectrum");
        say4("Obs_Norm: " + ff::tE(obs_norm, 25, 5));
        say4("G_ReNorm: " + std::string(s.g_renorm >= 0.0 ? "+" : "") + ff::tE(s.g_renorm, 25, 5));
        s.galsnorm = 0.0;
    } else {
        s.galsnorm = s.g_renorm;
    }

    grid::positive_range(s.grlambda, s.grfluxes, n, s.lamb_min, s.lamb_max);

    bool move = false;
    if (s.llownorm >= s.olsynfin || s.luppnorm <= s.olsynini) {
        s.galsnorm = 0.0;
        move = true;
    } else if (s.galsnorm > 0.0 && n > 20) {
        if (verbose == 1) window_report(s, s.llownorm, s.luppnorm);
    } else {
        // A level that is not a number stays for the caller to reject.
        move = !std::isnan(s.galsnorm);
    }

    if (move) {
        grid::positive_range(s.grlambda, s.grsmooth, n, s.lamb_min, s.lamb_max);
        // Keeps the range inside the grid. A limit beyond the opposite end falls back to its own
        // end of the grid, so the midpoint below always comes from grid wavelengths.
        if (n >= 1) {
            const double first = s.grlambda(1), last = s.grlambda(n);
            if (s.lamb_min < first) s.lamb_min = first;
            if (s.lamb_min > last) s.lamb_min = first;
            if (s.lamb_max > last) s.lamb_max = last;
            if (s.lamb_max < first) s.lamb_max = last;
        }
        // A range of 4000 to 7000 gives lbd_norm 5500 and the window 5450 to 5550. From here on
        // lamb_min and lamb_max hold that window, no longer the positive range.
        s.lbd_norm = s.lamb_min + (s.lamb_max - s.lamb_min) / 2.0;
        s.lamb_min = s.lbd_norm - 50.0;
        s.lamb_max = s.lbd_norm + 50.0;
        s.sgreater = 0.0;
        s.galsnorm = EvalCFluxes(lam, flux, zero, s.lbd_norm, s.lamb_min, s.lamb_max, s.lamb_min, s.lamb_max,
                                 s.sgreater, n, s.issorted, s.iskeepon, verbose);
        s.g_renorm = s.galsnorm;
        say4("... WARNING Normalization win re-defined");
        window_report(s, s.lamb_min, s.lamb_max);
        if (s.galsnorm <= 0.0) {
            say_blank();
            say4("... Something bad with re-normalization");
            s.iskeepon = 0;
        }
    }

    if (verbose == 1) echo_tag("[NormaliSpec]");
}

}  // namespace vesk
