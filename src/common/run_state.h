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
// limits (see limits below).

#include "common/state/state_run.h"
#include "common/state/state_options.h"
#include "common/state/state_config.h"
#include "common/state/state_spectrum.h"
#include "common/state/state_base.h"
#include "common/state/state_fit.h"
#include "common/state/state_lines.h"
#include "common/state/state_extinction.h"
#include "common/state/state_prep.h"
#include "common/state/state_synthesis.h"
#include "common/state/state_stats.h"

namespace vesk {

// Fixed capacities: larger data are refused with the messages of the readers.
inline constexpr int kMaxGrid = 20000;     // points of the model grid
inline constexpr int kMaxObserved = 20000; // points of an observed spectrum
inline constexpr int kMaxBase = 2000;      // base spectra

struct modvariabletype : StateRun,
                         StateOptions,
                         StateConfig,
                         StateSpectrum,
                         StateBase,
                         StateFit,
                         StateLines,
                         StateExtinction,
                         StatePrep,
                         StateSynthesis,
                         StateStats {};

// The one run state of the process.
extern modvariabletype mv;

// Back to the values at program start (tests; nothing else resets the state).
void reset_run_state();

}  // namespace vesk
