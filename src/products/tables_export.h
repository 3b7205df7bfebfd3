#pragma once
// Writing the spectrum's rows into the pair of run-wide tables.
//
// The caller holds the lock files of both tables for the whole call, so no
// other copy reads or writes the pair meanwhile. A table is never deleted
// and never left half-written:
//  - a fresh table is made whole, its header and its first row together,
//    under a temporary name, and linked into place only when no file of its
//    name exists; a table found at that name is first moved aside under a
//    dated name beside it;
//  - a row is appended whole or not at all (a failed append cuts the file
//    back to its former size), and an emission-line row that cannot be
//    written takes the statistics row of the same call back with it, so the
//    two tables always hold the same spectra (should even that fail, the
//    report says so, and the next writer of the pair cuts it back).
// A table that cannot be written is reported on the terminal, in the run
// log and in the spectrum's log; the spectrum goes on.

#include <functional>
#include <string>
#include <string_view>

namespace vesk {

// Writes the current spectrum's row into each table (names used up to their
// first blank). loopunit 1 starts the pair afresh (headers, then the row);
// any other value appends. num_unit, the channel the caller knows the
// statistics table by (23), is taken for its sake only: the tables are
// opened by name. With fverbose > 0 the tag and both names are printed. Returns 0,
// or the system's error number of the failure that left both tables as
// they were; `failed_table`, when given, then receives the table that
// could not be written.
int Export_List(int loopunit, int num_unit, const std::string& stats_table, const std::string& lines_table,
                std::string* failed_table = nullptr);

// Moves a table aside under a dated name beside it, made only if absent
// (table + ".aside-" + yyyymmdd-hhmmss, then "-2", "-3" ... when taken).
// Returns the new name; empty when the table could not be moved (the
// system's error number in *error).
std::string move_table_aside(const std::string& table, int* error = nullptr);

// Keeps lines cut from a table in a new dated file beside it (table +
// ".cut-" + yyyymmdd-hhmmss, made only if absent). Returns its name; empty
// when it could not be written whole (the system's error number in *error).
std::string keep_cut_lines(const std::string& table, std::string_view lines, int* error = nullptr);

// Tests stop a copy between the two tables: the hook is called with 1 after
// the statistics table is written and before the emission-line table, and
// with 2 once the emission-line table has been tried. Empty: no call.
void set_table_write_hook(std::function<void(int)> hook);

}  // namespace vesk
