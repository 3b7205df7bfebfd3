#pragma once
// The mask file: the number of intervals on the first line, then one line
// per interval with its lower and upper wavelength (Å) and its weight.

#include <string>

#include "common/array1.h"

namespace vesk {

// Reads the mask file `mask_dir` (up to its first blank) + `arq_mask` into
// the caller's arrays; elements not filled hold -999, num_mask the count.
// On failure (missing or unreadable file, a line that cannot be read, a file
// that ends before the announced intervals, more intervals than the arrays
// hold) a problem block goes to the terminal and the run log, `arq_mask`
// becomes "NONE" and iskeepon 0. A count of 0 or less reads no interval and
// succeeds. num_mask never exceeds the room of the arrays, so a caller may
// walk 1..num_mask whatever the outcome. verbose = 1 echoes the intervals.
void Read_MASpec(Vec1<double>& llowmask, Vec1<double>& luppmask, Vec1<double>& mask_wei, int& num_mask,
                 const std::string& mask_dir, std::string& arq_mask, const std::string& arqglogs, int& iskeepon,
                 int verbose = 0);

}  // namespace vesk
