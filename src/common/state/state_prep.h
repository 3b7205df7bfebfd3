#pragma once
// Spectrum preparation: the normalisation of the working spectrum and its
// uniform error level.

namespace vesk {

struct StatePrep {
    double galsnorm = -999.0;   // normalisation flux: working fluxes are divided by it
    double g_renorm = -999.0;   // pseudo-continuum level in the normalisation window
    double sgreater = 0.0;      // flux threshold of the window statistics
    int issorted = 1;           // sort method handed to the window statistics
    double signal_n = 0.0;      // signal-to-noise ratio of the uniform error level
};

}  // namespace vesk
