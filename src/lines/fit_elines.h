#pragma once
// The emission-line fit of one spectrum: Gaussian profiles fitted to the
// 51-line table, one group of neighbouring lines at a time, on a line
// spectrum (observed fluxes minus a continuum) with inverse-variance weights;
// results, errors and per-line flags for every fitted line, the diagnostic
// ratios, class probabilities and class, and the electron temperature and
// density.

#include <string>

#include "common/array1.h"
#include "lines/group_fit.h"
#include "lines/line_table.h"

namespace vesk {

// Arguments in their fixed order: grid, line spectrum, weights (inverse
// variances, 0 excludes a pixel), continuum, number of points; line names
// (51, out); paramfit, paramerr (51 x 21, out); the [NII]/Halpha and
// [OIII]/Hbeta ratios, logarithms and errors (3 each, out); the six class
// probabilities (out); resolution; physical (51, out); 51; 21; condicao
// (1: derive Te and ne); telectro, delectro (in/out); type_fit, icorrect
// (accepted, no effect); underlin (0: hydrogen marks cleared); isuccess
// (in/out: the last group's); rsorfwhm; flag_bpt (out); prolixof (accepted,
// no effect); iskeepon (in/out); verbose (1: echo).
//
// logfile: the spectrum's log, where a singular level-population system of
// the temperature and density solution is reported (empty: terminal only).
void DE_FitELines(Span1<const double> wavelength, Span1<const double> spectrum, Span1<const double> weight,
                  Span1<const double> continuum, int nglambda, Span1<std::string> em_lines, Span1<double> paramfit,
                  Span1<double> paramerr, Span1<double> n2halpha, Span1<double> log_n2ha, Span1<double> e___n2ha,
                  Span1<double> elogn2ha, Span1<double> o3_hbeta, Span1<double> log_o3hb, Span1<double> e___o3hb,
                  Span1<double> elogo3hb, double& prob_psf, double& prob__sf, double& prob_com, double& prob_kew,
                  double& prob_lin, double& prob_sey, double resolved, Span1<int> physical, int num_lines,
                  int num_values, int condicao, double& telectro, double& delectro, int type_fit, int icorrect,
                  int underlin, int& isuccess, int rsorfwhm, int& flag_bpt, int prolixof, int& iskeepon, int verbose,
                  const std::string& logfile = std::string());

// The fit range: the smallest and largest wavelength of positive weight,
// moved 600 km/s inwards; an empty range (lmin > lmax) without such pixels.
void line_fit_range(Span1<const double> wavelength, Span1<const double> weight, int nglambda, double& lmin,
                    double& lmax);

// The rows of group ig whose rest wavelength lies in [lmin, lmax], in row
// order, into g (rest wavelengths and marks) and ranktofit (row numbers).
// Returns the number of rows of the group in the whole table.
int select_group_rows(const LineTable& table, int ig, double lmin, double lmax, GroupFit& g, Vec1<int>& ranktofit);

}  // namespace vesk
