#pragma once
// The steps of the fit driver (synthesis/fit_driver.h), one function each,
// so that the driver and its tests use the same code. Each works on the
// state s it is handed.

#include <string>
#include <vector>

#include "common/array1.h"
#include "common/run_state.h"

namespace vesk {

// ---- Set-up ----------------------------------------------------------------------

// Length of a text field as the name rules count it: up to its first blank
// (the whole text when it has none).
int field_length(const std::string& text);

// fileplot, the stem of the result plot's name. In list mode: plot_dir,
// the output name less a final "_" or ".", and the plot suffix with a
// final "_" or "." dropped and a "." put in front unless it starts with
// "_" or "." (a suffix of that one character alone adds nothing); the run's
// arqpsuff itself is not changed. Otherwise: plot_dir and arq_peps, or
// arq_outs when arq_peps names nothing (arq_peps then takes arq_outs).
// Prints "... WARNING number of characters exceeded in fileplot" when the
// name is longer than 80 characters.
void plot_file_name(modvariabletype& s);

// Bounds of the vector for N components into plow_pop and pupp_pop (both
// cleared first): slot 1 paramlow/paramupp(1); the weights 0/1, the nebular
// weight 0/1e8 when it follows the ionising photons (self_con >= 1); the
// power-law index paramlow/paramupp(7); both extinctions (3); the
// velocities (4) and dispersions (5); the filling factor (6). Sets nextinct
// and nkinpars; returns the number of slots, N + 1 + P + 6 + isleakon.
int fit_bounds(modvariabletype& s, int N);

// indexcom: 1 for the slots 1 .. S+3, 0 after them.
void comparison_slots(modvariabletype& s, int S);

// The four kinematic slots S+4 .. S+7 back to their configured bounds.
void configured_kinematics(modvariabletype& s, int S);

// The fit range [olsynini, olsynfin]: points outside get flux 0, error 0,
// mask 1. lamb_min and lamb_max are the outermost usable points (flux > 0,
// mask 0, error > 0) moved in by two resolutions; points at or beyond them
// still unmasked get error 0 and mask 5.
void fit_range(modvariabletype& s);

// The errors of the points the optimiser may use (flux > 0, error > 0,
// mask 0; 0 elsewhere) into g_errors (nglambda values). Returns the number
// of such points. With warn, prints the warning block when they are 40 %
// or less of the points with an observed error (goerrors > 0).
int usable_errors(const modvariabletype& s, Vec1<double>& g_errors, bool warn);

// ---- Bounds from the emission lines ------------------------------------------------

// The nebular extinction from the Balmer decrement, when Halpha and Hbeta
// are measured (all six fluxes positive) and the class lies in 0 .. 2:
// ratioobs (mean of the three result blocks), ratiopre (of the nebular
// model), avnebula = -2.5 log10(ratioobs/ratiopre)/(q(Halpha) - q(Hbeta));
// slot S+3 bounded by avnebula -+ h (the lower bound at least -0.05; a
// negative estimate is 0 with bounds -0.05 .. h) and V(S+3) put to avnebula
// when outside them. Prints its block. Returns whether it ran.
bool nebular_extinction(modvariabletype& s, double h, Span1<double> V, int S);

// Within this fraction of a range's width from either end, a value counts
// as at that end (a line's width at the line fit's bounds, a fitted
// kinematic parameter at its configured bounds).
inline constexpr double kBoundMargin = 0.01;

// Whether line `row` counts as a line of the galaxy in all three result
// blocks: not rejected by the line checks (physical 1), a flux at least
// three times its error (an error of -999, or none above 0, is no
// detection) and a width more than kBoundMargin of the width range inside
// the line fit's bounds (0.75 grid steps .. 10 Å). A residual bump that
// the fit holds at its narrowest or widest Gaussian is no line.
bool line_detected(const modvariabletype& s, int row);

// The kinematic bounds from Halpha (row 41, 6562.8 Å) when it is detected
// (line_detected), else from Hbeta (row 24, 4861.32 Å), else nothing:
// velocity slots S+4 and S+6 within 70 km/s of the mean line velocity of
// the three result blocks, dispersion slots S+5 and S+7 from 0 to 1.3 times
// their mean width in km/s, each range cut to the configured one (paramlow
// and paramupp 4 and 5; a range that does not meet the configured one
// leaves it). Prints its block.
void kinematics_from_lines(modvariabletype& s, int S);

// ---- Schedules ----------------------------------------------------------------------

// (loop - 1)/(loops - 1) in single precision: 0 in the first loop, 1 in the last.
float loop_exponent(int loop, int loops);
// exp_fact = x; tnowloop and converge geometric from their initial to
// their final values.
void loop_schedule(modvariabletype& s, float x);
// sig_clip: 12 * 0.25^x without emission lines (emission 0), 9 * (1/3)^x
// with them (emission 1); unchanged otherwise.
void clipping_threshold(modvariabletype& s, float x);

// ---- Between optimiser runs -------------------------------------------------------

// The emission lines of residual = flux - synthesy (where the flux is
// positive) with weights (1/g1errors)^2, from the configured electron
// temperature and density.
void fit_residual_lines(modvariabletype& s);

// The nebular continuum for one ionising photon at telectro, delectro and
// z_metals into `column` (nglambda values), with the nebular line set; its
// flux at lbd_norm into g_renorm and `norm`, and the column divided by it.
// Each step runs while iskeepon is 1; a non-positive flux clears it.
void refresh_nebular(modvariabletype& s, Span1<double> column, double& norm);

// The stellar columns of s_fluxes divided by their fluxnorm, once per
// library (isbasdiv).
void divide_base(modvariabletype& s);

// ---- Layouts ----------------------------------------------------------------------

// A vector in the layout of the clusters (ncluster components) into the
// layout of the whole library (num_base), out cleared first: the weight of
// a stellar cluster shared equally by its members (base spectra outside
// every cluster keep 0), then the nebular and power-law slots and the
// extinction, kinematic and filling-factor slots.
void clusters_to_base(const modvariabletype& s, Span1<const double> v, Span1<double> out);

// The reduced library of one thresholding pass.
struct ReducedLibrary {
    Mat1<double> s_fl_aux;                                // nglambda x components
    Vec1<double> fluxbaux;                                // fluxnorm of each component
    Vec1<double> ageb_aux, metb_aux, mstb_aux, qhcb_aux;  // of the stellar ones (0 behind them)
    Vec1<double> popx_aux;                                // the best vector (dimparam slots)
};

// The stellar spectra a thresholding pass keeps: numparam, num_ssps and
// gextinct for the whole library, then the threshold of exploded into
// numfinal and indexnew. A threshold that keeps none keeps `previous`
// instead (logged); `previous` then holds this pass's selection.
void select_components(modvariabletype& s, std::vector<int>& previous);

// From numfinal stellar spectra indexnew(1 .. numfinal) and dimparam: the
// reduced library and vector from exploded, the reduced population in
// popxmaux from popx_now (one line printed per spectrum kept); numfinal
// then counts the nebular continuum and the power law too.
void reduce_library(modvariabletype& s, ReducedLibrary& r);

// exploded and popx_now from the reduced vector and population: the kept
// spectra at their base numbers, the other base spectra 0.
void expand_solution(modvariabletype& s, const ReducedLibrary& r);

}  // namespace vesk
