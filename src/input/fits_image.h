#pragma once
// Reader of an observed spectrum stored as a FITS image: the wavelength grid
// from header keywords, the fluxes from one image row and the errors from
// another, the rows named by the keywords ARRAY1, ARRAY2, ... ("SPECTRUM",
// "ERROR"). First reader of the chain: a file that is not such an image is
// an expected case, so every failure is silent and only lowers iskeepon.
// Files are opened as plain disk files: a name is only a name.

#include <string>

#include "common/array1.h"

namespace vesk {

// Fills elements 1 to NAXIS1 of the arrays (the rest stay 0; flags are
// always 0); npoints = NAXIS1. An undefined pixel of the flux row is NaN
// (the spectrum is then refused), one of the error row 0 (no error given
// there). linlogon 2 takes the header grid as log10 of the wavelength;
// iserroon 1 asks for the error row. The smallest array size is the most
// points taken: a longer image is refused with a message. Any verbose
// above 0 echoes.
void Read_1DSpec(const std::string& filename, Vec1<double>& wavelengths, Vec1<double>& fluxes,
                 Vec1<double>& errors, Vec1<double>& flags, int& npoints, int linlogon, int iserroon,
                 int& iskeepon, int verbose);

// Reads image row `row` (NAXIS1 pixels) into elements 1 to naxis1 of `out`;
// undefined pixels (NaN, or BLANK in an integer image) become NaN. iskeepon
// is set to 0 when the read fails, never set to 1.
void ReadROWFITS(const std::string& filename, int naxis1, int naxis2, Vec1<double>& out, int row, int& iskeepon,
                 int verbose);

// Lists every record of the primary header on the terminal. flag is set to
// 0 when the file does not exist or cannot be read, left alone otherwise.
void Read_Header(const std::string& filename, int& flag);

}  // namespace vesk
