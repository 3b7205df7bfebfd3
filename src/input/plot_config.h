#pragma once
// The plot configuration file: 38 lines, the first 37 read at fixed
// positions. Create_PLOT writes the default file, ReadPLOTcon reads it.

#include <string>
#include <vector>

#include "common/array1.h"

namespace vesk {

// The 38 lines of the default plot configuration, each ended by a line end.
std::string default_plot_config();

// Writes the default plot configuration at `arq` (used trimmed) when no file
// is there; an existing file is never replaced, and the file appears whole
// or not at all. When it cannot be written, a problem block goes to the
// terminal; the caller's following read then fails and reports.
void Create_PLOT(const std::string& arq);

// The checks of "manual" axis limits, given in the order of the file (x
// lower, x upper, x step, y lower, y upper, y step; from index 1): the
// warning text of each check that fails, in order; none when the page can be
// drawn with them. A value that is not finite fails its check.
std::vector<std::string> manual_axis_warnings(Span1<const double> axes);

// Reads the plot configuration `arq` into the values given (the names are
// those of the run state the main program passes).
// - No file at `arq`: iskeepon = 0, nothing printed or logged.
// - A file that cannot be read, a line that cannot be read as its value or a
//   file that ends before line 37: a problem block on the terminal and in the
//   run log, iskeepon = 0.
// - "manual" axis limits that fail a check: a warning block on the terminal
//   and in the run log, izoom_in = 0; the read goes on.
// Otherwise iskeepon is left as it was. verbose = 1 echoes the values read.
void ReadPLOTcon(const std::string& arq, const std::string& arqglogs, Vec1<double>& axesvesk, int& m_frames,
                 Vec1<int>& mp1_mode, Vec1<int>& mp2_mode, Vec1<int>& mp3_mode, int& itext_on, int& icolourz,
                 int& isfhvesk, int& izoom_in, int& red_plot, std::string& typesynt, int& iskeepon, int verbose);

}  // namespace vesk
