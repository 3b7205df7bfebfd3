#pragma once
// Spectrum preparation: the normalisation of the working spectrum, its
// uniform error level, the bookkeeping of the masking steps and the kind of
// spectrum the redshift search found.

namespace vesk {

struct StatePrep {
    // Normalisation and uniform error level
    double galsnorm = -999.0;   // normalisation flux: working fluxes are divided by it
    double g_renorm = -999.0;   // pseudo-continuum level in the normalisation window
    double sgreater = 0.0;      // flux threshold of the window statistics
    int issorted = 1;           // sort method handed to the window statistics
    double signal_n = 0.0;      // signal-to-noise ratio of the uniform error level

    // Masking steps
    int counterr = 0;           // pixels with an error, lowered by each masking step's count
    int npterror = 0;           // pixels with a usable error (the mean-error step)
    double errormed = 0.0;      // mean of the usable errors
    double dcushion = 0.0;      // velocity cushion at the ends of the model grid, Å

    // Kind of spectrum from the redshift search: 1 emission lines, 0 without
    // (its -1, post-starburst, becomes 0 before the preparation sees it)
    int emission = 0;
};

}  // namespace vesk
