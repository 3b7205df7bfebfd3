#pragma once
// Reader of an observed spectrum written as a text table: wavelength, flux
// and, optionally, flux error and flag, one point per line. It is the last
// reader of the chain (FITS image, FITS table, text table), so unlike the
// FITS readers it reports why it failed, on the terminal and in the log of
// the spectrum.

#include <string>

#include "common/array1.h"

namespace vesk {

// Reads the table into the caller's arrays; the smallest of their sizes is
// the most points taken. On entry every wavelength becomes -999 and every
// flux, error and flag 0, so the points read are the leading elements with a
// positive wavelength. iserroon and isflagon are lowered when the file lacks
// the error or flag column; iskeepon is 1 after a read, 0 after a failure.
void Read_OBSpec(Vec1<double>& wavelengths, Vec1<double>& fluxes, Vec1<double>& errors, Vec1<double>& flags,
                 const std::string& filename, const std::string& logname, int& iserroon, int& isflagon,
                 int& iskeepon, int verbose = 0);

}  // namespace vesk
