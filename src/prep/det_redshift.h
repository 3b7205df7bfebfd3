#pragma once
// Redshift of an observed spectrum by cross-correlation of its features
// with three synthetic line templates (emission lines; calcium, magnesium
// and sodium absorption; the Balmer absorption of a post-starburst
// population), and the Gaussian fit of the peak that stands highest.
//
// The emission template meets the spectrum's narrow positive features (a
// band-pass at the instrumental resolution, values above its scatter). The
// two absorption templates meet the relative depths below a running-median
// continuum, weighted by their inverse noise variance and smoothed with a
// Gaussian of 100, 200 and 350 km/s (with the instrumental sigma): a
// galaxy's absorption lines are as broad as its stars make them, and each
// template takes the width at which it stands highest. Every correlation is
// measured in robust sigmas of its values at 400 wrong redshifts spread over
// at least 30,000 km/s around the range, and the template whose peak stands
// highest decides the kind of spectrum; the redshift of an absorption or
// post-starburst spectrum is fitted on the mean of the two absorption
// curves. The search also tells whether it could decide (RedshiftSearch).

#include <string>

#include "common/array1.h"
#include "common/constants.h"

namespace vesk {

// Everything the search finds, for the plot page and for inspection; only
// z_output, z_errors, emission and the step are results of DetRedshift.
struct RedshiftSearch {
    double z_output = 0.0, z_errors = 0.0;  // redshift and width of the fitted peak
    double z__gauss = 0.0;                   // peak of the fitted Gaussian (0 when not used)
    double z_efound = 0.0, z_afound = 0.0, z_pfound = 0.0;  // correlation maxima (one replaced by the bracket)
    double zto_left = 0.0, ztoright = 0.0;   // bracket in the other template's correlation
    int emission = -1;                       // 1 emission, 0 absorption, -1 post-starburst
    double delta__v = 0.0;                   // velocity step used, km/s
    int nvel_pts = 0;
    Vec1<double> velocity, ce_array, ca_array, cp_array;  // trial redshifts and the three correlations
    Vec1<double> xf, yf;                     // fine profile of the fitted Gaussian (empty when not refined)
    bool fitted = false;                     // the peak fit ran
    int converged = 0;                       // 1 when the peak fit converged
    std::string page_not_written;            // the page's file when it could not be written
    int hot_pixels = 0;                      // pixels taken for hot ones and replaced
    // Peaks of the three correlations in robust sigmas of their values at
    // wrong redshifts (the units of ce_array, ca_array and cp_array), and
    // the trial widths (km/s) of the absorption and post-starburst ones.
    double s_emission = 0.0, s_absorption = 0.0, s_post = 0.0;
    double width_absorption = 0.0, width_post = 0.0;
    // The redshift found (km/s) and its peak, the best other candidate
    // (more than 300 km/s, and more than two widths of the fitted peak,
    // away), the peak a decided redshift needs (3 sigmas above what the
    // best wrong redshift of the range reaches by chance, sqrt(2 ln N) for
    // N = range / 300 km/s), and whether the search could not decide: a
    // peak below that, a candidate reaching 0.8 of it, or a peak at either
    // end of the range.
    double cz_best = 0.0, s_best = 0.0, cz_second = 0.0, s_second = 0.0, s_needed = 0.0;
    bool at_end = false, uncertain = false;
};

// Residual routine of the peak fit, in MINPACK's form: with iflag 1 the
// residuals fvec(i) = (sum_k |A_k| exp(-(x(i) - mu_k)^2 / (2 s_k^2)) - y(i)) / e(i),
// with iflag 2 their Jacobian (column-major, leading dimension ldfjac), for
// the n / 3 components (A, mu, s) of p. For the residuals an amplitude or a
// width that is exactly 0 is replaced first (funcuser_start), in a copy:
// p itself is read only.
void funcuser(Span1<const double> x, Span1<const double> y, Span1<const double> e, int m, int n, const double* p,
              double* fvec, double* fjac, int ldfjac, int iflag);

// The replacements of funcuser on a parameter vector: an amplitude exactly 0
// is increased by the largest y, a width exactly 0 by the smallest spacing
// of consecutive x; each replacement draws one number from the run's
// generator and discards it.
void funcuser_start(Span1<const double> x, Span1<const double> y, int m, Span1<double> p, int n);

// The fluxes flux(1 .. n) with their hot pixels (a cosmic ray, a bad
// detector column that no flag marks) replaced by the median of their
// five-pixel neighbourhood: a pixel that stands more than ten robust sigmas,
// and more than half the continuum (the median of +-10 pixels), beyond the
// nearer of its two neighbours, while neither neighbour has come 15 % of
// the way from the continuum to it. A line the instrument resolves at all
// lifts a neighbour of its peak and is kept; a flux of exactly 0 (no data)
// is left alone. Works on the spectrum's own sampling, before any
// resampling spreads a pixel. Returns the number of pixels replaced.
int clean_hot_pixels(Span1<const double> flux, int n, Vec1<double>& clean);

// Redshift of the spectrum (o_lambda, o_fluxes), n points on a uniform grid,
// from trial velocities vel_zmin, vel_zmin + delta__v, ... (km/s). A grid
// of fewer than two velocities (or a step that is not a positive number)
// uses ten velocities of a tenth of the range, and the step is written back
// into delta__v. deltalbd is the resolution (FWHM, Å); near_pts, ni_gauss
// and slow_int go to the template painter, the smoother and the frame shift;
// type_red is only echoed. emission: 1 emission, 0 absorption, -1
// post-starburst. ce_array, ca_array and cp_array of detail are in robust
// sigmas (see above). Problems of the frame shifts are appended to arq_logs
// + ".error" and set iskeepon to 0; DetRedshift itself prints no problem of
// the search and never tests iskeepon. A plot page is drawn at arq_plot +
// ".coL.eps" unless arq_plot is "NONE" or blank; a page that cannot be
// written is said in a problem block (terminal and arq_logs), nothing else
// changes. detail, when given, receives the whole search.
void DetRedshift(Span1<const double> o_lambda, Span1<const double> o_fluxes, double& z_output, double& z_errors,
                 double vel_zmin, double vel_zmax, double& delta__v, double deltalbd, int n, int near_pts,
                 int ni_gauss, int slow_int, int type_red, int& emission, const std::string& arq_logs,
                 const std::string& arq_plot, int& iskeepon, int verbose, RedshiftSearch* detail = nullptr);

}  // namespace vesk
