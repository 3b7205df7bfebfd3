#pragma once
// The result table of a verbose line fit on the terminal, which also gives
// every line name its rest wavelength.

#include <string>

#include "common/array1.h"
#include "lines/line_call.h"

namespace vesk {

// Prints the table and extends em_lines(k) to its first 8 characters, a
// blank and the rest wavelength with five decimals.
void result_table(const LineFitCall& c, Span1<std::string> em_lines);

}  // namespace vesk
