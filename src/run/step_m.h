#pragma once
// Step m: the fit of the spectrum, the single-component fits, the
// statistics of the final population of solutions, the result page and the
// products, in this order:
//   1. the fit (its timer started at verbose3);
//   2. the weights 1/error, the extinction bounds, the kinematics of the
//      best solution, the effective number of points and, with the power
//      law on, its column (lambda/lbd_norm)^alpha;
//   3. every base column fitted alone; the end count of step m;
//   4. the statistics; the diagnostic-diagram point;
//   5. the result page when plotting is on; it never changes a result: the
//      skip flag is restored after it, so the products follow whatever it
//      reported;
//   6. the FITS images (isoutput 1 or 3), the rows of the run-wide tables
//      (list mode, whatever isoutput), the text report (isoutput 2 or 3).
//      What marks the spectrum done goes in after its rows: the report, or
//      with the FITS images alone in list mode (isoutput 1) the images,
//      which then follow the rows; spectra whose rows could not be written
//      get neither, and a copy killed between rows and mark leaves its
//      placeholder and rows that the next run finds;
//   7. the seed lines (verbose1) and the release of the statistics, which
//      happens on every way out of step m once they were made, a run that
//      ends inside it included.
// A fit, single-component fit or statistics that gives up leaves iskeepon
// at 0: no page and no product.

#include <functional>

#include "common/array1.h"

namespace vesk {

// The calls step m makes into the other parts of the program, in their
// order; program_step_m_calls() gives the program's own. Tests put
// recording or failing stand-ins in their place.
struct StepMCalls {
    std::function<void()> fit;
    std::function<void(const Vec1<double>& g_weight)> single_components;
    std::function<void()> open_statistics;
    std::function<void()> page;
    std::function<void()> fits_products;
    // The rows and the report; `images`, when given, is written once the
    // rows are in, before the report (see run/run_tables.h).
    std::function<void(const std::function<void()>& images)> tables_and_report;
    std::function<void()> close_statistics;
};
StepMCalls program_step_m_calls();

void step_m(const StepMCalls& calls = program_step_m_calls());

// Whether value lies within kBoundMargin (1 %) of the width of [low, upp]
// from either end, or beyond.
bool at_a_bound(double value, double low, double upp);

// After the fit: a stellar velocity v0 or dispersion sigma at a bound of
// its configured range (v0syslow/v0sysupp, vdsyslow/vdsysupp; at_a_bound)
// writes "kinematics at a bound: NAME v0 sigma" (km/s) into the spectrum's
// log and the run log: such a fit did not find the stars' kinematics.
void say_if_kinematics_at_a_bound(double v0, double sigma);

// Extinction bounds of the single-component fits: the configured bounds of
// the stellar extinction, or -1 and 6 when the lower is not below the upper.
void single_fit_extinction_bounds(double low, double upp, double& gext_low, double& gext_upp);

// Effective number of points: those with a positive flux and a positive
// error, less 4; at least 1.
int effective_point_count(Span1<const double> fluxes, Span1<const double> errors);

// The power law (lambda / lbd_norm)^alpha on the grid.
void power_law_fill(Span1<const double> lambda, double lbd_norm, double alpha, Span1<double> column);

}  // namespace vesk
