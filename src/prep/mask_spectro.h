#pragma once
// The masking steps of the working spectrum on the model grid.

#include "common/run_state.h"

namespace vesk {

// Carries out the masking step MaskFlag on the state s (the run state in the
// program): it writes mask codes into grmasked and zeroes the errors (and
// for some codes the fluxes) of the pixels it marks. Nothing runs unless
// iskeepon is 1. Codes:
//   0  flux at or below 0.001: code 1, flux and error 0;
//   2  (ismaskon 1) grmasked cleared, then the stretches of flagged observed
//      samples (g_masked) carried onto the grid: code 2, error 0;
//   3  (iserroon 1) errors at or below 1/100 or at or above 100 times the
//      smoothed errors g1errors: code 3, error 0;
//   4  within 10 Å of the ends of the range of positive flux: code 4, flux
//      and error 0 (lamb_min, lamb_max set to that range);
//   5, 55, 66  emission lines and their wings: code 5, error 0 (see
//      emission_mask.h);
//   6  within the cushion dcushion = 2 paramupp(4) / c x the last grid
//      wavelength of the grid ends: code 6, flux and error 0;
//   7  errors at or below 1/50 or at or above 50 times their mean errormed:
//      code 7, error 0; fewer than 50 usable errors (npterror) set iskeepon
//      to 0; fewer than 40 % survivors among the pixels of positive flux
//      give the furnished errors up for g1errors (reported on the terminal
//      and in the spectrum's log arq_logs).
// Codes 3 to 7, 55 and 66 end with the count check: when the pixels of the
// code reach counterr, iskeepon becomes 0; counterr is lowered by their
// number. A step that sets iskeepon to 0 leaves one problem block in the
// spectrum's log. verbose5 1 echoes the step.
void MaskSpectro(int MaskFlag, modvariabletype& s = mv);

}  // namespace vesk
