#pragma once
// The products of a spectrum: the product name handed to the writers and
// the diagnostic-diagram point that the emission-line image and the result
// page show.
#include <string>

namespace vesk {

// Diagnostic-diagram point of a spectrum: log([NII]/Hα) and log([OIII]/Hβ)
// as the mean of the line fit's three result blocks, and their errors; -999
// where a ratio cannot be formed.
struct DiagramPoint {
    double log_nii_halpha = 0.0, log_nii_halpha_error = 0.0;
    double log_oiii_hbeta = 0.0, log_oiii_hbeta_error = 0.0;
};

struct StateProducts {
    // Name of the "_1D.fits" image, later of the ".ascii" report: outs_dir and
    // arq_outs, each up to its first blank, then the suffix. The other three
    // images go in arq_aux1 .. arq_aux3.
    std::string output_file;

    // Formed for every spectrum right after its statistics.
    DiagramPoint diagram_point;
};

}  // namespace vesk
