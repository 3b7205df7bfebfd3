#pragma once
// Reader of the base library: a list file that names the base spectra and
// carries their ages, metallicities, code words, stellar mass fractions,
// "ind_exAV" values and alpha enhancements, and one text file of wavelength
// and flux per base spectrum. All base spectra share one wavelength grid.
// Problems go to the terminal and to the run log.

#include <string>

#include "common/array1.h"
#include "common/state/state_base.h"

namespace vesk {

// Reads the whole library anew into the state group `base` (the main
// program passes the run state). The per-spectrum arrays come back with
// num_base entries, s_lambda with the points of the shared grid and
// s_fluxes with one column per base spectrum. Between `lower` and `upper`
// (the model grid) every spectrum must have data; ilowbase and iuppbase
// bracket that range. With photon_switch 1 the hydrogen- and
// helium-ionising photon numbers are integrated; spectra starting above
// 100 Å lower the switch to 0 and leave them at -999. On a failure the list
// path becomes "NONE" and iskeepon 0; iskeepon 0 on entry does only that.
// verbose: 1 echo, 0 tag and progress lines, 2 also every point read.
void Read_BASpec(StateBase& base, double lower, double upper, std::string& arq_base, const std::string& base_dir,
                 const std::string& arqglogs, int& photon_switch, int& iskeepon, int verbose = 0);

// Reads one base spectrum: a leading block of "#" comment lines, then one
// point per line (wavelength and flux, further values ignored), at most
// N_lambda points. wavelengths and fluxes come back with NOl_base entries.
// ilowbase is the last point at or below `lower`, iuppbase the point that
// first passes `upper`; either 0 is a failure (iskeepon 0).
void ReadTextBAS(const std::string& path, const std::string& arqglogs, int N_lambda, int& NOl_base, int& ilowbase,
                 int& iuppbase, double lower, double upper, Vec1<double>& wavelengths, Vec1<double>& fluxes,
                 int& iskeepon);

}  // namespace vesk
