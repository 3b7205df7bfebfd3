#pragma once

#include <string>

namespace vesk {

// The product name that tells whether a spectrum is done: outs_dir +
// arq_outs + "_1D.fits" (isoutput 1), ".ascii" (2 or 3) or nothing.
std::string product_to_test();

// Skip-if-done check of step b. With the skip switch on, a spectrum whose
// product exists is skipped (iskeepon = 0); otherwise a four-line
// placeholder claims it. The placeholder is created only if absent, in one
// step, so of several copies on one list exactly one takes the spectrum.
// Every spectrum this copy goes on with is recorded as taken
// (spectrum_taken); a placeholder that cannot be written is reported with
// the system's reason and drops the spectrum (spectrum_failed).
void SkippedFile();

}  // namespace vesk
