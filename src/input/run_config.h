#pragma once
// The run configuration file: 90 lines at fixed positions, one value per
// value line, found by its line number only. Create_Conf writes the default
// file, ReadFConfig reads and checks it into the values it is given.

#include <string>

#include "common/state/state_config.h"

namespace vesk {

// The 90 lines of the default run configuration, each ended by a line end.
std::string default_run_config();

// Writes the default run configuration at `arq` (used trimmed) when no file
// is there. The file appears whole or not at all, and an existing file is
// never replaced: when one is there already (another copy of the program
// made it meanwhile), it is left as it is for the following read. When the
// file cannot be written, the problem is reported on the terminal and in the
// run log `arqglogs` (when named) and the run ends with an error status.
void Create_Conf(const std::string& arq, const std::string& arqglogs = "");

// Reads the run configuration `arq` into the run configuration values of
// the state group `cfg` (every field of StateConfig but the plot and mask
// values); the main program passes the run state itself.
// - No file at `arq`: iskeepon = 0, nothing printed or logged, `arq` as it was.
// - A file that cannot be read, a line that cannot be read as its value, a
//   file shorter than 90 lines or an unusable normalisation window: a problem
//   block on the terminal and in the run log, `arq` = "NONE", iskeepon = 0.
//   Values of the lines before the failing one keep what was read.
// - A value out of its range takes its replacement, with a block in the run
//   log only; reading goes on. On success iskeepon is left as it was.
// cfg.rverbose comes in as the command line's level (below -998: none given)
// and goes out as the level in force, 0 to 10; levels 1, 3, 5, 7 to 10 echo
// the values section by section on the terminal.
void ReadFConfig(StateConfig& cfg, std::string& arq, const std::string& arqglogs, int& iskeepon);

}  // namespace vesk
