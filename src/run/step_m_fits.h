#pragma once
// The FITS images at the end of step m.

#include <string>

namespace vesk {

// The name of a product of the current spectrum: outs_dir and arq_outs,
// each up to its first blank, then the suffix.
std::string product_name(const std::string& suffix);

// Right after the result page of a spectrum that is still kept: tendless,
// the wall-clock seconds from the start of step a to the end of step m
// (endltr_m - strltr_a over rteltr_a in single precision, cut toward zero;
// 0 without a clock rate), and partempo(2), the processor time now; then,
// when isoutput is 1 or 3, the names file_out, arq_aux1, arq_aux2 and
// arq_aux3 of the "_1D.fits", "_DE.fits", "_EL.fits" and "_ST.fits" images
// and the images themselves (Export_FITS). Nothing here stops the spectrum.
void step_m_fits_products();

}  // namespace vesk
