#pragma once
// Step c after the reading, step d up to its masking steps, and step i: the
// observed spectrum measured for its redshift, moved to its rest frame,
// carried onto the model grid, normalised, given its errors and masked; and
// the extinction curve on the model grid. Each driver works on the run state
// and leaves iskeepon at 0 when the spectrum cannot go on (its reason
// reported where the step reports it).

#include <vector>

#include "common/array1.h"
#include "prep/det_redshift.h"

namespace vesk {

// The grid of the uniform copy of a spectrum whose steps are not all equal.
struct UniformGrid {
    bool uniform = false;   // every step equals the first (exactly): no copy
    bool usable = true;     // a copy can be made (steps above 0, finite ends)
    double deltared = 0.0;  // the step of the copy: the smallest, or the bound's
    double lamb_min = 0.0, lamb_max = 0.0;  // whole-Ångström ends of the copy
    int n_points = 0;
};

// Largest number of points of a uniform copy.
inline constexpr int kMaxUniformPoints = 200000;

// The sampling of lambda(1 .. n) and, when it is not uniform, the grid of
// its copy: from the largest whole number below lambda(1) to the smallest
// one not below lambda(n), in steps of the smallest step, or of the step
// that makes kMaxUniformPoints points when the smallest would make more.
UniformGrid uniform_grid(const Vec1<double>& lambda, int n);

// The observed errors before the rebinning: npterror and aveerror of the
// positive ones, then every error below aveerror / 20 or above 100000 set to
// 0; returns the number of positive errors left (npterror is not recounted).
int clip_observed_errors(Vec1<double>& errors, int n, int& npterror, double& aveerror);

// The fluxes of points 1..n as the redshift search reads them: every point
// with a flag other than 0 (lost pixels, zero errors, the file's own flags;
// a flag beyond the array counts as 0) takes the straight line in
// wavelength between the nearest points of flag 0 on either side, and
// beyond the first or the last of these their own value. A hole in the
// data, left at flux 0 or holding a sky residual, would otherwise show
// the search the steep edges of a line. Step c has blanked the first and
// the last point of flag 0, so the flagged ends stay at 0, where the search
// leaves them out anyway. Without any point of flag 0 the fluxes are
// returned as they are; without any other, bit for bit. The redshift page
// draws these fluxes.
Vec1<double> bridged_fluxes(const Vec1<double>& lambda, const Vec1<double>& fluxes, const Vec1<double>& flags,
                            int n);

// The redshift of the observed spectrum (g_lambda, g_fluxes, n_lambda
// points) into z_output, z_errors and emission (its -1 given as 0), measured
// on its fluxes with the flagged points bridged (bridged_fluxes; the
// observed arrays are not changed), on its own grid when its sampling is
// uniform and otherwise on a uniform copy (deltared, lamb_min, lamb_max and
// n_points then describe the copy); a sampling with a step that is not
// positive, or a copy of too many points, drops the spectrum. detail, when
// given, receives the whole search.
void measure_redshift(RedshiftSearch* detail = nullptr);

// The normalisation flux galsnorm must be a positive number: otherwise the
// terminal and the spectrum's log get the block that says so and the
// spectrum is dropped. True when it is usable.
bool normalisation_flux_usable();

// The uniform error level of a spectrum with errors, on the model grid:
// measured from the scatter of the usable fluxes (flux and error above 0,
// code 0) in the normalisation window, widened to the whole grid when it
// holds too few (the shared window is not changed). Every error below a
// thousandth or above a thousand times the level is replaced by it, with
// code 10, except at the pixels i with flagged[i] true (the user's flags,
// which keep their error 0; a pixel beyond the vector is not flagged). No
// level (fewer than two usable fluxes, or no scatter among them): a block
// in the spectrum's log, the spectrum is dropped and false is returned.
bool uniform_errors(const std::vector<bool>& flagged);

// Step c from the redshift on: the redshift search (on the spectrum or its
// uniform copy), the rest frame, the cosmology mode (which ends the run),
// then the rebinning onto the model grid, the observed flags, the
// pseudo-continuum, the normalisation, the uniform errors and the pixels of
// negligible flux. The observed arrays are released.
void redshift_and_model_grid();

// Releases the arrays of the observed spectrum as read (its own grid).
void release_observed();

// Step d, before the line fit: unusable fluxes and errors coded 1, the
// counts, the copy of the mask and the masking steps 7, 3, 4, 55 and 6.
void final_masking();

// Step i: the extinction curve of the selected law on the model grid; its
// label is printed at every verbosity.
void reddening_law();

}  // namespace vesk
