#pragma once
// The products of a fitted spectrum after its FITS images: the rows of the
// run-wide tables in list mode, then the text report.
//
// The tables of a list run are T + "SampleStatistics_" + L + S + ".table"
// and T + "SampleEmissionEL_" + L + S + ".table": T the table directory, L
// the list file's name without a final "_" or ".", S the table suffix (the
// -t name, else the output suffix as the loop uses it, else nothing), with a
// final "_" or "." dropped and a "." put in front of a suffix of two or more
// characters that begins with neither.
//
// Several copies of the program share the pair. A copy takes the lock
// files of both tables, checks that tables present were made with the same
// list, directories, base list, configuration, mask and extinction law (a
// difference ends the run after the locks are released), mends a pair that
// a stopped copy left uneven, writes the spectrum's rows and releases the
// locks, on every path. Mending never deletes a table: a table without its
// partner, or with too short a header to be checked, is moved aside under a
// dated name and a fresh pair starts; of two tables with different numbers
// of rows, or ending in an unfinished line, the longer is cut back to the
// common number of whole rows, the cut lines kept in a dated file beside it.
// Each mend is printed and written to the run log. A pair that cannot be
// read or written is reported on the terminal, in the run log and in the
// spectrum's log, and the spectrum goes on to its report.

#include <cstdint>
#include <functional>
#include <string>

namespace vesk {

struct TableNames {
    std::string stats;  // the statistics table
    std::string lines;  // the emission-line table
    std::string list;   // L, the list part of both names
};

// The table suffix S for the -t name and the output suffix ("NONE" or
// blank: not given).
std::string table_suffix(const std::string& arqtsuff, const std::string& arq_suff);
TableNames table_names(const std::string& tabledir, const std::string& lst_gals, const std::string& arqtsuff,
                       const std::string& arq_suff);

// The run-wide tables of the current spectrum: in list mode only, whatever
// the output switch. Sets original, arq_aux1, arq_aux2 and arq_lixo.
// Returns 0, or the system's error number of the failure that kept the
// rows out (reported already). Tables made with other inputs end the run.
int run_wide_tables();

// The text report when isoutput is 2 or 3: file_out = output directory +
// output name + ".ascii", alpha_pl from the best vector (its power-law slot
// less 2; -9 without a power law), then ExportASCII. A report that cannot be
// written is reported; the spectrum is not dropped for it.
void text_report();

// Bytes of the tables this process has read so far. A look at a pair
// read before reads its header, its last rows and what was added since.
std::int64_t table_bytes_read();

// Both, in their order. Rows that could not be written leave the spectrum
// not done: no report is written (nor `images`), its claim is given up and
// the run log names it (table_rows_not_written), so the next run over the
// list treats it again. `images`, when given, is written once the rows are
// in, before the report: the products that mark the spectrum done come
// after its rows. Once the tables' locks are held, a stopping signal waits
// until these are written and the spectrum's placeholder kept: a copy
// stopped there has finished the spectrum.
void tables_and_report(const std::function<void()>& images = {});

}  // namespace vesk
