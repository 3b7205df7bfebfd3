#pragma once
// The inputs of the fit, between the prepared spectrum and the fit: the
// emission lines of the residual, the mask file, the base library on the
// model grid and its clusters, the nebular continuum and the power-law
// slot. Each step works on the run state, runs only while iskeepon is 1,
// leaves it at 0 when the spectrum cannot go on (its reason reported) and
// prints its label at the end as the verbosity asks.
//
// The base library is read, rebinned and clustered in a spectrum that
// starts while none is loaded (the first of the run, or one after a failed
// read: `baseread` 0); the steps then add its columns:
//   1 .. N        the base spectra of the list,
//   N + 1         the nebular continuum, when isnebcon is 1,
//   last          the power-law slot, when isnebcpl is 1,
// and num_base and ncluster count them, in that spectrum only. What
// depends on the spectrum is made anew in every spectrum, so that nothing
// of one spectrum reaches the next: the mask-file intervals are applied,
// the nebular continuum, its clustered copy and the nebular line list are
// rebuilt from the spectrum's own electron temperature and density, and the
// power-law slot is cleared for the fit to fill.

#include <string>

namespace vesk {

// A run input (configuration, plot configuration, mask file) is read when
// its name differs from the one held from the previous spectrum and is not
// "NONE".
bool read_due(const std::string& name, const std::string& held);

// Step d after its masking: the weights and the residual over the
// pseudo-continuum, the configured electron temperature and density, and
// the emission-line fit of the residual.
void line_fit_step();

// Step e: the mask file, read when it is due (a spectrum that loads the run
// inputs, whatever the masking switch); its intervals get mask code 8 and
// error 0 in every spectrum. A file that cannot be read drops the spectrum
// and keeps its name, so that the next spectrum reads it again.
void mask_file_step();

// Step f: the base library, read when none is loaded and rebinned column by
// column onto the model grid. Returns true when the library was loaded in
// this spectrum. A library that cannot be read or rebinned drops the
// spectrum and leaves none loaded, so that the next spectrum reads it again.
bool base_library_step();

// The number of clusters asked of the clustering for a library of
// num_base spectra: n_cnodes with learning on, else num_base; num_base when
// the library has fewer than 500 spectra or three times n_cnodes reaches it.
int cluster_count(int ai_learn, int n_cnodes, int num_base);

// Step h: the clusters of a library loaded in this spectrum.
void clustering_step(bool base_new);

// Step j: the nebular continuum for one hydrogen-ionising photon (the base
// column N + 1 when the nebular continuum is on, else a scratch column),
// the nebular line list and the extinction law at its lines (qlbdline);
// with the nebular continuum on, the column and its clustered copy divided
// by the column's flux at the normalisation wavelength (fluxnorm, fcluster).
void nebular_step(bool base_new);

// Step l: the power-law slot (added in the spectrum that loads the base,
// cleared in every spectrum).
void power_law_step(bool base_new);

}  // namespace vesk
