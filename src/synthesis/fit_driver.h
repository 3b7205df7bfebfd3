#pragma once
// The driver of one population-synthesis fit: the step of the loop over the
// spectra that fits the prepared spectrum with the base library.
//
// Everything it needs and everything it leaves lies in the run state. In
// order:
//   set-up       the name of the result plot; the bounds of the parameter
//                vector; the fit range, whose two ends (two resolutions in
//                from the outermost usable points) are masked; the errors of
//                the usable points; the nebular continuum of the base made
//                for this spectrum's electron temperature and density;
//   first phase  (learning on) max(2, numloops) optimiser runs on the
//                clustered library, the convergence criterion moving
//                geometrically from popconvi to popconvf; before each run
//                the nebular extinction and the kinematic bounds are taken
//                from the emission lines, between runs the lines of the
//                residual are fitted again and the nebular continuum is
//                made anew; the best solution is then shared out from the
//                clusters to their members;
//                (learning off) the fit starts from equal stellar weights;
//   evaluation   the model of that solution on the whole library;
//   two passes   the stellar spectra that carry the light of the solution
//                (within an age window about its mean log age) form a
//                reduced library with the nebular continuum and the power
//                law; three clipping loops on it (line fit and nebular
//                continuum, nebular extinction, points clipped at a falling
//                threshold, optimiser run) and the result back in the
//                layout of the whole library. The second pass thresholds
//                the first one's result.
//
// Parameter vector for N components (stellar, then the nebular continuum
// when isnebcon = 1, then the power law when isnebcpl = 1), P = isnebcpl,
// S = N + P: slot 1 the scale, 2 .. N+1 the weights, N+2 the power-law
// index (P = 1), S+2 the stellar and S+3 the nebular extinction, S+4 .. S+7
// the kinematics, S+8 the filling factor (isleakon = 1); see
// synthesis/objective.h.
//
// Results left in the state: exploded (best vector, whole-library layout,
// 0 for the spectra not kept), popx_now (the final population, nindivid
// rows of numparam slots), numparam, synthesy (model of the last optimiser
// run), best_val, bestfval, chrverge, ncompute, n_passos, machinep (last
// optimiser run), gextinct, ave_lage, ave_mage (second pass), nleffect,
// avnebula, ratioobs, ratiopre (last estimate; 0 when none was made),
// residual and the line-fit results of the last line fit, glweight (the
// weights of the last clipping), grmasked (with the clipped points), the
// nebular column of s_fluxes with its fluxnorm.

#include <algorithm>

#include "common/run_state.h"

namespace vesk {

// Entered with iskeepon = 1. On return iskeepon tells whether the fit went
// through: a spectrum with no usable point in the fit range, or with fewer
// usable points than an optimiser run's parameters need
// (points_for_parameters), arrays that do not hold the counts, or an
// optimiser failure leave it at 0 (each with its problem block). A flag cleared inside the loops (a line fit, the nebular
// continuum) does not stop them: in the first phase it lasts until the next
// line fit raises it again; in the clipping loops, whose line fit is then
// skipped, it stays cleared, and the driver returns with it cleared. Works
// on the state s (the run state in the program).
void VESKFitting(modvariabletype& s = mv);

// The usable points an optimiser run of `parameters` free parameters needs:
// more than the parameters by a tenth of them, and by at least 10. A
// spectrum with fewer is dropped at the fit, the message naming both counts.
inline int points_for_parameters(int parameters) { return parameters + std::max(10, (parameters + 9) / 10); }

}  // namespace vesk
