#pragma once
// Normalisation flux of the working spectrum.

#include "common/run_state.h"

namespace vesk {

// Measures galsnorm, the median of the pseudo-continuum grsmooth in the
// configured window llownorm .. luppnorm (threshold: the smallest working
// flux). A window outside the synthesis range olsynini .. olsynfin, a
// level that is not positive, or a grid of at most 20 points moves the
// window: lbd_norm becomes the middle of the range of positive
// pseudo-continuum, lamb_min/lamb_max the 50 Å on either side of it, and
// galsnorm (= g_renorm) the median of the positive working fluxes there;
// the move is printed whatever the verbosity, and a moved window without a
// positive median sets iskeepon to 0. llownorm and luppnorm never change.
// A galsnorm that is not a number is returned as it is (the caller rejects
// it). Also sets issorted, sgreater, g_renorm, lamb_min and lamb_max.
// Reads grlambda, grfluxes, grsmooth and maskzero (nglambda zeros each).
// Works on the state s (the run state in the program).
void NormaliSpec(int verbose, modvariabletype& s = mv);

}  // namespace vesk
