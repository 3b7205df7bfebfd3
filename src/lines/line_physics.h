#pragma once
// The electron temperature and density of the gas from the fitted lines:
// the density from [SII] 6716/6731, the temperature from [OIII]
// (4959 + 5007)/4363, solved alternately when both are usable.

#include <string>
#include <vector>

#include "lines/line_call.h"

namespace vesk {

// The 30 lines of the table of diagnostics printed before the estimation
// (without the four leading blanks).
std::vector<std::string> diagnostics_table();

// One solution of the five-level atom for the ion code and observed ratio,
// with its echo: ne (16011) or Te (8022) is updated; false when the level
// system was singular (the value is then kept).
bool solve_ion(int ion_code, double robs, double& ne, double& Te, const std::string& logfile);

// The estimation after the loop over the groups (prints whatever the
// verbosity): updates telectro and delectro, and the flags of rows 17, 44, 45.
void estimate_te_ne(LineFitCall& c, double& telectro, double& delectro, const std::string& logfile);

}  // namespace vesk
