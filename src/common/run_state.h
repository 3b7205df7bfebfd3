#pragma once
// The shared run state: one block of named values that lives for the whole
// run. The main program, the command line, the fit driver, the statistics
// and the writers read and write it directly; other procedures receive what
// they need as arguments.
//
// Values keep their names everywhere. They are grouped by concern, one
// header per group under state/; each group is a base of modvariabletype, so
// every value is reached as mv.<name>.
//
// Conventions: texts are std::string without trailing blanks (a file name is
// used up to its first blank; "NONE" names no file); numbers not set are
// -999; integers are 4-byte, reals 8-byte. Arrays are one-based (Vec1, Mat1)
// and sized to their data; the fixed capacities of the program are checked
// limits (common/limits.h).
//
// Defaults have one source: the member initialisers of the groups. The
// process starts with them and nothing assigns them a second time;
// reset_run_state() brings them back.

#include "common/constants.h"
#include "common/limits.h"
#include "common/state/state_run.h"
#include "common/state/state_options.h"
#include "common/state/state_config.h"
#include "common/state/state_spectrum.h"
#include "common/state/state_base.h"
#include "common/state/state_fit.h"
#include "common/state/state_lines.h"
#include "common/state/state_extinction.h"
#include "common/state/state_nebular.h"
#include "common/state/state_prep.h"
#include "common/state/state_redshift.h"
#include "common/state/state_synthesis.h"
#include "common/state/state_stats.h"
#include "common/state/state_products.h"
#include "common/state/state_products_tables.h"
#include "common/state/state_steps.h"
#include "common/state/state_page.h"

namespace vesk {

struct modvariabletype : StateRun,
                         StateOptions,
                         StateConfig,
                         StateSpectrum,
                         StateBase,
                         StateFit,
                         StateLines,
                         StateExtinction,
                         StateNebular,
                         StatePrep,
                         StateRedshift,
                         StateSynthesis,
                         PopulationStatistics,
                         StateProducts,
                         StateProductsTables,
                         StateSteps,
                         StatePage {};

// The one run state of the process.
extern modvariabletype mv;

// Back to the values at program start (tests; nothing else resets the state).
void reset_run_state();

}  // namespace vesk
