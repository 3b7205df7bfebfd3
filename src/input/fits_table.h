#pragma once
// Reader of an observed spectrum stored as a FITS table in the first
// extension: one row per point, columns "loglam" (log10 of the wavelength),
// "flux", "ivar" (inverse variance) and "and_mask" (flag). Second reader of
// the chain: a file of another kind is an expected case, so failures are
// silent and only lower iskeepon. Files are opened as plain disk files.

#include <string>

#include "common/array1.h"

namespace vesk {

// Row j fills element j of the arrays (the rest stay 0); npoints is the
// number of rows stored. Errors are sqrt(1/ivar) when iserroon is 1 and the
// inverse variance is positive, else 0. linlogon 2 forces the power of ten.
// The smallest array size is the most rows taken: a longer table is refused
// with a message. Any verbose above 0 echoes.
void ReadFITStab(const std::string& filename, Vec1<double>& wavelengths, Vec1<double>& fluxes,
                 Vec1<double>& errors, Vec1<double>& flags, int& npoints, int linlogon, int iserroon,
                 int& iskeepon, int verbose);

}  // namespace vesk
