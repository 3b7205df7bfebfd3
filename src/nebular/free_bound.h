#pragma once
// Free-bound (recombination) continuum of H I, He I and He II, from tables
// of emission coefficients that the program keeps as hidden text files in
// the working directory ("./.HIfbound_em.ascii", "./.HeIfboundem.ascii",
// "./.HeII_fbound.ascii"): written from the program's own tables when
// missing, read back at every call, never rewritten, so that a table a user
// puts there in the same layout is used instead.
//
// A table: a header "Te = nT  N_points = N" (read as six blank-separated
// items), a line of nT temperatures (log10 K, increasing), then N rows
// "flag energy v_1 ... v_nT" of increasing photon energy (Rydberg); flag 1
// marks an ionisation edge. A value is the emission coefficient in scaled form:
//   gamma_fb(E, T) = T4^-1.5 v(E, T) exp(-15.7887 (E - E_edge) / T4),
// T4 = T / 1e4 K, E_edge the energy of the highest flagged row at or below E
// (the first row when there is none), 15.7887 = Ry / (k 1e4 K); gamma_fb in
// 1e-40 erg cm^3 s^-1 Hz^-1 per unit electron and ion density. v varies
// slowly between edges, so it is interpolated linearly in energy; in
// temperature, linearly in T itself along the line through the nearest grid
// temperature and the next one (nodes nT - 1 and nT for the last interval).
// The program's tables are computed from atomic physics by
// tools/free_bound_gen.cpp (method in its header).
//
// A file that cannot be read in this layout (it cannot be opened, an item is
// not a number, nT outside 1 ... 1000 or N outside 2 ... 100000, temperatures
// outside 0 ... 10 or not increasing, energies not increasing, a row with
// fewer than nT + 2 items, a value not finite or above 1e30 in size, fewer
// than N rows) is reported once per run (terminal and log) and the built-in
// table is used; the file stays as it is.

#include <string>

#include "common/array1.h"

namespace vesk {

// The table file of a species code: 2 He I, 3 He II, any other H I.
const std::string& FreeBoundFile(int species);

// The program's own table of a species code, as written to its file.
const std::string& FreeBoundTable(int species);

// Ensure the table file exists: written whole (under a temporary name, then
// linked into place) when no file of that name exists; an existing file is
// never examined or replaced. A file that cannot be written ends the run.
void hifbound(const std::string& arq_fbem);
void heifbound(const std::string& arq_fbem);
void heiifbound(const std::string& arq_fbem);

// emission(i) = gamma_fb at wavelength(i) (Angstrom; E = 911.2742 A / lambda),
// i = 1 ... n, for the species code and temperature T (K); 0 outside the
// energies of the table. n < 1 or beyond the arrays, or T below 100 K: iskeepon
// 0 and nothing else done. T outside the table's temperatures:
// "[FreeBoundEM] Temp range not permitted" on the terminal and the values of
// the nearest end column, scaled with T. Problems with the file go to the log
// file named (the run log). Prints no echo.
void FreeBoundEM(Span1<const double> wavelength, Span1<double> emission, double temperature, int n, int species,
                 const std::string& logfile, int& iskeepon, int verbose = 0);

}  // namespace vesk
